/*
 * Turns the command line into a HostOptions value and builds the usage text that describes it.
 * ParseHostOptions walks the arguments once, left to right, and stops at the first one it can't
 * accept, leaving a message in `error` and returning nothing. A repeated single-value option
 * overwrites the earlier value, while station info entries add up in the order given. Nothing is
 * opened or looked up here: paths are kept as text, and only emptiness, number format and
 * KEY=VALUE shape are checked.
 */
#include "velunta/HostOptions.h"

#include <charconv>
#include <string_view>

#include "framework/VLTestSiteManager.h"
#include "generated/velunta-host-exit-status.h"
#include "velunta/StationRun.h"

namespace host {

// The manual's table and the program hold the same codes.
static_assert(kExitLogNotWritten == VELUNTA_HOST_EXIT_STATUS_HIGHEST,
              "docs/velunta-host.md's EXIT STATUS table and StationRun.h differ in their highest code");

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
           "Exit status:\n" VELUNTA_HOST_EXIT_STATUS;
}

std::optional<HostOptions> ParseHostOptions(int argc, const char* const* argv, std::string& error) {
    HostOptions options;
    bool haveBundle = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Captures `i` by reference, so taking a value also moves the loop past it. The next
        // argument is taken whatever it looks like: `-l -v` sets the log folder to "-v" and leaves
        // the virtual clock off.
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
            // from_chars reports text without leading digits and numbers too big for int through
            // `ec`, but stops quietly at trailing text, so `end` must be checked too: "4x" parses
            // as 4 with `end` on the x and is refused. "0" and "-2" parse fully and fail the range
            // test.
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
            // The split is at the first '=', so "A=b=c" gives key "A" and value "b=c". "A=" is
            // accepted with an empty value; "=b" has no key and is refused.
            if (eq == std::string::npos || eq == 0) {
                error = "station info must be KEY=VALUE: " + text;
                return std::nullopt;
            }
            options.stationInfo.emplace_back(text.substr(0, eq), text.substr(eq + 1));
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to reach this branch and counts as a bundle path. Values
            // can't be attached, so "--devices=4" ends up here.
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
    // Help waives only the missing bundle, so bundlePath may be empty when `help` is set. Other
    // errors still win, even after -h.
    if (!haveBundle && !options.help) {
        error = "no bundle given";
        return std::nullopt;
    }
    return options;
}

}  // namespace host
