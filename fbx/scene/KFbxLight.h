/*
 * Offers a light's settings as typed accessors over named properties, so the values live in the
 * property set and the class adds no data fields. ConstructProperties has to create the properties
 * before the accessors have anything to read. Light type and decay type are stored as plain
 * integers, with a setter and getter pair converting to and from the enums.
 */
#pragma once
// Light attribute: point, infinite (directional) or spot light with decay, attenuation and
// shadows.
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxSceneProperty.h"

namespace fbx {

class KFbxLight : public KFbxNodeAttribute {
    KFBXOBJECT_DECLARE(KFbxLight, KFbxNodeAttribute)
public:
    // These numbers are what the properties store, so renumbering would change the meaning of
    // existing values.
    enum ELightType { ePOINT = 0, eDIRECTIONAL = 1, eSPOT = 2 };
    enum EDecayType { eNONE = 0, eLINEAR = 1, eQUADRATIC = 2, eCUBIC = 3 };

    EAttributeType GetAttributeType() const override { return eLIGHT; }
    const char* GetTypeName() const override { return "Light"; }
    std::vector<std::string> GetTypeFlags() const override { return {"Light"}; }

    ELightType GetLightType() const;
    // Stores the enum's number without a range check; GetLightType does the mapping on the way
    // out.
    void SetLightType(ELightType type) { LightType().Set(static_cast<int>(type)); }
    EDecayType GetDecayType() const;
    void SetDecayType(EDecayType type) { DecayType().Set(static_cast<int>(type)); }

    // Each string must match the created property exactly, and it can differ from the accessor's
    // name: CastLight uses "CastLightOnObject" and ConeAngle uses "Cone angle", with a space.
    KFBX_TYPED_PROPERTY(int, LightType, "LightType")
    KFBX_TYPED_PROPERTY(bool, CastLight, "CastLightOnObject")
    KFBX_TYPED_PROPERTY(bool, DrawVolumetricLight, "DrawVolumetricLight")
    KFBX_TYPED_PROPERTY(bool, DrawGroundProjection, "DrawGroundProjection")
    KFBX_TYPED_PROPERTY(bool, DrawFrontFacingVolumetricLight, "DrawFrontFacingVolumetricLight")
    KFBX_TYPED_PROPERTY(fbxDouble3, LightColor, "Color")
    KFBX_TYPED_PROPERTY(double, Intensity, "Intensity")
    KFBX_TYPED_PROPERTY(double, HotSpot, "HotSpot")
    KFBX_TYPED_PROPERTY(double, ConeAngle, "Cone angle")
    KFBX_TYPED_PROPERTY(double, Fog, "Fog")
    KFBX_TYPED_PROPERTY(int, DecayType, "DecayType")
    KFBX_TYPED_PROPERTY(double, DecayStart, "DecayStart")
    KFBX_TYPED_PROPERTY(std::string, FileName, "FileName")
    KFBX_TYPED_PROPERTY(bool, EnableNearAttenuation, "EnableNearAttenuation")
    KFBX_TYPED_PROPERTY(double, NearAttenuationStart, "NearAttenuationStart")
    KFBX_TYPED_PROPERTY(double, NearAttenuationEnd, "NearAttenuationEnd")
    KFBX_TYPED_PROPERTY(bool, EnableFarAttenuation, "EnableFarAttenuation")
    KFBX_TYPED_PROPERTY(double, FarAttenuationStart, "FarAttenuationStart")
    KFBX_TYPED_PROPERTY(double, FarAttenuationEnd, "FarAttenuationEnd")
    KFBX_TYPED_PROPERTY(bool, CastShadows, "CastShadows")
    KFBX_TYPED_PROPERTY(fbxDouble3, ShadowColor, "ShadowColor")

protected:
    KFbxLight(KFbxSdkManager& manager, const char* name) : KFbxNodeAttribute(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
};

}  // namespace fbx
