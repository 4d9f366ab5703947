/*
 * Keeps a texture's state in two places: plain members (file names, mapping type, cropping, model
 * UV values) and properties created with defaults (placement, wrap, blend, use). Construction and
 * copying handle the members here and leave the rest to the base class. File names are kept in
 * step with a connected video in both directions: connecting a video pulls its names in, and
 * setting a name pushes it out.
 */
#include "fbx/scene/KFbxTexture.h"

#include "fbx/scene/KFbxVideo.h"

#include <cstring>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxTexture, "Texture", "", "Texture::")

bool KFbxTexture::ConstructProperties(bool forceSet) {
    if (!KFbxObject::ConstructProperties(forceSet)) return false;
    const std::uint32_t anim = detail::kAnimatedFlags;
    // An enum property stores an index into its list, so the order of the texts must match
    // ETextureTypeUse; 0 is "Color".
    detail::CreateEnumProperty(this, "TextureTypeUse", 0, forceSet,
                               {"Color", "Spherical Reflection Map", "Sphere Map", "Shadow Map", "Light Map",
                                "Bump Map (NormalMap)"});
    KFbxCreateTypedProperty(this, "Texture alpha", DTNumber, 1.0, forceSet, anim);
    // The list follows EUnifiedMappingType, not EMappingType: UV is 1 here but 6 in the mapping
    // type member.
    detail::CreateEnumProperty(this, "CurrentMappingType", 0, forceSet,
                               {"None", "UV", "Z", "X", "Y", "Spherical", "Cylindrical", "Environment",
                                "Projection", "Box", "Face"});
    detail::CreateEnumProperty(this, "WrapModeU", 0, forceSet, {"Repeat", "Clamp"});
    detail::CreateEnumProperty(this, "WrapModeV", 0, forceSet, {"Repeat", "Clamp"});
    KFbxCreateTypedProperty(this, "UVSwap", DTBool, false, forceSet);
    KFbxCreateTypedProperty(this, "Translation", DTDouble3, fbxDouble3(0, 0, 0), forceSet, anim);
    KFbxCreateTypedProperty(this, "Rotation", DTDouble3, fbxDouble3(0, 0, 0), forceSet, anim);
    KFbxCreateTypedProperty(this, "Scaling", DTDouble3, fbxDouble3(1, 1, 1), forceSet, anim);
    KFbxCreateTypedProperty(this, "TextureRotationPivot", DTDouble3, fbxDouble3(0, 0, 0), forceSet);
    KFbxCreateTypedProperty(this, "TextureScalingPivot", DTDouble3, fbxDouble3(0, 0, 0), forceSet);
    KFbxCreateTypedProperty(this, "UseMaterial", DTBool, false, forceSet);
    KFbxCreateTypedProperty(this, "UseMipMap", DTBool, false, forceSet);
    // Default 1 is "Additive", the same value GetBlendMode falls back to.
    detail::CreateEnumProperty(this, "CurrentTextureBlendMode", 1, forceSet,
                               {"Translucent", "Additive", "Modulate", "Modulate2"});
    KFbxCreateTypedProperty(this, "UVSet", DTString, std::string("default"), forceSet);
    return true;
}

// Restores the values of the in-class initialisers; properties are not touched. A new member needs
// a line here, in CopyMembers and in IsEqual.
void KFbxTexture::ResetMembers() {
    mFileName.clear();
    mRelativeFileName.clear();
    mMediaName.clear();
    mMappingType = eUV;
    mPlanarMappingNormal = 0;
    mAlphaSource = 0;
    for (int& c : mCropping) c = 0;
    mModelUVScaling[0] = mModelUVScaling[1] = 1.0;
    mModelUVTranslation[0] = mModelUVTranslation[1] = 0.0;
}

void KFbxTexture::CopyMembers(const KFbxTexture& from) {
    mFileName = from.mFileName;
    mRelativeFileName = from.mRelativeFileName;
    mMediaName = from.mMediaName;
    mMappingType = from.mMappingType;
    mPlanarMappingNormal = from.mPlanarMappingNormal;
    mAlphaSource = from.mAlphaSource;
    for (int i = 0; i < 4; ++i) mCropping[i] = from.mCropping[i];
    for (int i = 0; i < 2; ++i) {
        mModelUVScaling[i] = from.mModelUVScaling[i];
        mModelUVTranslation[i] = from.mModelUVTranslation[i];
    }
}

void KFbxTexture::Construct(const KFbxObject* from) {
    KFbxObject::Construct(from);
    // The class test makes the cast valid. A null source or an object of another class gives
    // default members.
    if (from && from->IsRuntime(KFbxTexture::ClassId))
        CopyMembers(*static_cast<const KFbxTexture*>(from));
    else
        ResetMembers();
}

KFbxObject& KFbxTexture::Copy(const KFbxObject& from) {
    KFbxObject::Copy(from);
    // Unlike Construct, a source of another class leaves the members as they are instead of
    // resetting them.
    if (&from != this && from.IsRuntime(KFbxTexture::ClassId)) CopyMembers(static_cast<const KFbxTexture&>(from));
    return *this;
}

KFbxVideo* KFbxTexture::GetVideo() const {
    return GetSrcObjectCount<KFbxVideo>() > 0 ? GetSrcObject<KFbxVideo>(0) : nullptr;
}

bool KFbxTexture::SetFileName(const char* name) {
    // Refused before anything is stored, so a null or empty name cannot clear the current one.
    if (!name || !*name) return false;
    mFileName = name;
    // Store first, then let the video follow: its own setter comes back here with the same
    // name and stops.
    if (KFbxVideo* v = GetVideo())
        if (std::strcmp(v->GetFileName().c_str(), name) != 0) v->SetFileName(name);
    return true;
}

bool KFbxTexture::SetRelativeFileName(const char* name) {
    if (!name || !*name) return false;
    mRelativeFileName = name;
    // The same scheme as SetFileName: the member is already stored, so when the video calls back,
    // the names match and the exchange ends.
    if (KFbxVideo* v = GetVideo())
        if (std::strcmp(v->GetRelativeFileName(), name) != 0) v->SetRelativeFileName(name);
    return true;
}

// Takes over the names of a video that has just become a source of this texture. Other events,
// including disconnection, leave the names alone. The base class handles the event in every case
// and supplies the result.
bool KFbxTexture::ConnectNotify(const KFbxConnectEvent& event) {
    if (event.mType == KFbxConnectEvent::EType::eConnected && event.GetDstObject() == this) {
        KFbxObject* src = event.GetSrcObject();
        if (src && src != this && src->IsRuntime(KFbxVideo::ClassId)) {
            const auto* video = static_cast<const KFbxVideo*>(src);
            const std::string path = video->GetFileName();
            // Assigned directly rather than through SetFileName, since the video already holds
            // this name. An empty path keeps the texture's own name; the relative name follows the
            // same rule.
            if (!path.empty()) mFileName = path;
            if (*video->GetRelativeFileName()) mRelativeFileName = video->GetRelativeFileName();
            // Copied even when empty, unlike the two file names.
            mMediaName = video->GetName();
        }
    }
    return KFbxObject::ConnectNotify(event);
}

void KFbxTexture::SetCropping(int left, int top, int right, int bottom) {
    mCropping[0] = left;
    mCropping[1] = top;
    mCropping[2] = right;
    mCropping[3] = bottom;
}

void KFbxTexture::SetTranslation(double u, double v) { Translation().Set(fbxDouble3(u, v, 0)); }
double KFbxTexture::GetTranslationU() const { return Translation().Get()[0]; }
double KFbxTexture::GetTranslationV() const { return Translation().Get()[1]; }
// Writes the whole vector, so a third component set through the property is replaced by 1;
// SetTranslation likewise replaces it by 0.
void KFbxTexture::SetScale(double u, double v) { Scaling().Set(fbxDouble3(u, v, 1)); }
double KFbxTexture::GetScaleU() const { return Scaling().Get()[0]; }
double KFbxTexture::GetScaleV() const { return Scaling().Get()[1]; }
void KFbxTexture::SetRotation(double u, double v, double w) { Rotation().Set(fbxDouble3(u, v, w)); }
double KFbxTexture::GetRotationU() const { return Rotation().Get()[0]; }
double KFbxTexture::GetRotationV() const { return Rotation().Get()[1]; }
double KFbxTexture::GetRotationW() const { return Rotation().Get()[2]; }

void KFbxTexture::SetWrapMode(EWrapMode u, EWrapMode v) {
    WrapModeU().Set(static_cast<int>(u));
    WrapModeV().Set(static_cast<int>(v));
}

// Any stored value other than 1 reads as repeat, so a number outside the enum still gives a valid
// mode.
KFbxTexture::EWrapMode KFbxTexture::GetWrapModeU() const { return WrapModeU().Get() == 1 ? eCLAMP : eREPEAT; }
KFbxTexture::EWrapMode KFbxTexture::GetWrapModeV() const { return WrapModeV().Get() == 1 ? eCLAMP : eREPEAT; }

KFbxTexture::EBlendMode KFbxTexture::GetBlendMode() const {
    const int m = CurrentTextureBlendMode().Get();
    // The range check keeps the cast within the enum: 2 gives eMODULATE, while 7 or -1 gives
    // eADDITIVE.
    return m >= 0 && m <= 3 ? static_cast<EBlendMode>(m) : eADDITIVE;
}

namespace {
// Texture use i is stored as "TextureTypeUse" kUseToTypeUse[i].
const int kUseToTypeUse[] = {0, 3, 4, 1, 2, 5};
}  // namespace

// The use is the table index: eSHADOW_MAP (1) gives 3, which is eTTU_SHADOW_MAP. The bounds test
// protects the table read; 6 or -1 gives 0.
int KFbxTexture::TextureUseToTypeUse(int use) { return use >= 0 && use < 6 ? kUseToTypeUse[use] : 0; }

// Inverts the table by searching it: 2 is found at index 4, eSPHERE_REFLEXION_MAP. The table holds
// each of 0 to 5 once, so these values survive a round trip; others give 0, eSTANDARD.
int KFbxTexture::TypeUseToTextureUse(int typeUse) {
    for (int use = 0; use < 6; ++use)
        if (kUseToTypeUse[use] == typeUse) return use;
    return 0;
}

void KFbxTexture::SetTextureUse(ETextureUse use) { TextureTypeUse().Set(TextureUseToTypeUse(use)); }

KFbxTexture::ETextureUse KFbxTexture::GetTextureUse() const {
    return static_cast<ETextureUse>(TypeUseToTextureUse(TextureTypeUse().Get()));
}

// Compares the members first, then the properties grouped by value type, stopping at the first
// difference. It covers every property made in ConstructProperties, so a new one must be added to
// the matching list. Object names and connections are not compared.
bool KFbxTexture::IsEqual(const KFbxTexture& o) const {
    if (mFileName != o.mFileName || mRelativeFileName != o.mRelativeFileName || mMediaName != o.mMediaName ||
        mMappingType != o.mMappingType || mPlanarMappingNormal != o.mPlanarMappingNormal ||
        mAlphaSource != o.mAlphaSource)
        return false;
    for (int i = 0; i < 4; ++i)
        if (mCropping[i] != o.mCropping[i]) return false;
    for (int i = 0; i < 2; ++i)
        if (mModelUVScaling[i] != o.mModelUVScaling[i] || mModelUVTranslation[i] != o.mModelUVTranslation[i])
            return false;
    for (const char* n : {"TextureTypeUse", "CurrentMappingType", "WrapModeU", "WrapModeV",
                          "CurrentTextureBlendMode"})
        if (FindProperty(n).Get<int>() != o.FindProperty(n).Get<int>()) return false;
    for (const char* n : {"UVSwap", "UseMaterial", "UseMipMap"})
        if (FindProperty(n).Get<bool>() != o.FindProperty(n).Get<bool>()) return false;
    // Numbers are compared exactly, without tolerance: an alpha of 1.0 and one of 0.9999 make the
    // textures differ.
    if (Alpha().Get() != o.Alpha().Get() || GetUVSet() != o.GetUVSet()) return false;
    for (const char* n : {"Translation", "Rotation", "Scaling", "TextureRotationPivot", "TextureScalingPivot"}) {
        const fbxDouble3 a = FindProperty(n).Get<fbxDouble3>(), b = o.FindProperty(n).Get<fbxDouble3>();
        if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) return false;
    }
    return true;
}

}  // namespace fbx
