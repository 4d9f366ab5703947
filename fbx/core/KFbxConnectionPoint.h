#pragma once
// Connection points: the ends of connections. One per object root and per property that
// has been connected. Links are kept in insertion order; filtered views keep the subset a
// filter accepts, in the same order, so that counts and lookups by class are constant time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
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

// Ordered list of trivially copyable items with amortised constant-time removal at both
// ends (a head offset), so that taking links away in creation order or in reverse order
// stays linear overall. The first N items live inside the list itself.
template <class T, std::size_t N = 0>
class OrderedList {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    OrderedList() = default;
    OrderedList(const OrderedList&) = delete;
    OrderedList& operator=(const OrderedList&) = delete;
    ~OrderedList() { Release(); }

    std::size_t size() const { return mEnd - mHead; }
    bool empty() const { return mEnd == mHead; }
    T& operator[](std::size_t i) { return mData[mHead + i]; }
    const T& operator[](std::size_t i) const { return mData[mHead + i]; }
    T& back() { return mData[mEnd - 1]; }
    const T& back() const { return mData[mEnd - 1]; }
    T* begin() { return mData + mHead; }
    T* end() { return mData + mEnd; }
    const T* begin() const { return mData + mHead; }
    const T* end() const { return mData + mEnd; }
    std::size_t capacity() const { return mCap; }
    void push_back(const T& v) {
        if (mEnd == mCap) Grow(mEnd + 1);
        mData[mEnd++] = v;
    }
    void reserve(std::size_t n) {
        if (mHead + n > mCap) Grow(mHead + n);
    }
    void clear() { mHead = mEnd = 0; }
    void erase(std::size_t i) {
        if (i == 0) {
            if (++mHead == mEnd) {
                clear();
            } else if (mHead >= 32 && mHead * 2 >= mEnd) {
                std::memmove(static_cast<void*>(mData), mData + mHead, (mEnd - mHead) * sizeof(T));
                mEnd -= mHead;
                mHead = 0;
            }
            return;
        }
        T* p = mData + mHead + i;
        std::memmove(static_cast<void*>(p), p + 1, static_cast<std::size_t>(mData + mEnd - (p + 1)) * sizeof(T));
        --mEnd;
    }
    // Index of an element matching `pred`, looking from both ends at once (so an element
    // near either end is found quickly; of two matches the one nearer an end wins, the
    // back first); size() when there is none.
    template <class Pred>
    std::size_t FindNearEnds(Pred&& pred) const {
        std::size_t lo = 0, hi = size();
        while (lo < hi) {
            if (pred((*this)[hi - 1])) return hi - 1;
            --hi;
            if (lo < hi && pred((*this)[lo])) return lo;
            ++lo;
        }
        return size();
    }

private:
    T* Inline() { return N ? reinterpret_cast<T*>(mInline) : nullptr; }
    void Grow(std::size_t need) {
        std::size_t cap = mCap > N ? mCap * 2 : (2 * N > 4 ? 2 * N : 4);
        if (cap < need) cap = need;
        T* fresh = static_cast<T*>(std::malloc(cap * sizeof(T)));
        if (!fresh) throw std::bad_alloc();
        if (mEnd > mHead) std::memcpy(static_cast<void*>(fresh), mData + mHead, (mEnd - mHead) * sizeof(T));
        Release();
        mEnd -= mHead;
        mHead = 0;
        mData = fresh;
        mCap = cap;
    }
    void Release() {
        if (mData && mData != Inline()) std::free(mData);
    }

    alignas(T) unsigned char mInline[N ? N * sizeof(T) : 1];
    T* mData = Inline();
    std::size_t mHead = 0, mEnd = 0, mCap = N;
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
    OrderedList<ConnectionPoint*> srcs;
    OrderedList<ConnectionPoint*> dsts;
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
        kHasOneWaySources = 128,  // some source links are recorded only here
    };
    KFbxObject* object = nullptr;  // owner object
    int index = 0;                 // property index in the owner's page (0: the root)
    std::uint8_t flags = kAcceptsSources | kAcceptsDestinations | kCreated;
    OrderedList<Link, 1> srcs;  // most property points have one source
    OrderedList<Link, 2> dsts;  // most objects have one or two destinations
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
// Drops every link of the point without notifications and without touching the other
// ends: only for a point whose every peer goes away together with it.
void ForgetLinks(ConnectionPoint& p);
bool IsConnected(const ConnectionPoint& dst, const ConnectionPoint& src);

int CountSources(const ConnectionPoint& p, const ConnectionFilter& f);
ConnectionPoint* GetSource(const ConnectionPoint& p, const ConnectionFilter& f, int index);
int CountDestinations(const ConnectionPoint& p, const ConnectionFilter& f);
ConnectionPoint* GetDestination(const ConnectionPoint& p, const ConnectionFilter& f, int index);
// Number of filtered views the point keeps.
int ViewCount(const ConnectionPoint& p);

}  // namespace detail
}  // namespace fbx
