#pragma once
// Modal alerts shown to the operator. The host application installs a handler that shows the
// alert and returns when the operator dismisses it; without one (headless runs, tests) the
// alert is written to the system log and the call returns at once.

#include <functional>
#include <string>

#include "foundation/Error.h"
#include "foundation/FoundationExport.h"

namespace foundation {

struct Alert {
    std::string messageText;      // the headline
    std::string informativeText;  // the detail below it
};

using AlertHandler = std::function<void(const Alert& alert)>;

// Replaces the handler (an empty function restores the default); returns the previous one.
FOUNDATION_EXPORT AlertHandler SetAlertHandler(AlertHandler handler);

// Shows the alert and returns when it has been dismissed.
FOUNDATION_EXPORT void RunModalAlert(const Alert& alert);

// The alert for an error: its description as the headline, "<domain> (<code>)" as the detail.
FOUNDATION_EXPORT Alert AlertForError(const Error& error);

// Shows the alert for the error (an absent error shows "unknown error").
FOUNDATION_EXPORT void RunModalAlertForError(const ErrorPtr& error);

}  // namespace foundation
