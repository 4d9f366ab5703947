/*
 * Describes an image or clip through properties, plus members for the relative name, mip-map and
 * original-format state. The main file name lives in the "Path" property. Videos feed textures, so
 * the texture is looked up among this object's destinations, and a name set here is passed on to
 * it.
 */
#include "fbx/scene/KFbxVideo.h"

#include "fbx/time/KTime.h"
#include "fbx/scene/KFbxTexture.h"

#include <cstring>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxVideo, "Video", "", "Video::")

bool KFbxVideo::ConstructProperties(bool forceSet) {
    if (!KFbxObject::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "FrameRate", DTNumber, 0.0, forceSet);
    KFbxCreateTypedProperty(this, "LastFrame", DTInteger, 0, forceSet);
    KFbxCreateTypedProperty(this, "Width", DTInteger, 0, forceSet);
    KFbxCreateTypedProperty(this, "Height", DTInteger, 0, forceSet);
    KFbxCreateTypedProperty(this, "Path", DTXRefUrl, std::string(), forceSet);
    KFbxCreateTypedProperty(this, "StartFrame", DTInteger, 0, forceSet);
    KFbxCreateTypedProperty(this, "StopFrame", DTInteger, 0, forceSet);
    KFbxCreateTypedProperty(this, "PlaySpeed", DTNumber, 0.0, forceSet);
    KFbxCreateTypedProperty(this, "Offset", DTTime, KTime(0), forceSet);
    // Stores an index into the texts, so 0 is "None"; "AccessMode" works the same way, with 0 as
    // "Disk".
    detail::CreateEnumProperty(this, "InterlaceMode", 0, forceSet,
                               {"None", "Fields", "HalfEven", "HalfOdd", "FullEven", "FullOdd", "FullEvenOdd"});
    KFbxCreateTypedProperty(this, "FreeRunning", DTBool, false, forceSet);
    KFbxCreateTypedProperty(this, "Loop", DTBool, false, forceSet);
    detail::CreateEnumProperty(this, "AccessMode", 0, forceSet, {"Disk", "Memory", "DiskAsync"});
    return true;
}

void KFbxVideo::Construct(const KFbxObject* from) {
    KFbxObject::Construct(from);
    // The base part is built first, then the members come from a source that is a video. The class
    // test must precede the cast.
    if (from && from->IsRuntime(KFbxVideo::ClassId)) {
        const auto* v = static_cast<const KFbxVideo*>(from);
        mRelativeFileName = v->mRelativeFileName;
        mRelativeBase = v->mRelativeBase;
        mRelativeBaseSet = v->mRelativeBaseSet;
        mMipMap = v->mMipMap;
        mOriginalFormat = v->mOriginalFormat;
    } else {
        // Reached for a null source or one of another class. The original-format flag starts true,
        // the other flags false.
        mRelativeFileName.clear();
        mRelativeBase.clear();
        mRelativeBaseSet = false;
        mMipMap = false;
        mOriginalFormat = true;
    }
}

KFbxObject& KFbxVideo::Copy(const KFbxObject& from) {
    KFbxObject::Copy(from);
    // Copying from itself or from another class keeps the current members; only the base copy has
    // run.
    if (&from != this && from.IsRuntime(KFbxVideo::ClassId)) {
        const auto& v = static_cast<const KFbxVideo&>(from);
        mRelativeFileName = v.mRelativeFileName;
        mRelativeBase = v.mRelativeBase;
        mRelativeBaseSet = v.mRelativeBaseSet;
        mMipMap = v.mMipMap;
        mOriginalFormat = v.mOriginalFormat;
    }
    return *this;
}

// Returns the first texture fed by this video, or null when there is none; name changes are passed
// on to that one.
KFbxTexture* KFbxVideo::GetTexture() const {
    return GetDstObjectCount<KFbxTexture>() > 0 ? GetDstObject<KFbxTexture>(0) : nullptr;
}

bool KFbxVideo::SetFileName(const char* name) {
    if (!name || !*name) return false;
    // An unchanged name returns true without writing or notifying. This also ends the exchange
    // when a texture calls back with the name just set.
    if (GetFileName() == name) return true;
    // Stored before the texture is told. With "b.png" set here and "a.png" in the texture, the
    // texture takes "b.png", finds the video already matching and stops.
    Path().Set(std::string(name));
    if (KFbxTexture* t = GetTexture())
        if (std::strcmp(t->GetFileName(), name) != 0) t->SetFileName(name);
    return true;
}

bool KFbxVideo::SetRelativeFileName(const char* name) {
    if (!name || !*name) return false;
    // The same early exit as in SetFileName: an equal name counts as success and goes no further.
    if (mRelativeFileName == name) return true;
    mRelativeFileName = name;
    KeepRelativeFileName();
    if (KFbxTexture* t = GetTexture())
        if (std::strcmp(t->GetRelativeFileName(), name) != 0) t->SetRelativeFileName(name);
    return true;
}

}  // namespace fbx
