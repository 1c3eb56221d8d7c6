#pragma once
// option: an optional result, a presence flag followed by the value.

#include <string>

#include "Kivo-Values/KivoExport.h"

template <class T>
struct option {
    bool present = false;
    // Meaningless when absent (value-initialised all the same).
    T value{};
};

// A present text option holding a copy of the text.
KIVO_EXPORT option<std::string> Some(const std::string& text);
