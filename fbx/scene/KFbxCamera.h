/*
 * Declares a camera whose settings live in named properties rather than in data members, so
 * reading, writing and animating them go through the property system. The typed accessors reach
 * those properties, the enums give names to the integers some of them hold, and a few methods wrap
 * an accessor to convert between the two. The accessors rely on ConstructProperties having created
 * the properties under the same names. Focal length and field of view are separate stored values:
 * the Compute methods return a result and leave it to the caller to set it.
 */
#pragma once
// Camera attribute: position and interest, film back and aperture, field of view and focal
// length, clipping planes, projection, back and front plates, depth of field.
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxSceneProperty.h"

namespace fbx {

class KFbxCamera : public KFbxNodeAttribute {
    KFBXOBJECT_DECLARE(KFbxCamera, KFbxNodeAttribute)
public:
    // "CameraProjectionType".
    enum ECameraProjectionType { ePERSPECTIVE = 0, eORTHOGONAL = 1 };
    // "ApertureMode".
    enum ECameraApertureMode {
        // These numbers are what the property stores and also the positions in its list of texts,
        // so they cannot be reordered on their own.
        eHORIZONTAL_AND_VERTICAL = 0,
        eHORIZONTAL = 1,
        // The one mode in which the Compute methods measure the film height.
        eVERTICAL = 2,
        eFOCAL_LENGTH = 3,
    };
    // "AspectRatioMode".
    enum ECameraAspectRatioMode {
        // Values follow the order of the texts given to the property, from "Window Size" at 0 to
        // "Fixed Height" at 4.
        eWINDOW_SIZE = 0,
        eFIXED_RATIO = 1,
        eFIXED_RESOLUTION = 2,
        eFIXED_WIDTH = 3,
        eFIXED_HEIGHT = 4,
    };
    // "GateFit".
    enum ECameraGateFit { eNO_FIT = 0, eVERTICAL_FIT, eHORIZONTAL_FIT, eFILL_FIT, eOVERSCAN_FIT, eSTRETCH_FIT };

    EAttributeType GetAttributeType() const override { return eCAMERA; }
    const char* GetTypeName() const override { return "Camera"; }
    std::vector<std::string> GetTypeFlags() const override { return {"Camera"}; }

    // Focal length (millimetres) that gives `angle` degrees across the aperture (the film
    // height in vertical aperture mode, else film width times squeeze ratio); 0 for angle 0.
    double ComputeFocalLength(double angleDegrees) const;
    // Angle (degrees) that a focal length gives across the same aperture; 0 for length 0.
    double ComputeFieldOfView(double focalLength) const;

    ECameraProjectionType GetProjectionType() const;
    // The setter stores the enum's number; the getter maps it back and falls back to perspective
    // for numbers it does not know.
    void SetProjectionType(ECameraProjectionType t) { ProjectionType().Set(static_cast<int>(t)); }
    ECameraApertureMode GetApertureMode() const;
    // Changes only the mode. A stored focal length or angle keeps its value, though the Compute
    // methods use the new aperture from then on.
    void SetApertureMode(ECameraApertureMode m) { ApertureMode().Set(static_cast<int>(m)); }

    // The quoted text is the property's name and must match the one in ConstructProperties letter
    // for letter. It can differ from the accessor: FilmFormat uses "FilmFormatIndex",
    // ProjectionType uses "CameraProjectionType" and AutoComputeClipPlanes uses
    // "AutoComputeClipPanes".
    KFBX_TYPED_PROPERTY(fbxDouble3, Position, "Position")
    KFBX_TYPED_PROPERTY(fbxDouble3, UpVector, "UpVector")
    KFBX_TYPED_PROPERTY(fbxDouble3, InterestPosition, "InterestPosition")
    KFBX_TYPED_PROPERTY(double, Roll, "Roll")
    KFBX_TYPED_PROPERTY(double, OpticalCenterX, "OpticalCenterX")
    KFBX_TYPED_PROPERTY(double, OpticalCenterY, "OpticalCenterY")
    KFBX_TYPED_PROPERTY(fbxDouble3, BackgroundColor, "BackgroundColor")
    KFBX_TYPED_PROPERTY(double, TurnTable, "TurnTable")
    KFBX_TYPED_PROPERTY(bool, UseMotionBlur, "UseMotionBlur")
    KFBX_TYPED_PROPERTY(int, AspectRatioMode, "AspectRatioMode")
    KFBX_TYPED_PROPERTY(double, AspectWidth, "AspectWidth")
    KFBX_TYPED_PROPERTY(double, AspectHeight, "AspectHeight")
    KFBX_TYPED_PROPERTY(double, PixelAspectRatio, "PixelAspectRatio")
    KFBX_TYPED_PROPERTY(double, FilmOffsetX, "FilmOffsetX")
    KFBX_TYPED_PROPERTY(double, FilmOffsetY, "FilmOffsetY")
    KFBX_TYPED_PROPERTY(double, FilmWidth, "FilmWidth")
    KFBX_TYPED_PROPERTY(double, FilmHeight, "FilmHeight")
    KFBX_TYPED_PROPERTY(double, FilmAspectRatio, "FilmAspectRatio")
    KFBX_TYPED_PROPERTY(double, FilmSqueezeRatio, "FilmSqueezeRatio")
    KFBX_TYPED_PROPERTY(int, FilmFormat, "FilmFormatIndex")
    KFBX_TYPED_PROPERTY(double, PreScale, "PreScale")
    KFBX_TYPED_PROPERTY(int, FilmRollOrder, "FilmRollOrder")
    KFBX_TYPED_PROPERTY(int, ApertureMode, "ApertureMode")
    KFBX_TYPED_PROPERTY(int, GateFit, "GateFit")
    KFBX_TYPED_PROPERTY(double, FieldOfView, "FieldOfView")
    KFBX_TYPED_PROPERTY(double, FieldOfViewX, "FieldOfViewX")
    KFBX_TYPED_PROPERTY(double, FieldOfViewY, "FieldOfViewY")
    KFBX_TYPED_PROPERTY(double, FocalLength, "FocalLength")
    KFBX_TYPED_PROPERTY(int, CameraFormat, "CameraFormat")
    KFBX_TYPED_PROPERTY(double, NearPlane, "NearPlane")
    KFBX_TYPED_PROPERTY(double, FarPlane, "FarPlane")
    KFBX_TYPED_PROPERTY(bool, AutoComputeClipPlanes, "AutoComputeClipPanes")
    KFBX_TYPED_PROPERTY(double, BackPlaneDistance, "BackPlaneDistance")
    KFBX_TYPED_PROPERTY(double, FrontPlaneDistance, "FrontPlaneDistance")
    KFBX_TYPED_PROPERTY(int, ProjectionType, "CameraProjectionType")
    KFBX_TYPED_PROPERTY(double, OrthoZoom, "OrthoZoom")
    KFBX_TYPED_PROPERTY(bool, UseDepthOfField, "UseDepthOfField")
    KFBX_TYPED_PROPERTY(int, FocusSource, "FocusSource")
    KFBX_TYPED_PROPERTY(double, FocusAngle, "FocusAngle")
    KFBX_TYPED_PROPERTY(double, FocusDistance, "FocusDistance")
    KFBX_TYPED_PROPERTY(bool, UseAntialiasing, "UseAntialiasing")
    KFBX_TYPED_PROPERTY(double, AntialiasingIntensity, "AntialiasingIntensity")
    KFBX_TYPED_PROPERTY(int, FrameSamplingCount, "FrameSamplingCount")
    KFbxProperty BackgroundTexture() const { return FindProperty("Background Texture"); }
    // Returns the property itself rather than a typed value, since it is created as an object
    // property; the name contains a space.
    KFbxProperty ForegroundTexture() const { return FindProperty("Foreground Texture"); }

protected:
    // Sets no camera defaults; those come from ConstructProperties, so the accessors are of use
    // only after it has run.
    KFbxCamera(KFbxSdkManager& manager, const char* name) : KFbxNodeAttribute(manager, name) {}
    // Returns false without creating any camera property when the base class fails.
    bool ConstructProperties(bool forceSet) override;
};

}  // namespace fbx
