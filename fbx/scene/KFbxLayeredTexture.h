#pragma once
// Layered texture: its layers are its KFbxTexture sources, in connection order, each with
// a blend mode kept aligned with the layers as textures are connected and disconnected.
#include "fbx/scene/KFbxTexture.h"

#include <vector>

namespace fbx {

class KFbxLayeredTexture : public KFbxTexture {
    KFBXOBJECT_DECLARE(KFbxLayeredTexture, KFbxTexture)
public:
    enum EBlendMode {
        eTRANSLUCENT = 0,
        eADDITIVE,
        eMODULATE,
        eMODULATE2,
        eOVER,
        eNORMAL,
        eDISSOLVE,
        eDARKEN,
        eCOLOR_BURN,
        eLINEAR_BURN,
        eDARKER_COLOR,
        eLIGHTEN,
        eSCREEN,
        eCOLOR_DODGE,
        eLINEAR_DODGE,
        eLIGHTER_COLOR,
        eSOFT_LIGHT,
        eHARD_LIGHT,
        eVIVID_LIGHT,
        eLINEAR_LIGHT,
        ePIN_LIGHT,
        eHARD_MIX,
        eDIFFERENCE,
        eEXCLUSION,
        eSUBTRACT,
        eDIVIDE,
        eHUE,
        eSATURATION,
        eCOLOR,
        eLUMINOSITY,
        eOVERLAY,
        eBLEND_MODE_COUNT
    };

    int GetLayerCount() const { return GetSrcObjectCount<KFbxTexture>(); }
    KFbxTexture* GetLayer(int index) const;
    // False when the index is outside the layers or the mode is negative.
    bool SetTextureBlendMode(int index, int mode);
    // False when the index is outside the layers.
    bool GetTextureBlendMode(int index, int& mode) const;
    // Same layers in the same order with the same blend modes, and equal texture parts.
    bool IsEqual(const KFbxLayeredTexture& other) const;

    KFbxObject& Copy(const KFbxObject& from) override;
    bool ConnectNotify(const KFbxConnectEvent& event) override;

protected:
    KFbxLayeredTexture(KFbxSdkManager& manager, const char* name) : KFbxTexture(manager, name) {}
    void Construct(const KFbxObject* from) override;

private:
    std::vector<int> mBlendModes;
};

}  // namespace fbx
