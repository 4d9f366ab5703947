/*
 * Stores values laid over a mesh, such as normals, UVs or materials, and finds the value for a
 * polygon corner. The mapping mode says which mesh item picks an entry; the reference mode says
 * whether that entry is the value or an index into the direct array. Shared code handles
 * ownership, streaming, copying and checking against a mesh, while materials mirror a node's
 * material list and user data keeps one array per channel. An owner must be set before the
 * material view has a node to show. Tables at the end translate modes and types to and from text.
 */
#include "fbx/scene/KFbxLayerElement.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "fbx/scene/KFbxLayerContainer.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxSurfaceMaterial.h"
#include "fbx/scene/KFbxTexture.h"

namespace fbx {

namespace {

// A type registered under the name wins; the fallback keeps the element usable when the lookup
// finds nothing valid.
KFbxDataType ElementDataType(const char* name, const KFbxDataType& fallback) {
    KFbxDataType dt = FbxFindDataType(name);
    return dt.Valid() ? dt : fallback;
}

// Bytes go out in the machine's own order, so a stream reads back correctly only where the byte
// order is the same.
void PutU32(std::vector<unsigned char>& out, std::uint32_t v) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

bool GetU32(const unsigned char*& p, const unsigned char* end, std::uint32_t& v) {
    // On a short buffer neither p nor v is changed.
    if (end - p < 4) return false;
    std::memcpy(&v, p, 4);
    p += 4;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- base

KFbxLayerElement::KFbxLayerElement(ELayerElementType type, const KFbxDataType& dt, const char* name)
    : mType(type), mName(name ? name : ""), mDataType(dt) {}

KFbxLayerElement::~KFbxLayerElement() {
    // Without this the container's set would keep a dangling pointer and destroy the element a
    // second time at teardown.
    if (mOwner) mOwner->UnregisterElement(this);
}

void KFbxLayerElement::Destroy() { delete this; }

void KFbxLayerElement::SetOwner(KFbxLayerContainer* owner) {
    // Setting the same owner again does nothing, not even the OnOwnerChanged call. Otherwise the
    // element leaves the old set before it enters the new one, and the hook runs last so that it
    // sees the new owner. No layer slot is filled here.
    if (owner == mOwner) return;
    if (mOwner) mOwner->UnregisterElement(this);
    mOwner = owner;
    if (mOwner) mOwner->RegisterElement(this);
    OnOwnerChanged();
}

bool KFbxLayerElement::Clear() {
    bool ok = false;
    // The call stands before ok so that both arrays are cleared; the result is true when at least
    // one of them reports success.
    if (auto* d = GetDirectArrayBase()) ok = d->Clear() || ok;
    if (auto* i = GetIndexArrayBase()) ok = i->Clear() || ok;
    return ok;
}

std::size_t KFbxLayerElement::MemorySize() const {
    std::size_t s = sizeof(*this) + mName.size();
    if (auto* d = GetDirectArrayBase()) s += d->MemorySize();
    if (auto* i = GetIndexArrayBase()) s += i->MemorySize();
    return s;
}

// ContentReadFrom must take the fields in exactly this order. With 4-byte values, two direct
// entries, three indices and the name "ab" take 4 + 8, then 4 + 12, then three numbers of 4 and 2
// name bytes: 42 in all.
bool KFbxLayerElement::ContentWriteTo(std::vector<unsigned char>& out) const {
    // Arrays first (direct: count + data, index: count + data), then modes and name.
    const KFbxLayerElementArray* d = GetDirectArrayBase();
    const KFbxLayerElementArray* ix = GetIndexArrayBase();
    if (d) {
        if (d->GetDataType() == eREFERENCE) {
            PutU32(out, 0);  // references cannot be streamed; the view is rebuilt on reload
        } else {
            int n = d->GetCount();
            if (n < 0) return false;
            PutU32(out, static_cast<std::uint32_t>(n));
            const auto* raw = static_cast<const unsigned char*>(d->RawData());
            if (n) out.insert(out.end(), raw, raw + static_cast<std::size_t>(n) * d->GetElementSize());
        }
    }
    if (ix) {
        int n = ix->GetCount();
        // On failure out keeps what was already appended, here the direct array, so the caller
        // must discard it.
        if (n < 0) return false;
        PutU32(out, static_cast<std::uint32_t>(n));
        const auto* raw = static_cast<const unsigned char*>(ix->RawData());
        if (n) out.insert(out.end(), raw, raw + static_cast<std::size_t>(n) * 4);
    }
    PutU32(out, static_cast<std::uint32_t>(mMappingMode));
    PutU32(out, static_cast<std::uint32_t>(mReferenceMode));
    PutU32(out, static_cast<std::uint32_t>(mName.size()));
    out.insert(out.end(), mName.begin(), mName.end());
    return true;
}

bool KFbxLayerElement::ContentReadFrom(const unsigned char*& p, const unsigned char* end) {
    auto readArray = [&](KFbxLayerElementArray* a) {
        std::uint32_t n;
        if (!GetU32(p, end, n)) return false;
        const std::size_t es = a->GetElementSize();
        // Dividing the remaining bytes avoids an overflow in n * es: with 20 bytes left and 8-byte
        // entries, 20 / 8 = 2, so a count of 3 is refused before anything is resized.
        if (n > static_cast<std::uint32_t>(KFbxLayerElementArray::kMaxCount) ||
            static_cast<std::size_t>(end - p) / es < n)
            return false;
        // Reference entries are pointers, which mean nothing when read from a stream, so only the
        // zero count that ContentWriteTo emits is accepted.
        if (a->GetDataType() == eREFERENCE && n != 0) return false;
        if (!a->SetCount(static_cast<int>(n))) return false;
        if (n) std::memcpy(a->RawData(), p, n * es);
        p += n * es;
        return true;
    };
    if (auto* d = GetDirectArrayBase())
        if (!readArray(d)) return false;
    if (auto* ix = GetIndexArrayBase())
        if (!readArray(ix)) return false;
    std::uint32_t mm, rm, len;
    if (!GetU32(p, end, mm) || !GetU32(p, end, rm) || !GetU32(p, end, len)) return false;
    // The numbers are unsigned, so a negative mode shows up as a huge value and is refused too.
    // Modes and name change only after all three checks, but by now the arrays already hold the
    // new data.
    if (mm > eALL_SAME || rm > eINDEX_TO_DIRECT || static_cast<std::size_t>(end - p) < len) return false;
    mMappingMode = static_cast<EMappingMode>(mm);
    mReferenceMode = static_cast<EReferenceMode>(rm);
    mName.assign(reinterpret_cast<const char*>(p), len);
    p += len;
    return true;
}

// Only the arrays that the source's reference mode uses are copied, and the others are cleared:
// eDIRECT drops the indices, eINDEX drops the direct values, eINDEX_TO_DIRECT keeps both. Type and
// owner stay those of this element.
bool KFbxLayerElement::CopyFrom(const KFbxLayerElement& other) {
    if (&other == this) return true;
    mMappingMode = other.mMappingMode;
    mReferenceMode = other.mReferenceMode;
    mName = other.mName;
    bool ok = true;
    KFbxLayerElementArray* d = GetDirectArrayBase();
    const KFbxLayerElementArray* od = other.GetDirectArrayBase();
    KFbxLayerElementArray* ix = GetIndexArrayBase();
    const KFbxLayerElementArray* oix = other.GetIndexArrayBase();
    if (d && od) {
        if (other.mReferenceMode == eDIRECT || other.mReferenceMode == eINDEX_TO_DIRECT) ok = d->CopyFrom(*od) && ok;
        else ok = d->Clear() && ok;
    }
    if (ix && oix) {
        if (other.mReferenceMode == eINDEX || other.mReferenceMode == eINDEX_TO_DIRECT) ok = ix->CopyFrom(*oix) && ok;
        else ok = ix->Clear() && ok;
    }
    return ok;
}

int KFbxLayerElement::RequiredCount(const KFbxMesh& mesh) const {
    // A closed cube of quads with its edges listed needs 8, 24, 6, 12 or 1 entries, in the order
    // of the cases. The -1 stands for no mapping.
    switch (mMappingMode) {
        case eBY_CONTROL_POINT: return mesh.GetControlPointsCount();
        case eBY_POLYGON_VERTEX: return mesh.GetPolygonVertexCount();
        case eBY_POLYGON: return mesh.GetPolygonCount();
        case eBY_EDGE: return mesh.GetMeshEdgeCount();
        case eALL_SAME: return 1;
        default: return -1;
    }
}

int KFbxLayerElement::MappingIndex(int p, int v, int c, int e) const {
    // The caller supplies the polygon, the running polygon vertex, the control point and the edge;
    // the mode picks one. An edge of -1 passes through, so callers must test for a negative
    // result.
    switch (mMappingMode) {
        case eBY_CONTROL_POINT: return c;
        case eBY_POLYGON_VERTEX: return v;
        case eBY_POLYGON: return p;
        case eBY_EDGE: return e;
        case eALL_SAME: return 0;
        default: return -1;
    }
}

KFbxLayerElement::ECheck KFbxLayerElement::CheckAgainst(const KFbxMesh& mesh) const {
    if (mMappingMode == eNONE) return eCHECK_UNUSED;
    if (mMappingMode < eNONE || mMappingMode > eALL_SAME) return eCHECK_UNSUPPORTED_MAPPING;
    // With no edges listed the required count would be 0 and any array would pass, so this case is
    // refused before the counts are compared.
    if (mMappingMode == eBY_EDGE && mesh.GetMeshEdgeCount() == 0 && mesh.GetPolygonVertexCount() > 0)
        return eCHECK_UNSUPPORTED_MAPPING;
    const int need = RequiredCount(mesh);
    const KFbxLayerElementArray* d = GetDirectArrayBase();
    const KFbxLayerElementArray* ix = GetIndexArrayBase();
    if (mReferenceMode == eDIRECT) {
        if (!d) return eCHECK_OK;  // user data keeps its values per channel
        const int n = d->GetCount();
        // Surplus entries are accepted; only a shortage is an error.
        return n < need ? eCHECK_DIRECT_TOO_SHORT : eCHECK_OK;
    }
    if (!ix) return eCHECK_INDEX_TOO_SHORT;
    const int ni = ix->GetCount();
    if (ni < need) return eCHECK_INDEX_TOO_SHORT;
    if (mReferenceMode == eINDEX) return eCHECK_OK;  // the values are the indices themselves
    if (!d) return eCHECK_OK;
    const int nd = d->GetCount();
    // A material view without a node to show has nothing to check the numbers against.
    if (mType == eMATERIAL && nd == 0 && (!mOwner || mOwner->GetNodeCount() == 0)) return eCHECK_OK;
    const int* idx = static_cast<const int*>(ix->RawData());
    // Material and texture numbers may be -1 ("none"); every other index must hit the direct array.
    const int lowest = (mType == eMATERIAL || IsTextureType(mType)) ? -1 : 0;
    // The earlier length check makes idx readable up to need, and indices beyond that are not
    // examined. With three direct entries a material index may be -1 to 2, a UV index only 0 to 2.
    for (int i = 0; i < need; ++i)
        if (idx[i] < lowest || idx[i] >= nd) return eCHECK_INDEX_OUT_OF_RANGE;
    return eCHECK_OK;
}

// Evaluates the element at corner k of polygon p. In a mesh of quads, polygon 1 starts at polygon
// vertex 4, so k = 2 gives v = 6; under eBY_POLYGON_VERTEX with eINDEX_TO_DIRECT, an index entry 6
// holding 3 then yields direct value 3. On every false return out holds the default value.
template <class T>
bool KFbxLayerElementTemplate<T>::GetPolygonVertexValue(const KFbxMesh& mesh, int p, int k, T& out) const {
    out = T{};
    const int first = mesh.GetPolygonVertexIndex(p);
    const int size = mesh.GetPolygonSize(p);
    if (first < 0 || k < 0 || k >= size) return false;
    const int v = first + k;
    const int c = mesh.GetPolygonVertex(p, k);
    int e = -1;
    if (mMappingMode == eBY_EDGE) e = mesh.GetMeshEdgeIndexForPolygon(p, k);
    int m = MappingIndex(p, v, c, e);
    if (m < 0) return false;
    if (mReferenceMode == eINDEX) return false;  // values are indices, not direct entries
    if (mReferenceMode == eINDEX_TO_DIRECT) {
        if (m >= mIndex.GetCount()) return false;
        m = mIndex.GetAt(m);
    }
    // This second check is needed because the index array may have replaced m, for example with
    // the -1 that means no texture.
    if (m < 0 || m >= mDirect.GetCount()) return false;
    out = mDirect.GetAt(m);
    return true;
}

// The template method is defined in this source file, so a new value type needs its own line here
// or its users will not link.
template class KFbxLayerElementTemplate<KFbxVector4>;
template class KFbxLayerElementTemplate<KFbxVector2>;
template class KFbxLayerElementTemplate<KFbxColor>;
template class KFbxLayerElementTemplate<int>;
template class KFbxLayerElementTemplate<double>;
template class KFbxLayerElementTemplate<bool>;
template class KFbxLayerElementTemplate<KFbxSurfaceMaterial*>;
template class KFbxLayerElementTemplate<KFbxTexture*>;

// ---------------------------------------------------------------- plain elements

#define KFBX_IMPLEMENT_LAYER_ELEMENT(Class, Type, DTName, Fallback)                                  \
    Class::Class(const char* name)                                                                   \
        : KFbxLayerElementTemplate(KFbxLayerElement::Type, ElementDataType(DTName, Fallback), name) {} \
    Class* Class::Create(KFbxLayerContainer* owner, const char* name) {                              \
        auto* e = new Class(name);                                                                   \
        e->SetOwner(owner);                                                                          \
        return e;                                                                                    \
    }                                                                                                \
    KFbxLayerElement* Class::CloneEmpty() const { return new Class(mName.c_str()); }

// Each line expands to the constructor, Create and CloneEmpty of one class. Create registers the
// element with its owner but puts it in no layer; CloneEmpty returns an element with the same
// name, no owner and no values, to be filled through CopyFrom.
KFBX_IMPLEMENT_LAYER_ELEMENT(KFbxLayerElementNormal, eNORMAL, "LayerElementNormal", DTDouble4)
KFBX_IMPLEMENT_LAYER_ELEMENT(KFbxLayerElementBinormal, eBINORMAL, "LayerElementBinormal", DTDouble4)
KFBX_IMPLEMENT_LAYER_ELEMENT(KFbxLayerElementTangent, eTANGENT, "LayerElementTangent", DTDouble4)
KFBX_IMPLEMENT_LAYER_ELEMENT(KFbxLayerElementPolygonGroup, ePOLYGON_GROUP, "LayerElementPolygonGroup", DTInteger)
KFBX_IMPLEMENT_LAYER_ELEMENT(KFbxLayerElementUV, eUV, "LayerElementUV", DTDouble2)
KFBX_IMPLEMENT_LAYER_ELEMENT(KFbxLayerElementVertexColor, eVERTEX_COLOR, "LayerElementVertexColor", DTDouble4)
KFBX_IMPLEMENT_LAYER_ELEMENT(KFbxLayerElementSmoothing, eSMOOTHING, "LayerElementSmoothing", DTInteger)
KFBX_IMPLEMENT_LAYER_ELEMENT(KFbxLayerElementHole, eHOLE, "LayerElementHole", DTBool)
KFBX_IMPLEMENT_LAYER_ELEMENT(KFbxLayerElementVisibility, eVISIBILITY, "LayerElementVisibility", DTBool)
#undef KFBX_IMPLEMENT_LAYER_ELEMENT

KFbxLayerElementCrease::KFbxLayerElementCrease(const char* name, bool edge)
    : KFbxLayerElementTemplate(edge ? eEDGE_CREASE : eVERTEX_CREASE, ElementDataType("LayerElementCrease", DTDouble),
                               name) {}

KFbxLayerElementCrease* KFbxLayerElementCrease::Create(KFbxLayerContainer* owner, const char* name, bool edge) {
    auto* e = new KFbxLayerElementCrease(name, edge);
    e->SetOwner(owner);
    return e;
}

KFbxLayerElement* KFbxLayerElementCrease::CloneEmpty() const {
    // The kind is read back from mType, so an edge crease clones to an edge crease.
    return new KFbxLayerElementCrease(mName.c_str(), mType == eEDGE_CREASE);
}

// ---------------------------------------------------------------- material

KFbxLayerElementMaterial::KFbxLayerElementMaterial(const char* name)
    : KFbxLayerElementTemplate(eMATERIAL, ElementDataType("LayerElementMaterial", DTReference), name) {
    // The hooks capture this, so they are valid only for this very object. One fills the array
    // from the node's materials, the other writes changes in the array back to the node.
    mDirect.SetViewHooks([this](KFbxLayerElementArray& a) { ViewRefresh(a); },
                         [this](KFbxLayerElementArray& a) { ViewCommit(a); });
}

KFbxLayerElementMaterial* KFbxLayerElementMaterial::Create(KFbxLayerContainer* owner, const char* name) {
    auto* e = new KFbxLayerElementMaterial(name);
    e->SetOwner(owner);
    return e;
}

KFbxLayerElement* KFbxLayerElementMaterial::CloneEmpty() const { return new KFbxLayerElementMaterial(mName.c_str()); }

void KFbxLayerElementMaterial::SetOwner(KFbxLayerContainer* owner) { KFbxLayerElement::SetOwner(owner); }

void KFbxLayerElementMaterial::SetOwner(KFbxLayerContainer* owner, int instance) {
    // Set before the base call so that anything reacting to the new owner sees the right instance.
    // It also takes effect when the owner is unchanged and the base returns early, which moves the
    // view to another node.
    mInstance = instance;
    KFbxLayerElement::SetOwner(owner);
}

KFbxNode* KFbxLayerElementMaterial::ViewNode() const {
    // A negative instance means the element shows no node. The node is looked up on each call
    // rather than stored, so it follows changes in the geometry's connections.
    if (!mOwner || mInstance < 0) return nullptr;
    return mOwner->GetNode(mInstance);
}

// The count is dropped; the read is made for the refresh hook behind the array.
void KFbxLayerElementMaterial::RefreshView() { mDirect.GetCount(); }

void KFbxLayerElementMaterial::ViewRefresh(KFbxLayerElementArray& a) {
    if (!mViewEnabled) return;
    KFbxNode* node = ViewNode();
    if (!node) return;
    const int n = node->GetMaterialCount();
    // Entries are appended without clearing, so the array has to arrive empty or the materials
    // would be listed twice.
    for (int i = 0; i < n; ++i) {
        KFbxSurfaceMaterial* m = node->GetMaterial(i);
        a.Add(&m, eREFERENCE);
    }
}

// Makes the node's list start with the array's materials in array order, followed by those the
// array lacks. With A, B, C on the node and B, A in the array the node ends as B, A, C. An array
// of A, B already matches the front of the list and changes nothing, so shortening the array does
// not take materials off the node.
void KFbxLayerElementMaterial::ViewCommit(KFbxLayerElementArray& a) {
    if (!mViewEnabled) return;
    KFbxNode* node = ViewNode();
    if (!node) return;
    const int n = a.GetCount();
    const auto* arr = static_cast<KFbxSurfaceMaterial* const*>(a.RawData());
    std::vector<KFbxSurfaceMaterial*> before;
    for (int i = 0; i < node->GetMaterialCount(); ++i) before.push_back(node->GetMaterial(i));
    // Nothing to do when the node already lists the array's materials in order.
    bool same = static_cast<int>(before.size()) >= n;
    for (int i = 0; same && i < n; ++i) same = before[static_cast<std::size_t>(i)] == arr[i];
    if (same) return;
    // arr points into the array's own buffer; the copy keeps the wanted list steady while the node
    // is being changed.
    std::vector<KFbxSurfaceMaterial*> wanted(arr, arr + n);
    node->RemoveAllMaterials();
    for (KFbxSurfaceMaterial* m : wanted)
        if (m) node->AddMaterial(m);
    for (KFbxSurfaceMaterial* m : before)
        if (std::find(wanted.begin(), wanted.end(), m) == wanted.end()) node->AddMaterial(m);
}

// ---------------------------------------------------------------- texture

KFbxLayerElementTexture::KFbxLayerElementTexture(const char* name)
    : KFbxLayerElementTemplate(eDIFFUSE_TEXTURES, ElementDataType("LayerElementTexture", DTReference), name) {
    // The base constructor has set a mode already, so texture elements get theirs here: indices
    // that select from a list of textures.
    mReferenceMode = eINDEX_TO_DIRECT;
}

KFbxLayerElementTexture* KFbxLayerElementTexture::Create(KFbxLayerContainer* owner, const char* name) {
    auto* e = new KFbxLayerElementTexture(name);
    e->SetOwner(owner);
    return e;
}

KFbxLayerElement* KFbxLayerElementTexture::CloneEmpty() const { return new KFbxLayerElementTexture(mName.c_str()); }

bool KFbxLayerElementTexture::CopyFrom(const KFbxLayerElement& other) {
    bool ok = KFbxLayerElement::CopyFrom(other);
    // Another class of element gives only the shared part; blend mode and alpha then keep their
    // values.
    if (auto* t = dynamic_cast<const KFbxLayerElementTexture*>(&other)) {
        mBlendMode = t->mBlendMode;
        mAlpha = t->mAlpha;
    }
    return ok;
}

// ---------------------------------------------------------------- user data

KFbxLayerElementUserData::KFbxLayerElementUserData(const char* name, int id, const std::vector<KFbxDataType>& types,
                                                   const std::vector<std::string>& names)
    : KFbxLayerElement(eUSER_DATA, ElementDataType("LayerElementUserData", DTReference), name),
      mId(id),
      mTypes(types),
      mNames(names) {
    // Keeps names parallel to types: missing names become empty and surplus ones are dropped.
    mNames.resize(mTypes.size());
    for (const KFbxDataType& t : mTypes) {
        EFbxType code = t.GetType();
        // Channels store only these four scalar kinds. Any other type gets an array of doubles,
        // while mTypes still reports the declared type.
        if (code != eBOOL1 && code != eINTEGER1 && code != eFLOAT1 && code != eDOUBLE1) code = eDOUBLE1;
        mChannels.push_back(std::make_unique<KFbxLayerElementArray>(code));
    }
}

KFbxLayerElementUserData* KFbxLayerElementUserData::Create(KFbxLayerContainer* owner, const char* name, int id,
                                                           const std::vector<KFbxDataType>& types,
                                                           const std::vector<std::string>& names) {
    auto* e = new KFbxLayerElementUserData(name, id, types, names);
    e->SetOwner(owner);
    return e;
}

KFbxLayerElement* KFbxLayerElementUserData::CloneEmpty() const {
    return new KFbxLayerElementUserData(mName.c_str(), mId, mTypes, mNames);
}

bool KFbxLayerElementUserData::CopyFrom(const KFbxLayerElement& other) {
    auto* u = dynamic_cast<const KFbxLayerElementUserData*>(&other);
    if (!u) return false;
    KFbxLayerElement::CopyFrom(other);
    mId = u->mId;
    mTypes = u->mTypes;
    mNames = u->mNames;
    // The channels are rebuilt rather than refilled, because their number and value types come
    // from the source and may differ from those here.
    mChannels.clear();
    for (const auto& c : u->mChannels) {
        auto a = std::make_unique<KFbxLayerElementArray>(c->GetDataType());
        a->CopyFrom(*c);
        mChannels.push_back(std::move(a));
    }
    return true;
}

bool KFbxLayerElementUserData::Clear() {
    // The channels themselves stay, only their entries go, so types and names still match them.
    bool ok = mIndex.Clear();
    for (auto& c : mChannels) ok = c->Clear() || ok;
    return ok;
}

const KFbxDataType& KFbxLayerElementUserData::GetChannelDataType(int i) const {
    // Gives an out-of-range request an object that outlives the call, since a reference is
    // returned.
    static const KFbxDataType none;
    return i >= 0 && i < static_cast<int>(mTypes.size()) ? mTypes[static_cast<std::size_t>(i)] : none;
}

const char* KFbxLayerElementUserData::GetChannelName(int i) const {
    return i >= 0 && i < static_cast<int>(mNames.size()) ? mNames[static_cast<std::size_t>(i)].c_str() : nullptr;
}

KFbxLayerElementArray* KFbxLayerElementUserData::GetChannel(int i) {
    return i >= 0 && i < static_cast<int>(mChannels.size()) ? mChannels[static_cast<std::size_t>(i)].get() : nullptr;
}

const KFbxLayerElementArray* KFbxLayerElementUserData::GetChannel(int i) const {
    return const_cast<KFbxLayerElementUserData*>(this)->GetChannel(i);
}

// ---------------------------------------------------------------- texts

namespace {
// Indexed by the numeric mode, so the order here must follow the enum.
const char* const kMappingTexts[] = {"NoMappingInformation", "ByVertice", "ByPolygonVertex",
                                     "ByPolygon",            "ByEdge",    "AllSame"};
const char* const kReferenceTexts[] = {"Direct", "Index", "IndexToDirect"};
const char* const kBlendTexts[] = {"Translucent", "Add", "Modulate", "Modulate2", "Over", "MaxBlend"};

// Types start at 1, so the null at position 0 keeps each name at its own type number.
const char* const kElementNames[] = {nullptr,
                                     "LayerElementNormal",
                                     "LayerElementBinormal",
                                     "LayerElementTangent",
                                     "LayerElementMaterial",
                                     "LayerElementPolygonGroup",
                                     "LayerElementUV",
                                     "LayerElementColor",
                                     "LayerElementSmoothing",
                                     "LayerElementVertexCrease",
                                     "LayerElementEdgeCrease",
                                     "LayerElementHole",
                                     "LayerElementUserData",
                                     "LayerElementVisibility"};
// Entry 0 belongs to kTextureTypeFirst: type 14 reads entry 0 and type 29 entry 15. Reading
// compares the spellings exactly, so a changed one is no longer recognised.
const char* const kTextureNames[] = {"LayerElementTexture",
                                     "LayerElementDiffuseFactorTextures",
                                     "LayerElementEmissive_Textures",
                                     "LayerElementEmissiveFactorTextures",
                                     "LayerElementAmbientTextures",
                                     "LayerElementAmbientFactorTextures",
                                     "LayerElementSpecularTextures",
                                     "LayerElementSpecularFactorTextures",
                                     "LayerElementShininessTextures",
                                     "LayerElementNormalMapTextures",
                                     "LayerElementBumpTextures",
                                     "LayerElementTransparentTextures",
                                     "LayerElementTransparencyFactorTextures",
                                     "LayerElementReflectionTextures",
                                     "LayerElementReflectionFactorTextures",
                                     "LayerElementDisplacementTextures"};
const char* const kUVNames[] = {"LayerElementUV",
                                "LayerElementDiffuseFactorUV",
                                "LayerElementEmissiveUV",
                                "LayerElementEmissiveFactorUV",
                                "LayerElementAmbientUV",
                                "LayerElementAmbientFactorUV",
                                "LayerElementSpecularUV",
                                "LayerElementSpecularFactorUV",
                                "LayerElementShininessUV",
                                "LayerElementNormalMapUV",
                                "LayerElementBumpUV",
                                "LayerElementTransparentUV",
                                "LayerElementTransparencyFactorUV",
                                "LayerElementReflectionUV",
                                "LayerElementReflectionFactorUV",
                                "LayerElementDisplacementUV"};
}  // namespace

const char* MappingModeText(int mode) { return mode >= 0 && mode <= 5 ? kMappingTexts[mode] : kMappingTexts[0]; }

KFbxLayerElement::EMappingMode MappingModeFromText(const char* text) {
    // Position 0 needs no test, as unknown or null text ends in eNONE anyway. The comparison is
    // case-sensitive.
    if (text)
        for (int i = 1; i <= 5; ++i)
            if (std::strcmp(text, kMappingTexts[i]) == 0) return static_cast<KFbxLayerElement::EMappingMode>(i);
    return KFbxLayerElement::eNONE;
}

const char* ReferenceModeText(int mode) { return mode >= 0 && mode <= 2 ? kReferenceTexts[mode] : kReferenceTexts[0]; }

KFbxLayerElement::EReferenceMode ReferenceModeFromText(const char* text) {
    // "Direct" has no test of its own because it is also the answer for unknown text.
    if (text) {
        if (std::strcmp(text, "Index") == 0) return KFbxLayerElement::eINDEX;
        if (std::strcmp(text, "IndexToDirect") == 0) return KFbxLayerElement::eINDEX_TO_DIRECT;
    }
    return KFbxLayerElement::eDIRECT;
}

const char* BlendModeText(int mode) { return mode >= 0 && mode <= 5 ? kBlendTexts[mode] : kBlendTexts[0]; }

KFbxLayerElementTexture::EBlendMode BlendModeFromText(const char* text) {
    if (text)
        for (int i = 0; i <= 5; ++i)
            if (std::strcmp(text, kBlendTexts[i]) == 0) return static_cast<KFbxLayerElementTexture::EBlendMode>(i);
    return KFbxLayerElementTexture::eTRANSLUCENT;
}

const char* LayerElementRecordName(int type) { return type >= 1 && type <= 13 ? kElementNames[type] : nullptr; }

const char* LayerElementTextureRecordName(int type) {
    return KFbxLayerElement::IsTextureType(type) ? kTextureNames[type - KFbxLayerElement::kTextureTypeFirst] : nullptr;
}

const char* LayerElementTextureUVRecordName(int type) {
    return KFbxLayerElement::IsTextureType(type) ? kUVNames[type - KFbxLayerElement::kTextureTypeFirst] : nullptr;
}

const char* LayerElementRecordName(int type, bool uvSet) {
    // For types 1 to 13 uvSet has no effect; a type outside 1 to 29 gives null.
    if (KFbxLayerElement::IsTextureType(type))
        return uvSet ? LayerElementTextureUVRecordName(type) : LayerElementTextureRecordName(type);
    return LayerElementRecordName(type);
}

int LayerElementTypeFromRecordName(const char* name, bool* uvSet) {
    if (uvSet) *uvSet = false;
    if (!name) return 0;
    // "LayerElementUV" stands in both kElementNames and kUVNames. This loop runs first, so the
    // name gives type 6 with uvSet false, which is the same object as the diffuse UV set in a
    // layer.
    for (int t = 1; t <= 13; ++t)
        if (std::strcmp(name, kElementNames[t]) == 0) return t;
    for (int i = 0; i < KFbxLayerElement::kTextureTypeCount; ++i) {
        if (std::strcmp(name, kTextureNames[i]) == 0) return i + KFbxLayerElement::kTextureTypeFirst;
        // "LayerElementDiffuseFactorUV" sits at position 1 and so gives 14 + 1 = 15 with uvSet
        // true. A caller that passes no uvSet cannot tell it from the texture name of that type.
        if (std::strcmp(name, kUVNames[i]) == 0) {
            if (uvSet) *uvSet = true;
            return i + KFbxLayerElement::kTextureTypeFirst;
        }
    }
    return 0;
}

}  // namespace fbx
