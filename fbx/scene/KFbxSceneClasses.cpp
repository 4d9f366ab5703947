// The scene layer's classes, in the order they are registered.
#include "fbx/scene/KFbxSceneLayer.h"

#include "fbx/scene/KFbxBlendShape.h"
#include "fbx/scene/KFbxBoundary.h"
#include "fbx/scene/KFbxCachedEffect.h"
#include "fbx/scene/KFbxCamera.h"
#include "fbx/scene/KFbxCameraSwitcher.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxDeformer.h"
#include "fbx/scene/KFbxGeometry.h"
#include "fbx/scene/KFbxGeometryBase.h"
#include "fbx/scene/KFbxGeometryWeightedMap.h"
#include "fbx/scene/KFbxLayerContainer.h"
#include "fbx/scene/KFbxLayeredTexture.h"
#include "fbx/scene/KFbxLight.h"
#include "fbx/scene/KFbxLodGroup.h"
#include "fbx/scene/KFbxMarker.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxNull.h"
#include "fbx/scene/KFbxNurb.h"
#include "fbx/scene/KFbxNurbsCurve.h"
#include "fbx/scene/KFbxNurbsSurface.h"
#include "fbx/scene/KFbxOpticalReference.h"
#include "fbx/scene/KFbxPatch.h"
#include "fbx/scene/KFbxPose.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkeleton.h"
#include "fbx/scene/KFbxSkin.h"
#include "fbx/scene/KFbxSubDeformer.h"
#include "fbx/scene/KFbxSurfaceLambert.h"
#include "fbx/scene/KFbxSurfaceMaterial.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"
#include "fbx/scene/KFbxTrimNurbsSurface.h"
#include "fbx/scene/KFbxVideo.h"

namespace fbx::detail {

// Appends the definitions of 36 classes in alphabetical order to the list it is given. Nothing is
// cleared or checked for duplicates, so entries already present stay in front, and a second call
// on the same list would add all 36 again. A new scene class needs its header included above and a
// line here, in its alphabetical place to keep the pattern.
void AddSceneClasses(std::vector<ClassDefinition>& definitions) {
    definitions.push_back(KFbxBlendShape::Definition());
    // Has no include of its own name above; its declaration arrives through the other headers.
    definitions.push_back(KFbxBlendShapeChannel::Definition());
    definitions.push_back(KFbxBoundary::Definition());
    definitions.push_back(KFbxCachedEffect::Definition());
    definitions.push_back(KFbxCamera::Definition());
    definitions.push_back(KFbxCameraSwitcher::Definition());
    definitions.push_back(KFbxCluster::Definition());
    definitions.push_back(KFbxDeformer::Definition());
    // The order does not put bases first: KFbxGeometry precedes KFbxGeometryBase, which it derives
    // from. Whatever reads the list must not expect a parent to have come earlier.
    definitions.push_back(KFbxGeometry::Definition());
    definitions.push_back(KFbxGeometryBase::Definition());
    definitions.push_back(KFbxGeometryWeightedMap::Definition());
    definitions.push_back(KFbxLayerContainer::Definition());
    definitions.push_back(KFbxLayeredTexture::Definition());
    definitions.push_back(KFbxLight::Definition());
    definitions.push_back(KFbxLodGroup::Definition());
    definitions.push_back(KFbxMarker::Definition());
    definitions.push_back(KFbxMesh::Definition());
    definitions.push_back(KFbxNode::Definition());
    definitions.push_back(KFbxNodeAttribute::Definition());
    definitions.push_back(KFbxNull::Definition());
    definitions.push_back(KFbxNurb::Definition());
    definitions.push_back(KFbxNurbsCurve::Definition());
    definitions.push_back(KFbxNurbsSurface::Definition());
    definitions.push_back(KFbxOpticalReference::Definition());
    definitions.push_back(KFbxPatch::Definition());
    definitions.push_back(KFbxPose::Definition());
    // Derives from KFbxGeometryBase, so here the base does come earlier; the alphabet decides, not
    // the hierarchy.
    definitions.push_back(KFbxShape::Definition());
    definitions.push_back(KFbxSkeleton::Definition());
    definitions.push_back(KFbxSkin::Definition());
    definitions.push_back(KFbxSubDeformer::Definition());
    definitions.push_back(KFbxSurfaceLambert::Definition());
    definitions.push_back(KFbxSurfaceMaterial::Definition());
    definitions.push_back(KFbxSurfacePhong::Definition());
    definitions.push_back(KFbxTexture::Definition());
    definitions.push_back(KFbxTrimNurbsSurface::Definition());
    definitions.push_back(KFbxVideo::Definition());
}

// Runs the two installers, geometry before node. There is no guard here against repeated calls,
// and neither installer returns a result, so the caller gets no status and decides how often this
// runs.
void InstallSceneServices() {
    InstallGeometryFixups();
    InstallNodeServices();
}

}  // namespace fbx::detail
