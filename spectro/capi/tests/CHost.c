/* A C11 host of the spectrometer library: includes the public header as C and calls a few
 * exports through the shared object. Exits non-zero on the first unexpected answer. */
#include <stdio.h>
#include <string.h>

#include "capi/LUMO4.h"

static int Expect(int ok, const char* what) {
    if (!ok) fprintf(stderr, "unexpected: %s\n", what);
    return ok ? 0 : 1;
}

int main(void) {
    char text[4096];
    uint16_t wide[4];
    int failures = 0;

    failures += Expect(strcmp(lumoGetErrorMessageA(ErrorInvalidParameter, text, sizeof text),
                              "Invalid parameter") == 0,
                       "error text");
    failures += Expect(lumoGetErrorMessageW(ErrorInvalidParameter, wide, 4) == wide && wide[0] == 'I' &&
                           wide[3] == 0,
                       "wide error text");
    failures += Expect(strcmp(lumoGetDLLVersionNumber(text, sizeof text), "N/A") == 0, "version");
    failures += Expect(strstr(lumoGetDLLFileNameA(text, sizeof text), "libLUMO4") != NULL, "library file");
    lumoSetAdvOptions(NULL, 0);
    return failures;
}
