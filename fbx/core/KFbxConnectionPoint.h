#pragma once
// Connection points: the ends of connections. One per object root and per property that
// has been connected. Links are kept in insertion order; filtered views keep the subset a
// filter accepts, in the same order, so that counts and lookups by class are constant time.
#include <cstdint>
#include <memory>
#include <vector>

namespace fbx {
class KFbxObject;
namespace detail {

struct ClassInfo;
struct ConnectionPoint;

struct Link {
    ConnectionPoint* other;
    std::uint8_t type;
};

// Accepts objects of a class (run-time is-a), properties that are not an object root, or
// object roots.
struct ConnectionFilter {
    enum Kind : std::uint8_t { kAll = 0, kClass = 1, kProperty = 2, kObject = 3 };
    Kind kind = kAll;
    const ClassInfo* cls = nullptr;
    bool Accepts(const ConnectionPoint& p) const;
    friend bool operator==(const ConnectionFilter& a, const ConnectionFilter& b) {
        return a.kind == b.kind && a.cls == b.cls;
    }
};

struct ConnectionView {
    ConnectionFilter filter;
    std::vector<ConnectionPoint*> srcs;
    std::vector<ConnectionPoint*> dsts;
};

struct ConnectionPoint {
    enum Flags : std::uint8_t {
        kAcceptsSources = 1,
        kAcceptsDestinations = 2,
        kOneWayDestination = 4,
        kView = 8,
        kOwnedView = 16,
        kCreated = 32,
        kDestroying = 64,
    };
    KFbxObject* object = nullptr;  // owner object
    int index = 0;                 // property index in the owner's page (0: the root)
    std::uint8_t flags = kAcceptsSources | kAcceptsDestinations | kCreated;
    std::vector<Link> srcs;
    std::vector<Link> dsts;
    std::unique_ptr<std::vector<std::unique_ptr<ConnectionView>>> views;

    ConnectionPoint() = default;
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
};

enum class ConnectEventType {
    eConnectRequest = 0,
    eConnecting = 1,
    eConnected = 2,
    eDisconnectRequest = 3,
    eDisconnecting = 4,
    eDisconnected = 5,
};

// Graph operations (notifications included). `type` 0 means the default type.
bool Connect(ConnectionPoint& dst, ConnectionPoint& src, std::uint8_t type);
bool Disconnect(ConnectionPoint& dst, ConnectionPoint& src);
// Removes every link of the point, with notifications that cannot refuse.
void DisconnectAll(ConnectionPoint& p);
void DisconnectAllSources(ConnectionPoint& p);
void DisconnectAllDestinations(ConnectionPoint& p);
bool IsConnected(const ConnectionPoint& dst, const ConnectionPoint& src);

int CountSources(const ConnectionPoint& p, const ConnectionFilter& f);
ConnectionPoint* GetSource(const ConnectionPoint& p, const ConnectionFilter& f, int index);
int CountDestinations(const ConnectionPoint& p, const ConnectionFilter& f);
ConnectionPoint* GetDestination(const ConnectionPoint& p, const ConnectionFilter& f, int index);
// Number of filtered views the point keeps.
int ViewCount(const ConnectionPoint& p);

}  // namespace detail
}  // namespace fbx
