#pragma once
// A typed, lockable array of fixed-size elements: the storage of layer-element
// data (normals, UVs, colours, material and texture references, index arrays).
//
// Plain accesses (count, get, set, add...) are checked one by one. Bulk users take a
// locked pointer (GetLocked) and walk it, then give it back with Release; a locked
// read blocks writes and a locked write blocks reads until released, so a buffer
// handed out cannot be reallocated under its user.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <cstdlib>
#include <vector>

#include "fbx/core/KFbxColor.h"
#include "fbx/core/KFbxTypes.h"
#include "fbx/core/KFbxVector2.h"
#include "fbx/core/KFbxVector4.h"

namespace fbx {

class KFbxSurfaceMaterial;
class KFbxTexture;
class KFbxObject;

// Element-array data type of a C++ value type.
template <class T>
struct KFbxLayerElementArrayType;
template <> struct KFbxLayerElementArrayType<bool> { static constexpr EFbxType value = eBOOL1; };
template <> struct KFbxLayerElementArrayType<int> { static constexpr EFbxType value = eINTEGER1; };
template <> struct KFbxLayerElementArrayType<float> { static constexpr EFbxType value = eFLOAT1; };
template <> struct KFbxLayerElementArrayType<double> { static constexpr EFbxType value = eDOUBLE1; };
template <> struct KFbxLayerElementArrayType<KFbxVector2> { static constexpr EFbxType value = eDOUBLE2; };
template <> struct KFbxLayerElementArrayType<KFbxVector4> { static constexpr EFbxType value = eDOUBLE4; };
template <> struct KFbxLayerElementArrayType<KFbxColor> { static constexpr EFbxType value = eDOUBLE4; };
template <> struct KFbxLayerElementArrayType<KFbxSurfaceMaterial*> { static constexpr EFbxType value = eREFERENCE; };
template <> struct KFbxLayerElementArrayType<KFbxTexture*> { static constexpr EFbxType value = eREFERENCE; };
template <> struct KFbxLayerElementArrayType<KFbxObject*> { static constexpr EFbxType value = eREFERENCE; };

namespace detail {
// Allocator whose value-less construct leaves the bytes as they are, so growing the element
// storage costs no fill. The array itself zeroes the bytes it hands out as new elements.
// Allocates with malloc; throws bad_alloc.
void* AllocateLarge(std::size_t bytes);

template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
}  // namespace detail

// Storage size of one element of a data type code (references are pointers).
std::size_t LayerElementArrayElementSize(EFbxType type);

class KFbxLayerElementArray {
public:
    // Status of the last operation.
    enum EStatus {
        eSUCCESS = 0,
        eUNSUPPORTED_DT_CONVERSION = 1,   // value type differs from the array's type
        eCONVERT_BACK_FAILED = 2,         // a converted buffer could not be written back
        eOUT_OF_RANGE = 3,                // missing storage, null value or bad index
        eLOCK_CONFLICT = 4,               // a locked access conflicts with an existing lock
        eWRITE_WHILE_READING = 5,         // write attempted while readers are counted
        eREAD_WHILE_WRITE_LOCKED = 6,     // read attempted while write-locked
        eUNKNOWN_POINTER = 7,             // release of a pointer not handed out here
        eREFUSED_LOCK_ACTIVE = 8,         // a locked access of the conflicting kind is active
    };
    // Locked access modes (bit 0 read, bit 1 write).
    enum ELockMode { eREAD_LOCK = 1, eWRITE_LOCK = 2, eREAD_WRITE_LOCK = 3 };

    explicit KFbxLayerElementArray(EFbxType type);
    virtual ~KFbxLayerElementArray();
    KFbxLayerElementArray(const KFbxLayerElementArray&) = delete;
    KFbxLayerElementArray& operator=(const KFbxLayerElementArray&) = delete;

    EFbxType GetDataType() const { return mType; }
    std::size_t GetElementSize() const { return mElementSize; }
    int GetStatus() const { return mStatus; }
    void ClearStatus() { mStatus = eSUCCESS; }
    bool IsWriteLocked() const { return mWriteLocked; }
    int GetReadLockCount() const { return mReadLocks; }

    // Number of elements; -1 while write-locked or a write-mode buffer is out.
    int GetCount() const;
    // Copies element index into dest (GetElementSize() bytes); out of range: zero bytes, false.
    bool GetAt(int index, void* dest, EFbxType type) const;
    // Replaces an existing element (never grows).
    bool SetAt(int index, const void* value, EFbxType type);
    bool SetLast(const void* value, EFbxType type);
    // Stores at index, growing the array (zero-filled) to index+1 when needed.
    bool SetAtGrow(int index, const void* value, EFbxType type);
    // Inserts at 0..count; returns the index or -1.
    int InsertAt(int index, const void* value, EFbxType type);
    int Add(const void* value, EFbxType type) { return InsertAt(mCount, value, type); }
    // First index after start (start -1 = from the beginning) whose bytes equal value, else -1.
    int Find(const void* value, EFbxType type) const { return FindAfter(-1, value, type); }
    int FindAfter(int start, const void* value, EFbxType type) const;
    // Grows with zero elements or shrinks; negative is 0. False when refused or too large.
    bool SetCount(int n);
    // Same count effect, capacity fitted to n.
    bool Resize(int n);
    // As Resize, but elements past the old count are left unspecified instead of zeroed: for
    // a caller that writes every one of them before anything reads the array. An array with
    // view hooks (the material element's) zeroes them all the same.
    bool ResizeForOverwrite(int n);
    // Capacity hint for n elements (count unchanged).
    bool Reserve(int n);
    bool Clear();
    bool RemoveAt(int index);

    // Locked access to count elements of the given type (eUNIDENTIFIED: the array's own type).
    void* GetLocked(int mode, EFbxType type = eUNIDENTIFIED);
    // Gives back a locked pointer and sets *ptr to null.
    void Release(void** ptr, EFbxType type = eUNIDENTIFIED);

    // Raw storage for code that already holds a lock or knows no lock is out
    // (null when empty). Valid until the next write.
    const void* RawData() const { return mCount ? mData.data() : nullptr; }
    void* RawData() { return mCount ? mData.data() : nullptr; }

    // Copies contents (type must match) from another array.
    bool CopyFrom(const KFbxLayerElementArray& other);
    std::size_t MemorySize() const { return mData.capacity() + sizeof(*this); }

    // Hooks of a live view (the material element): refresh runs when an access begins,
    // commit when a write ends.
    void SetViewHooks(std::function<void(KFbxLayerElementArray&)> refresh,
                      std::function<void(KFbxLayerElementArray&)> commit);

    // Number of elements stored, whatever the locks (for code that holds the lock).
    int Size() const { return mCount; }

    // Largest element count an array accepts (guards against hostile sizes).
    static constexpr int kMaxCount = 1 << 28;

protected:
    // An append that needs no lock, hook or growth can skip the general path.
    bool CanAppendInPlace() const {
        return !mWriteLocked && mReadLocks == 0 && !mRefresh && !mCommit &&
               (static_cast<std::size_t>(mCount) + 1) * mElementSize <= mData.size();
    }
    bool BeginRead() const;
    void EndRead() const;
    bool BeginWrite();
    void EndWrite();
    void Refresh() const;
    bool ResizeImpl(int n, bool zeroNew);

    EFbxType mType;
    mutable int mStatus = eSUCCESS;
    mutable int mReadLocks = 0;
    bool mWriteLocked = false;
    std::size_t mElementSize;
    int mCount = 0;
    // mCount * mElementSize bytes in use; bytes past them are unspecified.
    std::vector<unsigned char, detail::UninitAllocator<unsigned char>> mData;
    int mLockMode = 0;                 // of the active locked access
    struct Converted {
        void* ptr;
        EFbxType type;
        int mode;
    };
    std::vector<Converted> mConverted;
    bool mLockedInternal = false;      // a locked access of the internal buffer is out
    std::function<void(KFbxLayerElementArray&)> mRefresh, mCommit;
    mutable bool mInHook = false;
};

// Typed wrapper: passes its own data type with every call.
template <class T>
class KFbxLayerElementArrayTemplate : public KFbxLayerElementArray {
public:
    KFbxLayerElementArrayTemplate() : KFbxLayerElementArray(KFbxLayerElementArrayType<T>::value) {}

    static constexpr EFbxType kType = KFbxLayerElementArrayType<T>::value;

    int Add(const T& v) {
        static_assert(sizeof(T) == sizeof(void*) || kType != eREFERENCE, "reference elements are pointers");
        if (CanAppendInPlace()) {
            std::memcpy(mData.data() + static_cast<std::size_t>(mCount) * sizeof(T), &v, sizeof(T));
            mStatus = eSUCCESS;
            return mCount++;
        }
        return KFbxLayerElementArray::Add(&v, kType);
    }
    int InsertAt(int i, const T& v) { return KFbxLayerElementArray::InsertAt(i, &v, kType); }
    bool SetAt(int i, const T& v) { return KFbxLayerElementArray::SetAt(i, &v, kType); }
    bool SetLast(const T& v) { return KFbxLayerElementArray::SetLast(&v, kType); }
    bool SetAtGrow(int i, const T& v) { return KFbxLayerElementArray::SetAtGrow(i, &v, kType); }
    // Element i, or a zero value when out of range.
    T GetAt(int i) const {
        T v{};
        if (!KFbxLayerElementArray::GetAt(i, &v, kType)) v = T{};
        return v;
    }
    T operator[](int i) const { return GetAt(i); }
    int Find(const T& v) const { return KFbxLayerElementArray::Find(&v, kType); }
    int FindAfter(int start, const T& v) const { return KFbxLayerElementArray::FindAfter(start, &v, kType); }

    T* GetLocked(int mode = eREAD_WRITE_LOCK) {
        return static_cast<T*>(KFbxLayerElementArray::GetLocked(mode, kType));
    }
    template <class U>
    U* GetLockedAs(int mode, EFbxType type) {
        return static_cast<U*>(KFbxLayerElementArray::GetLocked(mode, type));
    }
    void Release(T** p) { KFbxLayerElementArray::Release(reinterpret_cast<void**>(p), kType); }
    template <class U>
    void ReleaseAs(U** p, EFbxType type) { KFbxLayerElementArray::Release(reinterpret_cast<void**>(p), type); }

    // Unlocked, unchecked view of the elements (null when empty); for code that
    // validated the sizes first. Invalidated by any write.
    const T* Data() const { return static_cast<const T*>(RawData()); }
    T* Data() { return static_cast<T*>(RawData()); }
};

using KFbxLayerElementArrayInt = KFbxLayerElementArrayTemplate<int>;

}  // namespace fbx
