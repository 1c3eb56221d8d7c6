#pragma once
// Marks what libKivo.so exports; everything else stays hidden.
#define KIVO_EXPORT __attribute__((visibility("default")))
