// Field-file speed: walking binary (plain and compressed) and ASCII files,
// against a bare zlib inflate of the same arrays, and writing the arrays of a
// 2,000,000-triangle mesh with compression against deflating them alone.
// The inputs are generated here.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fbx/fieldfile/KFbx.h"

namespace {

// A grid mesh of quads split into triangles: the kinds of arrays a mesh file holds.
struct Mesh {
    // Vertices hold three doubles per grid point and uvs two, while normals hold three per
    // triangle corner and so need no index array.
    std::vector<double> vertices, normals, uvs;
    // Both have one entry per corner. In polygonVertexIndex the last corner of each triangle is
    // stored inverted; uvIndex keeps the plain value.
    std::vector<int32_t> polygonVertexIndex, uvIndex;
};

// The side is rounded up, so the grid has room for all quads and its last rows may stay partly
// unused. For 400,000 triangles side is 448: 449 * 449 points and 200,704 cells for 200,000 quads.
// An odd triangle count loses one.
Mesh makeMesh(int triangles) {
    Mesh m;
    int side = int(std::sqrt(double(triangles) / 2.0)) + 1;
    int quads = triangles / 2;
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) {
            double fx = x / double(side), fy = y / double(side);
            m.vertices.insert(m.vertices.end(), {fx * 100.0, std::sin(fx * 9.0) * std::cos(fy * 7.0) * 5.0, fy * 100.0});
            m.uvs.insert(m.uvs.end(), {fx, fy});
        }
    int row = side + 1;
    for (int q = 0; q < quads; ++q) {
        int x = q % side, y = (q / side) % side;
        // Points are numbered row by row. With row = 449, quad 0 has a = 0, b = 1, c = 449, d =
        // 450, giving the triangles 0, 1, 449 and 1, 450, 449.
        int a = y * row + x, b = a + 1, c = a + row, d = c + 1;
        int tri[6] = {a, b, c, b, d, c};
        for (int k = 0; k < 6; ++k) {
            bool last = k % 3 == 2;
            // Inverting the bits marks the end of a polygon and is negative even for index 0,
            // where a minus sign would be lost. Index 449 becomes -450, and a second inversion
            // restores it.
            m.polygonVertexIndex.push_back(last ? ~tri[k] : tri[k]);
            m.uvIndex.push_back(tri[k]);
            // Remainder and integer division by row recover the point's column and row from its
            // index.
            double fx = (tri[k] % row) / double(side), fy = (tri[k] / row) / double(side);
            double nx = -std::cos(fx * 9.0) * 0.3, nz = std::sin(fy * 7.0) * 0.3;
            // The y part is 1 before scaling, so the length is at least 1 and the divisions below
            // cannot meet zero.
            double len = std::sqrt(nx * nx + 1.0 + nz * nz);
            m.normals.insert(m.normals.end(), {nx / len, 1.0 / len, nz / len});
        }
    }
    return m;
}

// Writes the same tree whether the file is binary or ASCII, as that was chosen when w was opened.
// A field's values come before its block, and every begin needs its end in reverse order. The bare
// zlib benchmarks list the same five arrays by hand, so an array added here must be added there
// too.
void writeMesh(fbx::KFbx& w, const Mesh& m) {
    w.FieldWriteBegin("Objects");
    w.FieldWriteBlockBegin();
    w.FieldWriteBegin("Geometry");
    w.FieldWriteLL(1);
    w.FieldWriteS("Geometry::Grid");
    w.FieldWriteS("Mesh");
    w.FieldWriteBlockBegin();
    w.FieldWriteBegin("Vertices");
    w.FieldWriteArrayD(int(m.vertices.size()), m.vertices.data());
    w.FieldWriteEnd();
    w.FieldWriteBegin("PolygonVertexIndex");
    w.FieldWriteArrayI(int(m.polygonVertexIndex.size()), m.polygonVertexIndex.data());
    w.FieldWriteEnd();
    w.FieldWriteBegin("LayerElementNormal");
    w.FieldWriteI(0);
    w.FieldWriteBlockBegin();
    // Name and value go in one call here, without a begin and end around them.
    w.FieldWriteS("MappingInformationType", "ByPolygonVertex");
    w.FieldWriteBegin("Normals");
    w.FieldWriteArrayD(int(m.normals.size()), m.normals.data());
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.FieldWriteBegin("LayerElementUV");
    w.FieldWriteI(0);
    w.FieldWriteBlockBegin();
    w.FieldWriteBegin("UV");
    w.FieldWriteArrayD(int(m.uvs.size()), m.uvs.data());
    w.FieldWriteEnd();
    w.FieldWriteBegin("UVIndex");
    w.FieldWriteArrayI(int(m.uvIndex.size()), m.uvIndex.data());
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    // Many small records, as the property lists of a scene have.
    for (int i = 0; i < 2000; ++i) {
        // Each record holds four strings and three doubles, so the loop adds 14,000 values that a
        // walk reads one by one instead of in bulk.
        w.FieldWriteBegin("P");
        w.FieldWriteS("Lcl Translation");
        w.FieldWriteS("Lcl Translation");
        w.FieldWriteS("");
        w.FieldWriteS("A");
        w.FieldWriteD(i * 0.5);
        w.FieldWriteD(1.0);
        w.FieldWriteD(-2.0);
        w.FieldWriteEnd();
    }
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
}

// Produces a complete file in memory. The writer keeps working on out until ProjectClose, so the
// bytes are taken only after it; a failed close aborts, since no timing would mean anything
// without the input.
std::vector<uint8_t> makeFile(const Mesh& m, bool binary, bool compress) {
    fbx::KFbx w;
    w.SetFbx7Support(true);
    w.SetCompressArrays(compress);
    std::vector<uint8_t> out;
    w.ProjectCreateMemory(&out, false, 7100, binary);
    w.ProjectWriteHeader();
    writeMesh(w, m);
    if (!w.ProjectClose()) std::abort();
    return out;
}

const Mesh& smallMesh() {
    // Built on the first call and then shared, which callers do before their timed loop.
    static Mesh m = makeMesh(400000);  // ~40 MB of plain binary
    return m;
}

// What one walk decoded. Bytes count the values in memory, not their size in the file.
struct WalkTotals {
    size_t arrays = 0, bytes = 0;
};

// Visits the fields of the current level depth first, reading all values of a field before its
// block. The two buffers are passed down so that their memory is reused from array to array.
void walkLevel(fbx::KFbx& f, WalkTotals& t, std::vector<double>& d, std::vector<int32_t>& i32) {
    for (int i = 0; i < f.FieldListCount(); ++i) {
        f.FieldReadBeginAt(i);
        bool arrayBlock = false;
        while (f.FieldGetValuesLeft() > 0) {
            char c = f.FieldReadGetType();
            // An array reported as 'a' is read as doubles and counted at 8 bytes a value. It also
            // sets arrayBlock, which keeps the field's block from being walked as a level of
            // children.
            if (c == 'd' || c == 'a') {
                f.FieldReadArray(d);
                t.bytes += d.size() * 8;
                ++t.arrays;
                arrayBlock = c == 'a';
            } else if (c == 'i') {
                f.FieldReadArray(i32);
                t.bytes += i32.size() * 4;
                ++t.arrays;
            } else if (c == 'S') {
                benchmark::DoNotOptimize(f.FieldReadS());
            } else {
                // Takes whatever single value is left, integers included. Each branch must consume
                // something, or the count of values left would never reach zero.
                benchmark::DoNotOptimize(f.FieldReadD());
            }
        }
        if (!arrayBlock && f.FieldReadBlockBegin()) {
            walkLevel(f, t, d, i32);
            // Returns to the field that owns the block; only then can FieldReadEnd close that
            // field and the loop go on at its own level.
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
}

void walkBench(benchmark::State& state, bool binary, bool compress) {
    std::vector<uint8_t> file = makeFile(smallMesh(), binary, compress);
    std::vector<double> d;
    std::vector<int32_t> i32;
    WalkTotals t;
    for (auto _ : state) {
        fbx::KFbx f;
        f.SetFbx7Support(true);
        if (!f.ProjectOpenMemory(file.data(), file.size(), "bench.fbx")) {
            state.SkipWithError(f.GetLastErrorString());
            return;
        }
        // Reset so that decoded_MB describes one walk. The buffers d and i32 are not reset and
        // keep their capacity between iterations.
        t = {};
        walkLevel(f, t, d, i32);
        benchmark::DoNotOptimize(t);
    }
    // The rate is in file bytes, so plain and compressed runs are not directly comparable by it;
    // the decoded_MB counter gives the common measure.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    state.counters["file_MB"] = double(file.size()) / 1e6;
    state.counters["decoded_MB"] = double(t.bytes) / 1e6;
}

// Open and walk: includes copying the file into the reader's buffer.
void BM_WalkBinaryPlain(benchmark::State& s) { walkBench(s, true, false); }
// Its rate can be set against BM_BareZlibInflate, which also counts the bytes of the compressed
// file.
void BM_WalkBinaryCompressed(benchmark::State& s) { walkBench(s, true, true); }
void BM_WalkAscii(benchmark::State& s) { walkBench(s, false, false); }

// The baseline for compressed files: single-threaded zlib inflate of the
// same array streams (deflated at the writer's level 3).
void BM_BareZlibInflate(benchmark::State& state) {
    const Mesh& m = smallMesh();
    std::vector<std::pair<std::vector<uint8_t>, size_t>> streams;
    auto add = [&](const void* p, size_t n) {
        // On entry to compress2 bound is the room available, on return the size used, which is why
        // the buffer is cut to it afterwards.
        uLongf bound = compressBound(uLong(n));
        std::vector<uint8_t> z(bound);
        compress2(z.data(), &bound, static_cast<const Bytef*>(p), uLong(n), 3);
        z.resize(bound);
        streams.emplace_back(std::move(z), n);
    };
    add(m.vertices.data(), m.vertices.size() * 8);
    add(m.polygonVertexIndex.data(), m.polygonVertexIndex.size() * 4);
    add(m.normals.data(), m.normals.size() * 8);
    add(m.uvs.data(), m.uvs.size() * 8);
    add(m.uvIndex.data(), m.uvIndex.size() * 4);
    size_t fileSize = makeFile(m, true, true).size();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        for (auto& [z, n] : streams) {
            out.resize(n);
            // Must be set anew for each stream, because uncompress takes it as the capacity and
            // overwrites it with the size produced.
            uLongf got = uLongf(n);
            if (uncompress(out.data(), &got, z.data(), uLong(z.size())) != Z_OK) std::abort();
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Same unit as the walk: bytes of the compressed file.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileSize));
}

const Mesh& bigMesh() {
    static Mesh m = makeMesh(2000000);
    return m;
}

void BM_WriteMesh2MCompressed(benchmark::State& state) {
    const Mesh& m = bigMesh();
    // The size before compression, about 232 MB, of which the normals take 144 MB. The deflate
    // baseline counts the same bytes, so the two rates compare directly.
    size_t raw = (m.vertices.size() + m.normals.size() + m.uvs.size()) * 8 +
                 (m.polygonVertexIndex.size() + m.uvIndex.size()) * 4;
    size_t outSize = 0;
    for (auto _ : state) {
        fbx::KFbx w;
        w.SetFbx7Support(true);
        w.SetCompressArrays(true);
        // A new vector each time, so growing the output is part of the measured cost.
        std::vector<uint8_t> out;
        w.ProjectCreateMemory(&out, false, 7100, true);
        w.ProjectWriteHeader();
        writeMesh(w, m);
        if (!w.ProjectClose()) std::abort();
        outSize = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw));
    state.counters["out_MB"] = double(outSize) / 1e6;
}

// Baseline: zlib deflate of the same arrays at the writer's level (3).
void BM_BareZlibDeflate2M(benchmark::State& state) {
    const Mesh& m = bigMesh();
    // Only pointers into the static mesh are kept, so nothing is copied.
    std::vector<std::pair<const void*, size_t>> arrays = {
        {m.vertices.data(), m.vertices.size() * 8},
        {m.polygonVertexIndex.data(), m.polygonVertexIndex.size() * 4},
        {m.normals.data(), m.normals.size() * 8},
        {m.uvs.data(), m.uvs.size() * 8},
        {m.uvIndex.data(), m.uvIndex.size() * 4}};
    size_t raw = 0;
    for (auto& a : arrays) raw += a.second;
    std::vector<uint8_t> z;
    for (auto _ : state) {
        for (auto& [p, n] : arrays) {
            uLongf bound = compressBound(uLong(n));
            // Grows during the first pass and then keeps its capacity, so later iterations hardly
            // allocate, unlike the file writer above.
            z.resize(bound);
            compress2(z.data(), &bound, static_cast<const Bytef*>(p), uLong(n), 3);
            benchmark::DoNotOptimize(z.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw));
}

}  // namespace

BENCHMARK(BM_WalkBinaryPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkBinaryCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkAscii)->Unit(benchmark::kMillisecond);
// The count is fixed at two here and for the baseline below, instead of letting the library choose
// it, because one pass handles the whole large mesh.
BENCHMARK(BM_WriteMesh2MCompressed)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareZlibDeflate2M)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
