#pragma once
// sptr_t: the intrusive pointer every value handle holds. The count lives in the payload and
// changes atomically, so handles that share a payload may live on different threads.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>

// The reference count of a shared payload. A copied payload starts uncounted: it is a new object
// that no pointer holds yet.
struct ref_counted_t__ {
    ref_counted_t__() noexcept = default;
    ref_counted_t__(const ref_counted_t__&) noexcept {}
    ref_counted_t__& operator=(const ref_counted_t__&) = delete;

    std::atomic<int32_t> m_refcnt{0};
};

struct ref_counted_t : virtual ref_counted_t__ {};

// Frees a payload whose last reference is gone.
template <class T>
void release_payload(T* payload) noexcept {
    delete payload;
}

template <class T>
class sptr_t {
public:
    sptr_t() noexcept = default;
    explicit sptr_t(T* payload) noexcept : m_ptr(payload) { m_incref(payload); }
    sptr_t(const sptr_t& other) noexcept : m_ptr(other.m_ptr) { m_incref(m_ptr); }
    sptr_t(sptr_t&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    sptr_t(const sptr_t<U>& other) noexcept : m_ptr(other.get()) {
        m_incref(m_ptr);
    }
    ~sptr_t() { m_decref(m_ptr); }

    // The new payload is counted before the old one is dropped, so assigning a pointer to itself
    // (or to a payload that only the old one keeps alive) is safe.
    sptr_t& operator=(const sptr_t& other) noexcept { return replace(other.m_ptr); }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    sptr_t& operator=(const sptr_t<U>& other) noexcept {
        return replace(other.get());
    }
    sptr_t& operator=(sptr_t&& other) noexcept {
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = std::exchange(other.m_ptr, nullptr);
            m_decref(old);
        }
        return *this;
    }
    sptr_t& operator=(T* payload) noexcept {
        if (payload != m_ptr) replace(payload);
        return *this;
    }

    // A pointer on a payload just made, which no other pointer or thread can reach yet: its count
    // is set to one by a plain store, without the atomic step (a locked instruction, some 20
    // cycles) that a shared payload's count needs.
    static sptr_t adopt_new(T* payload) noexcept {
        sptr_t pointer;
        payload->m_refcnt.store(1, std::memory_order_relaxed);
        pointer.m_ptr = payload;
        return pointer;
    }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    static void m_incref(T* t) noexcept {
        if (t) t->m_refcnt.fetch_add(1, std::memory_order_relaxed);
    }
    // Frees the payload with its last reference (through release_payload, which a payload type
    // without a virtual destructor declares beside it). A count that was not positive means the
    // library's own counting is broken: stop rather than free twice.
    static void m_decref(T* t) noexcept {
        if (!t) return;
        // The only pointer left: no other thread holds one to copy, so the payload is freed
        // without the atomic step. The acquire pairs with the release of every other pointer's
        // drop, so their changes are seen before the payload goes. In a tree most payloads have
        // one pointer, their container's.
        if (t->m_refcnt.load(std::memory_order_acquire) == 1) {
            release_payload(t);
            return;
        }
        const int32_t before = t->m_refcnt.fetch_sub(1, std::memory_order_acq_rel);
        if (before <= 0) {
            std::fprintf(stderr, "m_decref: Assertion `t->m_refcnt > 0' failed.\n");
            std::abort();
        }
        if (before == 1) release_payload(t);
    }

private:
    sptr_t& replace(T* payload) noexcept {
        m_incref(payload);
        T* old = m_ptr;
        m_ptr = payload;
        m_decref(old);
        return *this;
    }

    T* m_ptr = nullptr;
};
