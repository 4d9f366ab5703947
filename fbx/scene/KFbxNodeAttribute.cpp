/*
 * Gives node attributes one colour and a view of the nodes using them. The colour lives only in
 * the property made by ConstructProperties, so GetColor and SetColor convert between fbxDouble3
 * and KFbxColor on each call. Users are looked up through destination connections, so no node list
 * is kept here.
 */
#include "fbx/scene/KFbxNodeAttribute.h"

#include "fbx/scene/KFbxNode.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxNodeAttribute, "NodeAttribute", "", "NodeAttribute::")

bool KFbxNodeAttribute::ConstructProperties(bool forceSet) {
    if (!KFbxObject::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "Color", DTColor3, fbxDouble3(0.8, 0.8, 0.8), forceSet);
    return true;
}

KFbxColor KFbxNodeAttribute::GetColor() const {
    const fbxDouble3 c = Color().Get<fbxDouble3>();
    return KFbxColor(c[0], c[1], c[2]);
}

bool KFbxNodeAttribute::SetColor(const KFbxColor& c) {
    KFbxProperty p = Color();
    // Without a valid property nothing is stored and the caller gets false.
    if (!p.IsValid()) return false;
    p.Set(fbxDouble3(c.mRed, c.mGreen, c.mBlue));
    return true;
}

int KFbxNodeAttribute::GetNodeCount() const { return GetDstObjectCount<KFbxNode>(); }

KFbxNode* KFbxNodeAttribute::GetNode(int index) const {
    if (index < 0 || index >= GetNodeCount()) return nullptr;
    return GetDstObject<KFbxNode>(index);
}

const char* AttributeTypeText(KFbxNodeAttribute::EAttributeType type) {
    static const char* const kTexts[] = {"Unidentified", "Null", "Marker", "Skeleton", "Mesh", "Nurb", "Patch",
                                         "Camera", "CameraStereo", "CameraSwitcher", "Light", "OpticalReference",
                                         "OpticalMarker", "NurbsCurve", "TrimNurbsSurface", "Boundary",
                                         "NurbsSurface", "Shape", "LodGroup", "Subdiv", "CachedEffect"};
    const int i = static_cast<int>(type);
    // The enum value is the table index, so order matters: 4 gives "Mesh", while -1 or 21 falls
    // back.
    return i >= 0 && i < static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0])) ? kTexts[i] : "Unidentified";
}

}  // namespace fbx
