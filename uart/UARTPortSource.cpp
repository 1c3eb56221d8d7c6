/*
 * Lists the tty entries that have a device behind them, sorted so that numbers in names count by
 * value, and gives each a base name and a path under the device folder. UARTMgr compares whole
 * lists from pass to pass, so a steady order keeps it from reporting changes that did not happen.
 */
#include "uart/UARTPortSource.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            // Compare the digit runs by value without converting: skip leading zeros, then the
            // longer run is larger, then digit by digit.
            std::size_t startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            std::size_t lengthA = endA - startA, lengthB = endB - startB;
            // For "ttyUSB2" and "ttyUSB10" the lengths are 1 and 2, which settles the order
            // without looking at the digits.
            if (lengthA != lengthB) return lengthA < lengthB;
            int order = a.compare(startA, lengthA, b, startB, lengthB);
            if (order != 0) return order < 0;
            // Equal values part here: "a1" goes before "a01". Without this step the two would tie
            // and could come out in either order.
            if (endA - i != endB - j) return endA - i < endB - j;  // fewer leading zeros first
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // A name that is the start of the other goes first; equal names give false, as std::sort
    // requires.
    return a.size() - i < b.size() - j;
}

SysfsUARTPortSource::SysfsUARTPortSource(std::string ttyClassFolder, std::string deviceFolder)
    : ttyClassFolder_(std::move(ttyClassFolder)), deviceFolder_(std::move(deviceFolder)) {}

std::string SysfsUARTPortSource::baseNameFor(const std::string& kernelName) {
    if (kernelName.starts_with("ttyUSB")) return "usbserial";
    if (kernelName.starts_with("ttyACM")) return "usbmodem";
    std::string base = kernelName;
    while (!base.empty() && isDigit(base.back())) base.pop_back();
    return base;
}

std::vector<uart_description_t> SysfsUARTPortSource::collect_uart_info() {
    std::vector<std::string> names;
    std::error_code error;
    // File errors are not thrown: a folder that cannot be opened gives an empty list, and an error
    // midway keeps the names found so far.
    for (fs::directory_iterator entry(ttyClassFolder_, error), end; !error && entry != end;
         entry.increment(error)) {
        // A separate error, so that an entry that cannot be examined is skipped without ending the
        // loop.
        std::error_code linkError;
        if (fs::exists(entry->path() / "device", linkError))
            names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end(), naturalLess);

    std::vector<uart_description_t> ports;
    ports.reserve(std::max<std::size_t>(names.size(), 16));
    std::string folder = deviceFolder_;
    if (folder.empty() || folder.back() != '/') folder += '/';
    for (const std::string& name : names) {
        std::string path = folder + name;
        ports.push_back({baseNameFor(name), path, path, false});
    }
    return ports;
}
