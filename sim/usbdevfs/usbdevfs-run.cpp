// usbdevfs-run [--return-after <ms>] <devices file> <command> [<argument>...]
//
// Runs the command with the simulated devices of the devices file behind usbdevfs, as libusb
// finds real ones, and exits with its exit status. --return-after holds a device that
// re-enumerates (after its firmware download) off the bus for that many ms.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "sim/usbdevfs/UsbdevfsBus.h"
#include "sim/usbdevfs/UsbdevfsPreload.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: usbdevfs-run [--return-after <ms>] <devices file> <command> [<argument>...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int First = 1;
    unsigned long ReturnAfter = 0;
    if (argc > 2 && std::strcmp(argv[1], "--return-after") == 0) {
        char* End = nullptr;
        errno = 0;
        ReturnAfter = std::strtoul(argv[2], &End, 10);
        if (errno != 0 || End == argv[2] || *End != '\0' || ReturnAfter > 600000) return Usage();
        First = 3;
    }
    if (argc - First < 2) return Usage();
    try {
        sim::usbdevfs::RunUnderPreload(argv);
        sim::usbdevfs::UsbdevfsBus Bus;
        Bus.SetReturnDelay(static_cast<uint32_t>(ReturnAfter));
        Bus.LoadDevicesFile(argv[First]);
        const pid_t Child = fork();
        if (Child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (Child == 0) {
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
