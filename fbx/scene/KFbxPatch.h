/*
 * Describes a spline patch by a basis type, count, step, closed flag and pair of cap flags for
 * each of U and V. InitControlPoints is the step that sizes the grid; the setters here only store
 * values and leave the control points alone. Steps, closed flags and caps are independent of it
 * and keep their values when the grid is built again.
 */
#pragma once
// Spline patch: a grid of control points with a spline basis per direction.
#include "fbx/scene/KFbxGeometry.h"

namespace fbx {

class KFbxPatch : public KFbxGeometry {
    KFBXOBJECT_DECLARE(KFbxPatch, KFbxGeometry)
public:
    // InitControlPoints checks types as a range from eBEZIER to eLINEAR, so a new value must fall
    // between them or that check must change.
    enum EPatchType { eBEZIER = 0, eBEZIER_QUADRIC = 1, eCARDINAL = 2, eBSPLINE = 3, eLINEAR = 4 };
    EAttributeType GetAttributeType() const override { return ePATCH; }
    const char* GetTypeName() const override { return "Patch"; }

    // U count x V count zero control points; counts, types and closed flags stored.
    bool InitControlPoints(int uCount, EPatchType uType, int vCount, EPatchType vType);
    using KFbxGeometryBase::InitControlPoints;
    int GetUCount() const { return mUCount; }
    int GetVCount() const { return mVCount; }
    EPatchType GetPatchUType() const { return mUType; }
    EPatchType GetPatchVType() const { return mVType; }
    // Changes the basis without resizing the grid or altering the counts.
    void SetPatchType(EPatchType u, EPatchType v) { mUType = u; mVType = v; }
    int GetUStep() const { return mUStep; }
    int GetVStep() const { return mVStep; }
    // A negative step is stored as 0: SetStep(4, -1) gives 4 and 0.
    void SetStep(int uStep, int vStep) { mUStep = uStep < 0 ? 0 : uStep; mVStep = vStep < 0 ? 0 : vStep; }
    bool GetUClosed() const { return mUClosed; }
    bool GetVClosed() const { return mVClosed; }
    void SetClosed(bool u, bool v) { mUClosed = u; mVClosed = v; }
    bool GetUCappedBottom() const { return mUCapBottom; }
    bool GetUCappedTop() const { return mUCapTop; }
    bool GetVCappedBottom() const { return mVCapBottom; }
    bool GetVCappedTop() const { return mVCapTop; }
    void SetUCapped(bool bottom, bool top) { mUCapBottom = bottom; mUCapTop = top; }
    void SetVCapped(bool bottom, bool top) { mVCapBottom = bottom; mVCapTop = top; }
    int GetSurfaceMode() const { return mSurfaceMode; }
    void SetSurfaceMode(int m) { mSurfaceMode = m; }

    // Texts of files ("Bezier", "BezierQuadric", "Cardinal", "BSpline"; anything else
    // reads as linear, compared without case).
    static const char* TypeText(EPatchType t);
    static EPatchType TypeFromText(const char* text);

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxPatch(KFbxSdkManager& manager, const char* name) : KFbxGeometry(manager, name) {}
    EPatchType mUType = eLINEAR, mVType = eLINEAR;
    // Both counts stay 0 until InitControlPoints succeeds or Copy brings them over.
    int mUCount = 0, mVCount = 0, mUStep = 0, mVStep = 0;
    bool mUClosed = false, mVClosed = false;
    bool mUCapBottom = false, mUCapTop = false, mVCapBottom = false, mVCapTop = false;
    int mSurfaceMode = 4;
};

}  // namespace fbx
