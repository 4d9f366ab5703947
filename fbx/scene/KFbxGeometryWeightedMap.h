#pragma once
// A weighted mapping between the control points of two geometries (registered and
// carried; nothing in this system builds one from a file).
#include <vector>

#include "fbx/core/KFbxObject.h"

namespace fbx {

class KFbxGeometryWeightedMap : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxGeometryWeightedMap, KFbxObject)
public:
    struct Entry {
        int mSource;
        int mDestination;
        double mWeight;
    };
    const std::vector<Entry>& GetEntries() const { return mEntries; }
    void SetEntries(std::vector<Entry> e) { mEntries = std::move(e); }

protected:
    KFbxGeometryWeightedMap(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    std::vector<Entry> mEntries;
};

}  // namespace fbx
