/*
 * Stores properties in flat vectors addressed by index, with a chain of base pages behind them:
 * indices below baseCount belong to the base, the rest to this page's defs. Reads walk from the
 * page towards its bases and stop at the first override or at the defining page, while
 * EnsureOverride and EditExtra keep changes local. Destroyed properties keep their slots, so
 * indices and sibling chains stay valid and walks skip them. Create needs a valid parent, so a
 * page must first get its root or base. Names come from one process-wide pool guarded by a mutex;
 * the pages themselves take no lock.
 */
#include "fbx/core/KFbxPropertyPage.h"

#include "fbx/core/KFbxObjectInternals.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <deque>
#include <string_view>
#include <unordered_set>

namespace fbx::detail {
namespace {

// The set is keyed by views of the strings it keeps, so that finding a name already
// interned (the usual case) builds no string.
struct InternPool {
    std::mutex mutex;
    std::unordered_set<std::string_view> names;
    std::deque<std::string> storage;  // never moves what it holds
};
InternPool& Pool() {
    // Allocated once and never deleted, so names can still be looked up while other static objects
    // are being destroyed.
    static auto* p = new InternPool;
    return *p;
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (Fold(*a) != Fold(*b)) return false;
    // Both strings must have ended here; otherwise one is only a prefix of the other. Folding
    // covers A to Z alone, so other bytes must match exactly.
    return *a == *b;
}

std::unique_ptr<PropertyExtra> CloneExtra(const std::unique_ptr<PropertyExtra>& e) {
    return e ? std::make_unique<PropertyExtra>(*e) : nullptr;
}

}  // namespace

// Returns one shared pointer per distinct text, with null treated as the empty string. The pointer
// stays valid until ReleaseInternedNames, which is why pages copy it freely and never free it.
const char* InternName(const char* name) {
    InternPool& p = Pool();
    const std::string_view key(name ? name : "");
    std::lock_guard lock(p.mutex);
    if (auto it = p.names.find(key); it != p.names.end()) return it->data();
    const std::string& kept = p.storage.emplace_back(key);
    // The view must be of the stored string, not of key, whose characters belong to the caller.
    p.names.insert(kept);
    return kept.c_str();
}

void ReleaseInternedNames() {
    InternPool& p = Pool();
    std::lock_guard lock(p.mutex);
    // The views go before the strings they point into. Every pointer handed out by InternName
    // dangles after this, so no page may read its names any more.
    p.names.clear();
    p.storage.clear();
}

// ---- NameIndex

std::uint32_t NameIndex::Hash(int parent, const char* name) {
    std::uint32_t h = 2166136261u;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(name); *s; ++s) h = (h ^ *s) * 16777619u;
    // Mixing in the parent spreads equal names under different parents over the table. The shift
    // below then folds high bits into the low ones, because the slot is picked from the low bits
    // alone.
    h ^= static_cast<std::uint32_t>(parent) * 0x9E3779B1u;
    h ^= h >> 15;
    return h;
}

// Doubles the table and reinserts the live entries, which is also when erased slots are dropped.
// The size stays a power of two, as the masks in Insert and Find require.
void NameIndex::Grow() {
    std::vector<Slot> old = std::move(mSlots);
    mSlots.assign(old.empty() ? 16 : old.size() * 2, Slot{0, kEmpty});
    mUsed = 0;
    for (const Slot& s : old)
        if (s.index >= 0) Insert(s.hash, s.index);
}

void NameIndex::Insert(std::uint32_t hash, int index) {
    // At most half of the slots are ever in use, so a probe always reaches an empty slot and Find
    // terminates. With 16 slots, eight entries fit and the ninth insertion grows the table to 32.
    if ((mUsed + 1) * 2 > mSlots.size()) Grow();
    const std::size_t mask = mSlots.size() - 1;
    std::size_t i = hash & mask;
    while (mSlots[i].index != kEmpty) i = (i + 1) & mask;
    mSlots[i] = Slot{hash, index};
    ++mUsed;
}

void NameIndex::Erase(int index) {
    for (Slot& s : mSlots)
        if (s.index == index) {
            s.index = kErased;  // keeps probe chains intact; counted in mUsed until the next growth
            return;
        }
}

// ---- PropertyPage

namespace {
// Most properties a page searches by a scan before it keeps a name index.
constexpr std::size_t kScanLimit = 8;
}  // namespace

PropertyPage::~PropertyPage() { Clear(); }

PropertyPage::Extras& PropertyPage::EnsureExtras() {
    if (!mExtras) mExtras = std::make_unique<Extras>();
    return *mExtras;
}

void PropertyPage::Clear() {
    // Raising the revision lets callers that cached values from this page notice the change.
    // Points are disconnected while they still exist, so that their peers are not left holding
    // pointers into freed chunks.
    ++revision;
    ForEachPoint([](int, ConnectionPoint& pt) { DisconnectAll(pt); });
    mExtras.reset();
    defs.clear();
    overrides.clear();
    base.reset();
    baseCount = 0;
}

void PropertyPage::InitRoot(const char* rootName) {
    Clear();
    PropertyDef root;
    root.name = InternName(rootName);
    root.type = DTCompound;
    defs.push_back(std::move(root));
}

void PropertyPage::InitInstance(std::shared_ptr<PropertyPage> b) {
    Clear();
    // The count is read before b is moved from. It fixes where this page's own indices start: on a
    // base of 10 properties, the first one created here gets index 10, stored in defs[0].
    baseCount = b ? b->Count() : 0;
    base = std::move(b);
    // Without a base the page gets a nameless root of its own, so index 0 exists in either case.
    if (!base) InitRoot("");
}

// Base and baseCount are taken over unchanged, so every index means the same on both pages and the
// name index can be copied as it is. Definitions and overrides are copied field by field because
// their extra data is uniquely owned. Connection points are not copied. The source must be another
// page, since this one is cleared first.
void PropertyPage::CopyOwnContent(const PropertyPage& from) {
    Clear();
    base = from.base;
    baseCount = from.baseCount;
    defs.reserve(from.defs.size());
    for (const PropertyDef& d : from.defs) {
        PropertyDef c;
        c.name = d.name;
        c.type = d.type;
        c.parent = d.parent;
        c.flags = d.flags;
        c.destroyed = d.destroyed;
        c.value = d.value;
        c.children = d.children;
        c.nextSibling = d.nextSibling;
        c.extra = CloneExtra(d.extra);
        defs.push_back(std::move(c));
    }
    overrides.clear();
    for (const PropertyOverride& o : from.overrides) {
        PropertyOverride c;
        c.index = o.index;
        c.mask = o.mask;
        c.flags = o.flags;
        c.value = o.value;
        c.extra = CloneExtra(o.extra);
        overrides.push_back(std::move(c));
    }
    if (from.mExtras) {
        Extras& e = EnsureExtras();
        e.names = from.mExtras->names;
        for (const auto& r : from.mExtras->extraRanges) e.extraRanges.push_back(r);
    }
}

void PropertyPage::MoveContentTo(PropertyPage& dst) {
    dst.Clear();
    dst.base = std::move(base);
    dst.baseCount = baseCount;
    dst.defs = std::move(defs);
    dst.overrides = std::move(overrides);
    dst.mExtras = std::move(mExtras);
    if (dst.mExtras) {
        dst.mExtras->points.reset();
        // lastChunk pointed into the chunks just released; left as it was, the next Point call
        // would write through it.
        dst.mExtras->lastChunk = nullptr;
    }
    base.reset();
    baseCount = 0;
    defs.clear();
    overrides.clear();
}

const PropertyOverride* PropertyPage::FindOverride(int index) const {
    auto it = std::lower_bound(overrides.begin(), overrides.end(), index,
                               [](const PropertyOverride& o, int i) { return o.index < i; });
    return it != overrides.end() && it->index == index ? &*it : nullptr;
}

// Inserts at the sorted position that the binary searches depend on. A new entry has mask 0 and so
// overrides nothing until the caller sets a bit. The reference is good only until overrides next
// changes.
PropertyOverride& PropertyPage::EnsureOverride(int index) {
    auto it = std::lower_bound(overrides.begin(), overrides.end(), index,
                               [](const PropertyOverride& o, int i) { return o.index < i; });
    if (it != overrides.end() && it->index == index) return *it;
    PropertyOverride o;
    o.index = index;
    return *overrides.insert(it, std::move(o));
}

void PropertyPage::DropOverride(int index, std::uint8_t bits) {
    auto it = std::lower_bound(overrides.begin(), overrides.end(), index,
                               [](const PropertyOverride& o, int i) { return o.index < i; });
    if (it == overrides.end() || it->index != index) return;
    // Clearing a bit makes reads fall through to the base again. For example, mask 3 (value and
    // flags) with bits 1 becomes 2, so the flags stay overridden; at 0 the entry is removed.
    it->mask = static_cast<std::uint8_t>(it->mask & ~bits);
    if (bits & PropertyOverride::kValue) it->value = Value();
    if (it->mask == 0) overrides.erase(it);
}

// The nearest page with a value override wins, and the defining page ends the walk. With baseCount
// 10, index 12 is read straight from defs[2], while index 3 tries this page's override first and
// then moves on to the base.
const Value* PropertyPage::FindValue(int index) const {
    for (const PropertyPage* p = this; p; p = p->base.get()) {
        if (index >= p->baseCount) {
            const int local = index - p->baseCount;
            return local < static_cast<int>(p->defs.size()) ? &p->defs[local].value : nullptr;
        }
        const PropertyOverride* o = p->FindOverride(index);
        if (o && (o->mask & PropertyOverride::kValue)) return &o->value;
    }
    return nullptr;
}

std::uint32_t PropertyPage::GetFlags(int index) const {
    for (const PropertyPage* p = this; p; p = p->base.get()) {
        if (index >= p->baseCount) {
            const int local = index - p->baseCount;
            return local < static_cast<int>(p->defs.size()) ? p->defs[local].flags : 0;
        }
        const PropertyOverride* o = p->FindOverride(index);
        // An override replaces the whole flag word; bits are not merged with those of the base.
        if (o && (o->mask & PropertyOverride::kFlags)) return o->flags;
    }
    return 0;
}

const PropertyExtra* PropertyPage::FindExtra(int index, std::uint8_t bit) const {
    for (const PropertyPage* p = this; p; p = p->base.get()) {
        if (index >= p->baseCount) {
            const int local = index - p->baseCount;
            return local < static_cast<int>(p->defs.size()) ? p->defs[local].extra.get() : nullptr;
        }
        const PropertyOverride* o = p->FindOverride(index);
        // The bit only selects which override counts. On the defining page the extra data is
        // returned whatever the bit, and it may be null.
        if (o && (o->mask & bit)) return o->extra.get();
    }
    return nullptr;
}

PropertyExtra& PropertyPage::EditExtra(int index, std::uint8_t /*bit*/) {
    if (PropertyDef* d = LocalDef(index)) {
        if (!d->extra) d->extra = std::make_unique<PropertyExtra>();
        return *d->extra;
    }
    constexpr std::uint8_t kAll = PropertyOverride::kLabel | PropertyOverride::kMin | PropertyOverride::kMax |
                                  PropertyOverride::kEnums;
    PropertyOverride& o = EnsureOverride(index);
    if (!o.extra) {
        // Copy what is inherited so that the other attributes read the same as before.
        const PropertyExtra* inherited = base ? base->FindExtra(index, kAll) : nullptr;
        o.extra = inherited ? std::make_unique<PropertyExtra>(*inherited) : std::make_unique<PropertyExtra>();
        // All four bits are set because the copied block now answers for label, limits and enums
        // together. Later changes to these on the base no longer show through here.
        o.mask |= kAll;
    }
    return *o.extra;
}

// Appends the definition, links it to its siblings and returns its index, or -1 for an invalid
// parent or null name. An existing child of the same name is not looked for, so callers must check
// with FindChild if names have to be unique.
int PropertyPage::Create(int parent, const char* name, const KFbxDataType& type, const char* label) {
    if (!IsValidIndex(parent) || !name) return -1;
    PropertyDef d;
    d.name = InternName(name);
    d.type = type;
    d.parent = parent;
    d.value.Reset(type.GetType());
    if (label && *label) {
        d.extra = std::make_unique<PropertyExtra>();
        d.extra->label = label;
    }
    const int index = Count();
    defs.push_back(std::move(d));
    // Looked up only after the push_back, which may have moved the definitions.
    if (PropertyDef* pd = LocalDef(parent)) {
        // Linking from the last listed child also bypasses destroyed ones behind it. With children
        // A, B, C and C destroyed, the list is A, B, and a new D is chained directly after B.
        if (!pd->children.empty()) defs[pd->children.back() - baseCount].nextSibling = index;
        pd->children.push_back(index);
    } else {
        // The parent lives in a base page that other pages may share, so its children list is left
        // alone and the addition is recorded here as a range.
        Extras& e = EnsureExtras();
        bool found = false;
        for (auto& r : e.extraRanges)
            if (r.parent == parent) {
                defs[r.last - baseCount].nextSibling = index;
                r.last = index;
                found = true;
                break;
            }
        if (!found) e.extraRanges.push_back({parent, index, index});
    }
    // A page with few properties of its own is searched by a scan; its name index is
    // built once it holds more.
    Extras& e = EnsureExtras();
    if (!e.names.Empty()) {
        e.names.Insert(NameIndex::Hash(parent, name), index);
    } else if (defs.size() > kScanLimit) {
        // The first build enters every live definition, including the new one. It happens when
        // defs reaches nine entries, the root counted on a page that has one.
        for (std::size_t i = 0; i < defs.size(); ++i)
            if (!defs[i].destroyed)
                e.names.Insert(NameIndex::Hash(defs[i].parent, defs[i].name), baseCount + static_cast<int>(i));
    }
    return index;
}

int PropertyPage::FindChild(int parent, const char* name, bool caseSensitive) const {
    if (!name) return -1;
    if (caseSensitive) {
        // Inherited children are searched first, so they take precedence over a child of the same
        // name added on this page.
        if (base && parent < baseCount) {
            const int r = base->FindChild(parent, name, true);
            if (r >= 0) return r;
        }
        // Create always allocates the extras, so a page without them has no children of its own to
        // search.
        if (!mExtras) return -1;
        if (mExtras->names.Empty()) {
            for (std::size_t i = 0; i < defs.size(); ++i) {
                const PropertyDef& d = defs[i];
                if (!d.destroyed && d.parent == parent && std::strcmp(d.name, name) == 0)
                    return baseCount + static_cast<int>(i);
            }
            return -1;
        }
        return mExtras->names.Find(NameIndex::Hash(parent, name), [&](int idx) {
            const PropertyDef& d = defs[idx - baseCount];
            return !d.destroyed && d.parent == parent && std::strcmp(d.name, name) == 0;
        });
    }
    // The index hashes exact spelling, so ignoring case means comparing all children in order; the
    // first match is returned.
    std::vector<int> kids;
    Children(parent, kids);
    for (int k : kids)
        if (EqualNoCase(Def(k)->name, name)) return k;
    return -1;
}

void PropertyPage::Children(int parent, std::vector<int>& out) const {
    out.clear();
    if (!IsValidIndex(parent)) return;
    if (parent >= baseCount) {
        for (int c : defs[parent - baseCount].children)
            if (!defs[c - baseCount].destroyed) out.push_back(c);
        return;
    }
    // The base call clears the list and fills in the inherited children, so it has to come before
    // this page's own are appended.
    if (base) base->Children(parent, out);
    // The children this page added to an inherited parent follow one sibling chain.
    for (int c = FirstExtraChild(parent); c >= 0; c = defs[c - baseCount].nextSibling)
        if (!defs[c - baseCount].destroyed) out.push_back(c);
}

int PropertyPage::ChildCount(int parent) const {
    std::vector<int> kids;
    Children(parent, kids);
    return static_cast<int>(kids.size());
}

int PropertyPage::ChildAt(int parent, int i) const {
    std::vector<int> kids;
    Children(parent, kids);
    return i >= 0 && i < static_cast<int>(kids.size()) ? kids[i] : -1;
}

int PropertyPage::FirstExtraChild(int parent) const {
    if (!mExtras) return -1;
    for (const auto& r : mExtras->extraRanges)
        if (r.parent == parent) return r.first;
    return -1;
}

// Follows the sibling chain past destroyed properties; at the end of an inherited parent's
// children, continues with the children this page added to that parent.
int PropertyPage::SkipDestroyed(int index) const {
    while (index >= 0) {
        const PropertyDef* d = Def(index);
        if (!d) return -1;
        if (!d->destroyed) return index;
        index = d->nextSibling;
    }
    return -1;
}

int PropertyPage::FirstChild(int parent) const {
    if (!IsValidIndex(parent)) return -1;
    if (parent >= baseCount) {
        const auto& ch = defs[parent - baseCount].children;
        return ch.empty() ? -1 : SkipDestroyed(ch.front());
    }
    const int inherited = base ? base->FirstChild(parent) : -1;
    return inherited >= 0 ? inherited : SkipDestroyed(FirstExtraChild(parent));
}

int PropertyPage::NextSibling(int index) const {
    // A destroyed index yields -1 here, so a caller that destroys while walking must fetch the
    // next sibling first. The root has no siblings.
    if (!IsValidIndex(index) || index == 0) return -1;
    const PropertyDef* d = Def(index);
    if (index < baseCount) {
        // A property of the base page: its siblings there first, then this page's additions.
        const int next = base->NextSibling(index);
        return next >= 0 ? next : SkipDestroyed(FirstExtraChild(d->parent));
    }
    return SkipDestroyed(d->nextSibling);
}

int PropertyPage::ParentOf(int index) const {
    const PropertyDef* d = IsValidIndex(index) ? Def(index) : nullptr;
    return d ? d->parent : -1;
}

bool PropertyPage::Destroy(int index) {
    // Only properties defined on this page can be destroyed, and never the root; inherited ones
    // are refused.
    if (index <= 0 || index < baseCount || !IsValidIndex(index)) return false;
    PropertyDef& d = defs[index - baseCount];
    // A copy, because each nested Destroy erases the child from the list being walked.
    std::vector<int> kids = d.children;
    for (int k : kids) Destroy(k);
    if (mExtras) {
        for (PointChunk* c = mExtras->points.get(); c; c = c->next.get())
            for (int i = 0; i < c->used; ++i)
                if (c->entries[i].index == index) {
                    DisconnectAll(c->entries[i].point);
                    c->entries[i].index = -1;
                }
        mExtras->names.Erase(index);
        // Destroyed properties stay in the sibling chains (skipped when walking).
    }
    if (PropertyDef* pd = LocalDef(d.parent)) {
        auto& ch = pd->children;
        // The first entry stays (destroyed) when it heads the sibling chain.
        if (ch.empty() || ch.front() != index) ch.erase(std::remove(ch.begin(), ch.end(), index), ch.end());
    }
    ++revision;
    PropertyDef& again = defs[index - baseCount];
    // The slot stays in defs so that later indices do not shift, and its nextSibling remains for
    // walks that pass through it. Only the contents are released.
    again.destroyed = true;
    again.children.clear();
    again.value = Value();
    again.extra.reset();
    return true;
}

ConnectionPoint* PropertyPage::Point(int index, bool create) {
    // A page without an owner object has no points. The validity check also keeps the search below
    // from matching the -1 left in entries of destroyed properties.
    if (!owner || !IsValidIndex(index)) return nullptr;
    if (index == 0) return &ObjectAccess::Root(*owner);
    if (mExtras)
        for (PointChunk* c = mExtras->points.get(); c; c = c->next.get())
            for (int i = 0; i < c->used; ++i)
                if (c->entries[i].index == index) return &c->entries[i].point;
    if (!create) return nullptr;
    Extras& e = EnsureExtras();
    // Chunks are appended and never resized, which keeps point addresses stable for the
    // connections that refer to them. The fifth point, for instance, starts a second chunk of
    // four.
    if (!e.lastChunk || e.lastChunk->used == PointChunk::kSize) {
        auto chunk = std::make_unique<PointChunk>();
        PointChunk* raw = chunk.get();
        (e.lastChunk ? e.lastChunk->next : e.points) = std::move(chunk);
        e.lastChunk = raw;
    }
    PointEntry& entry = e.lastChunk->entries[e.lastChunk->used++];
    entry.index = index;
    entry.point.object = owner;
    entry.point.index = index;
    return &entry.point;
}

}  // namespace fbx::detail
