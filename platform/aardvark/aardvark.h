#pragma once
/*
 * The C interface of the Aardvark I2C/SPI USB adapter.
 *
 * libVelunta.so exports the aa_ functions below; each one loads the adapter library
 * "aardvark.so" on first use and forwards to its entry named "c_" + the function's name.
 * The adapter library also exports "c_version" (see AA_BINDING_VERSION).
 *
 * Limit: no adapter library ships with the station. A station that drives an adapter provides
 * "aardvark.so": it is looked for in the host program's folder, then in the working folder, then
 * by the dynamic loader's own search. The tests use simulated ones (sim/aardvark).
 *
 * The signatures of aa_find_devices_ext, aa_open, aa_close, aa_configure, aa_target_power,
 * aa_i2c_pullup, aa_i2c_bitrate, aa_i2c_bus_timeout, aa_i2c_write_ext, aa_i2c_read_ext,
 * aa_status_string and aa_sleep_ms are the ones the framework relies on. The other 35 are our
 * reconstruction, following the same conventions (int handle first, unsigned 16-bit sizes,
 * signed 32-bit status or count results); nothing in this repository relies on them beyond
 * forwarding their arguments unchanged.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Version word of the binding: c_version() returns (required binding version << 16) | library
 * version, and the binding accepts a library of at least this version that requires at most it. */
#define AA_BINDING_VERSION 0x050A

/* Status codes of the binding itself. */
#define AA_UNABLE_TO_LOAD_LIBRARY (-1)
#define AA_UNABLE_TO_LOAD_FUNCTION (-3)
#define AA_INCOMPATIBLE_LIBRARY (-4)

/* Versions reported by aa_version (reconstruction). */
typedef struct aa_version_t {
    uint16_t software;
    uint16_t firmware;
    uint16_t hardware;
    uint16_t sw_req_by_fw;
    uint16_t fw_req_by_sw;
    uint16_t api_req_by_sw;
} aa_version_t;

/* Extended open information reported by aa_open_ext (reconstruction). */
typedef struct aa_ext_t {
    aa_version_t version;
    int features;
} aa_ext_t;

/*
 * X(result, name, parameters, arguments) for every exported function, in export order. The
 * binding and the simulated adapter library are both generated from this one list.
 */
#define AA_FUNCTIONS(X)                                                                        \
    X(int, aa_find_devices, (int num_devices, uint16_t* devices), (num_devices, devices))     \
    X(int, aa_find_devices_ext,                                                               \
      (int num_devices, uint16_t* devices, int num_ids, uint32_t* unique_ids),                \
      (num_devices, devices, num_ids, unique_ids))                                            \
    X(int, aa_open, (int port_number), (port_number))                                         \
    X(int, aa_open_ext, (int port_number, aa_ext_t* ext), (port_number, ext))                 \
    X(int, aa_close, (int aardvark), (aardvark))                                              \
    X(int, aa_port, (int aardvark), (aardvark))                                               \
    X(int, aa_features, (int aardvark), (aardvark))                                           \
    X(uint32_t, aa_unique_id, (int aardvark), (aardvark))                                     \
    X(const char*, aa_status_string, (int status), (status))                                  \
    X(int, aa_log, (int aardvark, int level, int handle), (aardvark, level, handle))          \
    X(int, aa_version, (int aardvark, aa_version_t* version), (aardvark, version))            \
    X(int, aa_configure, (int aardvark, int config), (aardvark, config))                      \
    X(int, aa_target_power, (int aardvark, uint8_t power_mask), (aardvark, power_mask))       \
    X(uint32_t, aa_sleep_ms, (uint32_t milliseconds), (milliseconds))                         \
    X(int, aa_async_poll, (int aardvark, int timeout), (aardvark, timeout))                   \
    X(int, aa_i2c_free_bus, (int aardvark), (aardvark))                                       \
    X(int, aa_i2c_bitrate, (int aardvark, int bitrate_khz), (aardvark, bitrate_khz))          \
    X(int, aa_i2c_bus_timeout, (int aardvark, uint16_t timeout_ms), (aardvark, timeout_ms))   \
    X(int, aa_i2c_read,                                                                       \
      (int aardvark, uint16_t slave_addr, int flags, uint16_t num_bytes, uint8_t* data_in),   \
      (aardvark, slave_addr, flags, num_bytes, data_in))                                      \
    X(int, aa_i2c_read_ext,                                                                   \
      (int aardvark, uint16_t slave_addr, int flags, uint16_t num_bytes, uint8_t* data_in,    \
       uint16_t* num_read),                                                                   \
      (aardvark, slave_addr, flags, num_bytes, data_in, num_read))                            \
    X(int, aa_i2c_write,                                                                      \
      (int aardvark, uint16_t slave_addr, int flags, uint16_t num_bytes,                      \
       const uint8_t* data_out),                                                              \
      (aardvark, slave_addr, flags, num_bytes, data_out))                                     \
    X(int, aa_i2c_write_ext,                                                                  \
      (int aardvark, uint16_t slave_addr, int flags, uint16_t num_bytes,                      \
       const uint8_t* data_out, uint16_t* num_written),                                       \
      (aardvark, slave_addr, flags, num_bytes, data_out, num_written))                        \
    X(int, aa_i2c_write_read,                                                                 \
      (int aardvark, uint16_t slave_addr, int flags, uint16_t out_num_bytes,                  \
       const uint8_t* out_data, uint16_t* num_written, uint16_t in_num_bytes,                 \
       uint8_t* in_data, uint16_t* num_read),                                                 \
      (aardvark, slave_addr, flags, out_num_bytes, out_data, num_written, in_num_bytes,       \
       in_data, num_read))                                                                    \
    X(int, aa_i2c_slave_enable,                                                               \
      (int aardvark, uint8_t addr, uint16_t max_tx_bytes, uint16_t max_rx_bytes),             \
      (aardvark, addr, max_tx_bytes, max_rx_bytes))                                           \
    X(int, aa_i2c_slave_disable, (int aardvark), (aardvark))                                  \
    X(int, aa_i2c_slave_set_response, (int aardvark, uint8_t num_bytes, const uint8_t* data_out), \
      (aardvark, num_bytes, data_out))                                                        \
    X(int, aa_i2c_slave_write_stats, (int aardvark), (aardvark))                              \
    X(int, aa_i2c_slave_read, (int aardvark, uint8_t* addr, uint16_t num_bytes, uint8_t* data_in), \
      (aardvark, addr, num_bytes, data_in))                                                   \
    X(int, aa_i2c_slave_write_stats_ext, (int aardvark, uint16_t* num_written),               \
      (aardvark, num_written))                                                                \
    X(int, aa_i2c_slave_read_ext,                                                             \
      (int aardvark, uint8_t* addr, uint16_t num_bytes, uint8_t* data_in, uint16_t* num_read), \
      (aardvark, addr, num_bytes, data_in, num_read))                                         \
    X(int, aa_i2c_monitor_enable, (int aardvark), (aardvark))                                 \
    X(int, aa_i2c_monitor_disable, (int aardvark), (aardvark))                                \
    X(int, aa_i2c_monitor_read, (int aardvark, uint16_t num_bytes, uint16_t* data),           \
      (aardvark, num_bytes, data))                                                            \
    X(int, aa_i2c_pullup, (int aardvark, uint8_t pullup_mask), (aardvark, pullup_mask))       \
    X(int, aa_spi_bitrate, (int aardvark, int bitrate_khz), (aardvark, bitrate_khz))          \
    X(int, aa_spi_configure, (int aardvark, int polarity, int phase, int bitorder),           \
      (aardvark, polarity, phase, bitorder))                                                  \
    X(int, aa_spi_write,                                                                      \
      (int aardvark, uint16_t out_num_bytes, const uint8_t* data_out, uint16_t in_num_bytes,  \
       uint8_t* data_in),                                                                     \
      (aardvark, out_num_bytes, data_out, in_num_bytes, data_in))                             \
    X(int, aa_spi_slave_enable, (int aardvark), (aardvark))                                   \
    X(int, aa_spi_slave_disable, (int aardvark), (aardvark))                                  \
    X(int, aa_spi_slave_set_response, (int aardvark, uint8_t num_bytes, const uint8_t* data_out), \
      (aardvark, num_bytes, data_out))                                                        \
    X(int, aa_spi_slave_read, (int aardvark, uint16_t num_bytes, uint8_t* data_in),           \
      (aardvark, num_bytes, data_in))                                                         \
    X(int, aa_spi_master_ss_polarity, (int aardvark, int polarity), (aardvark, polarity))     \
    X(int, aa_gpio_direction, (int aardvark, uint8_t direction_mask), (aardvark, direction_mask)) \
    X(int, aa_gpio_pullup, (int aardvark, uint8_t pullup_mask), (aardvark, pullup_mask))      \
    X(int, aa_gpio_get, (int aardvark), (aardvark))                                           \
    X(int, aa_gpio_set, (int aardvark, uint8_t value), (aardvark, value))                     \
    X(int, aa_gpio_change, (int aardvark, uint16_t timeout), (aardvark, timeout))

/* The adapter library's version entry "c_version". */
typedef uint32_t (*aa_c_version_fn)(void);

#define AA_EXPORT __attribute__((visibility("default")))
#define AA_DECLARE_FUNCTION(result, name, params, args) AA_EXPORT result name params;
AA_FUNCTIONS(AA_DECLARE_FUNCTION)
#undef AA_DECLARE_FUNCTION

#ifdef __cplusplus
}
#endif
