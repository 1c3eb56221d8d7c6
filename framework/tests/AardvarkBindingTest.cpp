// The adapter binding's loading rules, each in a process of its own: a copy of the probe program
// runs from a temporary folder, with a working folder that holds (or lacks) a simulated library.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class AardvarkBinding : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("aardvark-binding-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(exeDir());
        fs::create_directories(workDir());
        fs::copy_file(AARDVARK_PROBE, exeDir() / "AardvarkProbe");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path exeDir() const { return root_ / "bin"; }
    fs::path workDir() const { return root_ / "work"; }

    // Places the simulated library of a version variant ("current", "old", ...) in a folder.
    static void placeLibrary(const std::string& variant, const fs::path& folder) {
        fs::copy_file(fs::path(AARDVARK_SIM_ROOT) / variant / "aardvark.so", folder / "aardvark.so");
    }

    Outcome run(std::initializer_list<const char*> args) {
        fs::path out = root_ / "stdout", err = root_ / "stderr";
        std::string exe = (exeDir() / "AardvarkProbe").string();
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(workDir().c_str()) != 0) _exit(126);
            unsetenv("LD_LIBRARY_PATH");
            if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
            std::vector<char*> argv{exe.data()};
            for (const char* a : args) argv.push_back(const_cast<char*>(a));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }

    fs::path root_;
};

TEST_F(AardvarkBinding, NoLibraryAnywhereAnswersMinusOneAndRetries) {
    Outcome o = run({"open", "0"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "open=-1\nopen=-1\nstatus_string=(none)\n");
    // One report per attempt: the failed load is tried again at every call.
    EXPECT_EQ(o.err.find("Unable to load aardvark.so\naardvark.so: cannot open shared object file"), 0u)
        << o.err;
    size_t reports = 0;
    for (size_t at = 0; (at = o.err.find("Unable to load aardvark.so\n", at)) != std::string::npos; ++at)
        ++reports;
    EXPECT_EQ(reports, 3u);
}

TEST_F(AardvarkBinding, LibraryInTheWorkingFolderIsFound) {
    placeLibrary("current", workDir());
    Outcome o = run({"version"});
    EXPECT_EQ(o.out, "version=0x050a\n") << o.err;
    EXPECT_EQ(o.err, "");
}

TEST_F(AardvarkBinding, ExecutablesFolderWinsOverTheWorkingFolder) {
    placeLibrary("newer", exeDir());
    placeLibrary("current", workDir());
    EXPECT_EQ(run({"version"}).out, "version=0x0600\n");
}

TEST_F(AardvarkBinding, VersionRules) {
    struct Case {
        const char* variant;
        const char* answer;
    } cases[] = {
        {"current", "version=0x050a\n"},   // library 0x050A, requires 0x050A: accepted
        {"newer", "version=0x0600\n"},     // library 0x0600, requires 0x0500: accepted
        {"old", "version=-4\n"},           // library 0x0509: too old
        {"demanding", "version=-4\n"},     // requires binding 0x050B: refused
        {"unversioned", "version=-4\n"},   // no "c_version" entry
    };
    for (const Case& c : cases) {
        fs::remove(workDir() / "aardvark.so");
        placeLibrary(c.variant, workDir());
        Outcome o = run({"version"});
        EXPECT_EQ(o.out, c.answer) << c.variant << ": " << o.err;
    }
}

TEST_F(AardvarkBinding, RefusedLibraryKeepsAnsweringMinusFour) {
    placeLibrary("old", workDir());
    EXPECT_EQ(run({"open", "0"}).out, "open=-4\nopen=-4\nstatus_string=(none)\n");
}

}  // namespace
