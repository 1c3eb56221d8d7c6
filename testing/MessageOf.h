#pragma once
// The message of the run-time exception an action raises, for tests that check error texts.

#include <string>

#include "rtl/Exceptions.h"

namespace station::test {

// The message of the lumo::Exception that Action raises, or "(no exception)".
template <class Action>
std::string MessageOf(Action&& Run) {
    try {
        Run();
    } catch (const lumo::Exception& E) {
        return E.Message();
    }
    return "(no exception)";
}

}  // namespace station::test
