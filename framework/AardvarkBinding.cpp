// The exported aa_ functions: each loads the adapter library "aardvark.so" on first use, resolves
// its entry "c_<name>" once and forwards to it.

#include "aardvark/aardvark.h"
#include "files/Files.h"
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace {

constexpr size_t kNameSize = 256;
constexpr const char* kLibraryName = "aardvark.so";

// The library's name, replaced by its full path once it is found.
char SO_NAME[kNameSize] = "aardvark.so";
void* g_library = nullptr;
// Serialises loading: the first calls may come from several threads at once.
std::mutex g_loadMutex;

// Whether the library exists in the folder and can be read; when it does, its full path becomes
// SO_NAME. A path that does not fit SO_NAME counts as not found.
bool checkPath(const char* folder) {
    char path[kNameSize];
    int n = std::snprintf(path, sizeof path, "%s/%s", folder, kLibraryName);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return false;
    int fd = -1;
    if (station::files::OpenRegularFile(path, fd) != 0) return false;  // a FIFO there is not waited at
    station::files::Close(fd);
    std::memcpy(SO_NAME, path, static_cast<size_t>(n) + 1);
    return true;
}

// The executable's folder first, then the working folder; otherwise the loader's own search.
void setSearchPath() {
    if (SO_NAME[0] == '/') return;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        char* slash = std::strrchr(exe, '/');
        if (slash == exe)
            exe[1] = '\0';
        else if (slash)
            *slash = '\0';
        if (slash && checkPath(exe)) return;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) checkPath(cwd);
}

// Loads and accepts the library when needed, then resolves one entry: 0 and the entry, or the
// binding's status.
int loadFunction(const char* name, void** entry) {
    std::lock_guard<std::mutex> lock(g_loadMutex);
    if (!g_library) {
        setSearchPath();
        void* handle = dlopen(SO_NAME, RTLD_LAZY);
        if (!handle) {
            const char* why = dlerror();
            (void)station::files::WriteStdErrLine(std::string("Unable to load ") + SO_NAME);
            (void)station::files::WriteStdErrLine(why ? why : "");
            return AA_UNABLE_TO_LOAD_LIBRARY;
        }
        auto version = reinterpret_cast<aa_c_version_fn>(dlsym(handle, "c_version"));
        if (!version) return AA_INCOMPATIBLE_LIBRARY;
        uint32_t word = version();
        uint32_t libraryVersion = word & 0xFFFF;
        uint32_t requiredBinding = word >> 16;
        // A refused library stays loaded, but is not kept: the next call checks it again.
        if (libraryVersion < AA_BINDING_VERSION || requiredBinding > AA_BINDING_VERSION)
            return AA_INCOMPATIBLE_LIBRARY;
        g_library = handle;
    }
    void* found = dlsym(g_library, name);
    if (!found) return AA_UNABLE_TO_LOAD_FUNCTION;
    *entry = found;
    return 0;
}

// What a function answers when its entry cannot be had.
template <typename Result>
Result failure(int status) {
    if constexpr (std::is_pointer_v<Result>)
        return nullptr;
    else
        return static_cast<Result>(status);
}

}  // namespace

#define AA_BIND(result, name, params, args)                                                  \
    extern "C" AA_EXPORT result name params {                                                \
        using Entry = result(*) params;                                                      \
        static std::atomic<Entry> entry{nullptr};                                            \
        Entry f = entry.load(std::memory_order_acquire);                                     \
        if (!f) {                                                                            \
            void* found = nullptr;                                                           \
            if (int status = loadFunction("c_" #name, &found)) return failure<result>(status); \
            f = reinterpret_cast<Entry>(found);                                              \
            entry.store(f, std::memory_order_release);                                       \
        }                                                                                    \
        return f args;                                                                       \
    }
AA_FUNCTIONS(AA_BIND)
#undef AA_BIND
