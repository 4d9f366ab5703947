#pragma once
// An object of a type this system has no class for, kept as it was read so
// that a round trip writes it back unchanged: its record type and subtype, the
// class part of its name, its properties (as on any object), the other records
// of its body as a tree of typed values, and its connections (as on any
// object).
#include <cstdint>
#include <string>
#include <vector>

#include "fbx/core/KFbxObject.h"

namespace fbx {

// One value of a record, with the type code it had in the file: 'C' (char),
// 'Z' (byte), 'Y' (16-bit), 'I', 'L' (integers, in mInt), 'F', 'D' (reals, in
// mReal), 'S' (text) and 'R' (raw bytes, both in mText), and the arrays 'b',
// 'c', 'i', 'l' (in mInts) and 'f', 'd' (in mReals).
struct KFbxRecordValue {
    char mCode = 'I';
    int64_t mInt = 0;
    double mReal = 0.0;
    std::string mText;
    std::vector<int64_t> mInts;
    std::vector<double> mReals;

    bool IsArray() const { return mCode >= 'a' && mCode <= 'z'; }
    bool IsInteger() const { return mCode == 'C' || mCode == 'Z' || mCode == 'Y' || mCode == 'I' || mCode == 'L'; }
    bool IsReal() const { return mCode == 'F' || mCode == 'D'; }
};

// A record: its name, its values and, when it has a block, its child records.
struct KFbxRecord {
    std::string mName;
    std::vector<KFbxRecordValue> mValues;
    bool mHasBlock = false;
    std::vector<KFbxRecord> mChildren;
};

class KFbxGenericObject : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxGenericObject, KFbxObject)
public:
    // Record type ("Constraint", "Geometry", ...) and subtype as read.
    const std::string& GetRecordType() const { return mRecordType; }
    const std::string& GetRecordSubType() const { return mRecordSubType; }
    void SetRecordType(std::string type, std::string subtype) {
        mRecordType = std::move(type);
        mRecordSubType = std::move(subtype);
    }
    // Class part of the object's full name ("Constraint" in "Constraint::Aim").
    const std::string& GetNameClass() const { return mNameClass; }
    void SetNameClass(std::string c) { mNameClass = std::move(c); }
    const char* GetTypeName() const override { return mRecordSubType.c_str(); }

    // The body records other than the properties and the object flags, in
    // file order; the properties stood before record GetPropertiesIndex().
    std::vector<KFbxRecord>& GetBody() { return mBody; }
    const std::vector<KFbxRecord>& GetBody() const { return mBody; }
    int GetPropertiesIndex() const { return mPropertiesIndex; }
    void SetPropertiesIndex(int i) { mPropertiesIndex = i; }

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxGenericObject(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}

    std::string mRecordType;
    std::string mRecordSubType;
    std::string mNameClass;
    std::vector<KFbxRecord> mBody;
    int mPropertiesIndex = 0;
};

}  // namespace fbx
