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
#include "bench_file_fbx7.h"

namespace {

using benchfile::kBones;
using benchfile::kKeys;

// The shared character file (bench_file_fbx7.h).
std::string characterFile() { return benchfile::CharacterPath(true); }

struct Imported {
    fbx::KFbxSdkManager* manager = nullptr;
    fbx::KFbxScene* scene = nullptr;
};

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

class Converter : public ReaderWriterFBX {
public:
    ReadResult convert(fbx::KFbxSdkManager& m, fbx::KFbxScene& s) { return convertScene(m, s, "c.fbx", "c.fbx", nullptr, true); }

protected:
    ~Converter() override = default;
};

void BM_ReadCharacter(benchmark::State& state) {
    const std::string path = characterFile();
    if (path.empty()) {
        state.SkipWithError("cannot write the character file");
        return;
    }
    for (auto _ : state) {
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
    Imported r = path.empty() ? Imported() : importCharacter(path);
    if (!r.manager) {
        state.SkipWithError("import failed");
        return;
    }
    koru::setNotifyLevel(koru::FATAL);
    koru::ref_ptr<Converter> converter = new Converter;
    unsigned channels = 0;
    for (auto _ : state) {
        ReaderWriterFBX::ReadResult result = converter->convert(*r.manager, *r.scene);
        if (!result.validNode()) {
            state.SkipWithError("conversion failed");
            break;
        }
        auto* manager = dynamic_cast<koruAnimation::BasicAnimationManager*>(result.getNode()->getUpdateCallback());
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
        bind.makeTranslate(0, -double(b), 0);
        bone->setInvBindMatrixInSkeletonSpace(bind);
        parent->addChild(bone.get());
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
        const int b0 = int(i * (kBones - 4) / kVertices);
        for (int k = 0; k < 4; ++k)
            rig->getInfluenceMap()->getOrCreate("b" + std::to_string(b0 + k)).push_back({i, 0.25f});
    }
    koru::ref_ptr<koru::Geode> geode = new koru::Geode;
    geode->addDrawable(rig.get());
    skeleton->addChild(geode.get());
    double angle = 0.0;
    for (auto _ : state) {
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
    const std::string path = characterFile();
    if (!path.empty()) std::remove(path.c_str());
    return 0;
}
