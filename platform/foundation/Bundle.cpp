/*
 * Finds, loads and remembers bundles and serves their resources and classes. A process-wide table
 * under one mutex holds the known bundles, and lookups by identifier or image walk its list. A
 * folder bundle starts with its Info.plist only; load opens the shared object and stores its link
 * map as the image, the key under which ClassRegistry files the classes. In-memory bundles get a
 * made-up token as image and built-in ones the image passed in, so class lookup works alike for
 * the three kinds.
 */
#include "foundation/Bundle.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "files/Files.h"
#include "foundation/PropertyList.h"

namespace foundation {
namespace {

// Bundles known to the process. Folder and built-in bundles are kept for the life of the
// process (their code is never unloaded); in-memory bundles only while their owner holds them.
struct KnownBundles {
    // Guards the three containers below. Lookups take a bundle's own mutex_ while holding this
    // one, so code that holds a mutex_ must not call them: the reversed order could deadlock.
    std::mutex mutex;
    std::vector<std::weak_ptr<Bundle>> all;
    std::vector<std::shared_ptr<Bundle>> kept;
    // Keyed by canonical path. The strong pointers here keep folder bundles alive, as kept does
    // for built-in ones.
    std::map<std::string, std::shared_ptr<Bundle>> byPath;
};

KnownBundles& known() {
    static KnownBundles* k = new KnownBundles;
    return *k;
}

void remember(const std::shared_ptr<Bundle>& bundle, bool keep) {
    KnownBundles& k = known();
    std::lock_guard<std::mutex> lock(k.mutex);
    // Entries of destroyed in-memory bundles are swept out here, so the list does not grow with
    // each one made.
    std::erase_if(k.all, [](const std::weak_ptr<Bundle>& w) { return w.expired(); });
    k.all.push_back(bundle);
    if (keep) k.kept.push_back(bundle);
}

// In-memory bundles get image tokens that can never be the address of a loaded image.
const void* nextInMemoryImage() {
    // Starts at 1 because a null image means "no image" to bundleForImage.
    static std::atomic<uintptr_t> next{1};
    return reinterpret_cast<const void*>(next.fetch_add(1));
}

ErrorPtr bundleError(const std::string& text) { return Error::make(kFoundationErrorDomain, 4, text); }

}  // namespace

Bundle::Bundle(Kind kind, std::string path, Dictionary info)
    : kind_(kind), path_(std::move(path)), info_(std::move(info)) {}

Bundle::~Bundle() {
    // The token belongs to this bundle alone, so its classes go with it. Images of the other kinds
    // stay loaded and keep their classes.
    if (kind_ == Kind::InMemory) ClassRegistry::removeImage(image_);
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string& path, ErrorRef error) {
    std::string key;
    // Different spellings of one folder, such as through a symbolic link, share one key. A path
    // that cannot be resolved is used as given.
    if (station::files::CanonicalPath(path, key) != 0) key = path;
    {
        KnownBundles& k = known();
        std::lock_guard<std::mutex> lock(k.mutex);
        auto it = k.byPath.find(key);
        if (it != k.byPath.end()) return it->second;
    }
    // The disk is read without the table's mutex, so other lookups need not wait for it. Two
    // threads may therefore both get this far with one path; the emplace below decides which
    // bundle is used.
    if (!station::files::IsFolder(key)) {
        setError(error, bundleError("no bundle at " + path));
        return nullptr;
    }
    ErrorPtr plistError;
    std::optional<Value> info = readPropertyList(key + "/Contents/Info.plist", &plistError);
    if (!info || !info->asDictionary()) {
        setError(error, bundleError("cannot read the Info.plist of bundle " + path + ": " +
                                    (plistError ? plistError->description() : "not a dictionary")));
        return nullptr;
    }
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<Bundle> bundle(new Bundle(Kind::Folder, key, *info->asDictionary()));
    KnownBundles& k = known();
    std::lock_guard<std::mutex> lock(k.mutex);
    auto [it, inserted] = k.byPath.emplace(key, bundle);
    if (!inserted) return it->second;  // another thread made it first
    k.all.push_back(bundle);
    return bundle;
}

std::shared_ptr<Bundle> Bundle::inMemory(Dictionary info, std::map<std::string, std::string> resources) {
    std::shared_ptr<Bundle> bundle(new Bundle(Kind::InMemory, "", std::move(info)));
    bundle->resources_ = std::move(resources);
    bundle->image_ = nextInMemoryImage();
    // Comes last, so that no other thread can find the bundle before its resources and image are
    // set.
    remember(bundle, false);
    return bundle;
}

std::shared_ptr<Bundle> Bundle::registerBuiltIn(const void* image, Dictionary info) {
    std::shared_ptr<Bundle> bundle(new Bundle(Kind::BuiltIn, "", std::move(info)));
    bundle->image_ = image;
    remember(bundle, true);
    return bundle;
}

std::shared_ptr<Bundle> Bundle::bundleWithIdentifier(std::string_view identifier) {
    KnownBundles& k = known();
    std::lock_guard<std::mutex> lock(k.mutex);
    // The first live match in list order wins when several bundles share an identifier.
    for (const std::weak_ptr<Bundle>& w : k.all)
        if (std::shared_ptr<Bundle> b = w.lock(); b && b->bundleIdentifier() == identifier) return b;
    return nullptr;
}

std::shared_ptr<Bundle> Bundle::bundleForImage(const void* image) {
    if (!image) return nullptr;
    KnownBundles& k = known();
    std::lock_guard<std::mutex> lock(k.mutex);
    for (const std::weak_ptr<Bundle>& w : k.all)
        if (std::shared_ptr<Bundle> b = w.lock(); b && b->image() == image) return b;
    return nullptr;
}

// Only the list of weak pointers changes: byPath and kept still hold their bundles. An in-memory
// bundle lives on only if the caller keeps the result or holds it already.
std::shared_ptr<Bundle> Bundle::forgetBundle(std::string_view identifier) {
    KnownBundles& k = known();
    std::lock_guard<std::mutex> lock(k.mutex);
    std::shared_ptr<Bundle> found;
    for (auto it = k.all.begin(); it != k.all.end(); ++it) {
        std::shared_ptr<Bundle> b = it->lock();
        if (b && b->bundleIdentifier() == identifier) {
            found = b;
            k.all.erase(it);
            break;
        }
    }
    return found;
}

void Bundle::rememberBundle(const std::shared_ptr<Bundle>& bundle) {
    if (!bundle) return;
    KnownBundles& k = known();
    std::lock_guard<std::mutex> lock(k.mutex);
    // The bundle goes to the end of the list, so an earlier one with the same identifier is found
    // before it.
    k.all.push_back(bundle);
}

bool Bundle::load(ErrorRef error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Bundles without a folder have nothing to open and count as loaded. After a failure handle_
    // is still null, so a later call tries again.
    if (kind_ != Kind::Folder || handle_) return true;
    const std::string* executable = stringForKey(info_, "CFBundleExecutable");
    // A slash is refused so that the name stays a plain file name inside Contents/MacOS.
    if (!executable || executable->empty() || executable->find('/') != std::string::npos) {
        setError(error, bundleError("bundle " + path_ + " names no executable (CFBundleExecutable)"));
        return false;
    }
    std::string file = path_ + "/Contents/MacOS/" + *executable;
    // RTLD_NOW makes unresolved symbols fail here and not at a first call later; RTLD_LOCAL keeps
    // the object's symbols from objects loaded afterwards. Static constructors run inside dlopen,
    // so ClassRegistration objects in the image have registered their classes when it returns.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        setError(error, bundleError("cannot load bundle " + path_ + ": " + (why ? why : "unknown error")));
        return false;
    }
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        setError(error, bundleError("cannot load bundle " + path_ + ": no link map"));
        return false;
    }
    handle_ = handle;  // never closed: classes of the image stay in use
    // The same pointer that imageContaining yields for an address in the object, which is how
    // classes registered during dlopen are found.
    image_ = map;
    return true;
}

bool Bundle::isLoaded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kind_ != Kind::Folder || handle_ != nullptr;
}

const void* Bundle::image() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return image_;
}

std::string Bundle::resourcePath() const { return path_.empty() ? "" : path_ + "/Contents/Resources"; }

std::string Bundle::bundleIdentifier() const {
    const std::string* id = stringForKey(info_, "CFBundleIdentifier");
    return id ? *id : "";
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
    if (kind_ != Kind::Folder) return std::nullopt;
    // "TestConfig" and "plist" give "TestConfig.plist"; with an empty type the name is used
    // without a dot.
    std::string file = std::string(name) + (type.empty() ? "" : "." + std::string(type));
    if (file.find('/') != std::string::npos) return std::nullopt;
    std::string full = resourcePath() + "/" + file;
    if (!station::files::IsRegularFile(full)) return std::nullopt;
    return full;
}

std::optional<std::string> Bundle::contentsOfResource(std::string_view name, std::string_view type,
                                                      ErrorRef error) const {
    std::string file = std::string(name) + (type.empty() ? "" : "." + std::string(type));
    if (kind_ == Kind::InMemory) {
        auto it = resources_.find(file);
        if (it != resources_.end()) return it->second;
        setError(error, bundleError("no resource " + file + " in bundle"));
        return std::nullopt;
    }
    // Built-in bundles have no folder, so they get no path and end in the error below.
    std::optional<std::string> path = pathForResource(name, type);
    if (!path) {
        setError(error, bundleError("no resource " + file + " in bundle " + path_));
        return std::nullopt;
    }
    return readFileBytes(*path, kPropertyListMaxBytes, error);
}

ClassPtr Bundle::classNamed(std::string_view name) {
    // Loading must come first, since a folder bundle's image is null until then. load has released
    // mutex_ when image() locks it again; the mutex is not recursive.
    if (!load(nullptr)) return nullptr;
    return ClassRegistry::lookup(image(), name);
}

ClassPtr Bundle::principalClass() {
    const std::string* name = stringForKey(info_, "NSPrincipalClass");
    return name ? classNamed(*name) : nullptr;
}

// A folder bundle must be loaded before this call, or the class is filed under a null image.
void Bundle::registerClass(ClassPtr cls) { ClassRegistry::registerClass(image(), std::move(cls)); }

// A class's bundle is found through the bundles, which know their images.
std::shared_ptr<Bundle> Class::bundle() const { return image_ ? Bundle::bundleForImage(image_) : nullptr; }

}  // namespace foundation
