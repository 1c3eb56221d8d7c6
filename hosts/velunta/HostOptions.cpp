#include "velunta/HostOptions.h"

#include <charconv>
#include <string_view>

#include "framework/VLTestSiteManager.h"

namespace host {

std::string HostUsage(const std::string& program) {
    return "usage: " + program +
           " [options] BUNDLE\n"
           "Loads the test plug-in BUNDLE (a Name.bundle folder) and runs its default flow on\n"
           "every site.\n"
           "  -n, --devices N         devices under test per site (default 1)\n"
           "  -v, --virtual-clock     let waits advance a virtual clock instead of sleeping\n"
           "                          (refused with a real serial instrument)\n"
           "  -l, --log-dir DIR       folder of the CSV result log and the system log\n"
           "                          (default $DISPLAYPORT_LOG_DIR, else /tmp/Displayport/logs)\n"
           "  -i, --instruments FILE  the station's instrument table (default\n"
           "                          $VELUNTA_TESTER_CONFIG, else " +
           std::string(VLTestSiteManager::kDefaultTesterConfigPath) +
           ")\n"
           "  -s, --station-info K=V  an entry of the station info (repeatable)\n"
           "      --verbose           keep the system log on the console (it goes to a file\n"
           "                          beside the CSV log otherwise)\n"
           "  -h, --help              this text\n"
           "Exit code: 0 all passed, 1 the bundle did not load or unload, 2 a bad command line,\n"
           "3 a test failed, a device could not start or a site has no step to run, 4 nothing\n"
           "was tested (no site loaded, or no site has a step to run), 5 a log or standard\n"
           "output could not be written; the highest that holds. A run that SIGINT, SIGTERM\n"
           "or SIGHUP interrupts ends by that signal.\n";
}

std::optional<HostOptions> ParseHostOptions(int argc, const char* const* argv, std::string& error) {
    HostOptions options;
    bool haveBundle = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = "option " + std::string(arg) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "-v" || arg == "--virtual-clock") {
            options.virtualClock = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "-n" || arg == "--devices") {
            if (!value(text)) return std::nullopt;
            int count = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
            if (ec != std::errc() || end != text.data() + text.size() || count < 1) {
                error = "the number of devices must be a whole number of at least 1: " + text;
                return std::nullopt;
            }
            options.devices = count;
        } else if (arg == "-l" || arg == "--log-dir") {
            if (!value(options.logFolder)) return std::nullopt;
            if (options.logFolder.empty()) {
                error = "the log folder must not be empty";
                return std::nullopt;
            }
        } else if (arg == "-i" || arg == "--instruments") {
            if (!value(options.instrumentTable)) return std::nullopt;
            if (options.instrumentTable.empty()) {
                error = "the instrument table must not be empty";
                return std::nullopt;
            }
        } else if (arg == "-s" || arg == "--station-info") {
            if (!value(text)) return std::nullopt;
            const auto eq = text.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "station info must be KEY=VALUE: " + text;
                return std::nullopt;
            }
            options.stationInfo.emplace_back(text.substr(0, eq), text.substr(eq + 1));
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        } else if (haveBundle) {
            error = "only one bundle can be loaded: " + std::string(arg);
            return std::nullopt;
        } else {
            options.bundlePath = arg;
            haveBundle = true;
        }
    }
    if (!haveBundle && !options.help) {
        error = "no bundle given";
        return std::nullopt;
    }
    return options;
}

}  // namespace host
