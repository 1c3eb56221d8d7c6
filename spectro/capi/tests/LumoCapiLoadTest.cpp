// libLUMO4.so as a host loads it: what it exports, what its start-up and unload do. CTest runs
// every test in a process of its own, with the USB backend chosen by the test.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ExportedNames() {
    std::vector<std::string> Names;
    std::ifstream In(LUMO4_EXPORTS_FILE);
    for (std::string Line; std::getline(In, Line);) {
        const auto First = Line.find_first_not_of(" \t");
        if (First == std::string::npos || Line[First] == '#') continue;
        Names.push_back(Line.substr(First, Line.find_last_not_of(" \t\r") + 1 - First));
    }
    return Names;
}

std::string RealPath(const char* Path) {
    char Resolved[PATH_MAX];
    return ::realpath(Path, Resolved) ? Resolved : "";
}

class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("LUMO4_USB_BACKEND", "none", 1); }

    void* Load() {
        void* Library = ::dlopen(LUMO4_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(Library, nullptr) << ::dlerror();
        return Library;
    }
    template <class Fn>
    Fn* Symbol(void* Library, const char* Name) {
        return reinterpret_cast<Fn*>(::dlsym(Library, Name));
    }
};

TEST_F(SharedLibrary, ExportsExactlyItsListWithUnsuffixedNamesAsTheirAForms) {
    void* Library = Load();
    ASSERT_NE(Library, nullptr);
    const std::vector<std::string> Names = ExportedNames();
    const std::set<std::string> Listed(Names.begin(), Names.end());
    ASSERT_FALSE(Names.empty());
    for (const std::string& Name : Names) {
        void* Address = ::dlsym(Library, Name.c_str());
        EXPECT_NE(Address, nullptr) << Name;
        // An unsuffixed form is its A form under a second name (one form takes other bounds).
        if (Listed.count(Name + "A") && Name != "lumoSaveCalibrationEx") {
            EXPECT_EQ(Address, ::dlsym(Library, (Name + "A").c_str())) << Name;
        }
    }
    for (const char* Hidden : {"SetExceptionHandling", "lumoGetInitialized", "lumoGetDeviceType",
                               "lumoGetDeviceOption", "_ZN4lumo17InitializeLibraryEv",
                               "lumoSetNewDensityFilter", "lumoGetActualFilter", "lumoGetLine1FlipFlop",
                               "lumoSetConfigFileName", "lumoGetTransmissionFileName"})
        EXPECT_EQ(::dlsym(Library, Hidden), nullptr) << Hidden;
    // The program-qualified second name of lumoUpdateCalibrations.
    void* Update = ::dlsym(Library, "lumoUpdateCalibrations");
    EXPECT_NE(Update, nullptr);
    EXPECT_EQ(::dlsym(Library, "P$LUMO4_LUMOUPDATECALIBRATIONS$LONGINT"), Update);
    ::dlclose(Library);
}

TEST_F(SharedLibrary, NamesItsOwnFile) {
    void* Library = Load();
    ASSERT_NE(Library, nullptr);
    auto FileName = Symbol<char*(char*, uint16_t)>(Library, "lumoGetDLLFileNameA");
    ASSERT_NE(FileName, nullptr);
    char Buffer[4096];
    EXPECT_EQ(RealPath(FileName(Buffer, sizeof Buffer)), RealPath(LUMO4_LIBRARY_PATH));
    auto Create = Symbol<int32_t()>(Library, "lumoCreateDevice");
    ASSERT_NE(Create, nullptr);
    EXPECT_EQ(Create(), 0);
    ::dlclose(Library);
}

// Every load runs the start-up, every unload the finalisation (which frees the devices a host
// left), and nothing keeps the object mapped (the sanitized run also reports what a round leaks).
TEST_F(SharedLibrary, LoadsAndUnloadsRepeatedly) {
    const std::string Devices = ::testing::TempDir() + "lumo-load-devices.ini";
    std::ofstream(Devices) << "[spectrometer]\nModel = LUMO7\nLocation = 0x14100000\nFirmware = running\n"
                              "Serial = 4711\nPixels = 256\n";
    ::setenv("LUMO4_USB_BACKEND", "sim", 1);
    ::setenv("LUMO4_SIM_DEVICES", Devices.c_str(), 1);
    for (int Round = 0; Round < 3; ++Round) {
        void* Library = Load();
        ASSERT_NE(Library, nullptr);
        auto Message = Symbol<char*(int32_t, char*, int32_t)>(Library, "lumoGetErrorMessageA");
        char Buffer[40];
        EXPECT_STREQ(Message(-1010, Buffer, sizeof Buffer), "Software: Device Not Found");
        auto Create = Symbol<int32_t()>(Library, "lumoCreateDevice");
        auto CreateEx = Symbol<int32_t(int32_t, int32_t)>(Library, "lumoCreateDeviceEx");
        auto Options = Symbol<int32_t(int32_t)>(Library, "lumoGetDeviceTypeOptions");
        auto Option = Symbol<int32_t(int32_t, int32_t)>(Library, "lumoGetDeviceTypeOption");
        ASSERT_TRUE(Create && CreateEx && Options && Option);
        EXPECT_EQ(Create(), 0) << Round;
        EXPECT_EQ(Options(5), 1) << Round;
        EXPECT_EQ(Option(5, 0), 4711) << Round;
        EXPECT_EQ(CreateEx(5, 4711), 1) << Round;
        EXPECT_EQ(::dlclose(Library), 0);
        EXPECT_EQ(::dlopen(LUMO4_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << Round;
    }
}

}  // namespace
