/*
 * Rebuilds the hexadecimal text of an EDID dump from the console's reply and compares it byte by
 * byte with the expected text, and words the error for a refused command. Both functions are
 * static and keep no state.
 */
#include "bundle/OrliskVLTDPHelper.h"

#include "framework/VLTAsciiReadWriteDevice.h"
#include "framework/VLTUtil.h"

#include "bundle/DPReplyText.h"

namespace {

// A full line gives 32 digits and a blank, the last line too, so a full dump gives 8 * 33 = 264
// characters. Missing lines or groups add no digits and show up as a shorter text.
std::string ActualEDIDText(const dp::Lines& reply) {
    std::string actual;
    actual.reserve(400);
    for (size_t line = 2; line <= 9; ++line) {
        // The pieces after the address field; the text column is not used.
        const dp::Lines pieces = dp::SplitAtBlanks(dp::PartOf(reply, line));
        for (size_t piece = 2; piece <= 9; ++piece) actual += dp::PartOf(pieces, piece);
        actual += ' ';
    }
    return actual;
}

}  // namespace

bool OrliskVLTDPHelper::matchEDID(const std::vector<std::string>& reply, const std::string& expected,
                                  foundation::ErrorRef error) {
    const std::string actual = ActualEDIDText(reply);
    // Equal lengths are required before the loop below, which indexes both texts by the length of
    // one.
    if (expected.size() != actual.size()) {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(kDPErrorEdidMismatch, "EDID expected length=" + std::to_string(expected.size()) +
                                                                    ", actual length=" + std::to_string(actual.size())));
        return false;
    }
    // A byte of a multi-byte character (U+FFFD in place of line noise) is shown as U+FFFD, so the
    // message stays UTF-8 text.
    const auto shown = [](char c) { return VLTValidUtf8(std::string_view(&c, 1)); };
    for (size_t i = 0; i < actual.size(); ++i) {
        if (expected[i] != actual[i]) {
            // The position counts bytes from 0 in the joined text, blanks included: 33 is the
            // first digit of the second dump line.
            foundation::setError(error, VLTUtil::handleErrorWithMessage(kDPErrorEdidMismatch, "EDID mismatch at postion " + std::to_string(i) +
                                                                        ", expected " + shown(expected[i]) + ", got " +
                                                                        shown(actual[i])));
            return false;
        }
    }
    return true;
}

foundation::ErrorPtr OrliskVLTDPHelper::refusal(const std::string& message, const std::string& line) {
    return VLTUtil::handleErrorWithMessage(kDPErrorRefused, message + ": " + line);
}
