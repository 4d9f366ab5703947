#include "koru/Referenced.h"

namespace koru {

Referenced::Referenced() = default;

Referenced::Referenced(const Referenced&) {}

Referenced::~Referenced() {
    ObserverBlock* block = _observerBlock.load(std::memory_order_acquire);
    if (block) {
        {
            std::lock_guard<std::mutex> lock(block->_mutex);
            block->_object = nullptr;
        }
        block->release();
    }
}

int Referenced::ref() const { return _refCount.fetch_add(1, std::memory_order_acq_rel) + 1; }

int Referenced::unref() const {
    int newCount = _refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (newCount == 0) signalDelete();
    return newCount;
}

int Referenced::unref_nodelete() const { return _refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

void Referenced::signalDelete() const {
    ObserverBlock* block = _observerBlock.load(std::memory_order_acquire);
    if (block) {
        // Observers that hold the block's mutex see the object as gone from
        // here on; a count that reached 0 is never raised again (lockObject
        // only adds to a positive count), so the object is deleted once.
        std::lock_guard<std::mutex> lock(block->_mutex);
        block->_object = nullptr;
    }
    delete this;
}

ObserverBlock* Referenced::getOrCreateObserverBlock() const {
    ObserverBlock* block = _observerBlock.load(std::memory_order_acquire);
    if (block) return block;
    auto* fresh = new ObserverBlock(this);
    if (_observerBlock.compare_exchange_strong(block, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return block;
}

const Referenced* ObserverBlock::lockObject() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_object) return nullptr;
    std::atomic<int>& count = _object->_refCount;
    int c = count.load(std::memory_order_acquire);
    while (c > 0) {
        if (count.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) return _object;
    }
    return nullptr;
}

} // namespace koru
