#include "fbx/core/KFbxPropertyLookup.h"

#include "fbx/core/KFbxObject.h"

namespace fbx {

KFbxPropertyLookup::KFbxPropertyLookup(std::initializer_list<const char*> names) : mNames(names) {}

const std::shared_ptr<detail::PropertyPage>& KFbxPropertyLookup::ClassPage(const KFbxObject& object) {
    return object.GetRootProperty().GetPage()->base;
}

void KFbxPropertyLookup::Resolve(const std::shared_ptr<detail::PropertyPage>& base) const {
    // The page's revision changes when a property of it is destroyed, so indices
    // resolved at the same revision are still valid.
    const std::uint64_t revision = base->ChainRevision();
    if (!mPage.owner_before(base) && !base.owner_before(mPage) && mRevision == revision) return;
    mPage = base;
    mRevision = revision;
    mIndex.assign(mNames.size(), -1);
    mMember.assign(base->Count(), 0);
    mAllOnPage = true;
    for (std::size_t k = 0; k < mNames.size(); ++k) {
        const int i = base->FindChild(0, mNames[k], true);
        mIndex[k] = i;
        if (i >= 0) mMember[i] = 1;
        else mAllOnPage = false;
    }
}

void KFbxPropertyLookup::Find(const KFbxObject& object, KFbxProperty* out) const {
    detail::PropertyPage* page = object.GetRootProperty().GetPage();
    const std::shared_ptr<detail::PropertyPage>& base = page->base;
    const int n = Count();
    if (!base) {
        for (int k = 0; k < n; ++k) out[k] = object.FindProperty(mNames[k]);
        return;
    }
    std::lock_guard lock(mMutex);
    Resolve(base);
    // A name on the class page is found there first, as a lookup by name does;
    // the others may be the object's own properties.
    for (int k = 0; k < n; ++k)
        out[k] = mIndex[k] >= 0 ? KFbxProperty(page, mIndex[k]) : object.FindProperty(mNames[k]);
}

bool KFbxPropertyLookup::AllInherited(const KFbxObject& object) const {
    const detail::PropertyPage* page = object.GetRootProperty().GetPage();
    const std::shared_ptr<detail::PropertyPage>& base = page->base;
    if (!base) return false;
    std::lock_guard lock(mMutex);
    Resolve(base);
    if (!mAllOnPage) return false;
    const int members = static_cast<int>(mMember.size());
    for (const detail::PropertyOverride& o : page->overrides)
        if ((o.mask & detail::PropertyOverride::kValue) && o.index < members && mMember[o.index]) return false;
    return true;
}

}  // namespace fbx
