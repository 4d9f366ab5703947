/*
 * Defines the built-in data types and keeps a process-wide registry through which types are found
 * by name or index and new ones are added. One macro list produces both the constant records and
 * the table that RegisterBuiltInDataTypes loads; until that call, and again after
 * ReleaseDataTypes, lookups find nothing and registration is refused. Handles point at records
 * that outlive a release, so they stay usable. The registry functions share one mutex, while the
 * file-name and base-type lookups read only constant data and take no lock.
 */
#include "fbx/core/KFbxDataType.h"

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fbx {
namespace {

// Built-in types in registration order.
#define FBX_DATA_TYPES(X)                                                                   \
    X(Byte, "Byte", eBYTE1) X(UByte, "UByte", eUBYTE1) X(Short, "Short", eSHORT1)            \
    X(UShort, "UShort", eUSHORT1) X(UInteger, "UInteger", eUINTEGER1)                       \
    X(LongLong, "LongLong", eLONGLONG1) X(ULongLong, "ULongLong", eULONGLONG1)              \
    X(HalfFloat, "HalfFloat", eHALFFLOAT) X(Bool, "Bool", eBOOL1) X(Integer, "Integer", eINTEGER1) \
    X(Float, "Float", eFLOAT1) X(Number, "Number", eDOUBLE1) X(Vector2, "Vector2", eDOUBLE2) \
    X(Vector, "Vector", eDOUBLE3) X(Vector4, "Vector4", eDOUBLE4) X(Matrix, "Matrix", eDOUBLE44) \
    X(Enum, "Enum", eENUM) X(StringList, "stringlist", eENUM) X(Time, "Time", eTIME)        \
    X(Reference, "Reference", eREFERENCE) X(KString, "KString", eSTRING)                    \
    X(CharPtr, "charptr", eSTRING) X(Action, "Action", eBOOL1) X(Event, "event", eUNIDENTIFIED) \
    X(Compound, "Compound", eUNIDENTIFIED) X(Blob, "Blob", eBLOB) X(Distance, "Distance", eDISTANCE) \
    X(DateTime, "DateTime", eDATETIME) X(Color, "Color", eDOUBLE3)                          \
    X(ColorAndAlpha, "ColorAndAlpha", eDOUBLE4) X(Object, "object", eREFERENCE)             \
    X(ReferenceProperty, "ReferenceProperty", eREFERENCE) X(Real, "Real", eDOUBLE1)         \
    X(Vector3D, "Vector3D", eDOUBLE3) X(Vector4D, "Vector4D", eDOUBLE4)                     \
    X(LayerElementUndefined, "LayerElementUndefined", eUNIDENTIFIED)                        \
    X(LayerElementHole, "LayerElementHole", eBOOL1)                                         \
    X(LayerElementVisibility, "LayerElementVisibility", eBOOL1)                             \
    X(LayerElementPolygonGroup, "LayerElementPolygonGroup", eINTEGER1)                      \
    X(LayerElementSmoothing, "LayerElementSmoothing", eINTEGER1)                            \
    X(CameraIndex, "Camera Index", eINTEGER1)                                               \
    X(EmissiveFactor, "EmissiveFactor", eDOUBLE1) X(AmbientFactor, "AmbientFactor", eDOUBLE1) \
    X(DiffuseFactor, "DiffuseFactor", eDOUBLE1) X(Bump, "Bump", eDOUBLE1)                   \
    X(TransparencyFactor, "TransparencyFactor", eDOUBLE1)                                   \
    X(SpecularFactor, "SpecularFactor", eDOUBLE1) X(Shininess, "Shininess", eDOUBLE1)       \
    X(ReflectionFactor, "ReflectionFactor", eDOUBLE1) X(UnknownFactor, "Unknown Factor", eDOUBLE1) \
    X(LayerElementCrease, "LayerElementCrease", eDOUBLE1) X(Intensity, "Intensity", eDOUBLE1) \
    X(ConeAngle, "Cone angle", eDOUBLE1) X(Fog, "Fog", eDOUBLE1) X(Shape, "Shape", eDOUBLE1) \
    X(FieldOfView, "FieldOfView", eDOUBLE1) X(FieldOfViewX, "FieldOfViewX", eDOUBLE1)       \
    X(FieldOfViewY, "FieldOfViewY", eDOUBLE1) X(OpticalCenterX, "OpticalCenterX", eDOUBLE1) \
    X(OpticalCenterY, "OpticalCenterY", eDOUBLE1) X(Roll, "Roll", eDOUBLE1)                 \
    X(TimeWarp, "TimeWarp", eDOUBLE1) X(Visibility, "Visibility", eDOUBLE1)                 \
    X(Occlusion, "Occlusion", eDOUBLE1) X(Weight, "Weight", eDOUBLE1)                       \
    X(IKReachTranslation, "IK Reach Translation", eDOUBLE1)                                 \
    X(IKReachRotation, "IK Reach Rotation", eDOUBLE1) X(LayerElementUV, "LayerElementUV", eDOUBLE2) \
    X(Translation, "Translation", eDOUBLE3) X(Rotation, "Rotation", eDOUBLE3)               \
    X(Scaling, "Scaling", eDOUBLE3) X(LclTranslation, "Lcl Translation", eDOUBLE3)          \
    X(LclRotation, "Lcl Rotation", eDOUBLE3) X(LclScaling, "Lcl Scaling", eDOUBLE3)         \
    X(Emissive, "Emissive", eDOUBLE3) X(Ambient, "Ambient", eDOUBLE3) X(Diffuse, "Diffuse", eDOUBLE3) \
    X(NormalMap, "NormalMap", eDOUBLE3) X(Transparent, "Transparent", eDOUBLE3)             \
    X(Specular, "Specular", eDOUBLE3) X(Reflection, "Reflection", eDOUBLE3)                 \
    X(Displacement, "Displacement", eDOUBLE3) X(UnknownTexture, "Unknown texture", eDOUBLE3) \
    X(TranslationUV, "Translation UV", eDOUBLE3) X(ScalingUV, "Scaling UV", eDOUBLE3)       \
    X(TextureRotation, "TextureRotation", eDOUBLE3) X(HSB, "HSB", eDOUBLE3)                 \
    X(Orientation, "Orientation", eDOUBLE3) X(LookAt, "Look at", eDOUBLE3)                  \
    X(Quaternion, "Quaternion", eDOUBLE4) X(LclQuaternion, "Lcl Quaternion", eDOUBLE4)      \
    X(LayerElementNormal, "LayerElementNormal", eDOUBLE4)                                   \
    X(LayerElementBinormal, "LayerElementBinormal", eDOUBLE4)                               \
    X(LayerElementTangent, "LayerElementTangent", eDOUBLE4)                                 \
    X(LayerElementVertexColor, "LayerElementVertexColor", eDOUBLE4)                         \
    X(MatrixTransformation, "Matrix Transformation", eDOUBLE44)                             \
    X(MatrixTranslation, "Matrix Translation", eDOUBLE44)                                   \
    X(MatrixRotation, "Matrix Rotation", eDOUBLE44) X(MatrixScaling, "Matrix Scaling", eDOUBLE44) \
    X(Presets, "Presets", eENUM) X(Alias, "Alias", eENUM) X(Url, "Url", eSTRING)            \
    X(XRefUrl, "XRefUrl", eSTRING) X(Statistics, "Statistics", eSTRING) X(Units, "Units", eSTRING) \
    X(Warning, "Warning", eSTRING) X(Web, "Web", eSTRING) X(TextLine, "TextLine", eSTRING)  \
    X(LayerElementMaterial, "LayerElementMaterial", eREFERENCE)                             \
    X(LayerElementTexture, "LayerElementTexture", eREFERENCE)                               \
    X(LayerElementUserData, "LayerElementUserData", eREFERENCE)

// Each row becomes one constant record, for example kDT_Number{"Number", eDOUBLE1}. The pointer
// table below expands the same list, so a type added there is both defined and registered, and its
// place in the list sets its registration order.
#define FBX_DEFINE_INFO(id, name, type) constexpr detail::DataTypeInfo kDT_##id{name, type};
FBX_DATA_TYPES(FBX_DEFINE_INFO)
#undef FBX_DEFINE_INFO

#define FBX_LIST_INFO(id, name, type) &kDT_##id,
constexpr const detail::DataTypeInfo* kBuiltIn[] = {FBX_DATA_TYPES(FBX_LIST_INFO)};
#undef FBX_LIST_INFO

// The mutex guards all the other members. The map and the vector hold the types currently
// registered, and both point at records stored elsewhere: the constants above or the entries of
// `user`.
struct Registry {
    std::mutex mutex;
    // True between RegisterBuiltInDataTypes and ReleaseDataTypes.
    bool live = false;
    // The keys are views, not copies, so each must refer to text that lives as long as its entry:
    // a literal or a string held in `user`.
    std::unordered_map<std::string_view, const detail::DataTypeInfo*> byName;
    // Backs the access by index; it gets an entry just when byName gains one, so the two stay the
    // same size.
    std::vector<const detail::DataTypeInfo*> order;
    // Types registered by other code. Kept for the whole process so that handles never
    // dangle; re-registering a name after a release reuses its record.
    std::deque<std::pair<std::string, detail::DataTypeInfo>> user;
};

Registry& Reg() {
    static Registry* r = new Registry;  // never destroyed: handles may be used during exit
    return *r;
}

// Pairs a type record with the name GetFileTypeName gives for it.
struct FileTypeRow {
    const detail::DataTypeInfo* type;
    const char* fileName;
};
// Row order matters: for a type without a row of its own, the first row with the same storage type
// supplies the name. These names are not registry keys: kDT_Number is registered as "Number" but
// has the file name "double".
constexpr FileTypeRow kFileTypes[] = {
    {&kDT_Byte, "Byte"}, {&kDT_UByte, "UByte"}, {&kDT_Short, "Short"}, {&kDT_UShort, "UShort"},
    {&kDT_UInteger, "UInteger"}, {&kDT_LongLong, "LongLong"}, {&kDT_ULongLong, "ULongLong"},
    {&kDT_HalfFloat, "HalfFloat"}, {&kDT_Action, "Action"}, {&kDT_Bool, "bool"}, {&kDT_Integer, "int"},
    {&kDT_Color, "ColorRGB"}, {&kDT_ColorAndAlpha, "ColorRGBA"}, {&kDT_Time, "KTime"}, {&kDT_Enum, "enum"},
    {&kDT_Number, "double"}, {&kDT_Vector2, "Vector2D"}, {&kDT_Vector, "Vector3D"}, {&kDT_Vector4, "Vector4D"},
    {&kDT_ReferenceProperty, "ReferenceProperty"}, {&kDT_KString, "KString"}, {&kDT_Object, "object"},
    {&kDT_Event, "event"}, {&kDT_StringList, "stringlist"}, {&kDT_Float, "float"}, {&kDT_CharPtr, "charptr"},
    {&kDT_Blob, "Blob"}, {&kDT_Matrix, "matrix4x4"}, {&kDT_Compound, "Compound"}, {&kDT_Distance, "Distance"},
    {&kDT_Presets, "Presets"}, {&kDT_Statistics, "Statistics"}, {&kDT_Units, "Units"},
    {&kDT_Warning, "Warning"}, {&kDT_DateTime, "DateTime"}, {&kDT_Web, "Web"}, {&kDT_TextLine, "TextLine"},
    {&kDT_Alias, "Alias"},
};

}  // namespace

// The null handle, which the lookups below also return when they find nothing.
const KFbxDataType DTNone;
const KFbxDataType DTByte(&kDT_Byte), DTUByte(&kDT_UByte), DTShort(&kDT_Short), DTUShort(&kDT_UShort),
    DTUInteger(&kDT_UInteger), DTLongLong(&kDT_LongLong), DTULongLong(&kDT_ULongLong), DTHalfFloat(&kDT_HalfFloat);
// DTDouble and DTNumber share one record, whereas DTReal has its own, with the same storage type
// but a different name.
const KFbxDataType DTBool(&kDT_Bool), DTInteger(&kDT_Integer), DTFloat(&kDT_Float), DTDouble(&kDT_Number),
    DTNumber(&kDT_Number), DTReal(&kDT_Real);
// DTDouble2 and DTVector2D are one record, but the three- and four-component pairs are not:
// DTVector3D and DTDouble3 differ in name and share only the storage type.
const KFbxDataType DTDouble2(&kDT_Vector2), DTVector2D(&kDT_Vector2), DTDouble3(&kDT_Vector),
    DTVector3D(&kDT_Vector3D), DTDouble4(&kDT_Vector4), DTVector4D(&kDT_Vector4D), DTDouble44(&kDT_Matrix);
const KFbxDataType DTEnum(&kDT_Enum), DTStringList(&kDT_StringList), DTTime(&kDT_Time), DTReference(&kDT_Reference),
    DTString(&kDT_KString), DTCharPtr(&kDT_CharPtr), DTAction(&kDT_Action), DTEvent(&kDT_Event),
    DTCompound(&kDT_Compound), DTBlob(&kDT_Blob), DTDistance(&kDT_Distance), DTDateTime(&kDT_DateTime),
    DTColor3(&kDT_Color), DTColor4(&kDT_ColorAndAlpha), DTObject(&kDT_Object),
    DTReferenceProperty(&kDT_ReferenceProperty), DTUrl(&kDT_Url), DTXRefUrl(&kDT_XRefUrl);
const KFbxDataType DTTranslation(&kDT_Translation), DTRotation(&kDT_Rotation), DTScaling(&kDT_Scaling),
    DTLocalTranslation(&kDT_LclTranslation), DTLocalRotation(&kDT_LclRotation), DTLocalScaling(&kDT_LclScaling),
    DTQuaternion(&kDT_Quaternion), DTLocalQuaternion(&kDT_LclQuaternion), DTVisibility(&kDT_Visibility),
    DTIntensity(&kDT_Intensity), DTConeAngle(&kDT_ConeAngle), DTFog(&kDT_Fog), DTShape(&kDT_Shape),
    DTFieldOfView(&kDT_FieldOfView), DTFieldOfViewX(&kDT_FieldOfViewX), DTFieldOfViewY(&kDT_FieldOfViewY),
    DTOpticalCenterX(&kDT_OpticalCenterX), DTOpticalCenterY(&kDT_OpticalCenterY), DTRoll(&kDT_Roll),
    DTTimeWarp(&kDT_TimeWarp), DTOcclusion(&kDT_Occlusion), DTWeight(&kDT_Weight),
    DTIKReachTranslation(&kDT_IKReachTranslation), DTIKReachRotation(&kDT_IKReachRotation),
    DTCameraIndex(&kDT_CameraIndex), DTPresets(&kDT_Presets), DTAlias(&kDT_Alias);
const KFbxDataType DTMatrixTransformation(&kDT_MatrixTransformation), DTMatrixTranslation(&kDT_MatrixTranslation),
    DTMatrixRotation(&kDT_MatrixRotation), DTMatrixScaling(&kDT_MatrixScaling);

// Looks for the exact record first and falls back to the storage type. A null handle gives
// "unknown".
const char* KFbxDataType::GetFileTypeName() const {
    if (!mInfo) return "unknown";
    // This pass has to finish before the next one starts. kDT_StringList is stored as eENUM and
    // its row comes after that of kDT_Enum, so a single merged loop would return "enum" instead of
    // "stringlist".
    for (const FileTypeRow& r : kFileTypes)
        if (r.type == mInfo) return r.fileName;
    // kDT_Visibility has no row, for example; it is stored as eDOUBLE1, and the first such row is
    // kDT_Number, so the result is "double".
    for (const FileTypeRow& r : kFileTypes)
        if (r.type->type == mInfo->type) return r.fileName;
    return "unknown";
}

// Returns the type registered under the name, adding it if needed. The null handle means a null or
// empty name, a type out of range, or a registry that is not live.
KFbxDataType FbxRegisterDataType(const char* name, EFbxType type) {
    // eUNIDENTIFIED is accepted as a storage type; eMAX_TYPES is the exclusive upper bound.
    if (!name || !*name || type < eUNIDENTIFIED || type >= eMAX_TYPES) return KFbxDataType();
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    // Without this test, a name added before the built-in types could take the name of one of
    // them, and the emplace in RegisterBuiltInDataTypes would then skip the built-in record.
    if (!r.live) return KFbxDataType();
    auto it = r.byName.find(name);
    // A name already registered wins whatever type was asked for: registering "Bool" as eSTRING
    // returns the existing eBOOL1 record. Callers that depend on the type must check the handle
    // they get.
    if (it != r.byName.end()) return KFbxDataType(it->second);
    const detail::DataTypeInfo* info = nullptr;
    // Looks for a record left from before a release. The type must match as well, so a name that
    // returns with another type gets a new record and old handles keep theirs. At most one entry
    // can match, since one is added only when this search fails.
    for (auto& u : r.user)
        if (u.first == name && u.second.type == type) info = &u.second;
    if (!info) {
        // Appending to a deque leaves its existing elements in place, so pointers to earlier
        // records stay valid.
        r.user.emplace_back(name, detail::DataTypeInfo{nullptr, type});
        // Set only now because the pointer must refer to the string inside the deque; a short
        // string keeps its characters within the object itself, so its address counts.
        r.user.back().second.name = r.user.back().first.c_str();
        info = &r.user.back().second;
    }
    // Keyed by the record's own name rather than the argument, so the caller may free its buffer
    // afterwards.
    r.byName.emplace(info->name, info);
    r.order.push_back(info);
    return KFbxDataType(info);
}

// The match is exact and case-sensitive: the built-in kDT_Event is found as "event", not as
// "Event".
KFbxDataType FbxFindDataType(const char* name) {
    if (!name) return KFbxDataType();
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? KFbxDataType() : KFbxDataType(it->second);
}

// Valid indices for FbxGetDataType run from 0 to this count less one; the count is 0 while the
// registry is not live.
int FbxGetDataTypeCount() {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    return static_cast<int>(r.order.size());
}

// Built-in types come first in list order, then added types in the order they were registered. An
// added type's index can change after a release, so keep the handle or the name instead.
KFbxDataType FbxGetDataType(int index) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    if (index < 0 || index >= static_cast<int>(r.order.size())) return KFbxDataType();
    return KFbxDataType(r.order[index]);
}

// Picks one representative for a storage type that many types may share: eDOUBLE1 gives DTNumber,
// although DTReal and DTVisibility use it too. It does not consult the registry, so it needs no
// prior registration.
KFbxDataType FbxGetDataTypeFromBaseType(EFbxType type) {
    switch (type) {
    case eBYTE1: return DTByte;
    case eUBYTE1: return DTUByte;
    case eSHORT1: return DTShort;
    case eUSHORT1: return DTUShort;
    case eUINTEGER1: return DTUInteger;
    case eLONGLONG1: return DTLongLong;
    case eULONGLONG1: return DTULongLong;
    case eHALFFLOAT: return DTHalfFloat;
    case eBOOL1: return DTBool;
    case eINTEGER1: return DTInteger;
    case eFLOAT1: return DTFloat;
    case eDOUBLE1: return DTNumber;
    case eDOUBLE2: return DTDouble2;
    case eDOUBLE3: return DTDouble3;
    case eDOUBLE4: return DTDouble4;
    case eDOUBLE44: return DTDouble44;
    case eENUM: return DTEnum;
    case eSTRING: return DTString;
    case eTIME: return DTTime;
    case eREFERENCE: return DTReference;
    case eBLOB: return DTBlob;
    case eDISTANCE: return DTDistance;
    case eDATETIME: return DTDateTime;
    // eUNIDENTIFIED ends here as well, even though DTEvent and DTCompound are stored that way.
    default: return KFbxDataType();
    }
}

namespace detail {

// Makes the registry live and fills it; a repeated call changes nothing until ReleaseDataTypes has
// run.
void RegisterBuiltInDataTypes() {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    if (r.live) return;
    r.live = true;
    r.byName.reserve(256);
    for (const DataTypeInfo* info : kBuiltIn) {
        // The index list grows only if the name was new, so a repeated name would keep its first
        // record and not appear twice.
        if (r.byName.emplace(info->name, info).second) r.order.push_back(info);
    }
}

// Empties the name map and the index list but leaves `user` alone, which keeps existing handles
// valid. After the next RegisterBuiltInDataTypes the added types are absent until they are
// registered again.
void ReleaseDataTypes() {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    r.live = false;
    r.byName.clear();
    r.order.clear();
}

}  // namespace detail
}  // namespace fbx
