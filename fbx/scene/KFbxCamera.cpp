/*
 * Gives a camera its full set of named properties with defaults, and converts between field of
 * view and focal length from the film size held in those properties. ConstructProperties runs the
 * base class first, then creates the properties in an order that matters, because the focal-length
 * default is computed from film values created earlier. The two conversions share one aperture
 * measure, so a change of film size, squeeze ratio or aperture mode alters their results but does
 * not update angles or lengths already stored.
 */
#include "fbx/scene/KFbxCamera.h"

#include <cmath>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxCamera, "", "", "")

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadToDeg = 57.29577951308232;
// Film sizes are stored in inches and focal lengths in millimetres, so the aperture is converted
// with this factor.
constexpr double kInchToMm = 25.4;
// The default field of view, as stored in single precision.
constexpr double kDefaultFieldOfView = static_cast<double>(25.115f);
}  // namespace

bool KFbxCamera::ConstructProperties(bool forceSet) {
    if (!KFbxNodeAttribute::ConstructProperties(forceSet)) return false;
    // Passed for the properties that may be animated; the helpers below without a flags argument,
    // and number by default, create properties without it.
    const std::uint32_t anim = detail::kAnimatedFlags;
    auto vec = [&](const char* n, const KFbxDataType& t, const fbxDouble3& d, std::uint32_t f) {
        KFbxCreateTypedProperty(this, n, t, d, forceSet, f);
    };
    auto number = [&](const char* n, double d, std::uint32_t f = 0) {
        KFbxCreateTypedProperty(this, n, DTNumber, d, forceSet, f);
    };
    auto boolean = [&](const char* n, bool d) { KFbxCreateTypedProperty(this, n, DTBool, d, forceSet); };
    // The default is an index into the texts, so their order must agree with the enum values in
    // the header where there is one.
    auto enumeration = [&](const char* n, int d, std::initializer_list<const char*> texts) {
        detail::CreateEnumProperty(this, n, d, forceSet, texts);
    };
    // Shared by the back-plane and front-plane properties, so a change here alters both.
    const std::initializer_list<const char*> planeModes = {"Disabled", "Always", "When Media"};
    const std::initializer_list<const char*> distanceModes = {"Relative To Interest", "Absolute From Camera"};

    vec("Position", DTDouble3, fbxDouble3(0, 0, -50), anim);
    vec("UpVector", DTDouble3, fbxDouble3(0, 1, 0), anim);
    vec("InterestPosition", DTDouble3, fbxDouble3(0, 0, 0), anim);
    KFbxCreateTypedProperty(this, "Roll", DTRoll, 0.0, forceSet, anim);
    KFbxCreateTypedProperty(this, "OpticalCenterX", DTOpticalCenterX, 0.0, forceSet, anim);
    KFbxCreateTypedProperty(this, "OpticalCenterY", DTOpticalCenterY, 0.0, forceSet, anim);
    vec("BackgroundColor", DTColor3, fbxDouble3(0.63, 0.63, 0.63), anim);
    number("TurnTable", 0, anim);
    boolean("DisplayTurnTableIcon", false);
    boolean("UseMotionBlur", false);
    boolean("UseRealTimeMotionBlur", true);
    number("Motion Blur Intensity", 1.0, anim);
    enumeration("AspectRatioMode", 0,
                {"Window Size", "Fixed Ratio", "Fixed Resolution", "Fixed Width", "Fixed Height"});
    number("AspectWidth", 320.0);
    number("AspectHeight", 200.0);
    // Ranged numbers take the default, then the lowest and highest value: here 1.0 within 0.05 to
    // 20.
    detail::CreateRangedNumber(this, "PixelAspectRatio", DTNumber, 1.0, 0.05, 20.0, forceSet);
    number("FilmOffsetX", 0, anim);
    number("FilmOffsetY", 0, anim);
    number("FilmWidth", 0.816);
    number("FilmHeight", 0.612);
    // Width over height of the two defaults above, about 1.333. It is stored as its own number, so
    // setting a new film width or height later does not change it.
    number("FilmAspectRatio", 0.816 / 0.612);
    number("FilmSqueezeRatio", 1.0);
    enumeration("FilmFormatIndex", 0,
                {"Aperture Format", "16mm Theatrical", "Super 16mm", "35mm Academy", "35mm TV Projection",
                 "35mm Full Aperture", "35mm 185 Projection", "35mm Anamorphic", "70mm Projection", "VistaVision",
                 "DynaVision", "IMax"});
    number("PreScale", 1.0, anim);
    for (const char* n : {"FilmTranslateX", "FilmTranslateY", "FilmRollPivotX", "FilmRollPivotY", "FilmRollValue"})
        number(n, 0, anim);
    enumeration("FilmRollOrder", 0, {"Rotate-Translate", "Translate-Rotate"});
    // Index 2 is "Vertical", so the default aperture is measured by film height; the focal-length
    // default below depends on this.
    enumeration("ApertureMode", 2, {"Horizontal And Vertical", "Horizontal", "Vertical", "Focal Length"});
    enumeration("GateFit", 0, {"No Fit", "Vertical Fit", "Horizontal Fit", "Fill Fit", "Overscan Fit", "Stretch Fit"});
    detail::CreateRangedNumber(this, "FieldOfView", DTFieldOfView, kDefaultFieldOfView, 1, 179, forceSet, anim);
    detail::CreateRangedNumber(this, "FieldOfViewX", DTFieldOfViewX, 40.0, 1, 179, forceSet, anim);
    detail::CreateRangedNumber(this, "FieldOfViewY", DTFieldOfViewY, 40.0, 1, 179, forceSet, anim);
    // Needs FilmWidth, FilmHeight, FilmSqueezeRatio and ApertureMode to exist already. With the
    // defaults the aperture is 0.612 * 25.4 = 15.5448 mm, and 40 degrees gives 7.7724 / tan(20
    // degrees), about 21.35 mm.
    number("FocalLength", ComputeFocalLength(40.0), anim);
    enumeration("CameraFormat", 0,
                {"Custom Format", "D1 NTSC", "NTSC", "PAL", "D1 PAL", "HD", "640 x 480", "320 x 200", "320 x 240",
                 "128 x 128", "Full Screen"});
    boolean("UseFrameColor", false);
    vec("FrameColor", DTColor3, fbxDouble3(0.3, 0.3, 0.3), 0);
    boolean("ShowName", true);
    boolean("ShowInfoOnMoving", true);
    boolean("ShowGrid", true);
    boolean("ShowOpticalCenter", false);
    boolean("ShowAzimut", true);
    boolean("ShowTimeCode", false);
    boolean("ShowAudio", false);
    vec("AudioColor", DTVector3D, fbxDouble3(0, 1, 0), 0);
    detail::CreateRangedNumber(this, "NearPlane", DTNumber, 10.0, 0.001, 600000, forceSet);
    detail::CreateRangedNumber(this, "FarPlane", DTNumber, 4000.0, 0.001, 600000, forceSet);
    boolean("AutoComputeClipPanes", false);
    boolean("ViewCameraToLookAt", true);
    boolean("ViewFrustumNearFarPlane", false);
    enumeration("ViewFrustumBackPlaneMode", 2, planeModes);
    number("BackPlaneDistance", 4000.0, anim);
    enumeration("BackPlaneDistanceMode", 1, distanceModes);
    enumeration("ViewFrustumFrontPlaneMode", 2, planeModes);
    number("FrontPlaneDistance", 10.0, anim);
    enumeration("FrontPlaneDistanceMode", 1, distanceModes);
    for (const char* n : {"LockMode", "LockInterestNavigation", "FitImage", "Crop"}) boolean(n, false);
    boolean("Center", true);
    boolean("KeepRatio", true);
    // The spelling of this name is part of the property's identity, so lookups must use it as it
    // stands.
    number("BackgroundAlphaTreshold", 0.5);
    boolean("ShowBackplate", true);
    for (const char* n : {"BackPlaneOffsetX", "BackPlaneOffsetY", "BackPlaneRotation"}) number(n, 0, anim);
    number("BackPlaneScaleX", 1.0, anim);
    number("BackPlaneScaleY", 1.0, anim);
    // Object properties are created without a default value, so forceSet plays no part for them.
    KFbxProperty::Create(this, "Background Texture", DTObject);
    boolean("FrontPlateFitImage", true);
    boolean("FrontPlateCrop", false);
    boolean("FrontPlateCenter", true);
    boolean("FrontPlateKeepRatio", true);
    number("Foreground Opacity", 1.0);
    boolean("ShowFrontplate", true);
    for (const char* n : {"FrontPlaneOffsetX", "FrontPlaneOffsetY", "FrontPlaneRotation"}) number(n, 0, anim);
    number("FrontPlaneScaleX", 1.0, anim);
    number("FrontPlaneScaleY", 1.0, anim);
    KFbxProperty::Create(this, "Foreground Texture", DTObject);
    boolean("DisplaySafeArea", false);
    boolean("DisplaySafeAreaOnRender", false);
    enumeration("SafeAreaDisplayStyle", 1, {"Round", "Square"});
    number("SafeAreaAspectRatio", 1.33333333333333);
    boolean("Use2DMagnifierZoom", false);
    number("2D Magnifier Zoom", 100.0, anim);
    number("2D Magnifier X", 50.0, anim);
    number("2D Magnifier Y", 50.0, anim);
    enumeration("CameraProjectionType", 0, {"Perspective", "Orthogonal"});
    number("OrthoZoom", 1.0);
    boolean("UseRealTimeDOFAndAA", false);
    boolean("UseDepthOfField", false);
    enumeration("FocusSource", 0, {"Camera Interest", "Specific Distance"});
    number("FocusAngle", 3.5);
    number("FocusDistance", 200.0);
    boolean("UseAntialiasing", false);
    number("AntialiasingIntensity", 0.77777);
    enumeration("AntialiasingMethod", 0, {"Camera Interest", "Specific Distance"});
    boolean("UseAccumulationBuffer", false);
    KFbxCreateTypedProperty(this, "FrameSamplingCount", DTInteger, 7, forceSet);
    enumeration("FrameSamplingType", 1, {"Uniform", "Stochastic"});

    // The angle and focal-length defaults depend on the film properties created above.
    if (forceSet) {
        FieldOfView().Set(kDefaultFieldOfView, false);
        FieldOfViewX().Set(40.0, false);
        FieldOfViewY().Set(40.0, false);
        FocalLength().Set(ComputeFocalLength(25.115), false);
    }
    return true;
}

namespace {
// Only vertical mode measures the height; the other modes use the width widened by the squeeze
// ratio. A width of 0.816 with a squeeze of 2 gives 0.816 * 25.4 * 2, about 41.45 mm.
double ApertureSizeMm(const KFbxCamera& c) {
    if (c.ApertureMode().Get() == KFbxCamera::eVERTICAL) return c.FilmHeight().Get() * kInchToMm;
    return c.FilmWidth().Get() * kInchToMm * c.FilmSqueezeRatio().Get();
}
}  // namespace

double KFbxCamera::ComputeFocalLength(double angleDegrees) const {
    // The tangent of a zero angle is zero, so this avoids dividing by it.
    if (angleDegrees == 0.0) return 0.0;
    // Half the aperture and the focal length are the two legs of a right triangle whose angle is
    // half the field of view, hence both halvings.
    return ApertureSizeMm(*this) / 2.0 / std::tan(angleDegrees * kPi / 180.0 / 2.0);
}

double KFbxCamera::ComputeFieldOfView(double focalLength) const {
    if (focalLength == 0.0) return 0.0;
    // Inverse of ComputeFocalLength for the same film settings: 15.5448 mm over a length of 21.35
    // mm gives half an angle of about 20 degrees, so the result is about 40.
    return 2.0 * std::atan(ApertureSizeMm(*this) / focalLength / 2.0) * kRadToDeg;
}

KFbxCamera::ECameraProjectionType KFbxCamera::GetProjectionType() const {
    // Any stored value other than 1 reads as perspective.
    return ProjectionType().Get() == 1 ? eORTHOGONAL : ePERSPECTIVE;
}

KFbxCamera::ECameraApertureMode KFbxCamera::GetApertureMode() const {
    const int m = ApertureMode().Get();
    // The property holds a plain int, so a value outside the enum, such as 7, is reported as
    // vertical, the mode a new camera starts with.
    return m >= 0 && m <= 3 ? static_cast<ECameraApertureMode>(m) : eVERTICAL;
}

}  // namespace fbx
