// FBX 7 document reader: geometry bodies (meshes with their layer elements,
// layers and shapes; NURBS surfaces, patches and NURBS curves).
#include "fbx/io/KFbxReaderFbx7_Impl.h"

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxBlendShape.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <type_traits>

namespace fbx {
namespace detail {

namespace {

using LE = KFbxLayerElement;

// Layers a file may ask for; a larger layer number is refused.
constexpr int kMaxLayers = 64;

bool ArrayD(KFbx& f, const char* name, std::vector<double>& out) {
    out.clear();
    if (!f.FieldReadBegin(name)) return false;
    const bool ok = Fbx7ReadArrayValue(f, out);
    f.FieldReadEnd();
    return ok;
}

bool ArrayI(KFbx& f, const char* name, std::vector<int32_t>& out) {
    out.clear();
    if (!f.FieldReadBegin(name)) return false;
    const bool ok = Fbx7ReadArrayValue(f, out);
    f.FieldReadEnd();
    return ok;
}

// An array of 0/1 values stored as 'b' (or, by some writers, as 'i').
bool ArrayBool(KFbx& f, const char* name, std::vector<uint8_t>& out) {
    out.clear();
    if (!f.FieldReadBegin(name)) return false;
    bool ok;
    const char t = f.FieldReadGetType();
    if (t == 'i' || t == 'a' || t == 'l' || !f.GetFbx7Support()) {
        std::vector<int32_t> v;
        ok = Fbx7ReadArrayValue(f, v);
        out.resize(v.size());
        for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] != 0;
    } else {
        ok = f.FieldReadArrayBool(out);
    }
    f.FieldReadEnd();
    return ok;
}

LE::EMappingMode MappingFrom(const std::string& s) {
    if (s == "ByVertice" || s == "ByVertex") return LE::eBY_CONTROL_POINT;  // both spellings occur
    if (s == "ByPolygonVertex") return LE::eBY_POLYGON_VERTEX;
    if (s == "ByPolygon") return LE::eBY_POLYGON;
    if (s == "ByEdge") return LE::eBY_EDGE;
    if (s == "AllSame") return LE::eALL_SAME;
    return LE::eNONE;
}

LE::EReferenceMode ReferenceFrom(const std::string& s) {
    if (s == "Index") return LE::eINDEX;
    if (s == "IndexToDirect") return LE::eINDEX_TO_DIRECT;
    return LE::eDIRECT;
}

// Where the elements of an empty array "go".
double gNoDoubles[1];
int32_t gNoInts[1];

template <class Elem>
void FillIndex(KFbx& f, Elem* e, const char* indexRecord, std::vector<int32_t>&) {
    if (!indexRecord || e->GetReferenceMode() == LE::eDIRECT) return;
    if (!f.FieldReadBegin(indexRecord)) return;
    // Decoded straight into the index array (by a read thread when large: the
    // geometry's reader waits for it before the element is used).
    auto& a = e->GetIndexArray();
    KFbx::ArrayFinish finish;
    finish.failed = [&a] { a.ResizeForOverwrite(0); };
    const bool ok = f.FieldReadArrayIntoI(
        [&](size_t count) -> int32_t* {
            if (count > size_t(INT32_MAX) || !a.ResizeForOverwrite(int(count))) return nullptr;
            int* p = a.Data();
            return p ? p : gNoInts;
        },
        finish);
    f.FieldReadEnd();
    if (!ok) a.ResizeForOverwrite(0);
}

// Vectors of `n` doubles per entry into a direct array of T.
template <class T, int N, class Make>
void FillVectors(KFbxLayerElementArrayTemplate<T>& a, const std::vector<double>& v, Make make) {
    const int count = int(v.size() / N);
    a.ResizeForOverwrite(count);
    T* p = a.Data();
    if (!p) return;
    for (int i = 0; i < count; ++i) p[i] = make(&v[size_t(i) * N]);
}

// Spreads `entries` packed runs of N doubles, which sit at the tail of the storage of
// `entries` T (S doubles each), forward into place, each completed by `make`. Going
// forward never overwrites a run not yet read: entry i ends at double S(i+1), at or
// before where run i+1 starts.
template <class T, int N, class Make>
void SpreadInPlace(T* dst, size_t entries, Make make) {
    constexpr size_t S = sizeof(T) / sizeof(double);
    const unsigned char* src = reinterpret_cast<const unsigned char*>(dst) + entries * (S - N) * sizeof(double);
    for (size_t i = 0; i < entries; ++i) {
        double run[N];
        std::memcpy(run, src + i * N * sizeof(double), sizeof run);
        const T v = make(run);
        std::memcpy(static_cast<void*>(dst + i), &v, sizeof(T));
    }
}

// The doubles `make` puts after the file's N in an entry (the same for every entry: a
// constant such as the fourth coordinate 1).
template <class T, int N, class Make>
double EntryFill(Make make) {
    constexpr size_t S = sizeof(T) / sizeof(double);
    if constexpr (S == size_t(N)) {
        return 0.0;
    } else {
        const double zeros[N] = {};
        const T v = make(zeros);
        double all[S];
        std::memcpy(all, &v, sizeof all);
        return all[N];
    }
}

// Record `name`, N doubles per entry, read into a direct array of T: decoded straight
// into the array's storage and spread in place, with no temporary copy. Arrays whose
// length is not a whole number of entries go through `scratch` (their last, partial
// entry is dropped).
template <class T, int N, class Make>
void ReadVectors(KFbx& f, const char* name, KFbxLayerElementArrayTemplate<T>& a, std::vector<double>& scratch,
                 Make make) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(double) == 0 &&
                  sizeof(T) / sizeof(double) >= N);
    constexpr size_t S = sizeof(T) / sizeof(double);
    if (!f.FieldReadBegin(name)) {
        a.ResizeForOverwrite(0);
        return;
    }
    uint64_t declared = 0, stored = 0;
    int encoding = 0;
    if (f.IsBinary() && f.FieldPeekArrayInfo(declared, encoding, stored) && declared % N == 0 &&
        declared / N <= uint64_t(INT32_MAX)) {
        // A whole number of entries: decoded straight into the storage and
        // spread in place once there, by a read thread when large (the
        // geometry's reader waits for it before the element is used).
        struct Placed {
            T* p = nullptr;
            size_t entries = 0;
        };
        auto at = std::make_shared<Placed>();
        KFbx::ArrayFinish finish;
        finish.placed = [at, make] {
            if (at->p) SpreadInPlace<T, N>(at->p, at->entries, make);
        };
        finish.failed = [&a] { a.ResizeForOverwrite(0); };
        const bool ok = f.FieldReadArrayIntoD(
            [&](size_t count) -> double* {
                if (count % N != 0 || !a.ResizeForOverwrite(int(count / N))) return nullptr;
                at->entries = count / N;
                at->p = a.Data();
                return at->p ? reinterpret_cast<double*>(at->p) + at->entries * (S - N) : gNoDoubles;
            },
            finish);
        f.FieldReadEnd();
        if (!ok) a.ResizeForOverwrite(0);
        return;
    }
    // Text lists are parsed into the entries; other forms land packed and are spread.
    bool viaScratch = false, spread = false;
    size_t entries = 0;
    const KFbx::ArrayLayout layout{N, int(S), EntryFill<T, N>(make)};
    const bool ok = f.FieldReadArrayIntoD(
        [&](size_t count) -> double* {
            if (count % N != 0 || count / N > size_t(INT32_MAX)) {
                viaScratch = true;
                scratch.resize(count);
                return count ? scratch.data() : gNoDoubles;
            }
            entries = count / N;
            if (!a.ResizeForOverwrite(int(entries))) return nullptr;
            T* p = a.Data();
            return p ? reinterpret_cast<double*>(p) : gNoDoubles;
        },
        layout, spread);
    f.FieldReadEnd();
    if (!ok) scratch.clear();
    if (viaScratch) {
        FillVectors<T, N>(a, scratch, make);
    } else if (!ok) {
        a.ResizeForOverwrite(0);
    } else if (T* p = a.Data(); p && !spread) {
        SpreadInPlace<T, N>(p, entries, make);
    }
}

struct ElementKey {
    int type;
    bool uv;
    bool operator<(const ElementKey& o) const { return type != o.type ? type < o.type : uv < o.uv; }
};

// Reads one layer element record (the current instance). Null when skipped.
LE* ReadElement(Fbx7DocumentReader& r, KFbxLayerContainer& owner, int type, bool uvSet, const std::string& record) {
    KFbx& f = r.File();
    if (!f.FieldReadBlockBegin()) return nullptr;
    std::vector<double>& d = r.ScratchD();
    std::vector<int32_t>& iv = r.ScratchI();
    std::vector<uint8_t> bv;

    // User data: its column list comes before the common records.
    std::vector<KFbxDataType> udTypes;
    std::vector<std::string> udNames;
    int udId = 0;
    bool udBad = false;
    if (type == LE::eUSER_DATA) {
        udId = f.FieldReadI("UserDataId", 0);
        const int cols = f.FieldGetInstanceCount("UserDataArray");
        for (int c = 0; c < cols; ++c) {
            if (!f.FieldReadBegin("UserDataArray", c)) break;
            if (f.FieldReadBlockBegin()) {
                if (f.FieldReadBegin("UserDataName")) {
                    const std::string name = f.FieldReadS("UserDataName", "");
                    const std::string tname = f.FieldReadS("UserDataType", "");
                    KFbxDataType dt = FbxFindDataType(tname.c_str());
                    const EFbxType b = dt.GetType();
                    if (!dt.IsValid() || (b != eBOOL1 && b != eINTEGER1 && b != eFLOAT1 && b != eDOUBLE1)) udBad = true;
                    udTypes.push_back(dt);
                    udNames.push_back(name);
                    f.FieldReadEnd();
                }
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        if (udBad || udTypes.empty()) {
            r.Warn("User data element of \"" + std::string(owner.GetName()) + "\" has an unsupported column type; skipped");
            f.FieldReadBlockEnd();
            return nullptr;
        }
    }

    const int version = f.FieldReadI("Version", 0);
    const std::string name = version > 100 ? f.FieldReadS("Name", "") : std::string();
    const LE::EMappingMode mapping = MappingFrom(f.FieldReadS("MappingInformationType", ""));
    const LE::EReferenceMode reference = ReferenceFrom(f.FieldReadS("ReferenceInformationType", ""));

    LE* result = nullptr;
    auto common = [&](LE* e) {
        e->SetMappingMode(mapping);
        e->SetReferenceMode(reference);
        result = e;
    };
    auto mk4 = [](const double* p) { return KFbxVector4(p[0], p[1], p[2], 1.0); };
    // Normals, binormals and tangents: three doubles per entry, and an index array.
    auto readVectors = [&](auto* e, const char* values, const char* index) {
        common(e);
        ReadVectors<KFbxVector4, 3>(f, values, e->GetDirectArray(), d, mk4);
        FillIndex(f, e, index, iv);
    };
    switch (type) {
    case LE::eNORMAL:
        readVectors(KFbxLayerElementNormal::Create(&owner, name.c_str()), "Normals", "NormalsIndex");
        break;
    case LE::eBINORMAL:
        readVectors(KFbxLayerElementBinormal::Create(&owner, name.c_str()), "Binormals", "BinormalsIndex");
        break;
    case LE::eTANGENT:
        readVectors(KFbxLayerElementTangent::Create(&owner, name.c_str()), "Tangents", "TangentsIndex");
        break;
    case LE::eVERTEX_COLOR: {
        auto* e = KFbxLayerElementVertexColor::Create(&owner, name.c_str());
        common(e);
        ReadVectors<KFbxColor, 4>(f, "Colors", e->GetDirectArray(), d,
                                  [](const double* p) { return KFbxColor(p[0], p[1], p[2], p[3]); });
        FillIndex(f, e, "ColorIndex", iv);
        break;
    }
    case LE::eMATERIAL: {
        auto* e = KFbxLayerElementMaterial::Create(&owner, name.c_str());
        common(e);
        ArrayI(f, "Materials", iv);
        auto& a = e->GetIndexArray();
        a.ResizeForOverwrite(int(iv.size()));
        if (int* p = a.Data()) std::copy(iv.begin(), iv.end(), p);
        break;
    }
    case LE::ePOLYGON_GROUP: {
        auto* e = KFbxLayerElementPolygonGroup::Create(&owner, name.c_str());
        common(e);
        ArrayI(f, "PolygonGroup", iv);
        auto& a = e->GetDirectArray();
        a.ResizeForOverwrite(int(iv.size()));
        if (int* p = a.Data()) std::copy(iv.begin(), iv.end(), p);
        break;
    }
    case LE::eSMOOTHING: {
        auto* e = KFbxLayerElementSmoothing::Create(&owner, name.c_str());
        common(e);
        e->SetReferenceMode(LE::eDIRECT);  // the reference mode of smoothing is not used
        if (version > 101) {
            ArrayI(f, "Smoothing", iv);
        } else {
            ArrayBool(f, "Smoothing", bv);
            iv.assign(bv.begin(), bv.end());
        }
        auto& a = e->GetDirectArray();
        a.ResizeForOverwrite(int(iv.size()));
        if (int* p = a.Data()) std::copy(iv.begin(), iv.end(), p);
        break;
    }
    case LE::eVISIBILITY:
    case LE::eHOLE: {
        KFbxLayerElementTemplate<bool>* e = nullptr;
        if (type == LE::eVISIBILITY) e = KFbxLayerElementVisibility::Create(&owner, name.c_str());
        else e = KFbxLayerElementHole::Create(&owner, name.c_str());
        common(e);
        ArrayBool(f, type == LE::eVISIBILITY ? "Visibility" : "Hole", bv);
        auto& a = e->GetDirectArray();
        a.ResizeForOverwrite(int(bv.size()));
        if (bool* p = a.Data())
            for (size_t i = 0; i < bv.size(); ++i) p[i] = bv[i] != 0;
        break;
    }
    case LE::eEDGE_CREASE:
    case LE::eVERTEX_CREASE: {
        auto* e = KFbxLayerElementCrease::Create(&owner, name.c_str(), type == LE::eEDGE_CREASE);
        common(e);
        ArrayD(f, type == LE::eEDGE_CREASE ? "EdgeCrease" : "VertexCrease", d);
        auto& a = e->GetDirectArray();
        a.ResizeForOverwrite(int(d.size()));
        if (double* p = a.Data()) std::copy(d.begin(), d.end(), p);
        break;
    }
    case LE::eUSER_DATA: {
        auto* e = KFbxLayerElementUserData::Create(&owner, name.c_str(), udId, udTypes, udNames);
        if (!e) break;
        common(e);
        const int cols = f.FieldGetInstanceCount("UserDataArray");
        int col = 0;
        for (int c = 0; c < cols; ++c) {
            if (!f.FieldReadBegin("UserDataArray", c)) break;
            if (f.FieldReadBlockBegin()) {
                if (f.FieldReadBegin("UserData") && col < e->GetChannelCount()) {
                    KFbxLayerElementArray* a = e->GetChannel(col);
                    ArrayD(f, "UserData", d);
                    if (a) {
                        a->Resize(int(d.size()));
                        for (int i = 0; i < int(d.size()); ++i) a->SetAt(i, &d[size_t(i)], eDOUBLE1);
                    }
                    ++col;
                    f.FieldReadEnd();
                }
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        FillIndex(f, e, "UserDataIndex", iv);
        break;
    }
    default:
        if (LE::IsTextureType(type) && uvSet) {
            auto* e = KFbxLayerElementUV::Create(&owner, name.c_str());
            common(e);
            ReadVectors<KFbxVector2, 2>(f, "UV", e->GetDirectArray(), d,
                                        [](const double* p) { return KFbxVector2(p[0], p[1]); });
            FillIndex(f, e, "UVIndex", iv);
        } else if (type == LE::eUV) {
            auto* e = KFbxLayerElementUV::Create(&owner, name.c_str());
            common(e);
            ReadVectors<KFbxVector2, 2>(f, "UV", e->GetDirectArray(), d,
                                        [](const double* p) { return KFbxVector2(p[0], p[1]); });
            FillIndex(f, e, "UVIndex", iv);
        } else if (LE::IsTextureType(type)) {
            auto* e = KFbxLayerElementTexture::Create(&owner, name.c_str());
            common(e);
            const std::string blend = f.FieldReadS("BlendMode", "");
            if (!blend.empty()) e->SetBlendMode(BlendModeFromText(blend.c_str()));
            e->SetAlpha(f.FieldReadD("TextureAlpha", 1.0));
            FillIndex(f, e, "TextureId", iv);
        } else {
            r.Warn("Layer element \"" + record + "\" is not known; skipped");
        }
        break;
    }
    f.FieldReadBlockEnd();
    return result;
}

LE* CreateFreshElement(KFbxLayerContainer& owner, int type) {
    LE* e = nullptr;
    if (type == LE::eMATERIAL) e = KFbxLayerElementMaterial::Create(&owner, "");
    else if (LE::IsTextureType(type)) e = KFbxLayerElementTexture::Create(&owner, "");
    if (e) {
        e->SetMappingMode(LE::eALL_SAME);
        e->SetReferenceMode(LE::eDIRECT);
    }
    return e;
}

}  // namespace

// Layer elements, "Layer" records and shapes of a geometry body.
bool Fbx7ReadLayersAndShapes(Fbx7DocumentReader& r, KFbxGeometry& geo, const std::function<void()>& arraysPlaced) {
    KFbx& f = r.File();
    std::map<ElementKey, std::vector<LE*>> elements;
    std::vector<LE*> all;
    const int n = f.FieldListCount();
    for (int i = 0; i < n; ++i) {
        const std::string_view rec = f.FieldListName(i);
        if (rec.size() <= 12 || rec.compare(0, 12, "LayerElement") != 0) continue;
        const std::string record(rec);
        bool uv = false;
        const int type = LayerElementTypeFromRecordName(record.c_str(), &uv);
        if (type <= 0) {
            r.Warn("Layer element \"" + record + "\" is not known; skipped");
            continue;
        }
        if (!f.FieldReadBeginAt(i)) continue;
        LE* e = ReadElement(r, geo, type, uv, record);
        f.FieldReadEnd();
        if (e) {
            elements[{type, uv}].push_back(e);
            all.push_back(e);
        }
    }
    std::vector<LE*> placed;
    while (f.FieldReadBegin("Layer")) {
        const int number = f.FieldReadI();
        if (number < 0 || number >= kMaxLayers) {
            r.Warn("Layer number " + std::to_string(number) + " of \"" + geo.GetName() + "\" refused");
            f.FieldReadEnd();
            continue;
        }
        KFbxLayer* layer = geo.GetOrCreateLayer(number);
        if (layer && f.FieldReadBlockBegin()) {
            while (f.FieldReadBegin("LayerElement")) {
                if (f.FieldReadBlockBegin()) {
                    const std::string typeName = f.FieldReadS("Type", "");
                    const int typed = f.FieldReadI("TypedIndex", 0);
                    bool uv = false;
                    const int type = LayerElementTypeFromRecordName(typeName.c_str(), &uv);
                    if (type > 0) {
                        auto it = elements.find({type, uv});
                        const int have = it == elements.end() ? 0 : int(it->second.size());
                        if (typed >= 0 && typed < have) {
                            LE* e = it->second[size_t(typed)];
                            if (layer->SetLayerElementOfType(e, type, uv)) placed.push_back(e);
                        } else if (have == 0 && typed == 0 && !uv &&
                                   (type == LE::eMATERIAL || LE::IsTextureType(type))) {
                            // A layer naming a material or texture element that was
                            // not written still gets one, the same for everything.
                            if (LE* e = CreateFreshElement(geo, type)) {
                                if (layer->SetLayerElementOfType(e, type, false)) {
                                    elements[{type, false}].push_back(e);
                                    all.push_back(e);
                                    placed.push_back(e);
                                } else {
                                    e->Destroy();
                                }
                            }
                        }
                    }
                    f.FieldReadBlockEnd();
                }
                f.FieldReadEnd();
            }
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    // The arrays that read threads decode land before anything reads them (a
    // failure is the field file's error, as when decoded at once).
    f.WaitForArrays();
    if (arraysPlaced) arraysPlaced();
    // Elements no layer took are released.
    for (LE* e : all)
        if (std::find(placed.begin(), placed.end(), e) == placed.end()) e->Destroy();

    // Elements whose arrays do not fit their mapping are kept but reported; the
    // geometry's checks tell the converters the same. Checked once the
    // connections are made and the scene's fix-ups have filled the texture
    // elements (material elements see the node's materials).
    if (geo.IsRuntime(KFbxMesh::ClassId)) {
        KFbxMesh* mesh = static_cast<KFbxMesh*>(&geo);
        r.AddPostReadAction([&r, mesh]() {
            for (int l = 0; l < mesh->GetLayerCount(); ++l) {
                KFbxLayer* layer = mesh->GetLayer(l);
                for (int type = 1; layer && type < LE::eLAST_ELEMENT_TYPE; ++type)
                    for (int uv = 0; uv < (LE::IsTextureType(type) ? 2 : 1); ++uv) {
                        const LE* e = layer->GetLayerElementOfType(type, uv != 0);
                        std::string why;
                        if (e && !mesh->CheckLayerElement(*e, &why))
                            r.Warn("Mesh \"" + std::string(mesh->GetName()) + "\" layer " + std::to_string(l) + " " +
                                   LayerElementRecordName(type, uv != 0) + ": " + why);
                    }
            }
        });
    }

    if (r.GetReadOptions().link && f.FieldGetInstanceCount("Link") > 0)
        r.Warn("Older-layout \"Link\" records of \"" + std::string(geo.GetName()) + "\" are not read");

    if (r.GetReadOptions().shape) {
        while (f.FieldReadBegin("Shape")) {
            const std::string name = f.FieldReadS();
            if (f.FieldReadBlockBegin()) {
                std::vector<int32_t> idx;
                std::vector<double> v, nv;
                ArrayI(f, "Indexes", idx);
                ArrayD(f, "Vertices", v);
                ArrayD(f, "Normals", nv);
                f.FieldReadBlockEnd();
                // Not a document member: the shape is the geometry's (and is not an
                // object record of the file).
                KFbxShape* shape = static_cast<KFbxShape*>(r.Manager().CreateObject(KFbxShape::ClassId, name.c_str()));
                if (shape) {
                    const int cpCount = geo.GetControlPointsCount();
                    shape->InitControlPoints(cpCount);
                    KFbxVector4* dst = shape->GetControlPoints();
                    const KFbxVector4* src = geo.GetControlPoints();
                    if (dst && src) std::copy(src, src + cpCount, dst);
                    int bad = 0;
                    for (size_t k = 0; k < idx.size() && 3 * k + 2 < v.size(); ++k) {
                        const int c = idx[k];
                        if (c < 0 || c >= cpCount) {
                            ++bad;
                            continue;
                        }
                        dst[c][0] += v[3 * k];
                        dst[c][1] += v[3 * k + 1];
                        dst[c][2] += v[3 * k + 2];
                    }
                    // Normals only for a shape that brings normal offsets: a
                    // shape read without them is written back without them.
                    if (geo.IsRuntime(KFbxMesh::ClassId) && !nv.empty()) {
                        KFbxLayerElementArrayTemplate<KFbxVector4>* base = geo.GetNormals();
                        shape->InitNormals(0);
                        KFbxLayerElementArrayTemplate<KFbxVector4>* sn = shape->GetNormals();
                        if (sn && base) {
                            const int count = std::min(base->GetCount(), sn->GetCount());
                            for (int i = 0; i < count; ++i) sn->SetAt(i, base->GetAt(i));
                        }
                        if (sn) {
                            const int count = sn->GetCount();
                            for (size_t k = 0; k < idx.size() && 3 * k + 2 < nv.size(); ++k) {
                                const int c = idx[k];
                                if (c < 0 || c >= count) continue;
                                KFbxVector4 nrm = sn->GetAt(c);
                                nrm[0] += nv[3 * k];
                                nrm[1] += nv[3 * k + 1];
                                nrm[2] += nv[3 * k + 2];
                                sn->SetAt(c, nrm);
                            }
                        }
                    }
                    if (bad) r.Warn("Shape \"" + name + "\": " + std::to_string(bad) + " index(es) out of range skipped");
                    if (geo.AddShape(shape, name.c_str()) < 0) shape->Destroy();
                }
            }
            f.FieldReadEnd();
        }
    }
    return true;
}

namespace {

bool ReadMesh(Fbx7DocumentReader& r, KFbxMesh& mesh) {
    KFbx& f = r.File();
    f.FieldReadI("GeometryVersion", 0);
    if (f.FieldReadBegin("Smoothness")) {
        mesh.SetSmoothness(f.FieldReadI());
        f.FieldReadEnd();
        if (f.FieldReadBegin("PreviewDivisionLevels")) mesh.SetPreviewDivisionLevels(f.FieldReadI()), f.FieldReadEnd();
        if (f.FieldReadBegin("RenderDivisionLevels")) mesh.SetRenderDivisionLevels(f.FieldReadI()), f.FieldReadEnd();
        if (f.FieldReadBegin("DisplaySubdivisions")) mesh.SetDisplaySubdivisions(f.FieldReadI() != 0), f.FieldReadEnd();
        if (f.FieldReadBegin("BoundaryRule")) mesh.SetBoundaryRule(f.FieldReadI()), f.FieldReadEnd();
        if (f.FieldReadBegin("PreserveBorders")) mesh.SetPreserveBorders(f.FieldReadI() != 0), f.FieldReadEnd();
        if (f.FieldReadBegin("PreserveHardEdges")) mesh.SetPreserveHardEdges(f.FieldReadI() != 0), f.FieldReadEnd();
        if (f.FieldReadBegin("PropagateEdgeHardness"))
            mesh.SetPropagateEdgeHardness(f.FieldReadI() != 0), f.FieldReadEnd();
    }
    std::vector<double>& v = r.ScratchD();
    // Control points: decoded straight into their storage and spread in place (the
    // fourth coordinate stays 1); lengths that are no whole number of points go
    // through the scratch array.
    bool viaScratch = false, placed = false, ok = false;
    int points = 0;
    uint64_t declared = 0, stored = 0;
    int encoding = 0;
    const bool hasVertices = f.FieldReadBegin("Vertices");
    if (hasVertices && f.IsBinary() && f.FieldPeekArrayInfo(declared, encoding, stored) &&
        declared % 3 == 0 && declared / 3 <= (uint64_t(1) << 28)) {
        // A whole number of points: decoded straight into their storage and
        // spread in place once there, by a read thread when large (the layer
        // reader waits for it before the layers and shapes are done).
        struct Placed {
            KFbxVector4* p = nullptr;
            size_t points = 0;
        };
        auto at = std::make_shared<Placed>();
        KFbx::ArrayFinish finish;
        finish.placed = [at] {
            if (at->p)
                SpreadInPlace<KFbxVector4, 3>(at->p, at->points,
                                              [](const double* p) { return KFbxVector4(p[0], p[1], p[2], 1.0); });
        };
        finish.failed = [&mesh] { mesh.InitControlPoints(0); };
        ok = f.FieldReadArrayIntoD(
            [&](size_t count) -> double* {
                if (count % 3 != 0 || !mesh.InitControlPoints(int(count / 3))) return nullptr;
                placed = true;
                at->points = count / 3;
                at->p = at->points > 0 ? mesh.GetControlPoints() : nullptr;
                return at->p ? reinterpret_cast<double*>(at->p) + at->points : gNoDoubles;
            },
            finish);
        f.FieldReadEnd();
        if (!ok && placed) mesh.InitControlPoints(0);
    } else if (hasVertices) {
        bool spread = false;
        ok = f.FieldReadArrayIntoD(
            [&](size_t count) -> double* {
                if (count % 3 != 0 || count / 3 > (size_t(1) << 28)) {
                    viaScratch = true;
                    v.resize(count);
                    return count ? v.data() : gNoDoubles;
                }
                points = int(count / 3);
                if (!mesh.InitControlPoints(points)) return nullptr;
                placed = true;
                KFbxVector4* cp = mesh.GetControlPoints();
                return points > 0 && cp ? reinterpret_cast<double*>(cp) : gNoDoubles;
            },
            KFbx::ArrayLayout{3, 4, 1.0}, spread);
        f.FieldReadEnd();
        if (!viaScratch && ok && points > 0 && !spread)
            SpreadInPlace<KFbxVector4, 3>(mesh.GetControlPoints(), size_t(points),
                                          [](const double* p) { return KFbxVector4(p[0], p[1], p[2], 1.0); });
        else if (!ok && placed)
            mesh.InitControlPoints(0);
    }
    if (viaScratch && ok) {
        points = int(std::min<size_t>(v.size() / 3, size_t(1) << 28));
        if (mesh.InitControlPoints(points) && points > 0) {
            KFbxVector4* cp = mesh.GetControlPoints();
            for (int i = 0; i < points; ++i) {
                cp[i][0] = v[3 * size_t(i)];
                cp[i][1] = v[3 * size_t(i) + 1];
                cp[i][2] = v[3 * size_t(i) + 2];
            }
        }
    }
    std::vector<int32_t>& list = r.ScratchI();
    const bool hasList = f.FieldReadBegin("PolygonVertexIndex");
    bool refused = false;
    if (hasList && f.FieldPeekArrayInfo(declared, encoding, stored) && declared > 0) {
        // Decoded straight into the mesh and turned into polygons there, by a
        // read thread when large and binary (the polygons are checked once it
        // is done).
        bool inMesh = false;
        KFbx::ArrayFinish finish;
        finish.placed = [&mesh] { mesh.FileListPlaced(); };
        finish.failed = [&mesh] { mesh.PlaceFileList(0); };
        const bool ok = f.FieldReadArrayIntoI(
            [&](size_t count) -> int32_t* {
                int32_t* to = count <= size_t(INT32_MAX) ? mesh.PlaceFileList(int(count)) : nullptr;
                refused = to == nullptr;
                inMesh = to != nullptr;
                return to;
            },
            finish);
        f.FieldReadEnd();
        if (!ok && inMesh) mesh.PlaceFileList(0);
    } else if (hasList && ArrayI(f, "PolygonVertexIndex", list) && !list.empty()) {
        refused = !mesh.SetPolygonVerticesFromFileList(list.data(), int(list.size()));
    }
    if (refused) r.Warn("Mesh \"" + std::string(mesh.GetName()) + "\": polygon list refused");
    if (ArrayI(f, "Edges", list) && !list.empty()) {
        mesh.SetMeshEdgeCount(int(list.size()));
        for (int i = 0; i < int(list.size()); ++i) mesh.SetMeshEdgeAt(i, list[size_t(i)]);
    }
    return Fbx7ReadLayersAndShapes(r, mesh, [&r, &mesh] {
        std::string why;
        if (!mesh.CheckPolygons(&why)) r.Warn("Mesh \"" + std::string(mesh.GetName()) + "\": " + why);
    });
}

// "Geometry" objects of subtype "Shape" (blend shapes of newer files): the
// offsets are kept until the connections tell the geometry, through the
// blend-shape channel and the blend shape that the file links them with. The
// shape then holds the geometry's points (and layer-0 normals, when the record
// has normal offsets) moved by the offsets; a channel's last target, its
// full-weight shape, joins the geometry's shape list.
bool ReadShapeGeometry(Fbx7DocumentReader& r, KFbxShape& shape) {
    KFbx& f = r.File();
    auto idx = std::make_shared<std::vector<int32_t>>();
    auto v = std::make_shared<std::vector<double>>();
    auto nv = std::make_shared<std::vector<double>>();
    ArrayI(f, "Indexes", *idx);
    ArrayD(f, "Vertices", *v);
    ArrayD(f, "Normals", *nv);
    KFbxShape* s = &shape;
    r.AddPostConnectionAction([&r, s, idx, v, nv]() {
        for (int ci = 0; ci < s->GetDstObjectCount<KFbxBlendShapeChannel>(); ++ci) {
            KFbxBlendShapeChannel* channel = s->GetDstObject<KFbxBlendShapeChannel>(ci);
            KFbxBlendShape* blend = channel ? channel->GetBlendShape() : nullptr;
            KFbxGeometry* g = blend ? blend->GetGeometry() : nullptr;
            if (!g) continue;
            KFbxGeometry& geo = *g;
            const int cpCount = geo.GetControlPointsCount();
            s->InitControlPoints(cpCount);
            KFbxVector4* dst = s->GetControlPoints();
            if (dst && geo.GetControlPoints()) std::copy(geo.GetControlPoints(), geo.GetControlPoints() + cpCount, dst);
            int bad = 0;
            for (size_t k = 0; k < idx->size() && 3 * k + 2 < v->size(); ++k) {
                const int c = (*idx)[k];
                if (c < 0 || c >= cpCount) { ++bad; continue; }
                for (int a = 0; a < 3; ++a) dst[c][a] += (*v)[3 * k + size_t(a)];
            }
            if (geo.IsRuntime(KFbxMesh::ClassId) && !nv->empty()) {
                KFbxLayerElementArrayTemplate<KFbxVector4>* base = geo.GetNormals();
                s->InitNormals(0);
                KFbxLayerElementArrayTemplate<KFbxVector4>* sn = s->GetNormals();
                if (sn && base) {
                    const int count = std::min(base->GetCount(), sn->GetCount());
                    for (int i = 0; i < count; ++i) sn->SetAt(i, base->GetAt(i));
                }
                for (size_t k = 0; sn && k < idx->size() && 3 * k + 2 < nv->size(); ++k) {
                    const int c = (*idx)[k];
                    if (c < 0 || c >= sn->GetCount()) continue;
                    KFbxVector4 n = sn->GetAt(c);
                    for (int a = 0; a < 3; ++a) n[a] += (*nv)[3 * k + size_t(a)];
                    sn->SetAt(c, n);
                }
            }
            if (bad) r.Warn("Shape \"" + std::string(s->GetName()) + "\": " + std::to_string(bad) + " index(es) out of range skipped");
            const int targets = channel->GetTargetShapeCount();
            if (targets > 0 && channel->GetTargetShape(targets - 1) == s && geo.AddShape(s, s->GetName()) < 0)
                r.Warn("Shape \"" + std::string(s->GetName()) + "\" refused by its geometry");
            return;
        }
        r.Warn("Shape \"" + std::string(s->GetName()) + "\" is not linked to a geometry");
    });
    return true;
}

}  // namespace

bool Fbx7ReadGeometryBody(Fbx7DocumentReader& r, KFbxObject& object, const std::string& subtype) {
    if (object.IsRuntime(KFbxMesh::ClassId)) return ReadMesh(r, static_cast<KFbxMesh&>(object));
    if (subtype == "Nurb" || subtype == "NurbsSurface" || subtype == "Patch" || subtype == "NurbsCurve")
        return Fbx7ReadSurfaceBody(r, object, subtype);
    if (object.IsRuntime(KFbxShape::ClassId)) return ReadShapeGeometry(r, static_cast<KFbxShape&>(object));
    return true;  // trimmed surfaces and boundaries: no body records in this system
}

}  // namespace detail
}  // namespace fbx
