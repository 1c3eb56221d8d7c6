/*
 * Keeps the process-wide table of classes, grouped by the image that registered them and guarded
 * by one mutex. A ClassRegistration object works out which image it lies in and files its class
 * there; lookups then need the same image pointer and a name.
 */
#include "foundation/Class.h"

#include <dlfcn.h>
#include <link.h>

#include <map>
#include <mutex>


namespace foundation {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<const void*, std::vector<ClassPtr>> classesByImage;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every image's static destructors
    return *r;
}

}  // namespace

Class::Class(std::string name) : name_(std::move(name)) {}
Class::~Class() = default;


void ClassRegistry::registerClass(const void* image, ClassPtr cls) {
    if (!cls) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Set before the class is published in the list, so Class::bundle can lead back from class to
    // image.
    cls->image_ = image;
    std::vector<ClassPtr>& list = r.classesByImage[image];
    for (ClassPtr& existing : list) {
        if (existing->name() == cls->name()) {
            // A class of the same name in the same image is replaced in place, so names stay
            // unique within an image.
            existing = std::move(cls);
            return;
        }
    }
    list.push_back(std::move(cls));
}

ClassPtr ClassRegistry::lookup(const void* image, std::string_view name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classesByImage.find(image);
    if (it == r.classesByImage.end()) return nullptr;
    for (const ClassPtr& cls : it->second)
        if (cls->name() == name) return cls;
    return nullptr;
}

std::vector<ClassPtr> ClassRegistry::classes(const void* image) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classesByImage.find(image);
    return it == r.classesByImage.end() ? std::vector<ClassPtr>{} : it->second;
}

void ClassRegistry::removeImage(const void* image) {
    // Declared before the lock, so it is destroyed after the mutex is released: class destructors
    // that run here may use the registry without deadlock.
    std::vector<ClassPtr> dropped;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classesByImage.find(image);
    if (it == r.classesByImage.end()) return;
    dropped = std::move(it->second);
    r.classesByImage.erase(it);
}

// Gives null when the address lies in no loaded image, as with heap memory.
const void* imageContaining(const void* address) {
    Dl_info info{};
    void* extra = nullptr;
    // The link map identifies the image; dlinfo of a dlopen handle yields the same pointer.
    if (dladdr1(address, &info, &extra, RTLD_DL_LINKMAP) == 0) return nullptr;
    return extra;
}

ClassRegistration::ClassRegistration(ClassPtr cls) {
    // The address of this object stands for the image, so it must be a static object of the
    // library that owns the class.
    ClassRegistry::registerClass(imageContaining(this), std::move(cls));
}

}  // namespace foundation
