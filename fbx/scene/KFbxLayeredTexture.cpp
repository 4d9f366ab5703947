/*
 * Keeps one blend mode for each connected texture, so that entry i of mBlendModes belongs to layer
 * i. The layers themselves are held as object connections and not in this class. ConnectNotify
 * shifts the mode list as textures come and go, which is what lets the getter and setter use one
 * index for both.
 */
#include "fbx/scene/KFbxLayeredTexture.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxLayeredTexture, "LayeredTexture", "", "LayeredTexture::")

void KFbxLayeredTexture::Construct(const KFbxObject* from) {
    KFbxTexture::Construct(from);
    mBlendModes.clear();
}

KFbxTexture* KFbxLayeredTexture::GetLayer(int index) const {
    if (index < 0 || index >= GetLayerCount()) return nullptr;
    return GetSrcObject<KFbxTexture>(index);
}

bool KFbxLayeredTexture::SetTextureBlendMode(int index, int mode) {
    // The index must lie within both the layers and the mode list. A mode has no upper limit here,
    // only a lower one.
    if (index < 0 || index >= GetLayerCount() || index >= static_cast<int>(mBlendModes.size()) || mode < 0)
        return false;
    mBlendModes[index] = mode;
    return true;
}

bool KFbxLayeredTexture::GetTextureBlendMode(int index, int& mode) const {
    if (index < 0 || index >= GetLayerCount() || index >= static_cast<int>(mBlendModes.size())) return false;
    mode = mBlendModes[index];
    return true;
}

// Layers are compared by pointer, so two textures that hold separate but identical layer objects
// are not equal.
bool KFbxLayeredTexture::IsEqual(const KFbxLayeredTexture& o) const {
    if (!KFbxTexture::IsEqual(o) || mBlendModes != o.mBlendModes) return false;
    const int n = GetLayerCount();
    if (n != o.GetLayerCount()) return false;
    for (int i = 0; i < n; ++i)
        if (GetLayer(i) != o.GetLayer(i)) return false;
    return true;
}

KFbxObject& KFbxLayeredTexture::Copy(const KFbxObject& from) {
    KFbxTexture::Copy(from);
    // Layers are connections and are not copied; the blend modes stay aligned with this
    // texture's own layers.
    return *this;
}

bool KFbxLayeredTexture::ConnectNotify(const KFbxConnectEvent& event) {
    KFbxObject* src = event.GetSrcObject();
    const bool layerLink = event.GetDstObject() == this && event.mDst.IsRoot() && src && src != this &&
                           src->IsRuntime(KFbxTexture::ClassId);
    if (layerLink) {
        if (event.mType == KFbxConnectEvent::EType::eConnected) {
            // A new layer starts as 0, eTRANSLUCENT. The size test keeps the list from outgrowing
            // the layers.
            if (static_cast<int>(mBlendModes.size()) < GetLayerCount()) mBlendModes.push_back(0);
        } else if (event.mType == KFbxConnectEvent::EType::eDisconnecting) {
            // Still connected here: find the layer index of the texture going away.
            const int n = GetLayerCount();
            for (int i = n; i-- > 0;)
                if (GetLayer(i) == src) {
                    // With modes 4, 0, 2, removing layer 1 leaves 4, 2, so the former layer 2
                    // keeps its mode at index 1.
                    if (i < static_cast<int>(mBlendModes.size())) mBlendModes.erase(mBlendModes.begin() + i);
                    break;
                }
        }
    }
    return KFbxTexture::ConnectNotify(event);
}

}  // namespace fbx
