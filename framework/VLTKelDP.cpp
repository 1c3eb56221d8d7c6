/*
 * Turns raw fixture replies into fields and checks them, for the connection classes built on top.
 * A connection's sendCommand cuts the text it read with endAtLineEnd, then packageReturn trims,
 * logs and splits it. Callers can examine the fields with checkReturn and parseForPassFail.
 * initVersionInfo goes through the virtual sendCommand, so it succeeds only on a class that
 * overrides it.
 */
#include "framework/VLTKelDP.h"

#include "foundation/SystemLog.h"

#include "framework/VLTUtil.h"

namespace {

std::string trimBlanksAndLineEnds(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    size_t start = text.find_first_not_of(blanks);
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

// Gives one field more than there are separators and keeps empty ones: "1,,P" is "1", "", "P", and
// empty text is one empty field.
VLTFields split(const std::string& text, char separator) {
    VLTFields fields;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

std::string join(const VLTFields& fields) {
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) text += (i ? "," : "") + fields[i];
    return text;
}

}  // namespace

std::optional<VLTFields> VLTKelDP::sendCommand(const std::string&, int32_t, foundation::ErrorRef) {
    return std::nullopt;
}

std::string VLTKelDP::endAtLineEnd(const std::string& reply) {
    size_t end = reply.find_first_of("\r\n");
    if (end == std::string::npos) return reply;
    // compare stops at the end of the text, so a lone "\r" there counts as one character. For
    // "1,P\r\nhi", end is 3 and after is 5: "1,P\r\n" is returned and "hi" is kept.
    const size_t after = reply.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    afterReply_ = reply.substr(after);
    return reply.substr(0, after);
}

bool VLTKelDP::initVersionInfo() {
    std::optional<VLTFields> fields = sendCommand("&1,0000", 5, nullptr);
    if (!fields) {
        foundation::SystemLog("error sending &1 to KELDP");
        return false;
    }
    if (fields->size() != 5) {
        foundation::SystemLog("unexpected result from &1 " + join(*fields));
        return false;
    }
    // Field 0 is not stored. The count was checked first, so a bad reply leaves earlier revisions
    // as they were.
    revFPGA_ = (*fields)[1];
    revDPRx_ = (*fields)[2];
    revHDMIRx_ = (*fields)[3];
    revPIC_ = (*fields)[4];
    return true;
}

std::optional<VLTFields> VLTKelDP::packageReturn(const std::optional<std::string>& reply, const std::string& address,
                                                 foundation::ErrorRef) {
    if (!reply) {
        foundation::SystemLog("nil string returned from KELDP");
        return std::nullopt;
    }
    // Trimmed before the split, or the last field would keep its line end and "P\r\n" would not
    // count as a pass.
    std::string line = trimBlanksAndLineEnds(*reply);
    foundation::SystemLog("{KELDP_Read " + address + "}: " + line);
    return split(line, ',');
}

int32_t VLTKelDP::parseForPassFail(const VLTFields& fields, int32_t resultIndex) const {
    if (resultIndex < 0 || static_cast<size_t>(resultIndex) >= fields.size()) return 0;
    return fields[static_cast<size_t>(resultIndex)] == "P" ? 1 : 0;
}

bool VLTKelDP::checkReturn(const std::optional<VLTFields>& fields, int32_t expectedFieldCount,
                           foundation::ErrorRef error) {
    // Without a reply, an error already set by sendCommand is left alone.
    if (!fields) return false;
    if (static_cast<int64_t>(fields->size()) == expectedFieldCount) return true;
    foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorFixtureReply, "unexpected return from KELDP: " +
                                                                 VLTUtil::arrayToString(*fields, ",")));
    return false;
}
