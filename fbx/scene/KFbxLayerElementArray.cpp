/*
 * Keeps equal-sized elements in one byte block and reads, writes, searches and resizes them by
 * index. One lock state guards the block: reads are counted, a write is exclusive, and a refused
 * lock leaves its reason in mStatus. Element methods take and drop the lock within the call, while
 * GetLocked holds it until Release gets the pointer back. Optional hooks make the array a live
 * view: refresh can fill it while it is empty, and commit runs when a write ends. GetLocked can
 * also lend a copy in another element type, which Release converts back after a write lock.
 */
#include "fbx/scene/KFbxLayerElementArray.h"

#include <new>

#include <algorithm>
#include <cstdlib>

namespace fbx {

// Plain malloc: large blocks become fresh mappings whose pages are faulted in as
// they are first written. Placing them on huge pages instead was measured slower
// on every file tried (the kernel zeroes each 2 MB page up front).
void* detail::AllocateLarge(std::size_t bytes) {
    // malloc(0) may return null without having failed, so a zero request asks for one byte and
    // null can only mean that memory ran out.
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}

// The result is the stride of the byte block: element i starts at i * size, so entry 3 of an
// eDOUBLE4 array starts at byte 96. Strings and references take one pointer each, and unlisted
// types count as one byte.
std::size_t LayerElementArrayElementSize(EFbxType type) {
    switch (type) {
        case eBYTE1: case eUBYTE1: case eBOOL1: return 1;
        case eSHORT1: case eUSHORT1: case eHALFFLOAT: return 2;
        case eUINTEGER1: case eINTEGER1: case eFLOAT1: case eENUM: return 4;
        case eLONGLONG1: case eULONGLONG1: case eDOUBLE1: case eTIME: return 8;
        case eDOUBLE2: return 16;
        case eDOUBLE3: return 24;
        case eDOUBLE4: return 32;
        case eDOUBLE44: return 128;
        case eSTRING: case eREFERENCE: return sizeof(void*);
        case eBLOB: return 12;
        case eDISTANCE: return 24;
        case eDATETIME: return 10;
        default: return 1;
    }
}

KFbxLayerElementArray::KFbxLayerElementArray(EFbxType type)
    : mType(type), mElementSize(LayerElementArrayElementSize(type)) {}

// Converted copies that were never released are freed here, so a pointer from GetLocked must not
// be used after the array is gone.
KFbxLayerElementArray::~KFbxLayerElementArray() {
    for (auto& c : mConverted) std::free(c.ptr);
}

void KFbxLayerElementArray::SetViewHooks(std::function<void(KFbxLayerElementArray&)> refresh,
                                         std::function<void(KFbxLayerElementArray&)> commit) {
    mRefresh = std::move(refresh);
    mCommit = std::move(commit);
}

// Runs the refresh hook only for an empty, unlocked array. mInHook stops the recursion that would
// follow when the hook fills the array through the normal write methods, since those call Refresh
// again.
void KFbxLayerElementArray::Refresh() const {
    if (mRefresh && !mInHook && mCount == 0 && !mWriteLocked && mReadLocks == 0) {
        mInHook = true;
        mRefresh(const_cast<KFbxLayerElementArray&>(*this));
        mInHook = false;
    }
}

bool KFbxLayerElementArray::BeginRead() const {
    if (mWriteLocked) {
        // A write-mode buffer that is out refuses reads with its own code.
        mStatus = (mLockMode & eWRITE_LOCK) ? eREFUSED_LOCK_ACTIVE : eREAD_WHILE_WRITE_LOCKED;
        return false;
    }
    // Must come before the read is counted: Refresh does nothing while mReadLocks is above zero,
    // and the hook could not write to the array either.
    Refresh();
    ++mReadLocks;
    return true;
}

void KFbxLayerElementArray::EndRead() const { --mReadLocks; }

// Takes the exclusive lock. Writes do not nest, because mWriteLocked is a flag and not a count, so
// each successful call needs one EndWrite before the next write can start.
bool KFbxLayerElementArray::BeginWrite() {
    mStatus = eWRITE_WHILE_READING;
    if (mReadLocks > 0) {
        if (mLockMode == eREAD_LOCK) mStatus = eREFUSED_LOCK_ACTIVE;
        return false;
    }
    if (mWriteLocked) {
        mStatus = eREFUSED_LOCK_ACTIVE;
        return false;
    }
    // Fills an empty view first, so that a write changes the current list instead of starting from
    // nothing. The flag is set afterwards because the hook itself needs to write.
    Refresh();
    mWriteLocked = true;
    mStatus = eSUCCESS;
    return true;
}

void KFbxLayerElementArray::EndWrite() {
    // The lock is dropped before the commit hook runs, so the hook can read the array. Writes made
    // inside either hook do not commit again, as mInHook is set; filling a view therefore does not
    // trigger its own commit.
    mWriteLocked = false;
    if (mCommit && !mInHook) {
        mInHook = true;
        mCommit(*this);
        mInHook = false;
    }
}

// Returns -1, not 0, while a write lock is out, so callers must not use the result as a size
// unchecked. On an empty view the call may fill the array first.
int KFbxLayerElementArray::GetCount() const {
    if (mWriteLocked) {
        mStatus = (mLockMode & eWRITE_LOCK) ? eREFUSED_LOCK_ACTIVE : eREAD_WHILE_WRITE_LOCKED;
        return -1;
    }
    Refresh();
    mStatus = eSUCCESS;
    return mCount;
}

// When dest is not null, a failed read still leaves it zeroed, so the caller never sees stale
// bytes.
bool KFbxLayerElementArray::GetAt(int index, void* dest, EFbxType type) const {
    if (!dest) {
        mStatus = eOUT_OF_RANGE;
        return false;
    }
    if (type != mType) {
        // Clears by the size of the caller's type, not the array's, because dest is only known to
        // hold one element of the requested type.
        std::memset(dest, 0, LayerElementArrayElementSize(type));
        mStatus = eUNSUPPORTED_DT_CONVERSION;
        return false;
    }
    if (!BeginRead()) {
        std::memset(dest, 0, mElementSize);
        return false;
    }
    // The index is tested after BeginRead because the refresh there can change mCount.
    bool ok = index >= 0 && index < mCount;
    if (ok)
        std::memcpy(dest, mData.data() + static_cast<std::size_t>(index) * mElementSize, mElementSize);
    else
        std::memset(dest, 0, mElementSize);
    mStatus = ok ? eSUCCESS : eOUT_OF_RANGE;
    EndRead();
    return ok;
}

bool KFbxLayerElementArray::SetAt(int index, const void* value, EFbxType type) {
    if (type != mType) {
        mStatus = eUNSUPPORTED_DT_CONVERSION;
        return false;
    }
    if (!value || index < 0 || index >= mCount) {
        mStatus = eOUT_OF_RANGE;
        return false;
    }
    if (!BeginWrite()) return false;
    std::memcpy(mData.data() + static_cast<std::size_t>(index) * mElementSize, value, mElementSize);
    EndWrite();
    return true;
}

// Writing past the end extends the array. With 2 elements and index 5, elements 2 to 5 are zeroed,
// element 5 then gets the value and the count becomes 6.
bool KFbxLayerElementArray::SetAtGrow(int index, const void* value, EFbxType type) {
    if (type != mType) {
        mStatus = eUNSUPPORTED_DT_CONVERSION;
        return false;
    }
    if (!value || index < 0 || index >= kMaxCount) {
        mStatus = eOUT_OF_RANGE;
        return false;
    }
    if (!BeginWrite()) return false;
    const std::size_t es = mElementSize;
    if (index >= mCount) {
        const std::size_t need = (static_cast<std::size_t>(index) + 1) * es;
        const std::size_t old = static_cast<std::size_t>(mCount) * es;
        if (mData.size() < need) mData.resize(std::max(need, mData.size() * 2));
        // Zeroing starts at the old count, not at the old storage size: spare storage can still
        // hold bytes of elements dropped by an earlier shrink.
        std::memset(mData.data() + old, 0, need - old);
        mCount = index + 1;
    }
    std::memcpy(mData.data() + static_cast<std::size_t>(index) * es, value, es);
    EndWrite();
    return true;
}

// On an empty array the index becomes -1, which SetAt refuses as out of range.
bool KFbxLayerElementArray::SetLast(const void* value, EFbxType type) { return SetAt(mCount - 1, value, type); }

// Inserts before index and returns it, or -1 on refusal. An index equal to the count appends.
int KFbxLayerElementArray::InsertAt(int index, const void* value, EFbxType type) {
    if (type != mType) {
        mStatus = eUNSUPPORTED_DT_CONVERSION;
        return -1;
    }
    if (!value || index < 0 || index > mCount || mCount >= kMaxCount) {
        mStatus = eOUT_OF_RANGE;
        return -1;
    }
    if (!BeginWrite()) return -1;
    const std::size_t es = mElementSize;
    if (mData.size() < (static_cast<std::size_t>(mCount) + 1) * es) {
        // Geometric growth (in blocks of four elements) keeps one-by-one appends linear.
        std::size_t blocks = std::max<std::size_t>(1, (static_cast<std::size_t>(mCount) + 4) / 4);
        // From 4 elements, blocks is 2 and the result is room for 8. From 8 elements, blocks gives
        // 12 but doubling gives 16, which wins.
        std::size_t want = std::max<std::size_t>(blocks * 4, static_cast<std::size_t>(mCount) * 2) * es;
        mData.resize(want);
    }
    // Fetched only after the resize, which may have moved the storage.
    unsigned char* base = mData.data();
    if (index < mCount)
        std::memmove(base + (static_cast<std::size_t>(index) + 1) * es, base + static_cast<std::size_t>(index) * es,
                     static_cast<std::size_t>(mCount - index) * es);
    std::memcpy(base + static_cast<std::size_t>(index) * es, value, es);
    ++mCount;
    EndWrite();
    return index;
}

// The search excludes start itself, so pass -1 to begin at the first element and the last hit to
// continue. Elements match by their bytes: 0.0 and -0.0 differ, and references match by pointer
// value.
int KFbxLayerElementArray::FindAfter(int start, const void* value, EFbxType type) const {
    if (type != mType) {
        mStatus = eUNSUPPORTED_DT_CONVERSION;
        return -1;
    }
    if (!value) {
        mStatus = eOUT_OF_RANGE;
        return -1;
    }
    if (!BeginRead()) return -1;
    int found = -1;
    for (int i = std::max(0, start + 1); i < mCount; ++i) {
        if (std::memcmp(mData.data() + static_cast<std::size_t>(i) * mElementSize, value, mElementSize) == 0) {
            found = i;
            break;
        }
    }
    EndRead();
    return found;
}

// Shrinking changes only the count and keeps the storage. Going from 5 to 2 and then to 4 gives
// elements 2 and 3 as zeros, not their former values. A negative count is taken as 0.
bool KFbxLayerElementArray::SetCount(int n) {
    if (n < 0) n = 0;
    if (n > kMaxCount) {
        mStatus = eOUT_OF_RANGE;
        return false;
    }
    if (!BeginWrite()) return false;
    const std::size_t need = static_cast<std::size_t>(n) * mElementSize;
    if (n > mCount) {
        // Growing the storage leaves the bytes as they were: the new elements are cleared here.
        const std::size_t old = static_cast<std::size_t>(mCount) * mElementSize;
        if (mData.size() < need) mData.resize(std::max(need, mData.size() * 2));
        std::memset(mData.data() + old, 0, need - old);
    }
    mCount = n;
    EndWrite();
    return true;
}

bool KFbxLayerElementArray::Resize(int n) { return ResizeImpl(n, true); }

// A live view commits what the write leaves behind, so its new elements are zeroed anyway.
bool KFbxLayerElementArray::ResizeForOverwrite(int n) { return ResizeImpl(n, static_cast<bool>(mCommit)); }

// Unlike SetCount, this fits the storage to the new count, rounded up to blocks of four: 5
// elements get room for 8, and 0 still keeps room for 4. Without zeroNew, added elements have no
// defined value until the caller writes them.
bool KFbxLayerElementArray::ResizeImpl(int n, bool zeroNew) {
    if (n < 0) n = 0;
    if (n > kMaxCount) {
        mStatus = eOUT_OF_RANGE;
        return false;
    }
    if (!BeginWrite()) return false;
    const std::size_t blocks = (static_cast<std::size_t>(n) + 3) / 4;
    const std::size_t need = static_cast<std::size_t>(n) * mElementSize;
    const std::size_t old = static_cast<std::size_t>(mCount) * mElementSize;
    mData.resize(std::max<std::size_t>(1, blocks) * 4 * mElementSize);
    mData.shrink_to_fit();
    if (zeroNew && need > old) std::memset(mData.data() + old, 0, need - old);
    mCount = n;
    EndWrite();
    return true;
}

// Adds storage without touching the count or running the hooks, and never shrinks. It is refused
// under any lock because a resize could move the block away from a pointer that is still out.
bool KFbxLayerElementArray::Reserve(int n) {
    if (n < 0 || n > kMaxCount) {
        mStatus = eOUT_OF_RANGE;
        return false;
    }
    if (mWriteLocked || mReadLocks) {
        mStatus = eREFUSED_LOCK_ACTIVE;
        return false;
    }
    const std::size_t need = static_cast<std::size_t>(n) * mElementSize;
    if (mData.size() < need) mData.resize(need);
    mStatus = eSUCCESS;
    return true;
}

// Gives up the storage as well as the count. On a live view the commit hook sees the empty array,
// and the next read may fill it again.
bool KFbxLayerElementArray::Clear() {
    if (!BeginWrite()) return false;
    mCount = 0;
    mData.clear();
    mData.shrink_to_fit();
    EndWrite();
    return true;
}

bool KFbxLayerElementArray::RemoveAt(int index) {
    if (index < 0 || index >= mCount) {
        mStatus = eOUT_OF_RANGE;
        return false;
    }
    if (!BeginWrite()) return false;
    unsigned char* base = mData.data();
    // Closes the gap with an overlapping move: removing index 1 of 4 shifts two elements down. For
    // the last element the length is zero.
    std::memmove(base + static_cast<std::size_t>(index) * mElementSize,
                 base + (static_cast<std::size_t>(index) + 1) * mElementSize,
                 static_cast<std::size_t>(mCount - index - 1) * mElementSize);
    --mCount;
    EndWrite();
    return true;
}

namespace {

// Scalar conversions between the plain numeric element types; others are refused.
bool ReadScalar(EFbxType t, const unsigned char* p, double& out) {
    switch (t) {
        case eBOOL1: out = *reinterpret_cast<const bool*>(p) ? 1.0 : 0.0; return true;
        case eINTEGER1: { int v; std::memcpy(&v, p, 4); out = v; return true; }
        case eFLOAT1: { float v; std::memcpy(&v, p, 4); out = v; return true; }
        case eDOUBLE1: std::memcpy(&out, p, 8); return true;
        default: return false;
    }
}

// Narrowing can lose information: 3.9 is stored as the integer 3, any non-zero value as true, and
// a double written as float is rounded. The integer limits are tested before the cast because
// casting an out-of-range double is undefined.
bool WriteScalar(EFbxType t, unsigned char* p, double v) {
    switch (t) {
        case eBOOL1: { bool b = v != 0.0; std::memcpy(p, &b, 1); return true; }
        case eINTEGER1: {
            // Saturating; NaN becomes 0.
            int i = v != v                 ? 0
                    : v >= 2147483647.0    ? 2147483647
                    : v <= -2147483648.0   ? (-2147483647 - 1)
                                           : static_cast<int>(v);
            std::memcpy(p, &i, 4);
            return true;
        }
        case eFLOAT1: { float f = static_cast<float>(v); std::memcpy(p, &f, 4); return true; }
        case eDOUBLE1: std::memcpy(p, &v, 8); return true;
        default: return false;
    }
}

bool ConvertElement(EFbxType from, const unsigned char* src, EFbxType to, unsigned char* dst) {
    // Four-double kinds (vector, colour) and two-double kinds convert component-wise
    // between themselves; scalars between themselves.
    auto isVec = [](EFbxType t) { return t == eDOUBLE2 || t == eDOUBLE3 || t == eDOUBLE4; };
    if (isVec(from) && isVec(to)) {
        auto n = [](EFbxType t) { return t == eDOUBLE2 ? 2 : t == eDOUBLE3 ? 3 : 4; };
        // Supplies the components the source lacks: (0.5, 0.25) becomes (0.5, 0.25, 0, 1) as four
        // doubles. Going to fewer components drops the rest.
        double tmp[4] = {0, 0, 0, 1};
        std::memcpy(tmp, src, static_cast<std::size_t>(n(from)) * 8);
        std::memcpy(dst, tmp, static_cast<std::size_t>(n(to)) * 8);
        return true;
    }
    double v;
    // A vector on one side and a scalar on the other ends here and is refused, since neither
    // helper knows the vector types.
    return ReadScalar(from, src, v) && WriteScalar(to, dst, v);
}

}  // namespace

// Lends the elements as a plain array, either the storage itself or a converted copy, and leaves
// the array locked. Each pointer obtained must go back through Release, or later writes stay
// refused.
void* KFbxLayerElementArray::GetLocked(int mode, EFbxType type) {
    if (mode < eREAD_LOCK || mode > eREAD_WRITE_LOCK) {
        mStatus = eLOCK_CONFLICT;
        return nullptr;
    }
    if (mode == eREAD_LOCK) {
        if (mWriteLocked) {
            mStatus = eLOCK_CONFLICT;
            return nullptr;
        }
        Refresh();
        ++mReadLocks;
    } else {
        if (mReadLocks > 0 || mWriteLocked) {
            mStatus = eLOCK_CONFLICT;
            return nullptr;
        }
        Refresh();
        // A pure write lock starts from zeros, so elements the caller leaves alone end up zero. A
        // read-write lock keeps the present values.
        if (mode == eWRITE_LOCK && mCount > 0)
            std::memset(mData.data(), 0, static_cast<std::size_t>(mCount) * mElementSize);
        mWriteLocked = true;
    }
    mLockMode = mode;
    mStatus = eSUCCESS;
    if (type == eUNIDENTIFIED || type == mType) {
        mLockedInternal = true;
        if (mData.empty()) mData.resize(mElementSize);  // a valid pointer even when empty
        return mData.data();
    }
    const std::size_t tsize = LayerElementArrayElementSize(type);
    // At least one element is requested, so an empty array still yields a usable pointer. This
    // buffer belongs to the array and is freed by Release, not by the caller.
    void* buf = std::calloc(std::max(1, mCount), tsize);
    bool ok = buf != nullptr;
    for (int i = 0; ok && i < mCount; ++i)
        ok = ConvertElement(mType, mData.data() + static_cast<std::size_t>(i) * mElementSize, type,
                            static_cast<unsigned char*>(buf) + static_cast<std::size_t>(i) * tsize);
    // A failed conversion drops the lock taken above, so the array can still be used after the
    // null result.
    if (!ok) {
        std::free(buf);
        if (mode == eREAD_LOCK) --mReadLocks;
        else mWriteLocked = false;
        mStatus = eUNSUPPORTED_DT_CONVERSION;
        return nullptr;
    }
    // Type and mode are kept with the buffer, because Release needs them to convert the values
    // back and to drop the right kind of lock.
    mConverted.push_back({buf, type, mode});
    return buf;
}

void KFbxLayerElementArray::Release(void** ptr, EFbxType type) {
    if (!ptr || !*ptr) {
        mStatus = eUNKNOWN_POINTER;
        return;
    }
    int mode = 0;
    // Comparing with the storage address works because the block cannot move while lent out: the
    // resizing methods are refused under a lock.
    bool internal = mLockedInternal && *ptr == static_cast<void*>(mData.data());
    auto it = mConverted.end();
    if (!internal) {
        it = std::find_if(mConverted.begin(), mConverted.end(), [&](const Converted& c) { return c.ptr == *ptr; });
        if (it == mConverted.end()) {
            mStatus = eUNKNOWN_POINTER;
            return;
        }
        mode = it->mode;
    } else {
        mode = mLockMode;
        mLockedInternal = false;
    }
    mStatus = eSUCCESS;
    if (!internal) {
        if (mode & eWRITE_LOCK) {
            const std::size_t tsize = LayerElementArrayElementSize(it->type);
            EFbxType from = type == eUNIDENTIFIED ? it->type : type;
            // mCount still equals the size the buffer was made for, since the write lock refused
            // every change of count. An element that fails to convert does not stop the loop; the
            // rest are still written back.
            for (int i = 0; i < mCount; ++i)
                if (!ConvertElement(from, static_cast<unsigned char*>(it->ptr) + static_cast<std::size_t>(i) * tsize,
                                    mType, mData.data() + static_cast<std::size_t>(i) * mElementSize))
                    mStatus = eCONVERT_BACK_FAILED;
        }
        std::free(it->ptr);
        mConverted.erase(it);
    }
    // Ending the write comes after the copy back, so the commit hook sees the caller's new values.
    if (mode & eWRITE_LOCK) {
        EndWrite();
    } else if (mReadLocks > 0) {
        --mReadLocks;
    }
    mLockMode = 0;
    *ptr = nullptr;
}

bool KFbxLayerElementArray::CopyFrom(const KFbxLayerElementArray& other) {
    if (other.mType != mType) {
        mStatus = eUNSUPPORTED_DT_CONVERSION;
        return false;
    }
    if (&other == this) return true;
    // Lets a source view that is still empty fill itself, so its real contents are copied.
    other.Refresh();
    if (!BeginWrite()) return false;
    mCount = other.mCount;
    // Copies only the elements in use, not the source's spare storage.
    mData.assign(other.mData.begin(), other.mData.begin() + static_cast<std::ptrdiff_t>(other.mCount * mElementSize));
    EndWrite();
    return true;
}

}  // namespace fbx
