/*
 * Writes property lists to real files or builds them as bytes in memory, reads them back and
 * compares the result with sample() or checks the error. The fixture gives a test its own
 * temporary directory and removes it afterwards. The binary tests at the end use no files:
 * binaryList() puts objects, offsets and trailer together by hand, so that shared and cyclic
 * references can be tried.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/PropertyList.h"

namespace fs = std::filesystem;
using foundation::Array;
using foundation::Dictionary;
using foundation::ErrorPtr;
using foundation::PropertyListFormat;
using foundation::Value;

namespace {

class PropertyListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep apart tests that run at once in separate processes.
        dir_ = fs::temp_directory_path() / ("plist-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The stream is a temporary, so it is flushed and closed when the statement ends, before a
    // test reads the file.
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    fs::path dir_;
};

// The keys are out of alphabetical order and the data holds a zero byte, so a writer that sorted
// keys or cut data at a zero would be caught.
Value sample() {
    return Value(Dictionary{
        {"zeta", "text"},
        {"alpha", -5},
        {"real", 1.25},
        {"flag", true},
        {"data", foundation::Data{0, 1, 255}},
        {"when", foundation::Date{978307210}},
        {"list", Array{1, "two", Dictionary{{"k", false}}}},
    });
}

}  // namespace

TEST_F(PropertyListTest, RoundTripsEveryTypeInBothFormatsKeepingKeyOrder) {
    for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        ErrorPtr error;
        ASSERT_TRUE(foundation::writePropertyList(sample(), path("a.plist"), format, &error)) << error->description();
        PropertyListFormat detected{};
        // Both passes use the same file name, so the detected format has to come from the content.
        std::optional<Value> back = foundation::readPropertyList(path("a.plist"), &error, &detected);
        ASSERT_TRUE(back);
        EXPECT_EQ(detected, format);
        EXPECT_EQ(*back, sample());
        // Dictionary equality ignores order, so the comparison above would also pass with sorted
        // keys; the order needs its own check.
        EXPECT_EQ(back->asDictionary()->keys(),
                  (std::vector<std::string>{"zeta", "alpha", "real", "flag", "data", "when", "list"}));
    }
}

TEST_F(PropertyListTest, UnreadableListsAreErrorsNamingThePath) {
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file at all
        int64_t code;
        const char* fragment;
    };
    const Case cases[] = {
        {"missing.plist", "", ENOENT, "cannot open"},
        {"garbage.plist", "not a plist at all", foundation::kPropertyListReadCorruptError, "not a well-formed"},
        {"truncated.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
         foundation::kPropertyListReadCorruptError, "not a well-formed"},
        {"binary.plist", std::string("bplist00\x01\x02\x03", 11), foundation::kPropertyListReadCorruptError,
         "binary"},
    };
    for (const Case& c : cases) {
        // The case without a file expects the errno of the failed open; lists that exist but do
        // not parse expect the corrupt-list code.
        if (!c.bytes.empty()) write(c.name, c.bytes);
        ErrorPtr error;
        EXPECT_FALSE(foundation::readPropertyList(path(c.name), &error)) << c.name;
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), c.code) << c.name;
        EXPECT_NE(error->description().find(path(c.name)), std::string::npos) << error->description();
        EXPECT_NE(error->description().find(c.fragment), std::string::npos) << error->description();
    }
    ErrorPtr error;
    EXPECT_FALSE(foundation::readPropertyList(dir_.string(), &error));
    EXPECT_NE(error->description().find("not a regular file"), std::string::npos);
}

TEST_F(PropertyListTest, NestingDeeperThanTheBoundIsRefused) {
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<array>";
    for (int i = 0; i < 200; ++i) deep += "</array>";
    ErrorPtr error;
    EXPECT_FALSE(foundation::parsePropertyList("<plist version=\"1.0\">" + deep + "</plist>", &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->description().find("nested deeper"), std::string::npos);
}

TEST_F(PropertyListTest, AFailedWriteKeepsThePreviousFile) {
    ASSERT_TRUE(foundation::writePropertyList(sample(), path("keep.plist"), PropertyListFormat::Xml, nullptr));
    ErrorPtr error;
    Value withNull(Dictionary{{"a", Value()}});
    EXPECT_FALSE(foundation::writePropertyList(withNull, path("keep.plist"), PropertyListFormat::Xml, &error));
    EXPECT_EQ(error->code(), foundation::kPropertyListWriteInvalidError);
    EXPECT_EQ(*foundation::readPropertyList(path("keep.plist"), nullptr), sample());
    // A single directory entry shows that the failed write left no temporary file beside
    // keep.plist.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

namespace {

// A binary list: "bplist00", the objects, the offset table and the trailer (1-byte offsets and
// references), with the given top object.
std::string binaryList(const std::vector<std::string>& objects, uint8_t top) {
    std::string out = "bplist00";
    std::string offsets;
    for (const std::string& o : objects) {
        // Offsets count from the start of the list, so the first object is at 8, after the header.
        // They are one byte wide, so objects must start below 256.
        offsets += static_cast<char>(out.size());
        out += o;
    }
    size_t table = out.size();
    out += offsets;
    std::string trailer(32, '\0');
    // Bytes 6 and 7 are the widths of an offset and a reference. The three numbers that follow are
    // big-endian and 8 bytes wide, so their last byte is enough below 256: with the 41 objects of
    // the test below, the table starts at 8 + 5 + 40 * 3 = 133.
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = static_cast<char>(objects.size());
    trailer[23] = static_cast<char>(top);
    trailer[31] = static_cast<char>(table);
    return out + trailer;
}

}  // namespace

TEST(BinaryPropertyList, SharedAndCyclicReferencesAreBounded) {
    // Each array holds the previous one twice: 2^40 nodes when expanded.
    std::vector<std::string> objects{std::string("\x54leaf", 5)};
    // 0xA2 marks an array of two references, here both to object k - 1; object 0 is the
    // four-letter text.
    for (int k = 1; k <= 40; ++k) objects.push_back(std::string{'\xA2', static_cast<char>(k - 1), static_cast<char>(k - 1)});
    ErrorPtr error;
    EXPECT_FALSE(foundation::parsePropertyList(binaryList(objects, 40), &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->description().find("expands past"), std::string::npos) << error->description();

    // The same shape, small enough, reads as the expanded tree.
    std::optional<Value> small = foundation::parsePropertyList(binaryList(objects, 3), &error);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->asArray()->size(), 2u);
    // Object 3 is [2, 2], object 2 is [1, 1] and object 1 is [leaf, leaf], so element 1 of element
    // 0 is a pair of leaves.
    EXPECT_EQ((*(*small->asArray())[0].asArray())[1], Value(Array{"leaf", "leaf"}));

    // An array that holds itself.
    EXPECT_FALSE(foundation::parsePropertyList(binaryList({std::string("\xA1\x00", 2)}, 0), &error));
    EXPECT_NE(error->description().find("refers to itself"), std::string::npos) << error->description();
}
