// Scene fix-ups that move material and texture assignments between the form files
// use (index arrays into the node's connected materials and textures) and the form
// of the layer elements (index arrays into the element's own direct array).
#include "fbx/scene/KFbxSceneLayer.h"
#include <vector>

#include "fbx/core/KFbxScene.h"
#include "fbx/scene/KFbxGeometry.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxSurfaceMaterial.h"
#include "fbx/scene/KFbxTexture.h"

namespace fbx {
namespace {

// Null members are dropped here, so the passes below use each pointer without a test.
std::vector<KFbxGeometry*> Geometries(KFbxScene& scene) {
    std::vector<KFbxGeometry*> out;
    const int n = scene.GetMemberCount<KFbxGeometry>();
    for (int i = 0; i < n; ++i)
        if (KFbxGeometry* g = scene.GetMember<KFbxGeometry>(i)) out.push_back(g);
    return out;
}

// Position of value in a direct array, appended when absent.
template <class T>
int PositionOrAppend(KFbxLayerElementArrayTemplate<T>& a, T value) {
    // Find gives a negative result for an absent value, so a material or texture used by many
    // polygons gets a single direct entry and later uses reuse its position.
    const int at = a.Find(value);
    return at >= 0 ? at : a.Add(value);
}

// Rewrites eINDEX elements, whose indexes count the materials of the geometry's first node, into
// positions in the element's own direct array. With node materials A, B, C, an empty direct array
// and indexes 2, 0, 2, the direct array becomes C, A and the indexes 0, 1, 0. Entries are in order
// of first use, not in node order.
bool ConvertMaterialIndexes(KFbxScene& scene) {
    for (KFbxGeometry* g : Geometries(scene)) {
        KFbxNode* node = g->GetNode(0);
        // Without a node there is no list to look the indexes up in, so the element keeps its mode
        // and values.
        if (!node) continue;
        for (int li = 0; li < g->GetLayerCount(); ++li) {
            KFbxLayerElementMaterial* e = g->GetLayer(li)->GetMaterials();
            // The mode also marks what is done: a converted element is no longer eINDEX, so a
            // second run does not take its direct positions for node positions.
            if (!e || e->GetReferenceMode() != KFbxLayerElement::eINDEX) continue;
            e->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
            auto& ix = e->GetIndexArray();
            auto& d = e->GetDirectArray();
            const int n = ix.GetCount();
            const int materials = node->GetMaterialCount();
            for (int i = 0; i < n; ++i) {
                const int v = ix.GetAt(i);
                // A negative index, one past the node's list and a null material all end up as -1,
                // meaning no material; the pass itself still returns true.
                KFbxSurfaceMaterial* m = v >= 0 && v < materials ? node->GetMaterial(v) : nullptr;
                ix.SetAt(i, m ? PositionOrAppend(d, m) : -1);
            }
        }
    }
    return true;
}

// Same lookup as for materials, but over each texture type, and for elements of any mode other
// than eDIRECT.
bool ConvertTextureIndexes(KFbxScene& scene) {
    for (KFbxGeometry* g : Geometries(scene)) {
        KFbxNode* node = g->GetNode(0);
        if (!node) continue;
        const int textures = node->GetTextureCount();
        for (int t = KFbxLayerElement::kTextureTypeFirst; t <= KFbxLayerElement::kTextureTypeLast; ++t) {
            for (int li = 0; li < g->GetLayerCount(); ++li) {
                KFbxLayerElementTexture* e = g->GetLayer(li)->GetTextures(t);
                if (!e) continue;
                auto& d = e->GetDirectArray();
                if (e->GetReferenceMode() == KFbxLayerElement::eDIRECT) {
                    if (t != KFbxLayerElement::eDIFFUSE_TEXTURES) continue;
                    // Tops a direct diffuse element up with the node's textures, starting at its
                    // current count: with one entry and three node textures, textures 1 and 2 are
                    // added. GetCount is read before Add grows the array, so the slot number and
                    // the texture number agree. The break on a failed Add keeps the loop from
                    // running forever, as the count would stay the same.
                    while (d.GetCount() >= 0 && d.GetCount() < textures)
                        if (d.Add(node->GetTexture(d.GetCount())) < 0) break;
                    continue;
                }
                auto& ix = e->GetIndexArray();
                const int n = ix.GetCount();
                for (int i = 0; i < n; ++i) {
                    const int v = ix.GetAt(i);
                    // Indexes here count the node's textures, not the entries of d, which is
                    // filled as they are met.
                    KFbxTexture* tex = v >= 0 && v < textures ? node->GetTexture(v) : nullptr;
                    ix.SetAt(i, tex ? PositionOrAppend(d, tex) : -1);
                }
                e->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
            }
        }
    }
    return true;
}

// Direct mode becomes IndexToDirect with indices 0..n-1.
template <class E>
void MakeIndexToDirect(E& e) {
    e.SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
    auto& ix = e.GetIndexArray();
    const int n = e.GetDirectArray().GetCount();
    for (int i = 0; i < n; ++i) ix.InsertAt(i, i);
}

// Opposite direction to ConvertMaterialIndexes: indexes into the direct array become positions in
// the node's material list, and the direct array stays as it is. With direct C, A on a node
// holding A, B, C, map is 2, 0 and the indexes 0, 1, 0 become 2, 0, 2.
bool PrepareMaterialsForWrite(KFbxScene& scene) {
    for (KFbxGeometry* g : Geometries(scene)) {
        const int nodes = g->GetNodeCount();
        // With no node there is no material list for the indexes to refer to, so the elements are
        // dropped instead.
        if (nodes == 0) {
            for (int li = 0; li < g->GetLayerCount(); ++li)
                g->GetLayer(li)->DestroyLayerElementOfType(KFbxLayerElement::eMATERIAL);
            continue;
        }
        for (int ni = 0; ni < nodes; ++ni) {
            KFbxNode* node = g->GetNode(ni);
            for (int li = 0; li < g->GetLayerCount(); ++li) {
                KFbxLayerElementMaterial* e = g->GetLayer(li)->GetMaterials();
                if (!e) continue;
                if (e->GetReferenceMode() == KFbxLayerElement::eDIRECT) {
                    MakeIndexToDirect(*e);
                    continue;
                }
                if (e->GetReferenceMode() != KFbxLayerElement::eINDEX_TO_DIRECT) continue;
                auto& d = e->GetDirectArray();
                const int n = d.GetCount();
                // Starting from -1 makes indexes to null direct entries come out as -1. The count
                // is clamped because a negative one would turn into a huge size.
                std::vector<int> map(static_cast<std::size_t>(n > 0 ? n : 0), -1);
                for (int j = 0; j < n; ++j) {
                    KFbxSurfaceMaterial* m = d.GetAt(j);
                    if (!m) continue;
                    // Adding only when the material is absent avoids a second entry in the node's
                    // list. The position is asked for again afterwards, since the add may have
                    // changed it.
                    if (node->GetMaterialPosition(m) < 0) node->AddMaterial(m);
                    map[static_cast<std::size_t>(j)] = node->GetMaterialPosition(m);
                }
                auto& ix = e->GetIndexArray();
                const int ni2 = ix.GetCount();
                for (int i = 0; i < ni2; ++i) {
                    const int v = ix.GetAt(i);
                    // The range test must come before the lookup, as map has only n entries and
                    // the stored index can be -1.
                    ix.SetAt(i, v >= 0 && v < n ? map[static_cast<std::size_t>(v)] : -1);
                }
            }
        }
    }
    return true;
}

// Texture counterpart of PrepareMaterialsForWrite, run for each texture type; ConnectTexture both
// links the texture to the node and returns the number that goes into map.
bool PrepareTexturesForWrite(KFbxScene& scene) {
    for (KFbxGeometry* g : Geometries(scene)) {
        const int nodes = g->GetNodeCount();
        if (nodes == 0) {
            for (int li = 0; li < g->GetLayerCount(); ++li)
                for (int t = KFbxLayerElement::kTextureTypeFirst; t <= KFbxLayerElement::kTextureTypeLast; ++t)
                    g->GetLayer(li)->DestroyLayerElementOfType(t);
            continue;
        }
        for (int ni = 0; ni < nodes; ++ni) {
            KFbxNode* node = g->GetNode(ni);
            for (int t = KFbxLayerElement::kTextureTypeFirst; t <= KFbxLayerElement::kTextureTypeLast; ++t) {
                for (int li = 0; li < g->GetLayerCount(); ++li) {
                    KFbxLayerElementTexture* e = g->GetLayer(li)->GetTextures(t);
                    if (!e) continue;
                    if (e->GetReferenceMode() == KFbxLayerElement::eDIRECT) {
                        // A direct element stays direct (a written file keeps the
                        // mode it was read with); its textures are connected to
                        // the node, where files keep them.
                        auto& d = e->GetDirectArray();
                        for (int j = 0; j < d.GetCount(); ++j)
                            if (KFbxTexture* tex = d.GetAt(j)) node->ConnectTexture(tex);
                        continue;
                    }
                    // An eINDEX element passes unchanged, since its indexes already count the
                    // node's textures.
                    if (e->GetReferenceMode() != KFbxLayerElement::eINDEX_TO_DIRECT) continue;
                    auto& d = e->GetDirectArray();
                    const int n = d.GetCount();
                    std::vector<int> map(static_cast<std::size_t>(n > 0 ? n : 0), -1);
                    // Each non-null direct entry is connected, even if no index uses it.
                    for (int j = 0; j < n; ++j)
                        if (KFbxTexture* tex = d.GetAt(j)) map[static_cast<std::size_t>(j)] = node->ConnectTexture(tex);
                    auto& ix = e->GetIndexArray();
                    const int nix = ix.GetCount();
                    for (int i = 0; i < nix; ++i) {
                        const int v = ix.GetAt(i);
                        ix.SetAt(i, v >= 0 && v < n ? map[static_cast<std::size_t>(v)] : -1);
                    }
                }
            }
        }
    }
    return true;
}

}  // namespace

// Only registers the functions, no scene is touched here. The two conversions go from node
// positions to direct arrays, the two Prepare passes go back.
void detail::InstallGeometryFixups() {
    SetSceneFixup(eMaterialIndexConversion, &ConvertMaterialIndexes);
    SetSceneFixup(eTextureIndexConversion, &ConvertTextureIndexes);
    SetSceneFixup(eMaterialPass, &PrepareMaterialsForWrite);
    SetSceneFixup(eTexturePass, &PrepareTexturesForWrite);
}
}  // namespace fbx
