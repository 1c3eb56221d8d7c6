#pragma once
// Marks what libRovanta.so exports; everything else stays hidden.
#define ROVANTA_EXPORT __attribute__((visibility("default")))
