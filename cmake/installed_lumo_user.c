/* A C11 host program built against the installed <LUMO4.h> and libLUMO4.so only: a demo device
 * measures and is freed, and handles that name no device read ErrorDeviceNotFound. */
#include <stdio.h>

#include <LUMO4.h>

static int Expect(const char* call, int32_t code, int32_t expected) {
    if (code == expected) return 1;
    fprintf(stderr, "%s: %d, expected %d\n", call, (int)code, (int)expected);
    return 0;
}

int main(void) {
    const int32_t handle = lumoCreateDevice();
    if (handle < 0) return Expect("lumoCreateDevice", handle, 0) ? 0 : 1;
    if (!Expect("lumoMeasure", lumoMeasure(handle), 0) ||
        !Expect("lumoDoneDevice", lumoDoneDevice(handle), 0) ||
        !Expect("lumoGetError of a freed handle", lumoGetError(handle), ErrorDeviceNotFound) ||
        !Expect("lumoGetError of handle 4711", lumoGetError(4711), ErrorDeviceNotFound))
        return 1;
    printf("demo device measured and freed\n");
    return 0;
}
