#pragma once
// Property handles. A property lives in a property page (one per object, one per class
// template) and is addressed by the page and its index there; index 0 is the root.
// Values, flags, limits and enum lists are inherited from the class template until set.
#include "fbx/core/KFbxClassId.h"
#include "fbx/core/KFbxDataType.h"
#include "fbx/core/KFbxPropertyPage.h"
#include "fbx/core/KFbxValue.h"

#include <cstdint>
#include <string>

namespace fbx {

class KFbxObject;

struct KFbxPropertyFlags {
    enum eFbxPropertyFlags : std::uint32_t {
        eNO_FLAG = 0,
        eANIMATABLE = 1,     // "A"
        eUSER = 2,           // "U"
        eANIMATED = 8,       // "+": an animation curve node was made for the property
        eNOT_SAVABLE = 32,   // the writers skip the property
        eHIDDEN = 64,        // "H"
        eUI_DISABLED = 128,
        eUI_GROUP = 256,
        eUI_BOOLGROUP = 512,
        eUI_EXPANDED = 1024,
        eUI_PANEL = 4096,
        eUI_HIDDEN = 16384,
    };
};

// Connection types stored with each link.
enum kFbxConnectionType : std::uint8_t {
    kFbxConnectionNone = 0,
    kFbxConnectionSystem = 1,
    kFbxConnectionUser = 2,
    kFbxConnectionSystemOrUser = 3,
    kFbxConnectionReference = 4,
    kFbxConnectionContains = 8,
    kFbxConnectionData = 16,
    kFbxConnectionLinkType = 28,
    kFbxConnectionDefault = 6,  // what a request of type 0 is stored as
    kFbxConnectionUnidirectional = 128,
};

// Kinds of the notifications an owner object receives about its properties.
enum eFbxPropertyNotify {
    eFbxPropertySetRequest = 0,  // the owner may refuse by answering false
    eFbxPropertySet = 1,         // a value was set
    eFbxPropertyGetRequest = 2,  // the owner may refuse by answering false
};

class KFbxProperty {
public:
    KFbxProperty() = default;
    KFbxProperty(detail::PropertyPage* page, int index) : mPage(page), mIndex(page ? index : -1) {}

    // Creates a property under the object's root (or under `parent`). With checkForDup an
    // existing child of that name is returned instead and *wasFound set.
    static KFbxProperty Create(KFbxObject* object, const char* name, const KFbxDataType& type,
                               const char* label = "", bool checkForDup = true, bool* wasFound = nullptr);
    static KFbxProperty Create(const KFbxProperty& parent, const char* name, const KFbxDataType& type,
                               const char* label = "", bool checkForDup = true, bool* wasFound = nullptr);
    // Removes the property and its children (not the root, not a property of the class
    // template seen from an instance). True when removed.
    bool Destroy();

    bool IsValid() const { return mPage && mPage->IsValidIndex(mIndex); }
    bool IsRoot() const { return mPage && mIndex == 0; }
    // Name (interned text; empty for an invalid property).
    const char* GetName() const;
    // Names from below the root joined with "|".
    std::string GetHierarchicalName() const;
    std::string GetLabel() const;
    bool SetLabel(const char* label);
    KFbxDataType GetPropertyDataType() const;
    // The object whose page holds the property (none for class templates).
    KFbxObject* GetFbxObject() const { return mPage ? mPage->owner : nullptr; }

    std::uint32_t GetFlags() const;
    bool GetFlag(KFbxPropertyFlags::eFbxPropertyFlags flag) const { return (GetFlags() & flag) != 0; }
    bool ModifyFlag(KFbxPropertyFlags::eFbxPropertyFlags flag, bool on) { return ModifyFlags(flag, on); }
    bool ModifyFlags(std::uint32_t flags, bool on);
    bool SetFlags(std::uint32_t flags);

    bool HasMinLimit() const;
    double GetMinLimit() const;
    bool SetMinLimit(double v);
    bool HasMaxLimit() const;
    double GetMaxLimit() const;
    bool SetMaxLimit(double v);

    // Enum values ("Enum", "stringlist" and the other enum-based types).
    int AddEnumValue(const char* text);
    bool InsertEnumValue(int index, const char* text);
    int GetEnumCount() const;
    const char* GetEnumValue(int index) const;  // "" when out of range
    int FindEnumValue(const char* text) const;  // -1 when absent
    bool RemoveEnumValue(int index);

    // Value as T (converted from the base type; the zero value when no conversion applies
    // or the owner refuses).
    template <class T>
    T Get() const {
        detail::Value v;
        GetValue(KFbxTypeTraits<T>::kType, v);
        return KFbxTypeTraits<T>::FromValue(v);
    }
    // Same; false when the value could not be read or converted.
    template <class T>
    bool Get(T& out) const {
        detail::Value v;
        const bool ok = GetValue(KFbxTypeTraits<T>::kType, v);
        out = KFbxTypeTraits<T>::FromValue(v);
        return ok;
    }
    // Sets from a T, converted to the base type. With checkValueEquality a value equal to
    // the inherited one is not stored (result false), and setting an instance back to the
    // template's value drops its own value. False on conversion failure or refusal.
    template <class T>
    bool Set(const T& value, bool checkValueEquality = true) {
        detail::Value v;
        KFbxTypeTraits<T>::ToValue(value, v);
        return SetValue(v, checkValueEquality);
    }
    bool Set(const char* text, bool checkValueEquality = true) {
        return Set(std::string(text ? text : ""), checkValueEquality);
    }
    // Raw access: the value converted to `type`, and setting from any value.
    bool GetValue(EFbxType type, detail::Value& out) const;
    bool SetValue(const detail::Value& value, bool checkValueEquality = true);
    // The stored value in its base type (through the template chain).
    detail::Value GetStoredValue() const;
    // True when this page holds a value of its own (not read through the template).
    bool IsValueOwned() const;
    // Copies the value of a property of the same data type.
    bool CopyValue(const KFbxProperty& from);

    // Tree.
    KFbxProperty GetParent() const;
    int GetChildCount() const;
    KFbxProperty GetChild(int index) const;
    KFbxProperty GetFirstChild() const { return GetChild(0); }
    KFbxProperty GetSibling() const;  // next child of the parent
    KFbxProperty Find(const char* name, bool caseSensitive = true) const;
    KFbxProperty FindHierarchical(const char* name, bool caseSensitive = true) const;

    // Connections of this property (see KFbxObject for the object-level forms).
    bool ConnectSrcObject(KFbxObject* object, kFbxConnectionType type = kFbxConnectionNone);
    bool IsConnectedSrcObject(const KFbxObject* object) const;
    bool DisconnectSrcObject(KFbxObject* object);
    bool DisconnectAllSrcObject();
    int GetSrcObjectCount() const;
    int GetSrcObjectCount(const kFbxClassId& classId) const;
    KFbxObject* GetSrcObject(int index = 0) const;
    KFbxObject* GetSrcObject(const kFbxClassId& classId, int index = 0) const;
    KFbxObject* FindSrcObject(const kFbxClassId& classId, const char* name, int startIndex = 0) const;
    bool ConnectDstObject(KFbxObject* object, kFbxConnectionType type = kFbxConnectionNone);
    bool IsConnectedDstObject(const KFbxObject* object) const;
    bool DisconnectDstObject(KFbxObject* object);
    bool DisconnectAllDstObject();
    int GetDstObjectCount() const;
    int GetDstObjectCount(const kFbxClassId& classId) const;
    KFbxObject* GetDstObject(int index = 0) const;
    KFbxObject* GetDstObject(const kFbxClassId& classId, int index = 0) const;
    KFbxObject* FindDstObject(const kFbxClassId& classId, const char* name, int startIndex = 0) const;

    bool ConnectSrcProperty(const KFbxProperty& property, kFbxConnectionType type = kFbxConnectionNone);
    bool IsConnectedSrcProperty(const KFbxProperty& property) const;
    bool DisconnectSrcProperty(const KFbxProperty& property);
    int GetSrcPropertyCount() const;
    KFbxProperty GetSrcProperty(int index = 0) const;
    bool ConnectDstProperty(const KFbxProperty& property, kFbxConnectionType type = kFbxConnectionNone);
    bool IsConnectedDstProperty(const KFbxProperty& property) const;
    bool DisconnectDstProperty(const KFbxProperty& property);
    int GetDstPropertyCount() const;
    KFbxProperty GetDstProperty(int index = 0) const;

    template <class T>
    int GetSrcObjectCount() const { return GetSrcObjectCount(T::ClassId); }
    template <class T>
    T* GetSrcObject(int index = 0) const { return static_cast<T*>(GetSrcObject(T::ClassId, index)); }
    template <class T>
    int GetDstObjectCount() const { return GetDstObjectCount(T::ClassId); }
    template <class T>
    T* GetDstObject(int index = 0) const { return static_cast<T*>(GetDstObject(T::ClassId, index)); }

    // Same page and index.
    friend bool operator==(const KFbxProperty& a, const KFbxProperty& b) {
        return a.mPage == b.mPage && a.mIndex == b.mIndex;
    }
    friend bool operator!=(const KFbxProperty& a, const KFbxProperty& b) { return !(a == b); }

    detail::PropertyPage* GetPage() const { return mPage; }
    int GetIndex() const { return mIndex; }

private:
    detail::PropertyPage* mPage = nullptr;
    int mIndex = -1;
};

// Handle that reads and writes one value type.
template <class T>
class KFbxTypedProperty : public KFbxProperty {
public:
    KFbxTypedProperty() = default;
    KFbxTypedProperty(const KFbxProperty& p) : KFbxProperty(p) {}
    T Get() const { return KFbxProperty::Get<T>(); }
    bool Set(const T& v, bool checkValueEquality = true) { return KFbxProperty::Set<T>(v, checkValueEquality); }
};

// Creates a property with check-for-duplicate; when it was not there or forceSet is true,
// sets its flags and its value to the default. Classes build their properties with it.
template <class T>
KFbxProperty KFbxCreateTypedProperty(KFbxObject* object, const char* name, const KFbxDataType& type,
                                     const T& defaultValue, bool forceSet = true, std::uint32_t flags = 0,
                                     const char* label = "") {
    bool found = false;
    KFbxProperty p = KFbxProperty::Create(object, name, type, label, true, &found);
    if (p.IsValid() && (forceSet || !found)) {
        p.SetFlags(flags);
        p.Set<T>(defaultValue, false);
    }
    return p;
}
template <class T>
KFbxProperty KFbxCreateTypedProperty(const KFbxProperty& parent, const char* name, const KFbxDataType& type,
                                     const T& defaultValue, bool forceSet = true, std::uint32_t flags = 0,
                                     const char* label = "") {
    bool found = false;
    KFbxProperty p = KFbxProperty::Create(parent, name, type, label, true, &found);
    if (p.IsValid() && (forceSet || !found)) {
        p.SetFlags(flags);
        p.Set<T>(defaultValue, false);
    }
    return p;
}

}  // namespace fbx
