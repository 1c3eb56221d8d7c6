// The replaceable services of the run-time: sleep, clock, random generator, host folder.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "rtl/DateTime.h"
#include "rtl/HostPath.h"
#include "rtl/Random.h"
#include "rtl/StdOut.h"
#include "rtl/Timing.h"
#include "seam/Seam.h"

namespace lumo {
namespace {

TEST(SleepSeam, VirtualTimeAdvancesTheClockAndNeverWaits) {
    const auto Start = std::chrono::steady_clock::now();
    {
        // While this object lives, Sleep moves the clock that Now reads instead of waiting. Now
        // counts in days, so 3600000 ms add 1/24 and 43200000 ms add 0.5.
        VirtualTime Time(45000.0);
        EXPECT_DOUBLE_EQ(Now(), 45000.0);
        Sleep(3600000);  // one hour of virtual time
        EXPECT_DOUBLE_EQ(Now(), 45000.0 + 1.0 / 24.0);
        Sleep(43200000);
        EXPECT_DOUBLE_EQ(Now(), 45000.0 + 1.0 / 24.0 + 0.5);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(60));  // not the 13 hours
    EXPECT_GT(Now(), 45000.0);  // the system clock is back (2023 and later)
}

TEST(RandomSeam, DefaultSeedGivesPinnedValues) {
    SetRandSeed(0);
    // Linear congruential steps 1, 134775814, 3698175007, 870078620, 1172187917 over 2^32.
    const double Expected[] = {2.3283064365386963e-10, 0.031379939522594213, 0.8610484672244638,
                               0.20258096512407064, 0.2729212671983987};
    // Exact comparison is right here: a 32-bit state over 2^32 fits a double without rounding.
    for (double E : Expected) EXPECT_EQ(Random(), E);
    SetRandSeed(0);
    // The same five steps, scaled by 100 and cut off, not rounded: 0.861 gives 86 and 0.2729 gives
    // 27.
    const int32_t Ints[] = {0, 3, 86, 20, 27};
    for (int32_t E : Ints) EXPECT_EQ(Random(100), E);
}

TEST(RandomSeam, RunsRepeatAfterRandSeed) {
    SetRandSeed(4711);
    double First[20];
    for (double& V : First) V = Random();
    // Asking for the seed must not advance the generator.
    EXPECT_EQ(RandSeed(), RandSeed());
    SetRandSeed(4711);
    for (double V : First) EXPECT_EQ(Random(), V);
    for (int I = 0; I < 1000; ++I) {
        const double V = Random();
        EXPECT_GE(V, 0.0);
        EXPECT_LT(V, 1.0);
        const int32_t N = Random(7);
        EXPECT_GE(N, 0);
        EXPECT_LE(N, 6);
    }
    // An empty or negative range gives 0 instead of an error.
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-5), 0);
}

TEST(RandomSeam, ScriptedGeneratorScalesIntoTheRange) {
    // 0.999 * 7 is 6.993, cut to 6, so a generator that stays below 1 never reaches the range
    // itself.
    station::ScopedOverride<RandomFunction> Scripted(&SetRandomGenerator, [] { return 0.999; });
    EXPECT_EQ(Random(), 0.999);
    EXPECT_EQ(Random(7), 6);
    SetRandomGenerator([] { return 0.0; });
    EXPECT_EQ(Random(7), 0);
}

TEST(ScopedOverride, RestoresThePreviousImplementationWhenTheScopeThrows) {
    std::string Seen;
    // The sink holds a reference to Seen, so Seen is declared before Base and outlives the
    // override.
    const StdOutSink Outer = [&Seen](std::string_view L) { Seen += "outer:" + std::string(L); };
    station::ScopedOverride<StdOutSink> Base(&SetStdOutSink, Outer);
    try {
        // This sink swallows its line. The throw ends its scope by unwinding, after which Outer
        // must be in place again.
        station::ScopedOverride<StdOutSink> Inner(&SetStdOutSink, [](std::string_view) {});
        (void)WriteStdOutLine("lost");
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(WriteStdOutLine("kept"), 0);
    EXPECT_EQ(Seen, "outer:kept");
}

TEST(HostPathSeam, FolderOfTheExecutableOrTheOverride) {
    // Taken before the override, to compare with once the scope has ended.
    const std::string Real = HostExecutableFolder();
    ASSERT_FALSE(Real.empty());
    // The folder is absolute and ends in a slash, so a file name can be appended directly.
    EXPECT_EQ(Real.back(), '/');
    EXPECT_EQ(Real.front(), '/');
    {
        station::ScopedOverride<std::string> Override(&SetHostExecutableFolder, std::string("/tmp/x/"));
        EXPECT_EQ(HostExecutableFolder(), "/tmp/x/");
    }
    EXPECT_EQ(HostExecutableFolder(), Real);
}

}  // namespace
}  // namespace lumo
