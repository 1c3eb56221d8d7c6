#pragma once
// Property lists (XML and binary) read into and written from Values, through libplist.
// A list that cannot be read or parsed is an error naming the path, never a crash: input size
// and nesting depth are bounded before anything is built, and a binary list whose shared object
// references would expand past 65536 objects, or that holds itself, is refused.
// Limit: dates keep whole seconds; a fraction of a second is dropped when a list is read or
// written.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/FoundationExport.h"
#include "foundation/Value.h"

namespace foundation {

enum class PropertyListFormat { Xml, Binary };

// Code of a property list that is not well-formed (kFoundationErrorDomain).
constexpr int64_t kPropertyListReadCorruptError = 3840;
// Code of a value that a property list cannot hold (a null anywhere in it).
constexpr int64_t kPropertyListWriteInvalidError = 3851;

// Largest property list read, and deepest nesting of arrays and dictionaries accepted.
constexpr size_t kPropertyListMaxBytes = 64u << 20;
constexpr int kPropertyListMaxDepth = 128;

// Parses an XML or binary property list. On failure returns nothing and sets the error; the
// detected format is stored when asked for.
FOUNDATION_EXPORT std::optional<Value> parsePropertyList(std::string_view bytes, ErrorRef error,
                                                         PropertyListFormat* format = nullptr);

// Reads the file at the path as a property list; errors name the path.
FOUNDATION_EXPORT std::optional<Value> readPropertyList(const std::string& path, ErrorRef error,
                                                        PropertyListFormat* format = nullptr);

// The bytes of the value as a property list of the format; nothing (error set) when the value
// holds a null.
FOUNDATION_EXPORT std::optional<std::string> serializePropertyList(const Value& value, PropertyListFormat format,
                                                                   ErrorRef error);

// Writes the value to the path as writeFileAtomically (below) does.
FOUNDATION_EXPORT bool writePropertyList(const Value& value, const std::string& path, PropertyListFormat format,
                                         ErrorRef error);

// Reads a whole file of at most maxBytes; the error names the path.
FOUNDATION_EXPORT std::optional<std::string> readFileBytes(const std::string& path, size_t maxBytes, ErrorRef error);

// Writes the bytes to the path through a temporary file in the same folder, flushed and renamed
// over it, so a failed write leaves the previous file as it was. Where the folder takes no new
// file or refuses the rename (a folder the process may not write, another user's file in a
// sticky folder), the file is overwritten in place and written back after a failure; a process
// that ends during that overwrite leaves the file cut.
FOUNDATION_EXPORT bool writeFileAtomically(const std::string& path, std::string_view bytes, ErrorRef error);

}  // namespace foundation
