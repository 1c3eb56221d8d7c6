// The shared library as a host loads it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <vector>

#include "uart/uart_description_t.h"

TEST(WirrelLibrary, LoadsWithItsDependencyAndStaysLoadedOnceItsManagerRuns) {
    ::setenv("WIRREL_TTY_CLASS_DIR", "/nonexistent/class/tty", 1);
    void* library = ::dlopen(WIRREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using ListUARTS = std::vector<uart_description_t> (*)();
    auto list = reinterpret_cast<ListUARTS>(::dlsym(library, "_ZN9UARTMgr_t9ListUARTSEv"));
    ASSERT_NE(list, nullptr) << ::dlerror();
    EXPECT_TRUE(list().empty());  // starts the manager and its scanner thread

    // Its recorded dependency (by SONAME) came along.
    void* kivo = ::dlopen(KIVO_SONAME, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(kivo, nullptr);
    if (kivo) ::dlclose(kivo);

    // The scanner thread runs on: unloading must not unmap the code under it.
    ::dlclose(library);
    void* still = ::dlopen(WIRREL_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still) ::dlclose(still);
}
