#pragma once
// Deformers bend a geometry without changing its control points; a deformer is a
// source of the geometry it deforms.
#include "fbx/core/KFbxObject.h"

namespace fbx {

class KFbxDeformer : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxDeformer, KFbxObject)
public:
    enum EDeformerType { eUNIDENTIFIED = 0, eSKIN = 1, eVERTEX_CACHE = 2 };
    virtual EDeformerType GetDeformerType() const { return eUNIDENTIFIED; }
    bool GetMultiLayer() const { return mMultiLayer; }
    void SetMultiLayer(bool v) { mMultiLayer = v; }
    int GetLastErrorID() const { return mLastError; }
    const char* GetLastErrorString() const { return mLastError < 0 ? "" : "Error"; }
    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxDeformer(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    bool mMultiLayer = false;
    int mLastError = -1;
};

}  // namespace fbx
