/*
 * Pairs serial writes with the answers that follow and turns a pair into one CSV row. Text gathers
 * in two optional buffers, each with a time; logWrite() first writes out a pair that is complete,
 * logRead() adds to the answer side, and the destructor writes what is left. The buffers have no
 * lock, so calls on one logger must not overlap; the mutex here guards the root override alone.
 */
#include "uart/UARTLogger.h"

#include <charconv>
#include <cstdlib>
#include <mutex>

#include "files/CsvCell.h"
#include "foundation/SystemLog.h"
#include "uart/WirrelClock.h"

namespace {

constexpr const char* kDefaultTrafficLogRoot = "/vault/ostrel/logs/";

std::mutex g_rootMutex;
std::string g_rootOverride;

// Also refuses an embedded NUL, which the explicit length 2 lets the search see; a path passed on
// as a C string would end there.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// `folder` must not be empty, as back() needs a character; both callers test for that first.
std::string withTrailingSlash(std::string folder) {
    if (folder.back() != '/') folder += '/';
    return folder;
}

// "%.2f" without going through the C locale.
std::string twoDecimals(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
}

// A field of the traffic log: always between double quotes.
std::string quotedField(std::string_view text) {
    return station::files::CsvCell(text, station::files::CsvQuoting::Always);
}

}  // namespace

std::unique_ptr<UARTLogger> UARTLogger::initWithSerialNumber(const std::string& serialNumber) {
    if (!isPlainFileName(serialNumber)) {
        foundation::SystemLog("[UARTLogger]:Refusing serial number as a folder name: " + serialNumber);
        return nullptr;
    }
    std::unique_ptr<UARTLogger> logger(new UARTLogger(serialNumber));
    logger->write("Write, Read, TimeElapsed\n");
    if (logger->hasFailed()) return nullptr;  // reported by Logger
    return logger;
}

// The base is initialised before serialNumber_, so the parameter is still whole when the folder is
// built.
UARTLogger::UARTLogger(std::string serialNumber)
    : Logger(trafficLogRoot() + serialNumber), serialNumber_(std::move(serialNumber)) {}

UARTLogger::~UARTLogger() {
    if (writeText_ || readText_) writeBufferToFile();
}

std::string UARTLogger::trafficLogRoot() {
    {
        std::lock_guard<std::mutex> lock(g_rootMutex);
        if (!g_rootOverride.empty()) return withTrailingSlash(g_rootOverride);
    }
    const char* fromEnvironment = std::getenv("WIRREL_TRAFFIC_LOG_ROOT");
    if (fromEnvironment && *fromEnvironment) return withTrailingSlash(fromEnvironment);
    return kDefaultTrafficLogRoot;
}

void UARTLogger::setTrafficLogRoot(std::string folder) {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_rootOverride = std::move(folder);
}

std::string UARTLogger::nameForNewLogFile() {
    return serialNumber_ + "-" + wirrel::UTCFileStamp(wirrel::Now()) + ".csv";
}

// Writes with no answer between them join into one text and keep the first one's time. Write "A"
// at 1.0, "B" at 1.2, then log the answer "C" at 1.5: the row is "AB","C","0.50".
void UARTLogger::logWrite(const std::string& text, double time) {
    flushBufferIfFull();
    if (writeText_) {
        *writeText_ += text;
    } else {
        writeText_ = text;
        writeTime_ = time;
    }
}

void UARTLogger::logRead(const std::string& text, double time) {
    if (readText_) {
        *readText_ += "\n" + text;
        // The latest answer's time counts, so the elapsed time runs from the first write to the
        // last answer.
        if (time > readTime_) readTime_ = time;
    } else {
        readText_ = text;
        readTime_ = time;
    }
}

void UARTLogger::flushBufferIfFull() {
    if (bufferIsFull()) writeBufferToFile();
}

int32_t UARTLogger::writeBufferToFile() {
    // The row goes out in one write, so a failure cuts it off whole: written in parts, a line
    // feed inside a field would count as the file's last whole line.
    std::string row;
    // Counts the filled fields, 0 to 3. A missing side leaves its field empty between the commas:
    // an answer "OK" alone gives ,"OK", and a count of 1.
    int32_t parts = 0;
    if (writeText_) {
        row += quotedField(*writeText_);
        writeText_.reset();
        ++parts;
    }
    row += ",";
    if (readText_) {
        row += quotedField(*readText_);
        readText_.reset();
        ++parts;
    }
    row += ",";
    // A time of 0 means none was recorded; the elapsed field then stays empty.
    if (writeTime_ != 0 && readTime_ != 0) {
        double elapsed = readTime_ - writeTime_;
        if (elapsed < 0)
            foundation::SystemLog(
                "WARNING: UARTLogger just tried to log a serial read from the DUT before the "
                "corresponding serial write.  This probably means that we somehow did not log an "
                "earlier read/write.");
        row += quotedField(twoDecimals(elapsed));
        ++parts;
    }
    row += "\n";
    writeTime_ = 0;
    readTime_ = 0;
    // The buffers are already cleared, so a row that fails is dropped, not tried again.
    write(row);
    return hasFailed() ? 0 : parts;
}

void UARTLogger::writeCSVField(const std::string& text) { write(quotedField(text)); }

std::string UARTLogger::escapeStringBeforeWritingToCSV(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '"')
            escaped += "\"\"";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    return escaped;
}
