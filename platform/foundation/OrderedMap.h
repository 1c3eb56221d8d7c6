#pragma once
// A map from text keys to values that keeps the order in which keys were first inserted.
// Replacing the value of an existing key keeps its place. Lookups are linear: the maps of the
// station's configuration hold tens of entries.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foundation {

template <class V>
class OrderedMap {
public:
    using Entry = std::pair<std::string, V>;
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries) {
        for (const Entry& e : entries) set(e.first, e.second);
    }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    bool contains(std::string_view key) const { return indexOf(key) != npos; }

    // The value of the key, or null when the key is absent.
    const V* find(std::string_view key) const {
        size_t i = indexOf(key);
        return i == npos ? nullptr : &entries_[i].second;
    }
    V* find(std::string_view key) {
        size_t i = indexOf(key);
        return i == npos ? nullptr : &entries_[i].second;
    }

    // Stores the value under the key: in place when present, at the end otherwise.
    V& set(std::string_view key, V value) {
        size_t i = indexOf(key);
        if (i != npos) {
            entries_[i].second = std::move(value);
            return entries_[i].second;
        }
        entries_.emplace_back(std::string(key), std::move(value));
        return entries_.back().second;
    }

    // The value of the key, inserted as a default value at the end when absent.
    V& operator[](std::string_view key) {
        size_t i = indexOf(key);
        if (i != npos) return entries_[i].second;
        entries_.emplace_back(std::string(key), V());
        return entries_.back().second;
    }

    bool remove(std::string_view key) {
        size_t i = indexOf(key);
        if (i == npos) return false;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }

    void clear() { entries_.clear(); }

    // Adds every entry of the other map, replacing the values of keys present in both.
    void addEntriesFrom(const OrderedMap& other) {
        for (const Entry& e : other.entries_) set(e.first, e.second);
    }

    std::vector<std::string> keys() const {
        std::vector<std::string> result;
        result.reserve(entries_.size());
        for (const Entry& e : entries_) result.push_back(e.first);
        return result;
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    // Equal when both hold the same keys with equal values, in whatever order.
    bool operator==(const OrderedMap& other) const {
        if (entries_.size() != other.entries_.size()) return false;
        for (const Entry& e : entries_) {
            const V* theirs = other.find(e.first);
            if (!theirs || !(*theirs == e.second)) return false;
        }
        return true;
    }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);
    size_t indexOf(std::string_view key) const {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) return i;
        return npos;
    }

    std::vector<Entry> entries_;
};

}  // namespace foundation
