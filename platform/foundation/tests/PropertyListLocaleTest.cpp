// Property lists read and write the same numbers whatever locale the host has set. This
// executable switches the process locale, so it runs apart from the other Foundation tests.

#include <gtest/gtest.h>

#include <locale.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/PropertyList.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::ErrorPtr;
using foundation::PropertyListFormat;
using foundation::Value;

namespace {

constexpr const char* kGerman = "de_DE.UTF-8";

// What the fixture files (written by another tool) hold.
Value reals() {
    return Value(Dictionary{
        {"tenth", 0.1},
        {"tiny", -2.5e-300},
        {"largest", 1.7976931348623157e308},
        {"third", 0.3333333333333333},
        {"negative", -1234.5},
        {"list", Array{1, 3.5}},
        {"outer", Dictionary{{"middle", Dictionary{{"inner", Dictionary{{"deep", 2.25}}}}}}},
    });
}

std::string fixture(const char* name) { return std::string(FOUNDATION_TEST_DATA) + "/" + name; }

const char* const kFixtures[] = {"reals.xml.plist", "reals.binary.plist"};

std::string decimalPoint() { return std::localeconv()->decimal_point; }

class PropertyListLocale : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::setlocale(LC_ALL, kGerman))
            GTEST_SKIP() << "the " << kGerman << " locale is missing; scripts/setup.sh generates it";
        ASSERT_EQ(decimalPoint(), ",");
        processLocale_ = std::setlocale(LC_ALL, nullptr);
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    // The process locale is the one SetUp chose, and this thread follows it.
    void expectLocaleUnchanged() const {
        EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale_);
        EXPECT_EQ(uselocale(nullptr), LC_GLOBAL_LOCALE);
        EXPECT_EQ(decimalPoint(), ",");
    }

    std::string processLocale_;
};

TEST_F(PropertyListLocale, ReadsListsWrittenElsewhereExactly) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        ErrorPtr error;
        std::optional<Value> value = foundation::readPropertyList(fixture(name), &error);
        ASSERT_TRUE(value) << error->description();
        EXPECT_EQ(*value, reals());
        expectLocaleUnchanged();
    }
    // A refused list restores the locale too.
    ErrorPtr error;
    EXPECT_FALSE(foundation::parsePropertyList("<plist><real>0.5</plist>", &error));
    expectLocaleUnchanged();
}

TEST_F(PropertyListLocale, WritesListsThatReadTheSameUnderC) {
    for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        ErrorPtr error;
        std::optional<std::string> bytes = foundation::serializePropertyList(reals(), format, &error);
        ASSERT_TRUE(bytes);
        expectLocaleUnchanged();
        std::setlocale(LC_ALL, "C");
        std::optional<Value> back = foundation::parsePropertyList(*bytes, &error);
        std::setlocale(LC_ALL, kGerman);
        ASSERT_TRUE(back) << error->description();
        EXPECT_EQ(*back, reals());
    }
}

// One thread reads lists over and over while another, with a locale of its own, reads too and
// watches its own decimal separator: neither sees the other's locale.
TEST_F(PropertyListLocale, OtherThreadsKeepTheirLocale) {
    std::setlocale(LC_ALL, "C");
    locale_t german = newlocale(LC_ALL_MASK, kGerman, nullptr);
    ASSERT_NE(german, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> wrongReads{0}, wrongSeparators{0}, reads{0};
    std::thread watcher([&] {
        uselocale(german);
        while (!stop) {
            if (decimalPoint() != ",") ++wrongSeparators;
            std::optional<Value> value = foundation::readPropertyList(fixture(kFixtures[reads % 2]), nullptr);
            if (!value || *value != reals()) ++wrongReads;
            if (uselocale(nullptr) != german) ++wrongSeparators;
            ++reads;
        }
        uselocale(LC_GLOBAL_LOCALE);
    });
    for (int i = 0; i < 200 || reads < 20; ++i) {
        std::optional<Value> value = foundation::readPropertyList(fixture(kFixtures[i % 2]), nullptr);
        if (!value || *value != reals()) ++wrongReads;
    }
    stop = true;
    watcher.join();
    freelocale(german);
    EXPECT_EQ(wrongReads, 0);
    EXPECT_EQ(wrongSeparators, 0);
}

}  // namespace
