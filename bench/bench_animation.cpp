// Animation model speed: curve evaluation with and without a search hint, and
// curves read from their file records.

#include "fbx/animation/KFCurve.h"
#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/evaluation/KFbxAnimEvaluator.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/scene/KFbxNode.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace fbx;

namespace {

// A cubic curve of n keys, one every 1/30 s, with auto tangents and varied values.
void MakeCubic(KFCurve& c, int n) {
    c.KeyModifyBegin();
    const long long frame = KTime::GetOneFrameValue(KTime::eFRAMES30);
    for (int i = 0; i < n; ++i) {
        KFCurveKey k;
        k.Set(KTime(frame * i), float(std::sin(i * 0.1) * 10.0 + (i % 7)), KFCURVE_INTERPOLATION_CUBIC,
              KFCURVE_TANGENT_AUTO);
        c.KeyAdd(KTime(frame * i), k);
    }
    c.KeyModifyEnd();
}

// 1,000,000 increasing times across a 10,000-key cubic curve, the caller
// keeping its own hint; one iteration is one evaluation.
void BM_CubicEvaluateIncreasingWithHint(benchmark::State& state) {
    KFCurve c;
    MakeCubic(c, 10000);
    KTime first, last;
    c.GetTimeInterval(first, last);
    const int kTimes = 1000000;
    std::vector<KTime> times(kTimes);
    for (int i = 0; i < kTimes; ++i) times[std::size_t(i)] = KTime(first.Get() + (last.Get() - first.Get()) / kTimes * i);
    int hint = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.Evaluate(times[i], &hint));
        if (++i == times.size()) {
            i = 0;
            hint = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CubicEvaluateIncreasingWithHint);

// Random times without a usable hint: the search is logarithmic in the key count.
void BM_CubicEvaluateRandom(benchmark::State& state) {
    KFCurve c;
    const int n = int(state.range(0));
    MakeCubic(c, n);
    KTime first, last;
    c.GetTimeInterval(first, last);
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<long long> dist(first.Get(), last.Get());
    std::vector<KTime> times(4096);
    for (auto& t : times) t = KTime(dist(rng));
    std::size_t i = 0;
    for (auto _ : state) {
        int hint = 0;
        benchmark::DoNotOptimize(c.Evaluate(times[i], &hint));
        i = (i + 1) & 4095;
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_CubicEvaluateRandom)->RangeMultiplier(8)->Range(64, 1 << 21)->Complexity(benchmark::oLogN);

// Building a curve by appending keys.
void BM_CurveAppendKeys(benchmark::State& state) {
    for (auto _ : state) {
        KFCurve c;
        MakeCubic(c, 10000);
        benchmark::DoNotOptimize(c.KeyGetCount());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CurveAppendKeys);

// Global transform of the deepest node of a 50-level chain at a new time each
// iteration; every node has animated translation and rotation and a pivot.
void BM_GlobalTransformDeepChain(benchmark::State& state) {
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxScene* scene = KFbxScene::Create(m, "scene");
    KFbxAnimStack* stack = KFbxAnimStack::Create(scene, "Take 001");
    KFbxAnimLayer* layer = KFbxAnimLayer::Create(scene, "Layer0");
    stack->AddMember(layer);
    KFbxNode* parent = scene->GetRootNode();
    const int depth = int(state.range(0));
    const char* channels[3] = {"X", "Y", "Z"};
    for (int d = 0; d < depth; ++d) {
        KFbxNode* n = KFbxNode::Create(scene, ("n" + std::to_string(d)).c_str());
        parent->AddChild(n);
        n->FindProperty("RotationPivot").Set(fbxDouble3(0.5, 0, 0));
        n->UpdatePivotsAndLimitsFromProperties();
        for (const char* prop : {"Lcl Translation", "Lcl Rotation"}) {
            for (int c = 0; c < 3; ++c) {
                KFbxAnimCurve* curve = KFbxGetCurve(n->FindProperty(prop), layer, channels[c], true);
                for (int k = 0; k < 30; ++k) {
                    int i = curve->KeyAdd(KTime(KTime::kOneSecond / 10 * k));
                    curve->KeySetValue(i, float((k * 7 + d + c) % 11));
                }
            }
        }
        parent = n;
    }
    KFbxAnimEvaluator* eval = scene->GetEvaluator<KFbxAnimEvaluator>();
    long long step = 0;
    for (auto _ : state) {
        const KTime t(KTime::kOneSecond / 1000 * (step++ % 3000));
        benchmark::DoNotOptimize(eval->GetNodeGlobalTransform(parent, t));
    }
    m->Destroy();
}
BENCHMARK(BM_GlobalTransformDeepChain)->Arg(50)->Unit(benchmark::kMicrosecond);

// 100 curves of 2,000 cubic keys (as a 60-bone character's transform curves
// are), written once as key-version 4007 records in memory; each iteration
// reads them all into fresh curves. Their destruction is timed apart
// (destroy_ns_per_key). Argument: 1 binary (arrays compressed), 0 ASCII.
constexpr int kRetrieveCurves = 100;
constexpr int kRetrieveKeys = 2000;

std::vector<std::uint8_t> CurveRecords(bool binary) {
    std::vector<std::uint8_t> out;
    KFbx w;
    w.SetFbx7Support(true);
    if (!w.ProjectCreateMemory(&out, false, 7100, binary) || !w.ProjectWriteHeader()) return {};
    for (int c = 0; c < kRetrieveCurves; ++c) {
        KFCurve curve;
        MakeCubic(curve, kRetrieveKeys);
        // A few keys of other kinds, as exported curves have, split the attribute runs.
        for (int k = 100 * (c % 5); k < kRetrieveKeys; k += 500)
            curve.KeySetInterpolation(k, KFCURVE_INTERPOLATION_LINEAR);
        w.FieldWriteBegin(("Curve" + std::to_string(c)).c_str());
        w.FieldWriteBlockBegin();
        curve.FbxStore(w);
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
    }
    if (!w.ProjectClose()) return {};
    return out;
}

void BM_CurveRetrieve(benchmark::State& state) {
    const bool binary = state.range(0) == 1;
    const std::vector<std::uint8_t> bytes = CurveRecords(binary);
    if (bytes.empty()) {
        state.SkipWithError("cannot write the curve records");
        return;
    }
    double destroyNs = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<KFCurve>> curves;
        curves.reserve(kRetrieveCurves);
        KFbx r;
        r.SetFbx7Support(true);
        bool ok = r.ProjectOpenMemory(bytes.data(), bytes.size(), "curves.fbx");
        for (int c = 0; ok && c < kRetrieveCurves; ++c) {
            ok = r.FieldReadBegin(("Curve" + std::to_string(c)).c_str()) && r.FieldReadBlockBegin();
            if (!ok) break;
            curves.push_back(std::make_unique<KFCurve>());
            ok = curves.back()->FbxRetrieve(r) && curves.back()->KeyGetCount() == kRetrieveKeys;
            r.FieldReadBlockEnd();
            r.FieldReadEnd();
        }
        r.ProjectClose();
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        curves.clear();
        destroyNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("read failed");
            return;
        }
    }
    const double keys = double(state.iterations()) * kRetrieveCurves * kRetrieveKeys;
    state.SetItemsProcessed(std::int64_t(keys));
    state.counters["destroy_ns_per_key"] = destroyNs / keys;
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_CurveRetrieve)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
