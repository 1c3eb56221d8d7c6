// usbdevfs-run [--return-after <ms>] [--unreadable <location>]... [--unplug <location>@<ms>]...
//              [--plug-back <location>@<ms>]... [--without-dac-override]
//              <devices file> <command> [<argument>...]
//
// Runs the command with the simulated devices of the devices file behind usbdevfs, as libusb
// finds real ones, and exits with its exit status. --return-after holds a device that
// re-enumerates (after its firmware download) off the bus for that many ms. --unreadable gives
// the device at the location (as the devices file writes it) a node that no one may open, as a
// node without the udev rules is for users; --without-dac-override runs the command without the
// capabilities that let root pass file modes, so that holds for root too. --unplug takes the
// device at the location off the bus that many ms after the command first opens a device node
// (its first use of the bus), --plug-back plugs it in there again.
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "sim/usbdevfs/UsbdevfsBus.h"
#include "sim/usbdevfs/UsbdevfsPreload.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: usbdevfs-run [--return-after <ms>] [--unreadable <location>]... [--unplug <location>@<ms>]... "
                 "[--plug-back <location>@<ms>]... [--without-dac-override] <devices file> <command> [<argument>...]\n");
    return 2;
}

// A number of the command line: decimal, or hexadecimal after "0x"; false when it is none.
bool Number(const char* Text, unsigned long Max, unsigned long& Value) {
    char* End = nullptr;
    errno = 0;
    Value = std::strtoul(Text, &End, 0);
    return errno == 0 && End != Text && *End == '\0' && Value <= Max;
}

struct Timed {
    bool Unplug;  // else plug back
    uint32_t Location;
    uint32_t Ms;
};

// "<location>@<ms>"; false when it is not that.
bool LocationAt(const char* Text, bool Unplug, std::vector<Timed>& Changes) {
    const char* At = std::strchr(Text, '@');
    unsigned long Location = 0, Ms = 0;
    if (!At || !Number(std::string(Text, At).c_str(), 0xFFFFFFFF, Location) || !Number(At + 1, 600000, Ms))
        return false;
    Changes.push_back({Unplug, static_cast<uint32_t>(Location), static_cast<uint32_t>(Ms)});
    return true;
}

// Root without them is held to file modes as any user; a user without them loses nothing.
void DropDacOverride() {
    for (const int Capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        if (prctl(PR_CAPBSET_DROP, Capability, 0, 0, 0) != 0 && errno != EPERM)
            std::fprintf(stderr, "usbdevfs-run: cannot drop capability %d: %s\n", Capability, std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    int First = 1;
    unsigned long ReturnAfter = 0;
    std::vector<uint32_t> Unreadable;
    bool WithoutDacOverride = false;
    std::vector<Timed> Changes;
    for (; First < argc && std::strncmp(argv[First], "--", 2) == 0; ++First) {
        unsigned long Value = 0;
        if (std::strcmp(argv[First], "--without-dac-override") == 0) {
            WithoutDacOverride = true;
        } else if (std::strcmp(argv[First], "--return-after") == 0 && First + 1 < argc &&
                   Number(argv[First + 1], 600000, Value)) {
            ReturnAfter = Value;
            ++First;
        } else if (std::strcmp(argv[First], "--unreadable") == 0 && First + 1 < argc &&
                   Number(argv[First + 1], 0xFFFFFFFF, Value)) {
            Unreadable.push_back(static_cast<uint32_t>(Value));
            ++First;
        } else if ((std::strcmp(argv[First], "--unplug") == 0 || std::strcmp(argv[First], "--plug-back") == 0) &&
                   First + 1 < argc && LocationAt(argv[First + 1], argv[First][2] == 'u', Changes)) {
            ++First;
        } else {
            return Usage();
        }
    }
    if (argc - First < 2) return Usage();
    try {
        sim::usbdevfs::RunUnderPreload(argv);
        sim::usbdevfs::UsbdevfsBus Bus;
        Bus.SetReturnDelay(static_cast<uint32_t>(ReturnAfter));
        for (const uint32_t Location : Unreadable) Bus.SetUnreadable(Location);
        Bus.LoadDevicesFile(argv[First]);
        // Timed from the command's first use of the bus, not from its start, which varies with
        // the machine's load far more than the command's own steps do.
        Bus.AtFirstOpen([&Bus, Changes] {
            for (const Timed& Change : Changes) {
                if (Change.Unplug)
                    Bus.UnplugAfter(Change.Location, Change.Ms);
                else
                    Bus.PlugBackAfter(Change.Location, Change.Ms);
            }
        });
        const pid_t Child = fork();
        if (Child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (Child == 0) {
            if (WithoutDacOverride) DropDacOverride();
            execvp(argv[First + 1], argv + First + 1);
            std::fprintf(stderr, "usbdevfs-run: %s: %s\n", argv[First + 1], std::strerror(errno));
            _exit(127);
        }
        int Status = 0;
        while (waitpid(Child, &Status, 0) < 0)
            if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "usbdevfs-run: %s\n", E.what());
        return 125;
    }
}
