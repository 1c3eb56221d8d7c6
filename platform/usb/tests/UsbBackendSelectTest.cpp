// Backend selection by the environment, each case in a process of its own (the probe).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "usb/UsbHost.h"

extern char** environ;

namespace {

// Runs the probe with the environment changed as given ("NAME=value", or "NAME" to unset).
std::string Probe(const std::vector<std::string>& Env, const std::vector<std::string>& Args = {},
                  const char* Program = USB_PROBE) {
    std::vector<std::string> Vars;
    for (char** E = environ; *E; ++E) {
        const std::string V = *E;
        if (V.rfind("LUMO4_USB_BACKEND=", 0) != 0 && V.rfind("LUMO4_SIM_DEVICES=", 0) != 0) Vars.push_back(V);
    }
    for (const auto& E : Env)
        if (E.find('=') != std::string::npos) Vars.push_back(E);
    std::vector<char*> Envp;
    for (auto& V : Vars) Envp.push_back(V.data());
    Envp.push_back(nullptr);
    std::vector<std::string> ArgStore{Program};
    ArgStore.insert(ArgStore.end(), Args.begin(), Args.end());
    std::vector<char*> Argv;
    for (auto& A : ArgStore) Argv.push_back(A.data());
    Argv.push_back(nullptr);

    int Pipe[2];
    if (pipe(Pipe) != 0) return "pipe failed";
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    pid_t Pid = 0;
    const int Rc = posix_spawn(&Pid, Program, &Actions, nullptr, Argv.data(), Envp.data());
    posix_spawn_file_actions_destroy(&Actions);
    close(Pipe[1]);
    std::string Out;
    char Buf[4096];
    ssize_t N;
    while ((N = read(Pipe[0], Buf, sizeof Buf)) > 0) Out.append(Buf, static_cast<size_t>(N));
    close(Pipe[0]);
    int Status = 0;
    if (Rc == 0) waitpid(Pid, &Status, 0);
    if (Rc != 0 || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) Out += "(probe failed)";
    return Out;
}

// The whole output, or its beginning when Expected ends without "\n".
void ExpectOutput(const std::string& Out, const std::string& Expected) {
    if (Expected.back() == '\n')
        EXPECT_EQ(Out, Expected);
    else
        EXPECT_EQ(Out.substr(0, Expected.size()), Expected) << Out;
}

// Real devices asked for (unset or "libusb") of a layer built without its libusb backend.
const std::string WithoutLibusb =
    "backend libusb E00002C7 this build has no libusb backend (libusb-1.0 was not found when it was configured)\n";

TEST(UsbBackendSelect, ByEnvironment) {
    const auto Dir = std::filesystem::path(::testing::TempDir()) / "usbselect";
    std::filesystem::create_directories(Dir);
    const std::string Broken = (Dir / "broken.ini").string();
    std::ofstream(Broken) << "[a]\nLocation=1\nModel=nothing\n";
    const std::string Missing = (Dir / "missing.ini").string();
    const std::string Example = SIM_EXAMPLE;
    const std::string Default = lumo::usb::LibusbBackendBuilt() ? "backend libusb " : WithoutLibusb;

    struct Case {
        std::vector<std::string> Env;
        std::vector<std::string> Args;
        std::string Output;  // a prefix when it ends without "\n"
    };
    const Case Cases[] = {
        {{}, {}, Default},
        {{"LUMO4_USB_BACKEND=sim", "LUMO4_SIM_DEVICES=" + Example}, {"--sleep"},
         "backend sim 00000000 \ndevice @14100000 1102:0478\ndevice @14200000 1234:0001\nslept 5000\n"},
        {{"LUMO4_USB_BACKEND=sim", "LUMO4_SIM_DEVICES=" + Example}, {"--sim-library", (Dir / "absent.so").string()},
         "backend sim E00002BC cannot load the USB simulator: "},
        {{"LUMO4_USB_BACKEND=sim", "LUMO4_SIM_DEVICES=" + Missing}, {},
         "backend sim E00002BC " + Missing + ": cannot read: No such file or directory\n"},
        {{"LUMO4_USB_BACKEND=sim", "LUMO4_SIM_DEVICES=" + Broken}, {},
         "backend sim E00002BC " + Broken + ":3: unknown model \"nothing\"\n"},
        {{"LUMO4_USB_BACKEND=sim"}, {}, "backend sim E00002BC no devices file: LUMO4_SIM_DEVICES is not set\n"},
        {{"LUMO4_USB_BACKEND=none"}, {}, "backend none 00000000 \n"},
        {{"LUMO4_USB_BACKEND=usb3"}, {},
         "backend none E00002C7 unknown LUMO4_USB_BACKEND \"usb3\"; no USB devices\n"},
    };
    for (const Case& C : Cases) {
        ExpectOutput(Probe(C.Env, C.Args), C.Output);
    }
}

// A build without the libusb backend says so where real devices are asked for, and runs the
// others as any build does.
TEST(UsbBackendSelect, ABuildWithoutLibusbSaysSo) {
    const std::string Example = SIM_EXAMPLE;
    struct Case {
        std::vector<std::string> Env;
        std::string Output;  // a prefix when it ends without "\n"
    };
    const Case Cases[] = {
        {{}, WithoutLibusb},
        {{"LUMO4_USB_BACKEND=libusb"}, WithoutLibusb},
        {{"LUMO4_USB_BACKEND=none"}, "backend none 00000000 \n"},
        {{"LUMO4_USB_BACKEND=sim", "LUMO4_SIM_DEVICES=" + Example}, "backend sim 00000000 \ndevice @14100000 "},
    };
    for (const Case& C : Cases) {
        ExpectOutput(Probe(C.Env, {}, USB_PROBE_WITHOUT_LIBUSB), C.Output);
    }
}

}  // namespace
