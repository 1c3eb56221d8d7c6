/*
 * Checks through a proxy that messages reach a live object, stop once its last owner goes, and
 * keep it alive while one runs.
 */
#include <gtest/gtest.h>

#include "brackwell/Reflector.h"

using brackwell::Reflectable;
using brackwell::Reflector;

namespace {

struct CountingWatcher : Reflectable {
    int calls = 0;
    void UARTListChanged() override { ++calls; }
};

}  // namespace

TEST(Reflector, ForwardsWhileTheObjectLivesAndDropsAfter) {
    auto watcher = std::make_shared<CountingWatcher>();
    std::shared_ptr<Reflector> proxy = Reflector::createForObject(watcher);
    proxy->UARTListChanged();
    proxy->UARTListChanged();
    EXPECT_EQ(watcher->calls, 2);
    EXPECT_TRUE(proxy->isReflecting());

    // The proxy's reference is weak, so this drops the last owner and destroys the watcher.
    watcher.reset();
    EXPECT_FALSE(proxy->isReflecting());
    proxy->UARTListChanged();  // dropped: nothing to call, nothing to crash on
}

TEST(Reflector, ObjectReleasedDuringTheCallLivesUntilItReturns) {
    struct SelfReleasing : Reflectable {
        std::shared_ptr<SelfReleasing>* owner = nullptr;
        bool alive = true;
        void UARTListChanged() override {
            owner->reset();          // the last outside owner lets go mid-call
            EXPECT_TRUE(alive);      // the proxy's hold keeps this object valid
        }
        ~SelfReleasing() override { alive = false; }
    };
    auto object = std::make_shared<SelfReleasing>();
    // Points at the test's own variable, so the reset inside the call empties it.
    object->owner = &object;
    auto proxy = Reflector::createForObject(object);
    proxy->UARTListChanged();
    // The handler emptied this variable; the object itself died when the proxy's temporary hold
    // ended.
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(proxy->isReflecting());
}
