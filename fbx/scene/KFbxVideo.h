#pragma once
// Video clip: the image (or movie) file a texture shows. Its file name is the "Path"
// property; a video is a source of the textures that show it, and the file names of both
// follow each other.
#include "fbx/core/KFbxObject.h"
#include "fbx/scene/KFbxSceneProperty.h"

#include <string>

namespace fbx {

class KFbxTexture;

class KFbxVideo : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxVideo, KFbxObject)
public:
    enum EInterlaceMode { eNONE = 0, eFIELDS, eHALF_EVEN, eHALF_ODD, eFULL_EVEN, eFULL_ODD, eFULL_EVEN_ODD };
    enum EAccessMode { eDISK = 0, eMEMORY = 1, eDISK_ASYNC = 2 };

    const char* GetTypeName() const override { return "Clip"; }

    // Refuses an empty or missing text; the same name as "Path" changes nothing; otherwise
    // stores it and lets the first texture showing the video follow.
    bool SetFileName(const char* name);
    std::string GetFileName() const { return Path().Get(); }
    bool SetRelativeFileName(const char* name);
    const char* GetRelativeFileName() const { return mRelativeFileName.c_str(); }
    // Marks the relative name (even an empty one) as the one that goes with the
    // current file name, as a reader does after reading both: a writer keeps it
    // until the file name changes, and only then derives a new one.
    void KeepRelativeFileName() {
        mRelativeBase = GetFileName();
        mRelativeBaseSet = true;
    }
    bool IsRelativeFileNameCurrent() const { return mRelativeBaseSet && mRelativeBase == GetFileName(); }
    // The first texture that has this video as source, or nothing.
    KFbxTexture* GetTexture() const;

    // Mip-mapping request (false for a new video) and whether the image keeps its original
    // format (true for a new video).
    void ImageTextureSetMipMap(bool on) { mMipMap = on; }
    bool ImageTextureGetMipMap() const { return mMipMap; }
    void SetOriginalFormat(bool on) { mOriginalFormat = on; }
    bool GetOriginalFormat() const { return mOriginalFormat; }

    KFBX_TYPED_PROPERTY(double, FrameRate, "FrameRate")
    KFBX_TYPED_PROPERTY(int, LastFrame, "LastFrame")
    KFBX_TYPED_PROPERTY(int, Width, "Width")
    KFBX_TYPED_PROPERTY(int, Height, "Height")
    KFBX_TYPED_PROPERTY(std::string, Path, "Path")
    KFBX_TYPED_PROPERTY(int, StartFrame, "StartFrame")
    KFBX_TYPED_PROPERTY(int, StopFrame, "StopFrame")
    KFBX_TYPED_PROPERTY(double, PlaySpeed, "PlaySpeed")
    KFBX_TYPED_PROPERTY(int, InterlaceMode, "InterlaceMode")
    KFBX_TYPED_PROPERTY(bool, FreeRunning, "FreeRunning")
    KFBX_TYPED_PROPERTY(bool, Loop, "Loop")
    KFBX_TYPED_PROPERTY(int, AccessMode, "AccessMode")
    KFbxProperty Offset() const { return FindProperty("Offset"); }

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxVideo(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
    void Construct(const KFbxObject* from) override;

private:
    std::string mRelativeFileName;
    std::string mRelativeBase;  // file name the relative name was given for
    bool mRelativeBaseSet = false;
    bool mMipMap = false;
    bool mOriginalFormat = true;
};

}  // namespace fbx
