#pragma once
// An animation layer: member of one stack; its members are curve nodes.
#include "fbx/core/KFbxCollection.h"

#include <cstdint>

namespace fbx {

class KFbxAnimLayer : public KFbxCollection {
    KFBXOBJECT_DECLARE(KFbxAnimLayer, KFbxCollection)
public:
    // Blend modes and accumulation modes are carried as numbers; the evaluator
    // gives blend modes 0 (additive), 1 (override) and 2 (override passthrough)
    // and the accumulation modes 0 and 1 their meaning.
    KFbxProperty Weight() const { return FindProperty("Weight"); }
    KFbxProperty Mute() const { return FindProperty("Mute"); }
    KFbxProperty Solo() const { return FindProperty("Solo"); }
    KFbxProperty Lock() const { return FindProperty("Lock"); }
    KFbxProperty Color() const { return FindProperty("Color"); }
    KFbxProperty BlendMode() const { return FindProperty("BlendMode"); }
    KFbxProperty RotationAccumulationMode() const { return FindProperty("RotationAccumulationMode"); }
    KFbxProperty ScaleAccumulationMode() const { return FindProperty("ScaleAccumulationMode"); }
    KFbxProperty BlendModeBypass() const { return FindProperty("BlendModeBypass"); }

    // Whether blending is bypassed for a data-type code (1..23): bit t of "BlendModeBypass".
    bool GetBlendModeBypass(int typeCode) const;
    void SetBlendModeBypass(int typeCode, bool bypass);

protected:
    KFbxAnimLayer(KFbxSdkManager& manager, const char* name) : KFbxCollection(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
};

}  // namespace fbx
