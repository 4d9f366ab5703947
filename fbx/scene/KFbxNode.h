#pragma once
// Element of a scene's hierarchy. Parent, children, node attributes, materials and textures
// are connections: children are the node's KFbxNode sources, attributes its
// KFbxNodeAttribute sources, materials its KFbxSurfaceMaterial sources and textures its
// KFbxTexture sources, each in connection order. The local transform is a set of typed
// properties; the pivot sets and the transform data mirror the pivot-related ones for the
// evaluator and are synchronised explicitly (UpdatePivotsAndLimitsFromProperties after
// reading, UpdatePropertiesFromPivotsAndLimits before writing). A node keeps its pivot sets
// and transform data out of line, allocated on the first change away from the reset values;
// until then every read answers a shared, immutable reset state, so a fresh node stays small.
#include "fbx/core/KFbxObject.h"
#include "fbx/core/KFbxVector4.h"

#include <cstdint>
#include <memory>

namespace fbx {

class KFbxNodeAttribute;
class KFbxSurfaceMaterial;
class KFbxTexture;
class KFbxNull;
class KFbxMarker;
class KFbxSkeleton;
class KFbxCamera;
class KFbxLight;
class KFbxScene;

// Values of "RotationOrder".
enum ERotationOrder {
    eEULER_XYZ = 0,
    eEULER_XZY = 1,
    eEULER_YZX = 2,
    eEULER_YXZ = 3,
    eEULER_ZXY = 4,
    eEULER_ZYX = 5,
    eSPHERIC_XYZ = 6,
};

// Values of "InheritType": how the parent's rotation and scaling combine with the child's.
enum ETransformInheritType {
    eINHERIT_RrSs = 0,
    eINHERIT_RSrs = 1,
    eINHERIT_Rrs = 2,
};

// One limit (translation, rotation or scaling): the active flag, per-axis min/max flags and
// the bounds.
struct KFbxNodeLimit {
    bool mActive = false;
    bool mMinActive[3] = {false, false, false};
    bool mMaxActive[3] = {false, false, false};
    KFbxVector4 mMin{0, 0, 0, 0};
    KFbxVector4 mMax{0, 0, 0, 0};

    // Clamps the x, y, z of v to the active bounds (v unchanged when not active).
    KFbxVector4 Apply(const KFbxVector4& v) const;

    // An inactive limit with the given maximum (the minimum at 0, 0, 0).
    static constexpr KFbxNodeLimit WithMax(double x, double y, double z) {
        KFbxNodeLimit l;
        l.mMax = KFbxVector4(x, y, z, 0);
        return l;
    }
};

// What the transform evaluator reads of a node. The flag bits tell which of the four
// offset/pivot vectors are not (0, 0, 0).
struct KFbxNodeTransformData {
    enum EFlag : std::uint32_t {
        eROTATION_OFFSET = 1,
        eROTATION_PIVOT = 2,
        eSCALING_OFFSET = 4,
        eSCALING_PIVOT = 8,
    };
    std::uint32_t mFlags = 0;
    ETransformInheritType mInheritType = eINHERIT_RrSs;
    KFbxVector4 mRotationOffset{0, 0, 0};
    KFbxVector4 mRotationPivot{0, 0, 0};
    KFbxVector4 mScalingOffset{0, 0, 0};
    KFbxVector4 mScalingPivot{0, 0, 0};
    ERotationOrder mRotationOrder = eEULER_XYZ;
    KFbxVector4 mPreRotation{0, 0, 0};
    KFbxVector4 mPostRotation{0, 0, 0};
    bool mRotationSpaceForLimitOnly = false;
    KFbxNodeLimit mTranslationLimits;
    KFbxNodeLimit mRotationLimits;
    // The bounds agree with the defaults of "ScalingMin" (0, 0, 0) and "ScalingMax" (1, 1, 1),
    // so syncing a plain node with its properties changes neither side.
    KFbxNodeLimit mScalingLimits = KFbxNodeLimit::WithMax(1, 1, 1);
};

class KFbxNode : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxNode, KFbxObject)
public:
    // Which pivot set an operation addresses.
    enum EPivotSet { eSOURCE_SET = 0, eDESTINATION_SET = 1 };
    // Shading mode (letters of the FBX "Shading" record: none, "W", "F", "Y", "T", "U").
    enum EShadingMode {
        eHARD_SHADING = 0,
        eWIRE_FRAME = 1,
        eFLAT_SHADING = 2,
        eLIGHTED_SHADING = 3,
        eTEXTURE_SHADING = 4,
        eLIGHTED_TEXTURE_SHADING = 5,
    };
    enum ECullingType { eCULLING_OFF = 0, eCULLING_ON_CCW = 1, eCULLING_ON_CW = 2 };

    // ---- Hierarchy --------------------------------------------------------------------
    KFbxNode* GetParent() const;
    // Moves `child` under this node (appended after the existing children). False for a
    // missing child, this node itself, or one of this node's ancestors.
    bool AddChild(KFbxNode* child);
    // Disconnects a child; returns it, or nothing when it was not a child.
    KFbxNode* RemoveChild(KFbxNode* child);
    // With recursive, every descendant is counted.
    int GetChildCount(bool recursive = false) const;
    KFbxNode* GetChild(int index) const;
    // First child with exactly that name; with recursive, each node's children are checked
    // before the search descends into them (depth first).
    KFbxNode* FindChild(const char* name, bool recursive = true) const;

    // ---- Node attributes ----------------------------------------------------------------
    // The default attribute ("DefaultAttributeIndex"), or nothing.
    KFbxNodeAttribute* GetNodeAttribute() const;
    int GetNodeAttributeCount() const;
    KFbxNodeAttribute* GetNodeAttributeByIndex(int index) const;
    int GetDefaultNodeAttributeIndex() const;
    // False for an index outside -1 .. count-1.
    bool SetDefaultNodeAttributeIndex(int index);
    // Connects an attribute; refuses a missing one or one already connected. The first
    // attribute becomes the default.
    bool AddNodeAttribute(KFbxNodeAttribute* attribute);
    // Makes `attribute` the only attribute: an attribute already connected just becomes the
    // default; otherwise every current attribute is disconnected, the non-default ones are
    // destroyed and `attribute` (when given) is connected as default. Returns the previous
    // default attribute, disconnected (the caller owns it), or nothing.
    KFbxNodeAttribute* SetNodeAttribute(KFbxNodeAttribute* attribute);
    // Disconnects one attribute (not destroyed); the default index follows. Returns it, or
    // nothing when it was not connected.
    KFbxNodeAttribute* RemoveNodeAttribute(KFbxNodeAttribute* attribute);
    // The default attribute when it is of class T (by the registry's is-a test), else nothing.
    template <class T>
    T* GetNodeAttributeOfClass() const {
        KFbxObject* a = GetNodeAttributeAsObject();
        return a && a->IsRuntime(T::ClassId) ? static_cast<T*>(a) : nullptr;
    }
    KFbxNull* GetNull() const;
    KFbxMarker* GetMarker() const;
    KFbxSkeleton* GetSkeleton() const;
    KFbxCamera* GetCamera() const;
    KFbxLight* GetLight() const;

    // Old untyped names, kept for callers written before the attribute classes existed.
    KFbxObject* GetNodeAttributeObject() const { return GetNodeAttributeAsObject(); }
    KFbxObject* GetNodeAttributeObjectByIndex(int index) const;
    bool AddNodeAttributeObject(KFbxObject* attribute);

    // ---- Materials ----------------------------------------------------------------------
    // Index of the new material, or -1 when it is missing or already connected.
    int AddMaterial(KFbxSurfaceMaterial* material);
    int GetMaterialCount() const;
    KFbxSurfaceMaterial* GetMaterial(int index) const;
    // Index of the first material with exactly that name, or -1.
    int GetMaterialIndex(const char* name) const;
    // Position of a material among the node's materials, or -1.
    int GetMaterialPosition(const KFbxSurfaceMaterial* material) const;
    // Disconnects every material (they are not destroyed).
    void RemoveAllMaterials();
    KFbxObject* GetMaterialObject(int index) const;
    int AddMaterialObject(KFbxObject* material);

    // ---- Textures (sources of class KFbxTexture, in connection order) --------------------
    int GetTextureCount() const;
    KFbxTexture* GetTexture(int index) const;
    // Position of a texture among the node's textures, or -1.
    int GetTexturePosition(const KFbxTexture* texture) const;
    // Connects a texture unless it already is one; returns its position (-1 when missing).
    int ConnectTexture(KFbxTexture* texture);

    // ---- Display ------------------------------------------------------------------------
    // True when "Visibility" is valid and not 0.
    bool GetVisibility() const;
    // Sets "Visibility" to 1 or 0 and "Show" to `visible`.
    void SetVisibility(bool visible);
    EShadingMode GetShadingMode() const { return mShadingMode; }
    void SetShadingMode(EShadingMode mode) { mShadingMode = mode; }
    ECullingType GetCulling() const { return mCulling; }
    void SetCulling(ECullingType culling) { mCulling = culling; }
    // Set by the readers for "Model" records older than version 232 (or without a version);
    // only the inherit-type correction after reading looks at it.
    bool GetLegacyMark() const { return mLegacyMark; }
    void SetLegacyMark(bool legacy) { mLegacyMark = legacy; }

    // ---- Typed transform properties ------------------------------------------------------
    KFbxTypedProperty<fbxDouble3> LclTranslation() const { return FindProperty("Lcl Translation"); }
    KFbxTypedProperty<fbxDouble3> LclRotation() const { return FindProperty("Lcl Rotation"); }
    KFbxTypedProperty<fbxDouble3> LclScaling() const { return FindProperty("Lcl Scaling"); }
    KFbxTypedProperty<double> Visibility() const { return FindProperty("Visibility"); }
    KFbxTypedProperty<bool> Show() const { return FindProperty("Show"); }
    KFbxTypedProperty<fbxDouble3> RotationOffset() const { return FindProperty("RotationOffset"); }
    KFbxTypedProperty<fbxDouble3> RotationPivot() const { return FindProperty("RotationPivot"); }
    KFbxTypedProperty<fbxDouble3> ScalingOffset() const { return FindProperty("ScalingOffset"); }
    KFbxTypedProperty<fbxDouble3> ScalingPivot() const { return FindProperty("ScalingPivot"); }
    KFbxTypedProperty<fbxDouble3> PreRotation() const { return FindProperty("PreRotation"); }
    KFbxTypedProperty<fbxDouble3> PostRotation() const { return FindProperty("PostRotation"); }
    KFbxTypedProperty<bool> RotationActive() const { return FindProperty("RotationActive"); }
    KFbxTypedProperty<int> RotationOrder() const { return FindProperty("RotationOrder"); }
    KFbxTypedProperty<int> InheritType() const { return FindProperty("InheritType"); }
    KFbxTypedProperty<fbxDouble3> GeometricTranslation() const { return FindProperty("GeometricTranslation"); }
    KFbxTypedProperty<fbxDouble3> GeometricRotation() const { return FindProperty("GeometricRotation"); }
    KFbxTypedProperty<fbxDouble3> GeometricScaling() const { return FindProperty("GeometricScaling"); }
    KFbxTypedProperty<bool> QuaternionInterpolate() const { return FindProperty("QuaternionInterpolate"); }

    // "InheritType" as an enumeration; the setter also stores it in the transform data.
    ETransformInheritType GetTransformationInheritType() const;
    void SetTransformationInheritType(ETransformInheritType type);

    // ---- Pivot sets -----------------------------------------------------------------------
    // Setting the rotation offset/pivot, scaling offset/pivot, pre/post-rotation, rotation
    // order or rotation-space-for-limit-only flag in the source set also stores it in the
    // transform data; the destination set does not. An invalid set index does nothing
    // (getters then answer the reset values).
    void SetRotationOffset(EPivotSet set, const KFbxVector4& v);
    KFbxVector4 GetRotationOffset(EPivotSet set) const;
    void SetRotationPivot(EPivotSet set, const KFbxVector4& v);
    KFbxVector4 GetRotationPivot(EPivotSet set) const;
    void SetPreRotation(EPivotSet set, const KFbxVector4& v);
    KFbxVector4 GetPreRotation(EPivotSet set) const;
    void SetPostRotation(EPivotSet set, const KFbxVector4& v);
    KFbxVector4 GetPostRotation(EPivotSet set) const;
    void SetScalingOffset(EPivotSet set, const KFbxVector4& v);
    KFbxVector4 GetScalingOffset(EPivotSet set) const;
    void SetScalingPivot(EPivotSet set, const KFbxVector4& v);
    KFbxVector4 GetScalingPivot(EPivotSet set) const;
    void SetGeometricTranslation(EPivotSet set, const KFbxVector4& v);
    KFbxVector4 GetGeometricTranslation(EPivotSet set) const;
    void SetGeometricRotation(EPivotSet set, const KFbxVector4& v);
    KFbxVector4 GetGeometricRotation(EPivotSet set) const;
    void SetGeometricScaling(EPivotSet set, const KFbxVector4& v);
    KFbxVector4 GetGeometricScaling(EPivotSet set) const;
    void SetRotationOrder(EPivotSet set, ERotationOrder order);
    ERotationOrder GetRotationOrder(EPivotSet set) const;
    void SetUseRotationSpaceForLimitOnly(EPivotSet set, bool on);
    bool GetUseRotationSpaceForLimitOnly(EPivotSet set) const;
    void SetUseQuaternionForInterpolation(EPivotSet set, bool on);
    bool GetUseQuaternionForInterpolation(EPivotSet set) const;
    // Resets the set (zero vectors, geometric scaling 1, order XYZ, flags false) on this node
    // and all its descendants.
    void ResetPivotSet(EPivotSet set);
    // Copies a pivot set's values into the transform data.
    void LoadPivotSet(EPivotSet set);

    // Limits as the evaluator applies them (part of the transform data). These give write
    // access, so they allocate the node's own transform state when it has none yet.
    KFbxNodeLimit& GetTranslationLimits() { return MutableState().mTransform.mTranslationLimits; }
    KFbxNodeLimit& GetRotationLimits() { return MutableState().mTransform.mRotationLimits; }
    KFbxNodeLimit& GetScalingLimits() { return MutableState().mTransform.mScalingLimits; }
    // The reference stays valid until the node's pivot sets, limits or inherit type change.
    const KFbxNodeTransformData& GetTransformData() const { return State().mTransform; }

    // Readers: source pivot set (and transform data) and limits from the properties; with
    // "QuaternionInterpolate" on, the "Lcl Rotation" curve nodes of the scene's stacks are
    // switched to quaternion interpolation (through the hook below).
    void UpdatePivotsAndLimitsFromProperties();
    // Writers: every pivot and limit property takes the source pivot set's / limits' value.
    void UpdatePropertiesFromPivotsAndLimits();

    const char* GetTypeName() const override;
    std::vector<std::string> GetTypeFlags() const override;
    bool IsOwnedSource(const KFbxObject& source, bool recursive) const override;
    bool PropertyNotify(eFbxPropertyNotify kind, const KFbxProperty& property) override;
    // Property values plus the pivot sets, transform data, culling and legacy mark.
    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxNode(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
    void Construct(const KFbxObject* from) override;
    void Destruct(bool recursive, bool dependents) override;

private:
    struct PivotSet {
        KFbxVector4 mRotationOffset{0, 0, 0};
        KFbxVector4 mRotationPivot{0, 0, 0};
        KFbxVector4 mPreRotation{0, 0, 0};
        KFbxVector4 mPostRotation{0, 0, 0};
        KFbxVector4 mScalingOffset{0, 0, 0};
        KFbxVector4 mScalingPivot{0, 0, 0};
        KFbxVector4 mGeometricTranslation{0, 0, 0};
        KFbxVector4 mGeometricRotation{0, 0, 0};
        KFbxVector4 mGeometricScaling{1, 1, 1};
        ERotationOrder mRotationOrder = eEULER_XYZ;
        bool mRotationSpaceForLimitOnly = false;
        bool mQuaternionInterpolate = false;
    };
    // Everything of the pivot sets and the transform data. A node without one of its own
    // shares the immutable reset values (kResetState); reading properties that hold their
    // defaults keeps it shared, so that reading a plain node allocates nothing either.
    struct TransformState {
        PivotSet mPivots[2];
        KFbxNodeTransformData mTransform;
    };
    static const TransformState kResetState;

    KFbxObject* GetNodeAttributeAsObject() const;
    const TransformState& State() const { return mState ? *mState : kResetState; }
    // The node's own state, allocated on first use as a copy of the reset one.
    TransformState& MutableState();
    const PivotSet* Set(EPivotSet set) const;
    void UpdateTransformFlags();
    void CopyMembers(const KFbxNode& from);

    std::unique_ptr<TransformState> mState;
    EShadingMode mShadingMode = eLIGHTED_SHADING;
    ECullingType mCulling = eCULLING_OFF;
    bool mLegacyMark = false;
};

namespace detail {
// Called when "Lcl Translation", "Lcl Rotation" or "Lcl Scaling" of a node that belongs to
// a scene is set, so that the scene's evaluator drops what it cached for the node. Installed
// by the animation layer; none by default.
using NodeTransformChangedFn = void (*)(KFbxScene& scene, KFbxNode& node);
NodeTransformChangedFn SetNodeTransformChangedHook(NodeTransformChangedFn fn);  // returns the previous one
// Called by UpdatePivotsAndLimitsFromProperties when "QuaternionInterpolate" is on: the
// animation layer sets rotation interpolation 1 on the node's "Lcl Rotation" curve node in
// the first layer of every stack of the scene. None by default (then nothing happens).
using NodeQuaternionInterpolationFn = void (*)(KFbxScene& scene, KFbxNode& node);
NodeQuaternionInterpolationFn SetNodeQuaternionInterpolationHook(NodeQuaternionInterpolationFn fn);
// Called first when a node is destroyed, so that the poses listing the node drop it.
// Installed by the pose layer; none by default.
using NodeDestroyingFn = void (*)(KFbxNode& node);
NodeDestroyingFn SetNodeDestroyingHook(NodeDestroyingFn fn);
}  // namespace detail

// Enumeration texts as files carry them (nullptr outside the range).
const char* RotationOrderText(int order);
const char* InheritTypeText(int type);
// Letter of the "Shading" record ('\0' for hard shading, which writes no record) and the
// reverse (false for an unknown letter).
char ShadingModeLetter(KFbxNode::EShadingMode mode);
bool ShadingModeFromLetter(char letter, KFbxNode::EShadingMode& mode);
// "CullingOff", "CullingOnCCW", "CullingOnCW" and the reverse.
const char* CullingText(KFbxNode::ECullingType culling);
bool CullingFromText(const char* text, KFbxNode::ECullingType& culling);

}  // namespace fbx
