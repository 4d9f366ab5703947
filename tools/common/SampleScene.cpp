/*
 * Builds a fixed scene graph in memory, with no input and no file access. makeSampleScene creates
 * the root and hangs two branches under it: a shifted triangle from makeTriangle and a skeleton
 * whose bones come from makeBone. An animation manager on the root then drives one bone through
 * names, so the channel's strings have to match those makeBone uses. The helpers return ref_ptr,
 * which keeps each new object alive until a parent holds it.
 */
#include "SampleScene.h"

#include "koru/Array.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Group.h"
#include "koru/Material.h"
#include "koru/MatrixTransform.h"
#include "koru/PrimitiveSet.h"
#include "koru/StateSet.h"
#include "koruAnimation/Animation.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/Channel.h"
#include "koruAnimation/Skeleton.h"
#include "koruAnimation/StackedRotateAxisElement.h"
#include "koruAnimation/StackedTranslateElement.h"
#include "koruAnimation/UpdateBone.h"

namespace korutools {

namespace {

// Vertices, normals and texture coordinates each have three entries, matching the three vertices
// the DrawArrays covers; change them together. The material sits on the geode's state set, not on
// the geometry.
koru::ref_ptr<koru::Geode> makeTriangle()
{
    koru::ref_ptr<koru::Geometry> geometry = new koru::Geometry();
    geometry->setName("triangle mesh");
    koru::ref_ptr<koru::Vec3Array> vertices = new koru::Vec3Array();
    vertices->push_back(koru::Vec3f(0, 0, 0));
    vertices->push_back(koru::Vec3f(1, 0, 0));
    vertices->push_back(koru::Vec3f(0, 1, 0));
    koru::ref_ptr<koru::Vec3Array> normals = new koru::Vec3Array();
    for (int i = 0; i < 3; ++i) normals->push_back(koru::Vec3f(0, 0, 1));
    koru::ref_ptr<koru::Vec2Array> texCoords = new koru::Vec2Array();
    texCoords->push_back(koru::Vec2f(0, 0));
    texCoords->push_back(koru::Vec2f(1, 0));
    texCoords->push_back(koru::Vec2f(0, 1));
    geometry->setVertexArray(vertices.get());
    geometry->setNormalArray(normals.get(), koru::Geometry::BIND_PER_VERTEX);
    geometry->setTexCoordArray(0, texCoords.get());
    geometry->addPrimitiveSet(new koru::DrawArrays(koru::PrimitiveSet::TRIANGLES, 0, 3));

    koru::ref_ptr<koru::Material> material = new koru::Material();
    material->setName("red");
    material->setDiffuse(koru::Material::FRONT_AND_BACK, koru::Vec4f(0.8f, 0.1f, 0.1f, 1.0f));
    material->setShininess(koru::Material::FRONT_AND_BACK, 20.0f);

    koru::ref_ptr<koru::Geode> geode = new koru::Geode();
    geode->setName("triangle");
    geode->addDrawable(geometry.get());
    geode->getOrCreateStateSet()->setAttribute(material.get());
    return geode;
}

// The offset goes in twice: as the bone's own matrix, which holds before any update, and as the
// translate element, from which the update callback rebuilds the matrix. If they differed, the
// bone would jump at the first update.
koru::ref_ptr<koruAnimation::Bone> makeBone(const std::string& name, const koru::Vec3f& offset)
{
    koru::ref_ptr<koruAnimation::Bone> bone = new koruAnimation::Bone(name);
    koru::ref_ptr<koruAnimation::UpdateBone> update = new koruAnimation::UpdateBone(name);
    update->getStackedTransforms().push_back(new koruAnimation::StackedTranslateElement("translate", offset));
    update->getStackedTransforms().push_back(
        new koruAnimation::StackedRotateAxisElement("rotateZ", koru::Vec3d(0, 0, 1), 0.0));
    bone->setUpdateCallback(update.get());
    bone->setMatrix(koru::Matrixd::translate(offset[0], offset[1], offset[2]));
    return bone;
}

}  // namespace

koru::ref_ptr<koru::Node> makeSampleScene()
{
    koru::ref_ptr<koru::Group> root = new koru::Group();
    root->setName("sample");

    koru::ref_ptr<koru::MatrixTransform> offset = new koru::MatrixTransform(koru::Matrixd::translate(0, 0, -2));
    offset->setName("offset");
    offset->addChild(makeTriangle().get());
    root->addChild(offset.get());

    koru::ref_ptr<koruAnimation::Skeleton> skeleton = new koruAnimation::Skeleton();
    skeleton->setName("skeleton");
    skeleton->setDefaultUpdateCallback();
    koru::ref_ptr<koruAnimation::Bone> arm = makeBone("arm", koru::Vec3f(0, 0, 0));
    // The hand sits one unit up the arm's Y axis, so at the end of the quarter turn it has moved
    // from (0, 1, 0) to (-1, 0, 0).
    arm->addChild(makeBone("hand", koru::Vec3f(0, 1, 0)).get());
    skeleton->addChild(arm.get());
    root->addChild(skeleton.get());

    // The arm swings a quarter turn about Z in one second.
    koru::ref_ptr<koruAnimation::FloatLinearChannel> swing = new koruAnimation::FloatLinearChannel();
    // Both names are lookup keys: the target is the name given to the bone's UpdateBone, and the
    // channel name is that of its rotate element.
    swing->setName("rotateZ");
    swing->setTargetName("arm");
    swing->getOrCreateKeyframeContainer()->push_back(koruAnimation::FloatKeyframe(0.0, 0.0f));
    swing->getOrCreateKeyframeContainer()->push_back(koruAnimation::FloatKeyframe(1.0, 1.5707964f));
    koru::ref_ptr<koruAnimation::Animation> wave = new koruAnimation::Animation();
    wave->setName("wave");
    wave->addChannel(swing.get());

    koru::ref_ptr<koruAnimation::BasicAnimationManager> manager = new koruAnimation::BasicAnimationManager();
    manager->registerAnimation(wave.get());
    // Linking comes after the animation is registered and the skeleton is attached, since it
    // matches channels to callbacks found below the root.
    manager->link(root.get());
    root->setUpdateCallback(manager.get());
    return root;
}

}  // namespace korutools
