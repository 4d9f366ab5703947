#pragma once
// One numbered layer of a layer container: one optional element per element type
// (types 1..13) and, per texture channel (types 14..29), the texture element and the
// UV set used by that channel. The UV set of the diffuse channel is the UV element
// (type 6): the two slots hold the same object. The layer owns its elements.
#include <vector>

#include "fbx/scene/KFbxLayerElement.h"

namespace fbx {

class KFbxLayerContainer;

class KFbxLayer {
public:
    explicit KFbxLayer(KFbxLayerContainer& owner);
    ~KFbxLayer();
    KFbxLayer(const KFbxLayer&) = delete;
    KFbxLayer& operator=(const KFbxLayer&) = delete;

    KFbxLayerContainer& GetOwner() const { return mOwner; }

    // Element of a type (1..29; for texture types uvSet selects the UV set); null otherwise.
    KFbxLayerElement* GetLayerElementOfType(int type, bool uvSet = false) const;
    // Puts an element in a slot (the layer takes ownership; the element it replaces is
    // destroyed unless it still fills another slot). Setting the diffuse UV set also
    // sets type 6 and the other way round. False for a bad type, a wrong class, or an
    // element that already sits in another layer of the same geometry (each layer owns
    // and destroys its elements, so an element can belong to one layer only).
    bool SetLayerElementOfType(KFbxLayerElement* element, int type, bool uvSet = false);
    // Creates the element of a type with an empty name (types 9 and 10 both give a
    // crease element; type 12 creates nothing and returns the existing element).
    // An element already in the slot is returned as is.
    KFbxLayerElement* CreateLayerElementOfType(int type, bool uvSet = false);
    // Removes an element from its slot without destroying it (the caller owns it).
    KFbxLayerElement* DetachLayerElementOfType(int type, bool uvSet = false);
    // Removes and destroys the element of a slot.
    void DestroyLayerElementOfType(int type, bool uvSet = false);

    // Typed shortcuts.
    KFbxLayerElementNormal* GetNormals() const { return static_cast<KFbxLayerElementNormal*>(mElements[1]); }
    KFbxLayerElementBinormal* GetBinormals() const { return static_cast<KFbxLayerElementBinormal*>(mElements[2]); }
    KFbxLayerElementTangent* GetTangents() const { return static_cast<KFbxLayerElementTangent*>(mElements[3]); }
    KFbxLayerElementMaterial* GetMaterials() const { return static_cast<KFbxLayerElementMaterial*>(mElements[4]); }
    KFbxLayerElementPolygonGroup* GetPolygonGroups() const {
        return static_cast<KFbxLayerElementPolygonGroup*>(mElements[5]);
    }
    // UV set of a texture channel (default: diffuse = the type-6 element).
    KFbxLayerElementUV* GetUVs(int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES) const;
    KFbxLayerElementVertexColor* GetVertexColors() const {
        return static_cast<KFbxLayerElementVertexColor*>(mElements[7]);
    }
    KFbxLayerElementSmoothing* GetSmoothing() const { return static_cast<KFbxLayerElementSmoothing*>(mElements[8]); }
    KFbxLayerElementCrease* GetVertexCrease() const { return static_cast<KFbxLayerElementCrease*>(mElements[9]); }
    KFbxLayerElementCrease* GetEdgeCrease() const { return static_cast<KFbxLayerElementCrease*>(mElements[10]); }
    KFbxLayerElementHole* GetHole() const { return static_cast<KFbxLayerElementHole*>(mElements[11]); }
    KFbxLayerElementUserData* GetUserData() const { return static_cast<KFbxLayerElementUserData*>(mElements[12]); }
    KFbxLayerElementVisibility* GetVisibility() const {
        return static_cast<KFbxLayerElementVisibility*>(mElements[13]);
    }
    KFbxLayerElementTexture* GetTextures(int textureType) const;

    void SetNormals(KFbxLayerElementNormal* e) { SetLayerElementOfType(e, 1); }
    void SetBinormals(KFbxLayerElementBinormal* e) { SetLayerElementOfType(e, 2); }
    void SetTangents(KFbxLayerElementTangent* e) { SetLayerElementOfType(e, 3); }
    void SetMaterials(KFbxLayerElementMaterial* e) { SetLayerElementOfType(e, 4); }
    void SetPolygonGroups(KFbxLayerElementPolygonGroup* e) { SetLayerElementOfType(e, 5); }
    void SetUVs(KFbxLayerElementUV* e, int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES) {
        SetLayerElementOfType(e, textureType, true);
    }
    void SetVertexColors(KFbxLayerElementVertexColor* e) { SetLayerElementOfType(e, 7); }
    void SetSmoothing(KFbxLayerElementSmoothing* e) { SetLayerElementOfType(e, 8); }
    void SetVertexCrease(KFbxLayerElementCrease* e) { SetLayerElementOfType(e, 9); }
    void SetEdgeCrease(KFbxLayerElementCrease* e) { SetLayerElementOfType(e, 10); }
    void SetHole(KFbxLayerElementHole* e) { SetLayerElementOfType(e, 11); }
    void SetUserData(KFbxLayerElementUserData* e) { SetLayerElementOfType(e, 12); }
    void SetVisibility(KFbxLayerElementVisibility* e) { SetLayerElementOfType(e, 13); }
    void SetTextures(int textureType, KFbxLayerElementTexture* e) { SetLayerElementOfType(e, textureType, false); }

    // Destroys every element (the shared UV object once).
    void Clear();
    // Copies every element of another layer (new elements owned by this layer; the
    // shared diffuse UV object is shared again in the copy).
    bool CopyFrom(const KFbxLayer& other);
    std::size_t MemorySize() const;

    // Content stream: per type 1..29 (texture types twice: element, UV set) the type,
    // a presence byte and the element's content.
    bool ContentWriteTo(std::vector<unsigned char>& out) const;
    bool ContentReadFrom(const unsigned char*& p, const unsigned char* end);

private:
    KFbxLayerElement*& Slot(int type, bool uvSet);
    bool InUse(const KFbxLayerElement* e) const;

    KFbxLayerContainer& mOwner;
    KFbxLayerElement* mElements[14] = {};  // [type] for types 1..13
    KFbxLayerElement* mTextures[KFbxLayerElement::kTextureTypeCount] = {};
    KFbxLayerElement* mUVSets[KFbxLayerElement::kTextureTypeCount] = {};  // [0] aliases mElements[6]
};

}  // namespace fbx
