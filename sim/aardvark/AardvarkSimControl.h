#pragma once
/*
 * Test controls of the simulated adapter library "aardvark.so".
 *
 * The simulated library holds a set of adapters (by port number), the I2C targets behind each
 * adapter and a log of the c_aa_ calls it received. Tests reach these functions with dlsym on the
 * very library the binding loaded (dlopen of the same path yields the same handle).
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of the simulated adapter (the binding's own are -1, -3 and -4). */
#define AASIM_UNABLE_TO_OPEN (-7)
#define AASIM_INVALID_HANDLE (-9)
#define AASIM_I2C_ADDRESS_NACK (-101)
#define AASIM_I2C_BUS_ERROR (-102)

/* Forgets every adapter, target, forced status and logged call. */
typedef void (*aasim_reset_fn)(void);
/* Attaches an adapter at a port. */
typedef void (*aasim_add_adapter_fn)(uint16_t port, uint32_t unique_id);
/* Places an I2C target at an address of the adapter at a port; reads return its data
 * (repeated as needed), writes are recorded. */
typedef void (*aasim_set_i2c_target_fn)(uint16_t port, uint16_t address, const uint8_t* data,
                                        uint16_t length);
/* Copies the bytes of the last write that reached a target; returns how many there were. */
typedef size_t (*aasim_i2c_written_fn)(uint16_t port, uint16_t address, uint8_t* out,
                                       size_t capacity);
/* Lets every later I2C write deliver at most limit bytes; a negative limit lifts it. */
typedef void (*aasim_set_short_write_fn)(int limit);
/* Makes the named function ("aa_i2c_write_ext") return status from now on; 0 clears it. */
typedef void (*aasim_force_status_fn)(const char* function, int status);
/* The calls received, one "name(arguments)" per line. */
typedef const char* (*aasim_calls_fn)(void);

#ifdef __cplusplus
}
#endif
