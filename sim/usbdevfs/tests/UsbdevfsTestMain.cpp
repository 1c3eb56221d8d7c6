// The harness's tests run under umockdev's preload: the program starts itself again under it.
#include <gtest/gtest.h>

#include "sim/usbdevfs/UsbdevfsPreload.h"

int main(int argc, char** argv) {
    sim::usbdevfs::RunUnderPreload(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
