#pragma once
// Layer elements: per-control-point, per-polygon-vertex, per-polygon, per-edge or
// all-same data of a geometry (normals, UV sets, colours, material and texture
// assignments, smoothing, creases, holes, visibility, user data).
//
// An element has a mapping mode (what each value belongs to), a reference mode (how a
// value is found: directly, or through the index array), a direct array of its data
// type and an index array of ints. Elements are plain objects owned by a layer (or,
// until placed in one, by the layer container they were created for).
#include <memory>
#include <string>
#include <vector>

#include "fbx/core/KFbxDataType.h"
#include "fbx/scene/KFbxLayerElementArray.h"

namespace fbx {

class KFbxLayerContainer;
class KFbxMesh;
class KFbxNode;

class KFbxLayerElement {
public:
    enum EMappingMode {
        eNONE = 0,
        eBY_CONTROL_POINT = 1,
        eBY_POLYGON_VERTEX = 2,
        eBY_POLYGON = 3,
        eBY_EDGE = 4,
        eALL_SAME = 5,
    };
    enum EReferenceMode {
        eDIRECT = 0,
        eINDEX = 1,
        eINDEX_TO_DIRECT = 2,
    };
    enum ELayerElementType {
        eUNDEFINED = 0,
        eNORMAL = 1,
        eBINORMAL = 2,
        eTANGENT = 3,
        eMATERIAL = 4,
        ePOLYGON_GROUP = 5,
        eUV = 6,
        eVERTEX_COLOR = 7,
        eSMOOTHING = 8,
        eVERTEX_CREASE = 9,
        eEDGE_CREASE = 10,
        eHOLE = 11,
        eUSER_DATA = 12,
        eVISIBILITY = 13,
        eDIFFUSE_TEXTURES = 14,
        eDIFFUSE_FACTOR_TEXTURES = 15,
        eEMISSIVE_TEXTURES = 16,
        eEMISSIVE_FACTOR_TEXTURES = 17,
        eAMBIENT_TEXTURES = 18,
        eAMBIENT_FACTOR_TEXTURES = 19,
        eSPECULAR_TEXTURES = 20,
        eSPECULAR_FACTOR_TEXTURES = 21,
        eSHININESS_TEXTURES = 22,
        eNORMALMAP_TEXTURES = 23,
        eBUMP_TEXTURES = 24,
        eTRANSPARENT_TEXTURES = 25,
        eTRANSPARENCY_FACTOR_TEXTURES = 26,
        eREFLECTION_TEXTURES = 27,
        eREFLECTION_FACTOR_TEXTURES = 28,
        eDISPLACEMENT_TEXTURES = 29,
        eLAST_ELEMENT_TYPE = 30,
    };
    static constexpr int kTextureTypeFirst = 14;
    static constexpr int kTextureTypeLast = 29;
    static constexpr int kTextureTypeCount = 16;
    static bool IsTextureType(int type) { return type >= kTextureTypeFirst && type <= kTextureTypeLast; }

    // Outcome of checking an element's arrays against a mesh (see CheckAgainst).
    enum ECheck {
        eCHECK_OK = 0,
        eCHECK_UNUSED = 1,              // mapping "NoMappingInformation": nothing to read
        eCHECK_UNSUPPORTED_MAPPING = 2, // e.g. ByEdge without an edge array
        eCHECK_INDEX_TOO_SHORT = 3,     // index array shorter than the mapping needs
        eCHECK_DIRECT_TOO_SHORT = 4,    // direct array shorter than the mapping needs
        eCHECK_INDEX_OUT_OF_RANGE = 5,  // an index entry names a direct entry past the end
    };

    virtual ~KFbxLayerElement();
    KFbxLayerElement(const KFbxLayerElement&) = delete;
    KFbxLayerElement& operator=(const KFbxLayerElement&) = delete;

    EMappingMode GetMappingMode() const { return mMappingMode; }
    void SetMappingMode(EMappingMode m) { mMappingMode = m; }
    EReferenceMode GetReferenceMode() const { return mReferenceMode; }
    void SetReferenceMode(EReferenceMode m) { mReferenceMode = m; }
    const std::string& GetName() const { return mName; }
    void SetName(const char* name) { mName = name ? name : ""; }
    // Registered data type of the direct array ("LayerElementNormal", ...).
    const KFbxDataType& GetDataType() const { return mDataType; }
    KFbxLayerContainer* GetOwner() const { return mOwner; }
    // The element kind this object was created as (crease elements: 9 or 10).
    ELayerElementType GetType() const { return mType; }

    // Direct and index arrays (untyped; template elements give typed access).
    virtual KFbxLayerElementArray* GetDirectArrayBase() { return nullptr; }
    virtual KFbxLayerElementArray* GetIndexArrayBase() { return nullptr; }
    const KFbxLayerElementArray* GetDirectArrayBase() const {
        return const_cast<KFbxLayerElement*>(this)->GetDirectArrayBase();
    }
    const KFbxLayerElementArray* GetIndexArrayBase() const {
        return const_cast<KFbxLayerElement*>(this)->GetIndexArrayBase();
    }

    // Empties both arrays; true when at least one reports success.
    virtual bool Clear();
    // Destroys the element (unregistering it from its owner).
    virtual void Destroy();
    virtual void SetOwner(KFbxLayerContainer* owner);
    virtual std::size_t MemorySize() const;
    // Content stream: mapping, reference, name (and, for template elements, the arrays
    // before them). Read returns false on malformed or truncated data.
    virtual bool ContentWriteTo(std::vector<unsigned char>& out) const;
    virtual bool ContentReadFrom(const unsigned char*& p, const unsigned char* end);
    // Copies modes, name and arrays (direct when Direct/IndexToDirect, index when
    // Index/IndexToDirect) from an element of the same class.
    virtual bool CopyFrom(const KFbxLayerElement& other);
    // A new element of the same class (no owner), for layer copies.
    virtual KFbxLayerElement* CloneEmpty() const = 0;

    // Number of values the mapping asks for on a mesh (-1 for unusable mappings).
    int RequiredCount(const KFbxMesh& mesh) const;
    // Checks once that every value the mapping asks for can be read inside the arrays:
    // after eCHECK_OK the value of any valid polygon vertex can be read unchecked.
    ECheck CheckAgainst(const KFbxMesh& mesh) const;
    // Position in the mapped values for polygon p, position k (polygon-vertex index v,
    // control point c, edge e); -1 for no mapping.
    int MappingIndex(int p, int v, int c, int e) const;

protected:
    KFbxLayerElement(ELayerElementType type, const KFbxDataType& dt, const char* name);
    virtual void OnOwnerChanged() {}

    ELayerElementType mType;
    EMappingMode mMappingMode = eNONE;
    EReferenceMode mReferenceMode = eDIRECT;
    std::string mName;
    KFbxDataType mDataType;
    KFbxLayerContainer* mOwner = nullptr;
};

// An element whose direct array holds values of type T.
template <class T>
class KFbxLayerElementTemplate : public KFbxLayerElement {
public:
    KFbxLayerElementArrayTemplate<T>& GetDirectArray() { return mDirect; }
    const KFbxLayerElementArrayTemplate<T>& GetDirectArray() const { return mDirect; }
    KFbxLayerElementArrayTemplate<int>& GetIndexArray() { return mIndex; }
    const KFbxLayerElementArrayTemplate<int>& GetIndexArray() const { return mIndex; }
    KFbxLayerElementArray* GetDirectArrayBase() override { return &mDirect; }
    KFbxLayerElementArray* GetIndexArrayBase() override { return &mIndex; }

    // Checked lookup of the value of polygon p, position k of a mesh (Direct and
    // IndexToDirect); false when the mapping has no value there or an array is short.
    bool GetPolygonVertexValue(const KFbxMesh& mesh, int p, int k, T& out) const;

protected:
    using KFbxLayerElement::KFbxLayerElement;
    KFbxLayerElementArrayTemplate<T> mDirect;
    KFbxLayerElementArrayTemplate<int> mIndex;
};

#define KFBX_DECLARE_LAYER_ELEMENT(Class, T)                                  \
    class Class : public KFbxLayerElementTemplate<T> {                        \
    public:                                                                   \
        static Class* Create(KFbxLayerContainer* owner, const char* name);    \
        KFbxLayerElement* CloneEmpty() const override;                        \
                                                                              \
    protected:                                                                \
        explicit Class(const char* name);                                     \
    };

KFBX_DECLARE_LAYER_ELEMENT(KFbxLayerElementNormal, KFbxVector4)
KFBX_DECLARE_LAYER_ELEMENT(KFbxLayerElementBinormal, KFbxVector4)
KFBX_DECLARE_LAYER_ELEMENT(KFbxLayerElementTangent, KFbxVector4)
KFBX_DECLARE_LAYER_ELEMENT(KFbxLayerElementPolygonGroup, int)
KFBX_DECLARE_LAYER_ELEMENT(KFbxLayerElementUV, KFbxVector2)
KFBX_DECLARE_LAYER_ELEMENT(KFbxLayerElementVertexColor, KFbxColor)
KFBX_DECLARE_LAYER_ELEMENT(KFbxLayerElementSmoothing, int)
KFBX_DECLARE_LAYER_ELEMENT(KFbxLayerElementHole, bool)
KFBX_DECLARE_LAYER_ELEMENT(KFbxLayerElementVisibility, bool)
#undef KFBX_DECLARE_LAYER_ELEMENT

// Vertex crease (type 9) or edge crease (type 10).
class KFbxLayerElementCrease : public KFbxLayerElementTemplate<double> {
public:
    static KFbxLayerElementCrease* Create(KFbxLayerContainer* owner, const char* name, bool edgeCrease = false);
    KFbxLayerElement* CloneEmpty() const override;

protected:
    KFbxLayerElementCrease(const char* name, bool edge);
};

// Material assignment. The direct array is a view of the surface materials connected
// to the node that uses the geometry (instance number n = the container's n-th node):
// read while empty it fills from the node's materials; written, the node's materials
// are reconnected in array order (materials no longer in the array follow them).
// The index array holds material numbers into that list.
class KFbxLayerElementMaterial : public KFbxLayerElementTemplate<KFbxSurfaceMaterial*> {
public:
    static KFbxLayerElementMaterial* Create(KFbxLayerContainer* owner, const char* name);
    KFbxLayerElement* CloneEmpty() const override;
    void SetOwner(KFbxLayerContainer* owner) override;
    void SetOwner(KFbxLayerContainer* owner, int instance);
    void SetInstance(int instance) { mInstance = instance; }
    int GetInstance() const { return mInstance; }
    // Fills an empty direct array from the node's materials now (a node became connected).
    void RefreshView();
    // Turns the live view on or off (off: a plain array, used while fix-ups rewrite it).
    void SetViewEnabled(bool on) { mViewEnabled = on; }

protected:
    explicit KFbxLayerElementMaterial(const char* name);
    KFbxNode* ViewNode() const;
    void ViewRefresh(KFbxLayerElementArray& a);
    void ViewCommit(KFbxLayerElementArray& a);
    int mInstance = 0;
    bool mViewEnabled = true;
};

// Texture assignment of one channel (types 14..29): texture references, a blend mode
// and an alpha. The default reference mode is IndexToDirect.
class KFbxLayerElementTexture : public KFbxLayerElementTemplate<KFbxTexture*> {
public:
    enum EBlendMode { eTRANSLUCENT = 0, eADD = 1, eMODULATE = 2, eMODULATE2 = 3, eOVER = 4, eMAXBLEND = 5 };
    static KFbxLayerElementTexture* Create(KFbxLayerContainer* owner, const char* name);
    KFbxLayerElement* CloneEmpty() const override;
    bool CopyFrom(const KFbxLayerElement& other) override;
    EBlendMode GetBlendMode() const { return mBlendMode; }
    void SetBlendMode(EBlendMode m) { mBlendMode = m; }
    double GetAlpha() const { return mAlpha; }
    // Stored as given; the readers clamp into [0, 1].
    void SetAlpha(double a) { mAlpha = a; }

protected:
    explicit KFbxLayerElementTexture(const char* name);
    EBlendMode mBlendMode = eTRANSLUCENT;
    double mAlpha = 1.0;
};

// User channels: one array per channel (bool, int, float or double by its data type).
// Carried, never interpreted.
class KFbxLayerElementUserData : public KFbxLayerElement {
public:
    static KFbxLayerElementUserData* Create(KFbxLayerContainer* owner, const char* name, int id,
                                            const std::vector<KFbxDataType>& types,
                                            const std::vector<std::string>& names);
    KFbxLayerElement* CloneEmpty() const override;
    bool CopyFrom(const KFbxLayerElement& other) override;
    bool Clear() override;
    int GetId() const { return mId; }
    int GetChannelCount() const { return static_cast<int>(mChannels.size()); }
    const KFbxDataType& GetChannelDataType(int i) const;
    const char* GetChannelName(int i) const;
    // Array of channel i (null out of range); its type follows the channel data type.
    KFbxLayerElementArray* GetChannel(int i);
    const KFbxLayerElementArray* GetChannel(int i) const;
    // Index array shared by all channels.
    KFbxLayerElementArrayTemplate<int>& GetIndexArray() { return mIndex; }
    KFbxLayerElementArray* GetIndexArrayBase() override { return &mIndex; }

protected:
    KFbxLayerElementUserData(const char* name, int id, const std::vector<KFbxDataType>& types,
                             const std::vector<std::string>& names);
    int mId;
    std::vector<KFbxDataType> mTypes;
    std::vector<std::string> mNames;
    std::vector<std::unique_ptr<KFbxLayerElementArray>> mChannels;
    KFbxLayerElementArrayTemplate<int> mIndex;
};

// Texts of files. Mapping: "NoMappingInformation", "ByVertice", "ByPolygonVertex",
// "ByPolygon", "ByEdge", "AllSame" (unknown strings read as 0, unknown values write as
// the first). Reference: "Direct", "Index", "IndexToDirect" (only "Index" and
// "IndexToDirect" read as non-zero). Blend: "Translucent" ... "MaxBlend".
const char* MappingModeText(int mode);
KFbxLayerElement::EMappingMode MappingModeFromText(const char* text);
const char* ReferenceModeText(int mode);
KFbxLayerElement::EReferenceMode ReferenceModeFromText(const char* text);
const char* BlendModeText(int mode);
KFbxLayerElementTexture::EBlendMode BlendModeFromText(const char* text);

// Record names by element type: types 1..13 ("LayerElementNormal"...), texture types
// 14..29 ("LayerElementTexture", "LayerElementEmissive_Textures"...), and the UV sets of
// texture types 14..29 ("LayerElementUV", "LayerElementEmissiveUV"...). Null outside.
const char* LayerElementRecordName(int type);
const char* LayerElementTextureRecordName(int type);
const char* LayerElementTextureUVRecordName(int type);
// Record name of a type, with the UV flag choosing the UV-set name for texture types.
const char* LayerElementRecordName(int type, bool uvSet);
// Type of a record name (texture and UV-set names set *uvSet); 0 when unknown.
int LayerElementTypeFromRecordName(const char* name, bool* uvSet = nullptr);

}  // namespace fbx
