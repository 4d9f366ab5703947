#pragma once
// Geometry: a geometry base with deformers (source connections of class KFbxDeformer),
// blend shapes with their weight properties, an optional pivot matrix and a
// last-error code.
#include <string>
#include <vector>

#include "fbx/core/KFbxXMatrix.h"
#include "fbx/scene/KFbxGeometryBase.h"

namespace fbx {

class KFbxDeformer;
class KFbxShape;
class KFbxAnimLayer;
class KFbxAnimCurve;
class KFCurve;

class KFbxGeometry : public KFbxGeometryBase {
    KFBXOBJECT_DECLARE(KFbxGeometry, KFbxGeometryBase)
public:
    enum EError {
        eINDEX_OUT_OF_RANGE = 0,
        eNULL_PARAMETER = 1,
        eSHAPE_ALREADY_ADDED = 2,
        eSHAPE_INVALID_NAME = 3,
        eSHAPE_NAME_CLASH = 4,
        eSHAPE_NO_CURVE_FOUND = 5,
        // Raised by the integrity checks of data read from files.
        ePOLYGON_VERTEX_OUT_OF_RANGE = 6,
        eELEMENT_ARRAY_TOO_SHORT = 7,
        eELEMENT_INDEX_OUT_OF_RANGE = 8,
        eCLUSTER_INDEX_OUT_OF_RANGE = 9,
        eBAD_POLYGON_RECORD = 10,
        eERROR_COUNT
    };
    int GetLastErrorID() const { return mLastError; }
    const char* GetLastErrorString() const;
    void SetLastErrorID(int e) const { mLastError = e; }

    // Deformers. Add returns the new index (the previous count) or -1 when refused.
    int AddDeformer(KFbxDeformer* deformer);
    // Type 0 counts every deformer, another value the deformers of that type (skin 1).
    int GetDeformerCount(int type = 0) const;
    KFbxDeformer* GetDeformer(int index, int type = 0) const;

    // Shapes (not connections: kept in a list with their names).
    virtual int AddShape(KFbxShape* shape, const char* name);
    virtual void ClearShape();
    virtual int GetShapeCount() const { return static_cast<int>(mShapes.size()); }
    virtual KFbxShape* GetShape(int index) const;
    virtual const char* GetShapeName(int index) const;
    // Index of a shape name, or -1.
    int GetShapeIndex(const char* name) const;
    // Renames shape i in the list (its weight property keeps its name); used when
    // writing older files. False out of range.
    bool SetShapeName(int index, const char* name);
    // The weight curve of shape i in a layer (made when create is set), or null.
    virtual KFbxAnimCurve* GetShapeChannel(int index, KFbxAnimLayer* layer, bool create = false) const;
    virtual KFbxAnimCurve* GetShapeChannel(const char* name, KFbxAnimLayer* layer, bool create = false) const;
    // The legacy curve of shape i in the named stack's first layer (or the scene's first stack).
    virtual KFCurve* GetShapeChannelLegacy(int index, bool create = false, const char* stackName = nullptr) const;
    virtual KFCurve* GetShapeChannelLegacy(const char* name, bool create = false, const char* stackName = nullptr) const;
    // Names used by older files: legacy shape name and legacy channel name of shape i.
    std::string GetLegacyShapeName(int index) const;
    std::string GetLegacyShapeChannelName(int index) const;

    // After reading an older file: for a geometry that is not a mesh, the curves of each
    // shape's legacy channel property ("<name> (Shape)" or "Shape NN (Shape)") in the
    // layer move to the shape's weight curve node, and the legacy curve node is
    // destroyed. Returns the number of shapes merged.
    int MergeLegacyShapeChannels(KFbxAnimLayer* layer);

    // Pivot (identity when none is set).
    KFbxXMatrix GetPivot() const { return mHasPivot ? mPivot : KFbxXMatrix(); }
    bool HasPivot() const { return mHasPivot; }
    void SetPivot(const KFbxXMatrix& m) { mPivot = m; mHasPivot = true; }
    // Moves control points (and those of the shapes) by the pivot, and layer-0 normals
    // by its rotation part.
    void ApplyPivot();

    KFbxObject& Copy(const KFbxObject& from) override;
    bool IsOwnedSource(const KFbxObject& source, bool recursive) const override;

protected:
    KFbxGeometry(KFbxSdkManager& manager, const char* name) : KFbxGeometryBase(manager, name) {}
    void Destruct(bool recursive, bool dependents) override;
    // A shape being destroyed leaves the list (its weight property stays).
    void ForgetShape(KFbxShape* shape);
    friend class KFbxShape;

    std::vector<KFbxShape*> mShapes;
    std::vector<std::string> mShapeNames;
    KFbxXMatrix mPivot;
    bool mHasPivot = false;
    mutable int mLastError = -1;
};

}  // namespace fbx
