#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Kivo-Values/Kivo.h"
#include "Kivo-Values/canonical_string.h"
#include "Kivo-Values/tests/KivoTestSupport.h"
#include "testing/TempFolder.h"

namespace {

class LoadFileTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    station::test::TempFolder folder_{"kivo-load"};
    std::string dir_ = folder_.Path();
};

TEST_F(LoadFileTest, ReadsTheWholeFileNulBytesIncluded) {
    // Larger than any read chunk, with a NUL inside a word.
    std::string content = "a : x";
    content += '\0';
    content += "y\n";
    for (int i = 0; i < 20000; ++i) content += "k" + std::to_string(i) + " : v\n";
    content += "last : 1\n";
    const RList_t list = LoadFile(write("big.rlist", content));
    EXPECT_EQ(list.GetErrors(), "");
    const KivoMap root = list.GetRootNode();
    EXPECT_EQ(root["a"].AsString(), std::string("x\0y", 3));
    EXPECT_EQ(root["last"].AsString(), "1");
    EXPECT_EQ(root.GetKeys().NumItems(), 20002);
}

// As an editor that marks its UTF-8 files saves one.
TEST_F(LoadFileTest, ReadsAFileThatBeginsWithAByteOrderMark) {
    const RList_t list = LoadFile(write("marked.rlist", "\xEF\xBB\xBFport : /dev/ttyUSB0\r\nbaud : 9600\r\n"));
    EXPECT_EQ(list.GetErrors(), "");
    EXPECT_EQ(list.GetRootNode()["port"].AsString(), "/dev/ttyUSB0");
    EXPECT_EQ(list.GetRootNode().GetKeys().NumItems(), 2);
}

// A FIFO without a writer is refused at once, never waited at.
TEST_F(LoadFileTest, ReportsWhatCannotBeRead) {
    const std::string fifo = dir_ + "/fifo.rlist";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir_ + "/missing.rlist", "No such file or directory"},
        {dir_, "Is a directory"},
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
    };
    for (const auto& c : cases) {
        const RList_t list = LoadFile(c.path);
        EXPECT_EQ(list.GetErrors(), "Error: cannot read " + c.path + ": " + c.reason + "\n");
        EXPECT_EQ(Kivo::canonical_string(list.GetRootNode()), "{ }");
    }
}

// A file larger than the memory that can be had is reported like one that cannot be read: here
// a sparse file of 1 GiB, with 16 MiB of address space to spare.
TEST_F(LoadFileTest, ReportsAFileLargerThanTheMemoryThatCanBeHad) {
    if (kivo_test::allocation_failure_stops_the_process) GTEST_SKIP() << "sanitized allocator";
    const std::string path = write("huge.rlist", "");
    ASSERT_EQ(::truncate(path.c_str(), 1L << 30), 0);
    kivo_test::expect_in_child_with_memory_limit(16u << 20, [&] {
        const RList_t list = LoadFile(path);
        return list.GetErrors() == "Error: cannot read " + path + ": Cannot allocate memory\n" &&
               Kivo::canonical_string(list.GetRootNode()) == "{ }";
    });
}

}  // namespace
