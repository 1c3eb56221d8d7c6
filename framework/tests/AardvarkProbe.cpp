// A small host program for the adapter binding's process tests: it calls the binding the way a
// host would and prints what the calls answered, one "name=value" line each.
//   AardvarkProbe open <port>   aa_open twice (a failed load is retried at the next call)
//   AardvarkProbe version       the loaded library's software version, or the status

#include "aardvark/aardvark.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "open") == 0) {
        int port = std::atoi(argv[2]);
        std::printf("open=%d\n", aa_open(port));
        std::printf("open=%d\n", aa_open(port));
        const char* text = aa_status_string(0);
        std::printf("status_string=%s\n", text ? text : "(none)");
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "version") == 0) {
        aa_version_t version{};
        int status = aa_version(0, &version);
        if (status < 0)
            std::printf("version=%d\n", status);
        else
            std::printf("version=0x%04x\n", version.software);
        return 0;
    }
    std::fprintf(stderr, "usage: %s open <port> | version\n", argv[0]);
    return 2;
}
