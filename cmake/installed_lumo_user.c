/* A C11 host program built against the installed <LUMO4.h> and libLUMO4.so only. It takes a demo
 * device through the steps of the header's "Before a device measures", in a folder given as its
 * argument, and checks that the measurement gives values: a peak above zero, x and y above zero
 * with x + y below 1. A freed handle then reads ErrorDeviceNotFound. */
#include <stdio.h>

#include <LUMO4.h>

/* Gives 1 on a match and otherwise prints both codes and gives 0. Callers join the checks with ||,
   so the first mismatch keeps the later library calls from being made. */
static int Expect(const char* call, int32_t code, int32_t expected) {
    if (code == expected) return 1;
    fprintf(stderr, "%s: %d, expected %d\n", call, (int)code, (int)expected);
    return 0;
}

static int WriteConfiguration(const char* path) {
    FILE* file = fopen(path, "w");
    if (file == NULL) return 0;
    const int written = fputs("[Spectrometer]\n"
                              "Pixel=1024\n"
                              "DeadPixel=0\n"
                              "ActivePixel=1024\n"
                              "[Wavelength Calibration]\n"
                              "C0=300\n"
                              "C1=0.5\n",
                              file) >= 0;
    /* fclose stands first so that the file is closed even when fputs failed. Its result counts
       too, because buffered text may reach the disk, or fail to, only at the close. */
    return fclose(file) == 0 && written;
}

static int Measure(int32_t handle, const char* folder) {
    char config[1024];
    char calibration[1024];
    snprintf(config, sizeof config, "%s/demo.ini", folder);
    snprintf(calibration, sizeof calibration, "%s/demo_calibration.krd", folder);
    if (!WriteConfiguration(config)) {
        fprintf(stderr, "cannot write %s\n", config);
        return 0;
    }
    /* The order matters: the first lumoInitialize has to find no calibration file and answer
       ErrorNoCalibrationFile. The unit is set after that, the calibration is saved, and the second
       lumoInitialize must then give 0. */
    if (!Expect("lumoSetDeviceParameterStringA(DpidConfigFileName)",
                lumoSetDeviceParameterStringA(handle, DpidConfigFileName, config), 0) ||
        !Expect("lumoSetDeviceParameterStringA(DpidCalibrationFileName)",
                lumoSetDeviceParameterStringA(handle, DpidCalibrationFileName, calibration), 0) ||
        !Expect("lumoInitialize without a calibration", lumoInitialize(handle, 0),
                ErrorNoCalibrationFile) ||
        !Expect("lumoSetDeviceParameterStringA(DpidCalibrationUnit)",
                lumoSetDeviceParameterStringA(handle, DpidCalibrationUnit, "mW/nm"), 0))
        return 0;
    /* The outcome of the save is taken from lumoGetError on the next line, before another call on
       this handle. */
    lumoSaveCalibrationA(handle, calibration);
    if (!Expect("lumoSaveCalibrationA", lumoGetError(handle), 0) ||
        !Expect("lumoInitialize", lumoInitialize(handle, 0), 0) ||
        !Expect("lumoSetMeasurementParameter(MpidIntegrationTime)",
                lumoSetMeasurementParameter(handle, MpidIntegrationTime, 200), 0) ||
        !Expect("lumoMeasure", lumoMeasure(handle), 0) ||
        !Expect("lumoColorMetric", lumoColorMetric(handle), 0))
        return 0;

    /* Starting from zero makes the check below fail if a call leaves its outputs untouched. */
    double peakNm = 0, peak = 0, x = 0, y = 0;
    lumoGetPeak(handle, &peakNm, &peak);
    lumoGetColorCoordinates(handle, &x, &y, NULL, NULL, NULL, NULL);
    printf("peak %.4g at %.1f nm, x %.4f, y %.4f\n", peak, peakNm, x, y);
    /* Written as a negated condition so that a NaN fails too: each comparison with NaN is false. */
    if (!(peak > 0 && x > 0 && y > 0 && x + y < 1)) {
        fprintf(stderr, "no values measured\n");
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <folder for the device's files>\n", argv[0]);
        return 2;
    }
    const int32_t handle = lumoCreateDevice();
    /* A negative handle is an error code. Expect prints it and gives 0, as it cannot equal 0, so
       the program ends with 1. */
    if (handle < 0) return Expect("lumoCreateDevice", handle, 0) ? 0 : 1;
    const int measured = Measure(handle, argv[1]);
    /* The result of Measure is tested last, so the device is freed and its handle checked even
       when the measurement failed. */
    if (!Expect("lumoDoneDevice", lumoDoneDevice(handle), 0) ||
        !Expect("lumoGetError of a freed handle", lumoGetError(handle), ErrorDeviceNotFound) ||
        !measured)
        return 1;
    printf("demo device measured and freed\n");
    return 0;
}
