/*
 * Passes alerts to the installed handler or, when there is none, to the system log, and builds the
 * alert text for errors.
 */
#include "foundation/Alert.h"

#include "foundation/SystemLog.h"
#include "seam/Seam.h"

namespace foundation {
namespace {

station::Seam<AlertHandler>& handlerSeam() {
    static auto* seam = new station::Seam<AlertHandler>;
    return *seam;
}

}  // namespace

AlertHandler SetAlertHandler(AlertHandler handler) { return handlerSeam().Set(std::move(handler)); }

void RunModalAlert(const Alert& alert) {
    // The call runs on a local copy, so the function object stays alive even if the handler is
    // replaced while the alert is open.
    AlertHandler handler = handlerSeam().Get();
    if (handler) {
        handler(alert);
        return;
    }
    SystemLog("alert: " + alert.messageText + (alert.informativeText.empty() ? "" : " - " + alert.informativeText));
}

Alert AlertForError(const Error& error) {
    return Alert{error.description(), error.domain() + " (" + std::to_string(error.code()) + ")"};
}

void RunModalAlertForError(const ErrorPtr& error) {
    RunModalAlert(error ? AlertForError(*error) : Alert{"unknown error", ""});
}

}  // namespace foundation
