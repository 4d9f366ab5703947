// libFuzzer target: the document readers. The bytes are opened as a field
// file; an FBX 7 file is read by the FBX 7 document reader directly (so that
// every extracted media path can be checked), an older one through the
// importer, which picks the FBX 6 reader. Either way it is read into a fresh
// scene (post-read fix-ups included), and the result is walked the way
// converters walk it: the node
// tree with its transforms, every mesh's polygons and layer elements (only
// after the mesh's own checks pass, as converters are told to do), skins and
// clusters, poses, and every animation curve evaluated at a few times.
//
// Embedded media go to a private temporary folder that is emptied after each
// input; an extracted file outside that folder is reported as a fault.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/evaluation/KFbxAnimEvaluator.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/time/KFbxTakeInfo.h"
#include "fbx/time/KTime.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxReader.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxGeometry.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxLayerElementArray.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNurbsCurve.h"
#include "fbx/scene/KFbxPose.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkin.h"

namespace {

namespace fs = std::filesystem;

// Reads stay well inside the fuzzer's memory limit: a small input whose
// arrays inflate to gigabytes is refused by the budget, not reported as a leak
// of memory.
constexpr uint64_t kMemoryBudget = uint64_t(256) << 20;

// Sink for values read during the walk, so that the reads are not optimised away.
volatile double gSink = 0.0;

// Non-finite values are dropped, because a single NaN added to gSink would stay there for the rest
// of the process. The tiny factor keeps the running total finite: even a value near 1.8e308 adds
// only about 1.8e8.
void sink(double v) {
    if (std::isfinite(v)) gSink = gSink + v * 1e-300;
}

// The folder is made on the first call and kept in a function-local static, so later inputs in the
// same process share one path. Failing to make it aborts, since the media check needs a known
// folder.
const fs::path& workFolder() {
    static const fs::path folder = [] {
        // mkdtemp overwrites the trailing X characters in place, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/fuzz-document-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) {
            std::fprintf(stderr, "fuzz_document_reader: cannot make a temporary folder\n");
            std::abort();
        }
        return fs::path(made);
    }();
    return folder;
}

// Removes the entries but keeps the folder itself, because workFolder makes it only once per
// process. If the folder cannot be opened, the error code overload yields an end iterator and the
// loop does nothing.
void emptyFolder(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
}

void walkLayerElements(const fbx::KFbxMesh& mesh) {
    // The cap of 64 layers bounds the time one input can take; the other numeric caps in these
    // walks serve the same end.
    for (int l = 0; l < mesh.GetLayerCount() && l < 64; ++l) {
        const fbx::KFbxLayer* layer = mesh.GetLayer(l);
        if (!layer) continue;
        // Each type is asked for twice, with the uv flag off and on. A combination the layer does
        // not hold gives null and is skipped.
        for (int type = 1; type < fbx::KFbxLayerElement::eLAST_ELEMENT_TYPE; ++type) {
            for (bool uv : {false, true}) {
                const fbx::KFbxLayerElement* e = layer->GetLayerElementOfType(type, uv);
                if (!e) continue;
                // The modes are read before the check, so elements that the check refuses still
                // have them read.
                sink(static_cast<int>(e->GetMappingMode()) + static_cast<int>(e->GetReferenceMode()));
                // The aborts below rely on this gate: only an element that passed
                // CheckLayerElement is held to the promise that its indices resolve.
                if (!mesh.CheckLayerElement(*e)) continue;
                const fbx::KFbxLayerElementArray* direct = e->GetDirectArrayBase();
                const fbx::KFbxLayerElementArray* index = e->GetIndexArrayBase();
                // After the element's check passes, every index names a direct entry.
                alignas(16) unsigned char value[256];
                // GetAt writes one element into the 256-byte buffer, so arrays with larger
                // elements are not read at all. The flag also covers a null direct array, which
                // lets later lines test readDirect alone.
                const bool readDirect = direct && direct->GetElementSize() <= sizeof(value);
                // Only index-to-direct elements with a real mapping have indices to follow. For
                // other elements just the direct array is touched, further down.
                if (index && e->GetReferenceMode() == fbx::KFbxLayerElement::eINDEX_TO_DIRECT &&
                    e->GetMappingMode() != fbx::KFbxLayerElement::eNONE) {
                    // The count comes from the mesh and the element's mapping, not from the index
                    // array's own length, so an array that is too short is noticed by the failing
                    // GetAt below.
                    const int n = e->RequiredCount(mesh);
                    // Material and texture elements may use -1 for "nothing assigned"; for the
                    // other types -1 is looked up like any other index and has to resolve.
                    const bool noneAllowed = type == fbx::KFbxLayerElement::eMATERIAL ||
                                             fbx::KFbxLayerElement::IsTextureType(type);
                    // A material element with an empty direct array has nothing to resolve an
                    // index against, so for it only the presence of the index entries is tested.
                    const bool checkable = !(type == fbx::KFbxLayerElement::eMATERIAL && direct &&
                                             direct->GetCount() == 0);
                    for (int i = 0; i < n && i < 4096; ++i) {
                        int v = 0;
                        if (!index->GetAt(i, &v, fbx::eINTEGER1)) {
                            std::fprintf(stderr, "fuzz_document_reader: checked element lacks index %d\n", i);
                            std::abort();
                        }
                        if (noneAllowed && v == -1) continue;
                        // The element is read in its own data type, so a failure here means the
                        // position is bad and not that a conversion was refused. With 3 direct
                        // entries, an index of 3 would end in the abort.
                        if (readDirect && checkable && !direct->GetAt(v, value, direct->GetDataType())) {
                            std::fprintf(stderr, "fuzz_document_reader: checked element has index %d outside its array\n", v);
                            std::abort();
                        }
                    }
                }
                if (readDirect) {
                    const int n = direct->GetCount();
                    if (n > 0) {
                        // Reading the first and last entries touches both ends of the storage;
                        // with one entry both calls read entry 0.
                        direct->GetAt(0, value, direct->GetDataType());
                        direct->GetAt(n - 1, value, direct->GetDataType());
                    }
                    sink(n);
                }
            }
        }
    }
}

void walkMesh(fbx::KFbxMesh& mesh) {
    sink(mesh.GetControlPointsCount());
    // Polygon, layer and edge queries run only on a mesh that passes its own check. A mesh that
    // fails it has only its control point count read here, though walkNode still passes it to
    // walkGeometry.
    if (!mesh.CheckPolygons()) return;
    const int polygons = mesh.GetPolygonCount();
    for (int p = 0; p < polygons && p < 100000; ++p) {
        const int size = mesh.GetPolygonSize(p);
        for (int k = 0; k < size && k < 64; ++k) {
            sink(mesh.GetPolygonVertex(p, k));
            sink(mesh.GetTextureUVIndex(p, k));
        }
        sink(mesh.GetPolygonGroup(p));
    }
    // Out-of-range queries must answer -1, not read outside the arrays.
    if (mesh.GetPolygonVertex(polygons, 0) != -1 || mesh.GetPolygonVertex(-1, 0) != -1) {
        std::fprintf(stderr, "fuzz_document_reader: polygon query out of range did not answer -1\n");
        std::abort();
    }
    walkLayerElements(mesh);
    // The vertices are used only when the call reports success; a and b start at zero for each
    // edge.
    for (int e = 0; e < mesh.GetMeshEdgeCount() && e < 100000; ++e) {
        int a = 0, b = 0;
        if (mesh.GetMeshEdgeVertices(e, a, b)) sink(a + b);
    }
    sink(mesh.CheckIntegrity());
}

// Handles what meshes share with other geometry: skins with their clusters, and shapes. Deformers
// that are not skins are passed over, and that runtime class test is what makes the static_cast
// below valid.
void walkGeometry(fbx::KFbxGeometry& geometry) {
    const int deformers = geometry.GetDeformerCount();
    for (int d = 0; d < deformers; ++d) {
        fbx::KFbxDeformer* deformer = geometry.GetDeformer(d);
        if (!deformer || !deformer->IsRuntime(fbx::KFbxSkin::ClassId)) continue;
        auto* skin = static_cast<fbx::KFbxSkin*>(deformer);
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            const fbx::KFbxCluster* cluster = skin->GetCluster(c);
            if (!cluster) continue;
            const int n = cluster->GetControlPointIndicesCount();
            const int* indices = cluster->GetControlPointIndices();
            const double* weights = cluster->GetControlPointWeights();
            // The pointer is part of the loop condition, so a null array skips its loop even if
            // the cluster reports a count. Indices and weights are tested separately.
            for (int i = 0; i < n && indices; ++i) sink(indices[i]);
            for (int i = 0; i < n && weights; ++i) sink(weights[i]);
            fbx::KFbxXMatrix m;
            cluster->GetTransformMatrix(m);
            cluster->GetTransformLinkMatrix(m);
            sink(m.Get(3, 3));
            if (cluster->GetLink()) sink(1);
        }
    }
    for (int s = 0; s < geometry.GetShapeCount() && s < 1024; ++s) {
        if (geometry.GetShape(s)) sink(s);
        (void)geometry.GetShapeName(s);
    }
}

// Walks the tree depth first. The depth limit keeps a very deep node chain from exhausting the
// stack, and a null child simply ends its branch. Without an evaluator the transforms are skipped,
// but materials and attributes are still read.
void walkNode(fbx::KFbxNode* node, fbx::KFbxAnimEvaluator* evaluator, int depth) {
    if (!node || depth > 2000) return;
    if (evaluator) {
        // The global transform is asked for without a time and the local one at one second, so
        // both forms of the call are used.
        fbx::KFbxXMatrix g = evaluator->GetNodeGlobalTransform(node);
        sink(g.Get(3, 0));
        fbx::KTime t;
        t.SetSecondDouble(1.0);
        sink(evaluator->GetNodeLocalTransform(node, t).Get(3, 1));
    }
    for (int m = 0; m < node->GetMaterialCount(); ++m)
        if (node->GetMaterial(m)) sink(m);
    fbx::KFbxNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute && attribute->IsRuntime(fbx::KFbxGeometry::ClassId)) {
        auto* geometry = static_cast<fbx::KFbxGeometry*>(attribute);
        // A mesh is also a geometry, so it goes through walkMesh first and then walkGeometry;
        // other geometry gets only the second.
        if (attribute->IsRuntime(fbx::KFbxMesh::ClassId)) walkMesh(*static_cast<fbx::KFbxMesh*>(attribute));
        walkGeometry(*geometry);
    }
    for (int c = 0; c < node->GetChildCount(); ++c) walkNode(node->GetChild(c), evaluator, depth + 1);
}

// The node tree is walked before the member loop, because the loop switches the evaluator to each
// animation stack it meets. The transforms in the tree walk therefore use the evaluator's starting
// context.
void walkScene(fbx::KFbxScene& scene) {
    auto* evaluator = scene.GetEvaluator<fbx::KFbxAnimEvaluator>();
    walkNode(scene.GetRootNode(), evaluator, 0);
    const int members = scene.GetMemberCount();
    for (int i = 0; i < members; ++i) {
        fbx::KFbxObject* o = scene.GetMember(i);
        if (!o) continue;
        if (o->IsRuntime(fbx::KFbxAnimCurve::ClassId)) {
            auto* curve = static_cast<fbx::KFbxAnimCurve*>(o);
            const int keys = curve->KeyGetCount();
            fbx::KTime start, stop;
            // Curves that report no interval skip these calls, but are still evaluated at the
            // fixed times below.
            if (curve->GetTimeInterval(start, stop)) {
                sink(curve->Evaluate(start));
                sink(curve->Evaluate(stop));
                // Each end is halved before adding, so the sum cannot overflow even for key times
                // near the 64-bit limits. For 10 and 20 it gives 5 + 10 = 15.
                sink(curve->Evaluate(fbx::KTime((start.Get() / 2) + (stop.Get() / 2))));
                sink(curve->Evaluate(stop + fbx::KTime(46186158000LL))); // one second past the end
            }
            sink(curve->Evaluate(fbx::KTime(0)));
            sink(curve->Evaluate(fbx::KTime(-46186158000LL)));
            // Half-way indices fall between neighbouring keys, and the last one falls past the
            // final key: 3 keys give 0.5, 1.5 and 2.5, where 2 is the last key index.
            for (int k = 0; k < keys && k < 64; ++k) sink(curve->EvaluateIndex(k + 0.5));
        } else if (o->IsRuntime(fbx::KFbxPose::ClassId)) {
            auto* pose = static_cast<fbx::KFbxPose*>(o);
            for (int k = 0; k < pose->GetCount(); ++k)
                if (pose->GetNode(k)) sink(k);
        } else if (o->IsRuntime(fbx::KFbxAnimStack::ClassId) && evaluator) {
            // The new context stays set after this branch, so each stack is evaluated under its
            // own context and later members see the latest one. Only the root's first 16 children
            // are sampled, at half a second.
            evaluator->SetContext(static_cast<fbx::KFbxAnimStack*>(o));
            fbx::KFbxNode* root = scene.GetRootNode();
            for (int c = 0; root && c < root->GetChildCount() && c < 16; ++c) {
                fbx::KTime t;
                t.SetSecondDouble(0.5);
                sink(evaluator->GetNodeGlobalTransform(root->GetChild(c), t).Get(3, 2));
            }
        }
    }
}

}  // namespace

// Opens the bytes once to learn the version, then takes one of two paths that both end by
// destroying the manager and emptying the work folder. The returns before the scene is made have
// no media to remove.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& work = workFolder();
    // The input is read from memory; input.fbx only serves as the name it is opened under, with
    // the media folder beside it.
    const fs::path media = work / "input.fbm";
    const std::string name = (work / "input.fbx").string();

    fbx::KFbx file;
    file.SetFbx7Support(true);
    if (!file.ProjectOpenMemory(data, size, name.c_str(), nullptr, true, false, false)) return 0;

    fbx::KFbxSdkManager* manager = fbx::KFbxSdkManager::Create();
    if (!manager) return 0;
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(manager, "fuzz");
    // For example, 6100 goes through the importer and 7400 is read directly below.
    if (file.GetFileVersionNumber() < 7000) {
        // Older files: through the importer and whatever reader it picks.
        file.ProjectClose();
        fbx::KFbxIOSettings* ios = fbx::KFbxIOSettings::Create(manager, "IOSRoot");
        ios->SetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder", media.string().c_str());
        ios->SetDoubleProp("Import|AdvOptGrp|MaxMemory", double(kMemoryBudget));
        // The string stream holds its own copy of the bytes. It is a local of this block, so it
        // outlives the importer's use of it and the manager's destruction.
        std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
        fbx::KFbxImporter* importer = fbx::KFbxImporter::Create(manager, "");
        // Import runs only if Initialize succeeded, so ok is true only when both did.
        const bool ok = importer->Initialize(stream, ios) && importer->Import(scene);
        // A plain refusal of bad input is fine; a failure that leaves the error code negative
        // counts as unreported and aborts.
        if (!ok && importer->GetLastErrorCode() < 0) {
            std::fprintf(stderr, "fuzz_document_reader: import failed without an error code\n");
            std::abort();
        }
        if (ok) walkScene(*scene);
        // The scene, settings and importer were all created with this manager, and nothing here
        // destroys them separately.
        manager->Destroy();
        emptyFolder(work);
        return 0;
    }
    std::vector<fbx::KFbxTakeInfo> takes;
    fbx::detail::ReadTakeList(file, nullptr, name, takes);
    // Every take is marked as selected, whatever the list said, so that none is left out of the
    // read.
    for (auto& take : takes) take.mSelect = true;
    {
        // The reader is built on the file and the manager, so this block ends its life before
        // either is shut down. The take list is declared outside because the reader is given a
        // pointer to it.
        fbx::detail::Fbx7DocumentReader reader(file, *manager);
        reader.GetOptions().mediaFolder = media.string();
        reader.GetOptions().memoryBudget = kMemoryBudget;
        reader.SetTakeList(&takes);
        const bool ok = reader.Read(scene);
        if (!ok && reader.GetErrorText().empty() && reader.GetErrorCode() < 0) {
            std::fprintf(stderr, "fuzz_document_reader: read failed without an error code\n");
            std::abort();
        }
        // Every extracted file must lie directly inside the media folder.
        for (const std::string& path : reader.GetExtractedMedia()) {
            // The comparison is textual: ".." parts are folded first, so "input.fbm/../x.png" has
            // the work folder as parent and aborts. A file in a subfolder of the media folder
            // aborts too. This runs even when the read failed, since media may have been extracted
            // before the failure.
            if (fs::path(path).lexically_normal().parent_path() != media.lexically_normal()) {
                std::fprintf(stderr, "fuzz_document_reader: media written outside its folder: %s\n", path.c_str());
                std::abort();
            }
        }
        if (ok) walkScene(*scene);
    }
    manager->Destroy();
    file.ProjectClose();
    emptyFolder(work);
    return 0;
}
