// A simulated adapter library: the "c_" entries of aardvark.so over an in-memory model of
// adapters and their I2C targets. Built once per version word (AARDVARK_SIM_VERSION) so tests can
// check the binding's version rules and which copy it loaded.

#include "aardvark/aardvark.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aardvark/AardvarkSimControl.h"

// Exports a C interface to simulated adapters, all acting on one process-wide Simulator with its
// adapters, their I2C targets, forced statuses and a call log. A typical entry takes the mutex,
// logs its name and arguments, returns a forced status if a test set one, and only then looks up
// the handle and acts. Tests use the aasim_ controls to reset, add an adapter and then its
// targets, and open it by port for the handle other entries need. I2C transfers share two helpers;
// many slave, monitor and GPIO entries merely check the handle.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One I2C device on an adapter's bus. Reads repeat readData from its start; lastWrite holds the
// bytes of the latest write only, since each write replaces it.
struct Target {
    std::vector<uint8_t> readData;
    std::vector<uint8_t> lastWrite;
};

// The handle doubles as the open flag. The settings and targets belong to the adapter and not to
// the handle, so they outlast a close and are found again by the next open.
struct Adapter {
    uint16_t port = 0;
    uint32_t uniqueId = 0;
    int handle = 0;  // 0 while closed
    uint8_t pullup = 0;
    uint8_t targetPower = 0;
    int config = 0;
    int bitrate = 100;
    uint16_t busTimeout = 200;
    std::map<uint16_t, Target> targets;
};

// The mutex guards all the other members. The methods do not lock, so callers must hold it
// already, and the adapter pointers they get are good only until the vector grows or is cleared.
struct Simulator {
    std::mutex mutex;
    std::vector<Adapter> adapters;
    // Keyed by the logged name, without the "c_" prefix, such as "aa_open".
    std::map<std::string, int> forced;
    // The most bytes a write accepts; a negative value means no limit, and 0 means that nothing is
    // accepted.
    int shortWrite = -1;
    // Starts at 1 because 0 marks a closed adapter. It only counts up, so a stale handle does not
    // match a later open until a reset starts the count again.
    int nextHandle = 1;
    std::string calls;

    // When two adapters share a port, the first one added is found.
    Adapter* byPort(uint16_t port) {
        for (auto& a : adapters)
            if (a.port == port) return &a;
        return nullptr;
    }
    Adapter* byHandle(int handle) {
        // Without this test handle 0 would match the first closed adapter.
        if (handle <= 0) return nullptr;
        for (auto& a : adapters)
            if (a.handle == handle) return &a;
        return nullptr;
    }
    // Logs the call; answers the forced status of the function, 0 when none.
    int enter(const char* function, const std::string& arguments) {
        // Logged before the status is looked up, so calls that are forced to fail or carry a bad
        // handle appear too. Opening port 0 adds the line "aa_open(0)".
        calls += function;
        calls += "(" + arguments + ")\n";
        auto it = forced.find(function);
        return it == forced.end() ? 0 : it->second;
    }
};

Simulator& sim() {
    // Built on first use, which makes it ready for any caller regardless of static initialisation
    // order.
    static Simulator s;
    return s;
}

// Takes long long so that signed and 32-bit unsigned arguments both print unchanged; {1, 80, 0, 4}
// becomes "1,80,0,4".
std::string args(std::initializer_list<long long> values) {
    std::string text;
    for (long long v : values) {
        if (!text.empty()) text += ",";
        text += std::to_string(v);
    }
    return text;
}

// Leaves s and the lock in the calling function's scope, so the mutex is held until that function
// returns. A forced status returns before any output parameter is written. The mutex is not
// recursive: a function using this must not call another entry that locks.
#define ENTER(name, ...)                                  \
    Simulator& s = sim();                                 \
    std::lock_guard<std::mutex> lock(s.mutex);            \
    if (int forced = s.enter(name, args({__VA_ARGS__}))) \
        return forced;

// Functions that only need a valid handle and report success.
int handleOnly(const char* name, int aardvark) {
    ENTER(name, aardvark);
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

}  // namespace

// ---- version -----------------------------------------------------------------------------------

#ifndef AARDVARK_SIM_NO_VERSION
SIM_EXPORT uint32_t c_version(void) { return AARDVARK_SIM_VERSION; }
#endif

// ---- test controls -----------------------------------------------------------------------------

SIM_EXPORT void aasim_reset(void) {
    // Also restarts handle numbering and empties the text that aasim_calls points to, so handles
    // and log pointers from before a reset must not be used.
    Simulator& s = sim();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.adapters.clear();
    s.forced.clear();
    s.shortWrite = -1;
    s.nextHandle = 1;
    s.calls.clear();
}

// The adapter starts closed, with the default settings and no targets. Ports are not checked for
// duplicates.
SIM_EXPORT void aasim_add_adapter(uint16_t port, uint32_t unique_id) {
    Simulator& s = sim();
    std::lock_guard<std::mutex> lock(s.mutex);
    Adapter a;
    a.port = port;
    a.uniqueId = unique_id;
    s.adapters.push_back(a);
}

SIM_EXPORT void aasim_set_i2c_target(uint16_t port, uint16_t address, const uint8_t* data,
                                     uint16_t length) {
    Simulator& s = sim();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Creates the target if the address is new; otherwise it replaces the read data and keeps the
    // last write. An unknown port is ignored. A length of 0 gives a target that acknowledges and
    // reads as 0xFF.
    if (Adapter* a = s.byPort(port)) a->targets[address].readData.assign(data, data + length);
}

SIM_EXPORT size_t aasim_i2c_written(uint16_t port, uint16_t address, uint8_t* out,
                                    size_t capacity) {
    Simulator& s = sim();
    std::lock_guard<std::mutex> lock(s.mutex);
    Adapter* a = s.byPort(port);
    // Looks before indexing, because operator[] on the map would create a target and make the
    // address acknowledge from then on.
    if (!a || !a->targets.count(address)) return 0;
    const auto& bytes = a->targets[address].lastWrite;
    std::memcpy(out, bytes.data(), std::min(capacity, bytes.size()));
    // Gives the full length even if less was copied: with 8 bytes written and a capacity of 4, it
    // copies 4 and returns 8.
    return bytes.size();
}

SIM_EXPORT void aasim_set_short_write(int limit) {
    Simulator& s = sim();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.shortWrite = limit;
}

// The status stays in force for every later call of that function until it is set to 0 or the
// simulator is reset.
SIM_EXPORT void aasim_force_status(const char* function, int status) {
    Simulator& s = sim();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (status == 0)
        s.forced.erase(function);
    else
        s.forced[function] = status;
}

// Points into the live log, without a copy. The next logged call may move the text, so read or
// copy it before calling another entry.
SIM_EXPORT const char* aasim_calls(void) {
    Simulator& s = sim();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls.c_str();
}

// ---- discovery and lifecycle -------------------------------------------------------------------

SIM_EXPORT int c_aa_find_devices_ext(int num_devices, uint16_t* devices, int num_ids,
                                     uint32_t* unique_ids) {
    // Returns the number of adapters, not the number stored: three adapters with room for two fill
    // two elements and return 3. An open adapter on port 1 is listed as 0x8001.
    ENTER("aa_find_devices_ext", num_devices, num_ids);
    int n = 0;
    for (const auto& a : s.adapters) {
        // An adapter in use is reported with the in-use bit, as a real adapter list would.
        uint16_t port = static_cast<uint16_t>(a.port | (a.handle ? 0x8000 : 0));
        // Each array has its own bound and may be null, so a caller can ask for the count alone.
        if (n < num_devices && devices) devices[n] = port;
        if (n < num_ids && unique_ids) unique_ids[n] = a.uniqueId;
        ++n;
    }
    return n;
}

SIM_EXPORT int c_aa_find_devices(int num_devices, uint16_t* devices) {
    // Appears in the log as aa_find_devices_ext with 0 ids, and follows a status forced for that
    // name.
    return c_aa_find_devices_ext(num_devices, devices, 0, nullptr);
}

SIM_EXPORT int c_aa_open(int port_number) {
    ENTER("aa_open", port_number);
    Adapter* a = s.byPort(static_cast<uint16_t>(port_number));
    // The sign is tested on the original argument, since the cast above turns -1 into 65535. An
    // adapter already open is refused as well, and so is a listed port that still carries the
    // in-use bit, as no adapter was added under it.
    if (port_number < 0 || !a || a->handle) return AASIM_UNABLE_TO_OPEN;
    a->handle = s.nextHandle++;
    return a->handle;
}

SIM_EXPORT int c_aa_open_ext(int port_number, aa_ext_t* ext) {
    // Called before any lock is taken here, because c_aa_open locks the same mutex. The log
    // therefore shows aa_open, and a status forced for that name applies.
    int handle = c_aa_open(port_number);
    // On a failed open ext is left as the caller had it.
    if (handle > 0 && ext) {
        std::memset(ext, 0, sizeof *ext);
        // The low half of the version word is the software version; 0x00020103 would give 0x0103.
        ext->version.software = AARDVARK_SIM_VERSION & 0xFFFF;
        ext->features = 0x1B;  // SPI, I2C, GPIO, I2C monitor
    }
    return handle;
}

// Returns how many adapters were closed, so a second close of the same handle gives 0 and not an
// error.
SIM_EXPORT int c_aa_close(int aardvark) {
    ENTER("aa_close", aardvark);
    Adapter* a = s.byHandle(aardvark);
    if (!a) return 0;  // closing an unknown handle closes nothing
    a->handle = 0;
    return 1;
}

SIM_EXPORT int c_aa_port(int aardvark) {
    ENTER("aa_port", aardvark);
    Adapter* a = s.byHandle(aardvark);
    // The plain port number, without the in-use bit that the device list adds.
    return a ? a->port : AASIM_INVALID_HANDLE;
}

SIM_EXPORT int c_aa_features(int aardvark) {
    ENTER("aa_features", aardvark);
    return s.byHandle(aardvark) ? 0x1B : AASIM_INVALID_HANDLE;
}

// Spelled out instead of using ENTER, which would return a status through this unsigned result.
// The call is logged, but a forced status has no effect; an unknown handle gives 0.
SIM_EXPORT uint32_t c_aa_unique_id(int aardvark) {
    Simulator& s = sim();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.enter("aa_unique_id", args({aardvark}));
    Adapter* a = s.byHandle(aardvark);
    return a ? a->uniqueId : 0;
}

// Neither locks nor logs, as it touches no shared state. An unlisted status gives null, which
// callers must be ready for.
SIM_EXPORT const char* c_aa_status_string(int status) {
    switch (status) {
        case 0: return "ok";
        case AA_UNABLE_TO_LOAD_LIBRARY: return "unable to load library";
        case AA_UNABLE_TO_LOAD_FUNCTION: return "unable to load function";
        case AA_INCOMPATIBLE_LIBRARY: return "incompatible library";
        case AASIM_UNABLE_TO_OPEN: return "unable to open adapter";
        case AASIM_INVALID_HANDLE: return "invalid handle";
        case AASIM_I2C_ADDRESS_NACK: return "I2C target address not acknowledged";
        case AASIM_I2C_BUS_ERROR: return "I2C bus error";
        default: return nullptr;
    }
}

SIM_EXPORT int c_aa_log(int aardvark, int level, int handle) {
    ENTER("aa_log", aardvark, level, handle);
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

// Succeeds without a valid handle too: the software fields are filled from the version word, and
// firmware and hardware stay 0 until an open adapter is named.
SIM_EXPORT int c_aa_version(int aardvark, aa_version_t* version) {
    ENTER("aa_version", aardvark);
    if (version) {
        std::memset(version, 0, sizeof *version);
        version->software = AARDVARK_SIM_VERSION & 0xFFFF;
        // The high half of the word, 0x0002 for a version word of 0x00020103.
        version->api_req_by_sw = static_cast<uint16_t>(AARDVARK_SIM_VERSION >> 16);
        if (s.byHandle(aardvark)) version->firmware = version->hardware = 0x0300;
    }
    return 0;
}

// Stores the value unchecked and returns it, so success is the configuration itself and not 0.
SIM_EXPORT int c_aa_configure(int aardvark, int config) {
    ENTER("aa_configure", aardvark, config);
    Adapter* a = s.byHandle(aardvark);
    if (!a) return AASIM_INVALID_HANDLE;
    a->config = config;
    return config;
}

SIM_EXPORT int c_aa_target_power(int aardvark, uint8_t power_mask) {
    ENTER("aa_target_power", aardvark, power_mask);
    Adapter* a = s.byHandle(aardvark);
    if (!a) return AASIM_INVALID_HANDLE;
    a->targetPower = power_mask;
    return power_mask;
}

// The inner block releases the mutex before the sleep; otherwise other threads' calls would stall
// for the whole time. A forced status is not looked at here.
SIM_EXPORT uint32_t c_aa_sleep_ms(uint32_t milliseconds) {
    {
        Simulator& s = sim();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.enter("aa_sleep_ms", args({milliseconds}));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return milliseconds;
}

SIM_EXPORT int c_aa_async_poll(int aardvark, int timeout) {
    ENTER("aa_async_poll", aardvark, timeout);
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

// ---- I2C ---------------------------------------------------------------------------------------

SIM_EXPORT int c_aa_i2c_free_bus(int aardvark) { return handleOnly("aa_i2c_free_bus", aardvark); }

// Returns the rate actually set, which may differ from the request: 0 gives 1 and 1000 gives 800.
SIM_EXPORT int c_aa_i2c_bitrate(int aardvark, int bitrate_khz) {
    ENTER("aa_i2c_bitrate", aardvark, bitrate_khz);
    Adapter* a = s.byHandle(aardvark);
    if (!a) return AASIM_INVALID_HANDLE;
    // The adapter sets the nearest rate it supports: 1 to 800 kHz.
    a->bitrate = std::clamp(bitrate_khz, 1, 800);
    return a->bitrate;
}

// Returns the limited value: 5 gives 10 and 1000 gives 450. Clamp is given its type explicitly
// because the bounds are int literals and the argument is not.
SIM_EXPORT int c_aa_i2c_bus_timeout(int aardvark, uint16_t timeout_ms) {
    ENTER("aa_i2c_bus_timeout", aardvark, timeout_ms);
    Adapter* a = s.byHandle(aardvark);
    if (!a) return AASIM_INVALID_HANDLE;
    // Supported time-outs: 10 to 450 ms.
    a->busTimeout = std::clamp<uint16_t>(timeout_ms, 10, 450);
    return a->busTimeout;
}

namespace {

// Expects the caller to hold the mutex. The count is cleared first, so a bad handle or an address
// without a target reports 0 bytes.
int i2cWrite(Simulator& s, int aardvark, uint16_t address, uint16_t count, const uint8_t* data,
             uint16_t* written) {
    if (written) *written = 0;
    Adapter* a = s.byHandle(aardvark);
    if (!a) return AASIM_INVALID_HANDLE;
    auto it = a->targets.find(address);
    if (it == a->targets.end()) return AASIM_I2C_ADDRESS_NACK;
    uint16_t n = count;
    // A short write is not an error: with a limit of 3, a request for 8 bytes stores 3, reports 3
    // and still returns 0.
    if (s.shortWrite >= 0 && s.shortWrite < n) n = static_cast<uint16_t>(s.shortWrite);
    it->second.lastWrite.assign(data, data + n);
    if (written) *written = n;
    return 0;
}

// Expects the caller to hold the mutex, and data to have room for count bytes. It clears the count
// first, as i2cWrite does.
int i2cRead(Simulator& s, int aardvark, uint16_t address, uint16_t count, uint8_t* data,
            uint16_t* read) {
    if (read) *read = 0;
    Adapter* a = s.byHandle(aardvark);
    if (!a) return AASIM_INVALID_HANDLE;
    auto it = a->targets.find(address);
    if (it == a->targets.end()) return AASIM_I2C_ADDRESS_NACK;
    const auto& source = it->second.readData;
    // Each read starts at the first byte and wraps round: a target holding 1, 2, 3 answers a
    // 5-byte read with 1, 2, 3, 1, 2. No position is kept between reads.
    for (uint16_t i = 0; i < count; ++i) data[i] = source.empty() ? 0xFF : source[i % source.size()];
    if (read) *read = count;
    return 0;
}

}  // namespace

SIM_EXPORT int c_aa_i2c_read(int aardvark, uint16_t slave_addr, int flags, uint16_t num_bytes,
                             uint8_t* data_in) {
    ENTER("aa_i2c_read", aardvark, slave_addr, flags, num_bytes);
    uint16_t n = 0;
    int status = i2cRead(s, aardvark, slave_addr, num_bytes, data_in, &n);
    // Folds both results into one: negative is a status, anything else the byte count.
    return status < 0 ? status : n;
}

// Returns only the status and gives the count through num_read. A forced status returns earlier
// and leaves num_read as it was.
SIM_EXPORT int c_aa_i2c_read_ext(int aardvark, uint16_t slave_addr, int flags,
                                 uint16_t num_bytes, uint8_t* data_in, uint16_t* num_read) {
    ENTER("aa_i2c_read_ext", aardvark, slave_addr, flags, num_bytes);
    return i2cRead(s, aardvark, slave_addr, num_bytes, data_in, num_read);
}

SIM_EXPORT int c_aa_i2c_write(int aardvark, uint16_t slave_addr, int flags, uint16_t num_bytes,
                              const uint8_t* data_out) {
    ENTER("aa_i2c_write", aardvark, slave_addr, flags, num_bytes);
    uint16_t n = 0;
    int status = i2cWrite(s, aardvark, slave_addr, num_bytes, data_out, &n);
    // A write cut by the short-write limit shows up here as a count smaller than num_bytes.
    return status < 0 ? status : n;
}

SIM_EXPORT int c_aa_i2c_write_ext(int aardvark, uint16_t slave_addr, int flags,
                                  uint16_t num_bytes, const uint8_t* data_out,
                                  uint16_t* num_written) {
    ENTER("aa_i2c_write_ext", aardvark, slave_addr, flags, num_bytes);
    // Returns 0 for a short write as well, so the caller has to compare num_written with what it
    // asked for.
    return i2cWrite(s, aardvark, slave_addr, num_bytes, data_out, num_written);
}

SIM_EXPORT int c_aa_i2c_write_read(int aardvark, uint16_t slave_addr, int flags,
                                   uint16_t out_num_bytes, const uint8_t* out_data,
                                   uint16_t* num_written, uint16_t in_num_bytes,
                                   uint8_t* in_data, uint16_t* num_read) {
    // One lock covers both halves, so no other call can come between the write and the read.
    ENTER("aa_i2c_write_read", aardvark, slave_addr, flags, out_num_bytes, in_num_bytes);
    int status = i2cWrite(s, aardvark, slave_addr, out_num_bytes, out_data, num_written);
    // The read is skipped when the address is not acknowledged, and num_read is then not set. A
    // short write has status 0, so the read still follows it.
    if (status < 0) return status;
    return i2cRead(s, aardvark, slave_addr, in_num_bytes, in_data, num_read);
}

SIM_EXPORT int c_aa_i2c_slave_enable(int aardvark, uint8_t addr, uint16_t max_tx_bytes,
                                     uint16_t max_rx_bytes) {
    ENTER("aa_i2c_slave_enable", aardvark, addr, max_tx_bytes, max_rx_bytes);
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

SIM_EXPORT int c_aa_i2c_slave_disable(int aardvark) {
    return handleOnly("aa_i2c_slave_disable", aardvark);
}

SIM_EXPORT int c_aa_i2c_slave_set_response(int aardvark, uint8_t num_bytes,
                                           const uint8_t* /*data_out*/) {
    ENTER("aa_i2c_slave_set_response", aardvark, num_bytes);
    // Answers the number of bytes offered, as if all were accepted; the response data is not kept.
    return s.byHandle(aardvark) ? num_bytes : AASIM_INVALID_HANDLE;
}

SIM_EXPORT int c_aa_i2c_slave_write_stats(int aardvark) {
    return handleOnly("aa_i2c_slave_write_stats", aardvark);
}

SIM_EXPORT int c_aa_i2c_slave_read(int aardvark, uint8_t* addr, uint16_t num_bytes,
                                   uint8_t* /*data_in*/) {
    ENTER("aa_i2c_slave_read", aardvark, num_bytes);
    // Cleared before the handle is checked, so it is 0 on failure too. No master ever writes to
    // the simulated slave, hence 0 bytes read.
    if (addr) *addr = 0;
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

SIM_EXPORT int c_aa_i2c_slave_write_stats_ext(int aardvark, uint16_t* num_written) {
    ENTER("aa_i2c_slave_write_stats_ext", aardvark);
    // Cleared even when the handle turns out to be invalid.
    if (num_written) *num_written = 0;
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

SIM_EXPORT int c_aa_i2c_slave_read_ext(int aardvark, uint8_t* addr, uint16_t num_bytes,
                                       uint8_t* /*data_in*/, uint16_t* num_read) {
    ENTER("aa_i2c_slave_read_ext", aardvark, num_bytes);
    if (addr) *addr = 0;
    if (num_read) *num_read = 0;
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

SIM_EXPORT int c_aa_i2c_monitor_enable(int aardvark) {
    return handleOnly("aa_i2c_monitor_enable", aardvark);
}

SIM_EXPORT int c_aa_i2c_monitor_disable(int aardvark) {
    return handleOnly("aa_i2c_monitor_disable", aardvark);
}

SIM_EXPORT int c_aa_i2c_monitor_read(int aardvark, uint16_t num_bytes, uint16_t* /*data*/) {
    ENTER("aa_i2c_monitor_read", aardvark, num_bytes);
    // Nothing is ever captured, so a valid handle reads 0 items and the buffer is left alone.
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

// Keeps the mask with the adapter and returns it, so a non-negative result is the setting and not
// a plain 0.
SIM_EXPORT int c_aa_i2c_pullup(int aardvark, uint8_t pullup_mask) {
    ENTER("aa_i2c_pullup", aardvark, pullup_mask);
    Adapter* a = s.byHandle(aardvark);
    if (!a) return AASIM_INVALID_HANDLE;
    a->pullup = pullup_mask;
    return pullup_mask;
}

// ---- SPI and GPIO ------------------------------------------------------------------------------

SIM_EXPORT int c_aa_spi_bitrate(int aardvark, int bitrate_khz) {
    ENTER("aa_spi_bitrate", aardvark, bitrate_khz);
    // Limits the rate to 125 to 8000, so 100 gives 125, but stores nothing; later SPI calls do not
    // depend on it.
    return s.byHandle(aardvark) ? std::clamp(bitrate_khz, 125, 8000) : AASIM_INVALID_HANDLE;
}

SIM_EXPORT int c_aa_spi_configure(int aardvark, int polarity, int phase, int bitorder) {
    ENTER("aa_spi_configure", aardvark, polarity, phase, bitorder);
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

SIM_EXPORT int c_aa_spi_write(int aardvark, uint16_t out_num_bytes, const uint8_t* /*data_out*/,
                              uint16_t in_num_bytes, uint8_t* data_in) {
    ENTER("aa_spi_write", aardvark, out_num_bytes, in_num_bytes);
    if (!s.byHandle(aardvark)) return AASIM_INVALID_HANDLE;
    // A full-duplex transfer with nothing on the other side reads back ones.
    if (data_in) std::memset(data_in, 0xFF, in_num_bytes);
    // The whole input buffer is filled, but the result is the smaller length: 4 bytes out and 8 in
    // returns 4.
    return std::min(out_num_bytes, in_num_bytes);
}

SIM_EXPORT int c_aa_spi_slave_enable(int aardvark) {
    return handleOnly("aa_spi_slave_enable", aardvark);
}

SIM_EXPORT int c_aa_spi_slave_disable(int aardvark) {
    return handleOnly("aa_spi_slave_disable", aardvark);
}

SIM_EXPORT int c_aa_spi_slave_set_response(int aardvark, uint8_t num_bytes,
                                           const uint8_t* /*data_out*/) {
    ENTER("aa_spi_slave_set_response", aardvark, num_bytes);
    return s.byHandle(aardvark) ? num_bytes : AASIM_INVALID_HANDLE;
}

SIM_EXPORT int c_aa_spi_slave_read(int aardvark, uint16_t num_bytes, uint8_t* /*data_in*/) {
    ENTER("aa_spi_slave_read", aardvark, num_bytes);
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

SIM_EXPORT int c_aa_spi_master_ss_polarity(int aardvark, int polarity) {
    ENTER("aa_spi_master_ss_polarity", aardvark, polarity);
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

SIM_EXPORT int c_aa_gpio_direction(int aardvark, uint8_t direction_mask) {
    ENTER("aa_gpio_direction", aardvark, direction_mask);
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

SIM_EXPORT int c_aa_gpio_pullup(int aardvark, uint8_t pullup_mask) {
    ENTER("aa_gpio_pullup", aardvark, pullup_mask);
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

// A valid handle reads 0, that is, all lines low, whatever c_aa_gpio_set was given, because no
// line state is kept.
SIM_EXPORT int c_aa_gpio_get(int aardvark) { return handleOnly("aa_gpio_get", aardvark); }

SIM_EXPORT int c_aa_gpio_set(int aardvark, uint8_t value) {
    ENTER("aa_gpio_set", aardvark, value);
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

// Returns at once without waiting for the time-out, and reports the lines as 0.
SIM_EXPORT int c_aa_gpio_change(int aardvark, uint16_t timeout) {
    ENTER("aa_gpio_change", aardvark, timeout);
    return s.byHandle(aardvark) ? 0 : AASIM_INVALID_HANDLE;
}

// Every entry of the interface exists, with the interface's own signature: a missing or mismatched
// definition fails the build (the module links with --no-undefined).
#define SIM_DECLARE_ENTRY(result, name, params, args) extern "C" result c_##name params;
// Declares each entry again from the interface's list. C linkage allows no overloads, so a
// definition above with other parameters or another result type conflicts at compile time, while
// the address table below makes the linker look for every entry.
AA_FUNCTIONS(SIM_DECLARE_ENTRY)
#undef SIM_DECLARE_ENTRY
#define SIM_ENTRY_ADDRESS(result, name, params, args) reinterpret_cast<const void*>(&c_##name),
[[maybe_unused]] __attribute__((used)) static const void* const kAllEntries[] = {
    AA_FUNCTIONS(SIM_ENTRY_ADDRESS)};
#undef SIM_ENTRY_ADDRESS
