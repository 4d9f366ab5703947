#pragma once
// A node attribute with numbered layers of layer elements (the base of geometry).
#include <memory>
#include <unordered_set>
#include <vector>

#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxNodeAttribute.h"

namespace fbx {

class KFbxSurfaceMaterial;
class KFbxTexture;

class KFbxLayerContainer : public KFbxNodeAttribute {
    KFBXOBJECT_DECLARE(KFbxLayerContainer, KFbxNodeAttribute)
public:
    // Appends an empty layer; returns its index.
    int CreateLayer();
    int GetLayerCount() const { return static_cast<int>(mLayers.size()); }
    // Layers that have an element of the type (texture types: uvSet counts UV sets).
    int GetLayerCount(int type, bool uvSet = false) const;
    // Position of the n-th layer having an element of the type, or -1.
    int GetLayerTypedIndex(int n, int type, bool uvSet = false) const;
    KFbxLayer* GetLayer(int index) const;
    KFbxLayer* GetLayer(int n, int type, bool uvSet = false) const;
    // Layer 0, created when there is none.
    KFbxLayer* GetOrCreateBaseLayer();
    // Creates layers up to index; returns layer index (null for a negative or huge index).
    KFbxLayer* GetOrCreateLayer(int index);
    // Destroys every layer and its elements.
    void ClearLayers();

    // Appends the texture to the texture element of the type in layer `layer` (created
    // as needed) and adds it to the scene; returns its position (the existing one when
    // already there), -1 on bad arguments.
    int AddTextureToLayer(KFbxTexture* texture, int layer, int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES);
    // layerFlag clear: the node's add-material (the given node or the first node using
    // this geometry; -1 without one). Set: appended to the layer's material element
    // (-1 when already there); an AllSame element holding a material becomes ByPolygon.
    int AddMaterialToLayer(KFbxSurfaceMaterial* material, int layer, KFbxNode* node = nullptr, bool layerFlag = false);
    int GetTextureCountOfLayer(int layer, int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES) const;
    KFbxTexture* GetTextureOfLayer(int index, int layer, int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES) const;
    int GetTextureIndexByName(const char* name, int layer, int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES) const;

    // Registered elements (those whose owner is this container).
    void RegisterElement(KFbxLayerElement* e) { mRegistered.insert(e); }
    void UnregisterElement(KFbxLayerElement* e) { mRegistered.erase(e); }
    bool IsRegisteredElement(const KFbxLayerElement* e) const {
        return mRegistered.count(const_cast<KFbxLayerElement*>(e)) != 0;
    }

    std::size_t LayersMemorySize() const;
    // Copies the layers of another container (replacing this one's).
    bool CopyLayers(const KFbxLayerContainer& other);

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxLayerContainer(KFbxSdkManager& manager, const char* name) : KFbxNodeAttribute(manager, name) {}
    // A clone (construction from another object) copies the content too.
    void Construct(const KFbxObject* from) override;
    void Destruct(bool recursive, bool dependents) override;
    bool ConnectNotify(const KFbxConnectEvent& event) override;
    ~KFbxLayerContainer() override;

    std::vector<std::unique_ptr<KFbxLayer>> mLayers;
    std::unordered_set<KFbxLayerElement*> mRegistered;
};

}  // namespace fbx
