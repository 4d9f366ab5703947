// Import conversion speed and memory: the 2,000,000-triangle FBX 7 file of
// bench_reader7 read from disk into a document, then converted into a Koru
// scene graph by the plug-in's node converter. The benchmark's time is the
// conversion alone (manual time). Counters:
//   read_ms, convert_ms   wall time of each phase (last iteration)
//   convert/read          the conversion's cost as a share of the read
//   destroy_ms            destroying the document after the conversion (what
//                         the conversion released early is no longer freed here)
//   *_cpu_ms, convert/read_cpu  the same in thread CPU time
//   peak/graph            peak resident memory added by read + conversion,
//                         as a multiple of the converted graph's arrays
//   read_peak/graph       the same for the read alone (for a file read
//                         through a mapping, the mapped file's pages count)
//   convert_peak/graph    the same for the conversion alone (the peak is
//                         reset once the read is done and the file closed)
//   convert_added/graph   what the conversion adds on top of the document
//   graph_MB              bytes held by the converted geometry arrays

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "bench_file_fbx7.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/NodeVisitor.h"
#include "plugin/import/MaterialConverter.h"
#include "plugin/import/SceneReader.h"

namespace {

using namespace benchfile;
using Clock = std::chrono::steady_clock;

// CPU time of the calling thread (user and system), in milliseconds: less
// sensitive than wall time to other work on a shared machine.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Bytes of every array of every geometry below a node.
class ArrayBytes : public koru::NodeVisitor {
public:
    ArrayBytes() : koru::NodeVisitor(NODE_VISITOR, TRAVERSE_ALL_CHILDREN) {}
    double bytes = 0;
    std::set<const koru::Array*> seen;  // arrays shared by texture units count once
    void apply(koru::Geode& geode) override
    {
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
            const koru::Geometry* g = geode.getDrawable(i) ? geode.getDrawable(i)->asGeometry() : nullptr;
            if (!g) continue;
            const auto add = [&](const koru::Array* a) {
                if (a && seen.insert(a).second) bytes += double(a->getTotalDataSize());
            };
            add(g->getVertexArray());
            add(g->getNormalArray());
            add(g->getColorArray());
            for (unsigned u = 0; u < g->getNumTexCoordArrays(); ++u) add(g->getTexCoordArray(u));
        }
    }
};

void BM_ReadAndConvert(benchmark::State& state)
{
    const bool compress = state.range(0) != 0;
    const std::string path = PathOf(compress);
    if (path.empty()) {
        state.SkipWithError("cannot write the bench file");
        return;
    }
    double readMs = 0, convertMs = 0, destroyMs = 0, readCpu = 0, convertCpu = 0, peakRatio = 0, readPeakRatio = 0, convertPeakRatio = 0, convertAdded = 0, graphBytes = 0;
    for (auto _ : state) {
        fbx::KFbxSdkManager* m = fbx::KFbxSdkManager::Create();
        fbx::KFbxScene* scene = fbx::KFbxScene::Create(m, "");
        ResetPeak();
        const long before = CurrentKb();

        const double c0 = threadCpuMs();
        const Clock::time_point t0 = Clock::now();
        fbx::KFbx f;
        f.SetFbx7Support(true);
        bool ok = f.ProjectOpen(path.c_str(), nullptr, true, false, false);
        fbx::detail::Fbx7DocumentReader reader(f, *m);
        ok = ok && reader.Read(scene);
        f.ProjectClose();
        const Clock::time_point t1 = Clock::now();
        const double c1 = threadCpuMs();
        const long readPeak = PeakKb();
        const long afterRead = CurrentKb();
        ResetPeak();

        koru::ref_ptr<koru::Node> graph;
        if (ok) {
            pluginfbx::MaterialConverter materials("/tmp", nullptr, false);
            pluginfbx::FbxNodeSet links;
            pluginfbx::collectSkinLinkNodes(scene->GetRootNode(), links);
            pluginfbx::SceneReader converter(*m, *scene, materials, links, nullptr, 0, false, false);
            // As the plug-in's read procedure does: the document goes after this.
            converter.setDocumentDisposable(true);
            int lights = 0;
            const auto result = converter.convertScene(lights);
            if (result.success()) graph = result.getNode();
        }
        const Clock::time_point t2 = Clock::now();
        const double c2 = threadCpuMs();
        const long convertPeak = PeakKb();
        const long peak = std::max(readPeak, convertPeak);
        const Clock::time_point t3 = Clock::now();
        m->Destroy();
        destroyMs = std::chrono::duration<double, std::milli>(Clock::now() - t3).count();
        if (!graph) {
            state.SkipWithError("read or conversion failed");
            return;
        }
        ArrayBytes bytes;
        graph->accept(bytes);
        graphBytes = bytes.bytes;
        readMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        convertMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
        peakRatio = double(peak - before) * 1024.0 / graphBytes;
        readPeakRatio = double(readPeak - before) * 1024.0 / graphBytes;
        convertPeakRatio = double(convertPeak - before) * 1024.0 / graphBytes;
        convertAdded = double(convertPeak - afterRead) * 1024.0 / graphBytes;
        readCpu = c1 - c0;
        convertCpu = c2 - c1;
        state.SetIterationTime(convertMs / 1000.0);
    }
    state.counters["read_ms"] = readMs;
    state.counters["convert_ms"] = convertMs;
    state.counters["convert/read"] = convertMs / readMs;
    state.counters["destroy_ms"] = destroyMs;
    state.counters["read_cpu_ms"] = readCpu;
    state.counters["convert_cpu_ms"] = convertCpu;
    state.counters["convert/read_cpu"] = convertCpu / readCpu;
    state.counters["peak/graph"] = peakRatio;
    state.counters["read_peak/graph"] = readPeakRatio;
    state.counters["convert_peak/graph"] = convertPeakRatio;
    state.counters["convert_added/graph"] = convertAdded;
    state.counters["graph_MB"] = graphBytes / 1e6;
}

}  // namespace

// Argument: compressed arrays (0/1).
BENCHMARK(BM_ReadAndConvert)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
