#pragma once
// Storage of properties. A page holds the properties defined in it and, for inherited
// ones (those of its base page, the class template), only what was set on this page.
#include "fbx/core/KFbxConnectionPoint.h"
#include "fbx/core/KFbxDataType.h"
#include "fbx/core/KFbxValue.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fbx {
class KFbxObject;
namespace detail {

// Interned property names (process-wide; released with the class registry).
const char* InternName(const char* name);
void ReleaseInternedNames();

struct PropertyExtra {
    std::string label;
    bool hasMin = false, hasMax = false;
    Value min, max;
    bool hasEnums = false;
    std::vector<std::string> enums;
};

struct PropertyDef {
    const char* name = nullptr;  // interned
    KFbxDataType type;
    int parent = -1;
    std::uint32_t flags = 0;
    bool destroyed = false;
    Value value;
    std::vector<int> children;  // children defined in the same page, in creation order
    int nextSibling = -1;       // next child of the same parent defined in the same page
    std::unique_ptr<PropertyExtra> extra;
};

struct PropertyOverride {
    enum Mask : std::uint8_t { kValue = 1, kFlags = 2, kLabel = 4, kMin = 8, kMax = 16, kEnums = 32 };
    int index = 0;
    std::uint8_t mask = 0;
    std::uint32_t flags = 0;
    Value value;
    std::unique_ptr<PropertyExtra> extra;
};

// Open-addressing index (parent, name) -> property index, for the properties of one page.
class NameIndex {
public:
    void Insert(std::uint32_t hash, int index);
    void Erase(int index);
    bool Empty() const { return mSlots.empty(); }
    template <class Pred>
    int Find(std::uint32_t hash, Pred&& matches) const {
        if (mSlots.empty()) return -1;
        const std::size_t mask = mSlots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = mSlots[i];
            if (s.index == kEmpty) return -1;
            if (s.index >= 0 && s.hash == hash && matches(s.index)) return s.index;
        }
    }
    static std::uint32_t Hash(int parent, const char* name);

private:
    static constexpr int kEmpty = -1, kErased = -2;
    struct Slot {
        std::uint32_t hash;
        int index;
    };
    void Grow();
    std::vector<Slot> mSlots;
    std::size_t mUsed = 0;
};

class PropertyPage {
public:
    PropertyPage() = default;
    PropertyPage(const PropertyPage&) = delete;
    PropertyPage& operator=(const PropertyPage&) = delete;
    ~PropertyPage();

    // A template page: its root (index 0) is named after the class.
    void InitRoot(const char* rootName);
    // An instance page of `base`.
    void InitInstance(std::shared_ptr<PropertyPage> base);
    // Deep copy of another page's own content onto this (instance) page.
    void CopyOwnContent(const PropertyPage& from);
    // Moves everything but connection points to `dst` and leaves this page empty.
    void MoveContentTo(PropertyPage& dst);
    // Releases the page's storage (connection points must be gone).
    void Clear();

    int Count() const { return baseCount + static_cast<int>(defs.size()); }
    bool IsValidIndex(int index) const {
        if (index < 0 || index >= Count()) return false;
        const PropertyDef* d = Def(index);
        return d && !d->destroyed;
    }
    // The definition of a property, found through the base chain.
    const PropertyDef* Def(int index) const {
        const PropertyPage* p = this;
        while (p) {
            if (index >= p->baseCount) {
                const int local = index - p->baseCount;
                return local < static_cast<int>(p->defs.size()) ? &p->defs[local] : nullptr;
            }
            p = p->base.get();
        }
        return nullptr;
    }
    PropertyDef* LocalDef(int index) { return index >= baseCount && index < Count() ? &defs[index - baseCount] : nullptr; }
    const PropertyOverride* FindOverride(int index) const;
    PropertyOverride& EnsureOverride(int index);
    void DropOverride(int index, std::uint8_t bits);

    // Values and attributes through the chain.
    const Value* FindValue(int index) const;
    std::uint32_t GetFlags(int index) const;
    const PropertyExtra* FindExtra(int index, std::uint8_t bit) const;
    // Owned-extra for writing a bit (copies the inherited extra data first).
    PropertyExtra& EditExtra(int index, std::uint8_t bit);

    int Create(int parent, const char* name, const KFbxDataType& type, const char* label);
    int FindChild(int parent, const char* name, bool caseSensitive) const;
    void Children(int parent, std::vector<int>& out) const;
    int ChildCount(int parent) const;
    int ChildAt(int parent, int i) const;
    // First child and next sibling in tree order (constant time per step).
    int FirstChild(int parent) const;
    int NextSibling(int index) const;
    int ParentOf(int index) const;
    bool Destroy(int index);

    ConnectionPoint* Point(int index, bool create);
    // Calls f(index, point) for each property connection point that exists (not the
    // root's), in creation order.
    template <class F>
    void ForEachPoint(F&& f) {
        if (!mExtras) return;
        for (PointChunk* c = mExtras->points.get(); c; c = c->next.get())
            for (int i = 0; i < c->used; ++i)
                if (c->entries[i].index >= 0) f(c->entries[i].index, c->entries[i].point);
    }
    template <class F>
    void ForEachPoint(F&& f) const {
        const_cast<PropertyPage*>(this)->ForEachPoint(
            [&](int index, const ConnectionPoint& point) { f(index, point); });
    }
    bool HasPoints() const {
        bool any = false;
        ForEachPoint([&](int, const ConnectionPoint&) { any = true; });
        return any;
    }

    // Counts the changes to the values defined on this page and to its content, for
    // callers that keep what they read from a class page (see KFbxPropertyLookup).
    std::uint64_t revision = 0;
    // The revisions of this page and its bases together.
    std::uint64_t ChainRevision() const {
        std::uint64_t r = 0;
        for (const PropertyPage* p = this; p; p = p->base.get()) r += p->revision;
        return r;
    }

    KFbxObject* owner = nullptr;
    std::shared_ptr<PropertyPage> base;
    int baseCount = 0;
    std::vector<PropertyDef> defs;
    std::vector<PropertyOverride> overrides;  // sorted by index

private:
    // Property connection points, a few to an allocation; a point keeps its address for
    // the life of the page. A destroyed property's entry is left with index -1.
    struct PointEntry {
        int index = -1;
        ConnectionPoint point;
    };
    struct PointChunk {
        static constexpr int kSize = 4;
        int used = 0;
        std::unique_ptr<PointChunk> next;
        PointEntry entries[kSize];
    };
    struct Extras {
        NameIndex names;
        struct ExtraRange {
            int parent, first, last;
        };
        // First and last local child of each inherited parent (mostly the root alone);
        // the children between follow the sibling chain (nextSibling).
        OrderedList<ExtraRange, 1> extraRanges;
        std::unique_ptr<PointChunk> points;  // in creation order
        PointChunk* lastChunk = nullptr;
    };
    Extras& EnsureExtras();
    int FirstExtraChild(int parent) const;
    int SkipDestroyed(int index) const;
    std::unique_ptr<Extras> mExtras;
    friend struct PageAccess;
};

}  // namespace detail
}  // namespace fbx
