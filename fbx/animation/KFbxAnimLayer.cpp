/*
 * Gives an animation layer its settings as named properties and packs the per-type blend bypass
 * switches into one of them. Each property is created under the name the header's accessors look
 * up, so a name has to change in both places. The bypass methods go through such an accessor and
 * keep no state in the class itself.
 */
#include "fbx/animation/KFbxAnimLayer.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxAnimLayer, "AnimationLayer", "", "AnimLayer::")

bool KFbxAnimLayer::ConstructProperties(bool forceSet) {
    if (!KFbxCollection::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "Weight", DTNumber, 100.0, forceSet,
                            KFbxPropertyFlags::eANIMATABLE | KFbxPropertyFlags::eANIMATED);
    KFbxCreateTypedProperty(this, "Mute", DTBool, false, forceSet);
    KFbxCreateTypedProperty(this, "Solo", DTBool, false, forceSet);
    KFbxCreateTypedProperty(this, "Lock", DTBool, false, forceSet);
    KFbxCreateTypedProperty(this, "Color", DTColor3, fbxDouble3(0.8, 0.8, 0.8), forceSet);
    KFbxCreateTypedProperty(this, "BlendMode", DTEnum, 0, forceSet);
    KFbxCreateTypedProperty(this, "RotationAccumulationMode", DTEnum, 0, forceSet);
    KFbxCreateTypedProperty(this, "ScaleAccumulationMode", DTEnum, 0, forceSet);
    KFbxCreateTypedProperty(this, "BlendModeBypass", DTULongLong, std::uint64_t(0), forceSet);
    return true;
}

bool KFbxAnimLayer::GetBlendModeBypass(int t) const {
    if (t < 1 || t > 23) return false;
    const std::uint64_t bits = BlendModeBypass().Get<std::uint64_t>();
    return (bits >> t) & 1u;
}

// Reads the mask, changes one bit and stores it back: t = 3 sets or clears the value 8 and keeps
// the other bits. Codes outside 1..23 change nothing.
void KFbxAnimLayer::SetBlendModeBypass(int t, bool bypass) {
    if (t < 1 || t > 23) return;
    std::uint64_t bits = BlendModeBypass().Get<std::uint64_t>();
    if (bypass) bits |= (std::uint64_t(1) << t);
    else bits &= ~(std::uint64_t(1) << t);
    BlendModeBypass().Set(bits);
}

}  // namespace fbx
