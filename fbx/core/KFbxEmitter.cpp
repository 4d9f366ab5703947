/*
 * Numbers event types by name and keeps each emitter's handlers in the order they were added.
 */
#include "fbx/core/KFbxEmitter.h"

#include <map>
#include <mutex>
#include <string>

namespace fbx {

int FbxEventTypeId(const char* name) {
    static std::mutex mutex;
    static auto* ids = new std::map<std::string, int>;
    std::lock_guard lock(mutex);
    // An existing name keeps its number; a new one gets the map size plus one, so the first two
    // names get 1 and 2. Null shares the number of the empty name.
    auto [it, added] = ids->emplace(name ? name : "", static_cast<int>(ids->size()) + 1);
    (void)added;
    return it->second;
}

int KFbxEmitter::AddEventHandler(int eventTypeId, KFbxEventHandler handler) {
    if (!handler) return 0;
    if (!mHandlers) mHandlers = std::make_unique<std::vector<Entry>>();
    // Counts up and is not reused after a removal; 0 is left to mean a refused empty handler.
    const int handle = ++mNext;
    mHandlers->push_back(Entry{handle, eventTypeId, std::move(handler)});
    return handle;
}

bool KFbxEmitter::RemoveEventHandler(int handle) {
    if (!mHandlers) return false;
    for (auto it = mHandlers->begin(); it != mHandlers->end(); ++it)
        if (it->handle == handle) {
            mHandlers->erase(it);
            return true;
        }
    return false;
}

void KFbxEmitter::Emit(const KFbxEventBase& event) const {
    if (!mHandlers) return;
    const int type = event.GetTypeId();
    // A handler may add or remove handlers: work on a copy of the matching ones.
    std::vector<KFbxEventHandler> calls;
    for (const Entry& e : *mHandlers)
        if (e.type == type) calls.push_back(e.fn);
    // A handler removed during this loop is still called; one added waits for the next Emit.
    for (const auto& fn : calls) fn(event);
}

}  // namespace fbx
