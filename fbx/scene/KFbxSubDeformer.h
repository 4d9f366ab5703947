/*
 * Common base for the parts of a deformer: it carries a multi-layer flag and an error code, and
 * reports itself as unidentified until a subclass overrides the type query.
 */
#pragma once
// Sub-deformers are the parts of a deformer (a skin's clusters).
#include "fbx/core/KFbxObject.h"

namespace fbx {

class KFbxSubDeformer : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxSubDeformer, KFbxObject)
public:
    enum ESubDeformerType { eUNIDENTIFIED = 0, eCLUSTER = 1 };
    virtual ESubDeformerType GetSubDeformerType() const { return eUNIDENTIFIED; }
    bool GetMultiLayer() const { return mMultiLayer; }
    void SetMultiLayer(bool v) { mMultiLayer = v; }
    int GetLastErrorID() const { return mLastError; }
    const char* GetLastErrorString() const { return mLastError < 0 ? "" : "Error"; }
    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxSubDeformer(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    bool mMultiLayer = false;
    // Negative means no error and gives an empty error string; zero or above gives "Error".
    int mLastError = -1;
};

}  // namespace fbx
