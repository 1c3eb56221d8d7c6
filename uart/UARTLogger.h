#pragma once
// The CSV traffic log of one device under test: one row per exchange (what was written, what
// came back, the seconds between them), in "<traffic-log root><serial number>/". Each row is
// written whole or not at all: after a failed write the file holds the header and the rows
// before it, and no more (see Logger).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "uart/Logger.h"
#include "uart/WirrelExport.h"

class WIRREL_EXPORT UARTLogger : public Logger {
public:
    // Creates the log and its file (header line written) for the device; null when the serial
    // number is not a plain file name (empty, ".", ".." or containing "/"), or the file or its
    // header line cannot be written (reported to the system log).
    static std::unique_ptr<UARTLogger> initWithSerialNumber(const std::string& serialNumber);

    // Writes the exchange still pending, so the last answer is not lost.
    ~UARTLogger() override;

    // "/vault/ostrel/logs/" unless WIRREL_TRAFFIC_LOG_ROOT or setTrafficLogRoot() names another
    // folder; always ends in "/".
    static std::string trafficLogRoot();
    // Overrides the root for this process; "" goes back to the environment and the default.
    static void setTrafficLogRoot(std::string folder);

    // "<serial number>-yyyyMMdd-HHmmss.csv" (UTC).
    std::string nameForNewLogFile() override;

    // Records written data; the first write after a complete exchange writes that exchange's row.
    void logWrite(const std::string& text, double time);
    // Records an answer; answers that follow each other are joined with "\n".
    void logRead(const std::string& text, double time);

    void flushBufferIfFull();
    bool bufferIsFull() const { return writeText_.has_value() && readText_.has_value(); }
    // Writes the pending exchange as a row and clears it; returns the number of parts written,
    // 0 when the row did not reach the file.
    int32_t writeBufferToFile();
    // Writes the text between double quotes, doubling the quotes inside it.
    void writeCSVField(const std::string& text);
    // The text with quotes doubled and line feeds and carriage returns as "\n" and "\r".
    static std::string escapeStringBeforeWritingToCSV(const std::string& text);

    const std::string& serialNumber() const { return serialNumber_; }
    const std::optional<std::string>& writeText() const { return writeText_; }
    void setWriteText(std::optional<std::string> text) { writeText_ = std::move(text); }
    const std::optional<std::string>& readText() const { return readText_; }
    void setReadText(std::optional<std::string> text) { readText_ = std::move(text); }
    double writeTime() const { return writeTime_; }
    void setWriteTime(double time) { writeTime_ = time; }
    double readTime() const { return readTime_; }
    void setReadTime(double time) { readTime_ = time; }

private:
    explicit UARTLogger(std::string serialNumber);

    std::string serialNumber_;
    std::optional<std::string> writeText_;
    std::optional<std::string> readText_;
    double writeTime_ = 0;
    double readTime_ = 0;
};
