/*
 * Port equality by name and paths, so being held changes nothing.
 */
#include "uart/uart_description_t.h"

bool operator==(const uart_description_t& a, const uart_description_t& b) {
    return a.base_name == b.base_name && a.callout_device == b.callout_device &&
           a.dialin_device == b.dialin_device;
}
