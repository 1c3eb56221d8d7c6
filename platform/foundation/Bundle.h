#pragma once
// Bundles: a folder "Name.bundle/Contents/" with "Info.plist", "MacOS/<executable>" (a shared
// object) and "Resources/". Loading a bundle opens its shared object (never unloaded); the
// classes that object registers (Class.h) are then found by name through the bundle, and the
// principal class is the one its Info value "NSPrincipalClass" names.
//
// Libraries that are not inside a bundle (the framework) register a built-in bundle that stands
// for their image, with an Info dictionary of their own, found by identifier. Tests build
// in-memory bundles with an Info dictionary, resources and classes registered by hand.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Class.h"
#include "foundation/Error.h"
#include "foundation/FoundationExport.h"
#include "foundation/Value.h"

namespace foundation {

class FOUNDATION_EXPORT Bundle : public std::enable_shared_from_this<Bundle> {
public:
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // The bundle at the folder path (its Info.plist read, its code not loaded yet). The same path
    // gives the same object for the life of the process. Null, with the error, when the folder
    // or its Info.plist cannot be read.
    static std::shared_ptr<Bundle> bundleWithPath(const std::string& path, ErrorRef error = nullptr);

    // A bundle held in memory: its Info dictionary and its resources by file name
    // ("TestConfig.plist"). Its classes are registered with registerClass. It lives as long as
    // the caller holds it.
    static std::shared_ptr<Bundle> inMemory(Dictionary info, std::map<std::string, std::string> resources = {});

    // Registers a built-in bundle that stands for a loaded image (a library outside any bundle).
    static std::shared_ptr<Bundle> registerBuiltIn(const void* image, Dictionary info);

    // The known bundle (loaded from a path, built in or in memory) with that CFBundleIdentifier.
    static std::shared_ptr<Bundle> bundleWithIdentifier(std::string_view identifier);
    // The known bundle that stands for the image.
    static std::shared_ptr<Bundle> bundleForImage(const void* image);
    // Forgets the bundle of that identifier, so lookups no longer find it; returns it.
    static std::shared_ptr<Bundle> forgetBundle(std::string_view identifier);
    // Makes a bundle known again after forgetBundle.
    static void rememberBundle(const std::shared_ptr<Bundle>& bundle);

    // Opens the bundle's shared object (once); false with the loader's error when it cannot.
    bool load(ErrorRef error = nullptr);
    bool isLoaded() const;

    const std::string& bundlePath() const { return path_; }
    std::string resourcePath() const;
    const Dictionary& infoDictionary() const { return info_; }
    const Value* objectForInfoDictionaryKey(std::string_view key) const { return info_.find(key); }
    // CFBundleIdentifier, or "" when the Info dictionary has none.
    std::string bundleIdentifier() const;

    // The path of the resource "<name>.<type>" when the bundle's folder holds it.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;
    // The bytes of the resource "<name>.<type>"; nothing, with the error, when there is none.
    std::optional<std::string> contentsOfResource(std::string_view name, std::string_view type,
                                                  ErrorRef error = nullptr) const;

    // The class of that name registered by the bundle's own image (the bundle is loaded first).
    ClassPtr classNamed(std::string_view name);
    // The class named by the Info value "NSPrincipalClass", or null.
    ClassPtr principalClass();
    // Registers a class into this bundle's image (in-memory bundles and tests).
    void registerClass(ClassPtr cls);

    // The image whose class registry belongs to this bundle (null before loading).
    const void* image() const;

private:
    enum class Kind { Folder, InMemory, BuiltIn };
    Bundle(Kind kind, std::string path, Dictionary info);

    Kind kind_;
    std::string path_;
    Dictionary info_;
    std::map<std::string, std::string> resources_;
    mutable std::mutex mutex_;
    const void* image_ = nullptr;
    void* handle_ = nullptr;
};
using BundlePtr = std::shared_ptr<Bundle>;

}  // namespace foundation
