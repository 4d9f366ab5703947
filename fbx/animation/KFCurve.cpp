/*
 * Stores an animation curve as keys in strictly rising time order and evaluates its value and
 * slope at a given time. Keys sit in 64-key blocks and name reference-counted attribute records
 * (flags, tangents, weights) from process-wide pools, so equal neighbours can share one. Attribute
 * edits go through AssignAttr, which never writes into a shared record, and Touch then drops
 * cached results and informs listeners. Evaluation folds the time into the key range by the
 * extrapolation settings, finds the segment from a hint and blends its two end keys. Both tangents
 * of a segment live in its left key, so code for key i often reads key i - 1.
 */
#include "fbx/animation/KFCurve.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <mutex>

namespace fbx {
namespace detail {

// Shared by reference between keys; the count is atomic because the default
// attribute is shared by curves of every manager in the process.
struct KFCurveKeyAttr {
    // Interpolation, tangent mode, weight, velocity and selection bits share this word. Some bits
    // change meaning with the interpolation, so test the interpolation before reading tangent or
    // constant bits.
    unsigned flags;
    // Word 0 is this key's right slope or auto value, word 1 the left one of the next key, word 2
    // two packed weights (right, next left) and word 3 two packed velocities. A TCB key keeps
    // tension, continuity and bias in words 0 to 2 instead.
    std::uint32_t data[4];
    // One count per key that names this record, plus one held by the pool for the default record.
    // The number goes back to the free list when the count reaches zero.
    std::atomic<int> ref;
    std::uint32_t id;  // its number in the attribute table
};

// Attributes live in a process-wide table of chunks and keys name them by a
// 32-bit number, so that a key takes 16 bytes. Chunks are allocated on demand
// and kept for the life of the process; freed attributes are reused.
constexpr int kAttrChunkBits = 16;
// A power of two, so an attribute number splits into chunk and slot by shift and mask.
constexpr std::uint32_t kAttrChunkSize = 1u << kAttrChunkBits;
constexpr std::size_t kAttrChunks = std::size_t(1) << 14;  // 2^30 attributes at most
// An entry is null until FreshAttr stores its chunk and is not changed afterwards, which lets
// AttrAt read it without a lock.
static std::atomic<KFCurveKeyAttr*> gAttrChunks[kAttrChunks];

// The high bits pick the chunk and the low 16 bits the slot: number 65,539 is chunk 1, slot 3. The
// acquire load pairs with the release store in FreshAttr. The number must have been handed out
// already, as an unallocated chunk is a null pointer.
static inline KFCurveKeyAttr* AttrAt(std::uint32_t id) {
    return gAttrChunks[id >> kAttrChunkBits].load(std::memory_order_acquire) + (id & (kAttrChunkSize - 1));
}

// A key's reference to its attribute, used like a pointer.
struct KFCurveAttrRef {
    // Just a number, so copying or moving a key record leaves the reference count alone. Code that
    // duplicates or drops a record must call AddRef or Release itself.
    std::uint32_t id;
    KFCurveKeyAttr* operator->() const { return AttrAt(id); }
    operator KFCurveKeyAttr*() const { return AttrAt(id); }
    // Rebinds the number and touches neither count: the caller takes the new reference and drops
    // the old one.
    KFCurveAttrRef& operator=(const KFCurveKeyAttr* a) {
        id = a->id;
        return *this;
    }
};

// Eight bytes of time, four of attribute number and four of value. Records are moved with memmove
// and plain assignment, so they must stay trivially copyable.
struct KFCurveKeyRec {
    kLongLong time;
    KFCurveAttrRef attr;
    float value;
};
static_assert(sizeof(KFCurveKeyRec) == 16, "a key takes 16 bytes");

// K, InsertAt and the bulk append use the shift 6 and the mask 63 directly, so this value cannot
// change without changing them too.
constexpr int kBlockKeys = 64;

// Slots at or beyond the curve's mCount hold leftovers from earlier use and own no attribute
// reference, so they must be filled before they are counted.
struct KFCurveKeyBlock {
    KFCurveKeyRec keys[kBlockKeys];
};

}  // namespace detail

namespace {

using detail::KFCurveKeyAttr;
using detail::KFCurveKeyBlock;
using detail::KFCurveKeyRec;
using detail::kBlockKeys;
using detail::AttrAt;
using detail::gAttrChunks;
using detail::kAttrChunkBits;
using detail::kAttrChunkSize;
using detail::kAttrChunks;

// With zero data words these flags make a key's slope the straight line through its two
// neighbours, as RightDerivative and LeftDerivative show.
constexpr unsigned kDefaultFlags =
    KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_TIME_INDEPENDENT;

// The step through an unsigned 16-bit type stops a negative low half from spreading its sign into
// the high half: Pack16(-1, 2) gives 0x0002FFFF.
std::uint32_t Pack16(int lo, int hi) {
    return std::uint32_t(std::uint16_t(std::int16_t(lo))) | (std::uint32_t(std::uint16_t(std::int16_t(hi))) << 16);
}
// Going back through a signed 16-bit type restores the sign, so 0xFFFF reads as -1. Velocities
// need this, since they can be negative.
int Lo16(std::uint32_t w) { return std::int16_t(std::uint16_t(w & 0xFFFFu)); }
int Hi16(std::uint32_t w) { return std::int16_t(std::uint16_t(w >> 16)); }
// Copies the bit pattern and converts nothing, so a slope survives storage in a data word exactly.
float AsFloat(std::uint32_t w) { return std::bit_cast<float>(w); }
std::uint32_t FromFloat(float f) { return std::bit_cast<std::uint32_t>(f); }

// Zero tangent words, the default weight in both halves of word 2 and zero velocities. SameAttr
// compares against these exact bits when it looks for keys that can use the default record.
const std::uint32_t kDefaultData[4] = {0, 0, Pack16(KFCURVE_DEFAULT_WEIGHT_STORED, KFCURVE_DEFAULT_WEIGHT_STORED), 0};

// Weight as stored: clamped into [0.00010001, 0.99], times 9999, integer part.
int StoreWeight(float w) {
    // Written as a negated comparison because every ordered comparison with NaN is false.
    if (!(w >= KFCURVE_MIN_WEIGHT)) w = KFCURVE_MIN_WEIGHT;  // also catches NaN
    if (w > KFCURVE_MAX_WEIGHT) w = KFCURVE_MAX_WEIGHT;
    // Truncates instead of rounding: 0.5 gives 4999.5, is stored as 4999 and reads back as about
    // 0.49995.
    int v = int(w * 9999.0f);
    // The smallest weight multiplies to about 1 and could truncate to 0, so the floor keeps a
    // stored weight positive.
    return v < 1 ? 1 : v;
}

// Velocity as stored: times 9999, integer part, limited to the 16-bit range.
int StoreVelocity(float v) {
    // 1.5 is stored as 14998. Speeds beyond about 3.277 either way no longer fit and stick at the
    // limit.
    float s = v * 9999.0f;
    // NaN differs from itself. It has to be caught before the conversion to int, which is
    // undefined for it.
    if (!(s == s)) return 0;
    if (s > 32767.0f) return 32767;
    if (s < -32767.0f) return -32767;
    return int(s);
}

// Process-wide pools of key attributes and key blocks.
class Pools {
public:
    // The default record is made in the body, not in an initializer, because NewAttr uses the
    // mutex and the free list, which are declared after mDefault and so are constructed after it.
    Pools() {
        mDefault = NewAttr(kDefaultFlags, kDefaultData);  // held by the pool for ever
    }

    KFCurveKeyAttr* DefaultAttr() { return mDefault; }

    // Returns a record with a count of 1 that belongs to the caller. Freed numbers are used before
    // fresh ones. The data pointer may lie inside another record, as Writable passes it, provided
    // the caller still holds a reference to that record.
    KFCurveKeyAttr* NewAttr(unsigned flags, const std::uint32_t data[4]) {
        KFCurveKeyAttr* a = nullptr;
        {
            std::lock_guard<std::mutex> lock(mAttrMutex);
            if (!mFreeAttrs.empty()) {
                a = AttrAt(mFreeAttrs.back());
                mFreeAttrs.pop_back();
            } else {
                a = FreshAttr();
            }
        }
        // No lock is needed to fill the record, since no key names it yet. Its id is left alone,
        // because that number belongs to the slot and outlives reuse.
        a->flags = flags;
        std::memcpy(a->data, data, 4 * sizeof(std::uint32_t));
        a->ref.store(1, std::memory_order_relaxed);
        return a;
    }

    // Called by Release once the count has reached zero. Only the number is listed; the slot's
    // memory stays in its chunk for the next NewAttr.
    void FreeAttr(KFCurveKeyAttr* a) {
        std::lock_guard<std::mutex> lock(mAttrMutex);
        mFreeAttrs.push_back(a->id);
    }

    // Appends `n` blocks to `out`, taking as many as the pool holds under one lock.
    void NewBlocks(std::size_t n, std::vector<KFCurveKeyBlock*>& out) {
        // With the space reserved first, the push_back calls below cannot reallocate and fail, so
        // a block taken from the pool or the heap is not lost between the two owners.
        out.reserve(out.size() + n);
        {
            std::lock_guard<std::mutex> lock(mBlockMutex);
            while (n > 0 && !mFreeBlocks.empty()) {
                out.push_back(mFreeBlocks.back());
                mFreeBlocks.pop_back();
                --n;
            }
        }
        // The heap is used after the lock is released, so a slow allocation does not hold up other
        // curves.
        for (; n > 0; --n) out.push_back(new KFCurveKeyBlock);
    }

    // Returns blocks [from, end) of `blocks` to the pool under one lock.
    void FreeBlocks(const std::vector<KFCurveKeyBlock*>& blocks, std::size_t from) {
        // The pointers stay in the caller's vector, so the caller must clear or shrink it straight
        // afterwards, as KeyClear and EraseRange do.
        std::lock_guard<std::mutex> lock(mBlockMutex);
        for (std::size_t i = from; i < blocks.size(); ++i) {
            if (mFreeBlocks.size() < kMaxFreeBlocks) mFreeBlocks.push_back(blocks[i]);
            else delete blocks[i];
        }
    }

private:
    // The next never-used attribute; called with the attribute mutex held. A
    // chunk's memory is only touched as its attributes are handed out.
    KFCurveKeyAttr* FreshAttr() {
        // mNextAttr goes up only at the very end. If the table is full or memory runs out, the
        // exception leaves it as it was and a later call tries the same number again.
        const std::uint32_t id = mNextAttr;
        const std::size_t chunk = id >> kAttrChunkBits;
        if (chunk >= kAttrChunks) throw std::bad_alloc();
        // The first number of each chunk, 0, 65,536, 131,072 and so on, is the one that allocates
        // the chunk.
        if ((id & (kAttrChunkSize - 1)) == 0) {
            void* mem = std::malloc(sizeof(KFCurveKeyAttr) * kAttrChunkSize);
            if (!mem) throw std::bad_alloc();
            // Release order makes the chunk's address visible to AttrAt in other threads, which
            // take no lock.
            gAttrChunks[chunk].store(static_cast<KFCurveKeyAttr*>(mem), std::memory_order_release);
        }
        // A relaxed load is enough here, because the store was made under the same mutex that is
        // held now.
        KFCurveKeyAttr* a = new (gAttrChunks[chunk].load(std::memory_order_relaxed) + (id & (kAttrChunkSize - 1)))
            KFCurveKeyAttr;
        a->id = id;
        ++mNextAttr;
        return a;
    }

    // 4096 blocks of 1024 bytes, so at most 4 MB of idle key storage is kept; blocks beyond that
    // are deleted.
    static constexpr std::size_t kMaxFreeBlocks = 1 << 12;
    KFCurveKeyAttr* mDefault;
    std::mutex mAttrMutex;
    // The next number to hand out, and also how many have ever been made. Guarded by mAttrMutex,
    // as is mFreeAttrs.
    std::uint32_t mNextAttr = 0;
    std::vector<std::uint32_t> mFreeAttrs;
    std::mutex mBlockMutex;
    // Guarded by its own mutex, so block traffic does not wait for attribute traffic.
    std::vector<KFCurveKeyBlock*> mFreeBlocks;
};

// Never destroyed, so that curves outliving static destruction stay valid.
Pools& ThePools() {
    static Pools* p = new Pools;
    return *p;
}

// References are taken and dropped per run of keys sharing an attribute, so
// bulk operations cost one atomic operation per run rather than per key.
void AddRef(KFCurveKeyAttr* a, int n = 1) { a->ref.fetch_add(n, std::memory_order_relaxed); }
// fetch_sub returns the count before the subtraction, so a result equal to n means these were the
// last references: a count of 5 released by 5 frees the record. After this call the caller must
// not read the record, since another thread may already be reusing it.
void Release(KFCurveKeyAttr* a, int n = 1) {
    if (a->ref.fetch_sub(n, std::memory_order_acq_rel) == n) ThePools().FreeAttr(a);
}

// Compares bits, not numbers: 0.0 and -0.0 count as different, while two identical NaN patterns
// count as equal.
bool SameAttr(const KFCurveKeyAttr* a, unsigned flags, const std::uint32_t data[4]) {
    return a->flags == flags && std::memcmp(a->data, data, 4 * sizeof(std::uint32_t)) == 0;
}

// Clamps to plus or minus INT64_MAX and so never returns INT64_MIN, which leaves every result free
// to be negated.
kLongLong Sat(__int128 v) {
    if (v > __int128(INT64_MAX)) return INT64_MAX;
    if (v < -__int128(INT64_MAX)) return -INT64_MAX;
    return kLongLong(v);
}

// Divides in double and narrows only the quotient, because a tick count does not generally fit a
// float exactly. One second of ticks gives 1.
float Sec(kLongLong dt) { return float(double(dt) / double(KTime::kOneSecond)); }
// For differences of two times that may not fit in 64 bits, as in slope extrapolation far from the
// keys.
float Sec128(__int128 dt) { return float(double(dt) / double(KTime::kOneSecond)); }

// Expects flags already masked to the tangent type. With other bits still set, neither this test
// nor IsUserMode matches.
bool IsAutoMode(unsigned tm) { return tm == KFCURVE_TANGENT_AUTO || tm == KFCURVE_TANGENT_AUTO_BREAK; }
bool IsUserMode(unsigned tm) { return tm == KFCURVE_TANGENT_USER || tm == KFCURVE_TANGENT_BREAK; }

// Applies an interpolation to flags and data; switching a non-cubic key to
// cubic resets weights and velocities. Keys that stop being cubic lose their
// tangent bits, because the same bit 0x100 would otherwise read as the constant
// "next" mode.
void ApplyInterpolation(unsigned& flags, std::uint32_t data[4], unsigned interpolation) {
    // Words 0 and 1 are kept in either direction of the switch; just the flags and, on becoming
    // cubic, words 2 and 3 are reset.
    interpolation &= KFCURVE_INTERPOLATION_ALL;
    const unsigned old = flags & KFCURVE_INTERPOLATION_ALL;
    // A key that is cubic already passes through with its tangents, weights and velocities intact.
    if (interpolation == KFCURVE_INTERPOLATION_CUBIC && old != KFCURVE_INTERPOLATION_CUBIC) {
        data[2] = Pack16(KFCURVE_DEFAULT_WEIGHT_STORED, KFCURVE_DEFAULT_WEIGHT_STORED);
        data[3] = 0;
        flags &= ~(KFCURVE_WEIGHTED_ALL | KFCURVE_VELOCITY_ALL);
        flags &= ~KFCURVE_TANGENT_OVERRIDES_MASK;
        flags |= KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_TIME_INDEPENDENT;
    } else if (interpolation != KFCURVE_INTERPOLATION_CUBIC && old == KFCURVE_INTERPOLATION_CUBIC) {
        flags &= ~(KFCURVE_TANGENT_OVERRIDES_MASK | KFCURVE_WEIGHTED_ALL | KFCURVE_VELOCITY_ALL);
    }
    flags = (flags & ~KFCURVE_INTERPOLATION_ALL) | interpolation;
}

// Tangent bits 0x3F00; an auto tangent on a cubic key becomes time-independent.
void ApplyTangentMode(unsigned& flags, unsigned mode) {
    // Refused for other interpolations, where a bit in this range has a different meaning.
    if ((flags & KFCURVE_INTERPOLATION_ALL) != KFCURVE_INTERPOLATION_CUBIC) return;
    mode &= KFCURVE_TANGENT_OVERRIDES_MASK;
    // Only the bits in 0x700 are compared, so bits outside them in the requested mode do not stop
    // an auto tangent from getting the flag.
    if ((mode & 0x700u) == KFCURVE_TANGENT_AUTO) mode |= KFCURVE_GENERIC_TIME_INDEPENDENT;
    flags = (flags & ~KFCURVE_TANGENT_OVERRIDES_MASK) | mode;
}

// The interpolation has to come first: ApplyTangentMode ignores keys that are not cubic, and
// turning cubic resets words 2 and 3, which are then overwritten with the caller's numbers.
void FullSet(unsigned& flags, std::uint32_t data[4], unsigned interpolation, unsigned tangentMode, float d0,
             float d1, unsigned weightedMode, float w0, float w1, float v0, float v1) {
    ApplyInterpolation(flags, data, interpolation);
    ApplyTangentMode(flags, tangentMode);
    data[0] = FromFloat(d0);
    data[1] = FromFloat(d1);
    flags = (flags & ~KFCURVE_WEIGHTED_ALL) | (weightedMode & KFCURVE_WEIGHTED_ALL);
    data[2] = Pack16(StoreWeight(w0), StoreWeight(w1));
    data[3] = Pack16(StoreVelocity(v0), StoreVelocity(v1));
    flags &= ~(KFCURVE_TANGENT_SHOW_LEFT | KFCURVE_TANGENT_SHOW_RIGHT);
}

void TCBSet(unsigned& flags, std::uint32_t data[4], float t, float c, float b) {
    // The bias takes word 2, so weights and velocities cannot be kept.
    flags &= ~(KFCURVE_WEIGHTED_ALL | KFCURVE_VELOCITY_ALL);
    // Of the tangent bits 0x3F00 the mask clears all but 0x200, which the second operand then sets
    // together with 0x008. The result is the same whatever interpolation and tangent mode the key
    // had before.
    flags = (flags & ~0x3D06u) | 0x208u;
    data[0] = FromFloat(t);
    data[1] = FromFloat(c);
    data[2] = FromFloat(b);
    data[3] = 0;
}

// Cubic Bezier by repeated linear interpolation, in single precision.
float Bezier(float p0, float p1, float p2, float p3, float t) {
    // Three rounds of blending. For points 0, 0, 1, 1 at t = 0.5: a, b, c are 0, 0.5, 1, then d, e
    // are 0.25, 0.75, and the result is 0.5.
    float a = p0 + (p1 - p0) * t;
    float b = p1 + (p2 - p1) * t;
    float c = p2 + (p3 - p2) * t;
    float d = a + (b - a) * t;
    float e = b + (c - b) * t;
    return d + (e - d) * t;
}

// The derivative is by the curve parameter, not by time, so SegDerivative still has to divide by
// the segment's length in seconds.
float BezierDerivative(float p0, float p1, float p2, float p3, float t) {
    float u = 1.0f - t;
    return 3.0f * (u * u * (p1 - p0) + 2.0f * u * t * (p2 - p1) + t * t * (p3 - p2));
}

// Parameter s with X(s) = f, X the Bezier 0, w1, 1 - w2, 1: secant method on
// g(u) = X(1 - u) - f from u = 0 and u = 1.
float SolveWeighted(float w1, float w2, float f) {
    // The search variable runs backwards: u = 0 is the segment's end, where g is 1 - f, and u = 1
    // is its start, where g is -f.
    auto g = [&](float u) { return Bezier(0.0f, w1, 1.0f - w2, 1.0f, 1.0f - u) - f; };
    float u0 = 0.0f, u1 = 1.0f;
    float g0 = g(u0), g1 = g(u1);
    // Puts the end nearer to the solution in u1, the point that gets refined. For f = 0.75 the
    // values are 0.25 and -0.75, so they swap, and the first step of -0.25 moves u1 to 0.25. With
    // both weights near one third that is already the answer, s = 0.75.
    if (std::fabs(g0) < std::fabs(g1)) {
        std::swap(u0, u1);
        std::swap(g0, g1);
    }
    for (int it = 0; it < 15; ++it) {
        // Stops on an exact hit, and when both points give the same value, which would divide by
        // zero below.
        if (g1 == 0.0f || g1 == g0) break;
        float step = g1 * (u1 - u0) / (g1 - g0);
        u0 = u1;
        g0 = g1;
        u1 -= step;
        g1 = g(u1);
        if (std::fabs(step) < 1e-6f) break;
    }
    float s = 1.0f - u1;
    // A secant step can leave the interval, and the Bezier must not be read outside its segment.
    if (s < 0.0f) s = 0.0f;
    if (s > 1.0f) s = 1.0f;
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// KFCurveKey

KFCurveKey::KFCurveKey() : mFlags(kDefaultFlags) { std::memcpy(mData, kDefaultData, sizeof mData); }

// Works on the key's existing flags, so bits that FullSet does not write keep their old value.
void KFCurveKey::Set(KTime time, float value, unsigned interpolation, unsigned tangentMode, float data0,
                     float data1, unsigned weightedMode, float rightWeight, float nextLeftWeight,
                     float rightVelocity, float nextLeftVelocity) {
    mTime = time;
    mValue = value;
    FullSet(mFlags, mData, interpolation, tangentMode, data0, data1, weightedMode, rightWeight, nextLeftWeight,
            rightVelocity, nextLeftVelocity);
}

void KFCurveKey::SetTCB(KTime time, float value, float tension, float continuity, float bias) {
    mTime = time;
    mValue = value;
    if ((mFlags & KFCURVE_INTERPOLATION_ALL) != KFCURVE_INTERPOLATION_CUBIC) {
        mData[2] = Pack16(KFCURVE_DEFAULT_WEIGHT_STORED, KFCURVE_DEFAULT_WEIGHT_STORED);
        mData[3] = 0;
    }
    TCBSet(mFlags, mData, tension, continuity, bias);
}

void KFCurveKey::SetInterpolation(unsigned interpolation) { ApplyInterpolation(mFlags, mData, interpolation); }

// Ignored unless the key is constant, because on a cubic key the same bits would alter the tangent
// mode.
void KFCurveKey::SetConstantMode(unsigned mode) {
    if ((mFlags & KFCURVE_INTERPOLATION_ALL) != KFCURVE_INTERPOLATION_CONSTANT) return;
    mFlags = (mFlags & ~KFCURVE_CONSTANT_ALL) | (mode & KFCURVE_CONSTANT_ALL);
}

void KFCurveKey::SetTangentMode(unsigned mode) { ApplyTangentMode(mFlags, mode); }

void KFCurveKey::SetBreak(bool b) {
    if ((mFlags & KFCURVE_INTERPOLATION_ALL) != KFCURVE_INTERPOLATION_CUBIC) return;
    mFlags = b ? (mFlags | KFCURVE_GENERIC_BREAK) : (mFlags & ~KFCURVE_GENERIC_BREAK);
}

void KFCurveKey::SetSelected(bool s) {
    mFlags = s ? (mFlags | KFCURVE_SELECT_POINT) : (mFlags & ~KFCURVE_SELECT_POINT);
}

float KFCurveKey::GetDataFloat(int word) const {
    if (word < 0 || word > 3) return 0.0f;
    // Reads the raw bits as a float. That suits words 0 and 1, and word 2 of a TCB key; on other
    // keys words 2 and 3 hold packed pairs and give no useful number.
    return AsFloat(mData[word]);
}

void KFCurveKey::SetDataFloat(int word, float v) {
    if (word >= 0 && word < 4) mData[word] = FromFloat(v);
}

// These four getters decode what is stored whether or not the matching weight or velocity flag is
// on. The curve's own weight and velocity getters check the flags.
float KFCurveKey::GetRightWeightStored() const { return float(Lo16(mData[2])) / 9999.0f; }
float KFCurveKey::GetNextLeftWeightStored() const { return float(Hi16(mData[2])) / 9999.0f; }
float KFCurveKey::GetRightVelocityStored() const { return float(Lo16(mData[3])) / 9999.0f; }
float KFCurveKey::GetNextLeftVelocityStored() const { return float(Hi16(mData[3])) / 9999.0f; }

// The mask names the bits that may change, so one side's weight mode can be set while the other
// keeps its state.
void KFCurveKey::SetTangentWeightMode(unsigned mode, unsigned mask) {
    mask &= KFCURVE_WEIGHTED_ALL;
    mFlags = (mFlags & ~mask) | (mode & mask);
}

// Repacks the word with the other half unchanged and switches the flag on, without which the
// stored weight would be ignored.
void KFCurveKey::SetRightWeight(float w) {
    mData[2] = Pack16(StoreWeight(w), Hi16(mData[2]));
    mFlags |= KFCURVE_WEIGHTED_RIGHT;
}

void KFCurveKey::SetNextLeftWeight(float w) {
    mData[2] = Pack16(Lo16(mData[2]), StoreWeight(w));
    mFlags |= KFCURVE_WEIGHTED_NEXT_LEFT;
}

// ---------------------------------------------------------------------------
// KFCurve storage

KFCurve::KFCurve() = default;

KFCurve::~KFCurve() {
    // Walks a copy of the list, so a callback may remove itself or others without upsetting the
    // loop.
    for (auto& l : std::vector<std::pair<int, Listener>>(mListeners))
        if (l.second) l.second(*this, eCURVE_DESTROYED, -1);
    // Emptied before KeyClear, whose Touch would otherwise tell listeners about a change after
    // they heard that the curve is gone.
    mListeners.clear();
    KeyClear();
}

// Index 130 is block 2, slot 2. There is no range check: the block must exist, though the index
// may lie beyond mCount while new slots are being filled.
KFCurveKeyRec& KFCurve::K(int i) { return mBlocks[std::size_t(i) >> 6]->keys[i & 63]; }
const KFCurveKeyRec& KFCurve::K(int i) const { return mBlocks[std::size_t(i) >> 6]->keys[i & 63]; }

// Rounds up to whole blocks, so 65 keys need 2. It adds storage only and leaves mCount to the
// caller.
void KFCurve::Grow(int count) {
    const std::size_t needed = (std::size_t(count) + kBlockKeys - 1) / kBlockKeys;
    if (mBlocks.size() < needed) ThePools().NewBlocks(needed - mBlocks.size(), mBlocks);
}

// Drops the references of keys [first, first + n), one release per run of keys
// sharing an attribute.
void KFCurve::ReleaseKeys(int first, int n) {
    // The records themselves are left as they are, so the caller must overwrite them or lower the
    // count afterwards, or the same references would be dropped twice.
    int i = first;
    const int end = first + n;
    while (i < end) {
        const std::uint32_t id = K(i).attr.id;
        int j = i + 1;
        while (j < end && K(j).attr.id == id) ++j;
        Release(AttrAt(id), j - i);
        i = j;
    }
}

// Only reserves storage. Requests at or below the present count, or above 2^28 keys, are ignored.
void KFCurve::ResizeKeyBuffer(int keyCount) {
    if (keyCount > mCount && keyCount <= (1 << 28)) Grow(keyCount);
}

// Called after a change to the curve; a negative index means the change is not tied to one key.
void KFCurve::Touch(int index) {
    // Both caches are dropped even inside a batch, so evaluating between two batched edits sees
    // the new keys.
    mCacheTime = KTIME_INFINITE;
    mSeg.seg = -1;
    // Inside a batch the change is only noted, and the outermost KeyModifyEnd sends one notice for
    // all of them.
    if (mModifyNesting > 0) {
        mChangedWhileBatched = true;
        return;
    }
    if (mListeners.empty()) return;
    // Iterates over a copy because a callback may add or remove listeners. One that is removed
    // during the round can still get this notice.
    for (auto& l : std::vector<std::pair<int, Listener>>(mListeners))
        if (l.second) l.second(*this, index < 0 ? eCURVE_CHANGED : eKEY_CHANGED, index);
}

// Calls nest and each needs its KeyModifyEnd, also on early returns; otherwise listeners stay
// silent from then on.
void KFCurve::KeyModifyBegin() { ++mModifyNesting; }

void KFCurve::KeyModifyEnd() {
    // An end without a begin is ignored, so the nesting depth cannot go negative.
    if (mModifyNesting <= 0) return;
    if (--mModifyNesting == 0) {
        mCacheTime = KTIME_INFINITE;
        if (mChangedWhileBatched) {
            // Reset before notifying, so a listener that edits the curve in a batch of its own
            // starts from a clear flag.
            mChangedWhileBatched = false;
            Touch(-1);
        }
    }
}

// The number returned is the handle for RemoveListener. Numbers count upwards and are not reused
// when a listener leaves.
int KFCurve::AddListener(Listener l) {
    int id = mNextListener++;
    mListeners.emplace_back(id, std::move(l));
    return id;
}

void KFCurve::RemoveListener(int id) {
    mListeners.erase(std::remove_if(mListeners.begin(), mListeners.end(),
                                    [id](const auto& p) { return p.first == id; }),
                     mListeners.end());
}

void KFCurve::SetColor(const float rgb[3]) {
    if (!rgb) return;
    for (int i = 0; i < 3; ++i) mColor[i] = rgb[i];
}

void KFCurve::GetColor(float rgb[3]) const {
    if (!rgb) return;
    for (int i = 0; i < 3; ++i) rgb[i] = mColor[i];
}

// References are dropped first, while the blocks holding the attribute numbers still belong to the
// curve. The default value, colour and extrapolation settings stay.
void KFCurve::KeyClear() {
    ReleaseKeys(0, mCount);
    if (!mBlocks.empty()) ThePools().FreeBlocks(mBlocks, 0);
    mBlocks.clear();
    mCount = 0;
    mHint = 0;
    Touch(-1);
}

void KFCurve::CopyFrom(const KFCurve& src, bool withKeys) {
    if (&src == this) return;
    // The batch merges the notice from KeyClear with the one at the end, so listeners hear of the
    // copy once. The listeners themselves are not copied and stay with their own curve.
    KeyModifyBegin();
    KeyClear();
    mDefault = src.mDefault;
    for (int i = 0; i < 3; ++i) mColor[i] = src.mColor[i];
    mFlags = src.mFlags;
    mPreExtrap = src.mPreExtrap;
    mPreCount = src.mPreCount;
    mPostExtrap = src.mPostExtrap;
    mPostCount = src.mPostCount;
    if (withKeys && src.mCount > 0) {
        Grow(src.mCount);
        for (int i = 0; i < src.mCount;) {
            // Copies a run of records sharing one attribute, then takes all their references in a
            // single step. Both curves then share the attribute until one of them edits it.
            const std::uint32_t id = src.K(i).attr.id;
            int j = i;
            for (; j < src.mCount && src.K(j).attr.id == id; ++j) K(j) = src.K(j);
            AddRef(AttrAt(id), j - i);
            i = j;
        }
        // Raised only when every copied record has its reference, since ReleaseKeys relies on
        // counted keys owning one.
        mCount = src.mCount;
    }
    Touch(-1);
    KeyModifyEnd();
}

// Opens a gap at i by shifting later keys up one place. Slot i then holds a stale copy that owns
// no reference, so the caller must set its time, value and attribute. With i equal to mCount
// nothing moves.
void KFCurve::InsertAt(int i) {
    Grow(mCount + 1);
    const int bi = i >> 6;
    // Goes from the last block down, so slot 0 of the following block is free before a key spills
    // into it. With 64 keys and i = 10, block 1 is empty and skipped, key 63 goes to block 1, slot
    // 0, and 53 keys move up within block 0.
    for (int b = mCount >> 6; b >= bi; --b) {
        int cnt = std::min(kBlockKeys, mCount - b * kBlockKeys);
        if (cnt <= 0) continue;
        KFCurveKeyRec* keys = mBlocks[std::size_t(b)]->keys;
        const int start = (b == bi) ? (i & 63) : 0;
        if (cnt == kBlockKeys) {
            mBlocks[std::size_t(b) + 1]->keys[0] = keys[63];
            cnt = 63;
        }
        if (cnt > start) std::memmove(&keys[start + 1], &keys[start], std::size_t(cnt - start) * sizeof(KFCurveKeyRec));
    }
    ++mCount;
}

// The caller must pass a range inside the curve and call Touch afterwards. References go first,
// since the shift below overwrites the records that hold them.
void KFCurve::EraseRange(int first, int n) {
    ReleaseKeys(first, n);
    for (int j = first; j + n < mCount; ++j) K(j) = K(j + n);
    mCount -= n;
    // Return blocks no longer needed.
    const std::size_t needed = (std::size_t(mCount) + kBlockKeys - 1) / kBlockKeys;
    // Keeps one spare block, so adding and removing around a block boundary does not go back to
    // the pool each time. With 64 keys left and 3 blocks held, 2 stay.
    if (mBlocks.size() > needed + 1) {
        ThePools().FreeBlocks(mBlocks, needed + 1);
        mBlocks.resize(needed + 1);
    }
    // Pulls the hint back onto an existing key, or to 0 when none is left.
    if (mHint >= mCount) mHint = mCount > 0 ? mCount - 1 : 0;
}

// Returns a record that key i alone uses. The default record is never handed out for writing, as
// curves throughout the process read it.
KFCurveKeyAttr* KFCurve::Writable(int i) {
    KFCurveKeyAttr* a = K(i).attr;
    if (a != ThePools().DefaultAttr() && a->ref.load(std::memory_order_acquire) == 1) return a;
    // Copied before the old reference is dropped, because the source could be recycled as soon as
    // it is released.
    KFCurveKeyAttr* c = ThePools().NewAttr(a->flags, a->data);
    Release(a);
    K(i).attr = c;
    return c;
}

// Looks for an equal record at the left neighbour, then the right one, then the default, and
// writes a private record only if all differ. Sharing with neighbours keeps runs long, which makes
// the per-run reference counting cheap.
void KFCurve::AssignAttr(int i, unsigned flags, const std::uint32_t data[4]) {
    KFCurveKeyAttr* cur = K(i).attr;
    if (SameAttr(cur, flags, data)) return;
    KFCurveKeyAttr* share = nullptr;
    if (i > 0 && SameAttr(K(i - 1).attr, flags, data)) share = K(i - 1).attr;
    else if (i + 1 < mCount && SameAttr(K(i + 1).attr, flags, data)) share = K(i + 1).attr;
    else if (SameAttr(ThePools().DefaultAttr(), flags, data)) share = ThePools().DefaultAttr();
    if (share) {
        // The new reference is taken before the old one is dropped, so the shared record cannot
        // reach zero in between.
        AddRef(share);
        Release(cur);
        K(i).attr = share;
        return;
    }
    KFCurveKeyAttr* w = Writable(i);
    w->flags = flags;
    std::memcpy(w->data, data, 4 * sizeof(std::uint32_t));
}

void KFCurve::SetFlagsMasked(int i, unsigned mask, unsigned bits) {
    const KFCurveKeyAttr* a = K(i).attr;
    unsigned f = (a->flags & ~mask) | (bits & mask);
    if (f == a->flags) return;
    std::uint32_t d[4];
    // Works from a local copy, since AssignAttr may release or rewrite the record that a points
    // to. SetWord does the same.
    std::memcpy(d, a->data, sizeof d);
    AssignAttr(i, f, d);
}

void KFCurve::SetWord(int i, int word, std::uint32_t value) {
    const KFCurveKeyAttr* a = K(i).attr;
    if (a->data[word] == value) return;
    std::uint32_t d[4];
    std::memcpy(d, a->data, sizeof d);
    d[word] = value;
    AssignAttr(i, a->flags, d);
}

// ---------------------------------------------------------------------------
// Adding, setting and removing keys

int KFCurve::LowerBound(KTime time, int* hint) const {
    // First index whose time is >= time, starting from the hint.
    if (mCount == 0) return 0;
    // The hint affects speed only: any number is accepted and clamped, and the answer does not
    // depend on it. With times 0, 10, 20, a search for 10 gives 1, for 15 gives 2 and for 25 gives
    // 3, the place to append.
    int i = hint ? *hint : mHint;
    if (i < 0) i = 0;
    if (i >= mCount) i = mCount - 1;
    const kLongLong t = time.Get();
    // The key at the hint is not before t, so the answer is i or lower; otherwise it lies above i
    // and the binary search at the end finds it.
    if (K(i).time >= t) {
        while (i > 0 && K(i - 1).time >= t) {
            // Long backward walks fall back to a binary search.
            if (i > 16 && K(i - 16).time >= t) {
                // The key 16 places back also qualifies, so the answer is at or below it and that
                // index can be the upper bound.
                int lo = 0, hi = i - 16;
                while (lo < hi) {
                    int mid = lo + (hi - lo) / 2;
                    if (K(mid).time >= t) hi = mid;
                    else lo = mid + 1;
                }
                return lo;
            }
            --i;
        }
        return i;
    }
    int lo = i + 1, hi = mCount;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (K(mid).time >= t) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// A key already at this time is overwritten, not duplicated, which keeps the times strictly
// rising. The time stored is the argument; key.mTime is not read.
int KFCurve::KeyAdd(KTime time, const KFCurveKey& key, int* last) {
    int i = LowerBound(time, last);
    if (i < mCount && K(i).time == time.Get()) {
        K(i).value = key.mValue;
        AssignAttr(i, key.mFlags, key.mData);
    } else {
        InsertAt(i);
        KFCurveKeyRec& r = K(i);
        r.time = time.Get();
        r.value = key.mValue;
        // The new slot needs an attribute it owns before AssignAttr runs, as that compares the
        // current record and releases it.
        r.attr = ThePools().DefaultAttr();
        AddRef(r.attr);
        AssignAttr(i, key.mFlags, key.mData);
    }
    if (last) *last = i;
    mHint = i;
    Touch(i);
    return i;
}

// Finds or creates: an existing key at this time is returned unchanged and without a notice, while
// a new one gets value 0 and the default attribute.
int KFCurve::KeyAdd(KTime time, int* last) {
    int i = LowerBound(time, last);
    if (!(i < mCount && K(i).time == time.Get())) {
        InsertAt(i);
        KFCurveKeyRec& r = K(i);
        r.time = time.Get();
        r.value = 0.0f;
        r.attr = ThePools().DefaultAttr();
        AddRef(r.attr);
        Touch(i);
    }
    if (last) *last = i;
    mHint = i;
    return i;
}

// Appends only: a time equal to or before the last key's is refused, and so is growth past 2^28
// keys. Flags and data are stored as given, with no clamping.
bool KFCurve::KeyAppendRaw(KTime time, float value, unsigned flags, const std::uint32_t data[4]) {
    if (mCount > 0 && !(time.Get() > K(mCount - 1).time)) return false;
    if (mCount >= (1 << 28)) return false;
    InsertAt(mCount);
    const int i = mCount - 1;
    KFCurveKeyRec& r = K(i);
    r.time = time.Get();
    r.value = value;
    KFCurveKeyAttr* share = nullptr;
    // Just the previous key and the default can be shared with, since an appended key has no right
    // neighbour.
    if (i > 0 && SameAttr(K(i - 1).attr, flags, data)) share = K(i - 1).attr;
    else if (SameAttr(ThePools().DefaultAttr(), flags, data)) share = ThePools().DefaultAttr();
    if (share) {
        AddRef(share);
        r.attr = share;
    } else {
        r.attr = ThePools().NewAttr(flags, data);
    }
    Touch(i);
    return true;
}

// All checks come before the first change, so a false return leaves the curve as it was. The run
// counts must add up to the number of keys.
bool KFCurve::KeyAppendRawBulk(int count, const kLongLong* times, const float* values, const AttrRun* runs,
                               int runCount) {
    if (count < 0 || runCount < 0 || (count > 0 && (!times || !values || !runs))) return false;
    long long total = 0;
    for (int r = 0; r < runCount; ++r) {
        if (runs[r].count < 0) return false;
        total += runs[r].count;
    }
    if (total != count || (long long)mCount + count > (1 << 28)) return false;
    for (int i = 0; i < count; ++i) {
        const bool hasPrev = i > 0 || mCount > 0;
        // The first new time is compared with the last existing key and each later one with its
        // predecessor, so the whole curve stays in rising order.
        const kLongLong prev = i > 0 ? times[i - 1] : (mCount > 0 ? K(mCount - 1).time : 0);
        if (hasPrev && !(times[i] > prev)) return false;
    }
    if (count == 0) return true;
    Grow(mCount + count);
    KFCurveKeyAttr* const def = ThePools().DefaultAttr();
    int k = mCount;
    int i = 0;
    for (int r = 0; r < runCount; ++r) {
        const int c = runs[r].count;
        if (c == 0) continue;
        // One attribute per run holding one reference per key.
        KFCurveKeyAttr* a;
        if (SameAttr(def, runs[r].flags, runs[r].data)) {
            a = def;
            AddRef(a, c);
        } else {
            a = ThePools().NewAttr(runs[r].flags, runs[r].data);
            // Overwrites the count of 1 from NewAttr with one per key. A plain store is enough
            // because no key names the record yet.
            a->ref.store(c, std::memory_order_relaxed);
        }
        // Filled a block at a time.
        for (int left = c; left > 0;) {
            // The first span may start in the middle of a block: with 60 keys present and a run of
            // 10, 4 keys fill block 0 and 6 go to block 1.
            KFCurveKeyRec* recs = mBlocks[std::size_t(k) >> 6]->keys + (k & 63);
            const int span = std::min(left, kBlockKeys - (k & 63));
            for (int j = 0; j < span; ++j) {
                recs[j].time = times[i + j];
                recs[j].value = values[i + j];
                recs[j].attr = a;
            }
            k += span;
            i += span;
            left -= span;
        }
    }
    mCount = k;
    Touch(-1);
    return true;
}

std::vector<KFCurve::AttrRun> KFCurve::GetAttrRuns() const {
    std::vector<AttrRun> runs;
    const KFCurveKeyAttr* prev = nullptr;
    for (int i = 0; i < mCount; ++i) {
        const KFCurveKeyAttr* a = K(i).attr;
        // Compares records by identity, not by content, so neighbours with equal but separate
        // attributes come out as two runs. The counts add up to the number of keys.
        if (a != prev) {
            AttrRun r;
            r.flags = a->flags;
            std::memcpy(r.data, a->data, sizeof r.data);
            r.count = 0;
            runs.push_back(r);
            prev = a;
        }
        ++runs.back().count;
    }
    return runs;
}

// Runs are laid over the keys from the first one on. They may cover fewer keys than there are, and
// the rest keep their attributes; a negative count or too large a total is refused before any
// change.
bool KFCurve::SetAttrRuns(const std::vector<AttrRun>& runs) {
    long long total = 0;
    for (const AttrRun& r : runs) {
        if (r.count < 0) return false;
        total += r.count;
    }
    if (total > mCount) return false;
    int k = 0;
    for (const AttrRun& r : runs) {
        if (r.count == 0) continue;
        // Either way the run starts with one reference, and the loop below adds the others before
        // the first key is switched over.
        KFCurveKeyAttr* a = SameAttr(ThePools().DefaultAttr(), r.flags, r.data)
                                ? (AddRef(ThePools().DefaultAttr()), ThePools().DefaultAttr())
                                : ThePools().NewAttr(r.flags, r.data);
        // One reference per key.
        for (int j = 1; j < r.count; ++j) AddRef(a);
        for (int j = 0; j < r.count; ++j, ++k) {
            Release(K(k).attr);
            K(k).attr = a;
        }
    }
    Touch(-1);
    return true;
}

// Counts separate records, so two with the same content count twice.
int KFCurve::CountDistinctAttributes() const {
    std::vector<const void*> seen;
    for (int i = 0; i < mCount; ++i) seen.push_back(K(i).attr);
    std::sort(seen.begin(), seen.end());
    return int(std::unique(seen.begin(), seen.end()) - seen.begin());
}

// The time must stay strictly between the neighbours' times, so the index cannot change: between
// keys at 10 and 30, 20 is accepted and 30 is refused. A refused call changes nothing.
bool KFCurve::KeySet(int index, const KFCurveKey& key) {
    if (index < 0 || index >= mCount) return false;
    const kLongLong t = key.mTime.Get();
    if (index > 0 && !(K(index - 1).time < t)) return false;
    if (index + 1 < mCount && !(t < K(index + 1).time)) return false;
    K(index).time = t;
    K(index).value = key.mValue;
    AssignAttr(index, key.mFlags, key.mData);
    Touch(index);
    return true;
}

bool KFCurve::KeySet(int index, KTime time, float value, unsigned interpolation, unsigned tangentMode,
                     float data0, float data1, unsigned weightedMode, float rightWeight, float nextLeftWeight,
                     float rightVelocity, float nextLeftVelocity) {
    if (index < 0 || index >= mCount) return false;
    // Starting from the present key lets flags that Set does not write survive the change.
    KFCurveKey k = KeyGet(index);
    k.Set(time, value, interpolation, tangentMode, data0, data1, weightedMode, rightWeight, nextLeftWeight,
          rightVelocity, nextLeftVelocity);
    return KeySet(index, k);
}

bool KFCurve::KeySetTCB(int index, KTime time, float value, float tension, float continuity, float bias) {
    if (index < 0 || index >= mCount) return false;
    KFCurveKey k = KeyGet(index);
    k.SetTCB(time, value, tension, continuity, bias);
    return KeySet(index, k);
}

bool KFCurve::KeyRemove(int index) {
    if (index < 0 || index >= mCount) return false;
    if (mCount == 1) {
        // The last key's value becomes the curve's default, so evaluation still returns it once
        // the curve is empty.
        mDefault = K(0).value;
        EraseRange(0, 1);
        Touch(-1);
        return true;
    }
    // The left tangent of the following key is stored in the key about to go. It is read
    // beforehand and written into the new predecessor: removing key 2 of 5 reads the tangent of
    // key 3, which then becomes key 2 and has it stored in key 1.
    const bool inner = index > 0 && index + 1 < mCount;
    KFCurveTangentInfo info;
    if (inner) info = KeyGetLeftTangentInfo(index + 1);
    EraseRange(index, 1);
    if (inner) KeySetLeftTangentInfo(index, info);
    Touch(-1);
    return true;
}

bool KFCurve::KeyRemove(int startIndex, int endIndex) {
    if (startIndex < 0 || endIndex >= mCount || startIndex > endIndex) return false;
    KeyModifyBegin();
    // Runs backwards so the indices still to be removed stay valid. If the range covers the whole
    // curve, key 0 goes last and its value becomes the default.
    for (int i = endIndex; i >= startIndex; --i) KeyRemove(i);
    KeyModifyEnd();
    return true;
}

int KFCurve::KeyInsert(KTime time, int* last) {
    if (mCount == 0) {
        int i = KeyAdd(time, last);
        K(i).value = mDefault;
        return i;
    }
    const kLongLong t = time.Get();
    // After the last key the new one takes the extrapolated value and the default cubic auto
    // tangents; there is no segment to imitate.
    if (t > K(mCount - 1).time) {
        int hint = mCount - 1;
        float v = Evaluate(time, &hint);
        KFCurveKey k;
        k.mTime = time;
        k.mValue = v;
        return KeyAdd(time, k, last);
    }
    int i = LowerBound(time, last);
    // A key already at this time is returned as it is, with no change and no notice.
    if (i < mCount && K(i).time == t) {
        if (last) *last = i;
        return i;
    }
    int hint = i > 0 ? i - 1 : 0;
    const float v = Evaluate(time, &hint);
    // Set again because Evaluate moves the hint it is given.
    hint = i > 0 ? i - 1 : 0;
    const float slope = EvaluateRightDerivative(time, &hint);
    // The key to the left governs the segment being split, so it supplies the interpolation and
    // mode. Before the first key, key 0 serves instead.
    const int model = i > 0 ? i - 1 : 0;
    const unsigned interp = KeyGetInterpolation(model);
    KFCurveKey k;
    k.SetInterpolation(interp);
    if (interp == KFCURVE_INTERPOLATION_CUBIC) {
        const unsigned tm = KeyGetTangentMode(model);
        if (tm == KFCURVE_TANGENT_TCB) {
            k.SetTCB(time, v);
        } else {
            // The break bit is dropped, as one slope is measured at the new key and used for both
            // sides.
            k.SetTangentMode(tm & ~KFCURVE_GENERIC_BREAK);
            if (IsUserMode(tm)) {
                // A user key keeps the local slope of the curve.
                k.SetDataFloat(0, slope);
                k.SetDataFloat(1, slope);
            }
        }
    } else if (interp == KFCURVE_INTERPOLATION_CONSTANT) {
        k.SetConstantMode(KeyGetConstantMode(model));
    }
    k.mTime = time;
    k.mValue = v;
    int idx = KeyAdd(time, k, last);
    if (idx > 0 && interp == KFCURVE_INTERPOLATION_CUBIC && IsUserMode(KeyGetTangentMode(idx - 1)))
        SetWord(idx - 1, 1, FromFloat(slope));  // incoming tangent of the new key
    return idx;
}

// ---------------------------------------------------------------------------
// Per-key access

KFCurveKey KFCurve::KeyGet(int index) const {
    // An index outside the curve gives a default key. The result is a full copy that holds no
    // reference, so later edits to the curve do not reach it.
    KFCurveKey k;
    if (index < 0 || index >= mCount) return k;
    const KFCurveKeyRec& r = K(index);
    k.mTime = r.time;
    k.mValue = r.value;
    k.mFlags = r.attr->flags;
    std::memcpy(k.mData, r.attr->data, sizeof k.mData);
    return k;
}

KTime KFCurve::KeyGetTime(int index) const {
    // Out of range returns the infinite time, which callers can test for.
    if (index < 0 || index >= mCount) return KTIME_INFINITE;
    return K(index).time;
}

// Same rule as KeySet: a time that would meet or pass a neighbour is refused.
bool KFCurve::KeySetTime(int index, KTime time) {
    if (index < 0 || index >= mCount) return false;
    const kLongLong t = time.Get();
    if (index > 0 && !(K(index - 1).time < t)) return false;
    if (index + 1 < mCount && !(t < K(index + 1).time)) return false;
    K(index).time = t;
    Touch(index);
    return true;
}

float KFCurve::KeyGetValue(int index) const {
    // Out of range gives the curve's default value, which is also what an empty curve evaluates
    // to.
    if (index < 0 || index >= mCount) return mDefault;
    return K(index).value;
}

void KFCurve::KeySetValue(int index, float v) {
    if (index < 0 || index >= mCount) return;
    K(index).value = v;
    Touch(index);
}

void KFCurve::KeyIncValue(int index, float v) {
    if (index < 0 || index >= mCount) return;
    K(index).value += v;
    Touch(index);
}

void KFCurve::KeyMultValue(int index, float v) {
    if (index < 0 || index >= mCount) return;
    K(index).value *= v;
    Touch(index);
}

unsigned KFCurve::KeyGetFlags(int index) const {
    if (index < 0 || index >= mCount) return kDefaultFlags;
    return K(index).attr->flags;
}

unsigned KFCurve::KeyGetInterpolation(int index) const {
    if (index < 0 || index >= mCount) return KFCURVE_INTERPOLATION_CUBIC;
    return K(index).attr->flags & KFCURVE_INTERPOLATION_ALL;
}

// Flags and data are edited as local copies and handed to AssignAttr, so other keys sharing the
// record are not affected.
void KFCurve::KeySetInterpolation(int index, unsigned interpolation) {
    if (index < 0 || index >= mCount) return;
    const KFCurveKeyAttr* a = K(index).attr;
    unsigned f = a->flags;
    std::uint32_t d[4];
    std::memcpy(d, a->data, sizeof d);
    ApplyInterpolation(f, d, interpolation);
    AssignAttr(index, f, d);
    Touch(index);
}

unsigned KFCurve::KeyGetConstantMode(int index) const {
    if (index < 0 || index >= mCount) return KFCURVE_CONSTANT_STANDARD;
    return K(index).attr->flags & KFCURVE_CONSTANT_ALL;
}

void KFCurve::KeySetConstantMode(int index, unsigned mode) {
    if (index < 0 || index >= mCount) return;
    // Other interpolations use the same bits for tangents, so the mode is written for constant
    // keys only.
    if (KeyGetInterpolation(index) != KFCURVE_INTERPOLATION_CONSTANT) return;
    SetFlagsMasked(index, KFCURVE_CONSTANT_ALL, mode);
    Touch(index);
}

unsigned KFCurve::KeyGetTangentMode(int index, bool includeOverrides) const {
    if (index < 0 || index >= mCount) return KFCURVE_TANGENT_AUTO;
    // Without overrides just the type bits are returned, which can be compared with one mode. With
    // them, modifier bits are included and such comparisons may fail.
    return K(index).attr->flags & (includeOverrides ? KFCURVE_TANGENT_OVERRIDES_MASK : KFCURVE_TANGENT_TYPE_MASK);
}

void KFCurve::KeySetTangentMode(int index, unsigned mode) {
    if (index < 0 || index >= mCount) return;
    unsigned f = K(index).attr->flags;
    ApplyTangentMode(f, mode);
    // A mask of all ones replaces the whole flag word with f, which ApplyTangentMode left
    // unchanged if the key is not cubic.
    SetFlagsMasked(index, ~0u, f);
    Touch(index);
}

bool KFCurve::KeyGetBreak(int index) const {
    return index >= 0 && index < mCount && (K(index).attr->flags & KFCURVE_GENERIC_BREAK) != 0;
}

void KFCurve::KeySetBreak(int index, bool b) {
    if (index < 0 || index >= mCount) return;
    if (KeyGetInterpolation(index) != KFCURVE_INTERPOLATION_CUBIC) return;
    SetFlagsMasked(index, KFCURVE_GENERIC_BREAK, b ? unsigned(KFCURVE_GENERIC_BREAK) : 0u);
    Touch(index);
}

bool KFCurve::KeyGetSelected(int index) const {
    return index >= 0 && index < mCount && (K(index).attr->flags & KFCURVE_SELECT_POINT) != 0;
}

// Calls no Touch: selection has no part in evaluation, so cached values stay valid, and listeners
// are not told.
void KFCurve::KeySetSelected(int index, bool s) {
    if (index < 0 || index >= mCount) return;
    SetFlagsMasked(index, KFCURVE_SELECT_POINT, s ? unsigned(KFCURVE_SELECT_POINT) : 0u);
}

float KFCurve::KeyGetDataFloat(int index, int word) const {
    if (index < 0 || index >= mCount || word < 0 || word > 3) return 0.0f;
    return AsFloat(K(index).attr->data[word]);
}

// Scales values only. Auto slopes are computed from the values and follow, but stored user slopes
// stay as they were; KeyScaleValueAndTangent scales those too.
void KFCurve::KeyScaleValue(bool selectedOnly, float factor) {
    KeyModifyBegin();
    for (int i = 0; i < mCount; ++i)
        if (!selectedOnly || (K(i).attr->flags & KFCURVE_SELECT_POINT)) K(i).value *= factor;
    Touch(-1);
    KeyModifyEnd();
}

void KFCurve::KeyScaleValueAndTangent(bool selectedOnly, float factor) {
    KeyModifyBegin();
    for (int i = 0; i < mCount; ++i) {
        if (selectedOnly && !(K(i).attr->flags & KFCURVE_SELECT_POINT)) continue;
        K(i).value *= factor;
        const unsigned f = K(i).attr->flags;
        if ((f & KFCURVE_INTERPOLATION_ALL) == KFCURVE_INTERPOLATION_CUBIC &&
            IsUserMode(f & KFCURVE_TANGENT_TYPE_MASK)) {
            // The record is looked up again for each word, because the first SetWord may have
            // moved the key to another one.
            SetWord(i, 0, FromFloat(AsFloat(K(i).attr->data[0]) * factor));
            SetWord(i, 1, FromFloat(AsFloat(K(i).attr->data[1]) * factor));
        }
    }
    Touch(-1);
    KeyModifyEnd();
}

// ---------------------------------------------------------------------------
// Tangents

float KFCurve::SlopeBetween(int a, int b) const {
    if (a == b) return 0.0f;
    // Slopes are in value per second: values 1 and 4 two seconds apart give 1.5.
    const float dt = Sec(K(b).time - K(a).time);
    if (dt == 0.0f) return 0.0f;
    return (K(b).value - K(a).value) / dt;
}

// The optional table holds the slope from key j to key j + 1 at place j, and must match the
// current keys. At either end of the curve the side that has no segment copies the other.
void KFCurve::Slopes(int i, float& ls, float& rs, const float* slopes) const {
    ls = rs = 0.0f;
    if (mCount < 2) return;
    if (i > 0) ls = slopes ? slopes[i - 1] : SlopeBetween(i - 1, i);
    if (i + 1 < mCount) rs = slopes ? slopes[i] : SlopeBetween(i, i + 1);
    if (i == 0) ls = rs;
    if (i == mCount - 1) rs = ls;
}

// The auto value a shifts the tangent between the two neighbouring slopes. For slopes 1 and 3, a =
// 0 gives 2, a = 50 gives 2.5, a = 100 gives 3 and a = -100 gives 1.
float KFCurve::AutoRight(int i, float a, const float* slopes) const {
    float ls, rs;
    Slopes(i, ls, rs, slopes);
    // The blend below gives the same result at plus or minus 100, but returning the slope directly
    // avoids rounding.
    if (std::fabs(a - 100.0f) < 0.00001f) return rs;
    if (std::fabs(a + 100.0f) < 0.00001f) return ls;
    const float avg = ((100.0f - a) / 100.0f * ls + (a + 100.0f) / 100.0f * rs) * 0.5f;
    // Picks the direction of the extra steepness. Slopes closer than the tolerance are compared
    // with >=, so equal ones count as rising.
    const bool rising = std::fabs(ls - rs) < 0.00001f ? rs >= ls : rs > ls;
    // Beyond 500 a quadratic term is added on top of the blend: at a = 1000, e is 1 and the
    // tangent steepens by 1000.
    if (a > 500.0f) {
        const float e = (a - 500.0f) / 500.0f;
        return avg + e * e * (rising ? 1000.0f : -1000.0f);
    }
    if (a < -500.0f) {
        const float e = (a + 500.0f) / -500.0f;
        return avg + e * e * (rising ? -1000.0f : 1000.0f);
    }
    return avg;
}

// Mirror image of AutoRight: for slopes 1 and 3, a = 50 gives 1.5 and a = 100 gives the left
// slope, 1. Equal slopes count as falling here, unlike in AutoRight.
float KFCurve::AutoLeft(int i, float a, const float* slopes) const {
    float ls, rs;
    Slopes(i, ls, rs, slopes);
    if (std::fabs(a - 100.0f) < 0.00001f) return ls;
    if (std::fabs(a + 100.0f) < 0.00001f) return rs;
    const float avg = ((100.0f - a) / 100.0f * rs + (a + 100.0f) / 100.0f * ls) * 0.5f;
    if (a > 500.0f) {
        const float e = (a - 500.0f) / 500.0f;
        return avg + e * e * (ls > rs ? 1000.0f : -1000.0f);
    }
    if (a < -500.0f) {
        const float e = (a + 500.0f) / -500.0f;
        return avg + e * e * (ls > rs ? -1000.0f : 1000.0f);
    }
    return avg;
}

// Returns whether clamping applies to key i at all; the two outputs say which sides must be flat.
// A side counts as level when the neighbour's value is within 0.0001.
bool KFCurve::ClampFlat(int i, bool& leftFlat, bool& rightFlat) const {
    leftFlat = rightFlat = false;
    const unsigned f = K(i).attr->flags;
    if (!((f & KFCURVE_TANGENT_AUTO) && (f & KFCURVE_GENERIC_CLAMP))) return false;
    const bool prevCubic =
        i > 0 && (K(i - 1).attr->flags & KFCURVE_INTERPOLATION_ALL) == KFCURVE_INTERPOLATION_CUBIC;
    const bool l = prevCubic && std::fabs(K(i).value - K(i - 1).value) <= 0.0001f;
    const bool r = i + 1 < mCount && std::fabs(K(i).value - K(i + 1).value) <= 0.0001f;
    const bool brk = (f & KFCURVE_GENERIC_BREAK) != 0;
    // Unless the tangent is broken, a level side flattens the other as well, so the key stays
    // smooth. Values 5, 5, 9 with cubic keys make the middle key flat on both sides.
    leftFlat = l || (!brk && r && prevCubic);
    rightFlat = r || (!brk && l);
    return true;
}

float KFCurve::RightDerivative(int i, const float* slopes) const {
    if (i < 0 || i >= mCount || mCount < 2) return 0.0f;
    // The last key starts no segment, so its left slope stands in. LeftDerivative refers back to
    // this method at key 0, and the check for two keys keeps the pair from calling each other
    // endlessly.
    if (i == mCount - 1) return LeftDerivative(i, slopes);
    const KFCurveKeyAttr* a = K(i).attr;
    const unsigned f = a->flags;
    switch (f & KFCURVE_INTERPOLATION_ALL) {
    case KFCURVE_INTERPOLATION_LINEAR: return SlopeBetween(i, i + 1);
    case KFCURVE_INTERPOLATION_CUBIC: break;
    default: return 0.0f;
    }
    const unsigned tm = f & KFCURVE_TANGENT_TYPE_MASK;
    if (IsUserMode(tm)) return AsFloat(a->data[0]);
    if (tm == KFCURVE_TANGENT_TCB) {
        // With all three at 0 the tangent is the mean of the slopes before and after the key;
        // tension 1 makes it flat. The first key has no slope before it, so the next one is used
        // without halving.
        const float T = AsFloat(a->data[0]), C = AsFloat(a->data[1]), B = AsFloat(a->data[2]);
        const float n = SlopeBetween(i, i + 1);
        if (i == 0) return (1.0f - B) * (1.0f - C) * n * (1.0f - T);
        const float p = SlopeBetween(i - 1, i);
        return ((1.0f + B) * (1.0f + C) * p + (1.0f - B) * (1.0f - C) * n) * (1.0f - T) * 0.5f;
    }
    if (IsAutoMode(tm)) {
        bool lf, rf;
        if (ClampFlat(i, lf, rf) && rf) return 0.0f;
        const float w0 = AsFloat(a->data[0]);
        // An auto value near 0 takes the straight line from the previous key to the next, which
        // allows for unequal spacing. Keys 0, 1, 9 at 0, 1, 3 seconds give 9 / 3 = 3, where the
        // mean of the slopes 1 and 4 would be 2.5.
        if ((f & KFCURVE_GENERIC_TIME_INDEPENDENT) && std::fabs(w0) < 0.01f)
            return SlopeBetween(i == 0 ? i : i - 1, i + 1);
        return AutoRight(i, w0, slopes);
    }
    return 0.0f;
}

float KFCurve::LeftDerivative(int i, const float* slopes) const {
    if (i < 0 || i >= mCount) return 0.0f;
    if (i == 0) return mCount < 2 ? 0.0f : RightDerivative(0, slopes);
    const int p = i - 1;
    const bool last = i == mCount - 1;
    const KFCurveKeyAttr* ap = K(p).attr;
    const KFCurveKeyAttr* ai = K(i).attr;
    const unsigned fp = ap->flags, fi = ai->flags;
    // The previous key's interpolation rules the incoming segment, so it is tested first; this
    // key's own mode matters only if that segment is cubic.
    const unsigned ip = fp & KFCURVE_INTERPOLATION_ALL;
    if (ip == KFCURVE_INTERPOLATION_LINEAR) return SlopeBetween(p, i);
    if (ip != KFCURVE_INTERPOLATION_CUBIC) return 0.0f;
    const bool prevTCB = (fp & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_TCB;
    auto tcbIn = [&]() {
        // The incoming TCB tangent uses this key's own three values, with the signs of continuity
        // opposite to those in RightDerivative. The last key has just the slope before it.
        const float T = AsFloat(ai->data[0]), C = AsFloat(ai->data[1]), B = AsFloat(ai->data[2]);
        const float pv = SlopeBetween(p, i);
        if (last) return (1.0f - C) * (1.0f + B) * pv * (1.0f - T);
        const float nv = SlopeBetween(i, i + 1);
        return ((1.0f - C) * (1.0f + B) * pv + (1.0f + C) * (1.0f - B) * nv) * (1.0f - T) * 0.5f;
    };
    if ((fi & KFCURVE_INTERPOLATION_ALL) == KFCURVE_INTERPOLATION_CUBIC) {
        const unsigned tm = fi & KFCURVE_TANGENT_TYPE_MASK;
        if (IsAutoMode(tm)) {
            bool lf, rf;
            if (ClampFlat(i, lf, rf) && lf) return 0.0f;
            float a;
            // Word 1 of a TCB key is its continuity and cannot serve as an auto value. A broken
            // tangent then takes the pure left slope through 100, and an unbroken one mirrors this
            // key's own right value.
            if (prevTCB) a = (fi & KFCURVE_GENERIC_BREAK) ? 100.0f : (!last ? -AsFloat(ai->data[0]) : 0.0f);
            else a = AsFloat(ap->data[1]);
            if ((fi & KFCURVE_GENERIC_TIME_INDEPENDENT) && std::fabs(a) < 0.01f)
                return SlopeBetween(p, last ? i : i + 1);
            return AutoLeft(i, a, slopes);
        }
        if (tm == KFCURVE_TANGENT_TCB) return tcbIn();
        if (tm == KFCURVE_TANGENT_USER) {
            // For user tangents the incoming slope is in the previous key. If that is a TCB key
            // there is none, and this key's right slope is used instead, or 0 at the last key.
            if (!prevTCB) return AsFloat(ap->data[1]);
            return last ? 0.0f : AsFloat(ai->data[0]);
        }
        if (tm == KFCURVE_TANGENT_BREAK) {
            if (!prevTCB) return AsFloat(ap->data[1]);
            return tcbIn();
        }
        return 0.0f;
    }
    // This key is not cubic and has no tangent mode, so the mode of the key that starts the
    // segment decides.
    const unsigned tmp = fp & KFCURVE_TANGENT_TYPE_MASK;
    if (IsAutoMode(tmp)) {
        const float a = AsFloat(ap->data[1]);
        if ((fp & KFCURVE_GENERIC_TIME_INDEPENDENT) && std::fabs(a) < 0.01f)
            return SlopeBetween(p, last ? i : i + 1);
        return AutoLeft(i, a, slopes);
    }
    if (IsUserMode(tmp)) return AsFloat(ap->data[1]);
    if (tmp == KFCURVE_TANGENT_TCB) {
        if ((fi & KFCURVE_INTERPOLATION_ALL) == KFCURVE_INTERPOLATION_LINEAR) return last ? 0.0f : RightDerivative(i, slopes);
        return 0.0f;
    }
    return 0.0f;
}

float KFCurve::LeftWeight(int i) const {
    if (i <= 0 || i >= mCount) return KFCURVE_DEFAULT_WEIGHT;
    const KFCurveKeyAttr* ap = K(i - 1).attr;
    // The weight is stored in the previous key. TCB keys are excluded because their word 2 is the
    // bias.
    if ((ap->flags & KFCURVE_WEIGHTED_NEXT_LEFT) &&
        (ap->flags & KFCURVE_TANGENT_TYPE_MASK) != KFCURVE_TANGENT_TCB)
        return float(Hi16(ap->data[2])) / 9999.0f;
    return KFCURVE_DEFAULT_WEIGHT;
}

float KFCurve::RightWeight(int i) const {
    // The last key has no outgoing segment, so a weight stored there is ignored.
    if (i < 0 || i >= mCount - 1) return KFCURVE_DEFAULT_WEIGHT;
    const KFCurveKeyAttr* a = K(i).attr;
    const unsigned f = a->flags;
    if ((f & KFCURVE_INTERPOLATION_ALL) == KFCURVE_INTERPOLATION_CUBIC &&
        (f & (KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_USER | KFCURVE_GENERIC_BREAK)) && (f & KFCURVE_WEIGHTED_RIGHT))
        return float(Lo16(a->data[2])) / 9999.0f;
    return KFCURVE_DEFAULT_WEIGHT;
}

float KFCurve::KeyGetLeftDerivative(int index) const { return LeftDerivative(index); }

void KFCurve::KeyGetAll(KTime* times, float* values, float* leftDerivatives, float* rightDerivatives) const {
    for (int i = 0; i < mCount; ++i) {
        const KFCurveKeyRec& k = K(i);
        if (times) times[i] = KTime(k.time);
        if (values) values[i] = k.value;
    }
    // Each output array may be null and is skipped then. The others must have room for every key.
    if (!leftDerivatives && !rightDerivatives) return;
    std::vector<float> slopes(mCount > 1 ? std::size_t(mCount - 1) : 0u);
    // Each segment's slope is needed by both of its end keys, so it is computed once here and
    // passed to the derivative methods.
    for (int j = 0; j + 1 < mCount; ++j) slopes[std::size_t(j)] = SlopeBetween(j, j + 1);
    const float* s = slopes.data();
    // Inner keys that are cubic with auto tangents after a cubic auto key
    // take the auto branches of both derivatives directly (one clamp test for
    // both sides); every other key goes the general way.
    const auto cubicAuto = [](unsigned f) {
        return (f & KFCURVE_INTERPOLATION_ALL) == KFCURVE_INTERPOLATION_CUBIC &&
               IsAutoMode(f & KFCURVE_TANGENT_TYPE_MASK);
    };
    for (int i = 0; i < mCount; ++i) {
        if (i > 0 && i + 1 < mCount) {
            const KFCurveKeyAttr* ap = K(i - 1).attr;
            const KFCurveKeyAttr* ai = K(i).attr;
            const unsigned f = ai->flags;
            // The shortcut repeats the auto branches of LeftDerivative and RightDerivative, so a
            // change to those has to be made here as well.
            if (cubicAuto(ap->flags) && cubicAuto(f)) {
                bool lf = false, rf = false;
                const bool clamped = ClampFlat(i, lf, rf);
                const bool independent = (f & KFCURVE_GENERIC_TIME_INDEPENDENT) != 0;
                if (leftDerivatives) {
                    const float a = AsFloat(ap->data[1]);
                    leftDerivatives[i] = clamped && lf                          ? 0.0f
                                         : independent && std::fabs(a) < 0.01f ? SlopeBetween(i - 1, i + 1)
                                                                                : AutoLeft(i, a, s);
                }
                if (rightDerivatives) {
                    const float w0 = AsFloat(ai->data[0]);
                    rightDerivatives[i] = clamped && rf                           ? 0.0f
                                          : independent && std::fabs(w0) < 0.01f ? SlopeBetween(i - 1, i + 1)
                                                                                  : AutoRight(i, w0, s);
                }
                continue;
            }
        }
        if (leftDerivatives) leftDerivatives[i] = LeftDerivative(i, s);
        if (rightDerivatives) rightDerivatives[i] = RightDerivative(i, s);
    }
}
float KFCurve::KeyGetRightDerivative(int index) const { return RightDerivative(index); }

// Returns the raw word of the previous key in whatever mode: an auto value for auto tangents, a
// slope for user ones.
float KFCurve::KeyGetLeftAuto(int index) const {
    if (index <= 0 || index >= mCount) return 0.0f;
    return AsFloat(K(index - 1).attr->data[1]);
}

float KFCurve::KeyGetRightAuto(int index) const {
    if (index < 0 || index >= mCount) return 0.0f;
    return AsFloat(K(index).attr->data[0]);
}

bool KFCurve::KeyIsLeftWeighted(int index) const {
    return index > 0 && index < mCount && (K(index - 1).attr->flags & KFCURVE_WEIGHTED_NEXT_LEFT) != 0;
}

bool KFCurve::KeyIsRightWeighted(int index) const {
    return index >= 0 && index < mCount && (K(index).attr->flags & KFCURVE_WEIGHTED_RIGHT) != 0;
}

float KFCurve::KeyGetLeftTangentWeight(int index) const { return LeftWeight(index); }
float KFCurve::KeyGetRightTangentWeight(int index) const { return RightWeight(index); }

float KFCurve::KeyGetLeftTangentVelocity(int index) const {
    if (index <= 0 || index >= mCount) return 0.0f;
    const KFCurveKeyAttr* ap = K(index - 1).attr;
    // A stored velocity counts only while its flag is on, and reads as 0 otherwise.
    if (ap->flags & KFCURVE_VELOCITY_NEXT_LEFT) return float(Hi16(ap->data[3])) / 9999.0f;
    return 0.0f;
}

float KFCurve::KeyGetRightTangentVelocity(int index) const {
    if (index < 0 || index >= mCount - 1) return 0.0f;
    const KFCurveKeyAttr* a = K(index).attr;
    const unsigned f = a->flags;
    if ((f & KFCURVE_INTERPOLATION_ALL) == KFCURVE_INTERPOLATION_CUBIC &&
        (f & (KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_USER | KFCURVE_GENERIC_BREAK)) && (f & KFCURVE_VELOCITY_RIGHT))
        return float(Lo16(a->data[3])) / 9999.0f;
    return 0.0f;
}

void KFCurve::KeySetRightTangentWeight(int index, float w, bool adjust) {
    if (index < 0 || index >= mCount - 1) return;
    if (KeyGetInterpolation(index) != KFCURVE_INTERPOLATION_CUBIC) return;
    const KFCurveKeyAttr* a = K(index).attr;
    unsigned f = a->flags | KFCURVE_WEIGHTED_RIGHT;
    std::uint32_t d[4];
    std::memcpy(d, a->data, sizeof d);
    if (adjust) {
        if (w > 0.99f) w = 0.99f;
        int stored = int(w * 9999.0f);
        if (stored < 1) stored = 1;
        // Small weights are coarse once stored, so the slope is scaled to keep slope times weight
        // unchanged. For w = 0.00025 the product 2.49975 is stored as 2, and the slope grows by a
        // factor of about 1.25.
        if (w < 0.010001f) d[0] = FromFloat(AsFloat(d[0]) * (w * 9999.0f / float(stored)));
        d[2] = Pack16(stored, Hi16(d[2]));
    } else {
        d[2] = Pack16(StoreWeight(w), Hi16(d[2]));
    }
    AssignAttr(index, f, d);
    Touch(index);
}

// Counterpart of KeySetRightTangentWeight that writes the high half of word 2 in the previous key.
// Listeners are still told of the key at index, whose tangent it is.
void KFCurve::KeySetLeftTangentWeight(int index, float w, bool adjust) {
    if (index <= 0 || index >= mCount) return;
    const int p = index - 1;
    const unsigned fp = K(p).attr->flags;
    if ((fp & KFCURVE_INTERPOLATION_ALL) != KFCURVE_INTERPOLATION_CUBIC ||
        (fp & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_TCB)
        return;
    const KFCurveKeyAttr* a = K(p).attr;
    unsigned f = a->flags | KFCURVE_WEIGHTED_NEXT_LEFT;
    std::uint32_t d[4];
    std::memcpy(d, a->data, sizeof d);
    if (adjust) {
        if (w > 0.99f) w = 0.99f;
        int stored = int(w * 9999.0f);
        if (stored < 1) stored = 1;
        if (w < 0.010001f) d[1] = FromFloat(AsFloat(d[1]) * (w * 9999.0f / float(stored)));
        d[2] = Pack16(Lo16(d[2]), stored);
    } else {
        d[2] = Pack16(Lo16(d[2]), StoreWeight(w));
    }
    AssignAttr(p, f, d);
    Touch(index);
}

void KFCurve::KeySetRightDerivative(int index, float d) {
    if (index < 0 || index >= mCount) return;
    if (KeyGetInterpolation(index) != KFCURVE_INTERPOLATION_CUBIC) return;
    const unsigned tm = KeyGetTangentMode(index);
    if (tm == KFCURVE_TANGENT_TCB) return;
    // Several words may change, so they are batched. The closing notice covers the whole curve
    // instead of naming this key.
    KeyModifyBegin();
    if (!IsUserMode(tm)) {
        // An auto key becomes a user key that keeps its current left tangent.
        const float left = LeftDerivative(index);
        // The left slope has been read just before this, since afterwards LeftDerivative would
        // return the stored word instead of the auto slope.
        KeySetTangentMode(index, KFCURVE_TANGENT_BREAK);
        if (index > 0 && !(KeyGetTangentMode(index - 1) == KFCURVE_TANGENT_TCB)) SetWord(index - 1, 1, FromFloat(left));
    }
    SetWord(index, 0, FromFloat(d));
    Touch(index);
    KeyModifyEnd();
}

void KFCurve::KeySetLeftDerivative(int index, float d) {
    if (index <= 0 || index >= mCount) return;
    const int p = index - 1;
    // The slope is stored in word 1 of the previous key. That word has no such meaning if the key
    // is TCB, and is not used if its segment is not cubic.
    if (KeyGetInterpolation(p) != KFCURVE_INTERPOLATION_CUBIC || KeyGetTangentMode(p) == KFCURVE_TANGENT_TCB) return;
    KeyModifyBegin();
    if (KeyGetInterpolation(index) == KFCURVE_INTERPOLATION_CUBIC) {
        const unsigned tm = KeyGetTangentMode(index);
        if (tm == KFCURVE_TANGENT_TCB) {
            // The batch is closed before leaving, or the curve would stay in batch mode.
            KeyModifyEnd();
            return;
        }
        if (!IsUserMode(tm)) {
            // The auto right slope is computed while the key is still in auto mode and then
            // stored, so turning the key into a user key moves only the side being set.
            const float right = RightDerivative(index);
            KeySetTangentMode(index, KFCURVE_TANGENT_BREAK);
            SetWord(index, 0, FromFloat(right));
        }
    } else if (!IsUserMode(KeyGetTangentMode(p))) {
        // The segment's end tangent comes from the previous key's mode.
        const float right = RightDerivative(p);
        KeySetTangentMode(p, KFCURVE_TANGENT_BREAK);
        // Freezes the outgoing slope that the previous key had in auto mode, so its start tangent
        // does not change.
        SetWord(p, 0, FromFloat(right));
    }
    SetWord(p, 1, FromFloat(d));
    Touch(index);
    KeyModifyEnd();
}

// Takes a snapshot that KeySetLeftTangentInfo can write back, as KeyRemove does. Slope and auto
// value are both recorded, since the setter picks one by the mode it finds.
KFCurveTangentInfo KFCurve::KeyGetLeftTangentInfo(int index) const {
    KFCurveTangentInfo t;
    if (index < 0 || index >= mCount) return t;
    t.mDerivative = LeftDerivative(index);
    t.mWeight = LeftWeight(index);
    t.mVelocity = KeyGetLeftTangentVelocity(index);
    t.mAuto = KeyGetLeftAuto(index);
    t.mWeighted = KeyIsLeftWeighted(index);
    t.mHasVelocity = index > 0 && (K(index - 1).attr->flags & KFCURVE_VELOCITY_NEXT_LEFT) != 0;
    return t;
}

KFCurveTangentInfo KFCurve::KeyGetRightTangentInfo(int index) const {
    KFCurveTangentInfo t;
    if (index < 0 || index >= mCount) return t;
    t.mDerivative = RightDerivative(index);
    t.mWeight = RightWeight(index);
    t.mVelocity = KeyGetRightTangentVelocity(index);
    t.mAuto = KeyGetRightAuto(index);
    t.mWeighted = KeyIsRightWeighted(index);
    // Records the flag itself, while the velocity getter above also looks at interpolation and
    // mode.
    t.mHasVelocity = (K(index).attr->flags & KFCURVE_VELOCITY_RIGHT) != 0;
    return t;
}

void KFCurve::KeySetLeftTangentInfo(int index, const KFCurveTangentInfo& info) {
    if (index <= 0 || index >= mCount) return;
    const int p = index - 1;
    const KFCurveKeyAttr* a = K(p).attr;
    const unsigned fp = a->flags;
    if ((fp & KFCURVE_INTERPOLATION_ALL) != KFCURVE_INTERPOLATION_CUBIC ||
        (fp & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_TCB)
        return;
    unsigned f = fp;
    std::uint32_t d[4];
    std::memcpy(d, a->data, sizeof d);
    // Decides whether word 1 will be read as a slope or as an auto value, in line with
    // LeftDerivative: a cubic key's own mode counts, and for other keys the mode of the previous
    // one.
    const bool userSegment = IsUserMode(K(index).attr->flags & KFCURVE_TANGENT_TYPE_MASK) ||
                             ((K(index).attr->flags & KFCURVE_INTERPOLATION_ALL) != KFCURVE_INTERPOLATION_CUBIC &&
                              IsUserMode(fp & KFCURVE_TANGENT_TYPE_MASK));
    d[1] = FromFloat(userSegment ? info.mDerivative : info.mAuto);
    if (info.mWeighted) {
        f |= KFCURVE_WEIGHTED_NEXT_LEFT;
        d[2] = Pack16(Lo16(d[2]), StoreWeight(info.mWeight));
    } else {
        // Only the flag is cleared; the old number stays in word 2 but is no longer used.
        f &= ~KFCURVE_WEIGHTED_NEXT_LEFT;
    }
    if (info.mHasVelocity) {
        f |= KFCURVE_VELOCITY_NEXT_LEFT;
        d[3] = Pack16(Lo16(d[3]), StoreVelocity(info.mVelocity));
    } else {
        f &= ~KFCURVE_VELOCITY_NEXT_LEFT;
    }
    AssignAttr(p, f, d);
    Touch(index);
}

void KFCurve::KeySetRightTangentInfo(int index, const KFCurveTangentInfo& info) {
    if (index < 0 || index >= mCount) return;
    const KFCurveKeyAttr* a = K(index).attr;
    const unsigned fi = a->flags;
    if ((fi & KFCURVE_INTERPOLATION_ALL) != KFCURVE_INTERPOLATION_CUBIC ||
        (fi & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_TCB)
        return;
    unsigned f = fi;
    std::uint32_t d[4];
    std::memcpy(d, a->data, sizeof d);
    // Here the key's own mode is enough to choose, because its right tangent lies in its own
    // record.
    d[0] = FromFloat(IsUserMode(fi & KFCURVE_TANGENT_TYPE_MASK) ? info.mDerivative : info.mAuto);
    if (info.mWeighted) {
        f |= KFCURVE_WEIGHTED_RIGHT;
        d[2] = Pack16(StoreWeight(info.mWeight), Hi16(d[2]));
    } else {
        f &= ~KFCURVE_WEIGHTED_RIGHT;
    }
    if (info.mHasVelocity) {
        f |= KFCURVE_VELOCITY_RIGHT;
        d[3] = Pack16(StoreVelocity(info.mVelocity), Hi16(d[3]));
    } else {
        f &= ~KFCURVE_VELOCITY_RIGHT;
    }
    AssignAttr(index, f, d);
    Touch(index);
}

// ---------------------------------------------------------------------------
// Finding and evaluating

bool KFCurve::Locate(kLongLong t, int& hint, int& seg, double& frac) const {
    // Needs at least one key. Inside the range it returns true with the segment and the fraction
    // of it that has passed: with times 0, 10, 20, t = 15 gives segment 1 and 0.5. Before the
    // first key it returns false with -1, after the last with n - 1.
    const int n = mCount;
    int i = hint;
    if (i < 0) i = 0;
    if (i >= n) i = n - 1;
    if (t < K(i).time) {
        // Backwards to the last key whose time is <= t.
        if (i > 8 && K(i - 8).time > t) {
            // Finds the first key later than t, so the one before it is the answer; -1 means that
            // t precedes every key.
            int lo = 0, hi = i - 8;  // answer in [-1, hi)
            while (lo < hi) {
                int mid = lo + (hi - lo) / 2;
                if (K(mid).time <= t) lo = mid + 1;
                else hi = mid;
            }
            i = lo - 1;
        } else {
            while (i >= 0 && K(i).time > t) --i;
        }
        if (i < 0) {
            hint = 0;
            seg = -1;
            frac = 0.5;
            return false;
        }
        hint = i;
        seg = i;
        // An exact hit gives exactly 0, which the evaluators take to mean the key's own value. Key
        // i + 1 exists here because the search began at a later key.
        frac = K(i).time == t ? 0.0 : double(t - K(i).time) / double(K(i + 1).time - K(i).time);
        return true;
    }
    if (t == K(i).time) {
        seg = i;
        frac = 0.0;
        return true;
    }
    // Forwards while the next key is before t.
    if (i + 8 < n && K(i + 8).time < t) {
        int lo = i + 8, hi = n - 1;  // last index with time < t, in [lo, hi]
        while (lo < hi) {
            // The middle is rounded up because lo is set to mid. Between 8 and 9, rounding down
            // would pick 8 again and the loop would not end.
            int mid = lo + (hi - lo + 1) / 2;
            if (K(mid).time < t) lo = mid;
            else hi = mid - 1;
        }
        i = lo;
    } else {
        while (i + 1 < n && K(i + 1).time < t) ++i;
    }
    if (i == n - 1) {
        seg = n - 1;
        frac = 0.5;  // after the last key
        return false;
    }
    if (K(i + 1).time == t) {
        hint = i + 1;
        seg = i + 1;
        frac = 0.0;
        return true;
    }
    // The hint points at the segment's right end, which is why Evaluate tries the segment before
    // the hint first.
    hint = i + 1;
    seg = i;
    frac = double(t - K(i).time) / double(K(i + 1).time - K(i).time);
    return true;
}

// Returns a fractional index: 1.5 is halfway from key 1 to key 2. An empty curve gives -1, a time
// before the first key -0.5 and one after the last mCount - 0.5. Without a caller's hint it
// updates mHint, although the method is const.
double KFCurve::KeyFind(KTime time, int* last) const {
    if (mCount == 0) return -1.0;
    int h = last ? *last : mHint;
    int seg;
    double frac;
    bool in = Locate(time.Get(), h, seg, frac);
    if (last) *last = h;
    else mHint = h;
    if (!in) return seg < 0 ? -0.5 : double(mCount) - 0.5;
    return double(seg) + frac;
}

bool KFCurve::MapTime(KTime time, int& hint, int& seg, double& frac, bool& reversed) const {
    reversed = false;
    const int n = mCount;
    if (n == 0) return false;
    const kLongLong t = time.Get();
    const kLongLong first = K(0).time, lastT = K(n - 1).time;
    // The length of one repetition. It is 0 for a single key, which is then held on both sides and
    // never used as a divisor.
    const kLongLong D = lastT - first;
    kLongLong lookup = t;
    if (t < first) {
        if (mPreExtrap == KFCURVE_EXTRAPOLATION_CONST || D <= 0) {
            seg = 0; frac = 0.0; hint = 0;
            return true;
        }
        // As an unsigned number a count of -1 becomes 4,294,967,295 repetitions, in practice
        // endless. The 128-bit product cannot overflow, and the limit is then clamped to the
        // 64-bit range.
        __int128 L = __int128(first) - __int128(D) * std::uint32_t(mPreCount);
        if (L < __int128(INT64_MIN)) L = INT64_MIN;
        if (__int128(t) <= L) {
            seg = 0; frac = 0.0; hint = 0;
            return true;
        }
        // B counts the whole periods before the first key and C is the remainder. For keys from 0
        // to 10 and t = -3, B is 0 and C is -3, so repetition looks up 7. At t = -13, B is 1 and
        // the lookup is 7 again.
        const kLongLong B = kLongLong((__int128(first) - t) / D);
        const kLongLong C = kLongLong(__int128(t) - first + __int128(B) * D);  // in (-D, 0]
        if (mPreExtrap == KFCURVE_EXTRAPOLATION_REPETITION) lookup = lastT + C;
        else if (mPreExtrap == KFCURVE_EXTRAPOLATION_MIRROR_REPETITION) {
            // Every second period runs backwards, starting with the one next to the keys: for keys
            // from 0 to 10, t = -3 looks up 3 in reverse, and t = -13 looks up 7 forwards.
            if (B % 2 == 0) { lookup = first - C; reversed = true; }
            else lookup = lastT + C;
        } else {
            // Other modes hold the end key. Slope extrapolation is handled by Evaluate and
            // EvaluateDerivative before they come here.
            seg = 0; frac = 0.0; hint = 0;
            return true;
        }
    } else if (t > lastT) {
        if (mPostExtrap == KFCURVE_EXTRAPOLATION_CONST || D <= 0) {
            seg = n - 1; frac = 0.0; hint = n - 1;
            return true;
        }
        __int128 L = __int128(lastT) + __int128(D) * std::uint32_t(mPostCount);
        if (L > __int128(INT64_MAX)) L = INT64_MAX;
        if (__int128(t) >= L) {
            seg = n - 1; frac = 0.0; hint = n - 1;
            return true;
        }
        const kLongLong Dn = kLongLong((__int128(t) - lastT) / D);
        // The same folding after the last key: for keys from 0 to 10 and t = 13, repetition looks
        // up 3 and mirroring looks up 7 in reverse.
        const kLongLong C = kLongLong(__int128(t) - lastT - __int128(Dn) * D);  // in [0, D)
        if (mPostExtrap == KFCURVE_EXTRAPOLATION_REPETITION) lookup = first + C;
        else if (mPostExtrap == KFCURVE_EXTRAPOLATION_MIRROR_REPETITION) {
            if (Dn % 2 == 0) { lookup = lastT - C; reversed = true; }
            else lookup = first + C;
        } else {
            seg = n - 1; frac = 0.0; hint = n - 1;
            return true;
        }
    }
    if (!Locate(lookup, hint, seg, frac)) {
        // Only reachable through rounding at the ends: hold the end key.
        seg = seg < 0 ? 0 : n - 1;
        frac = 0.0;
    }
    return true;
}

float KFCurve::EvalSeg(int d, double fracD) const {
    // Exactly on a key the result is that key's value, even for a constant key that shows the next
    // value. The second test also keeps e inside the curve.
    if (fracD <= 0.0 || d >= mCount - 1) return K(d).value;
    const int e = d + 1;
    const KFCurveKeyRec& kd = K(d);
    const KFCurveKeyRec& ke = K(e);
    const float A = kd.value, B = ke.value;
    const float f = float(fracD);
    const unsigned fl = kd.attr->flags;
    switch (fl & KFCURVE_INTERPOLATION_ALL) {
    case KFCURVE_INTERPOLATION_CONSTANT: return (fl & KFCURVE_CONSTANT_NEXT) ? B : A;
    case KFCURVE_INTERPOLATION_LINEAR: return A + f * (B - A);
    case KFCURVE_INTERPOLATION_CUBIC: {
        const float delta = Sec(ke.time - kd.time);
        const float r = RightDerivative(d);
        const float l = LeftDerivative(e);
        if (!(fl & KFCURVE_WEIGHTED_ALL)) {
            // With both handles at a third of the segment, time is linear in the Bezier parameter
            // and f can be used directly. From 0 to 1 with flat tangents, f = 0.25 gives 0.15625.
            const float p1 = A + r * delta / 3.0f;
            const float p2 = B - l * delta / 3.0f;
            return Bezier(A, p1, p2, B, f);
        }
        // With other weights time is no longer linear in the parameter, so SolveWeighted first
        // finds the parameter that belongs to f.
        const float w1 = RightWeight(d), w2 = LeftWeight(e);
        const float p1 = A + r * delta * w1;
        const float p2 = B - l * delta * w2;
        return Bezier(A, p1, p2, B, SolveWeighted(w1, w2, f));
    }
    default: return 0.0f;
    }
}

// Same results as EvalSeg, with the segment's control points kept so that repeated calls in one
// segment skip the tangent work. Touch clears the cache, so a key change made without it would go
// unseen here; the two methods must be changed together.
float KFCurve::EvalSegCached(int d, double fracD) {
    if (fracD <= 0.0 || d >= mCount - 1) return K(d).value;
    if (mSeg.seg != d) {
        const KFCurveKeyRec& kd = K(d);
        const KFCurveKeyRec& ke = K(d + 1);
        const unsigned fl = kd.attr->flags;
        mSeg.interp = fl & KFCURVE_INTERPOLATION_ALL;
        mSeg.next = (fl & KFCURVE_CONSTANT_NEXT) != 0;
        mSeg.a = kd.value;
        mSeg.b = ke.value;
        mSeg.weighted = false;
        if (mSeg.interp == KFCURVE_INTERPOLATION_CUBIC) {
            const float delta = Sec(ke.time - kd.time);
            const float r = RightDerivative(d);
            const float l = LeftDerivative(d + 1);
            if (!(fl & KFCURVE_WEIGHTED_ALL)) {
                mSeg.p1 = mSeg.a + r * delta / 3.0f;
                mSeg.p2 = mSeg.b - l * delta / 3.0f;
            } else {
                mSeg.weighted = true;
                mSeg.w1 = RightWeight(d);
                mSeg.w2 = LeftWeight(d + 1);
                mSeg.p1 = mSeg.a + r * delta * mSeg.w1;
                mSeg.p2 = mSeg.b - l * delta * mSeg.w2;
            }
        }
        // Set last, so the cache is marked as valid for d only after its fields are filled.
        mSeg.seg = d;
    }
    const float f = float(fracD);
    switch (mSeg.interp) {
    case KFCURVE_INTERPOLATION_CONSTANT: return mSeg.next ? mSeg.b : mSeg.a;
    case KFCURVE_INTERPOLATION_LINEAR: return mSeg.a + f * (mSeg.b - mSeg.a);
    case KFCURVE_INTERPOLATION_CUBIC:
        return Bezier(mSeg.a, mSeg.p1, mSeg.p2, mSeg.b,
                      mSeg.weighted ? SolveWeighted(mSeg.w1, mSeg.w2, f) : f);
    default: return 0.0f;
    }
}

// Takes a fractional index like the one KeyFind returns: 2.25 is a quarter of the way in time from
// key 2 to key 3. Positions outside the keys are clamped to the end keys and extrapolation is not
// applied.
float KFCurve::EvaluateIndex(double x) const {
    if (mCount == 0) return mDefault;
    if (mCount == 1) return K(0).value;
    if (!(x > 0.0)) x = 0.0;  // also NaN
    if (x > double(mCount - 1)) x = double(mCount - 1);
    const int d = int(std::floor(x));
    return EvalSeg(d, x - double(d));
}

float KFCurve::Evaluate(KTime time, int* last) {
    // The single-value cache is used only when the caller brings no hint of its own.
    const bool cached = last == nullptr;
    if (cached && time == mCacheTime && mCount > 0) return mCacheValue;
    if (mCount == 0) return mDefault;
    // A reference, so each update below lands in the caller's hint or in the curve's own.
    int& hint = cached ? mHint : *last;
    float v;
    const int n = mCount;
    const kLongLong t = time.Get();
    // Fast path: the time lies in the segment at the hint or just before it.
    if (n >= 2) {
        for (int h = hint - 1; h <= hint; ++h) {
            if (h < 0 || h >= n - 1) continue;
            const kLongLong t0 = K(h).time, t1 = K(h + 1).time;
            // Half open, so a time exactly on a key belongs to the segment that the key starts.
            if (t0 <= t && t < t1) {
                v = EvalSegCached(h, t == t0 ? 0.0 : double(t - t0) / double(t1 - t0));
                if (h != hint) hint = h;
                if (cached) {
                    mCacheTime = time;
                    mCacheValue = v;
                }
                return v;
            }
        }
    }
    if (n >= 2 && mPreExtrap == KFCURVE_EXTRAPOLATION_KEEP_SLOPE && t < K(0).time) {
        const kLongLong first = K(0).time, D = K(n - 1).time - first;
        // The slope goes on for the given number of curve lengths and the value is then held; -1
        // means no limit. A first value of 5, a slope of 2 per second and a 10-second curve with
        // count 1 give -3 four seconds before the start, and -15 from ten seconds on.
        const __int128 L = __int128(first) - __int128(D) * mPreCount;
        const float r = RightDerivative(0);
        if (__int128(t) >= L || mPreCount == -1) v = K(0).value + r * Sec128(__int128(t) - first);
        else v = K(0).value + r * Sec(Sat(-__int128(D) * mPreCount));
        hint = 0;
    } else if (n >= 2 && mPostExtrap == KFCURVE_EXTRAPOLATION_KEEP_SLOPE && t > K(n - 1).time) {
        const kLongLong lastT = K(n - 1).time, D = lastT - K(0).time;
        const __int128 L = __int128(lastT) + __int128(D) * mPostCount;
        const float l = LeftDerivative(n - 1);
        if (__int128(t) <= L || mPostCount == -1) v = K(n - 1).value + l * Sec128(__int128(t) - lastT);
        else v = K(n - 1).value + l * Sec(Sat(__int128(D) * mPostCount));
        hint = n - 1;
    } else {
        int seg;
        double frac;
        bool reversed;
        // Takes all remaining cases: held and repeated times, and times inside the curve that the
        // hint missed.
        MapTime(time, hint, seg, frac, reversed);
        v = EvalSegCached(seg, frac);
    }
    if (cached) {
        mCacheTime = time;
        mCacheValue = v;
    }
    return v;
}

// Slope per second inside segment d, which must not be the last key. The tangents and control
// points are formed as in EvalSeg, so slope and value agree.
float KFCurve::SegDerivative(int d, double fracD) const {
    const int e = d + 1;
    const KFCurveKeyRec& kd = K(d);
    const KFCurveKeyRec& ke = K(e);
    const unsigned fl = kd.attr->flags;
    const float delta = Sec(ke.time - kd.time);
    if (delta == 0.0f) return 0.0f;
    const float A = kd.value, B = ke.value, f = float(fracD);
    switch (fl & KFCURVE_INTERPOLATION_ALL) {
    case KFCURVE_INTERPOLATION_LINEAR: return (B - A) / delta;
    case KFCURVE_INTERPOLATION_CUBIC: {
        const float r = RightDerivative(d);
        const float l = LeftDerivative(e);
        if (!(fl & KFCURVE_WEIGHTED_ALL)) {
            const float p1 = A + r * delta / 3.0f;
            const float p2 = B - l * delta / 3.0f;
            // The parameter runs from 0 to 1 over the segment, so dividing by its seconds turns
            // the derivative into value per second.
            return BezierDerivative(A, p1, p2, B, f) / delta;
        }
        const float w1 = RightWeight(d), w2 = LeftWeight(e);
        const float p1 = A + r * delta * w1;
        const float p2 = B - l * delta * w2;
        const float s = SolveWeighted(w1, w2, f);
        // Under weights both value and time depend on s, so the slope is the quotient of their two
        // derivatives, then scaled from the unit segment to seconds.
        const float dx = BezierDerivative(0.0f, w1, 1.0f - w2, 1.0f, s);
        if (dx == 0.0f) return 0.0f;
        return BezierDerivative(A, p1, p2, B, s) / dx / delta;
    }
    default: return 0.0f;
    }
}

float KFCurve::EvaluateDerivative(KTime time, int* last, bool left) {
    if (mCount < 2) return 0.0f;
    // Without a caller's hint a copy is used, so asking for a slope does not move the curve's own
    // hint.
    int local = mHint;
    int& hint = last ? *last : local;
    const int n = mCount;
    const kLongLong t = time.Get();
    const bool before = t < K(0).time, after = t > K(n - 1).time;
    if (before || after) {
        const int mode = before ? mPreExtrap : mPostExtrap;
        if (mode == KFCURVE_EXTRAPOLATION_KEEP_SLOPE) {
            // Within the repetition limit the slope continues; beyond it the value is held.
            const kLongLong first = K(0).time, lastT = K(n - 1).time, D = lastT - first;
            const int count = before ? mPreCount : mPostCount;
            const __int128 L = before ? __int128(first) - __int128(D) * count : __int128(lastT) + __int128(D) * count;
            const bool within = count == -1 || (before ? __int128(t) >= L : __int128(t) <= L);
            return within ? (before ? RightDerivative(0) : LeftDerivative(n - 1)) : 0.0f;
        }
        // Any other mode holds the end value, which has slope 0.
        if (mode != KFCURVE_EXTRAPOLATION_REPETITION && mode != KFCURVE_EXTRAPOLATION_MIRROR_REPETITION) return 0.0f;
    }
    int seg;
    double frac;
    bool reversed;
    MapTime(time, hint, seg, frac, reversed);
    // MapTime reports a held time and a time on a period boundary in the same way, as an end key
    // with fraction 0. The limit is therefore worked out again: at or beyond it the curve is flat,
    // otherwise the key's own slope applies.
    if ((before || after) && frac == 0.0 && (seg == 0 || seg == n - 1)) {
        // Held by the repetition limit, or exactly on a period boundary.
        const kLongLong first = K(0).time, lastT = K(n - 1).time, D = lastT - first;
        const int count = before ? mPreCount : mPostCount;
        const __int128 L = before ? __int128(first) - __int128(D) * std::uint32_t(count)
                                  : __int128(lastT) + __int128(D) * std::uint32_t(count);
        if (before ? __int128(t) <= L : __int128(t) >= L) return 0.0f;
    }
    float d;
    if (frac == 0.0) {
        // At a key: mirrored lookups swap the sides.
        const bool useLeft = reversed ? !left : left;
        d = useLeft ? LeftDerivative(seg) : RightDerivative(seg);
    } else {
        d = SegDerivative(seg, frac);
    }
    return reversed ? -d : d;
}

// This and EvaluateRightDerivative can differ only where the time falls exactly on a key; inside a
// segment both give the same slope.
float KFCurve::EvaluateLeftDerivative(KTime time, int* last) { return EvaluateDerivative(time, last, true); }
float KFCurve::EvaluateRightDerivative(KTime time, int* last) { return EvaluateDerivative(time, last, false); }

// An empty curve returns false and leaves both outputs untouched. Otherwise the first and last key
// give the range, since keys are in time order.
bool KFCurve::GetTimeInterval(KTime& start, KTime& stop) const {
    if (mCount == 0) return false;
    start = K(0).time;
    stop = K(mCount - 1).time;
    return true;
}

}  // namespace fbx
