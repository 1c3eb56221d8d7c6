/*
 * Answers reads from two containers loaded at construction, with no real line behind them. A write
 * only remembers its text; the next read looks that text up, or steps through the script while
 * script mode is on. Writes leave the script position alone, so a return to script mode resumes
 * where it stopped.
 */
#include "framework/VLTAsciiReadWriteSimDevice.h"

#include "foundation/PropertyList.h"
#include "foundation/SystemLog.h"

namespace {

// A null entry means no reply; a string is handed back as it is, any other value by its
// description.
std::optional<std::string> textOf(const foundation::Value& value) {
    if (value.isNull()) return std::nullopt;
    if (const std::string* text = value.asString()) return *text;
    return value.description();
}

}  // namespace

VLTAsciiReadWriteSimDevice::VLTAsciiReadWriteSimDevice(const std::string& path) {
    // No error is requested, so an unreadable list and a root that is no dictionary end alike:
    // both containers stay empty.
    std::optional<foundation::Value> list = foundation::readPropertyList(path, nullptr);
    const foundation::Dictionary* root = list ? list->asDictionary() : nullptr;
    if (!root) return;
    if (const foundation::Value* challenges = root->find("challenges"))
        if (const foundation::Dictionary* map = challenges->asDictionary()) responses_ = *map;
    if (const foundation::Value* script = root->find("script"))
        if (const foundation::Array* entries = script->asArray()) scriptResponses_ = *entries;
}

bool VLTAsciiReadWriteSimDevice::write(const std::string& text, foundation::ErrorRef) {
    lastChallenge_ = text;
    return true;
}

std::optional<std::string> VLTAsciiReadWriteSimDevice::read(int32_t, foundation::ErrorRef) {
    return inScript_ ? nextScriptedResponse() : response(lastChallenge_);
}

std::optional<std::string> VLTAsciiReadWriteSimDevice::response(const std::string& command) const {
    const foundation::Value* entry = responses_.find(command);
    return entry ? textOf(*entry) : std::nullopt;
}

// The index names the entry last returned and starts at -1, so the first call reads entry 0. A
// null entry gives nullopt but still advances it.
std::optional<std::string> VLTAsciiReadWriteSimDevice::nextScriptedResponse() {
    // Past the end the index stays on the last entry, so an entry appended later is read next.
    if (static_cast<size_t>(currentScriptIndex_ + 1) >= scriptResponses_.size()) return std::nullopt;
    ++currentScriptIndex_;
    return textOf(scriptResponses_[static_cast<size_t>(currentScriptIndex_)]);
}

void VLTAsciiReadWriteSimDevice::addResponse(const std::string& response, const std::string& command) {
    responses_.set(command, response);
}

void VLTAsciiReadWriteSimDevice::insertResponse(const std::string& response, int32_t index) {
    // With 3 entries, index 3 appends and index 4 is refused.
    if (index < 0 || static_cast<size_t>(index) > scriptResponses_.size()) {
        foundation::SystemLogf("script index %d outside 0..%zu: response not inserted", index,
                               scriptResponses_.size());
        return;
    }
    scriptResponses_.insert(scriptResponses_.begin() + index, foundation::Value(response));
}
