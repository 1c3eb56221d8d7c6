#include "foundation/Alert.h"

#include <mutex>

#include "foundation/SystemLog.h"

namespace foundation {
namespace {

std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}

AlertHandler& currentHandler() {
    static AlertHandler* h = new AlertHandler;
    return *h;
}

}  // namespace

AlertHandler SetAlertHandler(AlertHandler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex());
    AlertHandler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

void RunModalAlert(const Alert& alert) {
    AlertHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        handler = currentHandler();
    }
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
