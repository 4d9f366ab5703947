#include "fbx/core/KFbxConnectionPoint.h"

#include "fbx/core/KFbxObjectInternals.h"

namespace fbx::detail {
namespace {

// Below this many links a filtered lookup scans; above it a view is built and kept.
constexpr std::size_t kViewThreshold = 16;

KFbxConnectEvent MakeEvent(ConnectEventType t, ConnectionPoint& dst, ConnectionPoint& src) {
    return KFbxConnectEvent{t, PointProperty(src), PointProperty(dst), src.object, dst.object};
}

bool Notify(ConnectionPoint& p, const KFbxConnectEvent& e) { return p.object ? p.object->ConnectNotify(e) : true; }
// A dying object is not told about the links it loses; the other end is.
void NotifyLiving(ConnectionPoint& p, const KFbxConnectEvent& e) {
    if (p.object && !(ObjectAccess::State(*p.object) & ObjectAccess::kDestroying)) p.object->ConnectNotify(e);
}

// Which of the links to an end a removal took: none, the first or the last of them.
enum class Removed { eNone, eFirst, eLast };

// Removes a link to `other` (of duplicates, the one nearest an end of the list).
template <class List>
Removed RemoveLink(List& v, const ConnectionPoint* other) {
    const std::size_t n = v.size();
    const std::size_t i = v.FindNearEnds([&](const Link& l) { return l.other == other; });
    if (i == n) return Removed::eNone;
    v.erase(i);
    // The search looks at index n-1-k, then k, at its step k: a match reached from the
    // back has no match after it (the last link), one reached from the front none before.
    return n - 1 - i <= i ? Removed::eLast : Removed::eFirst;
}

// Removes from every view the same link the full list lost: views keep the full list's
// order, so the first (last) link to `other` there is the first (last) in each view.
void RemoveFromViews(ConnectionPoint& p, const ConnectionPoint* other, bool fromSources, Removed which) {
    if (!p.views || which == Removed::eNone) return;
    for (auto& view : *p.views) {
        // A view holds only what its filter accepts (a run-time class change drops the
        // views that could hold the object): the others need no search.
        if (!view->filter.Accepts(*other)) continue;
        auto& vec = fromSources ? view->srcs : view->dsts;
        const std::size_t n = vec.size();
        if (which == Removed::eFirst) {
            for (std::size_t i = 0; i < n; ++i)
                if (vec[i] == other) {
                    vec.erase(i);
                    break;
                }
        } else {
            for (std::size_t i = n; i-- > 0;)
                if (vec[i] == other) {
                    vec.erase(i);
                    break;
                }
        }
    }
}

void AddToViews(ConnectionPoint& p, ConnectionPoint* other, bool toSources) {
    if (!p.views) return;
    for (auto& view : *p.views)
        if (view->filter.Accepts(*other)) (toSources ? view->srcs : view->dsts).push_back(other);
}

ConnectionView& ViewFor(const ConnectionPoint& cp, const ConnectionFilter& f) {
    auto& p = const_cast<ConnectionPoint&>(cp);  // views are a cache of the point
    if (!p.views) p.views = std::make_unique<std::vector<std::unique_ptr<ConnectionView>>>();
    for (std::size_t i = p.views->size(); i-- > 0;)
        if ((*p.views)[i]->filter == f) return *(*p.views)[i];
    auto v = std::make_unique<ConnectionView>();
    v->filter = f;
    for (const Link& l : p.srcs)
        if (f.Accepts(*l.other)) v->srcs.push_back(l.other);
    for (const Link& l : p.dsts)
        if (f.Accepts(*l.other)) v->dsts.push_back(l.other);
    p.views->push_back(std::move(v));
    return *p.views->back();
}

bool UseScan(const ConnectionPoint& p) { return !p.views && p.srcs.size() + p.dsts.size() <= kViewThreshold; }

template <class List>
int CountIn(const List& links, const ConnectionFilter& f) {
    int n = 0;
    for (const Link& l : links)
        if (f.Accepts(*l.other)) ++n;
    return n;
}
template <class List>
ConnectionPoint* NthIn(const List& links, const ConnectionFilter& f, int index) {
    for (const Link& l : links)
        if (f.Accepts(*l.other) && index-- == 0) return l.other;
    return nullptr;
}

// Removes one link with the disconnecting notifications; `dst` holds `src` as a source.
void DropLink(ConnectionPoint& dst, ConnectionPoint& src) {
    const auto ev4 = MakeEvent(ConnectEventType::eDisconnecting, dst, src);
    NotifyLiving(src, ev4);
    NotifyLiving(dst, ev4);
    RemoveFromViews(dst, &src, true, RemoveLink(dst.srcs, &src));
    RemoveFromViews(src, &dst, false, RemoveLink(src.dsts, &dst));
    const auto ev5 = MakeEvent(ConnectEventType::eDisconnected, dst, src);
    NotifyLiving(src, ev5);
    NotifyLiving(dst, ev5);
}

}  // namespace

bool ConnectionFilter::Accepts(const ConnectionPoint& p) const {
    switch (kind) {
    case kAll: return true;
    case kObject: return p.index == 0;
    case kProperty: return p.index != 0;
    case kClass: {
        if (p.index != 0 || !p.object) return false;
        const ClassInfo* rc = ObjectAccess::RuntimeClass(*p.object);
        return rc && rc->Is(cls);
    }
    }
    return false;
}

bool Connect(ConnectionPoint& dst, ConnectionPoint& src, std::uint8_t type) {
    if (&dst == &src) return false;
    if (!(type & (kFbxConnectionSystem | kFbxConnectionUser))) type |= kFbxConnectionUser;
    if (!(type & kFbxConnectionLinkType)) type |= kFbxConnectionReference;
    const auto req = MakeEvent(ConnectEventType::eConnectRequest, dst, src);
    if (!Notify(src, req) || !Notify(dst, req)) return false;
    const auto ing = MakeEvent(ConnectEventType::eConnecting, dst, src);
    Notify(src, ing);
    Notify(dst, ing);
    if (dst.flags & ConnectionPoint::kOneWayDestination) type |= kFbxConnectionUnidirectional;
    const bool oneWay = (type & kFbxConnectionUnidirectional) != 0;
    if (!(dst.flags & ConnectionPoint::kAcceptsSources)) return false;
    if (!oneWay && !(src.flags & ConnectionPoint::kAcceptsDestinations)) return false;
    if ((dst.flags | src.flags) & ConnectionPoint::kDestroying) return false;
    dst.srcs.push_back(Link{&src, type});
    if (oneWay) dst.flags |= ConnectionPoint::kHasOneWaySources;
    AddToViews(dst, &src, true);
    if (!oneWay) {
        src.dsts.push_back(Link{&dst, type});
        AddToViews(src, &dst, false);
    }
    const auto ed = MakeEvent(ConnectEventType::eConnected, dst, src);
    Notify(src, ed);
    Notify(dst, ed);
    return true;
}

bool IsConnected(const ConnectionPoint& dst, const ConnectionPoint& src) {
    // Scan the shorter side.
    // One-way links are recorded only by the destination; without them both sides agree.
    if (src.dsts.size() < dst.srcs.size() && !(dst.flags & ConnectionPoint::kHasOneWaySources)) {
        return src.dsts.FindNearEnds([&](const Link& l) { return l.other == &dst; }) != src.dsts.size();
    }
    return dst.srcs.FindNearEnds([&](const Link& l) { return l.other == &src; }) != dst.srcs.size();
}

bool Disconnect(ConnectionPoint& dst, ConnectionPoint& src) {
    if (!IsConnected(dst, src)) return false;
    const auto req = MakeEvent(ConnectEventType::eDisconnectRequest, dst, src);
    if (!Notify(src, req) || !Notify(dst, req)) return false;
    if (!IsConnected(dst, src)) return false;
    DropLink(dst, src);
    return true;
}

void DisconnectAllSources(ConnectionPoint& p) {
    while (!p.srcs.empty()) DropLink(p, *p.srcs.back().other);
}

void DisconnectAllDestinations(ConnectionPoint& p) {
    while (!p.dsts.empty()) DropLink(*p.dsts.back().other, p);
}

void DisconnectAll(ConnectionPoint& p) {
    DisconnectAllSources(p);
    DisconnectAllDestinations(p);
    p.views.reset();
}

void ForgetLinks(ConnectionPoint& p) {
    p.srcs.clear();
    p.dsts.clear();
    p.views.reset();
}

int CountSources(const ConnectionPoint& p, const ConnectionFilter& f) {
    if (f.kind == ConnectionFilter::kAll) return static_cast<int>(p.srcs.size());
    if (UseScan(p)) return CountIn(p.srcs, f);
    return static_cast<int>(ViewFor(p, f).srcs.size());
}

ConnectionPoint* GetSource(const ConnectionPoint& p, const ConnectionFilter& f, int index) {
    if (index < 0) return nullptr;
    if (f.kind == ConnectionFilter::kAll)
        return index < static_cast<int>(p.srcs.size()) ? p.srcs[index].other : nullptr;
    if (UseScan(p)) return NthIn(p.srcs, f, index);
    const ConnectionView& v = ViewFor(p, f);
    return index < static_cast<int>(v.srcs.size()) ? v.srcs[index] : nullptr;
}

int CountDestinations(const ConnectionPoint& p, const ConnectionFilter& f) {
    if (f.kind == ConnectionFilter::kAll) return static_cast<int>(p.dsts.size());
    if (UseScan(p)) return CountIn(p.dsts, f);
    return static_cast<int>(ViewFor(p, f).dsts.size());
}

ConnectionPoint* GetDestination(const ConnectionPoint& p, const ConnectionFilter& f, int index) {
    if (index < 0) return nullptr;
    if (f.kind == ConnectionFilter::kAll)
        return index < static_cast<int>(p.dsts.size()) ? p.dsts[index].other : nullptr;
    if (UseScan(p)) return NthIn(p.dsts, f, index);
    const ConnectionView& v = ViewFor(p, f);
    return index < static_cast<int>(v.dsts.size()) ? v.dsts[index] : nullptr;
}

int ViewCount(const ConnectionPoint& p) { return p.views ? static_cast<int>(p.views->size()) : 0; }

}  // namespace fbx::detail
