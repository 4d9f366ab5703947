/*
 * Creates a light's properties with their defaults and turns the stored light and decay numbers
 * back into enums. The base class constructs first, and a failure there stops the light's own
 * properties from being made. The two getters accept any stored integer and fall back to a default
 * enum value.
 */
#include "fbx/scene/KFbxLight.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxLight, "", "", "")

bool KFbxLight::ConstructProperties(bool forceSet) {
    if (!KFbxNodeAttribute::ConstructProperties(forceSet)) return false;
    const std::uint32_t anim = detail::kAnimatedFlags;
    auto number = [&](const char* n, double d) { KFbxCreateTypedProperty(this, n, DTNumber, d, forceSet, anim); };
    auto boolean = [&](const char* n, bool d) { KFbxCreateTypedProperty(this, n, DTBool, d, forceSet); };
    // The position in the list is the stored number, so the order must match ELightType: "Infinite
    // Light" is 1, which reads back as eDIRECTIONAL.
    detail::CreateEnumProperty(this, "LightType", 0, forceSet, {"Point Light", "Infinite Light", "Spot Light"});
    boolean("CastLightOnObject", true);
    boolean("DrawVolumetricLight", true);
    boolean("DrawGroundProjection", true);
    boolean("DrawFrontFacingVolumetricLight", false);
    // The base's "Color", found again: a light is white and its colour animatable.
    KFbxProperty color = FindProperty("Color");
    // Without forceSet the colour and flags already present are left alone.
    if (color.IsValid() && forceSet) {
        color.SetFlags(anim);
        color.Set(fbxDouble3(1, 1, 1), false);
    }
    number("Intensity", 100.0);
    number("HotSpot", 0.0);
    number("Cone angle", 45.0);
    number("Fog", 50.0);
    detail::CreateEnumProperty(this, "DecayType", 0, forceSet, {"None", "Linear", "Quadratic", "Cubic"});
    number("DecayStart", 0.0);
    KFbxCreateTypedProperty(this, "FileName", DTString, std::string(), forceSet);
    boolean("EnableNearAttenuation", false);
    number("NearAttenuationStart", 0.0);
    number("NearAttenuationEnd", 0.0);
    boolean("EnableFarAttenuation", false);
    number("FarAttenuationStart", 0.0);
    number("FarAttenuationEnd", 0.0);
    boolean("CastShadows", false);
    KFbxCreateTypedProperty(this, "ShadowColor", DTColor3, fbxDouble3(0, 0, 0), forceSet, anim);
    return true;
}

KFbxLight::ELightType KFbxLight::GetLightType() const {
    const int t = LightType().Get();
    // Any number other than 1 or 2 reads as a point light, so a stored 7 gives ePOINT.
    return t == 1 ? eDIRECTIONAL : t == 2 ? eSPOT : ePOINT;
}

KFbxLight::EDecayType KFbxLight::GetDecayType() const {
    const int t = DecayType().Get();
    // The range test comes before the cast, so a stored 4 or -1 gives eNONE.
    return t >= 0 && t <= 3 ? static_cast<EDecayType>(t) : eNONE;
}

}  // namespace fbx
