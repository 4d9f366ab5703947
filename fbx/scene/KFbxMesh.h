#pragma once
// Polygon mesh: polygons over the control points, polygon vertices, edges and the
// subdivision display settings. Layer elements hang off its layers.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fbx/scene/KFbxGeometry.h"

namespace fbx {

class KFbxMesh : public KFbxGeometry {
    KFBXOBJECT_DECLARE(KFbxMesh, KFbxGeometry)
public:
    EAttributeType GetAttributeType() const override { return eMESH; }
    const char* GetTypeName() const override { return "Mesh"; }

    struct PolygonDef {
        int mIndex;  // first polygon vertex
        int mSize;   // number of vertices
        int mGroup;  // -1 when none
    };

    // Polygons.
    int GetPolygonCount() const { return static_cast<int>(mPolygons.size()); }
    int GetPolygonSize(int polygon) const;
    // Control point of polygon vertex (polygon, position), -1 for any bad argument.
    int GetPolygonVertex(int polygon, int position) const;
    int GetPolygonVertexIndex(int polygon) const;  // first polygon-vertex index or -1
    int GetPolygonGroup(int polygon) const;
    int* GetPolygonVertices() { return mPolygonVertices.empty() ? nullptr : mPolygonVertices.data(); }
    const int* GetPolygonVertices() const { return mPolygonVertices.empty() ? nullptr : mPolygonVertices.data(); }
    int GetPolygonVertexCount() const { return static_cast<int>(mPolygonVertices.size()); }
    const PolygonDef* GetPolygonDefs() const { return mPolygons.empty() ? nullptr : mPolygons.data(); }

    // Polygon building. Begin appends a polygon; the material index is stored in layer
    // 0's material element when it maps by polygon with an index reference (the element
    // is created for the first polygon with a material other than -1); with the legacy
    // flag the same is done with the diffuse texture element and the texture index.
    // Add appends a polygon vertex (and, with a UV index other than -1, stores it in
    // the diffuse UV set when that maps by polygon vertex with IndexToDirect).
    void BeginPolygon(int material = -1, int texture = -1, int group = -1, bool legacy = true);
    void AddPolygonVertex(int controlPoint, int uvIndex = -1);
    void EndPolygon() {}
    // Capacity hints for bulk building.
    void ReservePolygons(int polygons, int polygonVertices);
    // Replaces polygons and polygon vertices from a file's polygon-vertex list, where a
    // negative entry x ends a polygon and stands for control point -x-1. A list whose
    // last polygon is not closed keeps that polygon. False for a huge list.
    bool SetPolygonVerticesFromFileList(const int* list, int count);
    // The same in two steps, for a reader that decodes the list straight into the
    // mesh: PlaceFileList drops the polygons and answers room for `count` entries
    // of the list (nullptr for a huge count; not null for 0), FileListPlaced, once
    // they are written, turns them into the polygons. Between the two the mesh's
    // polygons are not to be used; FileListPlaced touches nothing else.
    int* PlaceFileList(int count);
    void FileListPlaced();
    // Replaces every polygon and polygon vertex at once (edges are discarded).
    void ReplacePolygons(std::vector<PolygonDef> polygons, std::vector<int> polygonVertices);
    // Removes polygon index (and its vertices).
    bool RemovePolygon(int polygon);

    // Material and texture indices (layer 0).
    void InitMaterialIndices(KFbxLayerElement::EMappingMode mode);
    bool GetMaterialIndices(KFbxLayerElementArrayTemplate<int>** indices) const;
    void InitTextureIndices(KFbxLayerElement::EMappingMode mode, int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES);
    bool GetTextureIndices(KFbxLayerElementArrayTemplate<int>** indices,
                           int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES) const;
    // Texture UVs (layer 0's UV set of the channel).
    void InitTextureUV(int count, int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES);
    void AddTextureUV(const KFbxVector2& uv, int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES);
    KFbxLayerElementArrayTemplate<KFbxVector2>* GetTextureUV(int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES) const;
    int GetTextureUVCount(int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES) const;
    void InitTextureUVIndices(KFbxLayerElement::EMappingMode mode, int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES);
    int GetTextureUVIndex(int polygon, int position, int textureType = KFbxLayerElement::eDIFFUSE_TEXTURES) const;

    // Per-control-point normals from the polygons (area-weighted corner normals).
    bool ComputeVertexNormals(bool clockwise = false);

    // Edges: each entry is the polygon-vertex index where the edge starts.
    void BuildMeshEdgeArray();
    int GetMeshEdgeCount() const { return static_cast<int>(mEdges.size()); }
    void SetMeshEdgeCount(int n);
    const int* GetMeshEdges() const { return mEdges.empty() ? nullptr : mEdges.data(); }
    int GetMeshEdgeAt(int edge) const { return edge >= 0 && edge < GetMeshEdgeCount() ? mEdges[edge] : -1; }
    bool SetMeshEdgeAt(int edge, int polygonVertex);
    // Control points an edge joins; false when the edge or its start is invalid.
    bool GetMeshEdgeVertices(int edge, int& start, int& end) const;
    // Edge starting at polygon vertex (polygon, position), or -1.
    int GetMeshEdgeIndexForPolygon(int polygon, int position) const;

    // Subdivision display settings (stored and carried only).
    int GetSmoothness() const { return mSmoothness; }
    void SetSmoothness(int v) { mSmoothness = v; }
    int GetPreviewDivisionLevels() const { return mPreviewDivisionLevels; }
    void SetPreviewDivisionLevels(int v) { mPreviewDivisionLevels = v < 0 ? 0 : v; }
    int GetRenderDivisionLevels() const { return mRenderDivisionLevels; }
    void SetRenderDivisionLevels(int v) { mRenderDivisionLevels = v < 0 ? 0 : v; }
    bool GetDisplaySubdivisions() const { return mDisplaySubdivisions; }
    void SetDisplaySubdivisions(bool v) { mDisplaySubdivisions = v; }
    int GetBoundaryRule() const { return mBoundaryRule; }
    void SetBoundaryRule(int v) { mBoundaryRule = v; }
    bool GetPreserveBorders() const { return mPreserveBorders; }
    void SetPreserveBorders(bool v) { mPreserveBorders = v; }
    bool GetPreserveHardEdges() const { return mPreserveHardEdges; }
    void SetPreserveHardEdges(bool v) { mPreserveHardEdges = v; }
    bool GetPropagateEdgeHardness() const { return mPropagateEdgeHardness; }
    void SetPropagateEdgeHardness(bool v) { mPropagateEdgeHardness = v; }

    // Empties polygons, polygon vertices, edges and control points, clears the layers
    // and zeroes the subdivision settings.
    void Reset();

    // Integrity of data read from files. Each check walks its arrays once; after it
    // passes, the corresponding unchecked accesses stay in bounds. On failure the
    // geometry's last error is set and, when `why` is given, a description written.
    // Polygons: records inside the polygon-vertex array, every polygon vertex naming a
    // control point.
    bool CheckPolygons(std::string* why = nullptr) const;
    // One element against this mesh (mapping size, index entries inside the direct array).
    bool CheckLayerElement(const KFbxLayerElement& element, std::string* why = nullptr) const;
    // The polygons and every element of every layer (UV sets included).
    bool CheckIntegrity(std::string* why = nullptr) const;

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxMesh(KFbxSdkManager& manager, const char* name) : KFbxGeometry(manager, name) {}

    std::vector<PolygonDef> mPolygons;
    std::vector<int> mPolygonVertices;
    std::vector<int> mEdges;
    // (control-point pair -> edge) lookup for edge-mapped queries, built on demand.
    mutable std::unordered_map<std::uint64_t, int> mEdgeLookup;
    mutable bool mEdgeLookupValid = false;
    // Polygon holding polygon vertex pv, or -1.
    int PolygonOfVertex(int pv) const;
    int mSmoothness = 0;
    int mPreviewDivisionLevels = 0;
    int mRenderDivisionLevels = 0;
    bool mDisplaySubdivisions = false;
    int mBoundaryRule = 0;
    bool mPreserveBorders = false;
    bool mPreserveHardEdges = false;
    bool mPropagateEdgeHardness = false;
};

}  // namespace fbx
