#pragma once
// Marks what libWirrel.so exports; everything else stays hidden.
#define WIRREL_EXPORT __attribute__((visibility("default")))
