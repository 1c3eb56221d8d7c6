#pragma once
// Framework classes, their type information and exported constants have default visibility:
// plug-ins subclass them and dynamic_cast them across the library boundary.
#define VLT_EXPORT __attribute__((visibility("default")))
