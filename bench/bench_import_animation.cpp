// Import of characters: a scene of 60 bones whose nine transform curves have
// 2,000 keys each, written once as an FBX 7 file; reading it (importer into
// a scene) against converting the read scene into the host graph (nodes,
// channels). And one frame of a skinned mesh of 100,000 vertices with four
// bone influences each (bone matrices in skeleton space and the deformation
// of vertices and normals), on one core.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxSkeleton.h"
#include "koru/Geode.h"
#include "koru/Notify.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/RigGeometry.h"
#include "koruAnimation/Skeleton.h"
#include "plugin/ReaderWriterFBX.h"

namespace {

// The written character and the skinned strip both take their bone count from here, and the keys
// counter multiplies it by nine curves and kKeys: 60 * 9 * 2000 = 1,080,000. The strip's weighting
// needs more than four bones.
constexpr int kBones = 60;
constexpr int kKeys = 2000;

// Builds the scene on the first call and keeps the path in a static, so both character benchmarks
// and the cleanup in main share one file. The process id in the name keeps parallel runs apart. An
// empty result means the write failed, and the next call then tries again from the start.
std::string characterFile() {
    static std::string path;
    if (!path.empty()) return path;
    path = "/tmp/koru_bench_character_" + std::to_string(::getpid()) + ".fbx";
    fbx::KFbxSdkManager* m = fbx::KFbxSdkManager::Create();
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(m, "");
    fbx::KFbxAnimStack* stack = fbx::KFbxAnimStack::Create(scene, "Run");
    fbx::KFbxAnimLayer* layer = fbx::KFbxAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    fbx::KFbxNode* parent = scene->GetRootNode();
    const char* props[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    const char* axes[3] = {"X", "Y", "Z"};
    for (int b = 0; b < kBones; ++b) {
        fbx::KFbxNode* n = fbx::KFbxNode::Create(scene, ("bone" + std::to_string(b)).c_str());
        fbx::KFbxSkeleton* s = fbx::KFbxSkeleton::Create(scene, "");
        s->SetSkeletonType(fbx::KFbxSkeleton::eLIMB_NODE);
        n->SetNodeAttribute(s);
        // The node has to be attached before parent moves on. Bones 0 to 5 form one chain; after
        // bone 5 parent is the root again, so bone 6 starts the next limb.
        parent->AddChild(n);
        // A chain of 6 bones per limb, 10 limbs.
        parent = (b % 6 == 5) ? scene->GetRootNode() : n;
        for (int p = 0; p < 3; ++p)
            for (int a = 0; a < 3; ++a) {
                // Three properties times three axes give the nine curves of a bone, all on the one
                // layer of the stack.
                fbx::KFbxAnimCurve* c = fbx::KFbxGetCurve(n->FindProperty(props[p]), layer, axes[a], true);
                c->KeyModifyBegin();
                for (int k = 0; k < kKeys; ++k) {
                    fbx::KTime t;
                    // Keys lie 1/30 s apart, so the last one (k = 1999) is at about 66.6 s.
                    t.SetSecondDouble(k / 30.0);
                    const int i = c->KeyAdd(t);
                    // The 1.0 centres scaling curves on one, the others on zero. With b = 0, a = 0
                    // and k = 0, translation starts at 0 and scaling at 1. Bone and axis shift the
                    // phase so that neighbouring curves differ.
                    const float v = float((p == 2 ? 1.0 : 0.0) + std::sin(0.01 * k + b + a));
                    c->KeySet(i, t, v, fbx::KFCURVE_INTERPOLATION_CUBIC, fbx::KFCURVE_TANGENT_AUTO);
                }
                c->KeyModifyEnd();
            }
    }
    fbx::KFbxExporter* e = fbx::KFbxExporter::Create(m, "");
    // Export runs only if Initialize succeeded. Either failure clears the static path, which is
    // what callers test.
    if (!e->Initialize(path.c_str(), -1) || !e->Export(scene)) path = "";
    m->Destroy();
    return path;
}

// The scene is created through the manager, so whoever receives this destroys the manager and
// nothing else. Only manager tells success: after a failed import it is null while scene still
// holds its old value.
struct Imported {
    fbx::KFbxSdkManager* manager = nullptr;
    fbx::KFbxScene* scene = nullptr;
};

// Reads the file into a new manager and scene at each call. On failure it destroys the manager
// itself, so the caller has nothing to clean up.
Imported importCharacter(const std::string& path) {
    Imported r;
    r.manager = fbx::KFbxSdkManager::Create();
    fbx::KFbxIOSettings* ios = fbx::KFbxIOSettings::Create(r.manager, "IOSRoot");
    r.manager->SetIOSettings(ios);
    r.scene = fbx::KFbxScene::Create(r.manager, "");
    fbx::KFbxImporter* imp = fbx::KFbxImporter::Create(r.manager, "");
    if (!imp->Initialize(path.c_str(), -1, ios) || !imp->Import(r.scene)) {
        r.manager->Destroy();
        r.manager = nullptr;
    }
    return r;
}

// Gives the benchmark a public way to the inherited convertScene, so a scene already in memory is
// converted without the reading step.
class Converter : public ReaderWriterFBX {
public:
    ReadResult convert(fbx::KFbxSdkManager& m, fbx::KFbxScene& s) { return convertScene(m, s, "c.fbx", "c.fbx", nullptr, true); }

protected:
    // Being protected, this rules out stack objects and a plain delete from outside; instances are
    // made with new and held by a ref_ptr.
    ~Converter() override = default;
};

void BM_ReadCharacter(benchmark::State& state) {
    const std::string path = characterFile();
    if (path.empty()) {
        state.SkipWithError("cannot write the character file");
        return;
    }
    for (auto _ : state) {
        // Creating and destroying the manager lies inside the timed loop, so the figure covers the
        // whole life of an imported scene, not just the parsing.
        Imported r = importCharacter(path);
        if (!r.manager) {
            state.SkipWithError("import failed");
            return;
        }
        r.manager->Destroy();
    }
    state.counters["keys"] = double(kBones) * 9 * kKeys;
}
BENCHMARK(BM_ReadCharacter)->Unit(benchmark::kMillisecond);

void BM_ConvertCharacter(benchmark::State& state) {
    const std::string path = characterFile();
    // Imported once, outside the timing. Each iteration converts this same scene, so the
    // conversion must leave it fit for another pass.
    Imported r = path.empty() ? Imported() : importCharacter(path);
    if (!r.manager) {
        state.SkipWithError("import failed");
        return;
    }
    // Keeps messages below the fatal level from being printed during the timed loop. The level is
    // not restored afterwards.
    koru::setNotifyLevel(koru::FATAL);
    koru::ref_ptr<Converter> converter = new Converter;
    unsigned channels = 0;
    for (auto _ : state) {
        ReaderWriterFBX::ReadResult result = converter->convert(*r.manager, *r.scene);
        if (!result.validNode()) {
            state.SkipWithError("conversion failed");
            // Leaves by break, not return, so that the manager is still destroyed after the loop.
            break;
        }
        // The animations are reached through the update callback of the graph's root. If it has
        // another type or is absent, the cast gives null and the channels counter shows 0.
        auto* manager = dynamic_cast<koruAnimation::BasicAnimationManager*>(result.getNode()->getUpdateCallback());
        // Cleared each time so that the counter describes one conversion, not the sum of them.
        channels = 0;
        if (manager)
            for (const auto& a : manager->getAnimationList()) channels += a->getNumChannels();
        benchmark::DoNotOptimize(channels);
    }
    state.counters["channels"] = channels;
    r.manager->Destroy();
}
BENCHMARK(BM_ConvertCharacter)->Unit(benchmark::kMillisecond);

// 100,000 vertices along a strip, each weighted to four of 60 bones.
void BM_SkinnedFrame(benchmark::State& state) {
    const unsigned kVertices = 100000;
    koru::ref_ptr<koruAnimation::Skeleton> skeleton = new koruAnimation::Skeleton;
    std::vector<koru::ref_ptr<koruAnimation::Bone>> bones;
    koru::Group* parent = skeleton.get();
    for (int b = 0; b < kBones; ++b) {
        koru::ref_ptr<koruAnimation::Bone> bone = new koruAnimation::Bone("b" + std::to_string(b));
        bone->setMatrix(koru::Matrixd::rotate(0.01 * b, koru::Vec3d(0, 0, 1)) * koru::Matrixd::translate(0, 1, 0));
        koru::Matrixd bind;
        // The inverse bind matrix moves bone b's place on the strip back to the origin: for bone 7
        // it is a shift of -7 in y. Strip heights run from 0 to just under kBones to suit.
        bind.makeTranslate(0, -double(b), 0);
        bone->setInvBindMatrixInSkeletonSpace(bind);
        parent->addChild(bone.get());
        // Here all bones hang in one chain, unlike the ten limbs of the file, so a turn of bone 10
        // carries on to the 49 bones below it.
        parent = bone.get();
        bones.push_back(bone);
    }
    koru::ref_ptr<koru::Vec3Array> v = new koru::Vec3Array(kVertices);
    koru::ref_ptr<koru::Vec3Array> n = new koru::Vec3Array(kVertices);
    for (unsigned i = 0; i < kVertices; ++i) {
        (*v)[i] = koru::Vec3f(float(i % 7), float(i) * (kBones / float(kVertices)), 0.0f);
        (*n)[i] = koru::Vec3f(1, 0, 0);
    }
    koru::ref_ptr<koru::Geometry> source = new koru::Geometry;
    source->setVertexArray(v.get());
    source->setNormalArray(n.get(), koru::Geometry::BIND_PER_VERTEX);
    koru::ref_ptr<koruAnimation::RigGeometry> rig = new koruAnimation::RigGeometry;
    rig->setSourceGeometry(source.get());
    rig->copyFrom(*source);
    rig->setInfluenceMap(new koruAnimation::VertexInfluenceMap);
    for (unsigned i = 0; i < kVertices; ++i) {
        // Maps the strip evenly onto first bones 0 to 55, so b0 + 3 stays below kBones. Vertex
        // 50000 gives 50000 * 56 / 100000 = 28 and hangs on b28 to b31. The four weights of 0.25
        // add up to 1, and the names must match those given to the bones above.
        const int b0 = int(i * (kBones - 4) / kVertices);
        for (int k = 0; k < 4; ++k)
            rig->getInfluenceMap()->getOrCreate("b" + std::to_string(b0 + k)).push_back({i, 0.25f});
    }
    koru::ref_ptr<koru::Geode> geode = new koru::Geode;
    geode->addDrawable(rig.get());
    skeleton->addChild(geode.get());
    double angle = 0.0;
    for (auto _ : state) {
        // Every iteration sets a new pose, so no result of the previous frame can stand in for the
        // work.
        angle += 0.001;
        bones[10]->setMatrix(koru::Matrixd::rotate(angle, koru::Vec3d(0, 0, 1)) * koru::Matrixd::translate(0, 1, 0));
        benchmark::DoNotOptimize(skeleton->updateBonesAndSkins());
    }
    state.counters["vertices"] = kVertices;
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinnedFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Returns the stored path once a benchmark has written the file, so removal comes after all
    // runs have finished with it.
    const std::string path = characterFile();
    if (!path.empty()) std::remove(path.c_str());
    return 0;
}
