/*
 * Reads and writes property lists through libplist, turning its node trees into Value objects and
 * back. On the way in, a file is read under a size limit, a binary list has its object graph
 * walked before libplist expands it, and the resulting tree is converted recursively under a depth
 * limit. On the way out, a Value becomes a node tree, then bytes, then a file that is replaced
 * whole. Failures return an empty optional or false and leave the reason in the caller's error if
 * one was passed.
 */
#include "foundation/PropertyList.h"

#include <fcntl.h>
#include <locale.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "files/Files.h"

namespace foundation {
namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr double kPlistEpochOffset = 978307200.0;

// plist_t is a plain void pointer, so the holder is a unique_ptr to void with this deleter.
// Freeing a root node frees its whole tree, so only roots, or nodes not yet attached to a parent,
// may be held.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistHolder = std::unique_ptr<void, PlistFree>;

// libplist converts reals with the C library, which follows the thread's locale: every call into
// it runs under the "C" locale set for the calling thread only, restored on every exit, so other
// threads of the host keep the locale they have.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t cLocale() {
        // Created once, on first use, and kept for the life of the process, because a thread may
        // have it installed at any time.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        return c;
    }
    locale_t previous_;
};

ErrorPtr corrupt(const std::string& what) {
    return Error::make(kFoundationErrorDomain, kPropertyListReadCorruptError, what);
}

// Converts a libplist node; false when the nesting is too deep.
bool fromNode(plist_t node, int depth, Value& out) {
    // The root has depth 0 and each container adds one. This bounds the recursion, and for XML
    // input it is the only nesting check made here, since BinaryShape looks at binary lists alone.
    if (depth > kPropertyListMaxDepth) return false;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out = Value(b != 0);
            return true;
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // Negative integers are stored as their two's-complement pattern.
            out = Value(static_cast<long long>(u));
            return true;
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            out = Value(static_cast<long long>(u));
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            out = Value(d);
            return true;
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t len = 0;
            const char* p = plist_get_string_ptr(node, &len);
            out = Value(std::string(p ? p : "", p ? len : 0));
            return true;
        }
        case PLIST_DATA: {
            uint64_t len = 0;
            const char* p = plist_get_data_ptr(node, &len);
            const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
            out = Value(Data(b, b + (p ? len : 0)));
            return true;
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // libplist counts from 2001, while Date counts from 1970: sec 10 and usec 500000 give
            // 978307210.5.
            out = Value(Date{sec + usec / 1e6 + kPlistEpochOffset});
            return true;
        }
        case PLIST_ARRAY: {
            Array items;
            uint32_t n = plist_array_get_size(node);
            items.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                Value item;
                // The item still belongs to the array node, so it is not freed here.
                if (!fromNode(plist_array_get_item(node, i), depth + 1, item)) return false;
                items.push_back(std::move(item));
            }
            out = Value(std::move(items));
            return true;
        }
        case PLIST_DICT: {
            Dictionary dict;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool ok = true;
            while (it) {
                char* key = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, it, &key, &child);
                // A null child marks the end of the dictionary.
                if (!child) {
                    std::free(key);
                    break;
                }
                Value v;
                // A failure leaves the loop through ok instead of returning at once, so that both
                // the key, which is a copy owned by this code, and the iterator are freed.
                ok = fromNode(child, depth + 1, v);
                if (ok) dict.set(key ? key : "", std::move(v));
                std::free(key);
                if (!ok) break;
            }
            std::free(it);
            if (!ok) return false;
            out = Value(std::move(dict));
            return true;
        }
        // Other node types become a null Value and count as success. Such a result cannot be
        // written back, because toNode refuses nulls.
        default:
            out = Value();
            return true;
    }
}

// Builds a libplist node; null when the value (or a value inside it) is null.
plist_t toNode(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return nullptr;
        case Value::Type::Bool: return plist_new_bool(*v.asBool() ? 1 : 0);
        // Negative numbers go out as their two's-complement pattern: -1 is passed as 2^64 - 1, and
        // the cast in fromNode turns that back into -1.
        case Value::Type::Integer: return plist_new_uint(static_cast<uint64_t>(*v.asInteger()));
        case Value::Type::Real: return plist_new_real(*v.asReal());
        case Value::Type::String: return plist_new_string(v.asString()->c_str());
        case Value::Type::Data: {
            const Data& d = *v.asData();
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        case Value::Type::Date: {
            double s = v.asDate()->secondsSince1970 - kPlistEpochOffset;
            // Rounding down keeps the microseconds non-negative for moments before 2001: s = -0.5
            // gives whole = -1 and 500000 microseconds.
            double whole = std::floor(s);
            // libplist takes 32-bit seconds, roughly the years 1932 to 2069. NaN and infinity are
            // refused here too, before a cast that would be undefined for them.
            if (!std::isfinite(whole) || whole < INT32_MIN || whole > INT32_MAX) return nullptr;
            return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>((s - whole) * 1e6));
        }
        case Value::Type::Array: {
            // The holder frees the partly built array, with the children already appended, when a
            // later item cannot be converted. Appending hands the child to the array, and
            // release() hands the finished array to the caller.
            PlistHolder arr(plist_new_array());
            for (const Value& item : *v.asArray()) {
                plist_t child = toNode(item);
                if (!child) return nullptr;
                plist_array_append_item(arr.get(), child);
            }
            return arr.release();
        }
        case Value::Type::Dictionary: {
            PlistHolder dict(plist_new_dict());
            for (const auto& [key, item] : *v.asDictionary()) {
                plist_t child = toNode(item);
                if (!child) return nullptr;
                plist_dict_set_item(dict.get(), key.c_str(), child);
            }
            return dict.release();
        }
    }
    return nullptr;
}

// Binary lists refer to objects by index, so a few hundred bytes can name an array that holds
// itself, or a tree of 2^40 nodes; libplist would expand either without end. This walks the
// object graph first and refuses cycles and lists that expand past kMaxExpandedObjects.
constexpr uint64_t kMaxExpandedObjects = 1u << 16;

// Measures how many objects a binary list expands to, by a depth-first walk from the top object.
// memo_ stores the expanded size of each finished object, so a shared subtree is walked once yet
// counted at each reference. For example, an array naming a subtree of 65535 objects twice reaches
// 65536 after the first reference, which passes, and 131071 after the second, which is refused. It
// only views the bytes, so they must outlive it.
class BinaryShape {
public:
    explicit BinaryShape(std::string_view b) : b_(b) {}

    // Empty when the list is safe to hand to libplist, else the reason.
    std::string check() {
        // Eight header bytes and a 32-byte trailer are the least a list can have; this also keeps
        // the subtraction below from wrapping and the trailer reads in range.
        if (b_.size() < 8 + 32) return "binary property list too short";
        size_t t = b_.size() - 32;
        offsetSize_ = static_cast<uint8_t>(b_[t + 6]);
        refSize_ = static_cast<uint8_t>(b_[t + 7]);
        numObjects_ = be(t + 8, 8);
        uint64_t top = be(t + 16, 8);
        offsetTable_ = be(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return "bad binary property list trailer";
        // The table's start is compared with t before it is subtracted, and the room is found by
        // division so that a huge object count cannot overflow a product. With t = 68, a table at
        // 60 and one-byte offsets there is room for 8 objects, and 9 are refused. Later reads of
        // the offset table rely on this check.
        if (numObjects_ == 0 || top >= numObjects_ || offsetTable_ > t ||
            numObjects_ > (t - offsetTable_) / offsetSize_)
            return "bad binary property list offset table";
        uint64_t total = 0;
        std::string why = expand(top, 0, total);
        return why;
    }

private:
    // Reads n bytes, most significant first: 01 02 gives 258. It does no bounds check, so callers
    // must have established that at + n lies inside the list.
    uint64_t be(uint64_t at, unsigned n) const {
        uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(b_[at + i]);
        return v;
    }

    std::string expand(uint64_t obj, int depth, uint64_t& out) {
        if (depth > kPropertyListMaxDepth) return "property list nested deeper than " + std::to_string(kPropertyListMaxDepth);
        // References come from the file, so each is checked before it indexes the offset table.
        if (obj >= numObjects_) return "binary property list refers to a missing object";
        auto known = memo_.find(obj);
        if (known != memo_.end()) {
            // An object still marked as visiting is an ancestor of this reference, so the graph
            // has a cycle. A finished one just returns its stored size.
            if (known->second == kVisiting) return "binary property list refers to itself";
            out = known->second;
            return {};
        }
        uint64_t offset = be(offsetTable_ + obj * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= b_.size() - 32) return "binary property list object outside the list";
        uint8_t marker = static_cast<uint8_t>(b_[offset]);
        uint8_t kind = marker >> 4;
        // Other kinds hold no references that this walk follows, so they count as one object and
        // their contents are not examined here.
        if (kind != 0xA && kind != 0xC && kind != 0xD) {
            memo_[obj] = 1;
            out = 1;
            return {};
        }
        uint64_t count = marker & 0x0F;
        uint64_t at = offset + 1;
        // A low nibble of 0x0F means the real count follows as an integer object, whose own low
        // nibble gives its width as a power of two. A marker of 0x11 means two bytes, so 01 00
        // after it gives a count of 256 and the references start three bytes further on.
        if (count == 0x0F) {
            if (at >= b_.size()) return "binary property list object outside the list";
            uint8_t intMarker = static_cast<uint8_t>(b_[at]);
            unsigned n = 1u << (intMarker & 0x0F);
            if ((intMarker >> 4) != 0x1 || n > 8 || at + 1 + n > b_.size()) return "bad binary property list count";
            count = be(at + 1, n);
            at += 1 + n;
        }
        // Kind 0xD stores two references per entry, a key and a value.
        uint64_t refs = kind == 0xD ? count * 2 : count;
        // The count is tested against the list size first: a huge count could wrap when doubled or
        // multiplied by refSize_ and then pass the second test.
        if (count > b_.size() || at + refs * refSize_ > b_.size()) return "binary property list object outside the list";
        // The mark must be set before descending, or a list that contains itself would recurse
        // until the depth limit instead of being reported as a cycle.
        memo_[obj] = kVisiting;
        uint64_t total = 1;
        for (uint64_t i = 0; i < refs; ++i) {
            uint64_t child = 0;
            std::string why = expand(be(at + i * refSize_, refSize_), depth + 1, child);
            if (!why.empty()) return why;
            total += child;
            // Checked after each child, so the walk stops early and the sum stays small: stored
            // sizes never exceed the limit and so cannot be mistaken for kVisiting.
            if (total > kMaxExpandedObjects)
                return "binary property list expands past " + std::to_string(kMaxExpandedObjects) + " objects";
        }
        memo_[obj] = total;
        out = total;
        return {};
    }

    static constexpr uint64_t kVisiting = ~uint64_t{0};
    std::string_view b_;
    uint8_t offsetSize_ = 0, refSize_ = 0;
    uint64_t numObjects_ = 0, offsetTable_ = 0;
    std::unordered_map<uint64_t, uint64_t> memo_;
};

}  // namespace

std::optional<Value> parsePropertyList(std::string_view bytes, ErrorRef error, PropertyListFormat* format) {
    CLocaleScope cLocale;
    // Size comes first because libplist takes 32-bit lengths; the limit must stay within that
    // range for the casts below to keep the full size.
    if (bytes.size() > kPropertyListMaxBytes) {
        setError(error, corrupt("property list too large (" + std::to_string(bytes.size()) + " bytes)"));
        return std::nullopt;
    }
    if (bytes.empty()) {
        setError(error, corrupt("empty property list"));
        return std::nullopt;
    }
    bool binary = plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0;
    if (binary) {
        // This has to run before plist_from_bin, which would already do the expansion that the
        // check guards against.
        std::string why = BinaryShape(bytes).check();
        if (!why.empty()) {
            setError(error, corrupt(why));
            return std::nullopt;
        }
    }
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    else
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) {
        setError(error, corrupt(std::string("not a well-formed ") + (binary ? "binary" : "XML") + " property list"));
        return std::nullopt;
    }
    // From here on the tree is freed on each return path.
    PlistHolder holder(root);
    if (binary) {
        // libplist asserts (aborts) when asked for a dictionary key that holds a NUL byte, which
        // a binary list can carry; its XML form cannot, so binary lists go through XML first.
        char* xml = nullptr;
        uint32_t xmlLength = 0;
        plist_to_xml(root, &xml, &xmlLength);
        plist_t viaXml = nullptr;
        if (xml) plist_from_xml(xml, xmlLength, &viaXml);
        plist_to_xml_free(xml);
        // Also covers a failed conversion to XML, since viaXml then stays null.
        if (!viaXml) {
            setError(error, corrupt("not a well-formed binary property list"));
            return std::nullopt;
        }
        // reset frees the first tree, so root must be pointed at the new one before it is used
        // again.
        holder.reset(viaXml);
        root = viaXml;
    }
    Value out;
    if (!fromNode(root, 0, out)) {
        setError(error, corrupt("property list nested deeper than " + std::to_string(kPropertyListMaxDepth)));
        return std::nullopt;
    }
    // Reports the encoding of the input, so a binary list is still Binary after its detour through
    // XML. It is written only on success.
    if (format) *format = binary ? PropertyListFormat::Binary : PropertyListFormat::Xml;
    return out;
}

// A regular file only, opened without waiting (a FIFO there is no property list).
std::optional<std::string> readFileBytes(const std::string& path, size_t maxBytes, ErrorRef error) {
    std::string bytes;
    bool opened = false;
    const int e = station::files::ReadRegularFile(path, bytes, static_cast<int64_t>(maxBytes), &opened);
    // The two cases for things that are not regular files come before the test of opened, so they
    // get the same wording whether or not the open itself succeeded.
    if (e == EISDIR) {
        setError(error, posixError(EISDIR, "cannot read " + path + " (not a regular file)"));
        return std::nullopt;
    }
    if (e == station::files::kNotRegular) {
        // A FIFO, device or socket: no errno tells that, so none is named.
        setError(error, Error::make(kPOSIXErrorDomain, EINVAL, "cannot read " + path + " (not a regular file)"));
        return std::nullopt;
    }
    // opened separates a failure to open from one that came later, while reading.
    if (e != 0 && !opened) {
        setError(error, posixError(e, "cannot open " + path));
        return std::nullopt;
    }
    if (e == EFBIG) {
        setError(error, posixError(EFBIG, path + " is larger than " + std::to_string(maxBytes) + " bytes"));
        return std::nullopt;
    }
    if (e != 0) {
        setError(error, posixError(e, "cannot read " + path));
        return std::nullopt;
    }
    return bytes;
}

std::optional<Value> readPropertyList(const std::string& path, ErrorRef error, PropertyListFormat* format) {
    std::optional<std::string> bytes = readFileBytes(path, kPropertyListMaxBytes, error);
    if (!bytes) return std::nullopt;
    // The parse error is caught locally so that the path can be put in front of it, even when the
    // caller passed no error. Each failing return of parsePropertyList sets it, so it can be
    // dereferenced below. Read errors already name the path and pass straight through.
    ErrorPtr parseError;
    std::optional<Value> value = parsePropertyList(*bytes, &parseError, format);
    if (!value)
        setError(error, Error::make(parseError->domain(), parseError->code(), path + ": " + parseError->description()));
    return value;
}

std::optional<std::string> serializePropertyList(const Value& value, PropertyListFormat format, ErrorRef error) {
    CLocaleScope cLocale;
    PlistHolder root(toNode(value));
    if (!root) {
        setError(error, Error::make(kFoundationErrorDomain, kPropertyListWriteInvalidError,
                                    "value cannot be written as a property list (it holds a null or an "
                                    "out-of-range date)"));
        return std::nullopt;
    }
    char* out = nullptr;
    uint32_t len = 0;
    if (format == PropertyListFormat::Xml) {
        plist_to_xml(root.get(), &out, &len);
    } else {
        plist_to_bin(root.get(), &out, &len);
    }
    // The bytes are copied out because the buffer belongs to libplist and must go back through the
    // free function that matches its writer.
    std::string bytes(out ? out : "", out ? len : 0);
    if (format == PropertyListFormat::Xml)
        plist_to_xml_free(out);
    else
        plist_to_bin_free(out);
    return bytes;
}

// Replaced whole (files/Files.h): the path holds the previous list until the new one is whole.
bool writeFileAtomically(const std::string& path, std::string_view bytes, ErrorRef error) {
    if (const int e = station::files::ReplaceFile(path, bytes); e != 0) {
        setError(error, posixError(e, "cannot write " + path));
        return false;
    }
    return true;
}

bool writePropertyList(const Value& value, const std::string& path, PropertyListFormat format, ErrorRef error) {
    std::optional<std::string> bytes = serializePropertyList(value, format, error);
    // Serializing finishes before the file is touched, so a value that cannot be written leaves
    // the existing file as it was.
    return bytes && writeFileAtomically(path, *bytes, error);
}

}  // namespace foundation
