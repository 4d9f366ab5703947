#include "fbx/scene/KFbxNode.h"

#include "fbx/core/KFbxSdkManager.h"

#include <cstring>
#include <vector>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxNode, "Model", "", "Model::")

namespace {
kFbxClassId ClassNamed(const KFbxObject& o, const char* name) { return o.GetFbxSdkManager()->FindClass(name); }
}  // namespace

bool KFbxNode::ConstructProperties(bool forceSet) {
    if (!KFbxObject::ConstructProperties(forceSet)) return false;
    const fbxDouble3 zero(0, 0, 0), one(1, 1, 1);
    auto vec = [&](const char* n, const fbxDouble3& d) { KFbxCreateTypedProperty(this, n, DTDouble3, d, forceSet); };
    auto boolean = [&](const char* n, bool d) { KFbxCreateTypedProperty(this, n, DTBool, d, forceSet); };
    auto number = [&](const char* n, double d) { KFbxCreateTypedProperty(this, n, DTNumber, d, forceSet); };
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
    if (forceSet && inherit.GetEnumCount() == 0)
        for (const char* e : {"RrSs", "RSrs", "Rrs"}) inherit.AddEnumValue(e);
    boolean("ScalingActive", false);
    vec("ScalingMin", zero);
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
    KFbxCreateTypedProperty(this, "DefaultAttributeIndex", DTInteger, -1, forceSet);
    boolean("Freeze", false);
    boolean("LODBox", false);
    const std::uint32_t anim = KFbxPropertyFlags::eANIMATABLE | KFbxPropertyFlags::eANIMATED;
    KFbxCreateTypedProperty(this, "Lcl Translation", DTLocalTranslation, zero, forceSet, anim);
    KFbxCreateTypedProperty(this, "Lcl Rotation", DTLocalRotation, zero, forceSet, anim);
    KFbxCreateTypedProperty(this, "Lcl Scaling", DTLocalScaling, one, forceSet, anim);
    KFbxCreateTypedProperty(this, "Visibility", DTVisibility, 1.0, forceSet, anim);
    return true;
}

KFbxNode* KFbxNode::GetParent() const { return GetDstObject<KFbxNode>(0); }

bool KFbxNode::AddChild(KFbxNode* child) {
    if (!child || child == this || child->GetFbxSdkManager() != GetFbxSdkManager()) return false;
    // A node with children may be an ancestor of this one: refuse cycles.
    if (child->GetChildCount() > 0)
        for (KFbxNode* a = GetParent(); a; a = a->GetParent())
            if (a == child) return false;
    if (KFbxNode* old = child->GetParent()) old->DisconnectSrcObject(child);
    return ConnectSrcObject(child);
}

KFbxNode* KFbxNode::RemoveChild(KFbxNode* child) {
    if (!child || child->GetParent() != this) return nullptr;
    return DisconnectSrcObject(child) ? child : nullptr;
}

int KFbxNode::GetChildCount(bool recursive) const {
    const int n = GetSrcObjectCount<KFbxNode>();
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

KFbxNode* KFbxNode::FindChild(const char* name, bool recursive) const {
    if (!name) return nullptr;
    std::vector<const KFbxNode*> work{this};
    while (!work.empty()) {
        const KFbxNode* p = work.back();
        work.pop_back();
        const int c = p->GetChildCount();
        for (int i = 0; i < c; ++i)
            if (std::strcmp(p->GetChild(i)->GetName(), name) == 0) return p->GetChild(i);
        if (!recursive) return nullptr;
        for (int i = c; i-- > 0;) work.push_back(p->GetChild(i));
    }
    return nullptr;
}

int KFbxNode::GetNodeAttributeCount() const {
    const kFbxClassId id = ClassNamed(*this, "KFbxNodeAttribute");
    return id.IsValid() ? GetSrcObjectCount(id) : 0;
}

KFbxObject* KFbxNode::GetNodeAttributeObjectByIndex(int index) const {
    const kFbxClassId id = ClassNamed(*this, "KFbxNodeAttribute");
    return id.IsValid() ? GetSrcObject(id, index) : nullptr;
}

int KFbxNode::GetDefaultNodeAttributeIndex() const { return FindProperty("DefaultAttributeIndex").Get<int>(); }

bool KFbxNode::SetDefaultNodeAttributeIndex(int index) {
    if (index < -1 || index >= GetNodeAttributeCount()) return false;
    return FindProperty("DefaultAttributeIndex").Set(index) || GetDefaultNodeAttributeIndex() == index;
}

KFbxObject* KFbxNode::GetNodeAttributeObject() const {
    const int i = GetDefaultNodeAttributeIndex();
    return i >= 0 && i < GetNodeAttributeCount() ? GetNodeAttributeObjectByIndex(i) : nullptr;
}

bool KFbxNode::AddNodeAttributeObject(KFbxObject* attribute) {
    const kFbxClassId id = ClassNamed(*this, "KFbxNodeAttribute");
    if (!attribute || !id.IsValid() || !attribute->IsRuntime(id) || IsConnectedSrcObject(attribute)) return false;
    if (!ConnectSrcObject(attribute)) return false;
    if (GetDefaultNodeAttributeIndex() < 0) FindProperty("DefaultAttributeIndex").Set(0);
    return true;
}

int KFbxNode::GetMaterialCount() const {
    const kFbxClassId id = ClassNamed(*this, "KFbxSurfaceMaterial");
    return id.IsValid() ? GetSrcObjectCount(id) : 0;
}

KFbxObject* KFbxNode::GetMaterialObject(int index) const {
    const kFbxClassId id = ClassNamed(*this, "KFbxSurfaceMaterial");
    return id.IsValid() ? GetSrcObject(id, index) : nullptr;
}

int KFbxNode::AddMaterialObject(KFbxObject* material) {
    const kFbxClassId id = ClassNamed(*this, "KFbxSurfaceMaterial");
    if (!material || !id.IsValid() || !material->IsRuntime(id) || IsConnectedSrcObject(material)) return -1;
    if (!ConnectSrcObject(material)) return -1;
    return GetMaterialCount() - 1;
}

bool KFbxNode::GetVisibility() const {
    KFbxProperty p = FindProperty("Visibility");
    return p.IsValid() && p.Get<double>() != 0.0;
}

void KFbxNode::SetVisibility(bool visible) {
    FindProperty("Visibility").Set(visible ? 1.0 : 0.0);
    FindProperty("Show").Set(visible);
}

const char* KFbxNode::GetTypeName() const {
    KFbxObject* a = GetNodeAttributeObject();
    return a ? a->GetTypeName() : "Null";
}

bool KFbxNode::IsOwnedSource(const KFbxObject& s, bool recursive) const {
    if (s.IsRuntime(KFbxNode::ClassId)) return recursive;
    const kFbxClassId attr = ClassNamed(*this, "KFbxNodeAttribute");
    if (attr.IsValid() && s.IsRuntime(attr)) return s.GetDstObjectCount(KFbxNode::ClassId) < 2;
    for (const char* owned : {"KFbxConstraint", "KFbxDeformer"}) {
        const kFbxClassId id = ClassNamed(*this, owned);
        if (id.IsValid() && s.IsRuntime(id)) return true;
    }
    return false;
}

}  // namespace fbx
