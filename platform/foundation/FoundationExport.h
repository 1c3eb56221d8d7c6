#pragma once
// Marks the Foundation layer's classes and functions as exported from its shared library, so
// that their type information is one and the same in every image of a process.
#define FOUNDATION_EXPORT __attribute__((visibility("default")))
