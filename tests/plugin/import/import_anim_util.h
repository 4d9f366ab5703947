#pragma once
// Helpers for the animation and deformation tests: convert a scene held in
// memory (so the document stays available for comparison), play one of its
// animations, run an update traversal and read world matrices and vertices.
#include <map>
#include <string>
#include <vector>

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Group.h"
#include "koru/Matrixd.h"
#include "koru/Transform.h"
#include "koru/UpdateVisitor.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruAnimation/VertexArrayAccess.h"
#include "plugin/ReaderWriterFBX.h"

namespace animtest {

// Runs the plug-in's conversion of an imported scene without touching files.
class Converter : public ReaderWriterFBX {
public:
    ReadResult convert(fbx::KFbxSdkManager& manager, fbx::KFbxScene& scene, const std::string& name = "scene.fbx") {
        return convertScene(manager, scene, name, name, nullptr, false);
    }

protected:
    ~Converter() override = default;
};

inline koru::ref_ptr<koru::Node> convert(fbx::KFbxSdkManager& manager, fbx::KFbxScene& scene) {
    koru::ref_ptr<Converter> c = new Converter;
    ReaderWriterFBX::ReadResult r = c->convert(manager, scene);
    return r.success() ? r.getNode() : nullptr;
}

// The correction the import applies to the scene's axes (row vectors).
inline koru::Matrixd correction(fbx::KFbxScene& scene) {
    pluginfbx::ImportFinish f;
    pluginfbx::setAxisCorrection(f, scene);
    return f.correctAxes ? pluginfbx::axisCorrectionMatrix(f.upAxis, f.upSign, f.leftHanded) : koru::Matrixd();
}

inline koruAnimation::BasicAnimationManager* managerOf(koru::Node* root) {
    return root ? dynamic_cast<koruAnimation::BasicAnimationManager*>(root->getUpdateCallback()) : nullptr;
}

// Plays the named animation (the first without a name) from time 0, holding
// its last pose past its end. False when there is no such animation.
inline bool play(koru::Node* root, const std::string& name = std::string()) {
    koruAnimation::BasicAnimationManager* m = managerOf(root);
    if (!m || m->getAnimationList().empty()) return false;
    koruAnimation::Animation* a = name.empty() ? m->getAnimationList().front().get() : m->findAnimation(name);
    if (!a) return false;
    m->stopAll();
    a->setPlayMode(koruAnimation::Animation::STAY);
    return m->playAnimationFrom(a, 0.0);
}

inline void update(koru::Node* root, double time) {
    koru::ref_ptr<koru::UpdateVisitor> uv = new koru::UpdateVisitor;
    uv->setSimulationTime(time);
    root->accept(*uv);
}

struct Placed {
    koru::Node* node;
    koru::Matrixd world;  // local-to-world, row vectors
};

// Every node below root (root included) with its world matrix, depth first.
inline std::vector<Placed> placeAll(koru::Node* root) {
    std::vector<Placed> out;
    std::vector<Placed> stack{{root, koru::Matrixd()}};
    while (!stack.empty()) {
        Placed p = stack.back();
        stack.pop_back();
        if (koru::Transform* t = p.node->asTransform()) t->computeLocalToWorldMatrix(p.world, nullptr);
        out.push_back(p);
        if (koru::Group* g = p.node->asGroup())
            for (unsigned i = g->getNumChildren(); i-- > 0;)
                if (g->getChild(i)) stack.push_back({g->getChild(i), p.world});
    }
    return out;
}

struct PlacedGeometry {
    koru::Geometry* geometry;
    koru::Matrixd world;
};

inline std::vector<PlacedGeometry> geometries(koru::Node* root) {
    std::vector<PlacedGeometry> out;
    for (const Placed& p : placeAll(root))
        if (koru::Geode* geode = p.node->asGeode())
            for (unsigned i = 0; i < geode->getNumDrawables(); ++i)
                if (auto* g = dynamic_cast<koru::Geometry*>(geode->getDrawable(i))) out.push_back({g, p.world});
    return out;
}

inline koru::Vec3d transformPoint(const koru::Vec3d& p, const koru::Matrixd& m) {
    return koru::Vec3d(p[0] * m(0, 0) + p[1] * m(1, 0) + p[2] * m(2, 0) + m(3, 0),
                       p[0] * m(0, 1) + p[1] * m(1, 1) + p[2] * m(2, 1) + m(3, 1),
                       p[0] * m(0, 2) + p[1] * m(1, 2) + p[2] * m(2, 2) + m(3, 2));
}

inline koru::Vec3d vertex(const koru::Geometry& g, unsigned i) {
    return koruAnimation::detail::readVec3(*g.getVertexArray(), i);
}

// Largest difference of two matrices relative to the larger magnitude of
// the two (at least 1).
inline double relativeDifference(const koru::Matrixd& a, const koru::Matrixd& b) {
    double diff = 0.0, scale = 1.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            diff = std::max(diff, std::fabs(a(i, j) - b(i, j)));
            scale = std::max(scale, std::max(std::fabs(a(i, j)), std::fabs(b(i, j))));
        }
    return diff / scale;
}

}  // namespace animtest
