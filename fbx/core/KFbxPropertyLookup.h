#pragma once
// Repeated lookups of a fixed list of top-level properties by name. Objects of one
// class start from the same class page, where each name sits at the same index, so
// the names are resolved once per class page and later objects are read by index.
#include "fbx/core/KFbxProperty.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace fbx {
class KFbxObject;

class KFbxPropertyLookup {
public:
    KFbxPropertyLookup(std::initializer_list<const char*> names);
    KFbxPropertyLookup(const KFbxPropertyLookup&) = delete;
    KFbxPropertyLookup& operator=(const KFbxPropertyLookup&) = delete;

    int Count() const { return static_cast<int>(mNames.size()); }
    // The properties of `object` with the list's names, in list order: exactly what
    // `object.FindProperty(name)` gives for each (invalid where there is none).
    void Find(const KFbxObject& object, KFbxProperty* out) const;
    // Whether every property of the list reads its value from the class page on
    // `object`: the object has set none of them and has none of its own by those
    // names. Objects for which this holds with the same class page read the same values.
    bool AllInherited(const KFbxObject& object) const;
    // The class page `object` starts from (null when it has none), to key what callers
    // keep per class page.
    static const std::shared_ptr<detail::PropertyPage>& ClassPage(const KFbxObject& object);

private:
    // Resolves the names on `base` unless they are resolved there already; mMutex held.
    void Resolve(const std::shared_ptr<detail::PropertyPage>& base) const;
    std::vector<const char*> mNames;
    mutable std::mutex mMutex;
    // The class page the indices were resolved on. A weak reference: it keeps the
    // page's control block, so a later page can never be taken for this one.
    mutable std::weak_ptr<detail::PropertyPage> mPage;
    mutable std::uint64_t mRevision = 0;
    mutable std::vector<int> mIndex;  // -1: not on the class page
    mutable std::vector<char> mMember;  // by class-page index: a property of the list sits there
    mutable bool mAllOnPage = false;
};

}  // namespace fbx
