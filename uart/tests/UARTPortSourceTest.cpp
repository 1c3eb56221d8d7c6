/*
 * Checks the digit-aware name comparison on its own, then the port listing against a temporary
 * folder tree laid out like sysfs, so no serial hardware is needed.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <filesystem>

#include "testing/TempFolder.h"
#include "uart/UARTPortSource.h"

namespace fs = std::filesystem;
using station::test::TempFolder;

TEST(NaturalOrder, DigitRunsCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // Values decide first: 2 comes before 10 although '1' sorts before '2' as text. When values
    // tie, as in 02 and 2, the shorter run goes first, so the two names still have a fixed order.
    const Case cases[] = {
        {"ttyUSB2", "ttyUSB10", true}, {"ttyUSB10", "ttyUSB2", false}, {"ttyACM9", "ttyUSB0", true},
        {"tty", "tty0", true},         {"ttyS1", "ttyS1", false},      {"a02", "a2", false},
        {"a2", "a02", true},           {"a2b", "a2c", true},
    };
    for (const Case& c : cases) EXPECT_EQ(naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(SysfsUARTPortSource, ListsDeviceBackedTtysInNaturalOrder) {
    TempFolder tree;
    const fs::path classFolder = tree.FsPath() / "class" / "tty";
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0"})
        fs::create_directories(classFolder / name / "device");
    fs::create_directories(classFolder / "tty0");     // virtual terminals have no device link
    fs::create_directories(classFolder / "console");
    fs::create_directories(classFolder / "ttyUSB7");
    // The link exists but its target does not, so ttyUSB7 must stay out of the list.
    fs::create_directory_symlink(tree.FsPath() / "missing", classFolder / "ttyUSB7" / "device");

    SysfsUARTPortSource source(classFolder.string(), "/dev");
    std::vector<uart_description_t> expected = {
        {"usbmodem", "/dev/ttyACM0", "/dev/ttyACM0", false},
        {"ttyS", "/dev/ttyS0", "/dev/ttyS0", false},
        {"usbserial", "/dev/ttyUSB2", "/dev/ttyUSB2", false},
        {"usbserial", "/dev/ttyUSB10", "/dev/ttyUSB10", false},
    };
    // Vector equality also checks the order; the in_use values above do not affect it.
    EXPECT_EQ(source.collect_uart_info(), expected);
}

TEST(SysfsUARTPortSource, AMissingFolderListsNothing) {
    SysfsUARTPortSource source("/nonexistent/class/tty", "/dev");
    EXPECT_TRUE(source.collect_uart_info().empty());
}
