#pragma once

#include "koru/Referenced.h"
#include "koru/ref_ptr.h"

namespace koru {

// Weak reference: does not keep the object alive and reads as empty once the
// object is deleted. lock() gives a counted reference if the object still lives.
template <class T>
class observer_ptr {
public:
    observer_ptr() = default;
    observer_ptr(T* ptr) { reset(ptr); }
    observer_ptr(const ref_ptr<T>& rp) { reset(rp.get()); }
    observer_ptr(const observer_ptr& op) : _block(op._block), _ptr(op._ptr) {
        if (_block) _block->addRef();
    }
    observer_ptr& operator=(const observer_ptr& op) {
        if (this != &op) {
            if (op._block) op._block->addRef();
            clear();
            _block = op._block;
            _ptr = op._ptr;
        }
        return *this;
    }
    observer_ptr& operator=(T* ptr) {
        reset(ptr);
        return *this;
    }
    ~observer_ptr() { clear(); }

    // Counted reference to the object, empty if it is gone.
    ref_ptr<T> lock() const {
        if (!_block) return {};
        const Referenced* obj = _block->lockObject();
        if (!obj) return {};
        ref_ptr<T> result(_ptr);
        obj->unref_nodelete();
        return result;
    }
    // True while the object lives.
    bool valid() const { return _block && _block->peekObject() != nullptr; }
    // Raw pointer, only safe while someone else keeps the object alive.
    T* get() const { return valid() ? _ptr : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

private:
    void reset(T* ptr) {
        clear();
        if (ptr) {
            _block = ptr->getOrCreateObserverBlock();
            _block->addRef();
            _ptr = ptr;
        }
    }
    void clear() {
        if (_block) _block->release();
        _block = nullptr;
        _ptr = nullptr;
    }

    ObserverBlock* _block = nullptr;
    T* _ptr = nullptr;
};

} // namespace koru
