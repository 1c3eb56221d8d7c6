/*
 * Tests bundles of three kinds: folders on disk with a real plug-in image, bundles held in memory,
 * and one standing for the test executable itself. The disk tests build their folders through a
 * fixture that removes them afterwards. Class lookups are compared across images, using the
 * address of a constant to identify the executable's own image. Bundles found by identifier are
 * process-wide state, so the tests use distinct identifiers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"

namespace fs = std::filesystem;
using foundation::Bundle;
using foundation::Class;
using foundation::ClassPtr;
using foundation::Dictionary;
using foundation::ErrorPtr;

namespace {

// A type of the executable alone, so a dynamic_cast to it tells the executable's classes from
// those the plug-in registered.
class TestClass : public Class {
public:
    using Class::Class;
};

const char kAnchor = 0;  // an address inside the test executable's image

// A class of the test executable's own image with the same name as one of the plug-in's.
FOUNDATION_REGISTER_CLASS(ExecutableShared, std::make_shared<TestClass>("SharedName"));

class BundleOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs and tests that overlap from sharing a folder.
        root_ = fs::temp_directory_path() / ("bundle-test-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Name.bundle/Contents/{Info.plist, MacOS/<executable>, Resources/}.
    fs::path makeBundle(const std::string& name, Dictionary info, bool withExecutable = true) {
        fs::path contents = root_ / (name + ".bundle") / "Contents";
        fs::create_directories(contents / "MacOS");
        fs::create_directories(contents / "Resources");
        // Each bundle gets its own copy of the plug-in under the bundle's name. Without the copy,
        // Info.plist still names an executable that is not there, which is how a load failure is
        // produced.
        if (withExecutable) fs::copy_file(TEST_PLUGIN_PATH, contents / "MacOS" / name);
        info.set("CFBundleExecutable", name);
        EXPECT_TRUE(foundation::writePropertyList(foundation::Value(info), (contents / "Info.plist").string(),
                                                  foundation::PropertyListFormat::Xml, nullptr));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the path is returned.
        std::ofstream(contents / "Resources" / "TestConfig.plist") << "<plist version=\"1.0\"><dict/></plist>";
        return root_ / (name + ".bundle");
    }

    fs::path root_;
};

}  // namespace

TEST_F(BundleOnDisk, LoadsItsImageAndFindsItsOwnClassesByName) {
    fs::path path = makeBundle("Plugin", {{"CFBundleIdentifier", "com.test.plugin"},
                                          {"CFBundleVersion", "7.1"},
                                          {"NSPrincipalClass", "PluginPrincipal"}});
    ErrorPtr error;
    std::shared_ptr<Bundle> bundle = Bundle::bundleWithPath(path.string(), &error);
    // The error is dereferenced only when the assertion fails, because the message is not
    // evaluated otherwise.
    ASSERT_TRUE(bundle) << error->description();
    // Asking for the same path again has to give the same object, not a second bundle.
    EXPECT_EQ(Bundle::bundleWithPath(path.string()), bundle);
    // Creating a bundle does not load its code, yet its Info.plist values can already be read.
    EXPECT_FALSE(bundle->isLoaded());
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleVersion")->description(), "7.1");
    ASSERT_TRUE(bundle->load(&error)) << error->description();

    ClassPtr principal = bundle->principalClass();
    ASSERT_TRUE(principal);
    EXPECT_EQ(principal->name(), "PluginPrincipal");
    EXPECT_EQ(principal->bundle(), bundle);
    EXPECT_EQ(Bundle::bundleWithIdentifier("com.test.plugin"), bundle);

    // Each image has its own registry: the plug-in's "SharedName" is not the executable's.
    ClassPtr pluginShared = bundle->classNamed("SharedName");
    // The address of kAnchor lies in the executable, so this lookup searches the executable's
    // registry and not the plug-in's.
    ClassPtr ownShared = foundation::ClassRegistry::lookup(foundation::imageContaining(&kAnchor), "SharedName");
    ASSERT_TRUE(pluginShared && ownShared);
    EXPECT_NE(pluginShared, ownShared);
    EXPECT_EQ(dynamic_cast<TestClass*>(pluginShared.get()), nullptr);
    EXPECT_NE(dynamic_cast<TestClass*>(ownShared.get()), nullptr);
    // Lookup goes by registered name; "TestClass" is only a C++ type name here.
    EXPECT_EQ(bundle->classNamed("TestClass"), nullptr);

    EXPECT_EQ(bundle->pathForResource("TestConfig", "plist"), (path / "Contents/Resources/TestConfig.plist").string());
    EXPECT_TRUE(bundle->contentsOfResource("TestConfig", "plist"));
    EXPECT_FALSE(bundle->pathForResource("Missing", "plist"));
    // Contents/Info.plist does exist one level above Resources, so finding nothing shows that a
    // name leading out of the folder is refused, not merely missing.
    EXPECT_FALSE(bundle->pathForResource("../Info", "plist"));
}

TEST_F(BundleOnDisk, BrokenBundlesAreErrors) {
    ErrorPtr error;
    EXPECT_FALSE(Bundle::bundleWithPath((root_ / "None.bundle").string(), &error));
    EXPECT_NE(error->description().find("no bundle at"), std::string::npos);

    // The folder has Contents but no Info.plist, so the error is expected to name that file.
    fs::create_directories(root_ / "NoInfo.bundle/Contents");
    EXPECT_FALSE(Bundle::bundleWithPath((root_ / "NoInfo.bundle").string(), &error));
    EXPECT_NE(error->description().find("Info.plist"), std::string::npos);

    std::shared_ptr<Bundle> noCode =
        Bundle::bundleWithPath(makeBundle("NoCode", {{"NSPrincipalClass", "PluginPrincipal"}}, false).string());
    // A missing executable does not stop the bundle from being created; only load() fails. The
    // principal class then stays null although Info.plist names one.
    ASSERT_TRUE(noCode);
    EXPECT_FALSE(noCode->load(&error));
    EXPECT_NE(error->description().find("cannot load bundle"), std::string::npos);
    EXPECT_EQ(noCode->principalClass(), nullptr);
}

TEST(BundleInMemory, HoldsInfoResourcesAndClasses) {
    auto bundle = Bundle::inMemory({{"CFBundleIdentifier", "com.test.memory"}, {"NSPrincipalClass", "Suite"}},
                                   {{"TestConfig.plist", "<plist/>"}});
    auto suite = std::make_shared<TestClass>("Suite");
    // Registering also links the class back to its bundle, which the suite->bundle() check below
    // relies on.
    bundle->registerClass(suite);
    EXPECT_EQ(bundle->principalClass(), suite);
    EXPECT_EQ(suite->bundle(), bundle);
    EXPECT_EQ(bundle->contentsOfResource("TestConfig", "plist"), "<plist/>");
    ErrorPtr error;
    EXPECT_FALSE(bundle->contentsOfResource("Other", "plist", &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(Bundle::bundleWithIdentifier("com.test.memory"), bundle);

    // Forgetting returns the bundle and ends lookup by identifier, while the local pointer keeps
    // the object alive so that it can be remembered again.
    EXPECT_EQ(Bundle::forgetBundle("com.test.memory"), bundle);
    EXPECT_EQ(Bundle::bundleWithIdentifier("com.test.memory"), nullptr);
    Bundle::rememberBundle(bundle);
    EXPECT_EQ(Bundle::bundleWithIdentifier("com.test.memory"), bundle);

    // Another in-memory bundle has a registry of its own.
    auto other = Bundle::inMemory({});
    EXPECT_EQ(other->classNamed("Suite"), nullptr);
    // The image key is saved first, because the bundle cannot be asked for it after the reset.
    const void* image = bundle->image();
    // The suite object is still held by this test, so a failed lookup afterwards means the
    // registry entry went with the bundle and not that the class was destroyed.
    bundle.reset();
    EXPECT_EQ(foundation::ClassRegistry::lookup(image, "Suite"), nullptr);
}

TEST(BundleBuiltIn, StandsForALibraryOutsideAnyBundle) {
    // Any static object of the executable would do; only the image its address lies in matters.
    static const char anchor = 0;
    const void* image = foundation::imageContaining(&anchor);
    auto builtIn = Bundle::registerBuiltIn(image, {{"CFBundleIdentifier", "com.test.builtin"}, {"CFBundleVersion", "1.0.0"}});
    EXPECT_EQ(Bundle::bundleWithIdentifier("com.test.builtin"), builtIn);
    EXPECT_EQ(Bundle::bundleForImage(image), builtIn);
    // This is the class registered at the top of the file, reached through the built-in bundle
    // because both belong to the same image.
    EXPECT_NE(builtIn->classNamed("SharedName"), nullptr);
    // Takes the identifier out of the process-wide lookup so that later tests do not find this
    // bundle.
    Bundle::forgetBundle("com.test.builtin");
}
