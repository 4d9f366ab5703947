/*
 * Builds the scene hierarchy out of object connections: children, attributes, materials and
 * textures are source objects of a node, reached by class and index, and the parent is its first
 * node destination. Transform settings are held twice, as named properties and as a
 * TransformState; UpdatePivotsAndLimitsFromProperties loads the state and
 * UpdatePropertiesFromPivotsAndLimits writes it back. Nodes share one constant reset state until a
 * value that differs from it is stored, so reads go through State and writes through MutableState.
 * Hook pointers connect nodes to poses and animation, and InstallNodeServices has to run before
 * the quaternion and destruction hooks do anything.
 */
#include "fbx/scene/KFbxNode.h"

#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxObjectInternals.h"
#include "fbx/core/KFbxPropertyLookup.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxCamera.h"
#include "fbx/scene/KFbxLight.h"
#include "fbx/scene/KFbxMarker.h"
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxNull.h"
#include "fbx/scene/KFbxPose.h"
#include "fbx/scene/KFbxSceneLayer.h"
#include "fbx/scene/KFbxSkeleton.h"
#include "fbx/scene/KFbxSurfaceMaterial.h"
#include "fbx/scene/KFbxTexture.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxNode, "Model", "", "Model::")

namespace {
// Resolves a class by name at run time, so its header is not needed here. The id can be invalid,
// which the caller has to test before using it.
kFbxClassId ClassNamed(const KFbxObject& o, const char* name) { return o.GetFbxSdkManager()->FindClass(name); }

// Process-wide hooks, null until set. Each call site tests its pointer first, so a node works with
// none of them installed.
detail::NodeTransformChangedFn gTransformChangedHook = nullptr;
detail::NodeQuaternionInterpolationFn gQuaternionHook = nullptr;
detail::NodeDestroyingFn gDestroyingHook = nullptr;

// Exact comparison of the first three components; the fourth is ignored.
bool IsZero(const KFbxVector4& v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }
KFbxVector4 Vec(const fbxDouble3& d) { return KFbxVector4(d[0], d[1], d[2]); }
fbxDouble3 D3(const KFbxVector4& v) { return fbxDouble3(v[0], v[1], v[2]); }
}  // namespace

namespace detail {
// The setters hand back the previous hook, so a caller can restore it or call it from its own.
NodeTransformChangedFn SetNodeTransformChangedHook(NodeTransformChangedFn fn) {
    return std::exchange(gTransformChangedHook, fn);
}
NodeQuaternionInterpolationFn SetNodeQuaternionInterpolationHook(NodeQuaternionInterpolationFn fn) {
    return std::exchange(gQuaternionHook, fn);
}
NodeDestroyingFn SetNodeDestroyingHook(NodeDestroyingFn fn) { return std::exchange(gDestroyingHook, fn); }
}  // namespace detail

// Creates the node's properties after those of the base class and gives up if the base fails.
// forceSet is passed on to the typed properties and also decides whether the enumeration texts are
// filled in.
bool KFbxNode::ConstructProperties(bool forceSet) {
    if (!KFbxObject::ConstructProperties(forceSet)) return false;
    const fbxDouble3 zero(0, 0, 0), one(1, 1, 1);
    auto vec = [&](const char* n, const fbxDouble3& d) { KFbxCreateTypedProperty(this, n, DTDouble3, d, forceSet); };
    auto boolean = [&](const char* n, bool d) { KFbxCreateTypedProperty(this, n, DTBool, d, forceSet); };
    auto number = [&](const char* n, double d) { KFbxCreateTypedProperty(this, n, DTNumber, d, forceSet); };
    // Makes six switches per prefix: "Translation" gives TranslationMinX, TranslationMinY,
    // TranslationMinZ and the same three with Max. PivotLookup spells these names out again, so
    // the two must agree.
    auto bools = [&](const char* prefix) {
        for (const char* kind : {"Min", "Max"})
            for (const char* axis : {"X", "Y", "Z"}) boolean((std::string(prefix) + kind + axis).c_str(), false);
    };
    boolean("QuaternionInterpolate", false);
    vec("RotationOffset", zero);
    vec("RotationPivot", zero);
    vec("ScalingOffset", zero);
    vec("ScalingPivot", zero);
    boolean("TranslationActive", false);
    vec("TranslationMin", zero);
    vec("TranslationMax", zero);
    bools("Translation");
    KFbxProperty order = KFbxCreateTypedProperty(this, "RotationOrder", DTEnum, 0, forceSet);
    // The count test keeps a repeated forced construction from appending the texts twice. The
    // position of a text is the stored value, so the order has to follow ERotationOrder, from 0
    // for "Euler XYZ" to 6 for "Spheric XYZ".
    if (forceSet && order.GetEnumCount() == 0)
        for (const char* e : {"Euler XYZ", "Euler XZY", "Euler YZX", "Euler YXZ", "Euler ZXY", "Euler ZYX",
                              "Spheric XYZ"})
            order.AddEnumValue(e);
    boolean("RotationSpaceForLimitOnly", false);
    number("RotationStiffnessX", 0);
    number("RotationStiffnessY", 0);
    number("RotationStiffnessZ", 0);
    number("AxisLen", 10.0);
    vec("PreRotation", zero);
    vec("PostRotation", zero);
    boolean("RotationActive", false);
    vec("RotationMin", zero);
    vec("RotationMax", zero);
    bools("Rotation");
    KFbxProperty inherit = KFbxCreateTypedProperty(this, "InheritType", DTEnum, 0, forceSet);
    // Positions matter here too: GetTransformationInheritType reads 1 as RSrs and 2 as Rrs.
    if (forceSet && inherit.GetEnumCount() == 0)
        for (const char* e : {"RrSs", "RSrs", "Rrs"}) inherit.AddEnumValue(e);
    boolean("ScalingActive", false);
    vec("ScalingMin", zero);
    // One rather than zero, unlike the translation and rotation maxima, as the neutral scale is 1.
    vec("ScalingMax", one);
    bools("Scaling");
    vec("GeometricTranslation", zero);
    vec("GeometricRotation", zero);
    vec("GeometricScaling", one);
    for (const char* n : {"MinDampRangeX", "MinDampRangeY", "MinDampRangeZ", "MaxDampRangeX", "MaxDampRangeY",
                          "MaxDampRangeZ", "MinDampStrengthX", "MinDampStrengthY", "MinDampStrengthZ",
                          "MaxDampStrengthX", "MaxDampStrengthY", "MaxDampStrengthZ", "PreferedAngleX",
                          "PreferedAngleY", "PreferedAngleZ"})
        number(n, 0);
    KFbxProperty::Create(this, "LookAtProperty", DTObject);
    KFbxProperty::Create(this, "UpVectorProperty", DTObject);
    boolean("Show", true);
    boolean("NegativePercentShapeSupport", true);
    // -1 stands for no default attribute; GetNodeAttribute then answers null even if attributes
    // are connected.
    KFbxCreateTypedProperty(this, "DefaultAttributeIndex", DTInteger, -1, forceSet);
    boolean("Freeze", false);
    boolean("LODBox", false);
    // Only the four properties below get these flags; the pivots and limits above are created
    // without them.
    const std::uint32_t anim = KFbxPropertyFlags::eANIMATABLE | KFbxPropertyFlags::eANIMATED;
    KFbxCreateTypedProperty(this, "Lcl Translation", DTLocalTranslation, zero, forceSet, anim);
    KFbxCreateTypedProperty(this, "Lcl Rotation", DTLocalRotation, zero, forceSet, anim);
    KFbxCreateTypedProperty(this, "Lcl Scaling", DTLocalScaling, one, forceSet, anim);
    // A number, not a switch, so that it can be animated. SetVisibility keeps the boolean "Show"
    // in step with it.
    KFbxCreateTypedProperty(this, "Visibility", DTVisibility, 1.0, forceSet, anim);
    return true;
}

// A node built from another node takes over its transform state, culling and legacy mark.
// Otherwise it starts on the shared reset state and is made visible.
void KFbxNode::Construct(const KFbxObject* from) {
    KFbxObject::Construct(from);
    if (from && from->IsRuntime(KFbxNode::ClassId)) {
        CopyMembers(*static_cast<const KFbxNode*>(from));
    } else {
        mState.reset();
        SetVisibility(true);
    }
    // Applies to both paths: constructing from a node does not take its shading mode, while Copy
    // does.
    mShadingMode = eLIGHTED_SHADING;
}

// Reproduces the source's sharing as well as its values. A source without its own state makes this
// node drop its state and go back to the reset one; otherwise the values are copied, into the
// existing allocation if there is one, so the two nodes stay independent.
void KFbxNode::CopyMembers(const KFbxNode& from) {
    if (!from.mState)
        mState.reset();
    else if (mState)
        *mState = *from.mState;
    else
        mState = std::make_unique<TransformState>(*from.mState);
    mCulling = from.mCulling;
    mLegacyMark = from.mLegacyMark;
}

KFbxObject& KFbxNode::Copy(const KFbxObject& from) {
    KFbxObject::Copy(from);
    // Copying a node onto itself, or from an object that is not a node, stops at what the base
    // class copies.
    if (&from != this && from.IsRuntime(KFbxNode::ClassId)) {
        const auto& n = static_cast<const KFbxNode&>(from);
        CopyMembers(n);
        mShadingMode = n.mShadingMode;
    }
    return *this;
}

void KFbxNode::Destruct(bool recursive, bool dependents) {
    // The hook has to come before the base destruction, while the node still has its manager and
    // connections; DropFromPoses asks it for the manager.
    if (gDestroyingHook) gDestroyingHook(*this);
    KFbxObject::Destruct(recursive, dependents);
}

// ---- Hierarchy ----------------------------------------------------------------------------

KFbxNode* KFbxNode::GetParent() const { return GetDstObject<KFbxNode>(0); }

// Moves child under this node. False for null, for the node itself, for a child of another
// manager, for a child that is an ancestor, or when the connection is refused.
bool KFbxNode::AddChild(KFbxNode* child) {
    if (!child || child == this || child->GetFbxSdkManager() != GetFbxSdkManager()) return false;
    // A node with children may be an ancestor of this one: refuse cycles.
    if (child->GetChildCount() > 0)
        for (KFbxNode* a = GetParent(); a; a = a->GetParent())
            if (a == child) return false;
    // GetParent looks only at the first node destination, so the old link must go before the new
    // one is made. If connecting then fails, the child is left without its old parent.
    if (KFbxNode* old = child->GetParent()) old->DisconnectSrcObject(child);
    return ConnectSrcObject(child);
}

// Detaches without destroying: the child comes back to the caller, or null when it is not a direct
// child or cannot be disconnected.
KFbxNode* KFbxNode::RemoveChild(KFbxNode* child) {
    if (!child || child->GetParent() != this) return nullptr;
    return DisconnectSrcObject(child) ? child : nullptr;
}

int KFbxNode::GetChildCount(bool recursive) const {
    const int n = GetSrcObjectCount<KFbxNode>();
    // Below this point all descendants are counted, this node excluded. Two children, one of them
    // with three of its own, give 2 + 3 = 5. An explicit work list replaces recursion, so deep
    // hierarchies do not use up the call stack.
    if (!recursive) return n;
    int total = 0;
    std::vector<const KFbxNode*> work{this};
    while (!work.empty()) {
        const KFbxNode* p = work.back();
        work.pop_back();
        const int c = p->GetSrcObjectCount<KFbxNode>();
        total += c;
        for (int i = 0; i < c; ++i) work.push_back(p->GetChild(i));
    }
    return total;
}

KFbxNode* KFbxNode::GetChild(int index) const { return GetSrcObject<KFbxNode>(index); }

// Tests all direct children of a node before going deeper, then continues depth first. With
// children A and B, everything below A is searched before B's children, so a deep match under A
// wins over a shallower one under B. The node's own name is not tested.
KFbxNode* KFbxNode::FindChild(const char* name, bool recursive) const {
    if (!name) return nullptr;
    std::vector<const KFbxNode*> work{this};
    while (!work.empty()) {
        const KFbxNode* p = work.back();
        work.pop_back();
        const int c = p->GetChildCount();
        for (int i = 0; i < c; ++i)
            if (std::strcmp(p->GetChild(i)->GetName(), name) == 0) return p->GetChild(i);
        // Only the start node has been expanded here, so a plain search ends after its direct
        // children.
        if (!recursive) return nullptr;
        // Pushed in reverse so that the first child is popped, and so expanded, first.
        for (int i = c; i-- > 0;) work.push_back(p->GetChild(i));
    }
    return nullptr;
}

// ---- Node attributes ----------------------------------------------------------------------

int KFbxNode::GetNodeAttributeCount() const { return GetSrcObjectCount<KFbxNodeAttribute>(); }

KFbxNodeAttribute* KFbxNode::GetNodeAttributeByIndex(int index) const {
    if (index < 0 || index >= GetNodeAttributeCount()) return nullptr;
    return GetSrcObject<KFbxNodeAttribute>(index);
}

KFbxObject* KFbxNode::GetNodeAttributeObjectByIndex(int index) const { return GetNodeAttributeByIndex(index); }

// The raw property value. It is not checked against the number of attributes, which
// GetNodeAttribute does on each call.
int KFbxNode::GetDefaultNodeAttributeIndex() const { return FindProperty("DefaultAttributeIndex").Get<int>(); }

bool KFbxNode::SetDefaultNodeAttributeIndex(int index) {
    // -1 is accepted and means no default attribute.
    if (index < -1 || index >= GetNodeAttributeCount()) return false;
    KFbxProperty p = FindProperty("DefaultAttributeIndex");
    p.Set(index);
    // Reads the value back, so a set that did not take effect is reported as false.
    return p.Get<int>() == index;
}

KFbxObject* KFbxNode::GetNodeAttributeAsObject() const { return GetNodeAttribute(); }

KFbxNodeAttribute* KFbxNode::GetNodeAttribute() const {
    const int i = GetDefaultNodeAttributeIndex();
    // The stored index can point past the attributes, for example after they were disconnected;
    // that yields null.
    return i >= 0 && i < GetNodeAttributeCount() ? GetNodeAttributeByIndex(i) : nullptr;
}

// Connects a further attribute and leaves the present ones alone. Null, an attribute of another
// manager and one that is already connected are refused.
bool KFbxNode::AddNodeAttribute(KFbxNodeAttribute* attribute) {
    if (!attribute || attribute->GetFbxSdkManager() != GetFbxSdkManager() || IsConnectedSrcObject(attribute))
        return false;
    if (!ConnectSrcObject(attribute)) return false;
    // Index 0 is the first attribute, not necessarily the new one: with one attribute connected
    // and no default set, adding a second makes the earlier one the default.
    if (GetDefaultNodeAttributeIndex() < 0) FindProperty("DefaultAttributeIndex").Set(0);
    return true;
}

bool KFbxNode::AddNodeAttributeObject(KFbxObject* attribute) {
    // The class test is what makes the cast below valid.
    if (!attribute || !attribute->IsRuntime(KFbxNodeAttribute::ClassId)) return false;
    return AddNodeAttribute(static_cast<KFbxNodeAttribute*>(attribute));
}

// Makes attribute the node's only one, or just the default if it is already connected; in that
// case the others stay and null is returned. When replacing, the former default comes back
// disconnected from this node but not destroyed, so the caller has to take care of it. A null
// attribute just clears the node.
KFbxNodeAttribute* KFbxNode::SetNodeAttribute(KFbxNodeAttribute* attribute) {
    const int count = GetNodeAttributeCount();
    for (int i = 0; i < count; ++i)
        if (GetNodeAttributeByIndex(i) == attribute) {
            SetDefaultNodeAttributeIndex(i);
            return nullptr;
        }
    if (attribute && attribute->GetFbxSdkManager() != GetFbxSdkManager()) return nullptr;
    // Read before the loop, as the index refers to the positions the attributes have now.
    const int def = GetDefaultNodeAttributeIndex();
    KFbxNodeAttribute* previous = nullptr;
    // Going backwards keeps the lower indices valid while attributes are disconnected.
    for (int i = count; i-- > 0;) {
        KFbxNodeAttribute* a = GetNodeAttributeByIndex(i);
        // Has to precede the count below, which would otherwise include this node as a user.
        DisconnectSrcObject(a);
        if (i == def)
            previous = a;
        else if (a->GetDstObjectCount<KFbxNode>() == 0)
            // Only attributes no other node uses are destroyed; a shared one stays with its
            // other nodes (the ownership rule of node destruction, applied here too).
            a->Destroy();
    }
    // The new attribute is the only one left, so it sits at index 0.
    if (attribute && ConnectSrcObject(attribute)) FindProperty("DefaultAttributeIndex").Set(0);
    return previous;
}

// Detaches the attribute without destroying it and returns it, or null when it is not connected
// here. The default index is then moved so that it still names a valid attribute.
KFbxNodeAttribute* KFbxNode::RemoveNodeAttribute(KFbxNodeAttribute* attribute) {
    const int count = GetNodeAttributeCount();
    int at = -1;
    for (int i = 0; i < count && at < 0; ++i)
        if (GetNodeAttributeByIndex(i) == attribute) at = i;
    if (at < 0 || !DisconnectSrcObject(attribute)) return nullptr;
    const int def = GetDefaultNodeAttributeIndex();
    KFbxProperty p = FindProperty("DefaultAttributeIndex");
    // count is the number before the removal. Of three attributes with default 2, removing the
    // first gives 1, the same attribute at its new place; removing the last also gives 1, its
    // neighbour. With default 1, removing the second leaves 1, which now names the former third.
    if (count == 1)
        p.Set(-1);
    else if (def > at || (def == at && def == count - 1))
        p.Set(def - 1);
    return attribute;
}

KFbxNull* KFbxNode::GetNull() const { return GetNodeAttributeOfClass<KFbxNull>(); }
KFbxMarker* KFbxNode::GetMarker() const { return GetNodeAttributeOfClass<KFbxMarker>(); }
KFbxSkeleton* KFbxNode::GetSkeleton() const { return GetNodeAttributeOfClass<KFbxSkeleton>(); }
KFbxCamera* KFbxNode::GetCamera() const { return GetNodeAttributeOfClass<KFbxCamera>(); }
KFbxLight* KFbxNode::GetLight() const { return GetNodeAttributeOfClass<KFbxLight>(); }

// ---- Materials and textures -----------------------------------------------------------------

int KFbxNode::AddMaterial(KFbxSurfaceMaterial* material) {
    // A material that is already connected is an error here and gives -1, whereas ConnectTexture
    // answers the existing position.
    if (!material || material->GetFbxSdkManager() != GetFbxSdkManager() || IsConnectedSrcObject(material)) return -1;
    if (!ConnectSrcObject(material)) return -1;
    return GetMaterialCount() - 1;
}

// Untyped entry to AddMaterial: the run-time class test guards the cast, and an object of another
// class gives -1.
int KFbxNode::AddMaterialObject(KFbxObject* material) {
    if (!material || !material->IsRuntime(KFbxSurfaceMaterial::ClassId)) return -1;
    return AddMaterial(static_cast<KFbxSurfaceMaterial*>(material));
}

int KFbxNode::GetMaterialCount() const { return GetSrcObjectCount<KFbxSurfaceMaterial>(); }

KFbxSurfaceMaterial* KFbxNode::GetMaterial(int index) const {
    if (index < 0 || index >= GetMaterialCount()) return nullptr;
    return GetSrcObject<KFbxSurfaceMaterial>(index);
}

KFbxObject* KFbxNode::GetMaterialObject(int index) const { return GetMaterial(index); }

// Names need not be unique; the lowest index with an exact, case-sensitive match wins.
int KFbxNode::GetMaterialIndex(const char* name) const {
    if (!name) return -1;
    const int n = GetMaterialCount();
    for (int i = 0; i < n; ++i)
        if (std::strcmp(GetMaterial(i)->GetName(), name) == 0) return i;
    return -1;
}

// Compares pointers, so a different material with the same name is not found.
int KFbxNode::GetMaterialPosition(const KFbxSurfaceMaterial* material) const {
    if (!material) return -1;
    const int n = GetMaterialCount();
    for (int i = 0; i < n; ++i)
        if (GetMaterial(i) == material) return i;
    return -1;
}

void KFbxNode::RemoveAllMaterials() {
    // Backwards, so the remaining indices stay valid. The materials are only disconnected, not
    // destroyed.
    for (int i = GetMaterialCount(); i-- > 0;) DisconnectSrcObject(GetMaterial(i));
}

int KFbxNode::GetTextureCount() const { return GetSrcObjectCount<KFbxTexture>(); }

KFbxTexture* KFbxNode::GetTexture(int index) const {
    if (index < 0 || index >= GetTextureCount()) return nullptr;
    return GetSrcObject<KFbxTexture>(index);
}

int KFbxNode::GetTexturePosition(const KFbxTexture* texture) const {
    if (!texture) return -1;
    const int n = GetTextureCount();
    for (int i = 0; i < n; ++i)
        if (GetTexture(i) == texture) return i;
    return -1;
}

// Can be repeated without harm: a texture that is already connected keeps its place and that
// position is returned. -1 for null, another manager or a refused connection.
int KFbxNode::ConnectTexture(KFbxTexture* texture) {
    if (!texture || texture->GetFbxSdkManager() != GetFbxSdkManager()) return -1;
    const int at = GetTexturePosition(texture);
    if (at >= 0) return at;
    if (!ConnectSrcObject(texture)) return -1;
    return GetTextureCount() - 1;
}

// ---- Display ----------------------------------------------------------------------------------

bool KFbxNode::GetVisibility() const {
    KFbxProperty p = FindProperty("Visibility");
    // Any value other than 0 counts as visible, so 0.25 does too; a node without the property
    // counts as hidden.
    return p.IsValid() && p.Get<double>() != 0.0;
}

// Writes both the numeric "Visibility" and the boolean "Show". GetVisibility reads only the first,
// so setting "Show" by itself does not change its answer.
void KFbxNode::SetVisibility(bool visible) {
    KFbxProperty v = FindProperty("Visibility");
    if (v.IsValid()) v.Set(visible ? 1.0 : 0.0);
    FindProperty("Show").Set(visible);
}

ETransformInheritType KFbxNode::GetTransformationInheritType() const {
    // Values other than 1 and 2 fall back to RrSs.
    const int t = FindProperty("InheritType").Get<int>();
    return t == 1 ? eINHERIT_RSrs : t == 2 ? eINHERIT_Rrs : eINHERIT_RrSs;
}

// Unlike the pivot setters, this writes the property as well as the transform data. The cast
// relies on the enumerators having the same numbers as the property's texts.
void KFbxNode::SetTransformationInheritType(ETransformInheritType type) {
    FindProperty("InheritType").Set(static_cast<int>(type));
    // On a node that still shares the reset state, only a type that differs from the reset one
    // causes an allocation.
    if (mState || type != State().mTransform.mInheritType) MutableState().mTransform.mInheritType = type;
}

// ---- Pivot sets -------------------------------------------------------------------------------

// Constant-initialised, so it exists before any node is constructed.
constinit const KFbxNode::TransformState KFbxNode::kResetState{};

// Gives the node a private copy of the reset values on the first write. References taken from
// State before that still refer to the shared values, so fetch them again afterwards.
KFbxNode::TransformState& KFbxNode::MutableState() {
    if (!mState) mState = std::make_unique<TransformState>(kResetState);
    return *mState;
}

namespace {
// Guards every index into mPivots; setters ignore an invalid set and Set answers reset values for
// it.
bool ValidSet(KFbxNode::EPivotSet set) { return set == KFbxNode::eSOURCE_SET || set == KFbxNode::eDESTINATION_SET; }
}  // namespace

const KFbxNode::PivotSet* KFbxNode::Set(EPivotSet set) const {
    // An invalid set answers the reset values.
    return ValidSet(set) ? &State().mPivots[set] : &kResetState.mPivots[eSOURCE_SET];
}

// Rebuilds the flags from the transform data, not from a pivot set, so it must run after the data
// was written. Only offsets and pivots have a flag; pre- and post-rotation have none. The callers
// here already hold a private state, so MutableState does not allocate for them.
void KFbxNode::UpdateTransformFlags() {
    KFbxNodeTransformData& t = MutableState().mTransform;
    std::uint32_t f = 0;
    if (!IsZero(t.mRotationOffset)) f |= KFbxNodeTransformData::eROTATION_OFFSET;
    if (!IsZero(t.mRotationPivot)) f |= KFbxNodeTransformData::eROTATION_PIVOT;
    if (!IsZero(t.mScalingOffset)) f |= KFbxNodeTransformData::eSCALING_OFFSET;
    if (!IsZero(t.mScalingPivot)) f |= KFbxNodeTransformData::eSCALING_PIVOT;
    t.mFlags = f;
}

// Setting a node without its own state to a reset value changes nothing (the source set and
// the transform data both hold the reset values then), so no state is allocated for it.
// Pivot-set setters that mirror the source set into the transform data.
#define KFBXNODE_PIVOT_MIRRORED(Name, Member)                                   \
    void KFbxNode::Set##Name(EPivotSet set, const KFbxVector4& v) {           \
        if (!ValidSet(set)) return;                                           \
        const KFbxVector4 value(v[0], v[1], v[2]);                            \
        if (!mState && value == State().mPivots[set].Member) return;          \
        TransformState& s = MutableState();                                   \
        s.mPivots[set].Member = value;                                        \
        if (set == eSOURCE_SET) {                                             \
            s.mTransform.Member = value;                                      \
            UpdateTransformFlags();                                           \
        }                                                                     \
    }                                                                         \
    KFbxVector4 KFbxNode::Get##Name(EPivotSet set) const { return Set(set)->Member; }
// For members that are kept in the pivot set alone: a source-set change reaches neither the
// transform data nor the flags.
#define KFBXNODE_PIVOT_PLAIN(Name, Member)                                      \
    void KFbxNode::Set##Name(EPivotSet set, const KFbxVector4& v) {           \
        if (!ValidSet(set)) return;                                           \
        const KFbxVector4 value(v[0], v[1], v[2]);                            \
        if (!mState && value == State().mPivots[set].Member) return;          \
        MutableState().mPivots[set].Member = value;                           \
    }                                                                         \
    KFbxVector4 KFbxNode::Get##Name(EPivotSet set) const { return Set(set)->Member; }

// Each line defines a Set and Get pair. The setters keep just the first three components and do
// not touch the node's properties; UpdatePropertiesFromPivotsAndLimits carries the source set over
// to those.
KFBXNODE_PIVOT_MIRRORED(RotationOffset, mRotationOffset)
KFBXNODE_PIVOT_MIRRORED(RotationPivot, mRotationPivot)
KFBXNODE_PIVOT_MIRRORED(ScalingOffset, mScalingOffset)
KFBXNODE_PIVOT_MIRRORED(ScalingPivot, mScalingPivot)
KFBXNODE_PIVOT_MIRRORED(PreRotation, mPreRotation)
KFBXNODE_PIVOT_MIRRORED(PostRotation, mPostRotation)
KFBXNODE_PIVOT_PLAIN(GeometricTranslation, mGeometricTranslation)
KFBXNODE_PIVOT_PLAIN(GeometricRotation, mGeometricRotation)
KFBXNODE_PIVOT_PLAIN(GeometricScaling, mGeometricScaling)
#undef KFBXNODE_PIVOT_MIRRORED
#undef KFBXNODE_PIVOT_PLAIN

void KFbxNode::SetRotationOrder(EPivotSet set, ERotationOrder order) {
    // An order outside the enumeration is ignored and the previous one stays.
    if (!ValidSet(set) || order < eEULER_XYZ || order > eSPHERIC_XYZ) return;
    if (!mState && order == State().mPivots[set].mRotationOrder) return;
    TransformState& s = MutableState();
    s.mPivots[set].mRotationOrder = order;
    // Only the source set is mirrored into the transform data; the destination set gets there
    // through LoadPivotSet.
    if (set == eSOURCE_SET) s.mTransform.mRotationOrder = order;
}

ERotationOrder KFbxNode::GetRotationOrder(EPivotSet set) const { return Set(set)->mRotationOrder; }

void KFbxNode::SetUseRotationSpaceForLimitOnly(EPivotSet set, bool on) {
    if (!ValidSet(set)) return;
    if (!mState && on == State().mPivots[set].mRotationSpaceForLimitOnly) return;
    TransformState& s = MutableState();
    s.mPivots[set].mRotationSpaceForLimitOnly = on;
    if (set == eSOURCE_SET) s.mTransform.mRotationSpaceForLimitOnly = on;
}

bool KFbxNode::GetUseRotationSpaceForLimitOnly(EPivotSet set) const { return Set(set)->mRotationSpaceForLimitOnly; }

void KFbxNode::SetUseQuaternionForInterpolation(EPivotSet set, bool on) {
    if (!ValidSet(set)) return;
    if (!mState && on == State().mPivots[set].mQuaternionInterpolate) return;
    // There is no copy of this switch in the transform data, so it needs no mirroring, even for
    // the source set.
    MutableState().mPivots[set].mQuaternionInterpolate = on;
}

bool KFbxNode::GetUseQuaternionForInterpolation(EPivotSet set) const { return Set(set)->mQuaternionInterpolate; }

// Resets the set on this node and on all its descendants. Limits and inherit type are kept, and
// the properties are not rewritten.
void KFbxNode::ResetPivotSet(EPivotSet set) {
    if (!ValidSet(set)) return;
    std::vector<KFbxNode*> work{this};
    while (!work.empty()) {
        KFbxNode* n = work.back();
        work.pop_back();
        // A node without its own state already holds reset pivot sets.
        if (n->mState) {
            n->mState->mPivots[set] = PivotSet();
            // The assignment above bypassed the mirroring setters, so the transform data and its
            // flags are brought up to date here.
            if (set == eSOURCE_SET) n->LoadPivotSet(eSOURCE_SET);
        }
        const int c = n->GetChildCount();
        for (int i = 0; i < c; ++i) work.push_back(n->GetChild(i));
    }
}

// Copies the set's pivots, rotation order and rotation-space switch into the transform data.
// Geometric values and the quaternion switch stay in the set. After loading the destination set
// the data no longer mirrors the source set, and a later source setter overwrites just its own
// member.
void KFbxNode::LoadPivotSet(EPivotSet set) {
    // Without its own state the node's sets and transform data hold the same reset pivots.
    if (!ValidSet(set) || !mState) return;
    const PivotSet& p = mState->mPivots[set];
    KFbxNodeTransformData& t = mState->mTransform;
    t.mRotationOffset = p.mRotationOffset;
    t.mRotationPivot = p.mRotationPivot;
    t.mScalingOffset = p.mScalingOffset;
    t.mScalingPivot = p.mScalingPivot;
    t.mRotationOrder = p.mRotationOrder;
    t.mPreRotation = p.mPreRotation;
    t.mPostRotation = p.mPostRotation;
    t.mRotationSpaceForLimitOnly = p.mRotationSpaceForLimitOnly;
    // Last, because the flags are derived from the vectors assigned above.
    UpdateTransformFlags();
}

namespace {

// The properties the transform data is read from and written to, looked up once per
// class page: nodes are read by the hundred thousand and each reads all of them.
enum PivotProperty {
    // The values index the names in PivotLookup, so both lists must be changed together. The nine
    // vector properties have to stay in front, as kRotationOrder doubles as their count.
    kRotationOffset, kRotationPivot, kPreRotation, kPostRotation, kScalingOffset, kScalingPivot,
    kGeometricTranslation, kGeometricRotation, kGeometricScaling, kRotationOrder, kRotationSpaceForLimitOnly,
    kQuaternionInterpolate, kInheritType, kLimitsStart,
    kLimitStride = 9,  // active, min active x3, max active x3, min, max
    // 13 + 3 * 9 = 40 entries: translation limits start at 13, rotation limits at 22 and scaling
    // limits at 31.
    kPivotPropertyCount = kLimitsStart + 3 * kLimitStride
};
const KFbxPropertyLookup& PivotLookup() {
    // A function-local static, built once on first use, even when several threads arrive together.
    static const KFbxPropertyLookup lookup{
        "RotationOffset", "RotationPivot", "PreRotation", "PostRotation", "ScalingOffset", "ScalingPivot",
        "GeometricTranslation", "GeometricRotation", "GeometricScaling", "RotationOrder",
        "RotationSpaceForLimitOnly", "QuaternionInterpolate", "InheritType",
        // each kind of limit in the order LimitFromProperties reads them
        "TranslationActive", "TranslationMinX", "TranslationMinY", "TranslationMinZ", "TranslationMaxX",
        "TranslationMaxY", "TranslationMaxZ", "TranslationMin", "TranslationMax",
        "RotationActive", "RotationMinX", "RotationMinY", "RotationMinZ", "RotationMaxX", "RotationMaxY",
        "RotationMaxZ", "RotationMin", "RotationMax",
        "ScalingActive", "ScalingMinX", "ScalingMinY", "ScalingMinZ", "ScalingMaxX", "ScalingMaxY", "ScalingMaxZ",
        "ScalingMin", "ScalingMax"};
    return lookup;
}

// `p` are the limit properties of one kind, in LimitNames order.
void LimitFromProperties(const KFbxProperty* p, KFbxNodeLimit& l) {
    // Offsets within one block: 0 is the overall switch, 1 to 3 the minimum switches for X, Y and
    // Z, 4 to 6 the maximum switches, 7 and 8 the two vectors.
    l.mActive = p[0].Get<bool>();
    for (int a = 0; a < 3; ++a) {
        l.mMinActive[a] = p[1 + a].Get<bool>();
        l.mMaxActive[a] = p[4 + a].Get<bool>();
    }
    const KFbxVector4 mn = Vec(p[7].Get<fbxDouble3>());
    const KFbxVector4 mx = Vec(p[8].Get<fbxDouble3>());
    // The fourth component is fixed at 0, since a property has only three values to give.
    l.mMin = KFbxVector4(mn[0], mn[1], mn[2], 0);
    l.mMax = KFbxVector4(mx[0], mx[1], mx[2], 0);
}

// `p` as in LimitFromProperties.
void LimitToProperties(KFbxProperty* p, const KFbxNodeLimit& l) {
    p[0].Set(l.mActive);
    for (int a = 0; a < 3; ++a) {
        p[1 + a].Set(l.mMinActive[a]);
        p[4 + a].Set(l.mMaxActive[a]);
    }
    p[7].Set(D3(l.mMin));
    p[8].Set(D3(l.mMax));
}

// Exact comparison of switches and bounds. Bounds count even while their switches are off, so two
// limits with the same effect can still differ; this keeps inactive bounds from being lost when a
// node goes on sharing the reset state.
bool SameLimit(const KFbxNodeLimit& a, const KFbxNodeLimit& b) {
    for (int i = 0; i < 3; ++i)
        if (a.mMinActive[i] != b.mMinActive[i] || a.mMaxActive[i] != b.mMaxActive[i]) return false;
    return a.mActive == b.mActive && a.mMin == b.mMin && a.mMax == b.mMax;
}

// Keeps a number read from a property inside the enumeration: 6 is the last order, and 7 or -1
// become Euler XYZ.
ERotationOrder OrderFromInt(int v) { return v >= 0 && v <= 6 ? static_cast<ERotationOrder>(v) : eEULER_XYZ; }
}  // namespace

// Clamps each axis on its own and leaves the fourth component alone. The maximum is tested after
// the minimum, so it wins if the two cross: with both active, minimum 5 and maximum 2, a 3 is
// raised to 5 and then lowered to 2.
KFbxVector4 KFbxNodeLimit::Apply(const KFbxVector4& v) const {
    KFbxVector4 r = v;
    if (!mActive) return r;
    for (int a = 0; a < 3; ++a) {
        if (mMinActive[a] && r[a] < mMin[a]) r[a] = mMin[a];
        if (mMaxActive[a] && r[a] > mMax[a]) r[a] = mMax[a];
    }
    return r;
}

namespace {

// The transform data as read from a node's properties.
struct PivotValues {
    KFbxVector4 v[kRotationOrder];  // kRotationOffset .. kGeometricScaling
    // Order and inherit type are kept as the plain numbers read; the users of this structure map
    // values outside the range.
    int order = 0;
    bool spaceForLimitOnly = false;
    bool quaternion = false;
    int inherit = 0;
    KFbxNodeLimit limits[3];
};

// Reads each value from the node by way of the shared lookup, whether it is set there or
// inherited. The limit blocks come out as 0 translation, 1 rotation and 2 scaling.
PivotValues ReadPivotValues(const KFbxNode& node) {
    KFbxProperty p[kPivotPropertyCount];
    PivotLookup().Find(node, p);
    PivotValues r;
    for (int k = 0; k < kRotationOrder; ++k) r.v[k] = Vec(p[k].Get<fbxDouble3>());
    r.order = p[kRotationOrder].Get<int>();
    r.spaceForLimitOnly = p[kRotationSpaceForLimitOnly].Get<bool>();
    r.quaternion = p[kQuaternionInterpolate].Get<bool>();
    r.inherit = p[kInheritType].Get<int>();
    for (int k = 0; k < 3; ++k) LimitFromProperties(p + kLimitsStart + k * kLimitStride, r.limits[k]);
    return r;
}

// The values of the last class page whose nodes had set none of them: most nodes of a
// file read nothing but those, and take them from here instead of property by property.
// Kept with the page's revision, so that a change to the class defaults is seen.
struct ClassPivotValues {
    std::mutex mutex;
    // A weak reference does not keep the page alive, but it does keep its control block, so a page
    // created later cannot be mistaken for one that is gone.
    std::weak_ptr<detail::PropertyPage> page;
    std::uint64_t revision = 0;
    PivotValues values;
};

// The values of a node that inherits every one of the properties: its class page's.
PivotValues ClassPageValues(const KFbxNode& node) {
    // Holds one page at a time and is not deleted, so it can still be used while static objects
    // are destroyed at exit.
    static ClassPivotValues* cache = new ClassPivotValues;
    const std::shared_ptr<detail::PropertyPage>& page = KFbxPropertyLookup::ClassPage(node);
    // Taken before the values are read: if the defaults change in between, the stored revision is
    // the older one and the next call reads again.
    const std::uint64_t revision = page->ChainRevision();
    {
        std::lock_guard lock(cache->mutex);
        // Neither side ordering before the other means both share one control block, that is, the
        // same page. The empty reference at the start does not match, so the first call reads.
        if (!cache->page.owner_before(page) && !page.owner_before(cache->page) && cache->revision == revision)
            return cache->values;
    }
    // Read outside the lock so that other threads are not held up. Two threads may both read; the
    // later one to store simply replaces the entry.
    PivotValues r = ReadPivotValues(node);
    std::lock_guard lock(cache->mutex);
    cache->page = page;
    cache->revision = revision;
    cache->values = r;
    return r;
}

// The test protects the cache: a node with a value of its own must be read directly, or that value
// would be handed to other nodes of the class page.
PivotValues NodePivotValues(const KFbxNode& node) {
    return PivotLookup().AllInherited(node) ? ClassPageValues(node) : ReadPivotValues(node);
}

}  // namespace

// Loads the source pivot set, the inherit type and the limits from the properties. Going through
// the setters keeps the mirrored data and flags right and avoids an allocation for values equal to
// the reset ones.
void KFbxNode::UpdatePivotsAndLimitsFromProperties() {
    const PivotValues pv = NodePivotValues(*this);
    SetRotationOffset(eSOURCE_SET, pv.v[kRotationOffset]);
    SetRotationPivot(eSOURCE_SET, pv.v[kRotationPivot]);
    SetPreRotation(eSOURCE_SET, pv.v[kPreRotation]);
    SetPostRotation(eSOURCE_SET, pv.v[kPostRotation]);
    SetScalingOffset(eSOURCE_SET, pv.v[kScalingOffset]);
    SetScalingPivot(eSOURCE_SET, pv.v[kScalingPivot]);
    SetGeometricTranslation(eSOURCE_SET, pv.v[kGeometricTranslation]);
    SetGeometricRotation(eSOURCE_SET, pv.v[kGeometricRotation]);
    SetGeometricScaling(eSOURCE_SET, pv.v[kGeometricScaling]);
    SetRotationOrder(eSOURCE_SET, OrderFromInt(pv.order));
    SetUseRotationSpaceForLimitOnly(eSOURCE_SET, pv.spaceForLimitOnly);
    const bool quaternion = pv.quaternion;
    SetUseQuaternionForInterpolation(eSOURCE_SET, quaternion);
    // The evaluator reads the inherit type from the transform data as well.
    const ETransformInheritType inherit =
        pv.inherit == 1 ? eINHERIT_RSrs : pv.inherit == 2 ? eINHERIT_Rrs : eINHERIT_RrSs;
    const KFbxNodeLimit* limits = pv.limits;
    // A node without its own state keeps sharing the reset one when the values read match it
    // (the pivot sets were handled above, so only the inherit type and the limits decide).
    const KFbxNodeTransformData& reset = kResetState.mTransform;
    // If any setter above stored a differing value, mState exists by now and this is false.
    const bool stayShared = !mState && inherit == reset.mInheritType &&
                            SameLimit(limits[0], reset.mTranslationLimits) &&
                            SameLimit(limits[1], reset.mRotationLimits) && SameLimit(limits[2], reset.mScalingLimits);
    // A node with its own state is written even when the values are the reset ones, so that
    // earlier limits do not survive.
    if (!stayShared) {
        KFbxNodeTransformData& t = MutableState().mTransform;
        t.mInheritType = inherit;
        t.mTranslationLimits = limits[0];
        t.mRotationLimits = limits[1];
        t.mScalingLimits = limits[2];
    }
    // Comes last, when the node's state is complete, and only for a node that belongs to a scene.
    if (quaternion && gQuaternionHook)
        if (KFbxScene* s = GetScene()) gQuaternionHook(*s, *this);
}

// Writes the source pivot set and the limits back to the properties. The inherit type is left out,
// as SetTransformationInheritType writes that property itself.
void KFbxNode::UpdatePropertiesFromPivotsAndLimits() {
    // A node that shares the reset state and inherits every one of these properties from
    // a class page whose values are the reset ones would only set each to the value it has.
    if (!mState && PivotLookup().AllInherited(*this)) {
        const PivotValues pv = ClassPageValues(*this);
        const PivotSet& r = kResetState.mPivots[eSOURCE_SET];
        // Listed in PivotProperty order, so that want[k] is the counterpart of pv.v[k].
        const KFbxVector4* want[kRotationOrder] = {&r.mRotationOffset, &r.mRotationPivot,        &r.mPreRotation,
                                                   &r.mPostRotation,   &r.mScalingOffset,        &r.mScalingPivot,
                                                   &r.mGeometricTranslation, &r.mGeometricRotation,
                                                   &r.mGeometricScaling};
        bool same = OrderFromInt(pv.order) == r.mRotationOrder &&
                    pv.spaceForLimitOnly == r.mRotationSpaceForLimitOnly &&
                    pv.quaternion == r.mQuaternionInterpolate &&
                    SameLimit(pv.limits[0], kResetState.mTransform.mTranslationLimits) &&
                    SameLimit(pv.limits[1], kResetState.mTransform.mRotationLimits) &&
                    SameLimit(pv.limits[2], kResetState.mTransform.mScalingLimits);
        // Three components are compared, as many as the properties hold.
        for (int k = 0; same && k < kRotationOrder; ++k)
            for (int c = 0; c < 3; ++c) same = same && pv.v[k][c] == (*want[k])[c];
        if (same) return;
    }
    // State rather than MutableState, so writing out does not give a sharing node its own copy.
    const PivotSet& p = State().mPivots[eSOURCE_SET];
    const KFbxNodeTransformData& t = State().mTransform;
    KFbxProperty q[kPivotPropertyCount];
    PivotLookup().Find(*this, q);
    q[kRotationOffset].Set(D3(p.mRotationOffset));
    q[kRotationPivot].Set(D3(p.mRotationPivot));
    q[kPreRotation].Set(D3(p.mPreRotation));
    q[kPostRotation].Set(D3(p.mPostRotation));
    q[kScalingOffset].Set(D3(p.mScalingOffset));
    q[kScalingPivot].Set(D3(p.mScalingPivot));
    q[kGeometricTranslation].Set(D3(p.mGeometricTranslation));
    q[kGeometricRotation].Set(D3(p.mGeometricRotation));
    q[kGeometricScaling].Set(D3(p.mGeometricScaling));
    q[kRotationOrder].Set(static_cast<int>(p.mRotationOrder));
    q[kRotationSpaceForLimitOnly].Set(p.mRotationSpaceForLimitOnly);
    q[kQuaternionInterpolate].Set(p.mQuaternionInterpolate);
    const KFbxNodeLimit* limits[3] = {&t.mTranslationLimits, &t.mRotationLimits, &t.mScalingLimits};
    for (int k = 0; k < 3; ++k) LimitToProperties(q + kLimitsStart + k * kLimitStride, *limits[k]);
}

// ---- Type, ownership, notifications -------------------------------------------------------

const char* KFbxNode::GetTypeName() const {
    // The type comes from the default attribute: a node whose default is a mesh reports "Mesh".
    // Without a default it is "Null", even if attributes are connected.
    KFbxNodeAttribute* a = GetNodeAttribute();
    return a ? a->GetTypeName() : "Null";
}

std::vector<std::string> KFbxNode::GetTypeFlags() const {
    KFbxNodeAttribute* a = GetNodeAttribute();
    return a ? a->GetTypeFlags() : std::vector<std::string>{"Null"};
}

// Tells which connected sources go together with this node. Child nodes do so only in the
// recursive case; whatever matches none of the tests is not owned.
bool KFbxNode::IsOwnedSource(const KFbxObject& s, bool recursive) const {
    if (s.IsRuntime(KFbxNode::ClassId)) return recursive;
    // This node counts among the destinations, so fewer than two means that no other node uses the
    // attribute.
    if (s.IsRuntime(KFbxNodeAttribute::ClassId)) return s.GetDstObjectCount(KFbxNode::ClassId) < 2;
    for (const char* owned : {"KFbxConstraint", "KFbxDeformer"}) {
        const kFbxClassId id = ClassNamed(*this, owned);
        // An id that was not found is skipped, so a manager without these classes is handled as
        // well.
        if (id.IsValid() && s.IsRuntime(id)) return true;
    }
    return false;
}

bool KFbxNode::PropertyNotify(eFbxPropertyNotify kind, const KFbxProperty& property) {
    // Only a set on the node's own property matters here. The three local transform properties
    // trigger the hook, and only while the node is in a scene; every notification still goes on to
    // the base class.
    if (kind == eFbxPropertySet && gTransformChangedHook && property.GetFbxObject() == this) {
        const char* n = property.GetName();
        if (std::strcmp(n, "Lcl Translation") == 0 || std::strcmp(n, "Lcl Rotation") == 0 ||
            std::strcmp(n, "Lcl Scaling") == 0)
            if (KFbxScene* s = GetScene()) gTransformChangedHook(*s, *this);
    }
    return KFbxObject::PropertyNotify(kind, property);
}

// ---- Enumeration texts ------------------------------------------------------------------------

const char* RotationOrderText(int order) {
    // The same texts in the same order as ConstructProperties adds to "RotationOrder"; keep the
    // two in step. Null outside 0 to 6.
    static const char* const k[] = {"Euler XYZ", "Euler XZY", "Euler YZX", "Euler YXZ",
                                    "Euler ZXY", "Euler ZYX", "Spheric XYZ"};
    return order >= 0 && order < 7 ? k[order] : nullptr;
}

const char* InheritTypeText(int type) {
    static const char* const k[] = {"RrSs", "RSrs", "Rrs"};
    return type >= 0 && type < 3 ? k[type] : nullptr;
}

namespace {
// Indexed by shading mode. Mode 0 has no letter and is stored as the null character.
const char kShadingLetters[] = {'\0', 'W', 'F', 'Y', 'T', 'U'};
const char* const kCullingTexts[] = {"CullingOff", "CullingOnCCW", "CullingOnCW"};
}  // namespace

char ShadingModeLetter(KFbxNode::EShadingMode mode) {
    const int m = static_cast<int>(mode);
    // Mode 3 gives 'Y'; a number outside the table gives the same null character as mode 0.
    return m >= 0 && m < 6 ? kShadingLetters[m] : '\0';
}

bool ShadingModeFromLetter(char letter, KFbxNode::EShadingMode& mode) {
    // Starts at 1, so the null character does not match mode 0. Writing mode 0 and reading it back
    // therefore returns false and leaves mode as the caller set it.
    for (int m = 1; m < 6; ++m)
        if (kShadingLetters[m] == letter) {
            mode = static_cast<KFbxNode::EShadingMode>(m);
            return true;
        }
    return false;
}

const char* CullingText(KFbxNode::ECullingType culling) {
    const int c = static_cast<int>(culling);
    return c >= 0 && c < 3 ? kCullingTexts[c] : nullptr;
}

bool CullingFromText(const char* text, KFbxNode::ECullingType& culling) {
    if (!text) return false;
    // Exact, case-sensitive match. The position in the table is the enumerator's value, and
    // culling is left unchanged when nothing matches.
    for (int c = 0; c < 3; ++c)
        if (std::strcmp(kCullingTexts[c], text) == 0) {
            culling = static_cast<KFbxNode::ECullingType>(c);
            return true;
        }
    return false;
}

// ---- Inherit-type correction after reading ---------------------------------------------------

namespace {
// Old files stored a skeleton's "RSrs" inheritance as "Rrs" on bones whose parent is not a
// bone: such nodes (carrying the legacy mark) get "RSrs" back. Parents are examined before
// their children.
bool CorrectInheritTypes(KFbxScene& scene) {
    KFbxNode* root = scene.GetRootNode();
    // A scene without a root has nothing to correct, which counts as success.
    if (!root) return true;
    std::vector<KFbxNode*> work;
    // The root itself is not examined. Pushing in reverse makes siblings come up in their own
    // order.
    for (int i = root->GetChildCount(); i-- > 0;) work.push_back(root->GetChild(i));
    while (!work.empty()) {
        KFbxNode* n = work.back();
        work.pop_back();
        if (n->GetLegacyMark() && n->GetSkeleton() && n->GetTransformationInheritType() == eINHERIT_Rrs) {
            KFbxNode* parent = n->GetParent();
            // A marked bone with "Rrs" under a plain node is changed, while one whose parent is a
            // bone keeps "Rrs". The setter updates both the property and the transform data.
            if (!parent || !parent->GetSkeleton()) n->SetTransformationInheritType(eINHERIT_RSrs);
        }
        for (int i = n->GetChildCount(); i-- > 0;) work.push_back(n->GetChild(i));
    }
    return true;
}

// Nodes with quaternion interpolation: the "Lcl Rotation" curve node in the first
// layer of every stack of the scene interpolates as quaternions.
void UseQuaternionInterpolation(KFbxScene& scene, KFbxNode& node) {
    const KFbxProperty rot = node.FindProperty("Lcl Rotation");
    const int n = scene.GetSrcObjectCount(KFbxAnimStack::ClassId);
    for (int i = 0; i < n; ++i) {
        auto* stack = static_cast<KFbxAnimStack*>(scene.GetSrcObject(KFbxAnimStack::ClassId, i));
        // A stack without layers gives null here and is passed over, as is a layer that has no
        // curve node for the rotation.
        KFbxAnimLayer* layer = stack->GetMember<KFbxAnimLayer>(0);
        if (KFbxAnimCurveNode* cn = layer ? KFbxGetCurveNode(rot, layer, false) : nullptr)
            cn->SetRotationInterpolation(1);
    }
}

// Poses hold plain node pointers: a node being destroyed leaves every pose
// first, so that no pose is left pointing at freed memory.
// When the whole manager goes, the poses go with their nodes and need no update.
void DropFromPoses(KFbxNode& node) {
    KFbxSdkManager* manager = node.GetFbxSdkManager();
    if (manager && ManagerAccess::DestroyingAll(*manager)) return;
    KFbxPose::RemoveNodeFromAllPoses(manager, &node);
}
}  // namespace

// Core accessors that hand out nodes: the core holds them as objects.
KFbxNode* KFbxScene::GetRootNode() const { return static_cast<KFbxNode*>(mRootNode); }
// The cast relies on the manager's kNodes list holding nothing but nodes.
KFbxNode* KFbxSdkManager::GetNode(int i) const { return static_cast<KFbxNode*>(ListItem(kNodes, i)); }

// Connects the functions above to the core. Until it has run, destroyed nodes are not taken out of
// poses and the quaternion switch does not reach the curve nodes. The hooks installed before are
// replaced, not chained, and the transform-changed hook is left as it is.
void detail::InstallNodeServices() {
    SetSceneFixup(eInheritTypeCorrection, &CorrectInheritTypes);
    SetNodeQuaternionInterpolationHook(&UseQuaternionInterpolation);
    SetNodeDestroyingHook(&DropFromPoses);
}

}  // namespace fbx
