#pragma once
// What a node is: the base of every object that a KFbxNode carries as its attribute
// (null, marker, skeleton, camera, light, geometry...). An attribute is a source of the
// nodes that use it; one attribute may be shared by several nodes.
#include "fbx/core/KFbxColor.h"
#include "fbx/core/KFbxObject.h"

namespace fbx {

class KFbxNode;

class KFbxNodeAttribute : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxNodeAttribute, KFbxObject)
public:
    // The attribute kind each class reports; the numbers are the file and converter values.
    enum EAttributeType {
        eUNIDENTIFIED = 0,  // the base, layer containers and plain geometry
        eNULL = 1,
        eMARKER = 2,
        eSKELETON = 3,
        eMESH = 4,
        eNURB = 5,
        ePATCH = 6,
        eCAMERA = 7,
        eCAMERA_STEREO = 8,
        eCAMERA_SWITCHER = 9,
        eLIGHT = 10,
        eOPTICAL_REFERENCE = 11,
        eOPTICAL_MARKER = 12,  // reported by no class
        eNURBS_CURVE = 13,
        eTRIM_NURBS_SURFACE = 14,
        eBOUNDARY = 15,
        eNURBS_SURFACE = 16,
        eSHAPE = 17,
        eLODGROUP = 18,
        eSUBDIV = 19,
        eCACHED_EFFECT = 20,
    };

    virtual EAttributeType GetAttributeType() const { return eUNIDENTIFIED; }

    // "Color" (Color, 0.8, 0.8, 0.8).
    KFbxProperty Color() const { return FindProperty("Color"); }
    KFbxColor GetColor() const;
    bool SetColor(const KFbxColor& c);

    // Nodes using this attribute: its destinations of class KFbxNode, in connection order.
    int GetNodeCount() const;
    // Nothing when the index is outside the node count.
    KFbxNode* GetNode(int index = 0) const;

protected:
    KFbxNodeAttribute(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
};

// Text of an attribute type ("Mesh", "Camera"...; "Unidentified" for 0 and unknown values),
// for diagnostics.
const char* AttributeTypeText(KFbxNodeAttribute::EAttributeType type);

}  // namespace fbx
