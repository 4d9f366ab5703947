/*
 * Stores scene-wide settings (axes, units, ambient color, default camera, time mode and time span)
 * as named properties, with typed setters and getters on top. Since the getters read the
 * properties, a value set by name shows up in them too. The axis system is also held in a member,
 * which SetAxisSystem writes together with the properties and GetAxisSystem refreshes from them.
 * ConstructProperties has to run before the setters, which find their properties by name.
 */
#include "fbx/core/KFbxGlobalSettings.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxGlobalSettings, "GlobalSettings", "", "")

const char* const KFbxGlobalSettings::kTimeModeNames[16] = {
    "Default", "Frames120", "Frames100", "Frames60", "Frames50", "Frames48", "Frames30", "Frames30_Drop",
    "NTSC_DropFrame", "NTSC_FullFrame", "PAL", "Cinema", "Frames1000", "Cinema_ND", "Custom", "TimeModeCount"};

bool KFbxGlobalSettings::ConstructProperties(bool forceSet) {
    if (!KFbxObject::ConstructProperties(forceSet)) return false;
    // The up, front and coordinate axes start as 1, 2 and 0, so each of the three axis numbers is
    // used once.
    KFbxCreateTypedProperty(this, "UpAxis", DTInteger, 1, forceSet);
    KFbxCreateTypedProperty(this, "UpAxisSign", DTInteger, 1, forceSet);
    KFbxCreateTypedProperty(this, "FrontAxis", DTInteger, 2, forceSet);
    KFbxCreateTypedProperty(this, "FrontAxisSign", DTInteger, 1, forceSet);
    KFbxCreateTypedProperty(this, "CoordAxis", DTInteger, 0, forceSet);
    KFbxCreateTypedProperty(this, "CoordAxisSign", DTInteger, 1, forceSet);
    // Starts at -1, which is none of the axis numbers 0 to 2 used above, and keeps that until an
    // original axis is set.
    KFbxCreateTypedProperty(this, "OriginalUpAxis", DTInteger, -1, forceSet);
    KFbxCreateTypedProperty(this, "OriginalUpAxisSign", DTInteger, 1, forceSet);
    KFbxCreateTypedProperty(this, "UnitScaleFactor", DTNumber, 1.0, forceSet);
    KFbxCreateTypedProperty(this, "OriginalUnitScaleFactor", DTNumber, 1.0, forceSet);
    KFbxCreateTypedProperty(this, "AmbientColor", DTColor3, fbxDouble3(0, 0, 0), forceSet);
    KFbxCreateTypedProperty(this, "DefaultCamera", DTString, std::string("Producer Perspective"), forceSet);
    KFbxProperty mode = KFbxCreateTypedProperty(this, "TimeMode", DTEnum, 0, forceSet);
    // The names are added only to an empty list, so a repeated call does not double them. They go
    // in table order, which puts "Default" at position 0 and "PAL" at 10; reordering the table
    // would change what stored numbers mean.
    if (forceSet && mode.GetEnumCount() == 0)
        for (const char* n : kTimeModeNames) mode.AddEnumValue(n);
    KFbxCreateTypedProperty(this, "TimeSpanStart", DTTime, KTime(0), forceSet);
    KFbxCreateTypedProperty(this, "TimeSpanStop", DTTime, KTime(KTime::kOneSecond), forceSet);
    return true;
}

void KFbxGlobalSettings::Construct(const KFbxObject* from) {
    KFbxObject::Construct(from);
    // The member is not a property, so it has to be taken from the source separately. Without a
    // source of this class, the defaults are written through the properties instead.
    if (from && from->Is(KFbxGlobalSettings::ClassId)) mAxisSystem = static_cast<const KFbxGlobalSettings*>(from)->mAxisSystem;
    else RestoreDefaultValues();
}

// Repeats the values given in ConstructProperties, so a changed default has to be changed in both
// places. The axes come from the eMotionBuilder preset, and the original up axis and its sign are
// left as they are.
void KFbxGlobalSettings::RestoreDefaultValues() {
    SetAxisSystem(KFbxAxisSystem(KFbxAxisSystem::eMotionBuilder));
    FindProperty("UnitScaleFactor").Set(1.0);
    FindProperty("OriginalUnitScaleFactor").Set(1.0);
    FindProperty("AmbientColor").Set(fbxDouble3(0, 0, 0));
    FindProperty("DefaultCamera").Set("Producer Perspective");
    FindProperty("TimeMode").Set(0);
    FindProperty("TimeSpanStart").Set(KTime(0));
    FindProperty("TimeSpanStop").Set(KTime(KTime::kOneSecond));
}

void KFbxGlobalSettings::SetAxisSystem(const KFbxAxisSystem& a) {
    mAxisSystem = a;
    FindProperty("UpAxis").Set(a.mUpAxis);
    FindProperty("UpAxisSign").Set(a.mUpSign);
    FindProperty("FrontAxis").Set(a.mFrontAxis);
    FindProperty("FrontAxisSign").Set(a.mFrontSign);
    FindProperty("CoordAxis").Set(a.mCoorAxis);
    FindProperty("CoordAxisSign").Set(a.mCoorSign);
}

// Not const, because it refreshes the member first: after "UpAxis" is set to 2 by name, the result
// has 2 as its up axis even though SetAxisSystem was not called.
KFbxAxisSystem KFbxGlobalSettings::GetAxisSystem() {
    mAxisSystem.mUpAxis = FindProperty("UpAxis").Get<int>();
    mAxisSystem.mUpSign = FindProperty("UpAxisSign").Get<int>();
    mAxisSystem.mFrontAxis = FindProperty("FrontAxis").Get<int>();
    mAxisSystem.mFrontSign = FindProperty("FrontAxisSign").Get<int>();
    mAxisSystem.mCoorAxis = FindProperty("CoordAxis").Get<int>();
    mAxisSystem.mCoorSign = FindProperty("CoordAxisSign").Get<int>();
    return mAxisSystem;
}

void KFbxGlobalSettings::SetOriginalUpAxis(const KFbxAxisSystem& a) {
    FindProperty("OriginalUpAxis").Set(a.mUpAxis);
    FindProperty("OriginalUpAxisSign").Set(a.mUpSign);
}

int KFbxGlobalSettings::GetOriginalUpAxis() const { return FindProperty("OriginalUpAxis").Get<int>(); }

void KFbxGlobalSettings::SetSystemUnit(const KFbxSystemUnit& u) { FindProperty("UnitScaleFactor").Set(u.GetScaleFactor()); }
KFbxSystemUnit KFbxGlobalSettings::GetSystemUnit() const {
    return KFbxSystemUnit(FindProperty("UnitScaleFactor").Get<double>());
}
void KFbxGlobalSettings::SetOriginalSystemUnit(const KFbxSystemUnit& u) {
    FindProperty("OriginalUnitScaleFactor").Set(u.GetScaleFactor());
}
KFbxSystemUnit KFbxGlobalSettings::GetOriginalSystemUnit() const {
    return KFbxSystemUnit(FindProperty("OriginalUnitScaleFactor").Get<double>());
}

void KFbxGlobalSettings::SetAmbientColor(const KFbxColor& c) {
    // Alpha is not stored: a color with alpha 0.5 reads back with alpha 1.0.
    FindProperty("AmbientColor").Set(fbxDouble3(c.mRed, c.mGreen, c.mBlue));
}
KFbxColor KFbxGlobalSettings::GetAmbientColor() const {
    const fbxDouble3 v = FindProperty("AmbientColor").Get<fbxDouble3>();
    return KFbxColor(v[0], v[1], v[2], 1.0);
}

// Null stores an empty name; it does not bring back the default camera.
void KFbxGlobalSettings::SetDefaultCamera(const char* name) { FindProperty("DefaultCamera").Set(name ? name : ""); }
std::string KFbxGlobalSettings::GetDefaultCamera() const { return FindProperty("DefaultCamera").Get<std::string>(); }

void KFbxGlobalSettings::SetTimeMode(int mode) { FindProperty("TimeMode").Set(mode); }
int KFbxGlobalSettings::GetStoredTimeMode() const { return FindProperty("TimeMode").Get<int>(); }
// Resolves the default mode in two steps: a stored mode other than eDEFAULT_MODE wins, then the
// global mode of KTime, and eFRAMES30 when that is the default as well. Use GetStoredTimeMode for
// the raw value, since writing this result back would fix a mode that was meant to follow the
// global one.
int KFbxGlobalSettings::GetTimeMode() const {
    const int m = GetStoredTimeMode();
    if (m != KTime::eDEFAULT_MODE) return m;
    const int global = KTime::GetGlobalTimeMode();
    return global != KTime::eDEFAULT_MODE ? global : KTime::eFRAMES30;
}

void KFbxGlobalSettings::SetTimelineDefaultTimeSpan(const KTimeSpan& span) {
    // Start and stop are stored as given, with no check that start comes first.
    FindProperty("TimeSpanStart").Set(span.GetStart());
    FindProperty("TimeSpanStop").Set(span.GetStop());
}
void KFbxGlobalSettings::GetTimelineDefaultTimeSpan(KTimeSpan& span) const {
    span.Set(FindProperty("TimeSpanStart").Get<KTime>(), FindProperty("TimeSpanStop").Get<KTime>());
}
KTimeSpan KFbxGlobalSettings::GetTimelineDefaultTimeSpan() const {
    KTimeSpan s;
    GetTimelineDefaultTimeSpan(s);
    return s;
}

}  // namespace fbx
