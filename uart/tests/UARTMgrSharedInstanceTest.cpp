// The process-wide manager. It starts once per process, so the tests here run in this order.
#include <gtest/gtest.h>

#include <fstream>

#include <termios.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "uart/tests/ManagerFixtures.h"
#include "uart/tests/OpenDescriptors.h"
#include "pty/PtyPair.h"
#include "testing/TempFolder.h"
#include "uart/UARTMgr.h"

namespace uart_mgr_shared_instance_test {

namespace fs = std::filesystem;
using namespace wirrel_test;
using station::test::TempFolder;

TEST(UARTMgrSharedInstance, NotifyFreeBeforeAnyStartStartsNothing) {
    notify_free_uart("/dev/ttyUSB0");
    EXPECT_EQ(UARTMgr::existingInstance(), nullptr);
}

TEST(UARTMgrSharedInstance, ExportedFunctionsListOpenAndFreeAdapters) {
    // A fake tty tree whose only USB adapter is a pseudo-terminal.
    sim::PtyPair pty;
    TempFolder tree;
    fs::create_directories(tree.FsPath() / "class" / "ttyUSB0" / "device");
    fs::create_directories(tree.FsPath() / "class" / "ttyS0" / "device");
    fs::create_directories(tree.FsPath() / "dev");
    fs::create_symlink(pty.devicePath(), tree.FsPath() / "dev" / "ttyUSB0");
    ::setenv("WIRREL_TTY_CLASS_DIR", (tree.FsPath() / "class").c_str(), 1);
    ::setenv("WIRREL_DEV_DIR", (tree.FsPath() / "dev").c_str(), 1);
    const std::string device = (tree.FsPath() / "dev" / "ttyUSB0").string();

    ASSERT_EQ(UARTMgr_t::ListUARTS(), std::vector<uart_description_t>{Port("usbserial", device)});
    UARTMgr* manager = UARTMgr::sharedInstance();
    EXPECT_EQ(UARTMgr::existingInstance(), manager);

    auto watcher = std::make_shared<CountingWatcher>();
    auto proxy = manager->registerForNotification(watcher);
    EXPECT_GE(watcher->calls(), 1);

    // A speed the adapter cannot take: no port, the adapter closed and free again.
    const int pairsOwn = DescriptorsOpenOn(pty.devicePath());
    for (unsigned refused : {250000u, 12345u}) {
        EXPECT_EQ(OpenUART("usbserial", refused), nullptr) << refused;
        EXPECT_FALSE(UARTMgr_t::ListUARTS()[0].in_use) << refused;
        EXPECT_EQ(DescriptorsOpenOn(pty.devicePath()), pairsOwn) << refused;
    }
    EXPECT_NE(std::unique_ptr<UART_t>(OpenUART("usbserial", 115200)), nullptr);

    std::unique_ptr<UART_t> port(OpenUART("usbserial", 9600));
    ASSERT_NE(port, nullptr);
    termios line{};
    ASSERT_EQ(tcgetattr(pty.deviceFd(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), speed_t(B9600));
    EXPECT_TRUE(UARTMgr_t::ListUARTS()[0].in_use);
    EXPECT_EQ(UARTMgr_t::OpenUART(device), nullptr);

    // Ports the process-wide manager did not hand out leave its record held when deleted: one
    // opened by path and one from a manager of its own, on another adapter put at the path.
    EXPECT_EQ(std::unique_ptr<UART_t>(OpenUARTImplementation(device, 9600)), nullptr);  // held
    {
        sim::PtyPair other;
        fs::remove(device);
        fs::create_symlink(other.devicePath(), device);
        std::unique_ptr<UART_t> byPath(OpenUARTImplementation(device, 9600));
        ASSERT_NE(byPath, nullptr);
        byPath.reset();
        auto ports = std::make_shared<FakePortSource>();
        ports->set({Port("usbserial", device)});
        UARTMgr own(ports, std::make_shared<DrivenTicks>());
        std::unique_ptr<UART_t> fromOwn(own.OpenUART(device));
        ASSERT_NE(fromOwn, nullptr);
        fromOwn.reset();
        fs::remove(device);
        fs::create_symlink(pty.devicePath(), device);
    }
    EXPECT_TRUE(UARTMgr_t::ListUARTS()[0].in_use);
    EXPECT_EQ(UARTMgr_t::OpenUART(device), nullptr);

    const int before = watcher->calls();
    port.reset();  // closing the port frees the adapter
    EXPECT_FALSE(UARTMgr_t::ListUARTS()[0].in_use);
    EXPECT_GT(watcher->calls(), before);

    std::unique_ptr<UART_t> again(UARTMgr_t::OpenUART(device));
    EXPECT_NE(again, nullptr);
    manager->unregisterForNotification(proxy);
}

}  // namespace uart_mgr_shared_instance_test
