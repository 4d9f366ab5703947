// Geometry speed: building a large mesh through the polygon operations, and
// triangulating a NURBS surface.

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxGeometryConverter.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNurb.h"

#include <benchmark/benchmark.h>

using namespace fbx;

namespace {

// A grid of (n+1)^2 control points and 2 n^2 triangles, with normals and UVs by polygon
// vertex (UVs through the index the polygon operations store).
void BM_BuildMeshByPolygonVertex(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxScene* scene = KFbxScene::Create(m, "s");
    long long triangles = 0;
    for (auto _ : state) {
        KFbxMesh* mesh = KFbxMesh::Create(scene, "grid");
        const int side = n + 1;
        const int tris = 2 * n * n;
        // One control point per grid corner, row by row: point (i, j) sits at index i + j * side,
        // the layout the triangle loops below count on.
        mesh->InitControlPoints(side * side);
        KFbxVector4* cp = mesh->GetControlPoints();
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) cp[i + j * side] = KFbxVector4(i, j, 0);
        // Both counts are known up front, so the storage is reserved before the loops; for n = 707
        // that is 999,698 polygons and 2,999,094 polygon vertices.
        mesh->ReservePolygons(tris, 3 * tris);
        mesh->InitNormals(3 * tris);
        mesh->InitTextureUVIndices(KFbxLayerElement::eBY_POLYGON_VERTEX);
        mesh->InitTextureUV(0);
        // The UV array starts with no entries because AddTextureUV appends; filling it in the same
        // row order as the control points gives each UV the index of its point.
        mesh->GetTextureUV()->Reserve(side * side);
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) mesh->AddTextureUV(KFbxVector2(double(i) / n, double(j) / n));
        mesh->GetLayer(0)->GetUVs()->GetIndexArray().Reserve(3 * tris);
        auto* normals = mesh->GetNormals();
        // The raw pointer is held across the whole build and handed back by Release below;
        // InitNormals has to come first, since writes through it do not grow the array.
        KFbxVector4* nrm = normals->GetLocked(KFbxLayerElementArray::eREAD_WRITE_LOCK);
        int pv = 0;
        auto corner = [&](int c) {
            // One index serves as both control point and UV index, which holds only while the two
            // arrays share their order. pv advances once per corner and ends at 3 * tris.
            mesh->AddPolygonVertex(c, c);
            nrm[pv++] = KFbxVector4(0, 0, 1);
        };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // Each cell splits along the diagonal from a + 1 to a + side. With n = 2 (side 3),
                // cell (1, 1) has a = 4 and gives triangles 4, 7, 5 and 5, 7, 8.
                const int a = i + j * side;
                mesh->BeginPolygon(-1, -1, -1, false);
                corner(a);
                corner(a + side);
                corner(a + 1);
                mesh->EndPolygon();
                mesh->BeginPolygon(-1, -1, -1, false);
                corner(a + 1);
                corner(a + side);
                corner(a + side + 1);
                mesh->EndPolygon();
            }
        normals->Release(&nrm);
        triangles = mesh->GetPolygonCount();
        benchmark::DoNotOptimize(mesh->GetPolygonVertices());
        // Destroying the mesh each round keeps meshes from piling up in the scene, and its cost
        // stays out of the timing.
        state.PauseTiming();
        mesh->Destroy();
        state.ResumeTiming();
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    m->Destroy();
}
// 707^2 * 2 = 999,698 triangles.
BENCHMARK(BM_BuildMeshByPolygonVertex)->Arg(707)->Unit(benchmark::kMillisecond);

// Bicubic open NURBS of 10 x 10 control points (7 spans per direction), step s:
// (7 s + 1)^2 samples and 2 (7 s)^2 triangles.
void BM_TriangulateNurbs(benchmark::State& state) {
    const int step = static_cast<int>(state.range(0));
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxScene* scene = KFbxScene::Create(m, "s");
    KFbxNurb* nurb = KFbxNurb::Create(scene, "n");
    nurb->SetOrder(4, 4);
    nurb->InitControlPoints(10, KFbxNurb::eOPEN, 10, KFbxNurb::eOPEN);
    nurb->SetStep(step, step);
    // 10 control points plus order 4 need 14 knots; the ends repeat four times and the steps from
    // 0 to 7 make the 7 spans. A change of order or point count must change this table and the
    // loop bound.
    const double knots[14] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7};
    for (int k = 0; k < 14; ++k) {
        nurb->GetUKnotVector()[k] = knots[k];
        nurb->GetVKnotVector()[k] = knots[k];
    }
    // Weights alternate between 1.0 and 1.1, so the surface is truly rational and the weights
    // cannot cancel out.
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i)
            nurb->SetControlPointAt(KFbxVector4(i, j, (i * j) % 3, 1.0 + 0.1 * ((i + j) % 2)), i + 10 * j);
    KFbxGeometryConverter conv(m);
    long long triangles = 0;
    for (auto _ : state) {
        KFbxMesh* mesh = conv.TriangulateNurb(nurb);
        if (!mesh) {
            state.SkipWithError("triangulation failed");
            // Leaving the loop rather than returning still lets the manager be destroyed below.
            break;
        }
        triangles = mesh->GetPolygonCount();
        state.PauseTiming();
        mesh->Destroy();
        state.ResumeTiming();
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    m->Destroy();
}
// 7 * 32 = 224: 2 * 224^2 = 100,352 triangles.
BENCHMARK(BM_TriangulateNurbs)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
