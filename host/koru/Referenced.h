#pragma once

#include <atomic>
#include <mutex>

#include "koru/Export.h"

namespace koru {

class ObserverBlock;

// Base of every reference-counted host object. The count starts at 0; the
// object deletes itself when the last reference goes (unref reaching 0).
// Counting is atomic, so references may be taken on several threads.
class KORU_EXPORT Referenced {
public:
    Referenced();
    // A copy is a new object: it starts with its own count of 0 and no observers.
    Referenced(const Referenced&);
    Referenced& operator=(const Referenced&) { return *this; }

    // Adds a reference; returns the new count.
    int ref() const;
    // Drops a reference and deletes the object when the count reaches 0;
    // returns the new count.
    int unref() const;
    // Drops a reference without deleting the object (used to hand an object
    // out of a ref_ptr); returns the new count.
    int unref_nodelete() const;
    int referenceCount() const { return _refCount.load(std::memory_order_acquire); }

    // Shared block that observer_ptr uses to learn that the object is gone.
    ObserverBlock* getOrCreateObserverBlock() const;

protected:
    virtual ~Referenced();

private:
    friend class ObserverBlock;
    void signalDelete() const;

    mutable std::atomic<int> _refCount{0};
    mutable std::atomic<ObserverBlock*> _observerBlock{nullptr};
};

// Weak-reference record shared by an object and its observers. It outlives the
// object as long as an observer holds it.
class KORU_EXPORT ObserverBlock {
public:
    explicit ObserverBlock(const Referenced* obj) : _object(obj) {}
    void addRef() { _count.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    // Returns the object with one reference added, or nullptr if it is gone
    // or being deleted.
    const Referenced* lockObject();
    const Referenced* peekObject() const { return _object; }

private:
    friend class Referenced;
    std::mutex _mutex;
    const Referenced* _object;
    std::atomic<int> _count{1};
};

} // namespace koru
