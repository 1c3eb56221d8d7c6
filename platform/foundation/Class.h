#pragma once
// Classes by name. A class object (the "metaclass") carries a class's name, the image that
// registered it and, through that image, its bundle; subclasses of Class add the class-level
// operations and the factory of their kind of object (for example the framework's test-step and
// suite classes).
//
// Every image (the shared object of a plug-in, the framework library, an in-memory bundle) has a
// registry of its own. A class registers into the registry of the image that contains the
// registration when that image is loaded:
//
//     FOUNDATION_REGISTER_CLASS(MyStep, std::make_shared<MyStepClass>("MyStep"));
//
// and lookups name the image to search (Bundle::classNamed searches its bundle's image).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/FoundationExport.h"

namespace foundation {

class Bundle;

class FOUNDATION_EXPORT Class {
public:
    explicit Class(std::string name);
    virtual ~Class();
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    const std::string& name() const { return name_; }
    // The image whose registry holds the class (null before registration).
    const void* image() const { return image_; }
    // The bundle of that image, or null when no bundle stands for it (defined with the bundles).
    std::shared_ptr<Bundle> bundle() const;

private:
    friend class ClassRegistry;
    std::string name_;
    const void* image_ = nullptr;
};
using ClassPtr = std::shared_ptr<Class>;

class FOUNDATION_EXPORT ClassRegistry {
public:
    // Registers the class in the image's registry, replacing a class of the same name there.
    static void registerClass(const void* image, ClassPtr cls);
    // The class of that name in the image's registry, or null.
    static ClassPtr lookup(const void* image, std::string_view name);
    // The image's classes in registration order.
    static std::vector<ClassPtr> classes(const void* image);
    // Drops the image's registry (an in-memory bundle that goes away).
    static void removeImage(const void* image);
};

// The loaded image (shared object or executable) that contains the address, or null.
FOUNDATION_EXPORT const void* imageContaining(const void* address);

// Registers a class into the registry of the image this object is linked into.
class FOUNDATION_EXPORT ClassRegistration {
public:
    explicit ClassRegistration(ClassPtr cls);
};

}  // namespace foundation

// Registers, at load time, the class object made by the expression under its own name in the
// registry of the image that contains this line.
#define FOUNDATION_REGISTER_CLASS(Tag, makeClass) \
    static const ::foundation::ClassRegistration Tag##_classRegistration_{makeClass}
