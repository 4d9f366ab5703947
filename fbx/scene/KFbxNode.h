#pragma once
// Element of a scene's hierarchy. Parent, children, node attributes and materials are
// connections: children are the node's KFbxNode sources, in connection order.
#include "fbx/core/KFbxObject.h"

namespace fbx {

class KFbxNode : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxNode, KFbxObject)
public:
    // Hierarchy.
    KFbxNode* GetParent() const;
    // Moves `child` under this node (appended after the existing children). False for a
    // missing child, this node itself, or one of this node's ancestors.
    bool AddChild(KFbxNode* child);
    // Disconnects a child; returns it, or nothing when it was not a child.
    KFbxNode* RemoveChild(KFbxNode* child);
    // With recursive, every descendant is counted.
    int GetChildCount(bool recursive = false) const;
    KFbxNode* GetChild(int index) const;
    // First child (or descendant, depth first) with exactly that name.
    KFbxNode* FindChild(const char* name, bool recursive = true) const;

    // Node attributes: sources of class KFbxNodeAttribute (when that class is registered).
    int GetNodeAttributeCount() const;
    KFbxObject* GetNodeAttributeObjectByIndex(int index) const;
    // The default attribute ("DefaultAttributeIndex"), or nothing.
    KFbxObject* GetNodeAttributeObject() const;
    int GetDefaultNodeAttributeIndex() const;
    bool SetDefaultNodeAttributeIndex(int index);
    // Connects an attribute; refuses a missing one or one already connected.
    bool AddNodeAttributeObject(KFbxObject* attribute);

    // Materials: sources of class KFbxSurfaceMaterial (when registered).
    int GetMaterialCount() const;
    KFbxObject* GetMaterialObject(int index) const;
    // Index of the new material, or -1 when it was already connected (or is missing).
    int AddMaterialObject(KFbxObject* material);

    bool GetVisibility() const;
    void SetVisibility(bool visible);

    const char* GetTypeName() const override;
    bool IsOwnedSource(const KFbxObject& source, bool recursive) const override;

protected:
    KFbxNode(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
};

}  // namespace fbx
