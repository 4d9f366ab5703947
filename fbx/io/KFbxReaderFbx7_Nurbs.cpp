// FBX 7 document reader: NURBS surfaces, patches and NURBS curves.
#include "fbx/io/KFbxReaderFbx7_Impl.h"

#include "fbx/scene/KFbxNurb.h"
#include "fbx/scene/KFbxNurbsCurve.h"
#include "fbx/scene/KFbxNurbsSurface.h"
#include "fbx/scene/KFbxPatch.h"

#include <algorithm>
#include <cctype>
#include <type_traits>

namespace fbx {
namespace detail {

namespace {

bool ArrayD(KFbx& f, const char* name, std::vector<double>& out) {
    out.clear();
    if (!f.FieldReadBegin(name)) return false;
    const bool ok = Fbx7ReadArrayValue(f, out);
    f.FieldReadEnd();
    return ok;
}

bool ArrayI(KFbx& f, const char* name, std::vector<int32_t>& out) {
    out.clear();
    if (!f.FieldReadBegin(name)) return false;
    const bool ok = Fbx7ReadArrayValue(f, out);
    f.FieldReadEnd();
    return ok;
}

bool TwoInts(KFbx& f, const char* name, int& a, int& b) {
    if (!f.FieldReadBegin(name)) return false;
    a = f.FieldReadI();
    b = f.FieldReadI();
    f.FieldReadEnd();
    return true;
}

bool BodyError(Fbx7DocumentReader& r, KFbxObject& o, const char* text) {
    r.Warn(std::string("\"") + o.GetName() + "\": " + text);
    return false;
}

template <class Surface>
bool ReadNurbsLike(Fbx7DocumentReader& r, Surface& s, bool isNurb) {
    KFbx& f = r.File();
    bool ok = true;
    const int version = f.FieldReadI(isNurb ? "NurbVersion" : "NurbsSurfaceVersion", 0);
    int uo = 0, vo = 0;
    if (TwoInts(f, isNurb ? "NurbOrder" : "NurbsSurfaceOrder", uo, vo)) s.SetOrder(uo, vo);
    KFbxNurb::ENurbType ut = KFbxNurb::ePERIODIC, vt = KFbxNurb::ePERIODIC;
    if (f.FieldReadBegin("Form")) {
        const std::string a = f.FieldReadS(), b = f.FieldReadS();
        f.FieldReadEnd();
        for (int k = 0; k < 2; ++k) {
            const std::string& t = k ? b : a;
            KFbxNurb::ENurbType& out = k ? vt : ut;
            std::string low = t;
            for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (low == "periodic") out = KFbxNurb::ePERIODIC;
            else if (low == "closed") out = (isNurb && version <= 100) ? KFbxNurb::ePERIODIC : KFbxNurb::eCLOSED;
            else if (low == "open") out = KFbxNurb::eOPEN;
            else {
                out = KFbxNurb::ePERIODIC;
                ok = BodyError(r, s, "Type of nurb unknown (invalid data).");
            }
        }
    }
    if (f.FieldReadBegin("SurfaceDisplay")) {
        s.SetSurfaceMode(f.FieldReadI());
        const int us = f.FieldReadI(), vs = f.FieldReadI();
        s.SetStep(us, vs);
        f.FieldReadEnd();
    }
    int us = 0, vs = 0;
    if (TwoInts(f, "Step", us, vs)) s.SetStep(us, vs);
    int uc = 0, vc = 0;
    TwoInts(f, "Dimensions", uc, vc);
    if (uc < 0 || vc < 0 || (uc > 0 && vc > (1 << 24) / uc)) {
        return BodyError(r, s, "Control point definition error (wrong number of data).");
    }
    s.InitControlPoints(uc, static_cast<decltype(ut)>(ut), vc, static_cast<decltype(vt)>(vt));
    std::vector<double> pts;
    if (ArrayD(f, "Points", pts)) {
        if (pts.size() != size_t(4) * size_t(uc) * size_t(vc) || !s.GetControlPoints()) {
            ok = BodyError(r, s, "Control point definition error (wrong number of data).");
        } else {
            KFbxVector4* cp = s.GetControlPoints();
            bool weightBad = false;
            for (int i = 0; i < uc * vc; ++i) {
                cp[i] = KFbxVector4(pts[4 * i], pts[4 * i + 1], pts[4 * i + 2], pts[4 * i + 3]);
                weightBad = weightBad || !(pts[4 * i + 3] > 0.00001);
            }
            if (weightBad) ok = BodyError(r, s, "Weight of control point must be greater than 0 (invalid data).");
        }
    }
    if constexpr (std::is_same_v<Surface, KFbxNurb>) {
        std::vector<int32_t> m;
        if (ArrayI(f, "MultiplicityU", m)) {
            if (int(m.size()) != uc || !s.GetUMultiplicityVector())
                ok = BodyError(r, s, "Multiplicity U definition error (wrong number of data).");
            else
                std::copy(m.begin(), m.end(), s.GetUMultiplicityVector());
        }
        if (ArrayI(f, "MultiplicityV", m)) {
            if (int(m.size()) != vc || !s.GetVMultiplicityVector())
                ok = BodyError(r, s, "Multiplicity V definition error (wrong number of data).");
            else
                std::copy(m.begin(), m.end(), s.GetVMultiplicityVector());
        }
    }
    std::vector<double> k;
    if (ArrayD(f, "KnotVectorU", k)) {
        if (int(k.size()) != s.GetUKnotCount() || !s.GetUKnotVector())
            ok = BodyError(r, s, "U knot vector definition error (wrong number of data).");
        else
            std::copy(k.begin(), k.end(), s.GetUKnotVector());
    }
    if (ArrayD(f, "KnotVectorV", k)) {
        if (int(k.size()) != s.GetVKnotCount() || !s.GetVKnotVector())
            ok = BodyError(r, s, "V knot vector definition error (wrong number of data).");
        else
            std::copy(k.begin(), k.end(), s.GetVKnotVector());
    }
    if constexpr (std::is_same_v<Surface, KFbxNurbsSurface>) s.SetFlipNormals(f.FieldReadI("FlipNormals", 0) != 0);
    Fbx7ReadLayersAndShapes(r, s);
    return ok;
}

bool ReadPatch(Fbx7DocumentReader& r, KFbxPatch& p) {
    KFbx& f = r.File();
    f.FieldReadI("PatchVersion", 100);
    KFbxPatch::EPatchType ut = KFbxPatch::eLINEAR, vt = KFbxPatch::eLINEAR;
    if (f.FieldReadBegin("PatchType")) {
        const std::string a = f.FieldReadS(), b = f.FieldReadS();
        ut = KFbxPatch::TypeFromText(a.c_str());
        vt = KFbxPatch::TypeFromText(b.c_str());
        f.FieldReadEnd();
    }
    int uc = 0, vc = 0;
    TwoInts(f, "Dimensions", uc, vc);
    if (uc < 0 || vc < 0 || (uc > 0 && vc > (1 << 24) / uc)) {
        return BodyError(r, p, "Control point definition error (wrong number of data).");
    }
    p.InitControlPoints(uc, ut, vc, vt);
    if (f.FieldReadBegin("SurfaceDisplay")) {
        p.SetSurfaceMode(f.FieldReadI());
        const int us = f.FieldReadI(), vs = f.FieldReadI();
        p.SetStep(us, vs);
        f.FieldReadEnd();
    }
    int us = 0, vs = 0;
    if (TwoInts(f, "Step", us, vs)) p.SetStep(us, vs);
    int a = 0, b = 0;
    if (TwoInts(f, "Closed", a, b)) p.SetClosed(a != 0, b != 0);
    if (TwoInts(f, "UCapped", a, b)) p.SetUCapped(a != 0, b != 0);
    if (TwoInts(f, "VCapped", a, b)) p.SetVCapped(a != 0, b != 0);
    std::vector<double> pts;
    ArrayD(f, "Points", pts);
    const int count = p.GetControlPointsCount();
    KFbxVector4* cp = p.GetControlPoints();
    const int copy = std::min(int(pts.size() / 3), count);
    for (int i = 0; i < count && cp; ++i)
        cp[i] = i < copy ? KFbxVector4(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2], 1.0) : KFbxVector4(0, 0, 0, 1);
    return Fbx7ReadLayersAndShapes(r, p);
}

bool ReadNurbsCurve(Fbx7DocumentReader& r, KFbxNurbsCurve& c) {
    KFbx& f = r.File();
    f.FieldReadI("NurbsCurveVersion", 0);
    if (f.FieldReadBegin("Order")) {
        c.SetOrder(f.FieldReadI());
        f.FieldReadEnd();
    }
    bool formOk = true;
    KFbxNurbsCurve::EType type = KFbxNurbsCurve::eOPEN;
    bool formPresent = false;
    if (f.FieldReadBegin("Form")) {
        formPresent = true;
        std::string low = f.FieldReadS();
        f.FieldReadEnd();
        for (char& ch : low) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (low == "open") type = KFbxNurbsCurve::eOPEN;
        else if (low == "closed") type = KFbxNurbsCurve::eCLOSED;
        else if (low == "periodic") type = KFbxNurbsCurve::ePERIODIC;
        else formOk = BodyError(r, c, "Type of nurbs curve unknown (invalid data).");
    }
    if (f.FieldReadBegin("Dimension")) {
        const int d = f.FieldReadI();
        c.SetDimension(d == 2 ? KFbxNurbsCurve::e2D : KFbxNurbsCurve::e3D);
        f.FieldReadEnd();
    }
    if (f.FieldReadBegin("Rational")) {
        c.SetRational(f.FieldReadI() != 0);
        f.FieldReadEnd();
    }
    if (!formOk) return false;
    if (!formPresent) r.Warn(std::string("NURBS curve \"") + c.GetName() + "\" has no form; open assumed");
    bool ok = true;
    std::vector<double> pts;
    if (ArrayD(f, "Points", pts)) {
        if (pts.size() % 4 != 0) return BodyError(r, c, "Control point definition error (wrong number of data).");
        const int n = int(pts.size() / 4);
        c.InitControlPoints(n, type);
        KFbxVector4* cp = c.GetControlPoints();
        bool weightBad = false;
        for (int i = 0; i < n && cp; ++i) {
            cp[i] = KFbxVector4(pts[4 * i], pts[4 * i + 1], pts[4 * i + 2], pts[4 * i + 3]);
            weightBad = weightBad || !(pts[4 * i + 3] > 0.00001);
        }
        if (weightBad) ok = BodyError(r, c, "Weight of control point must be greater than 0 (invalid data).");
    }
    std::vector<double> k;
    if (ArrayD(f, "KnotVector", k)) {
        if (int(k.size()) != c.GetKnotCount() || !c.GetKnotVector())
            ok = BodyError(r, c, "Knot vector definition error (wrong number of data).");
        else
            std::copy(k.begin(), k.end(), c.GetKnotVector());
    }
    return ok;
}

}  // namespace

bool Fbx7ReadSurfaceBody(Fbx7DocumentReader& r, KFbxObject& object, const std::string&) {
    if (object.IsRuntime(KFbxNurb::ClassId)) return ReadNurbsLike(r, static_cast<KFbxNurb&>(object), true);
    if (object.IsRuntime(KFbxNurbsSurface::ClassId))
        return ReadNurbsLike(r, static_cast<KFbxNurbsSurface&>(object), false);
    if (object.IsRuntime(KFbxPatch::ClassId)) return ReadPatch(r, static_cast<KFbxPatch&>(object));
    if (object.IsRuntime(KFbxNurbsCurve::ClassId)) return ReadNurbsCurve(r, static_cast<KFbxNurbsCurve&>(object));
    return true;
}

}  // namespace detail
}  // namespace fbx
