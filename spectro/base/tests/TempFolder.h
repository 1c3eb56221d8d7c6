// The spectrometer tests' names for the shared temporary folder and file helpers.
#pragma once

#include "testing/TempFolder.h"

namespace lumo::testing {

using station::test::ReadFile;
using station::test::TempFolder;
using station::test::WriteFile;

}  // namespace lumo::testing
