#pragma once
// Data types: a registered name with one base type. The process-wide registry is filled
// when the first manager is created and emptied when the last one is destroyed.
#include "fbx/core/KFbxTypes.h"

namespace fbx {

namespace detail {
struct DataTypeInfo {
    const char* name;
    EFbxType type;
};
}  // namespace detail

class KFbxDataType {
public:
    constexpr KFbxDataType() = default;
    constexpr explicit KFbxDataType(const detail::DataTypeInfo* info) : mInfo(info) {}

    bool Valid() const { return mInfo != nullptr; }
    bool IsValid() const { return mInfo != nullptr; }
    // Name of the type; empty for the invalid type.
    const char* GetName() const { return mInfo ? mInfo->name : ""; }
    EFbxType GetType() const { return mInfo ? mInfo->type : eUNIDENTIFIED; }
    // Type name the FBX 6 writer puts in property records ("unknown" when none fits).
    const char* GetFileTypeName() const;
    // Same registered type.
    bool Is(const KFbxDataType& o) const { return mInfo == o.mInfo; }
    friend bool operator==(const KFbxDataType& a, const KFbxDataType& b) { return a.mInfo == b.mInfo; }
    friend bool operator!=(const KFbxDataType& a, const KFbxDataType& b) { return a.mInfo != b.mInfo; }

    const detail::DataTypeInfo* Info() const { return mInfo; }

private:
    const detail::DataTypeInfo* mInfo = nullptr;
};

// Registers a data type (or returns the one already registered under that name; a name
// registered with another base type keeps its first registration and yields it).
// Fails (invalid type) for an empty name or while no manager lives.
KFbxDataType FbxRegisterDataType(const char* name, EFbxType type);
// The registered type of that name, or the invalid type.
KFbxDataType FbxFindDataType(const char* name);
// Number of registered types and the i-th one in registration order.
int FbxGetDataTypeCount();
KFbxDataType FbxGetDataType(int index);
// The data type usually used for a base type ("Integer" for eINTEGER1, "Vector" for
// eDOUBLE3...); invalid for eUNIDENTIFIED and out-of-range values.
KFbxDataType FbxGetDataTypeFromBaseType(EFbxType type);

// The built-in data types. They are valid handles at any time; while a manager lives they
// are also found by name in the registry.
extern const KFbxDataType DTNone;  // invalid
extern const KFbxDataType DTByte, DTUByte, DTShort, DTUShort, DTUInteger, DTLongLong, DTULongLong, DTHalfFloat;
extern const KFbxDataType DTBool, DTInteger, DTFloat, DTDouble /* "Number" */, DTNumber, DTReal;
extern const KFbxDataType DTDouble2 /* "Vector2" */, DTVector2D, DTDouble3 /* "Vector" */, DTVector3D,
    DTDouble4 /* "Vector4" */, DTVector4D, DTDouble44 /* "Matrix" */;
extern const KFbxDataType DTEnum, DTStringList, DTTime, DTReference, DTString /* "KString" */, DTCharPtr,
    DTAction, DTEvent, DTCompound, DTBlob, DTDistance, DTDateTime, DTColor3 /* "Color" */,
    DTColor4 /* "ColorAndAlpha" */, DTObject /* "object" */, DTReferenceProperty, DTUrl, DTXRefUrl;
extern const KFbxDataType DTTranslation, DTRotation, DTScaling, DTLocalTranslation /* "Lcl Translation" */,
    DTLocalRotation, DTLocalScaling, DTQuaternion, DTLocalQuaternion, DTVisibility, DTIntensity, DTConeAngle,
    DTFog, DTShape, DTFieldOfView, DTFieldOfViewX, DTFieldOfViewY, DTOpticalCenterX, DTOpticalCenterY, DTRoll,
    DTTimeWarp, DTOcclusion, DTWeight, DTIKReachTranslation, DTIKReachRotation, DTCameraIndex, DTPresets,
    DTAlias;
extern const KFbxDataType DTMatrixTransformation, DTMatrixTranslation, DTMatrixRotation, DTMatrixScaling;

namespace detail {
// Fills and empties the registry (called by the first and the last live manager).
void RegisterBuiltInDataTypes();
void ReleaseDataTypes();
}  // namespace detail

}  // namespace fbx
