/*
 * Holds the numbered layers of a geometry and routes textures and materials into their elements.
 * Layers are found by number or by counting those that have an element of a type, and adding to a
 * missing layer creates the ones up to it. Elements enter and leave mRegistered as their owner
 * changes, so that set can hold elements that sit in no layer. Teardown therefore destroys the
 * layers first and then whatever is still registered.
 */
#include "fbx/scene/KFbxLayerContainer.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "fbx/core/KFbxScene.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxSurfaceMaterial.h"
#include "fbx/scene/KFbxTexture.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT_ABSTRACT(KFbxLayerContainer, "", "", "")

namespace {
// More layers than any file uses; guards against hostile layer numbers.
constexpr int kMaxLayers = 1024;
}  // namespace

KFbxLayerContainer::~KFbxLayerContainer() {
    // Layers go first, since each element they destroy takes itself out of mRegistered; what
    // remains sits in no layer here. The rest is copied and the set emptied before the loop
    // because SetOwner(nullptr) erases from the set, which would invalidate an iterator over it.
    mLayers.clear();
    std::vector<KFbxLayerElement*> rest(mRegistered.begin(), mRegistered.end());
    mRegistered.clear();
    for (auto* e : rest) {
        e->SetOwner(nullptr);
        e->Destroy();
    }
}

void KFbxLayerContainer::Construct(const KFbxObject* from) {
    KFbxNodeAttribute::Construct(from);
    if (from && from != this && dynamic_cast<const KFbxLayerContainer*>(from)) Copy(*from);
}

void KFbxLayerContainer::Destruct(bool recursive, bool dependents) {
    // Same order as in the destructor, but done before the base class is taken apart; the
    // destructor then finds both collections empty unless something was registered in between.
    ClearLayers();
    std::vector<KFbxLayerElement*> rest(mRegistered.begin(), mRegistered.end());
    mRegistered.clear();
    for (auto* e : rest) {
        e->SetOwner(nullptr);
        e->Destroy();
    }
    KFbxNodeAttribute::Destruct(recursive, dependents);
}

bool KFbxLayerContainer::ConnectNotify(const KFbxConnectEvent& event) {
    bool ok = KFbxNodeAttribute::ConnectNotify(event);
    // A node that starts using this geometry refreshes the material views once.
    if (event.mType == detail::ConnectEventType::eConnected && event.GetSrcObject() == this) {
        KFbxObject* dst = event.GetDstObject();
        if (dst && dst->Is(KFbxNode::ClassId))
            for (auto& l : mLayers)
                if (KFbxLayerElementMaterial* m = l->GetMaterials()) m->RefreshView();
        // Joining a document brings the textures of the texture elements along.
        if (dst && dst->Is(KFbxDocument::ClassId) && event.mDst.IsRoot()) {
            // Null entries and textures that are already members are skipped, so joining again
            // adds nothing twice.
            auto* doc = static_cast<KFbxDocument*>(dst);
            for (auto& l : mLayers)
                for (int t = KFbxLayerElement::kTextureTypeFirst; t <= KFbxLayerElement::kTextureTypeLast; ++t)
                    if (KFbxLayerElementTexture* e = l->GetTextures(t)) {
                        const auto& d = e->GetDirectArray();
                        for (int i = 0; i < d.Size(); ++i)
                            if (KFbxTexture* tex = d.GetAt(i); tex && !doc->IsMember(tex)) doc->AddMember(tex);
                    }
        }
    }
    return ok;
}

int KFbxLayerContainer::CreateLayer() {
    if (GetLayerCount() >= kMaxLayers) return -1;
    mLayers.push_back(std::make_unique<KFbxLayer>(*this));
    return GetLayerCount() - 1;
}

int KFbxLayerContainer::GetLayerCount(int type, bool uvSet) const {
    int n = 0;
    for (auto& l : mLayers)
        if (l->GetLayerElementOfType(type, uvSet)) ++n;
    return n;
}

int KFbxLayerContainer::GetLayerTypedIndex(int n, int type, bool uvSet) const {
    if (n < 0) return -1;
    // The && tests n only on layers that match, so n counts down matches alone: with elements in
    // layers 0, 2 and 5, n = 1 drops to 0 at layer 0 and returns 2 at layer 2.
    for (int i = 0; i < GetLayerCount(); ++i)
        if (mLayers[static_cast<std::size_t>(i)]->GetLayerElementOfType(type, uvSet) && n-- == 0) return i;
    return -1;
}

KFbxLayer* KFbxLayerContainer::GetLayer(int index) const {
    return index >= 0 && index < GetLayerCount() ? mLayers[static_cast<std::size_t>(index)].get() : nullptr;
}

KFbxLayer* KFbxLayerContainer::GetLayer(int n, int type, bool uvSet) const {
    return GetLayer(GetLayerTypedIndex(n, type, uvSet));
}

KFbxLayer* KFbxLayerContainer::GetOrCreateBaseLayer() { return GetOrCreateLayer(0); }

KFbxLayer* KFbxLayerContainer::GetOrCreateLayer(int index) {
    // The upper bound also keeps the loop finite: CreateLayer stops growing the list at
    // kMaxLayers, so an index of 1024 would never be reached.
    if (index < 0 || index >= kMaxLayers) return nullptr;
    while (GetLayerCount() <= index) CreateLayer();
    return GetLayer(index);
}

void KFbxLayerContainer::ClearLayers() { mLayers.clear(); }

int KFbxLayerContainer::AddTextureToLayer(KFbxTexture* texture, int layer, int textureType) {
    if (!texture || !KFbxLayerElement::IsTextureType(textureType)) return -1;
    KFbxLayer* l = GetOrCreateLayer(layer);
    if (!l) return -1;
    auto* e = static_cast<KFbxLayerElementTexture*>(l->CreateLayerElementOfType(textureType));
    if (!e) return -1;
    int at = e->GetDirectArray().Find(texture);
    if (at >= 0) return at;
    if (KFbxScene* s = GetScene())
        if (!s->IsMember(texture)) s->AddMember(texture);
    return e->GetDirectArray().Add(texture);
}

int KFbxLayerContainer::AddMaterialToLayer(KFbxSurfaceMaterial* material, int layer, KFbxNode* node, bool layerFlag) {
    if (!material) return -1;
    if (!layerFlag) {
        // By default only the first node using the geometry is picked; other nodes that share it
        // are not touched here.
        KFbxNode* n = node ? node : GetNode(0);
        return n ? n->AddMaterial(material) : -1;
    }
    KFbxLayer* l = GetOrCreateLayer(layer);
    if (!l) return -1;
    auto* e = static_cast<KFbxLayerElementMaterial*>(l->CreateLayerElementOfType(KFbxLayerElement::eMATERIAL));
    if (!e) return -1;
    auto& d = e->GetDirectArray();
    if (d.Find(material) >= 0) return -1;
    // One material can cover everything under AllSame, but a second one needs a choice per
    // polygon. The index array is not filled here.
    if (e->GetMappingMode() == KFbxLayerElement::eALL_SAME && d.GetCount() >= 1)
        e->SetMappingMode(KFbxLayerElement::eBY_POLYGON);
    if (KFbxScene* s = GetScene())
        if (!s->IsMember(material)) s->AddMember(material);
    return d.Add(material);
}

int KFbxLayerContainer::GetTextureCountOfLayer(int layer, int textureType) const {
    KFbxLayer* l = GetLayer(layer);
    KFbxLayerElementTexture* e = l ? l->GetTextures(textureType) : nullptr;
    if (!e) return 0;
    if (e->GetReferenceMode() != KFbxLayerElement::eINDEX) return std::max(0, e->GetDirectArray().GetCount());
    KFbxNode* node = GetNode(0);
    if (!node) return 0;
    // In index mode the entries count, not the direct array: indices 0, 0, 2, 2 give two distinct
    // values, and a node with only one texture caps the result at 1.
    std::set<int> distinct;
    const auto& ix = e->GetIndexArray();
    const int n = ix.GetCount();
    for (int i = 0; i < n; ++i) distinct.insert(ix.GetAt(i));
    return std::min(static_cast<int>(distinct.size()), node->GetTextureCount());
}

KFbxTexture* KFbxLayerContainer::GetTextureOfLayer(int index, int layer, int textureType) const {
    KFbxLayer* l = GetLayer(layer);
    KFbxLayerElementTexture* e = l ? l->GetTextures(textureType) : nullptr;
    if (!e) return nullptr;
    if (e->GetReferenceMode() != KFbxLayerElement::eINDEX) return e->GetDirectArray().GetAt(index);
    // Here index is a position in the node's own texture list, with no use of the index array.
    KFbxNode* node = GetNode(0);
    return node ? node->GetTexture(index) : nullptr;
}

int KFbxLayerContainer::GetTextureIndexByName(const char* name, int layer, int textureType) const {
    KFbxLayer* l = GetLayer(layer);
    KFbxLayerElementTexture* e = l ? l->GetTextures(textureType) : nullptr;
    if (!e || !name) return -1;
    const auto& d = e->GetDirectArray();
    const int n = d.GetCount();
    for (int i = 0; i < n; ++i) {
        KFbxTexture* t = d.GetAt(i);
        if (t && std::strcmp(t->GetName(), name) == 0) return i;
    }
    return -1;
}

std::size_t KFbxLayerContainer::LayersMemorySize() const {
    std::size_t s = 0;
    for (auto& l : mLayers) s += l->MemorySize();
    return s;
}

bool KFbxLayerContainer::CopyLayers(const KFbxLayerContainer& other) {
    // Copying onto itself must stop here, since ClearLayers would destroy the source.
    if (&other == this) return true;
    ClearLayers();
    bool ok = true;
    for (auto& l : other.mLayers) {
        const int i = CreateLayer();
        if (i < 0) return false;
        // CopyFrom stands before ok so that it still runs after an earlier layer failed.
        ok = GetLayer(i)->CopyFrom(*l) && ok;
    }
    return ok;
}

KFbxObject& KFbxLayerContainer::Copy(const KFbxObject& from) {
    KFbxNodeAttribute::Copy(from);
    if (auto* c = dynamic_cast<const KFbxLayerContainer*>(&from)) CopyLayers(*c);
    return *this;
}

}  // namespace fbx
