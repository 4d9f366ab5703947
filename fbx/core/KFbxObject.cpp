/*
 * Gives document-model objects their identity, property walk, copying and end of the connection
 * graph. The connection methods turn an object or property into a connection point and pass the
 * pair to the detail functions, with a filter that selects objects, properties or one class. A
 * completed link comes back through ConnectNotify, which looks up the destination's document and
 * calls JoinDocument. That function walks the sources below the object and connects those that are
 * not yet members, so membership is itself a link, and GetDocument reads it back from the
 * destination links. The join keeps its depth counter and work list in the manager, so a manager
 * runs one join at a time.
 */
#include "fbx/core/KFbxObject.h"

#include "fbx/core/KFbxDocument.h"
#include "fbx/core/KFbxObjectInternals.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"

#include <atomic>
#include <cstring>

namespace fbx {

kFbxClassId KFbxObject::ClassId;

namespace {
// Shared by the objects of all managers in the process. Relaxed ordering is enough because only
// the uniqueness of the number matters, not the order of other memory writes.
std::atomic<std::uint32_t> gNextUniqueId{0};

using detail::ConnectionFilter;
using detail::ConnectionPoint;

// Callers test id.IsValid() first, so the filter is not built around a null class.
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
// Index 0 is the object's own root point; a point with another index belongs to a property and
// gives null here.
KFbxObject* ObjectOf(const ConnectionPoint* p) { return p && p->index == 0 ? p->object : nullptr; }
}  // namespace

KFbxObject::KFbxObject(KFbxSdkManager& manager, const char* name)
    : mManager(&manager), mName(name ? name : ""), mUniqueId(gNextUniqueId.fetch_add(1, std::memory_order_relaxed)) {
    // Links found from the other end lead back to this object through these two fields, and index
    // 0 is what tells the object end from a property end.
    mRootPoint.object = this;
    mRootPoint.index = 0;
}

KFbxObject::~KFbxObject() = default;

KFbxObject* KFbxObject::Create(KFbxSdkManager* manager, const char* name) {
    return detail::CreateObjectOfClass(manager, ClassId, name);
}
KFbxObject* KFbxObject::Create(KFbxObject* container, const char* name) {
    return detail::CreateObjectInContainer(container, ClassId, name);
}

void KFbxObject::Destroy(bool recursive, bool dependents) { detail::DestroyObject(this, recursive, dependents); }

void KFbxObject::SetRuntimeClassId(const kFbxClassId& id) {
    if (id.Info() == mRuntimeClass) return;
    mRuntimeClass = id.Info();
    // Points linked to this object may hold views filtered by its old class, so both directions
    // are reset. This object's own views list the other ends, whose classes have not changed, and
    // can stay.
    for (const detail::Link& l : mRootPoint.srcs) l.other->views.reset();
    for (const detail::Link& l : mRootPoint.dsts) l.other->views.reset();
}

// With "a::b::c" this gives "b::c", and a name without "::" comes back whole. The pointer goes
// into mName, so it must not be kept across SetName or Copy.
const char* KFbxObject::GetNameOnly() const {
    const char* s = mName.c_str();
    const char* p = std::strstr(s, "::");
    return p ? p + 2 : s;
}

// Splits at the same first "::" as GetNameOnly: "a::b::c" gives "a", and a name without a
// separator gives an empty string.
std::string KFbxObject::GetNameSpaceOnly() const {
    const std::size_t p = mName.find("::");
    return p == std::string::npos ? std::string() : mName.substr(0, p);
}

KFbxProperty KFbxObject::FindProperty(const char* name, bool caseSensitive) const {
    return GetRootProperty().Find(name, caseSensitive);
}

KFbxProperty KFbxObject::FindPropertyHierarchical(const char* name, bool caseSensitive) const {
    return GetRootProperty().FindHierarchical(name, caseSensitive);
}

KFbxProperty KFbxObject::GetFirstProperty() const { return GetRootProperty().GetChild(0); }

KFbxProperty KFbxObject::GetNextProperty(const KFbxProperty& p) const {
    // A property of another object's page has no successor in this walk, so the answer is an
    // invalid property, which also ends the caller's loop.
    if (!p.IsValid() || p.GetPage() != &mPage) return KFbxProperty();
    KFbxProperty child = p.GetChild(0);
    if (child.IsValid()) return child;
    // With no child left, climbs until some ancestor has a sibling and stops at the root. For a
    // root holding A (with A1 and A2) and B, the order is A, A1, A2, B: A2 has no sibling, so the
    // climb reaches A and finds B.
    for (KFbxProperty cur = p; cur.IsValid() && !cur.IsRoot(); cur = cur.GetParent()) {
        KFbxProperty sib = cur.GetSibling();
        if (sib.IsValid()) return sib;
    }
    return KFbxProperty();
}

void KFbxObject::ReservePropertyValues(int count) {
    // The count is added to the values already held, so it means further values, not a total. Zero
    // and negative counts are ignored, which also keeps the cast from producing a huge size.
    if (count > 0) mPage.overrides.reserve(mPage.overrides.size() + static_cast<size_t>(count));
}

KFbxProperty KFbxObject::GetPropertyAt(int index, const char* internedName) const {
    auto* page = const_cast<detail::PropertyPage*>(&mPage);
    // A cached index can point at something else on this object's page, so it is used only if the
    // name there matches; otherwise the slower search by name decides.
    if (page->IsValidIndex(index) && page->Def(index)->name == internedName) return KFbxProperty(page, index);
    return FindProperty(internedName);
}

std::string KFbxObject::GetUrl() const {
    KFbxProperty p = FindProperty("Url");
    return p.IsValid() ? p.Get<std::string>() : std::string();
}

bool KFbxObject::SetUrl(const char* url) {
    KFbxProperty p = FindProperty("Url");
    // The property is not created when missing; the call then answers false. A null url is stored
    // as an empty string.
    return p.IsValid() && p.Set(url ? url : "");
}

// ---- connections

bool KFbxObject::ConnectSrcObject(KFbxObject* object, kFbxConnectionType type) {
    // The detail functions take the destination point first and the source second. The Src methods
    // therefore pass this object first, and the Dst methods further down pass it second; swapping
    // them would reverse the link.
    return object && detail::Connect(mRootPoint, object->mRootPoint, type);
}
bool KFbxObject::IsConnectedSrcObject(const KFbxObject* object) const {
    return object && detail::IsConnected(mRootPoint, object->mRootPoint);
}
bool KFbxObject::DisconnectSrcObject(KFbxObject* object) {
    return object && detail::Disconnect(mRootPoint, object->mRootPoint);
}
bool KFbxObject::DisconnectAllSrcObject() {
    detail::DisconnectAllSources(mRootPoint);
    return true;
}
int KFbxObject::GetSrcObjectCount() const { return detail::CountSources(mRootPoint, ObjectFilter()); }
int KFbxObject::GetSrcObjectCount(const kFbxClassId& id) const {
    return id.IsValid() ? detail::CountSources(mRootPoint, ClassFilter(id)) : 0;
}
KFbxObject* KFbxObject::GetSrcObject(int index) const {
    return ObjectOf(detail::GetSource(mRootPoint, ObjectFilter(), index));
}
KFbxObject* KFbxObject::GetSrcObject(const kFbxClassId& id, int index) const {
    return id.IsValid() ? ObjectOf(detail::GetSource(mRootPoint, ClassFilter(id), index)) : nullptr;
}
// The start index counts only sources of the given class, not all sources. The comparison uses the
// full name, prefix included, so "Cube" does not find "a::Cube". A negative start is treated as 0.
KFbxObject* KFbxObject::FindSrcObject(const kFbxClassId& id, const char* name, int start) const {
    if (!name || !id.IsValid()) return nullptr;
    const int n = GetSrcObjectCount(id);
    for (int i = start < 0 ? 0 : start; i < n; ++i) {
        KFbxObject* o = GetSrcObject(id, i);
        if (o && o->mName == name) return o;
    }
    return nullptr;
}
bool KFbxObject::ConnectDstObject(KFbxObject* object, kFbxConnectionType type) {
    return object && detail::Connect(object->mRootPoint, mRootPoint, type);
}
bool KFbxObject::IsConnectedDstObject(const KFbxObject* object) const {
    return object && detail::IsConnected(object->mRootPoint, mRootPoint);
}
bool KFbxObject::DisconnectDstObject(KFbxObject* object) {
    return object && detail::Disconnect(object->mRootPoint, mRootPoint);
}
bool KFbxObject::DisconnectAllDstObject() {
    detail::DisconnectAllDestinations(mRootPoint);
    return true;
}
int KFbxObject::GetDstObjectCount() const { return detail::CountDestinations(mRootPoint, ObjectFilter()); }
int KFbxObject::GetDstObjectCount(const kFbxClassId& id) const {
    return id.IsValid() ? detail::CountDestinations(mRootPoint, ClassFilter(id)) : 0;
}
KFbxObject* KFbxObject::GetDstObject(int index) const {
    return ObjectOf(detail::GetDestination(mRootPoint, ObjectFilter(), index));
}
KFbxObject* KFbxObject::GetDstObject(const kFbxClassId& id, int index) const {
    return id.IsValid() ? ObjectOf(detail::GetDestination(mRootPoint, ClassFilter(id), index)) : nullptr;
}
KFbxObject* KFbxObject::FindDstObject(const kFbxClassId& id, const char* name, int start) const {
    if (!name || !id.IsValid()) return nullptr;
    const int n = GetDstObjectCount(id);
    for (int i = start < 0 ? 0 : start; i < n; ++i) {
        KFbxObject* o = GetDstObject(id, i);
        if (o && o->mName == name) return o;
    }
    return nullptr;
}
bool KFbxObject::ConnectSrcProperty(const KFbxProperty& p, kFbxConnectionType type) {
    // Connecting may create the property's point, while disconnecting passes false: a property
    // without a point has no links to remove. A null point, as for template pages, makes the call
    // answer false.
    ConnectionPoint* other = detail::PropertyPoint(p, true);
    return other && detail::Connect(mRootPoint, *other, type);
}
bool KFbxObject::DisconnectSrcProperty(const KFbxProperty& p) {
    ConnectionPoint* other = detail::PropertyPoint(p, false);
    return other && detail::Disconnect(mRootPoint, *other);
}
int KFbxObject::GetSrcPropertyCount() const { return detail::CountSources(mRootPoint, PropertyFilter()); }
// The index runs over connected properties only. Past the end the source lookup gives no point,
// and the caller gets an invalid property to test with IsValid().
KFbxProperty KFbxObject::GetSrcProperty(int index) const {
    ConnectionPoint* p = detail::GetSource(mRootPoint, PropertyFilter(), index);
    return p ? detail::PointProperty(*p) : KFbxProperty();
}
bool KFbxObject::ConnectDstProperty(const KFbxProperty& p, kFbxConnectionType type) {
    ConnectionPoint* other = detail::PropertyPoint(p, true);
    return other && detail::Connect(*other, mRootPoint, type);
}
bool KFbxObject::DisconnectDstProperty(const KFbxProperty& p) {
    ConnectionPoint* other = detail::PropertyPoint(p, false);
    return other && detail::Disconnect(*other, mRootPoint);
}
int KFbxObject::GetDstPropertyCount() const { return detail::CountDestinations(mRootPoint, PropertyFilter()); }
KFbxProperty KFbxObject::GetDstProperty(int index) const {
    ConnectionPoint* p = detail::GetDestination(mRootPoint, PropertyFilter(), index);
    return p ? detail::PointProperty(*p) : KFbxProperty();
}

KFbxDocument* KFbxObject::GetDocument() const {
    const detail::ClassInfo* doc = KFbxDocument::ClassId.Info();
    if (!doc) return nullptr;
    // Link order decides when the object is in several documents: the first one wins. Only links
    // to a document's root count, so being connected to a property of a document does not make the
    // object a member.
    for (const detail::Link& l : mRootPoint.dsts) {
        const ConnectionPoint* p = l.other;
        if (p->index == 0 && p->object && p->object->GetClassId().Info() &&
            p->object->GetClassId().Info()->Is(doc))
            return static_cast<KFbxDocument*>(p->object);
    }
    return nullptr;
}

KFbxScene* KFbxObject::GetScene() const {
    KFbxDocument* d = GetDocument();
    // Only the first document is tested. An object whose first document is a library gets null
    // here even if a scene follows among its destinations.
    return d && d->Is(KFbxScene::ClassId) ? static_cast<KFbxScene*>(d) : nullptr;
}

KFbxObject* KFbxObject::Clone(KFbxObject* container, ECloneType type) const {
    // Creating from the run-time class keeps a class set through SetRuntimeClassId. Passing this
    // object as the copy source leaves the copying of values to the creation path.
    KFbxObject* c = mManager->CreateObject(GetRuntimeClassId(), mName.c_str(), this);
    if (c && type == eREFERENCE_CLONE) c->SetReferencedObject(this);
    if (c && container) container->ConnectSrcObject(c);
    return c;
}

KFbxObject* KFbxObject::GetReferencedObject() const {
    // Found by unique id (never reused), so a destroyed object is never returned.
    if (!mReferencedId) return nullptr;
    // A linear scan over the manager's objects, so the cost grows with their number; code that
    // only needs to know whether a reference was set can test GetReferencedObjectId.
    for (int i = 0; i < mManager->GetObjectCount(); ++i)
        if (KFbxObject* o = mManager->GetObject(i); o && o->mUniqueId == mReferencedId) return o;
    return nullptr;
}

void KFbxObject::SetReferencedObject(const KFbxObject* object) {
    // An object of another manager is treated like null, since GetReferencedObject searches only
    // this object's own manager and would not find it.
    mReferencedId = object && object != this && object->mManager == mManager ? object->mUniqueId : 0;
}

// Copies the name, property flags and values. Properties that only this object has stay as they
// are, and connections, object flags and the referenced id are not touched.
KFbxObject& KFbxObject::Copy(const KFbxObject& from) {
    if (&from == this) return *this;
    mName = from.mName;
    // Values by full name; properties this object lacks are created with the same type.
    for (KFbxProperty p = from.GetFirstProperty(); p.IsValid(); p = from.GetNextProperty(p)) {
        KFbxProperty parent = p.GetParent();
        // The walk visits parents before their children, so a parent this object lacked has
        // normally been created by the time its children look it up. If it is still not found, the
        // child is skipped.
        KFbxProperty myParent =
            parent.IsRoot() ? GetRootProperty() : FindPropertyHierarchical(parent.GetHierarchicalName().c_str());
        if (!myParent.IsValid()) continue;
        KFbxProperty mine = KFbxProperty::Create(myParent, p.GetName(), p.GetPropertyDataType(), "", true);
        if (!mine.IsValid()) continue;
        mine.SetFlags(p.GetFlags());
        // A property that already existed here can have another type; it then keeps its own value,
        // although its flags were taken over just above.
        if (mine.GetPropertyDataType() == p.GetPropertyDataType()) mine.CopyValue(p);
    }
    return *this;
}

const char* KFbxObject::GetTypeName() const { return GetClassId().GetFbxFileTypeName(true); }
std::vector<std::string> KFbxObject::GetTypeFlags() const { return {}; }

// The base version never refuses a request. Overrides need to call it, or the change count and the
// joining of documents are lost.
bool KFbxObject::ConnectNotify(const KFbxConnectEvent& e) {
    switch (e.mType) {
    case detail::ConnectEventType::eConnecting:
    // Counted at the request, before the link is made or removed, so the count can rise even when
    // the other end then refuses.
    case detail::ConnectEventType::eDisconnecting:
        MarkChanged();
        break;
    case detail::ConnectEventType::eConnected: {
        // An object that becomes a source of a document, or of an object in a document,
        // joins that document.
        if (e.GetSrcObject() != this || !e.mSrc.IsRoot()) break;
        KFbxObject* dst = e.GetDstObject();
        // An object being destroyed must not be linked into a document again while it is taken
        // apart.
        if (!dst || (ObjectAccess::State(*this) & ObjectAccess::kDestroying)) break;
        // A link to a document's root joins that document. A link to a plain object, or to a
        // property, joins the document its owner belongs to, if there is one.
        KFbxDocument* doc = dst->Is(KFbxDocument::ClassId) && e.mDst.IsRoot() ? static_cast<KFbxDocument*>(dst)
                                                                              : dst->GetDocument();
        if (doc) detail::JoinDocument(this, doc);
        break;
    }
    default:
        break;
    }
    return true;
}

bool KFbxObject::PropertyNotify(eFbxPropertyNotify kind, const KFbxProperty& property) {
    // Only completed sets are reported, and the event object is built only when someone listens,
    // which keeps plain property writes cheap.
    if (kind == eFbxPropertySet && mEmitter.HasHandlers()) mEmitter.Emit(KFbxObjectPropertyChanged(property));
    return true;
}

bool KFbxObject::IsOwnedSource(const KFbxObject&, bool) const { return false; }
bool KFbxObject::ConstructProperties(bool) { return true; }
void KFbxObject::Construct(const KFbxObject*) {}
void KFbxObject::Destruct(bool, bool) {}

namespace detail {

// Uses a work list instead of recursion, so deep hierarchies do not use up the stack. Connecting
// to the document notifies the object, which calls this function again; the depth counter turns
// those nested calls into no-ops and also keeps them from clearing the shared list.
void JoinDocument(KFbxObject* object, KFbxDocument* document) {
    if (!object || !document || object == document) return;
    KFbxSdkManager* m = object->GetFbxSdkManager();
    int& depth = ManagerAccess::JoinDepth(*m);
    if (depth > 0) return;  // the join in progress takes care of it
    ++depth;
    std::vector<KFbxObject*>& work = ManagerAccess::JoinWork(*m);  // reused: no allocation per join
    work.clear();
    work.push_back(object);
    bool first = true;
    while (!work.empty()) {
        KFbxObject* p = work.back();
        work.pop_back();
        // An object can be queued twice when two others share it as a source. The second time it
        // is already a member, so it is neither connected nor expanded again, which also ends
        // cycles.
        const bool member = p->IsConnectedDstObject(document);
        bool joined = false;
        if (!member) joined = document->ConnectSrcObject(p);
        // The starting object is expanded even if already a member. When a node holding a mesh is
        // connected straight to a scene, the node is a member on arrival; without the first flag
        // its mesh would not follow.
        if (joined || first) {
            // Its non-document source objects and the objects on its properties follow.
            const ConnectionPoint& root = ObjectAccess::Root(*p);
            for (const Link& l : root.srcs) {
                KFbxObject* s = l.other->index == 0 ? l.other->object : nullptr;
                // Other documents are left out, so a nested document is not emptied into this one.
                // Links are only read here and connecting waits until an object is popped, so the
                // list being iterated does not change.
                if (s && s != document && !s->Is(KFbxDocument::ClassId) && !s->IsConnectedDstObject(document))
                    work.push_back(s);
            }
            ObjectAccess::Page(*p).ForEachPoint([&](int, const ConnectionPoint& pt) {
                for (const Link& l : pt.srcs) {
                    // Takes the owner whatever the index, unlike the root links above: an object
                    // follows even when only one of its properties feeds a property of p.
                    KFbxObject* s = l.other->object;
                    if (s && s != document && !s->IsConnectedDstObject(document)) work.push_back(s);
                }
            });
        }
        first = false;
    }
    --depth;
}

}  // namespace detail
}  // namespace fbx
