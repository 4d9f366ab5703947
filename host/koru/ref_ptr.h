/*
 * Intrusive smart pointer: the count lives in the object, and this class only calls ref(), unref()
 * and unref_nodelete() on it. Copies add a reference, moves transfer one, and destruction drops
 * one. Since the count is in the object, several ref_ptrs may be made independently from the same
 * raw pointer.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

namespace koru {

// Counted reference to a Referenced object: holding one keeps the object alive.
template <class T>
class ref_ptr {
public:
    using element_type = T;

    ref_ptr() noexcept = default;
    ref_ptr(std::nullptr_t) noexcept {}
    ref_ptr(T* ptr) : _ptr(ptr) {
        if (_ptr) _ptr->ref();
    }
    // Needed beside the template below: a template is never a copy constructor, and the declared
    // move constructor would otherwise leave copying deleted.
    ref_ptr(const ref_ptr& rp) : _ptr(rp._ptr) {
        if (_ptr) _ptr->ref();
    }
    template <class U>
    ref_ptr(const ref_ptr<U>& rp) : _ptr(rp.get()) {
        if (_ptr) _ptr->ref();
    }
    // Transfers the reference without touching the count; emptying rp keeps its destructor from
    // dropping it.
    ref_ptr(ref_ptr&& rp) noexcept : _ptr(rp._ptr) { rp._ptr = nullptr; }
    ~ref_ptr() {
        if (_ptr) _ptr->unref();
        _ptr = nullptr;
    }

    ref_ptr& operator=(const ref_ptr& rp) {
        assign(rp._ptr);
        return *this;
    }
    template <class U>
    ref_ptr& operator=(const ref_ptr<U>& rp) {
        assign(rp.get());
        return *this;
    }
    ref_ptr& operator=(ref_ptr&& rp) noexcept {
        // Without this test a self-move would null the pointer and drop the reference.
        if (this != &rp) {
            T* old = _ptr;
            _ptr = rp._ptr;
            rp._ptr = nullptr;
            // Dropped last, when this pointer already holds its new value, because unref() may run
            // a destructor.
            if (old) old->unref();
        }
        return *this;
    }
    ref_ptr& operator=(T* ptr) {
        assign(ptr);
        return *this;
    }

    T& operator*() const { return *_ptr; }
    T* operator->() const { return _ptr; }
    T* get() const { return _ptr; }
    bool valid() const { return _ptr != nullptr; }
    bool operator!() const { return _ptr == nullptr; }
    explicit operator bool() const { return _ptr != nullptr; }
    operator T*() const { return _ptr; }

    // Gives up the reference without deleting the object; the caller becomes
    // responsible for it (count decremented, object kept even at count 0).
    T* release() {
        T* tmp = _ptr;
        if (_ptr) _ptr->unref_nodelete();
        _ptr = nullptr;
        return tmp;
    }
    void swap(ref_ptr& rp) noexcept { std::swap(_ptr, rp._ptr); }

private:
    void assign(T* ptr) {
        // Reassigning the same object leaves its count untouched.
        if (_ptr == ptr) return;
        T* old = _ptr;
        _ptr = ptr;
        if (_ptr) _ptr->ref();
        // Unref last so that assigning a child of the old object is safe.
        if (old) old->unref();
    }

    T* _ptr = nullptr;
};

template <class T, class U>
inline bool operator==(const ref_ptr<T>& a, const ref_ptr<U>& b) { return a.get() == b.get(); }
template <class T, class U>
inline bool operator==(const ref_ptr<T>& a, U* b) { return a.get() == b; }
template <class T>
inline bool operator==(const ref_ptr<T>& a, std::nullptr_t) { return a.get() == nullptr; }
// std::less gives a consistent order even for pointers to unrelated objects, which plain `<` does
// not guarantee.
template <class T, class U>
inline bool operator<(const ref_ptr<T>& a, const ref_ptr<U>& b) { return std::less<const void*>()(a.get(), b.get()); }

template <class T, class Y>
inline ref_ptr<T> static_pointer_cast(const ref_ptr<Y>& rp) { return static_cast<T*>(rp.get()); }
// Empty when the object is not a T; rp keeps its own reference either way.
template <class T, class Y>
inline ref_ptr<T> dynamic_pointer_cast(const ref_ptr<Y>& rp) { return dynamic_cast<T*>(rp.get()); }

} // namespace koru
