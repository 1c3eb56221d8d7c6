#pragma once
// Marks what the shared library that links Brackwell (libWirrel.so) exports of it.
#define BRACKWELL_EXPORT __attribute__((visibility("default")))
