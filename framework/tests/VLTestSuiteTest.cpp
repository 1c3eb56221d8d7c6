/*
 * Pins down what a suite holds when built, how its resources and flows are keyed by name, and how
 * runs are numbered. The first two tests use one suite on one thread. The last starts runs on
 * several suites at once, because run indexes must be unique across suites, not just within one.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "framework/VLTSleeper.h"
#include "framework/VLTestSiteManager.h"
#include "framework/VLTestSuite.h"

TEST(VLTestSuite, ANewSuiteHoldsOnlyTheSleeper) {
    VLTestSuite suite("site1");
    ASSERT_EQ(suite.resources().size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<VLTSleeper>(suite.resources().at("sleeper")), nullptr);
    EXPECT_EQ(suite.siteName(), "site1");
    EXPECT_EQ(suite.currentIndex(), 0);
    EXPECT_FALSE(suite.currentSN());
    EXPECT_TRUE(suite.siteAttributes().empty());
    EXPECT_TRUE(suite.flowNames().empty());
    EXPECT_EQ(suite.logger(), nullptr);
    EXPECT_TRUE(suite.onDUTFinished(nullptr) && suite.onDUTFail(nullptr) && suite.onException(nullptr));

    auto instrument = std::make_shared<foundation::Object>();
    suite.addResource(std::make_shared<foundation::Object>(), "diags");
    // Reusing a name replaces the earlier resource, so the lookup must return this second object.
    suite.addResource(instrument, "diags");
    EXPECT_EQ(suite.resources().at("diags"), instrument);
}

TEST(VLTestSuite, FlowsByName) {
    VLTestSuite suite("site1");
    auto flow = std::make_shared<VLTFlow>();
    suite.setFlow(flow, "main");
    suite.setFlow(flow, "default");
    EXPECT_EQ(suite.flowForName("default"), suite.flowForName("main"));
    EXPECT_EQ(suite.flowForName("other"), nullptr);
    // Both names share one flow; removing one must leave the other registered.
    suite.removeFlow("main");
    EXPECT_EQ(suite.flowNames(), std::vector<std::string>{"default"});
}

TEST(VLTestSuite, OnDUTStartDrawsDistinctRunIndexesAcrossThreads) {
    constexpr int kThreads = 8, kPerThread = 200;
    std::vector<std::shared_ptr<VLTestSuite>> suites;
    for (int i = 0; i < kThreads; ++i) suites.push_back(std::make_shared<VLTestSuite>("site" + std::to_string(i)));
    std::vector<std::vector<int32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // `i` is captured by value because the loop changes it; each thread then touches only its
        // own suite and its own `seen` slot, so no lock is needed.
        threads.emplace_back([&, i] {
            for (int n = 0; n < kPerThread; ++n) {
                foundation::ErrorPtr error;
                // The expected result is false with no error set, so false alone does not signal
                // failure here.
                EXPECT_FALSE(suites[i]->onDUTStart({}, &error));
                EXPECT_EQ(error, nullptr);
                seen[i].push_back(suites[i]->currentIndex());
            }
        });
    }
    for (auto& t : threads) t.join();
    std::set<int32_t> all;
    for (const auto& s : seen) all.insert(s.begin(), s.end());
    // The set drops duplicates, so one repeated index among the 8 * 200 = 1600 draws would leave
    // at most 1599.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
    // Each site's own indexes grow.
    for (const auto& s : seen) EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
}
