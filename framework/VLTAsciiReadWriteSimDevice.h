#pragma once
// A simulated text instrument that answers from a property list: by command ("challenges") or,
// in script mode, with the entries of "script" in order.

#include "foundation/Object.h"
#include "foundation/Value.h"

#include <optional>
#include <string>

#include "framework/VLTAsciiReadWriteDevice.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTAsciiReadWriteSimDevice : public foundation::Object, public VLTAsciiReadWriteDevice {
public:
    // Reads the property list at the path; a missing file or key leaves that container empty.
    explicit VLTAsciiReadWriteSimDevice(const std::string& path);

    bool write(const std::string& text, foundation::ErrorRef error) override;
    // The next script entry in script mode, else the response to the last command; the size is
    // not used. nullopt when there is none.
    std::optional<std::string> read(int32_t size, foundation::ErrorRef error) override;
    bool close(foundation::ErrorRef) override { return true; }

    std::optional<std::string> response(const std::string& command) const;
    // The next script entry; past the end none, and the index stays where it is.
    std::optional<std::string> nextScriptedResponse();
    void addResponse(const std::string& response, const std::string& command);
    // Inserts into the script; an index outside 0..count is ignored (and logged).
    void insertResponse(const std::string& response, int32_t index);

    bool inScript() const { return inScript_; }
    void setInScript(bool inScript) { inScript_ = inScript; }
    int32_t currentScriptIndex() const { return currentScriptIndex_; }
    const foundation::Dictionary& responses() const { return responses_; }
    const foundation::Array& scriptResponses() const { return scriptResponses_; }

private:
    foundation::Dictionary responses_;
    foundation::Array scriptResponses_;
    int32_t currentScriptIndex_ = -1;
    std::string lastChallenge_;
    bool inScript_ = false;
};
