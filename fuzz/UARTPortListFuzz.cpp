// Serial-port discovery from untrusted tty class entries: each input line is one entry of a
// scratch tty class folder (first byte: what backs it, the rest: its name). The scan lists
// exactly the device-backed entries in natural order under the device folder, the manager
// keeps the interesting ones, only those whose device is a terminal open as ports, and opening
// and freeing them through the manager leaves no port marked in use. Names never reach a path
// outside the scratch folders.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/ScratchFolder.h"
#include "pty/PtyPair.h"
#include "uart/UARTMgr.h"
#include "uart/UARTPortSource.h"
#include "uart/UARTTickSource.h"

namespace fs = std::filesystem;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// The scanner makes its one pass at start and stops.
class NoTicks final : public UARTTickSource {
public:
    bool waitForNextPass() override { return false; }
    void stop() override {}
};

enum Backing : uint8_t {
    kDevice = 1,          // a "device" folder: listed
    kDanglingLink = 2,    // a "device" link to nothing: not listed (without kDevice)
    kDeviceFile = 4,      // the name in the device folder links to a pseudo-terminal: it opens
    kEntryIsLink = 8,     // the entry is a link to a folder elsewhere, as sysfs has them
    kFifoDevice = 16,     // without kDeviceFile, the name is a FIFO: not a terminal, never opens
};

// One pseudo-terminal for the whole run stands behind every terminal device.
const std::string& terminalPath() {
    static sim::PtyPair pty;
    return pty.devicePath();
}

struct Tree {
    fs::path root = ScratchFolder() / ("uart-port-list-fuzz." + std::to_string(::getpid()));
    fs::path ttyClass = root / "class" / "tty";
    fs::path devices = root / "devices";
    fs::path dev = root / "dev";

    void reset() {
        fs::remove_all(root);
        fs::create_directories(ttyClass);
        fs::create_directories(devices);
        fs::create_directories(dev);
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

bool usableName(const std::string& name) {
    return !name.empty() && name.size() <= 200 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

void checkNaturalOrder(const std::vector<std::string>& names) {
    for (const std::string& a : names) {
        require(!naturalLess(a, a));
        for (const std::string& b : names) {
            const bool ab = naturalLess(a, b);
            require(!(ab && naturalLess(b, a)));
            require(ab || naturalLess(b, a) || a == b);  // a total order: the listing is stable
            if (!ab) continue;
            for (const std::string& c : names)
                if (naturalLess(b, c)) require(naturalLess(a, c));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Tree tree;
    tree.reset();

    std::vector<std::string> names, listed;
    std::set<std::string> terminals;
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start < input.size() && names.size() < 16;) {
        size_t end = std::min(input.find('\n', start), input.size());
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const uint8_t backing = static_cast<uint8_t>(line[0]);
        const std::string name = line.substr(1);
        if (!usableName(name) || std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(name);

        fs::path entry = tree.ttyClass / name;
        if (backing & kEntryIsLink) {
            fs::create_directories(tree.devices / name);
            fs::create_directory_symlink(tree.devices / name, entry);
        } else {
            fs::create_directories(entry);
        }
        if (backing & kDevice) {
            fs::create_directories(entry / "device");
            listed.push_back(name);
        } else if (backing & kDanglingLink) {
            fs::create_directory_symlink(tree.root / "missing", entry / "device");
        }
        const fs::path device = tree.dev / name;
        if (backing & kDeviceFile) {
            fs::create_symlink(terminalPath(), device);
            terminals.insert(device.string());
        } else if (backing & kFifoDevice) {
            ::mkfifo(device.c_str(), 0600);
        }
    }
    checkNaturalOrder(names);

    std::sort(listed.begin(), listed.end(), naturalLess);
    std::vector<uart_description_t> expected;
    for (const std::string& name : listed) {
        const std::string path = (tree.dev / name).string();
        expected.push_back({SysfsUARTPortSource::baseNameFor(name), path, path, false});
    }
    auto source = std::make_shared<SysfsUARTPortSource>(tree.ttyClass.string(), tree.dev.string());
    require(source->collect_uart_info() == expected);

    UARTMgr manager(source, std::make_shared<NoTicks>());
    const std::vector<uart_description_t> ports = manager.listUARTS();
    require(ports == filter_interesting_uarts(expected));
    for (const uart_description_t& port : ports) {
        require(port.callout_device.rfind(tree.dev.string() + "/", 0) == 0);
        std::unique_ptr<UART_t> opened(manager.OpenUART(port.callout_device));
        require(static_cast<bool>(opened) == terminals.contains(port.callout_device));
        if (opened) {
            // Held: a second open of the same record fails until it is freed.
            require(manager.OpenUART(port.callout_device) == nullptr);
            require(!manager.listUARTS().empty());
            opened.reset();
            manager.notifyFreeUART(port.callout_device);
        }
    }
    manager.stop();
    for (const uart_description_t& port : manager.listUARTS()) require(!port.in_use);
    return 0;
}
