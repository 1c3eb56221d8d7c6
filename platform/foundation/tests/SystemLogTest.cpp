/*
 * Checks that captures of the system log nest, and that an exception thrown by a sink stays inside
 * the logging call.
 */
#include <gtest/gtest.h>

#include "foundation/SystemLog.h"

using foundation::SystemLogCapture;

TEST(SystemLog, CaptureCollectsLinesAndRestoresPreviousSink) {
    SystemLogCapture outer;
    {
        SystemLogCapture inner;
        foundation::SystemLog("first");
        foundation::SystemLogf("[Logger]:Failed to create directory: %s", "/x");
        EXPECT_EQ(inner.lines(), (std::vector<std::string>{"first", "[Logger]:Failed to create directory: /x"}));
    }
    // With inner gone, lines go to outer again; it holds only this one, since inner kept its two
    // to itself.
    foundation::SystemLog("second");
    EXPECT_EQ(outer.lines(), std::vector<std::string>{"second"});
}

TEST(SystemLog, ThrowingSinkDoesNotReachCaller) {
    auto previous = foundation::SetSystemLogSink([](std::string_view) { throw 1; });
    EXPECT_NO_THROW(foundation::SystemLog("x"));
    foundation::SetSystemLogSink(previous);
}
