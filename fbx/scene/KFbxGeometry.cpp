/*
 * Manages what a geometry carries besides its control points: deformers, named shapes with weight
 * curves, and a pivot. Deformers are source connections, whereas shapes sit in mShapes with their
 * names at the same positions in mShapeNames, so the two lists must change together. AddShape also
 * makes a number property named after the shape, and GetShapeChannel later finds the weight curve
 * through that name. Each listed shape points back through mBase, which ClearShape undoes before
 * the geometry is destroyed or refilled by Copy. Many failing calls leave a code in mLastError,
 * which is mutable so that const getters can set it.
 */
#include "fbx/scene/KFbxGeometry.h"

#include "fbx/scene/KFbxBlendShape.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxDeformer.h"
#include "fbx/scene/KFbxGeometryWeightedMap.h"
#include "fbx/scene/KFbxShape.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT_ABSTRACT(KFbxGeometry, "", "", "")

namespace {
// Indexed by EError, so the texts must keep the order of the enum, with one entry for each value
// below eERROR_COUNT.
const char* const kErrorTexts[] = {
    "Parameter out of range.",
    "Parameter is NULL.",
    "Shape already added.",
    "Shape name is invalid.",
    "Shape name is already used.",
    "No shape curve found.",
    "Polygon vertex names a control point past the end.",
    "Layer element array is shorter than its mapping needs.",
    "Layer element index names a direct entry past the end.",
    "Cluster index names a control point past the end.",
    "Polygon record lies outside the polygon-vertex array.",
};

// Null and all-blank input both give an empty string, which AddShape then refuses as a name.
std::string Trim(const char* s) {
    std::string t = s ? s : "";
    const char* ws = " \t\r\n\f\v";
    const auto b = t.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    const auto e = t.find_last_not_of(ws);
    return t.substr(b, e - b + 1);
}

bool EndsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}
}  // namespace

const char* KFbxGeometry::GetLastErrorString() const {
    // The initial code -1 and values outside the enum, which SetLastErrorID accepts, give an empty
    // text instead of reading past the table.
    return mLastError >= 0 && mLastError < eERROR_COUNT ? kErrorTexts[mLastError] : "";
}

// ---------------------------------------------------------------- deformers

int KFbxGeometry::AddDeformer(KFbxDeformer* deformer) {
    if (!deformer) return -1;
    // The count is taken before connecting because the old count is the index of the newly
    // appended deformer.
    const int before = GetDeformerCount();
    if (!ConnectSrcObject(deformer)) return -1;
    return before;
}

int KFbxGeometry::GetDeformerCount(int type) const {
    const int n = GetSrcObjectCount(KFbxDeformer::ClassId);
    if (type == 0) return n;
    int c = 0;
    for (int i = 0; i < n; ++i)
        if (static_cast<KFbxDeformer*>(GetSrcObject(KFbxDeformer::ClassId, i))->GetDeformerType() == type) ++c;
    return c;
}

KFbxDeformer* KFbxGeometry::GetDeformer(int index, int type) const {
    const int n = GetSrcObjectCount(KFbxDeformer::ClassId);
    if (index >= 0) {
        int seen = 0;
        for (int i = 0; i < n; ++i) {
            auto* d = static_cast<KFbxDeformer*>(GetSrcObject(KFbxDeformer::ClassId, i));
            if (type != 0 && d->GetDeformerType() != type) continue;
            // The index counts only deformers of the wanted type. With a vertex cache followed by
            // two skins, GetDeformer(1, eSKIN) skips the cache, passes the first skin as number 0
            // and returns the second.
            if (seen++ == index) return d;
        }
    }
    mLastError = eINDEX_OUT_OF_RANGE;
    return nullptr;
}

bool KFbxGeometry::IsOwnedSource(const KFbxObject& source, bool recursive) const {
    // Deformers and weighted maps count as owned whatever the recursive argument is; other sources
    // are left to the base class.
    if (source.Is(KFbxDeformer::ClassId) || source.Is(KFbxGeometryWeightedMap::ClassId)) return true;
    return KFbxGeometryBase::IsOwnedSource(source, recursive);
}

// ---------------------------------------------------------------- shapes

int KFbxGeometry::AddShape(KFbxShape* shape, const char* name) {
    // All checks come before the first change, so a refused shape leaves the lists, the properties
    // and the shape untouched.
    if (!shape) {
        mLastError = eNULL_PARAMETER;
        return -1;
    }
    for (KFbxShape* s : mShapes)
        if (s == shape) {
            mLastError = eSHAPE_ALREADY_ADDED;
            return -1;
        }
    // Names are trimmed before the clash test, so "Smile " is refused when "Smile" is listed. The
    // comparison is case-sensitive.
    const std::string n = Trim(name);
    if (n.empty()) {
        mLastError = eSHAPE_INVALID_NAME;
        return -1;
    }
    for (const std::string& s : mShapeNames)
        if (s == n) {
            mLastError = eSHAPE_NAME_CLASH;
            return -1;
        }
    // A shape belongs to one geometry's list at a time.
    if (shape->mBase && shape->mBase != this) {
        mLastError = eSHAPE_ALREADY_ADDED;
        return -1;
    }
    const int index = GetShapeCount();
    mShapes.push_back(shape);
    mShapeNames.push_back(n);
    shape->mBase = this;
    // A property that already has this name is reused with its present value, for example one left
    // after ClearShape. A new one starts at weight 0 and is made animatable, so that it can carry
    // a curve.
    if (!FindProperty(n.c_str()).IsValid()) {
        KFbxProperty p = KFbxProperty::Create(this, n.c_str(), DTNumber, "");
        p.Set(0.0);
        p.ModifyFlag(KFbxPropertyFlags::eANIMATABLE, true);
    }
    // The shape joins the geometry's document only if it has none; a shape already in a document
    // stays there.
    if (KFbxDocument* doc = GetDocument())
        if (!shape->GetDocument()) doc->AddMember(shape);
    return index;
}

void KFbxGeometry::ClearShape() {
    // Only the back pointers are cut. The shapes are not destroyed, and their weight properties
    // remain on the geometry.
    for (KFbxShape* s : mShapes)
        if (s->mBase == this) s->mBase = nullptr;
    mShapes.clear();
    mShapeNames.clear();
}

KFbxShape* KFbxGeometry::GetShape(int index) const {
    if (index < 0 || index >= GetShapeCount()) {
        mLastError = eINDEX_OUT_OF_RANGE;
        return nullptr;
    }
    // GetShapeCount is virtual while the list is read directly, so an override must not report
    // more than mShapes holds.
    return mShapes[static_cast<std::size_t>(index)];
}

const char* KFbxGeometry::GetShapeName(int index) const {
    if (index < 0 || index >= GetShapeCount()) {
        mLastError = eINDEX_OUT_OF_RANGE;
        return nullptr;
    }
    // The pointer refers to the stored string and is good only until the shape is renamed or the
    // list changes.
    return mShapeNames[static_cast<std::size_t>(index)].c_str();
}

int KFbxGeometry::GetShapeIndex(const char* name) const {
    if (!name) return -1;
    for (std::size_t i = 0; i < mShapeNames.size(); ++i)
        if (mShapeNames[i] == name) return static_cast<int>(i);
    return -1;
}

bool KFbxGeometry::SetShapeName(int index, const char* name) {
    if (index < 0 || index >= GetShapeCount() || !name) {
        mLastError = eINDEX_OUT_OF_RANGE;
        return false;
    }
    // The name is stored as given, without trimming or a clash test. GetShapeChannel looks up the
    // weight property by the listed name, so while a shape is renamed it searches for the new one.
    mShapeNames[static_cast<std::size_t>(index)] = name;
    return true;
}

KFbxAnimCurve* KFbxGeometry::GetShapeChannel(int index, KFbxAnimLayer* layer, bool create) const {
    if (index < 0 || index >= GetShapeCount()) {
        mLastError = eINDEX_OUT_OF_RANGE;
        return nullptr;
    }
    return GetShapeChannel(mShapeNames[static_cast<std::size_t>(index)].c_str(), layer, create);
}

KFbxAnimCurve* KFbxGeometry::GetShapeChannel(const char* name, KFbxAnimLayer* layer, bool create) const {
    // The name need not be a listed shape: any property of the geometry can be looked up this way.
    // For a listed shape driven by a blend-shape channel, the property found here is replaced
    // below.
    KFbxProperty p = name ? FindProperty(name) : KFbxProperty();
    // A shape of a blend-shape channel is weighted by the channel's
    // "DeformPercent": its curve is the shape's weight curve.
    const int index = name ? GetShapeIndex(name) : -1;
    if (KFbxShape* shape = index >= 0 ? GetShape(index) : nullptr)
        if (auto* ch = shape->GetDstObject<KFbxBlendShapeChannel>(0)) p = ch->DeformPercent();
    if (!name || !layer || !p.IsValid()) {
        mLastError = eSHAPE_NO_CURVE_FOUND;
        return nullptr;
    }
    return KFbxGetCurve(p, layer, nullptr, create);
}

namespace {
// An unknown stack name is treated like a null one: both fall back to the scene's first stack.
// Null is returned when there is no scene or no stack.
KFbxAnimLayer* LegacyLayer(const KFbxObject& o, const char* stackName) {
    KFbxScene* scene = o.GetScene();
    if (!scene) return nullptr;
    const int n = scene->GetSrcObjectCount(KFbxAnimStack::ClassId);
    KFbxAnimStack* stack = nullptr;
    for (int i = 0; i < n && stackName; ++i) {
        auto* s = static_cast<KFbxAnimStack*>(scene->GetSrcObject(KFbxAnimStack::ClassId, i));
        if (std::strcmp(s->GetName(), stackName) == 0) {
            stack = s;
            break;
        }
    }
    if (!stack && n > 0) stack = static_cast<KFbxAnimStack*>(scene->GetSrcObject(KFbxAnimStack::ClassId, 0));
    return stack ? stack->GetLayer(0) : nullptr;
}
}  // namespace

KFCurve* KFbxGeometry::GetShapeChannelLegacy(int index, bool create, const char* stackName) const {
    if (index < 0 || index >= GetShapeCount()) {
        mLastError = eINDEX_OUT_OF_RANGE;
        return nullptr;
    }
    return GetShapeChannelLegacy(mShapeNames[static_cast<std::size_t>(index)].c_str(), create, stackName);
}

KFCurve* KFbxGeometry::GetShapeChannelLegacy(const char* name, bool create, const char* stackName) const {
    KFbxAnimLayer* layer = LegacyLayer(*this, stackName);
    // A null layer needs no test here, because GetShapeChannel answers it with null and
    // eSHAPE_NO_CURVE_FOUND.
    KFbxAnimCurve* c = GetShapeChannel(name, layer, create);
    return c ? c->GetKFCurve() : nullptr;
}

std::string KFbxGeometry::GetLegacyShapeName(int index) const {
    if (index < 0 || index >= GetShapeCount()) return "";
    if (GetAttributeType() == eMESH) return mShapeNames[static_cast<std::size_t>(index)];
    char buf[32];
    // Numbers start at 1 and have at least two digits: index 0 gives "Shape 01", index 11 gives
    // "Shape 12".
    std::snprintf(buf, sizeof buf, "Shape %02d", index + 1);
    return buf;
}

std::string KFbxGeometry::GetLegacyShapeChannelName(int index) const {
    if (index < 0 || index >= GetShapeCount()) return "";
    const std::string& n = mShapeNames[static_cast<std::size_t>(index)];
    // The suffix is not doubled: "Smile" becomes "Smile (Shape)", and a name that already ends
    // that way is returned as it is.
    if (GetAttributeType() == eMESH) return EndsWith(n, " (Shape)") ? n : n + " (Shape)";
    char buf[40];
    std::snprintf(buf, sizeof buf, "Shape %02d (Shape)", index + 1);
    return buf;
}

int KFbxGeometry::MergeLegacyShapeChannels(KFbxAnimLayer* layer) {
    if (!layer || GetAttributeType() == eMESH) return 0;
    int merged = 0;
    for (int i = 0; i < GetShapeCount(); ++i) {
        const std::string& n = mShapeNames[static_cast<std::size_t>(i)];
        KFbxProperty own = FindProperty(n.c_str());
        KFbxAnimCurveNode* ownNode = own.IsValid() ? KFbxGetCurveNode(own, layer, false) : nullptr;
        // Curves are moved onto an existing node only; a shape whose own property has no curve
        // node in this layer is passed over.
        if (!ownNode) continue;
        char numbered[40];
        std::snprintf(numbered, sizeof numbered, "Shape %02d (Shape)", i + 1);
        // The name-based property is tried before the numbered one. An empty first entry means the
        // shape's name already carries the suffix, and the loop skips it.
        const std::string candidates[2] = {EndsWith(n, " (Shape)") ? std::string() : n + " (Shape)", numbered};
        for (const std::string& c : candidates) {
            if (c.empty()) continue;
            KFbxProperty legacy = FindProperty(c.c_str());
            // A shape at index 0 that is itself named "Shape 01 (Shape)" would find its own
            // property here; without this test its real weight node could be taken for the legacy
            // one.
            if (!legacy.IsValid() || legacy == own) continue;
            KFbxAnimCurveNode* legacyNode = KFbxGetCurveNode(legacy, layer, false);
            if (!legacyNode || legacyNode == ownNode) continue;
            const unsigned channels = legacyNode->GetChannelsCount();
            // Channels are paired by number, so curves are connected only when both nodes have the
            // same nonzero channel count.
            if (channels != 0 && channels == ownNode->GetChannelsCount()) {
                for (unsigned ch = 0; ch < channels; ++ch) {
                    // The curves are collected first so that connecting them elsewhere cannot
                    // disturb the loop that reads them by position.
                    std::vector<KFbxAnimCurve*> curves;
                    for (int k = 0; k < legacyNode->GetCurveCount(static_cast<int>(ch)); ++k)
                        curves.push_back(legacyNode->GetCurve(static_cast<int>(ch), k));
                    for (KFbxAnimCurve* curve : curves)
                        if (curve) ownNode->ConnectToChannel(curve, static_cast<int>(ch));
                }
            }
            // The node goes only after its curves have been connected to the shape's own node.
            legacyNode->Destroy();
            ++merged;
            // One legacy node per shape is enough, so merged grows by at most one for each shape.
            break;
        }
    }
    return merged;
}

// ---------------------------------------------------------------- pivot

void KFbxGeometry::ApplyPivot() {
    if (!mHasPivot) return;
    const KFbxXMatrix m = mPivot;
    auto movePoints = [&](KFbxGeometryBase& g) {
        KFbxVector4* p = g.GetControlPoints();
        for (int i = 0; i < g.GetControlPointsCount(); ++i) {
            // The fourth component is set to 1 for the transform, and the point's own value is put
            // back below, so data kept there is neither used nor changed.
            KFbxVector4 v(p[i][0], p[i][1], p[i][2], 1.0);
            KFbxVector4 r = m.MultT(v);
            p[i] = KFbxVector4(r[0], r[1], r[2], p[i][3]);
        }
    };
    movePoints(*this);
    for (KFbxShape* s : mShapes) movePoints(*s);
    if (auto* normals = GetNormals()) {
        const int cnt = normals->GetCount();
        KFbxVector4* n = cnt > 0 ? normals->GetLocked(KFbxLayerElementArray::eREAD_WRITE_LOCK) : nullptr;
        for (int i = 0; n && i < cnt; ++i) {
            // Normals are directions, so MultR is used here rather than the MultT applied to
            // points; their fourth component is kept too.
            KFbxVector4 r = m.MultR(n[i]);
            n[i] = KFbxVector4(r[0], r[1], r[2], n[i][3]);
        }
        if (n) normals->Release(&n);
    }
}

// ---------------------------------------------------------------- copy / destroy

KFbxObject& KFbxGeometry::Copy(const KFbxObject& from) {
    KFbxGeometryBase::Copy(from);
    auto* g = dynamic_cast<const KFbxGeometry*>(&from);
    // Without the self test, the steps below would destroy the very deformers and shapes they are
    // meant to copy.
    if (!g || g == this) return *this;
    // Deformers: destroy ours, clone theirs.
    while (GetDeformerCount() > 0) {
        KFbxDeformer* d = GetDeformer(0);
        // Disconnecting first makes the count drop on each pass, which is what ends the loop.
        DisconnectSrcObject(d);
        d->Destroy();
    }
    for (int i = 0; i < g->GetDeformerCount(); ++i) {
        KFbxDeformer* d = g->GetDeformer(i);
        // Creating by runtime class keeps the concrete kind of deformer, so a skin is cloned as a
        // skin. The clones are connected in source order.
        KFbxObject* c = GetFbxSdkManager()->CreateObject(d->GetRuntimeClassId(), d->GetName());
        if (!c) continue;
        c->Copy(*d);
        ConnectSrcObject(c);
    }
    // Shapes: destroy ours, copy theirs under the same names.
    std::vector<KFbxShape*> mine = mShapes;
    // The list is emptied before the shapes are destroyed, and the loop runs over a separate copy,
    // because a dying shape can remove itself from mShapes through ForgetShape.
    ClearShape();
    for (KFbxShape* s : mine) s->Destroy();
    for (int i = 0; i < g->GetShapeCount(); ++i) {
        KFbxShape* src = g->mShapes[static_cast<std::size_t>(i)];
        KFbxShape* s = KFbxShape::Create(GetFbxSdkManager(), src->GetName());
        if (!s) continue;
        s->Copy(*src);
        // A copy that AddShape refuses is in no list, so it is destroyed here rather than left
        // behind.
        if (AddShape(s, g->mShapeNames[static_cast<std::size_t>(i)].c_str()) < 0) s->Destroy();
    }
    // A geometry that has a pivot takes the source's, or identity if the source has none. One
    // without a pivot takes only a pivot that differs from identity by more than 1e-6, so HasPivot
    // does not become true for nothing.
    if (mHasPivot) {
        mPivot = g->GetPivot();
    } else if (g->mHasPivot && !g->mPivot.IsIdentity(1e-6)) {
        mPivot = g->mPivot;
        mHasPivot = true;
    }
    return *this;
}

void KFbxGeometry::ForgetShape(KFbxShape* shape) {
    for (std::size_t i = 0; i < mShapes.size(); ++i)
        if (mShapes[i] == shape) {
            // Both lists lose the same position to stay in step, and later shapes move down one
            // index. The first match suffices, since AddShape refuses a shape already listed.
            mShapes.erase(mShapes.begin() + static_cast<std::ptrdiff_t>(i));
            mShapeNames.erase(mShapeNames.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void KFbxGeometry::Destruct(bool recursive, bool dependents) {
    // Shapes can outlive the geometry, so their back pointers are cleared before it goes.
    ClearShape();
    KFbxGeometryBase::Destruct(recursive, dependents);
}

}  // namespace fbx
