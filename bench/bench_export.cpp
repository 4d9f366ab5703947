// Export conversion speed: a Koru graph of 2,000,000 triangles (a 1000 x 1000
// grid of quads as indexed triangles, per-vertex normals and texture
// coordinates, one material) turned into an FBX document by the export
// traversal, against the FBX 7 writer's own time for the same document.
// Both write binary FBX into memory. The figure to watch: the conversion plus
// the write should cost at most 1.5 times the write alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxWriterFbx7_Impl.h"
#include "koru/Array.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Group.h"
#include "koru/Material.h"
#include "koru/PrimitiveSet.h"
#include "plugin/export/WriterNodeVisitor.h"

namespace {

constexpr unsigned kGrid = 1000;  // quads per side: 2 * 1000 * 1000 triangles

koru::ref_ptr<koru::Group> makeGraph()
{
    const unsigned side = kGrid + 1;
    koru::ref_ptr<koru::Vec3Array> v = new koru::Vec3Array();
    koru::ref_ptr<koru::Vec3Array> n = new koru::Vec3Array();
    koru::ref_ptr<koru::Vec2Array> t = new koru::Vec2Array();
    v->reserve(side * side);
    n->reserve(side * side);
    t->reserve(side * side);
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) {
            v->push_back(koru::Vec3f(float(x), float(y), float((x * y) % 7)));
            n->push_back(koru::Vec3f(0, 0, 1));
            t->push_back(koru::Vec2f(float(x) / kGrid, float(y) / kGrid));
        }
    koru::ref_ptr<koru::DrawElementsUInt> e = new koru::DrawElementsUInt(koru::PrimitiveSet::TRIANGLES);
    e->reserve(std::size_t(kGrid) * kGrid * 6);
    for (unsigned y = 0; y < kGrid; ++y)
        for (unsigned x = 0; x < kGrid; ++x) {
            const unsigned a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            for (unsigned i : {a, b, d, a, d, c}) e->push_back(i);
        }
    koru::ref_ptr<koru::Geometry> g = new koru::Geometry();
    g->setVertexArray(v.get());
    g->setNormalArray(n.get(), koru::Geometry::BIND_PER_VERTEX);
    g->setTexCoordArray(0, t.get());
    g->addPrimitiveSet(e.get());
    koru::ref_ptr<koru::Geode> geode = new koru::Geode();
    geode->setName("grid");
    geode->addDrawable(g.get());
    koru::ref_ptr<koru::Material> m = new koru::Material();
    m->setName("grid material");
    geode->getOrCreateStateSet()->setAttribute(m.get());
    koru::ref_ptr<koru::Group> root = new koru::Group();
    root->setName("root");
    root->addChild(geode.get());
    return root;
}

struct Document {
    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    fbx::KFbxSdkManager* manager = fbx::KFbxSdkManager::Create();
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(manager, "");
    ~Document() { manager->Destroy(); }
};

void convert(koru::Group& graph, Document& doc)
{
    koru::ref_ptr<pluginfbx::WriterNodeVisitor> visitor =
        new pluginfbx::WriterNodeVisitor(*doc.scene, *doc.manager, "bench.fbx", nullptr, "");
    graph.accept(*visitor);
}

bool write(Document& doc, std::size_t& bytes)
{
    std::vector<uint8_t> out;
    fbx::KFbx f;
    f.SetFbx7Support(true);
    f.ProjectCreateMemory(&out, false, 7100, true);
    fbx::detail::Fbx7DocumentWriter w(f, *doc.manager, nullptr, "bench.fbx", nullptr);
    const bool ok = w.Write(*doc.scene) && f.ProjectClose();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
    return ok;
}

void setCounters(benchmark::State& state)
{
    state.counters["triangles/s"] = benchmark::Counter(2.0 * kGrid * kGrid * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

// The export traversal alone: graph to document.
void BM_ExportTraversal(benchmark::State& state)
{
    koru::ref_ptr<koru::Group> graph = makeGraph();
    for (auto _ : state) {
        auto doc = std::make_unique<Document>();
        convert(*graph, *doc);
        state.PauseTiming();
        doc.reset();  // the manager's teardown is not the traversal's cost
        state.ResumeTiming();
    }
    setCounters(state);
}

// The FBX 7 writer alone, on the document the traversal makes.
void BM_WriteDocument(benchmark::State& state)
{
    koru::ref_ptr<koru::Group> graph = makeGraph();
    Document doc;
    convert(*graph, doc);
    std::size_t bytes = 0;
    for (auto _ : state)
        if (!write(doc, bytes)) state.SkipWithError("write failed");
    state.counters["file_MB"] = double(bytes) / 1e6;
    setCounters(state);
}

// Both: what writing a graph costs.
void BM_ExportAndWrite(benchmark::State& state)
{
    koru::ref_ptr<koru::Group> graph = makeGraph();
    std::size_t bytes = 0;
    for (auto _ : state) {
        Document doc;
        convert(*graph, doc);
        if (!write(doc, bytes)) state.SkipWithError("write failed");
    }
    state.counters["file_MB"] = double(bytes) / 1e6;
    setCounters(state);
}

BENCHMARK(BM_ExportTraversal)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExportAndWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
BENCHMARK_MAIN();
