#pragma once
// Turns parametric surfaces and polygon meshes of a node into triangle meshes in
// place, carrying layers, pivot, shapes (with their weight animation) and skins over.
#include "fbx/core/KFbxSdkManager.h"

namespace fbx {

class KFbxNode;
class KFbxMesh;
class KFbxPatch;
class KFbxNurb;
class KFbxGeometry;

class KFbxGeometryConverter {
public:
    explicit KFbxGeometryConverter(KFbxSdkManager* manager) : mManager(manager) {}

    // Replaces the node's mesh, patch, NURB or NURBS-surface attribute by a triangle
    // mesh (the old attribute is destroyed). False, nothing changed, for any other
    // attribute or none.
    bool TriangulateInPlace(KFbxNode* node);
    // New meshes (null on failure); the source is left alone.
    KFbxMesh* TriangulateMesh(const KFbxMesh* mesh);
    KFbxMesh* TriangulatePatch(const KFbxPatch* patch);
    KFbxMesh* TriangulateNurb(const KFbxNurb* nurb);
    // Replaces a NURBS-surface attribute of the node by an equivalent KFbxNurb.
    bool ConvertNurbsSurfaceToNurbInPlace(KFbxNode* node);

    // Shape weight curves (or values) of old copied to the same shape indexes of neu.
    static void TransferShapeAnimation(const KFbxGeometry& old, KFbxGeometry& neu);

    // Text of the last failure ("" after a success).
    const char* GetLastErrorString() const { return mError; }

private:
    KFbxSdkManager* mManager;
    const char* mError = "";
};

}  // namespace fbx
