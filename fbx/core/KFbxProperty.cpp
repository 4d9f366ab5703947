/*
 * Implements the property handle as a thin layer over a property page: a handle holds only a page
 * pointer and an index, so its calls go to the page after a validity check. Reads take the page's
 * own data or what it inherits from its base page, while writes either change a definition held by
 * this page or record an override for an inherited one. Value access also asks the owner object
 * for permission and tells it about completed sets. The connection calls turn handles and objects
 * into connection points and pass them to the shared connection functions, where the order of the
 * two points gives the direction of the link.
 */
#include "fbx/core/KFbxProperty.h"

#include "fbx/core/KFbxObjectInternals.h"

#include <algorithm>

namespace fbx {

using detail::ConnectionFilter;
using detail::ConnectionPoint;
using detail::PropertyExtra;
using detail::PropertyOverride;

namespace detail {

// Callers that make a link pass create as true, while queries and disconnects pass false and must
// accept a null point, which they read as no connections. An invalid handle gives null in either
// mode.
ConnectionPoint* PropertyPoint(const KFbxProperty& p, bool create) {
    return p.IsValid() ? p.GetPage()->Point(p.GetIndex(), create) : nullptr;
}

// The reverse of PropertyPoint: it rebuilds a handle from the object's page and the point's index.
// A point without an object gives an invalid handle, since there is no page to refer to.
KFbxProperty PointProperty(const ConnectionPoint& p) {
    if (!p.object) return KFbxProperty();
    return KFbxProperty(&ObjectAccess::Page(*p.object), p.index);
}

}  // namespace detail

namespace {

// Index 0 is the root property, whose point stands for the object itself. A point with any other
// index belongs to a single property, so it gives null here rather than that property's object.
KFbxObject* ObjectOf(const ConnectionPoint* p) { return p && p->index == 0 ? p->object : nullptr; }

// Reads the id's class info without checking it, so the callers in this file test id.IsValid()
// first.
ConnectionFilter ClassFilter(const kFbxClassId& id) {
    ConnectionFilter f;
    f.kind = ConnectionFilter::kClass;
    f.cls = id.Info();
    return f;
}
ConnectionFilter ObjectFilter() {
    ConnectionFilter f;
    f.kind = ConnectionFilter::kObject;
    return f;
}
ConnectionFilter PropertyFilter() {
    ConnectionFilter f;
    f.kind = ConnectionFilter::kProperty;
    return f;
}

}  // namespace

KFbxProperty KFbxProperty::Create(KFbxObject* object, const char* name, const KFbxDataType& type, const char* label,
                                  bool checkForDup, bool* wasFound) {
    // The flag is cleared here as well because this exit never reaches the overload below, which
    // otherwise does it.
    if (!object) {
        if (wasFound) *wasFound = false;
        return KFbxProperty();
    }
    return Create(object->GetRootProperty(), name, type, label, checkForDup, wasFound);
}

KFbxProperty KFbxProperty::Create(const KFbxProperty& parent, const char* name, const KFbxDataType& type,
                                  const char* label, bool checkForDup, bool* wasFound) {
    // Cleared before the checks so that a caller reads a defined result on each failing exit, not
    // just after a duplicate search.
    if (wasFound) *wasFound = false;
    if (!parent.IsValid() || !name || !*name) return KFbxProperty();
    if (checkForDup) {
        // The search is case sensitive and covers only direct children of the parent. A match is
        // returned as it stands: its type and label are not compared with the requested ones, so a
        // caller that depends on the type must check it.
        const int existing = parent.mPage->FindChild(parent.mIndex, name, true);
        if (existing >= 0) {
            if (wasFound) *wasFound = true;
            return KFbxProperty(parent.mPage, existing);
        }
    }
    const int index = parent.mPage->Create(parent.mIndex, name, type, label);
    return index >= 0 ? KFbxProperty(parent.mPage, index) : KFbxProperty();
}

bool KFbxProperty::Destroy() {
    if (!IsValid()) return false;
    const bool ok = mPage->Destroy(mIndex);
    if (ok) {
        // The handle is reset only after a successful removal, so a refused one leaves it usable.
        // Other copies of the handle are not reset and still carry the old index.
        mPage = nullptr;
        mIndex = -1;
    }
    return ok;
}


const char* KFbxProperty::GetName() const { return IsValid() ? mPage->Def(mIndex)->name : ""; }

std::string KFbxProperty::GetHierarchicalName() const {
    // The loop below stops before the root and would give an empty string for it, so the root
    // returns its own name here.
    if (!IsValid() || mIndex == 0) return IsValid() ? GetName() : "";
    std::vector<const char*> parts;
    // Walks upward, so the names are gathered leaf first. For c under b under a, parts holds c, b,
    // a, and the second loop reads it backwards to build "a|b|c", with no bar after the last name
    // because k is 0 there.
    for (int i = mIndex; i > 0; i = mPage->ParentOf(i)) parts.push_back(mPage->Def(i)->name);
    std::string out;
    for (std::size_t k = parts.size(); k-- > 0;) {
        out += parts[k];
        if (k) out += '|';
    }
    return out;
}

std::string KFbxProperty::GetLabel() const {
    if (!IsValid()) return "";
    // Looks up the extra record that supplies the label, which need not exist; without one the
    // label is empty.
    const PropertyExtra* e = mPage->FindExtra(mIndex, PropertyOverride::kLabel);
    return e ? e->label : "";
}

bool KFbxProperty::SetLabel(const char* label) {
    if (!IsValid()) return false;
    mPage->EditExtra(mIndex, PropertyOverride::kLabel).label = label ? label : "";
    return true;
}

KFbxDataType KFbxProperty::GetPropertyDataType() const { return IsValid() ? mPage->Def(mIndex)->type : KFbxDataType(); }


std::uint32_t KFbxProperty::GetFlags() const { return IsValid() ? mPage->GetFlags(mIndex) : 0; }

bool KFbxProperty::SetFlags(std::uint32_t flags) {
    if (!IsValid()) return false;
    // A property defined on this page has no inherited flags to compare with, so they are written
    // straight into its definition.
    if (detail::PropertyDef* d = mPage->LocalDef(mIndex)) {
        d->flags = flags;
        return true;
    }
    // Flags equal to the inherited ones need no copy. Dropping the override lets later changes on
    // the base page show through again. With inherited flags 1, setting 1 removes the override and
    // setting 9 stores one.
    if (mPage->base && mPage->base->GetFlags(mIndex) == flags) {
        mPage->DropOverride(mIndex, PropertyOverride::kFlags);
        return true;
    }
    PropertyOverride& o = mPage->EnsureOverride(mIndex);
    o.flags = flags;
    // The mask tells which fields of the override are in force. Without this bit the stored flags
    // would not count, and other bits must be kept because the same record can also hold a value.
    o.mask |= PropertyOverride::kFlags;
    return true;
}

bool KFbxProperty::ModifyFlags(std::uint32_t flags, bool on) {
    if (!IsValid()) return false;
    const std::uint32_t cur = GetFlags();
    // Works from the effective flags, inherited ones included, so bits not named stay as they
    // were. From 9, switching 32 on gives 41, and switching 8 off gives 1. The result then goes
    // through SetFlags, which decides where it is stored.
    return SetFlags(on ? (cur | flags) : (cur & ~flags));
}

bool KFbxProperty::HasMinLimit() const {
    const PropertyExtra* e = IsValid() ? mPage->FindExtra(mIndex, PropertyOverride::kMin) : nullptr;
    // An extra record can exist without a limit in it, so finding one is not enough and the flag
    // decides.
    return e && e->hasMin;
}
double KFbxProperty::GetMinLimit() const {
    // Zero can also be a real limit, so callers that need to tell the two apart must ask
    // HasMinLimit first.
    if (!HasMinLimit()) return 0.0;
    detail::Value v;
    mPage->FindExtra(mIndex, PropertyOverride::kMin)->min.ConvertTo(eDOUBLE1, v);
    return v.GetDouble();
}
bool KFbxProperty::SetMinLimit(double value) {
    if (!IsValid()) return false;
    PropertyExtra& e = mPage->EditExtra(mIndex, PropertyOverride::kMin);
    e.hasMin = true;
    // The limit is stored as a double whatever the property's data type is. SetValue does not
    // consult it, so setting a limit neither clamps nor rejects values there.
    e.min.SetDouble(value);
    return true;
}
bool KFbxProperty::HasMaxLimit() const {
    const PropertyExtra* e = IsValid() ? mPage->FindExtra(mIndex, PropertyOverride::kMax) : nullptr;
    return e && e->hasMax;
}
double KFbxProperty::GetMaxLimit() const {
    if (!HasMaxLimit()) return 0.0;
    detail::Value v;
    mPage->FindExtra(mIndex, PropertyOverride::kMax)->max.ConvertTo(eDOUBLE1, v);
    return v.GetDouble();
}
bool KFbxProperty::SetMaxLimit(double value) {
    if (!IsValid()) return false;
    PropertyExtra& e = mPage->EditExtra(mIndex, PropertyOverride::kMax);
    e.hasMax = true;
    e.max.SetDouble(value);
    return true;
}

int KFbxProperty::AddEnumValue(const char* text) {
    if (!IsValid()) return -1;
    PropertyExtra& e = mPage->EditExtra(mIndex, PropertyOverride::kEnums);
    e.hasEnums = true;
    e.enums.emplace_back(text ? text : "");
    // Returns the position of the new entry, so the third text added gives 2. Duplicates are
    // accepted, and FindEnumValue then reports the first one.
    return static_cast<int>(e.enums.size()) - 1;
}

bool KFbxProperty::InsertEnumValue(int index, const char* text) {
    // An index equal to the count is allowed and appends. Inserting at 1 into a, c gives a, b, c,
    // so c moves from 1 to 2; the property's own value is not adjusted for the shift.
    if (!IsValid() || index < 0 || index > GetEnumCount()) return false;
    PropertyExtra& e = mPage->EditExtra(mIndex, PropertyOverride::kEnums);
    e.hasEnums = true;
    e.enums.insert(e.enums.begin() + index, text ? text : "");
    return true;
}

int KFbxProperty::GetEnumCount() const {
    const PropertyExtra* e = IsValid() ? mPage->FindExtra(mIndex, PropertyOverride::kEnums) : nullptr;
    return e ? static_cast<int>(e->enums.size()) : 0;
}

const char* KFbxProperty::GetEnumValue(int index) const {
    const PropertyExtra* e = IsValid() ? mPage->FindExtra(mIndex, PropertyOverride::kEnums) : nullptr;
    if (!e || index < 0 || index >= static_cast<int>(e->enums.size())) return "";
    // The pointer refers to text inside the list, so it must not be kept across a change to the
    // enum values.
    return e->enums[index].c_str();
}

int KFbxProperty::FindEnumValue(const char* text) const {
    const PropertyExtra* e = IsValid() ? mPage->FindExtra(mIndex, PropertyOverride::kEnums) : nullptr;
    if (!e || !text) return -1;
    for (std::size_t i = 0; i < e->enums.size(); ++i)
        if (e->enums[i] == text) return static_cast<int>(i);
    return -1;
}

bool KFbxProperty::RemoveEnumValue(int index) {
    if (!IsValid() || index < 0 || index >= GetEnumCount()) return false;
    PropertyExtra& e = mPage->EditExtra(mIndex, PropertyOverride::kEnums);
    // Later entries move down by one, so indices held by callers, or stored as values, may then
    // name a different entry.
    e.enums.erase(e.enums.begin() + index);
    return true;
}

bool KFbxProperty::GetValue(EFbxType type, detail::Value& out) const {
    if (!IsValid()) {
        out.Reset(type);
        return false;
    }
    KFbxObject* owner = mPage->owner;
    // The owner is asked before the lookup and can refuse the read. Page owners may be null, as
    // for class templates, and then no one is asked.
    if (owner && !owner->PropertyNotify(eFbxPropertyGetRequest, *this)) {
        out.Reset(type);
        return false;
    }
    const detail::Value* v = mPage->FindValue(mIndex);
    if (!v) {
        // Failed reads up to this point reset out to the requested type, so callers such as Get
        // can still extract a T from it.
        out.Reset(type);
        return false;
    }
    return v->ConvertTo(type, out);
}

// Unlike GetValue, this neither asks the owner nor converts, so it returns a copy of the stored
// value even where a normal read would be refused.
detail::Value KFbxProperty::GetStoredValue() const {
    const detail::Value* v = IsValid() ? mPage->FindValue(mIndex) : nullptr;
    return v ? *v : detail::Value();
}

bool KFbxProperty::IsValueOwned() const {
    if (!IsValid()) return false;
    if (mPage->LocalDef(mIndex)) return true;
    const PropertyOverride* o = mPage->FindOverride(mIndex);
    // An override may exist only for flags, so the value bit must be tested and not merely the
    // record's presence.
    return o && (o->mask & PropertyOverride::kValue);
}

bool KFbxProperty::SetValue(const detail::Value& value, bool checkValueEquality) {
    if (!IsValid()) return false;
    KFbxObject* owner = mPage->owner;
    // The request comes before anything is converted or stored, so a refusal leaves the page
    // untouched.
    if (owner && !owner->PropertyNotify(eFbxPropertySetRequest, *this)) return false;
    const EFbxType bt = mPage->Def(mIndex)->type.GetType();
    detail::Value converted;
    // The value is converted to the property's base type first, so that what is stored matches the
    // definition and the equality test below compares like with like.
    if (!value.ConvertTo(bt, converted)) return false;
    // A definition on this page is written directly, and checkValueEquality has no effect on it
    // because there is no inherited value to fall back to.
    if (detail::PropertyDef* d = mPage->LocalDef(mIndex)) {
        d->value = std::move(converted);
        ++mPage->revision;
    } else {
        const PropertyOverride* o = mPage->FindOverride(mIndex);
        const bool own = o && (o->mask & PropertyOverride::kValue);
        const detail::Value* inherited = mPage->base ? mPage->base->FindValue(mIndex) : nullptr;
        // With a template value of 5 and an own value of 7, setting 5 drops the override and
        // returns true. Setting 5 again returns false and sends no set notification, so false does
        // not always mean failure.
        if (checkValueEquality && inherited && *inherited == converted) {
            if (!own) return false;  // no change
            mPage->DropOverride(mIndex, PropertyOverride::kValue);
        } else {
            PropertyOverride& ov = mPage->EnsureOverride(mIndex);
            ov.value = std::move(converted);
            ov.mask |= PropertyOverride::kValue;
        }
    }
    // Sent only after the page has been updated, so an owner that reads the property in its
    // handler gets the new state.
    if (owner) owner->PropertyNotify(eFbxPropertySet, *this);
    return true;
}

bool KFbxProperty::CopyValue(const KFbxProperty& from) {
    if (!IsValid() || !from.IsValid() || GetPropertyDataType() != from.GetPropertyDataType()) return false;
    detail::Value v;
    if (!from.GetValue(from.GetPropertyDataType().GetType(), v)) return false;
    // SetValue also answers false when the target already inherits an equal value. Comparing the
    // effective value afterwards turns that case into success, while a real failure with a
    // different value stays false.
    return SetValue(v, true) || *mPage->FindValue(mIndex) == v;
}

KFbxProperty KFbxProperty::GetParent() const {
    if (!IsValid() || mIndex == 0) return KFbxProperty();
    return KFbxProperty(mPage, mPage->ParentOf(mIndex));
}

int KFbxProperty::GetChildCount() const { return IsValid() ? mPage->ChildCount(mIndex) : 0; }

KFbxProperty KFbxProperty::GetChild(int index) const {
    if (!IsValid()) return KFbxProperty();
    if (index == 0) {
        const int first = mPage->FirstChild(mIndex);
        return first >= 0 ? KFbxProperty(mPage, first) : KFbxProperty();
    }
    // The page answers with a negative index when there is no such child, which must become an
    // invalid handle.
    const int c = mPage->ChildAt(mIndex, index);
    return c >= 0 ? KFbxProperty(mPage, c) : KFbxProperty();
}

KFbxProperty KFbxProperty::GetSibling() const {
    if (!IsValid() || mIndex == 0) return KFbxProperty();
    const int next = mPage->NextSibling(mIndex);
    return next >= 0 ? KFbxProperty(mPage, next) : KFbxProperty();
}

KFbxProperty KFbxProperty::Find(const char* name, bool caseSensitive) const {
    if (!IsValid()) return KFbxProperty();
    const int c = mPage->FindChild(mIndex, name, caseSensitive);
    return c >= 0 ? KFbxProperty(mPage, c) : KFbxProperty();
}

KFbxProperty KFbxProperty::FindHierarchical(const char* name, bool caseSensitive) const {
    if (!IsValid() || !name) return KFbxProperty();
    // The search starts at this property, not at the root, and goes down one level for each part.
    KFbxProperty cur = *this;
    std::string part;
    const char* s = name;
    for (;;) {
        const char* bar = std::strchr(s, '|');
        // For "a|b" the first pass takes "a" and moves past the bar; the second takes "b", finds
        // no bar and returns that result. A part that is not found ends the walk with an invalid
        // handle.
        part.assign(s, bar ? static_cast<std::size_t>(bar - s) : std::strlen(s));
        cur = cur.Find(part.c_str(), caseSensitive);
        if (!cur.IsValid() || !bar) return cur;
        s = bar + 1;
    }
}

// ---- connections

bool KFbxProperty::ConnectSrcObject(KFbxObject* object, kFbxConnectionType type) {
    ConnectionPoint* me = detail::PropertyPoint(*this, true);
    if (!me || !object) return false;
    // The destination comes first and the source second. This property receives the link here, and
    // the Dst calls below swap the two arguments.
    return detail::Connect(*me, ObjectAccess::Root(*object), type);
}
bool KFbxProperty::IsConnectedSrcObject(const KFbxObject* object) const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me && object && detail::IsConnected(*me, ObjectAccess::Root(*object));
}
bool KFbxProperty::DisconnectSrcObject(KFbxObject* object) {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me && object && detail::Disconnect(*me, ObjectAccess::Root(*object));
}
bool KFbxProperty::DisconnectAllSrcObject() {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    if (!me) return false;
    detail::DisconnectAllSources(*me);
    return true;
}
int KFbxProperty::GetSrcObjectCount() const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me ? detail::CountSources(*me, ObjectFilter()) : 0;
}
int KFbxProperty::GetSrcObjectCount(const kFbxClassId& id) const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    // An invalid class id counts as no match, not as a request for all classes.
    return me && id.IsValid() ? detail::CountSources(*me, ClassFilter(id)) : 0;
}
KFbxObject* KFbxProperty::GetSrcObject(int index) const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me ? ObjectOf(detail::GetSource(*me, ObjectFilter(), index)) : nullptr;
}
KFbxObject* KFbxProperty::GetSrcObject(const kFbxClassId& id, int index) const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me && id.IsValid() ? ObjectOf(detail::GetSource(*me, ClassFilter(id), index)) : nullptr;
}
KFbxObject* KFbxProperty::FindSrcObject(const kFbxClassId& id, const char* name, int start) const {
    if (!name) return nullptr;
    const int n = GetSrcObjectCount(id);
    // The index runs over sources of the given class only, not over all sources, and a negative
    // start is treated as 0. The name must match exactly, including case.
    for (int i = std::max(0, start); i < n; ++i) {
        KFbxObject* o = GetSrcObject(id, i);
        if (o && std::strcmp(o->GetName(), name) == 0) return o;
    }
    return nullptr;
}
bool KFbxProperty::ConnectDstObject(KFbxObject* object, kFbxConnectionType type) {
    ConnectionPoint* me = detail::PropertyPoint(*this, true);
    if (!me || !object) return false;
    // The object's root point is the destination here and this property is the source.
    return detail::Connect(ObjectAccess::Root(*object), *me, type);
}
bool KFbxProperty::IsConnectedDstObject(const KFbxObject* object) const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me && object && detail::IsConnected(ObjectAccess::Root(*object), *me);
}
bool KFbxProperty::DisconnectDstObject(KFbxObject* object) {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me && object && detail::Disconnect(ObjectAccess::Root(*object), *me);
}
bool KFbxProperty::DisconnectAllDstObject() {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    if (!me) return false;
    detail::DisconnectAllDestinations(*me);
    return true;
}
int KFbxProperty::GetDstObjectCount() const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me ? detail::CountDestinations(*me, ObjectFilter()) : 0;
}
int KFbxProperty::GetDstObjectCount(const kFbxClassId& id) const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me && id.IsValid() ? detail::CountDestinations(*me, ClassFilter(id)) : 0;
}
KFbxObject* KFbxProperty::GetDstObject(int index) const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me ? ObjectOf(detail::GetDestination(*me, ObjectFilter(), index)) : nullptr;
}
KFbxObject* KFbxProperty::GetDstObject(const kFbxClassId& id, int index) const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me && id.IsValid() ? ObjectOf(detail::GetDestination(*me, ClassFilter(id), index)) : nullptr;
}
KFbxObject* KFbxProperty::FindDstObject(const kFbxClassId& id, const char* name, int start) const {
    if (!name) return nullptr;
    const int n = GetDstObjectCount(id);
    // The same scan as FindSrcObject, run over the destinations of the given class.
    for (int i = std::max(0, start); i < n; ++i) {
        KFbxObject* o = GetDstObject(id, i);
        if (o && std::strcmp(o->GetName(), name) == 0) return o;
    }
    return nullptr;
}

bool KFbxProperty::ConnectSrcProperty(const KFbxProperty& p, kFbxConnectionType type) {
    ConnectionPoint* me = detail::PropertyPoint(*this, true);
    // Both ends are asked for with create, since a property may not have a connection point until
    // it is first linked.
    ConnectionPoint* other = detail::PropertyPoint(p, true);
    return me && other && detail::Connect(*me, *other, type);
}
bool KFbxProperty::IsConnectedSrcProperty(const KFbxProperty& p) const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    ConnectionPoint* other = detail::PropertyPoint(p, false);
    return me && other && detail::IsConnected(*me, *other);
}
bool KFbxProperty::DisconnectSrcProperty(const KFbxProperty& p) {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    ConnectionPoint* other = detail::PropertyPoint(p, false);
    return me && other && detail::Disconnect(*me, *other);
}
int KFbxProperty::GetSrcPropertyCount() const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me ? detail::CountSources(*me, PropertyFilter()) : 0;
}
KFbxProperty KFbxProperty::GetSrcProperty(int index) const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    // The filter lets only property points through, so index counts connected properties and skips
    // connected objects.
    ConnectionPoint* p = me ? detail::GetSource(*me, PropertyFilter(), index) : nullptr;
    return p ? detail::PointProperty(*p) : KFbxProperty();
}
bool KFbxProperty::ConnectDstProperty(const KFbxProperty& p, kFbxConnectionType type) {
    ConnectionPoint* me = detail::PropertyPoint(*this, true);
    ConnectionPoint* other = detail::PropertyPoint(p, true);
    // Arguments are swapped against ConnectSrcProperty: p becomes the destination, so
    // a.ConnectDstProperty(b) makes the same link as b.ConnectSrcProperty(a).
    return me && other && detail::Connect(*other, *me, type);
}
bool KFbxProperty::IsConnectedDstProperty(const KFbxProperty& p) const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    ConnectionPoint* other = detail::PropertyPoint(p, false);
    return me && other && detail::IsConnected(*other, *me);
}
bool KFbxProperty::DisconnectDstProperty(const KFbxProperty& p) {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    ConnectionPoint* other = detail::PropertyPoint(p, false);
    return me && other && detail::Disconnect(*other, *me);
}
int KFbxProperty::GetDstPropertyCount() const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    return me ? detail::CountDestinations(*me, PropertyFilter()) : 0;
}
KFbxProperty KFbxProperty::GetDstProperty(int index) const {
    ConnectionPoint* me = detail::PropertyPoint(*this, false);
    ConnectionPoint* p = me ? detail::GetDestination(*me, PropertyFilter(), index) : nullptr;
    return p ? detail::PointProperty(*p) : KFbxProperty();
}

}  // namespace fbx
