#pragma once
// Scene-wide settings: axes, unit, ambient colour, default camera, time mode and span.
#include "fbx/time/KTime.h"
#include "fbx/core/KFbxAxisSystem.h"
#include "fbx/core/KFbxColor.h"
#include "fbx/core/KFbxObject.h"
#include "fbx/core/KFbxSystemUnit.h"

namespace fbx {

class KFbxGlobalSettings : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxGlobalSettings, KFbxObject)
public:
    // Stores the value and writes the six axis properties.
    void SetAxisSystem(const KFbxAxisSystem& axes);
    // Reads the six axis properties back first (a file may have set them).
    KFbxAxisSystem GetAxisSystem();

    void SetOriginalUpAxis(const KFbxAxisSystem& axes);
    int GetOriginalUpAxis() const;

    // "UnitScaleFactor" (centimetres per scene unit) and "OriginalUnitScaleFactor".
    void SetSystemUnit(const KFbxSystemUnit& unit);
    KFbxSystemUnit GetSystemUnit() const;
    void SetOriginalSystemUnit(const KFbxSystemUnit& unit);
    KFbxSystemUnit GetOriginalSystemUnit() const;

    void SetAmbientColor(const KFbxColor& c);
    KFbxColor GetAmbientColor() const;
    void SetDefaultCamera(const char* name);
    std::string GetDefaultCamera() const;

    // Time mode as KTime::ETimeMode values; GetTimeMode answers the process default (or
    // Frames30) for "Default".
    void SetTimeMode(int mode);
    int GetTimeMode() const;
    int GetStoredTimeMode() const;  // the "TimeMode" value as stored
    void SetTimelineDefaultTimeSpan(const KTimeSpan& span);
    void GetTimelineDefaultTimeSpan(KTimeSpan& span) const;
    KTimeSpan GetTimelineDefaultTimeSpan() const;

    // Back to the defaults of a new object.
    void RestoreDefaultValues();

    static const char* const kTimeModeNames[16];

protected:
    KFbxGlobalSettings(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
    void Construct(const KFbxObject* from) override;

private:
    KFbxAxisSystem mAxisSystem{KFbxAxisSystem::eMotionBuilder};
};

}  // namespace fbx
