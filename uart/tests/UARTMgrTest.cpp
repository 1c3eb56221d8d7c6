#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "uart/tests/ManagerFixtures.h"
#include "pty/PtyPair.h"
#include "testing/TempFolder.h"
#include "uart/UARTImplementation_t.h"
#include "uart/UARTMgr.h"

namespace uart_mgr_test {

using namespace wirrel_test;
using station::test::TempFolder;

namespace {

// A manager on a fake port list with driven scanner passes; its first pass is done when a test
// starts.
struct Manager : ::testing::Test {
    std::shared_ptr<FakePortSource> ports = std::make_shared<FakePortSource>();
    std::shared_ptr<DrivenTicks> ticks = std::make_shared<DrivenTicks>();
    std::unique_ptr<UARTMgr> manager;

    void start(std::vector<uart_description_t> list) {
        ports->set(std::move(list));
        manager = std::make_unique<UARTMgr>(ports, ticks);
        ticks->waitIdle();
    }

    std::shared_ptr<CountingWatcher> watch() {
        auto watcher = std::make_shared<CountingWatcher>();
        proxies.push_back(manager->registerForNotification(watcher));
        return watcher;
    }

    std::vector<std::shared_ptr<brackwell::Reflector>> proxies;
};

std::vector<std::string> callouts(const std::vector<uart_description_t>& list) {
    std::vector<std::string> paths;
    for (const auto& port : list) paths.push_back(port.callout_device);
    return paths;
}

}  // namespace

TEST(FilterInterestingUARTs, KeepsUSBSerialAdaptersInOrder) {
    struct Case {
        const char* base_name;
        bool listed;
    };
    const Case cases[] = {
        {"usbserial", true},  {"USA19H", true},          {"tamsk", true},
        {"usbmodem", true},   {"usbserial-A10", true},   {"KeySerial-USA19H1", true},
        {"ttyS", false},      {"Bluetooth-Incoming-Port", false}, {"USBSERIAL", false},
    };
    std::vector<uart_description_t> scanned;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        scanned.push_back(Port(c.base_name, std::string("/dev/") + c.base_name));
        if (c.listed) expected.push_back(std::string("/dev/") + c.base_name);
    }
    EXPECT_EQ(callouts(filter_interesting_uarts(scanned)), expected);
}

TEST(UARTDescription, EqualityIgnoresTheInUseMark) {
    uart_description_t a = Port("usbserial", "/dev/ttyUSB0");
    uart_description_t b = a;
    b.in_use = true;
    EXPECT_EQ(a, b);
    b.dialin_device = "/dev/other";
    EXPECT_FALSE(a == b);
}

TEST_F(Manager, RegistrationNotifiesTheNewWatcherOnceAtOnce) {
    start({Port("usbserial", "/dev/ttyUSB0")});
    auto watcher = watch();
    EXPECT_EQ(watcher->calls(), 1);
    EXPECT_EQ(watcher->threads(), std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(callouts(manager->listUARTS()), std::vector<std::string>{"/dev/ttyUSB0"});
}

TEST_F(Manager, OnlyAChangedListNotifiesFromTheScannerThread) {
    start({Port("usbserial", "/dev/ttyUSB0"), Port("Bluetooth-Incoming-Port", "/dev/bt")});
    auto watcher = watch();

    ticks->runPass();  // same ports, same order
    EXPECT_EQ(watcher->calls(), 1);

    ports->set({Port("usbserial", "/dev/ttyUSB0"), Port("usbmodem", "/dev/ttyACM0")});
    ticks->runPass();
    EXPECT_EQ(watcher->calls(), 2);
    EXPECT_EQ(callouts(manager->listUARTS()), (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM0"}));

    ports->set({Port("usbmodem", "/dev/ttyACM0"), Port("usbserial", "/dev/ttyUSB0")});
    ticks->runPass();  // a reordering counts as a change
    EXPECT_EQ(watcher->calls(), 3);

    ports->set({Port("Bluetooth-Incoming-Port", "/dev/bt")});
    ticks->runPass();  // only uninteresting ports left
    EXPECT_EQ(watcher->calls(), 4);
    EXPECT_TRUE(manager->listUARTS().empty());

    ASSERT_EQ(watcher->threads().size(), 4u);
    EXPECT_NE(watcher->threads()[1], std::this_thread::get_id());
}

TEST_F(Manager, OpenSecondOpenAndFree) {
    sim::PtyPair pty;
    start({Port("usbserial", pty.devicePath())});
    auto watcher = watch();

    std::unique_ptr<UART_t> port(manager->OpenUART(pty.devicePath()));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(watcher->calls(), 2);
    EXPECT_TRUE(manager->listUARTS()[0].in_use);

    EXPECT_EQ(manager->OpenUART(pty.devicePath()), nullptr);
    EXPECT_EQ(manager->OpenUART("usbserial"), nullptr);
    EXPECT_EQ(watcher->calls(), 2);

    manager->notifyFreeUART(pty.devicePath());
    EXPECT_EQ(watcher->calls(), 3);
    EXPECT_FALSE(manager->listUARTS()[0].in_use);
    manager->notifyFreeUART(pty.devicePath());  // already free: nobody hears of it
    EXPECT_EQ(watcher->calls(), 3);

    // The port still holds the device: a free record does not make it a second user's.
    EXPECT_EQ(manager->OpenUART("usbserial"), nullptr);
    EXPECT_FALSE(manager->listUARTS()[0].in_use);
    port.reset();
    EXPECT_EQ(watcher->calls(), 3);
    std::unique_ptr<UART_t> again(manager->OpenUART("usbserial"));  // by base name
    EXPECT_NE(again, nullptr);
}

TEST_F(Manager, APortFreesOnlyTheRecordItHolds) {
    // The adapter's path is a link, so the one plugged back can be another pseudo-terminal.
    sim::PtyPair before, after;
    TempFolder dev;
    const std::string path = dev / "ttyUSB0";
    std::filesystem::create_symlink(before.devicePath(), path);
    start({Port("usbserial", path)});
    auto watcher = watch();

    std::unique_ptr<UART_t> user1(manager->OpenUART(path));
    ASSERT_NE(user1, nullptr);
    // Unplugged while user 1 holds it, and plugged back on the same path.
    before.closePeer();
    ports->set({});
    ticks->runPass();
    std::filesystem::remove(path);
    std::filesystem::create_symlink(after.devicePath(), path);
    ports->set({Port("usbserial", path)});
    ticks->runPass();
    std::unique_ptr<UART_t> user2(manager->OpenUART("usbserial"));
    ASSERT_NE(user2, nullptr);

    const int calls = watcher->calls();
    user1.reset();  // the dead port leaves user 2's record alone
    EXPECT_TRUE(manager->listUARTS()[0].in_use);
    EXPECT_EQ(watcher->calls(), calls);
    EXPECT_EQ(manager->OpenUART("usbserial"), nullptr);  // user 3

    ASSERT_EQ(user2->WriteBytes("2", 1), 1u);
    EXPECT_EQ(after.read(1, std::chrono::seconds(5)), "2");
    user2.reset();  // the live one frees its record
    EXPECT_FALSE(manager->listUARTS()[0].in_use);
    EXPECT_EQ(watcher->calls(), calls + 1);
    EXPECT_NE(std::unique_ptr<UART_t>(manager->OpenUART("usbserial")), nullptr);
}

TEST_F(Manager, OpenByBaseNameTakesTheFirstFreeMatch) {
    sim::PtyPair first, second;
    start({Port("usbserial", first.devicePath()), Port("usbserial", second.devicePath())});
    std::unique_ptr<UART_t> a(manager->OpenUART("usbserial"));
    std::unique_ptr<UART_t> b(manager->OpenUART("usbserial"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(manager->OpenUART("usbserial"), nullptr);
    auto list = manager->listUARTS();
    EXPECT_TRUE(list[0].in_use && list[1].in_use);

    a->WriteBytes("1", 1);  // the first open went to the first adapter
    EXPECT_EQ(first.read(1, std::chrono::seconds(5)), "1");
}

TEST_F(Manager, OpenByBaseNameSkipsAnAdapterHeldByAnotherProgram) {
    sim::PtyPair first, second;
    start({Port("usbserial", first.devicePath()), Port("usbserial", second.devicePath())});
    // Another program holds the first adapter as long as this test runs.
    int toOther[2], fromOther[2];
    ASSERT_EQ(::pipe(toOther), 0);
    ASSERT_EQ(::pipe(fromOther), 0);
    std::fflush(nullptr);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(toOther[1]);
        ::close(fromOther[0]);
        const bool held = OpenUARTImplementation(first.devicePath(), 115200) != nullptr;
        char done = held ? 'y' : 'n';
        if (::write(fromOther[1], &done, 1) != 1 || ::read(toOther[0], &done, 1) < 0) std::_Exit(1);
        std::_Exit(0);
    }
    ::close(toOther[0]);
    ::close(fromOther[1]);
    ASSERT_GT(holder, 0);
    char held = 0;
    ASSERT_EQ(::read(fromOther[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');

    std::unique_ptr<UART_t> port(manager->OpenUART("usbserial"));
    ASSERT_NE(port, nullptr);
    port->WriteBytes("2", 1);  // the second adapter
    EXPECT_EQ(second.read(1, std::chrono::seconds(5)), "2");
    auto list = manager->listUARTS();
    EXPECT_FALSE(list[0].in_use);
    EXPECT_TRUE(list[1].in_use) << "taken by this process";
    EXPECT_EQ(manager->OpenUART("usbserial"), nullptr) << "the one free match is held elsewhere";

    ::close(toOther[1]);  // the holder ends
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_NE(std::unique_ptr<UART_t>(manager->OpenUART("usbserial")), nullptr) << "the first, free again";
    ::close(fromOther[0]);
}

TEST_F(Manager, AFailedOpenLeavesThePortFreeAndNotifiesNobody) {
    // A listed device that is missing, a regular file or a FIFO does not open as a port.
    TempFolder folder;
    station::test::WriteFile(folder / "ttyUSB1", "data");
    ASSERT_EQ(::mkfifo((folder / "ttyUSB2").c_str(), 0600), 0);
    const std::vector<std::string> devices = {"/nonexistent/ttyUSB0", folder / "ttyUSB1", folder / "ttyUSB2"};
    start({Port("usbserial", devices[0]), Port("usbserial", devices[1]), Port("usbserial", devices[2]),
           Port("tamsk", "/nonexistent/ttyUSB3")});
    auto watcher = watch();
    for (const std::string& device : devices) EXPECT_EQ(manager->OpenUART(device), nullptr) << device;
    EXPECT_EQ(manager->OpenUART("usbserial"), nullptr);
    EXPECT_EQ(manager->OpenUART("nothing-listed"), nullptr);
    for (const uart_description_t& port : manager->listUARTS()) EXPECT_FALSE(port.in_use) << port.callout_device;
    EXPECT_EQ(watcher->calls(), 1);
}

TEST_F(Manager, RescansKeepThePortsThatAreStillHeld) {
    sim::PtyPair pty;
    start({Port("usbserial", pty.devicePath())});
    std::unique_ptr<UART_t> port(manager->OpenUART(pty.devicePath()));
    ASSERT_NE(port, nullptr);

    // A second adapter arrives while the first is open: the first stays held.
    ports->set({Port("usbserial", pty.devicePath()), Port("usbserial", "/dev/ttyUSB9")});
    ticks->runPass();
    ASSERT_EQ(manager->listUARTS().size(), 2u);
    EXPECT_TRUE(manager->listUARTS()[0].in_use);
    EXPECT_FALSE(manager->listUARTS()[1].in_use);
    EXPECT_EQ(manager->OpenUART(pty.devicePath()), nullptr);

    // Unplugged and plugged back in: a fresh record, free again.
    ports->set({});
    ticks->runPass();
    ports->set({Port("usbserial", pty.devicePath())});
    ticks->runPass();
    EXPECT_FALSE(manager->listUARTS()[0].in_use);
}

TEST_F(Manager, WatchersMayCallBackIntoTheManager) {
    sim::PtyPair pty;
    start({Port("usbserial", pty.devicePath())});

    auto lister = std::make_shared<CountingWatcher>();
    std::vector<std::size_t> seen;
    lister->onChange = [&] { seen.push_back(manager->listUARTS().size()); };
    proxies.push_back(manager->registerForNotification(lister));

    auto leaver = std::make_shared<CountingWatcher>();
    std::shared_ptr<brackwell::Reflector> leaverProxy;
    leaver->onChange = [&] {
        if (leaverProxy) manager->unregisterForNotification(leaverProxy);
    };
    leaverProxy = manager->registerForNotification(leaver);

    std::unique_ptr<UART_t> port(manager->OpenUART(pty.devicePath()));  // notifies both
    ports->set({});
    ticks->runPass();  // the leaver has gone
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 1, 0}));
    EXPECT_EQ(leaver->calls(), 2);
}

TEST_F(Manager, AWatcherDestroyedWithoutUnregisteringIsNeverCalled) {
    start({Port("usbserial", "/dev/ttyUSB0")});
    auto gone = watch();
    auto staying = watch();
    std::weak_ptr<CountingWatcher> goneWeak = gone;
    gone.reset();
    EXPECT_TRUE(goneWeak.expired());

    ports->set({});
    ticks->runPass();  // would touch freed memory if the proxy still called it
    EXPECT_EQ(staying->calls(), 2);
    manager->unregisterForNotification(proxies[0]);
    manager->unregisterForNotification(proxies[0]);  // twice is harmless
}

TEST_F(Manager, StopEndsTheScannerAndKeepsTheList) {
    start({Port("usbserial", "/dev/ttyUSB0")});
    manager->stop();
    manager->stop();
    EXPECT_EQ(manager->listUARTS().size(), 1u);
}


TEST(ManagerUnderLoad, CallersAndAFastScannerShareTheManagerSafely) {
    // The scanner rescans back to back while this thread opens, frees, registers and drops
    // watchers: nothing here may race (run under ThreadSanitizer) or call a dead watcher.
    sim::PtyPair pty;
    auto ports = std::make_shared<FakePortSource>();
    const uart_description_t adapter = Port("usbserial", pty.devicePath());
    ports->set({adapter});
    UARTMgr manager(ports, std::make_shared<UARTIntervalTicks>(std::chrono::milliseconds(0)));
    // One watcher stays registered throughout and signals every change it is told of.
    std::mutex mutex;
    std::condition_variable changed;
    auto steady = std::make_shared<CountingWatcher>();
    steady->onChange = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
    };
    manager.registerForNotification(steady);
    for (int round = 0; round < 200; ++round) {
        auto watcher = std::make_shared<CountingWatcher>();
        auto proxy = manager.registerForNotification(watcher);
        ports->set(round % 2 ? std::vector<uart_description_t>{adapter, Port("usbmodem", "/dev/ttyACM0")}
                             : std::vector<uart_description_t>{adapter});
        std::unique_ptr<UART_t> port(manager.OpenUART(pty.devicePath()));
        if (port) manager.notifyFreeUART(pty.devicePath());
        if (round % 3 == 0) manager.unregisterForNotification(proxy);
        watcher.reset();  // some are dropped while still registered
    }
    // A last change that none of the rounds made: the scanner must still pick it up and tell
    // the steady watcher, and the list must hold exactly the new port.
    const uart_description_t last = Port("usbmodem", "/dev/ttyACM7");
    ports->set({last});
    // The list is read outside the watcher's lock, which the scanner takes while notifying.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (manager.listUARTS() != std::vector<uart_description_t>{last} &&
           std::chrono::steady_clock::now() < deadline) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    manager.stop();
    EXPECT_EQ(manager.listUARTS(), std::vector<uart_description_t>{last});
    EXPECT_GT(steady->calls(), 0);
}

}  // namespace uart_mgr_test
