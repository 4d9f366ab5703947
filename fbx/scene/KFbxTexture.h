#pragma once
// Texture: an image (through a KFbxVideo source or its own file names) with its placement
// (translation, rotation, scaling), wrap modes, UV set, blend mode and use. A texture is a
// source of the material channel properties it feeds and of the nodes whose meshes refer
// to it.
#include "fbx/core/KFbxObject.h"
#include "fbx/scene/KFbxSceneProperty.h"

#include <string>

namespace fbx {

class KFbxVideo;

class KFbxTexture : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxTexture, KFbxObject)
public:
    // Mapping type member (6 = UV for a new texture).
    enum EMappingType {
        eNULL = 0,
        ePLANAR = 1,
        eSPHERICAL = 2,
        eCYLINDRICAL = 3,
        eBOX = 4,
        eFACE = 5,
        eUV = 6,
        eENVIRONMENT = 7,
    };
    // Values of "CurrentMappingType".
    enum EUnifiedMappingType {
        eUMT_NO_MAPPING = 0,
        eUMT_UV = 1,
        eUMT_Z = 2,
        eUMT_X = 3,
        eUMT_Y = 4,
        eUMT_SPHERICAL = 5,
        eUMT_CYLINDRICAL = 6,
        eUMT_ENVIRONMENT = 7,
        eUMT_PROJECTION = 8,
        eUMT_BOX = 9,
        eUMT_FACE = 10,
    };
    // Texture use as callers speak of it; stored in "TextureTypeUse" under other numbers.
    enum ETextureUse {
        eSTANDARD = 0,
        eSHADOW_MAP = 1,
        eLIGHT_MAP = 2,
        eSPHERICAL_REFLEXION_MAP = 3,
        eSPHERE_REFLEXION_MAP = 4,
        eBUMP_NORMAL_MAP = 5,
    };
    // Values of "TextureTypeUse".
    enum ETextureTypeUse {
        eTTU_COLOR = 0,
        eTTU_SPHERICAL_REFLECTION_MAP = 1,
        eTTU_SPHERE_MAP = 2,
        eTTU_SHADOW_MAP = 3,
        eTTU_LIGHT_MAP = 4,
        eTTU_BUMP_NORMAL_MAP = 5,
    };
    enum EWrapMode { eREPEAT = 0, eCLAMP = 1 };
    enum EBlendMode { eTRANSLUCENT = 0, eADDITIVE = 1, eMODULATE = 2, eMODULATE2 = 3 };
    enum EAlphaSource { eNONE = 0, eRGB_INTENSITY = 1, eBLACK = 2 };

    const char* GetTypeName() const override { return "TextureVideoClip"; }

    // File names. Setting refuses an empty or missing text (false, nothing changed); a
    // connected video whose name differs follows.
    bool SetFileName(const char* name);
    const char* GetFileName() const { return mFileName.c_str(); }
    bool SetRelativeFileName(const char* name);
    const char* GetRelativeFileName() const { return mRelativeFileName.c_str(); }
    // Name of the video the texture shows (set when a video is connected).
    const char* GetMediaName() const { return mMediaName.c_str(); }
    void SetMediaName(const char* name) { mMediaName = name ? name : ""; }
    // The first KFbxVideo source, or nothing.
    KFbxVideo* GetVideo() const;

    EMappingType GetMappingType() const { return mMappingType; }
    void SetMappingType(EMappingType t) { mMappingType = t; }
    int GetPlanarMappingNormal() const { return mPlanarMappingNormal; }
    void SetPlanarMappingNormal(int n) { mPlanarMappingNormal = n; }
    int GetAlphaSource() const { return mAlphaSource; }
    void SetAlphaSource(int s) { mAlphaSource = s; }
    void SetCropping(int left, int top, int right, int bottom);
    int GetCroppingLeft() const { return mCropping[0]; }
    int GetCroppingTop() const { return mCropping[1]; }
    int GetCroppingRight() const { return mCropping[2]; }
    int GetCroppingBottom() const { return mCropping[3]; }
    void SetModelUVScaling(double u, double v) { mModelUVScaling[0] = u; mModelUVScaling[1] = v; }
    double GetModelUVScaling(int i) const { return i == 0 || i == 1 ? mModelUVScaling[i] : 0.0; }
    void SetModelUVTranslation(double u, double v) { mModelUVTranslation[0] = u; mModelUVTranslation[1] = v; }
    double GetModelUVTranslation(int i) const { return i == 0 || i == 1 ? mModelUVTranslation[i] : 0.0; }

    // Placement: "Translation" = (u, v, 0), "Scaling" = (u, v, 1), "Rotation" = (u, v, w).
    void SetTranslation(double u, double v);
    double GetTranslationU() const;
    double GetTranslationV() const;
    void SetScale(double u, double v);
    double GetScaleU() const;
    double GetScaleV() const;
    void SetRotation(double u, double v, double w = 0.0);
    double GetRotationU() const;
    double GetRotationV() const;
    double GetRotationW() const;
    void SetSwapUV(bool swap) { UVSwap().Set(swap); }
    bool GetSwapUV() const { return UVSwap().Get(); }
    void SetDefaultAlpha(double alpha) { Alpha().Set(alpha); }
    double GetDefaultAlpha() const { return Alpha().Get(); }
    void SetWrapMode(EWrapMode u, EWrapMode v);
    EWrapMode GetWrapModeU() const;
    EWrapMode GetWrapModeV() const;
    void SetBlendMode(EBlendMode mode) { CurrentTextureBlendMode().Set(static_cast<int>(mode)); }
    EBlendMode GetBlendMode() const;
    void SetTextureUse(ETextureUse use);
    ETextureUse GetTextureUse() const;
    void SetMappingProperty(EUnifiedMappingType t) { CurrentMappingType().Set(static_cast<int>(t)); }
    void SetUVSet(const char* name) { UVSet().Set(std::string(name ? name : "")); }
    std::string GetUVSet() const { return UVSet().Get(); }

    // Mapping between the texture use and the "TextureTypeUse" value (others give 0).
    static int TextureUseToTypeUse(int use);
    static int TypeUseToTextureUse(int typeUse);

    KFBX_TYPED_PROPERTY(int, TextureTypeUse, "TextureTypeUse")
    KFBX_TYPED_PROPERTY(double, Alpha, "Texture alpha")
    KFBX_TYPED_PROPERTY(int, CurrentMappingType, "CurrentMappingType")
    KFBX_TYPED_PROPERTY(int, WrapModeU, "WrapModeU")
    KFBX_TYPED_PROPERTY(int, WrapModeV, "WrapModeV")
    KFBX_TYPED_PROPERTY(bool, UVSwap, "UVSwap")
    KFBX_TYPED_PROPERTY(fbxDouble3, Translation, "Translation")
    KFBX_TYPED_PROPERTY(fbxDouble3, Rotation, "Rotation")
    KFBX_TYPED_PROPERTY(fbxDouble3, Scaling, "Scaling")
    KFBX_TYPED_PROPERTY(fbxDouble3, RotationPivot, "TextureRotationPivot")
    KFBX_TYPED_PROPERTY(fbxDouble3, ScalingPivot, "TextureScalingPivot")
    KFBX_TYPED_PROPERTY(bool, UseMaterial, "UseMaterial")
    KFBX_TYPED_PROPERTY(bool, UseMipMap, "UseMipMap")
    KFBX_TYPED_PROPERTY(int, CurrentTextureBlendMode, "CurrentTextureBlendMode")
    KFBX_TYPED_PROPERTY(std::string, UVSet, "UVSet")

    // Same members and same property values (the texture parts of a comparison).
    bool IsEqual(const KFbxTexture& other) const;

    KFbxObject& Copy(const KFbxObject& from) override;
    bool ConnectNotify(const KFbxConnectEvent& event) override;

protected:
    KFbxTexture(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
    void Construct(const KFbxObject* from) override;

private:
    void CopyMembers(const KFbxTexture& from);
    void ResetMembers();

    std::string mFileName;
    std::string mRelativeFileName;
    std::string mMediaName;
    EMappingType mMappingType = eUV;
    int mPlanarMappingNormal = 0;
    int mAlphaSource = 0;
    int mCropping[4] = {0, 0, 0, 0};
    double mModelUVScaling[2] = {1.0, 1.0};
    double mModelUVTranslation[2] = {0.0, 0.0};
};

}  // namespace fbx
