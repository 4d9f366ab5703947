// FBX 7 writer body: header extension, global settings, documents,
// definitions, objects, connections and takes.
#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxDocument.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxGenericObject.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/core/KFbxThumbnail.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxWriter.h"
#include "fbx/io/KFbxWriterFbx7_Impl.h"
#include "fbx/scene/KFbxCamera.h"
#include "fbx/scene/KFbxCameraSwitcher.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxDeformer.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxLayeredTexture.h"
#include "fbx/scene/KFbxLight.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxBoundary.h"
#include "fbx/scene/KFbxTrimNurbsSurface.h"
#include "fbx/scene/KFbxPatch.h"
#include "fbx/scene/KFbxNurb.h"
#include "fbx/scene/KFbxNurbsSurface.h"
#include "fbx/scene/KFbxNurbsCurve.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxPose.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxBlendShape.h"
#include "fbx/scene/KFbxSkin.h"
#include "fbx/scene/KFbxSurfaceMaterial.h"
#include "fbx/scene/KFbxTexture.h"
#include "fbx/scene/KFbxVideo.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>
#include <strings.h>

namespace fbx {
namespace detail {

namespace {

// Step in bytes for blobs and embedded media. 524288 leaves a remainder of 2 when divided by 3, so
// the ASCII paths that write Base64 do not use it directly: they either trim it to 524286 or cut
// the step again into 2,688-byte values. Keep that in mind when changing it, since Base64 turns
// groups of 3 bytes into 4 characters.
constexpr std::size_t kContentPiece = 524288;

// Null counts as an empty string, because strcasecmp itself must not be given a null pointer. Two
// nulls, or a null and an empty string, therefore compare as equal.
bool EqualNoCase(const char* a, const char* b) { return strcasecmp(a ? a : "", b ? b : "") == 0; }

// Record name of an object: its class's FBX type name; sub-deformers
// (clusters) are written as deformers, which is where readers look for them.
std::string RecordType(const KFbxObject& o) {
    // Generic objects carry the record name they were read with, so it is asked for first; their
    // class would give the same name for all of them.
    if (o.Is<KFbxGenericObject>()) return static_cast<const KFbxGenericObject&>(o).GetRecordType();
    std::string type = o.GetClassId().GetFbxFileTypeName(true);
    if (type == "SubDeformer") type = "Deformer";
    return type;
}

// The blend-shape channel a shape is a target of (null for a shape written
// inside its geometry).
KFbxBlendShapeChannel* ChannelOf(const KFbxShape& s) {
    // Returns the first channel that leads on to a blend shape with a geometry; a channel lacking
    // either does not count. WriteObject relies on this and follows both pointers without a test.
    // Collect and WriteShapes ask the same question, so a shape is written either as an object of
    // its own or inside its geometry, not both.
    for (int i = 0; i < s.GetDstObjectCount<KFbxBlendShapeChannel>(); ++i)
        if (KFbxBlendShapeChannel* c = s.GetDstObject<KFbxBlendShapeChannel>(i))
            if (c->GetBlendShape() && c->GetBlendShape()->GetGeometry()) return c;
    return nullptr;
}

// Characters are "Constraint" records of subtype "Character" (kept as
// generic objects); control sets travel with them.
bool IsCharacter(const KFbxObject& o) {
    if (!o.Is<KFbxGenericObject>()) return false;
    const auto& g = static_cast<const KFbxGenericObject&>(o);
    // Control sets pass this test too, so they sort with the characters and obey the character
    // export option. Collect counts them separately in the definitions, under their own record
    // type.
    return g.GetRecordType() == "Character" || g.GetRecordType() == "ControlSetPlug" ||
           (g.GetRecordType() == "Constraint" && g.GetRecordSubType() == "Character");
}

// Order of the object groups in "Objects"; unknown types go last.
int GroupOf(const KFbxObject& o) {
    // Characters are looked up by a made-up type name here, because their record type may be
    // "Constraint" and would otherwise place them with the plain constraints.
    const std::string type = IsCharacter(o) ? std::string("Character") : RecordType(o);
    static const char* const kOrder[] = {
        "NodeAttribute", "Geometry", "GeometryWeightedMap", "Model", "GenericNode", "Pose", "Material",
        "Deformer",      "Video",    "Texture",             "Cache", "Implementation", "BindingTable",
        "BindingOperator", "LayeredTexture", "Character", "Container", "SelectionNode", "Collection",
        "SceneReference", "Constraint", "AnimationStack", "AnimationLayer", "AnimationCurveNode", "AnimationCurve"};
    // The group number is twice the position in the list, which leaves room for the split of the
    // deformers. "Model" at position 3 becomes 6 and "Material" at position 6 becomes 12.
    int n = 0;
    for (const char* t : kOrder) {
        if (type == t) {
            if (type == "Geometry") return 0;  // node attributes and geometry together
            // Deformers, at position 7, take three groups: skins 14, clusters 15 and the remaining
            // ones, such as blend shapes and their channels, 16. A skin is thus written before its
            // clusters.
            if (type == "Deformer") {
                if (o.Is<KFbxSkin>()) return 2 * n;
                if (o.Is<KFbxCluster>()) return 2 * n + 1;
                return 2 * n + 2;
            }
            // Types after the deformers move up by 2 so that they stay clear of group 16: "Video"
            // at position 8 gives 18, not 16. The last one, "AnimationCurve" at position 24, gives
            // 50.
            return 2 * n + (n > 7 ? 2 : 0);
        }
        ++n;
    }
    // Far above the highest listed group (50), so the list can grow without reaching it. Objects
    // of unknown types share this group and keep their creation order within it.
    return 1000;
}

// The records of a generic object's body, each value with the type code it
// was read with.
void WriteRecordValue(KFbx& f, const KFbxRecordValue& v) {
    // Capital letters are single values and small ones arrays. Integer codes take their value from
    // the integer field, real codes from the real field, text and raw bytes from the text field. A
    // code that is not listed writes nothing, so the record then has one value fewer.
    switch (v.mCode) {
        case 'C': f.FieldWriteC(static_cast<char>(v.mInt)); break;
        case 'Z': f.FieldWriteByte(static_cast<int8_t>(v.mInt)); break;
        case 'Y': f.FieldWriteShort(static_cast<int16_t>(v.mInt)); break;
        case 'I': f.FieldWriteI(static_cast<int32_t>(v.mInt)); break;
        case 'L': f.FieldWriteLL(v.mInt); break;
        case 'F': f.FieldWriteF(static_cast<float>(v.mReal)); break;
        case 'D': f.FieldWriteD(v.mReal); break;
        case 'S': f.FieldWriteS(std::string_view(v.mText)); break;
        case 'R':
            // One ASCII raw value holds at most 2,688 bytes.
            if (f.IsBinary() || v.mText.size() <= 2688) {
                f.FieldWriteR(v.mText.data(), v.mText.size());
            } else {
                // ASCII: in pieces a multiple of 3 bytes long, as embedded media are.
                const size_t piece = kContentPiece - kContentPiece % 3;
                for (size_t at = 0; at < v.mText.size(); at += piece)
                    f.FieldWriteRPiece(v.mText.data() + at, std::min(piece, v.mText.size() - at));
            }
            break;
        case 'b': {
            std::vector<uint8_t> b(v.mInts.size());
            // Any number other than 0 becomes 1, so the array holds plain truth values whatever
            // integers were read.
            for (size_t i = 0; i < b.size(); ++i) b[i] = v.mInts[i] != 0;
            f.FieldWriteArrayC(int(b.size()), b.data(), 1, 0, 'b');
            break;
        }
        case 'c': {
            std::vector<uint8_t> b(v.mInts.begin(), v.mInts.end());
            f.FieldWriteArrayC(int(b.size()), b.data());
            break;
        }
        case 'i': {
            std::vector<int32_t> a(v.mInts.begin(), v.mInts.end());
            f.FieldWriteArrayI(int(a.size()), a.data());
            break;
        }
        case 'l': f.FieldWriteArrayLL(int(v.mInts.size()), v.mInts.data()); break;
        case 'f': {
            std::vector<float> a(v.mReals.begin(), v.mReals.end());
            f.FieldWriteArrayF(int(a.size()), a.data());
            break;
        }
        case 'd': f.FieldWriteArrayD(int(v.mReals.size()), v.mReals.data()); break;
        default: break;
    }
}

// Writes the half-open range from..to, cut off at the end of the list, and calls itself for child
// records. The range lets WriteObject split a generic object's body in two and put the properties
// in between.
void WriteRecords(KFbx& f, const std::vector<KFbxRecord>& records, size_t from, size_t to) {
    for (size_t i = from; i < to && i < records.size(); ++i) {
        const KFbxRecord& r = records[i];
        f.FieldWriteBegin(r.mName.c_str());
        for (const KFbxRecordValue& v : r.mValues) WriteRecordValue(f, v);
        // Having a block is kept apart from having children: a record read with an empty block
        // gets an empty block again, and one without a block gets none.
        if (r.mHasBlock) {
            f.FieldWriteBlockBegin();
            WriteRecords(f, r.mChildren, 0, r.mChildren.size());
            f.FieldWriteBlockEnd();
        }
        f.FieldWriteEnd();
    }
}

bool IsAnimationType(const std::string& t) {
    return t == "AnimationStack" || t == "AnimationLayer" || t == "AnimationCurveNode" || t == "AnimationCurve";
}

void WriteMatrix(KFbx& f, const char* name, const KFbxXMatrix& m) {
    // Elements are laid out row after row, so row 3, column 1 lands at 3 * 4 + 1 = 13. The sixteen
    // doubles are written as one array.
    double v[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) v[r * 4 + c] = m.Get(r, c);
    f.FieldWriteBegin(name);
    f.FieldWriteArrayD(16, v);
    f.FieldWriteEnd();
}

// Minimum/maximum of an animatable user property, in its type.
void WriteLimits(KFbx& f, const KFbxProperty& p, EFbxType t) {
    // Both bounds have a place in the record, so a bound that is not set is filled with 0. The
    // values follow the property's own value in the same "P" record and carry no names of their
    // own.
    const double lo = p.HasMinLimit() ? p.GetMinLimit() : 0.0;
    const double hi = p.HasMaxLimit() ? p.GetMaxLimit() : 0.0;
    switch (t) {
        case eBYTE1: case eUBYTE1: f.FieldWriteByte(int8_t(lo)); f.FieldWriteByte(int8_t(hi)); break;
        case eSHORT1: case eUSHORT1: f.FieldWriteShort(int16_t(lo)); f.FieldWriteShort(int16_t(hi)); break;
        case eBOOL1: case eINTEGER1: case eUINTEGER1: f.FieldWriteI(int32_t(lo)); f.FieldWriteI(int32_t(hi)); break;
        case eLONGLONG1: case eULONGLONG1: f.FieldWriteLL(int64_t(lo)); f.FieldWriteLL(int64_t(hi)); break;
        case eHALFFLOAT: case eFLOAT1: f.FieldWriteF(float(lo)); f.FieldWriteF(float(hi)); break;
        case eDOUBLE1: f.FieldWriteD(lo); f.FieldWriteD(hi); break;
        // The property has one lower and one upper bound for all its components, so each is
        // repeated: limits 0 and 1 on a three-double property give 0 0 0 1 1 1.
        case eDOUBLE2: case eDOUBLE3: case eDOUBLE4: {
            const int n = t == eDOUBLE2 ? 2 : t == eDOUBLE3 ? 3 : 4;
            for (int i = 0; i < n; ++i) f.FieldWriteD(lo);
            for (int i = 0; i < n; ++i) f.FieldWriteD(hi);
            break;
        }
        // An enumeration has no numeric bounds here; its value names are joined into one string
        // instead, for instance "Low~Mid~High". The position in the string is the value the name
        // stands for.
        case eENUM: {
            std::string items;
            for (int i = 0; i < p.GetEnumCount(); ++i) {
                if (i) items += "~";
                items += p.GetEnumValue(i);
            }
            f.FieldWriteS(items);
            break;
        }
        default: break;
    }
}

}  // namespace

// Writes one "P" record: full name, type name, data type name, flag letters, then the value and,
// for some user properties, limits. Readers take these by position, so the four strings must be
// there even when one is empty, and the order of the calls below is the format.
void WritePropertyRecord(KFbx& f, const KFbxProperty& p) {
    const KFbxDataType dt = p.GetPropertyDataType();
    const uint32_t flags = p.GetFlags();
    const bool anim = (flags & KFbxPropertyFlags::eANIMATABLE) != 0;
    const bool user = (flags & KFbxPropertyFlags::eUSER) != 0;
    // An animatable property is named by its data type, another one by the type's file name. The
    // second name is left empty when it would only repeat the first without regard to case, which
    // for an animatable property is the normal outcome, as both then come from the same call.
    const std::string typeName = anim ? dt.GetName() : dt.GetFileTypeName();
    const std::string dtName = EqualNoCase(dt.GetName(), typeName.c_str()) ? std::string() : dt.GetName();
    std::string letters;
    // The plus sign follows only an "A": an animated flag on a property that is not animatable
    // leaves no trace. An animatable, animated user property gets "A+U", and a property with none
    // of the flags an empty string.
    if (anim) {
        letters += "A";
        if (flags & KFbxPropertyFlags::eANIMATED) letters += "+";
    }
    if (user) letters += "U";
    f.FieldWriteBegin("P");
    f.FieldWriteS(p.GetHierarchicalName());
    f.FieldWriteS(typeName);
    f.FieldWriteS(dtName);
    f.FieldWriteS(letters);
    // The value is written in the storage form of its type. Unsigned and small integers are
    // carried in signed fields of the same width, so their bits survive even when the number shown
    // in an ASCII file is negative.
    const EFbxType t = dt.GetType();
    switch (t) {
        case eBYTE1: case eUBYTE1: f.FieldWriteByte(int8_t(p.Get<int>())); break;
        case eSHORT1: case eUSHORT1: f.FieldWriteShort(int16_t(p.Get<int>())); break;
        case eUINTEGER1: f.FieldWriteI(int32_t(p.Get<uint32_t>())); break;
        case eLONGLONG1: f.FieldWriteLL(p.Get<int64_t>()); break;
        case eULONGLONG1: f.FieldWriteLL(int64_t(p.Get<uint64_t>())); break;
        case eHALFFLOAT: case eFLOAT1: f.FieldWriteF(p.Get<float>()); break;
        case eBOOL1: f.FieldWriteI(p.Get<bool>() ? 1 : 0); break;
        case eINTEGER1: case eENUM: f.FieldWriteI(p.Get<int>()); break;
        case eDOUBLE1: f.FieldWriteD(p.Get<double>()); break;
        case eDOUBLE2: { const fbxDouble2 v = p.Get<fbxDouble2>(); f.FieldWriteDn(v.mData, 2); break; }
        case eDOUBLE3: { const fbxDouble3 v = p.Get<fbxDouble3>(); f.FieldWriteDn(v.mData, 3); break; }
        case eDOUBLE4: { const fbxDouble4 v = p.Get<fbxDouble4>(); f.FieldWriteDn(v.mData, 4); break; }
        case eDOUBLE44: {
            const fbxDouble44 m = p.Get<fbxDouble44>();
            for (int r = 0; r < 4; ++r) f.FieldWriteDn(m.mData[r], 4);
            break;
        }
        case eSTRING: f.FieldWriteS(p.Get<std::string>()); break;
        case eTIME: f.FieldWriteLL(p.Get<KTime>().Get()); break;
        case eBLOB: {
            // A blob gives its total size first and then a block of "BinaryData" records. A blob
            // of 600,000 bytes takes two: one of 524,288 bytes and one of 75,712. An empty blob
            // gets size 0 and an empty block.
            const fbxBlob b = p.Get<fbxBlob>();
            f.FieldWriteI(int32_t(b.Size()));
            f.FieldWriteBlockBegin();
            for (std::size_t at = 0; at < b.Size(); at += kContentPiece) {
                const std::size_t n = std::min(kContentPiece, b.Size() - at);
                f.FieldWriteBegin("BinaryData");
                if (f.IsBinary()) {
                    f.FieldWriteR(b.mData.data() + at, n);
                } else {
                    // ASCII: Base64 values of at most 2,688 bytes each (a
                    // multiple of 3, so no piece is padded inside the data),
                    // the form readers decode value by value.
                    constexpr std::size_t kPiece = 2688;
                    // A full step of 524,288 bytes becomes 195 values of 2,688 bytes, which make
                    // 524,160, and a last one of 128 bytes.
                    for (std::size_t k = 0; k < n; k += kPiece)
                        f.FieldWriteRPiece(b.mData.data() + at + k, std::min(kPiece, n - k));
                }
                f.FieldWriteEnd();
            }
            f.FieldWriteBlockEnd();
            break;
        }
        case eDISTANCE: {
            const fbxDistance d = p.Get<fbxDistance>();
            // A distance is two values, the number and then its unit; the number alone would leave
            // its scale open.
            f.FieldWriteF(d.mValue);
            f.FieldWriteS(d.mUnit);
            break;
        }
        case eDATETIME: f.FieldWriteS(p.Get<std::string>()); break;
        default: break;  // references and compounds carry no value
    }
    // Limits of animatable user properties; the names of any user
    // enumeration (readers rebuild its list from them).
    if (user && (anim || t == eENUM)) WriteLimits(f, p, t);
    f.FieldWriteEnd();
}

namespace {
// The class-template property of the same full name (invalid when none).
KFbxProperty TemplateOf(const KFbxObject& o, const KFbxProperty& p) {
    // Starts at the template's root and goes down one name at a time, since nested properties are
    // joined by "|". For "Outer|Inner" it finds "Outer" first and then "Inner" below it.
    KFbxProperty t = o.GetClassRootProperty();
    if (!t.IsValid()) return t;
    const std::string full = p.GetHierarchicalName();
    std::size_t at = 0;
    // A part that is not found makes the property invalid and ends the loop, so the caller gets an
    // invalid property and Matches answers false for it.
    while (t.IsValid()) {
        const std::size_t bar = full.find('|', at);
        const std::string part = full.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        t = t.Find(part.c_str());
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    return t;
}

// Whether the property's value equals that of the template property (same type).
bool SameValue(const KFbxProperty& p, const KFbxProperty& t) {
    // Data types are compared by their basic type first, as the getters below read both sides in
    // that one form. Types without a case, such as blobs, distances and dates, count as different
    // and so are written even when they equal the template.
    const KFbxDataType dt = p.GetPropertyDataType();
    if (dt.GetType() != t.GetPropertyDataType().GetType()) return false;
    switch (dt.GetType()) {
        case eBYTE1: case eUBYTE1: case eSHORT1: case eUSHORT1: case eUINTEGER1: case eBOOL1:
        case eINTEGER1: case eENUM: case eLONGLONG1: return p.Get<int64_t>() == t.Get<int64_t>();
        case eULONGLONG1: return p.Get<uint64_t>() == t.Get<uint64_t>();
        case eHALFFLOAT: case eFLOAT1: return p.Get<float>() == t.Get<float>();
        case eDOUBLE1: return p.Get<double>() == t.Get<double>();
        case eDOUBLE2: case eDOUBLE3: case eDOUBLE4: {
            // All four doubles are compared bit by bit, whatever the number of components. Unlike
            // the comparison of a single double, this tells 0.0 from -0.0; the cost is at most a
            // record that could have been left out.
            const fbxDouble4 a = p.Get<fbxDouble4>(), b = t.Get<fbxDouble4>();
            return std::memcmp(a.mData, b.mData, sizeof a.mData) == 0;
        }
        case eDOUBLE44: {
            const fbxDouble44 a = p.Get<fbxDouble44>(), b = t.Get<fbxDouble44>();
            return std::memcmp(a.mData, b.mData, sizeof a.mData) == 0;
        }
        case eSTRING: return p.Get<std::string>() == t.Get<std::string>();
        case eTIME: return p.Get<KTime>() == t.Get<KTime>();
        // References carry no value in a "P" record, so there is nothing that could differ.
        case eREFERENCE: return true;
        default: return false;
    }
}

// Whether `p` reads back from `t` (a template property, or the same property
// of the object a reference clone references): same flags, limits,
// enumeration and value. With `inherited`, a value the object does not hold
// itself counts as coming from `t`.
bool Matches(const KFbxProperty& p, const KFbxProperty& t, bool inherited) {
    // Without a counterpart a reader would have nowhere to get the property from, so it must be
    // written.
    if (!t.IsValid()) return false;
    // The flags written with a value (animatable, animated, user) must come
    // back too: a property whose flags differ from the template's is written.
    const uint32_t saved = KFbxPropertyFlags::eANIMATABLE | KFbxPropertyFlags::eANIMATED | KFbxPropertyFlags::eUSER;
    // Only the three flags that have a letter in the record are compared. Others could not be
    // restored by writing the property, so a difference in them is no reason to write it.
    if ((p.GetFlags() & saved) != (t.GetFlags() & saved)) return false;
    if ((p.GetFlags() & KFbxPropertyFlags::eANIMATABLE) && (p.GetFlags() & KFbxPropertyFlags::eUSER)) {
        // Limits travel with the value: different ones need the object's record.
        if (p.HasMinLimit() != t.HasMinLimit() || p.HasMaxLimit() != t.HasMaxLimit()) return false;
        if (p.HasMinLimit() && p.GetMinLimit() != t.GetMinLimit()) return false;
        if (p.HasMaxLimit() && p.GetMaxLimit() != t.GetMaxLimit()) return false;
    }
    // The counts are compared before anything else about the enumeration, so the loop over the
    // names below can use one index for both sides.
    if (p.GetEnumCount() != t.GetEnumCount()) return false;
    // The shortcut skips the names and the value, as an object that holds no value of its own
    // reads the template's. It is off for reference clones, where the comparison is with another
    // object rather than with the template.
    if (inherited && !p.IsValueOwned()) return true;
    if (p.GetPropertyDataType().GetType() == eENUM)
        for (int i = 0; i < p.GetEnumCount(); ++i)
            if (std::strcmp(p.GetEnumValue(i), t.GetEnumValue(i)) != 0) return false;
    return SameValue(p, t);
}

// Whether the object's value comes from (or equals) its class template, so
// that a reader applying the "PropertyTemplate" gets it back.
bool FromTemplate(const KFbxObject& o, const KFbxProperty& p) { return Matches(p, TemplateOf(o, p), true); }

}  // namespace

// Gives the property indices of a class page in the order the object's own walk yields them,
// computed with the first object met and reused for later ones on the same page. That order holds
// only for objects that add no properties of their own, which WriteProperties70 checks before it
// asks. The reference points into the cache, so use it before the next call.
const std::vector<int>& PropertyWalkCache::OrderOf(const KFbxObject& o) {
    const detail::PropertyPage* base = o.GetRootProperty().GetPage()->base.get();
    Entry& e = mByPage[base];
    const std::uint64_t revision = base ? base->ChainRevision() : 0;
    // The revision is that of the whole chain of pages below the object. When a class page gains
    // or loses a property during the write, the revision changes and the list is built again
    // instead of giving stale indices.
    if (!e.built || e.revision != revision) {
        e.order.clear();
        for (KFbxProperty p = o.GetFirstProperty(); p.IsValid(); p = o.GetNextProperty(p))
            if (!p.IsRoot()) e.order.push_back(p.GetIndex());
        e.revision = revision;
        e.built = true;
    }
    return e.order;
}

// Writes an object's savable properties in one of three ways. Without skipInherited it writes all
// of them; with it, those that differ from the class template; with a referenced object as well,
// those that differ from that object. Names in the always list are written in any case. The cache
// is optional and changes only the speed.
void WriteProperties70(KFbx& f, const KFbxObject& o, bool skipInherited, const std::vector<std::string>& always,
                       const KFbxObject* referenced, PropertyWalkCache* cache) {
    // The "Properties70" record is opened by the first property that is written and closed at the
    // end only if it was opened, so an object with nothing to say has no empty record.
    bool begun = false;
    auto write = [&](const KFbxProperty& p) {
        if (!begun) {
            f.FieldWriteBegin("Properties70");
            f.FieldWriteBlockBegin();
            begun = true;
        }
        WritePropertyRecord(f, p);
    };
    // A reference clone writes the properties that differ from the object it
    // references (a reader starts the clone from that object's values).
    if (!skipInherited) referenced = nullptr;
    // A property the object inherits from its class page and holds nothing of its own
    // for (no value, flags, limits or enumeration) matches its template property: most
    // properties of most objects are of this kind, and need no lookup by name.
    const detail::PropertyPage* page = o.GetRootProperty().GetPage();
    // True only when the page directly below the object's own is the class template's page. Only
    // then does the same index mean the same property in both, which is what lets the tests below
    // work without names.
    const bool fromClassPage =
        skipInherited && !referenced && page->base && page->base.get() == o.GetClassRootProperty().GetPage();
    // An index below baseCount belongs to the class page rather than to the object. With no
    // override entry for it the object changed nothing, so the property is known to match its
    // template.
    auto untouched = [&](const KFbxProperty& p) {
        return fromClassPage && p.GetIndex() < page->baseCount && !page->FindOverride(p.GetIndex());
    };
    // The short path needs all of these: an always list would have to be checked by name, and
    // properties of the object's own would be missing from the cached order. Other objects take
    // the general walk below, which writes the same kind of result.
    if (fromClassPage && cache && always.empty() && page->defs.empty()) {
        // No property of its own: the class page's order, kept for the whole write.
        for (int index : cache->OrderOf(o)) {
            // The override test comes first because it is the cheapest and settles most
            // properties; the property object, its flags and the lookup in the template follow
            // only for what the object really changed.
            if (!page->FindOverride(index)) continue;
            const KFbxProperty p(const_cast<detail::PropertyPage*>(page), index);
            if (!p.IsValid() || (p.GetFlags() & KFbxPropertyFlags::eNOT_SAVABLE) || FromTemplate(o, p)) continue;
            write(p);
        }
    } else {
        for (KFbxProperty p = o.GetFirstProperty(); p.IsValid(); p = o.GetNextProperty(p)) {
            if (p.IsRoot()) continue;
            if (p.GetFlags() & KFbxPropertyFlags::eNOT_SAVABLE) continue;
            const bool kept =
                !always.empty() && std::find(always.begin(), always.end(), p.GetHierarchicalName()) != always.end();
            // For a clone the template plays no part. A value that equals the template but differs
            // from the referenced object must be written, or a reader would keep the referenced
            // object's value.
            if (referenced) {
                if (!kept && Matches(p, referenced->FindPropertyHierarchical(p.GetHierarchicalName().c_str()), false))
                    continue;
            } else if (skipInherited && !kept && (untouched(p) || FromTemplate(o, p))) {
                continue;
            }
            write(p);
        }
    }
    if (begun) {
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
    }
}

namespace {
// Every savable property of a class template, with its default value.
void WriteTemplateProperties(KFbx& f, const KFbxProperty& root, bool& begun) {
    // Goes depth first, each property before its children. Children of a property that is not
    // savable are still visited, since they may be savable themselves. The begun flag is shared
    // through all levels, so only one "Properties70" is opened, and the caller closes it.
    for (int i = 0; i < root.GetChildCount(); ++i) {
        KFbxProperty c = root.GetChild(i);
        if (!c.IsValid()) continue;
        if (!(c.GetFlags() & KFbxPropertyFlags::eNOT_SAVABLE)) {
            if (!begun) {
                f.FieldWriteBegin("Properties70");
                f.FieldWriteBlockBegin();
                begun = true;
            }
            WritePropertyRecord(f, c);
        }
        WriteTemplateProperties(f, c, begun);
    }
}
}  // namespace

Fbx7DocumentWriter::Fbx7DocumentWriter(KFbx& file, KFbxSdkManager& manager, KFbxIOSettings* settings,
                                       std::string outputPath, KFbxFileHeaderInfo* headerInfo)
    : mFile(file), mManager(manager), mSettings(settings), mOutputPath(std::move(outputPath)),
      mHeaderInfo(headerInfo) {}

// Finds the object a reference clone points to, or null when the clone has to be written as a
// plain object. Collect passes false for written while it is still sorting, because the set of
// written objects is filled only afterwards; later callers need that set complete.
const KFbxObject* Fbx7DocumentWriter::ReferencedBy(const KFbxObject& o, bool written) {
    if (!o.GetReferencedObjectId()) return nullptr;
    // Objects by unique id, made once per write when the first clone is met.
    if (mByUniqueId.empty())
        for (int i = 0; i < mManager.GetObjectCount(); ++i)
            if (const KFbxObject* x = mManager.GetObject(i)) mByUniqueId.emplace(x->GetUniqueID(), x);
    auto it = mByUniqueId.find(o.GetReferencedObjectId());
    // The id may belong to an object that the manager no longer lists; the clone then stands on
    // its own and its values are compared with the class template.
    if (it == mByUniqueId.end()) return nullptr;
    // A clone of an object this file leaves out is written as a plain object.
    if (written && (!mWritten.count(it->second) || it->second == mRoot)) return nullptr;
    // So is a texture clone with an empty file or media name where its
    // referenced texture has one: readers keep the referenced name for an
    // empty record.
    if (o.Is<KFbxTexture>() && it->second->Is<KFbxTexture>()) {
        const auto& t = static_cast<const KFbxTexture&>(o);
        const auto& r = static_cast<const KFbxTexture&>(*it->second);
        // True when the clone's name is empty and the referenced one is not. One such name is
        // enough to give up the reference for the whole texture, so that its records are all
        // written.
        auto lost = [](const char* mine, const char* theirs) { return !*mine && *theirs; };
        if (lost(t.GetFileName(), r.GetFileName()) || lost(t.GetRelativeFileName(), r.GetRelativeFileName()) ||
            lost(t.GetMediaName(), r.GetMediaName()))
            return nullptr;
    }
    return it->second;
}

// Mixes the address bits, since objects are aligned in memory and the low bits that pick a slot
// would otherwise be mostly the same. The address decides only where an entry sits; the ids
// themselves come from the order of the calls to Set.
std::size_t ObjectIdTable::Hash(const KFbxObject* object) {
    std::uint64_t x = reinterpret_cast<std::uintptr_t>(object);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
}

// Moves all entries into a table of the given size. The size must be a power of two, because Set
// and Get turn a hash into a slot with a mask. The count starts again at 0, as Set counts the
// entries anew.
void ObjectIdTable::Rehash(std::size_t slots) {
    std::vector<Slot> old = std::move(mSlots);
    mSlots.assign(slots, Slot{});
    mUsed = 0;
    for (const Slot& s : old)
        if (s.object) Set(s.object, s.id);
}

// Makes room for the given number of objects at half load, so that filling the table does not
// rehash on the way: 7 objects fit 16 slots, 8 ask for 18 and get 32. It only grows the table.
void ObjectIdTable::Reserve(std::size_t count) {
    std::size_t slots = 16;
    while (slots < 2 * (count + 1)) slots *= 2;
    if (slots > mSlots.size()) Rehash(slots);
}

void ObjectIdTable::Set(const KFbxObject* object, int64_t id) {
    if (!object) return;
    // Keeps at least half the slots free, which also guarantees that the searches here and in Get
    // come to an empty slot and end. In a table of 16 the ninth entry makes 2 * 9 = 18 and doubles
    // it to 32.
    if (2 * (mUsed + 1) > mSlots.size()) Rehash(mSlots.empty() ? 16 : 2 * mSlots.size());
    const std::size_t mask = mSlots.size() - 1;
    // Searches from the hashed slot onwards and wraps at the end. An object already present gets
    // the new id in place; entries are not removed one by one, so the first empty slot proves the
    // object is absent.
    for (std::size_t i = Hash(object) & mask;; i = (i + 1) & mask) {
        Slot& s = mSlots[i];
        if (s.object == object) {
            s.id = id;
            return;
        }
        if (!s.object) {
            s = Slot{object, id};
            ++mUsed;
            return;
        }
    }
}

// Answers 0 for null, for an empty table and for an object without an entry. As 0 is also the id
// of the main root node, callers must first make sure that the object is one being written.
int64_t ObjectIdTable::Get(const KFbxObject* object) const {
    if (!object || mSlots.empty()) return 0;
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t i = Hash(object) & mask;; i = (i + 1) & mask) {
        const Slot& s = mSlots[i];
        if (s.object == object) return s.id;
        if (!s.object) return 0;
    }
}

// The root node of the main scene has no entry in the table, as its id is fixed at 0. Connections
// to 0 are how the top-level nodes are attached to the scene.
int64_t Fbx7DocumentWriter::Id(const KFbxObject* o) const {
    if (!o || o == mRoot) return 0;
    return mIds.Get(o);
}

// Keeps the code and text for the caller and returns false, so that an error can be reported and
// returned in one statement.
bool Fbx7DocumentWriter::Fail(int code, const std::string& text) {
    mErrorCode = code;
    mErrorText = text;
    return false;
}

// Codes from 0 upwards are errors of the field file, so 0 is a failure here and not success; a
// negative code means that nothing went wrong.
bool Fbx7DocumentWriter::FieldFailed() const { return mFile.GetLastErrorCode() >= 0; }

// Without settings the default given at the call decides. The same option is asked for in several
// places, which must pass the same default, or parts of one file would disagree about what is
// exported.
bool Fbx7DocumentWriter::Option(const char* name, bool def) const {
    return mSettings ? mSettings->GetBoolProp(name, def) : def;
}

// Section headings exist only in ASCII files. It reads mBinary, which Write sets before the first
// section.
void Fbx7DocumentWriter::Comments(const char* title) {
    if (mBinary) return;
    mFile.WriteComment("");
    mFile.WriteComment(title);
    mFile.WriteComment(std::string(66, '-').c_str());
    mFile.WriteComment("");
}

namespace {
// Header extension: the scene information after the standard records.
class WriterHeaderInfo : public KFbxFileHeaderInfo {
public:
    // Holds a pointer to the document's information without owning it. Null is allowed and leaves
    // "SceneInfo" out; the header itself is still written.
    explicit WriterHeaderInfo(const KFbxDocumentInfo* info) : mInfo(info) {}
    // Called back by the field file while it writes the header, which is how the scene information
    // ends up inside the header extension rather than after it.
    bool WriteExtendedHeaderInformation(KFbx& f) override {
        if (mInfo) WriteSceneInfo(f, *mInfo);
        return true;
    }

private:
    const KFbxDocumentInfo* mInfo;
};
}  // namespace

// Shared by the nested "Thumbnail" record and by thumbnails written as objects. It opens no record
// itself, so the caller must have opened a block. All savable properties are written, not only
// those that differ from a template.
void WriteThumbnailBody(KFbx& f, const KFbxThumbnail& t) {
    f.FieldWriteI("Version", 100);
    f.FieldWriteI("Format", t.GetDataFormat());
    f.FieldWriteI("Size", t.GetSize());
    f.FieldWriteI("ImageEncoding", t.GetEncoding());
    const std::vector<uint8_t>& image = t.GetThumbnailImage();
    f.FieldWriteBegin("ImageData");
    f.FieldWriteArrayC(int(image.size()), image.data());
    f.FieldWriteEnd();
    WriteProperties70(f, t, false);
}

// Accepts null and then writes nothing, so callers can pass on whatever a stack or document
// information holds.
void WriteThumbnailRecord(KFbx& f, const KFbxThumbnail* t) {
    if (!t) return;
    f.FieldWriteBegin("Thumbnail");
    f.FieldWriteBlockBegin();
    WriteThumbnailBody(f, *t);
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}

// Used for the main document inside the header and for nested documents inside their own
// "Document" record. The texts under "MetaData" are written even when empty, and the properties
// come last.
void WriteSceneInfo(KFbx& f, const KFbxDocumentInfo& info) {
    f.FieldWriteBegin("SceneInfo");
    f.FieldWriteS("SceneInfo::GlobalInfo");
    f.FieldWriteS("UserData");
    f.FieldWriteBlockBegin();
    f.FieldWriteS("Type", "UserData");
    f.FieldWriteI("Version", 100);
    WriteThumbnailRecord(f, info.GetSceneThumbnail());
    f.FieldWriteBegin("MetaData");
    f.FieldWriteBlockBegin();
    f.FieldWriteI("Version", 100);
    f.FieldWriteS("Title", info.mTitle.c_str());
    f.FieldWriteS("Subject", info.mSubject.c_str());
    f.FieldWriteS("Author", info.mAuthor.c_str());
    f.FieldWriteS("Keywords", info.mKeywords.c_str());
    f.FieldWriteS("Revision", info.mRevision.c_str());
    f.FieldWriteS("Comment", info.mComment.c_str());
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
    WriteProperties70(f, info, false);
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}

// Decides from the record type and the export options whether an object is left out. Nodes are not
// affected by the model option: it drops only what hangs on them, node attributes and geometry.
bool Fbx7DocumentWriter::IsExcludedType(const KFbxObject& o, const TypeOptions& opt) const {
    const std::string type = RecordType(o);
    // Without a type name there would be no record to write the object into.
    if (type.empty()) return true;
    if (!opt.model && (type == "NodeAttribute" || type == "Geometry")) return true;
    if (!opt.animation && IsAnimationType(type)) return true;
    // Characters are settled here and return at once; otherwise the next line would treat those
    // stored as "Constraint" records like plain constraints.
    if (IsCharacter(o)) return !opt.character;
    // A plain constraint is left out only when both options are off; the character option alone is
    // enough to keep it.
    if (!opt.constraint && !opt.character && type == "Constraint") return true;
    return false;
}

// Lists the document and those nested in it, parents before children, so the main document comes
// first. The set stops a document from being entered twice, which also ends the recursion if
// documents refer to one another.
void Fbx7DocumentWriter::CollectDocuments(KFbxDocument& d) {
    if (!mDocumentSet.insert(&d).second) return;
    mDocuments.push_back(&d);
    // Roots of nested scenes are remembered apart: they get ids, but Collect keeps them out of the
    // ordinary objects. The main scene's root is left out here because its id is 0.
    if (&d != mDocument && d.Is<KFbxScene>())
        if (const KFbxNode* root = static_cast<KFbxScene&>(d).GetRootNode()) mNestedRoots.insert(root);
    // Being connected is not enough; the nested document must name this one as its own document.
    // One that is merely linked from here, but belongs to another, is reached through its owner.
    for (int i = 0; i < d.GetSrcObjectCount<KFbxDocument>(); ++i)
        if (KFbxDocument* nested = d.GetSrcObject<KFbxDocument>(i); nested && nested->GetDocument() == &d)
            CollectDocuments(*nested);
}

// Settles what is written, in which order and under which id, and fills the lists and sets that
// the Write methods read. It has to run once, after the documents are collected and after
// everything that adds objects or connections, since later additions would have no id.
void Fbx7DocumentWriter::Collect() {
    // Document membership follows connections; the manager lists objects in
    // creation order, which is the document order used everywhere below.
    // Objects of nested documents are written with the others (their record
    // names their document).
    // The type options, read once for all objects.
    TypeOptions typeOptions;
    typeOptions.model = Option("Export|AdvOptGrp|Fbx|Model", true);
    typeOptions.animation = Option("Export|AdvOptGrp|Fbx|Animation", true);
    typeOptions.character = Option("Export|AdvOptGrp|Fbx|Character", true);
    typeOptions.constraint = Option("Export|AdvOptGrp|Fbx|Constraint", true);
    for (int i = 0; i < mManager.GetObjectCount(); ++i) {
        KFbxObject* o = mManager.GetObject(i);
        // The main document, its root node and the nested roots have ids of their own further
        // down; as objects they would be written twice.
        if (!o || o == mDocument || o == mRoot || mNestedRoots.count(o)) continue;
        if (!mDocumentSet.count(o->GetDocument())) continue;
        if (o->GetObjectFlags(KFbxObject::eSYSTEM_FLAG)) continue;
        if (o->Is<KFbxGlobalSettings>() || o->Is<KFbxDocumentInfo>() || o->Is<KFbxDocument>()) continue;
        // A document information's thumbnail is written inside its "SceneInfo".
        if (o->Is<KFbxThumbnail>() && o->GetDstObjectCount<KFbxDocumentInfo>() > 0) continue;
        if (IsExcludedType(*o, typeOptions)) continue;
        // A curve without keys would have nothing to store. As it is not in the written set, its
        // connections are dropped as well.
        if (o->Is<KFbxAnimCurve>() && static_cast<KFbxAnimCurve*>(o)->KeyGetCount() <= 0) continue;
        // Shapes of a blend-shape channel are objects of their own; other
        // shapes in a geometry's shape list are written inside that geometry's
        // record, not again as objects.
        if (o->Is<KFbxShape>() && !ChannelOf(*static_cast<KFbxShape*>(o)) &&
            (static_cast<KFbxShape*>(o)->GetBaseGeometry() || o->GetDstObjectCount<KFbxGeometry>() > 0))
            continue;
        mObjects.push_back(o);
    }
    {
        // Each object's group is taken once, not at every comparison.
        std::vector<std::pair<int, KFbxObject*>> grouped;
        grouped.reserve(mObjects.size());
        for (KFbxObject* o : mObjects) grouped.emplace_back(GroupOf(*o), o);
        // The sort must be stable, as objects of one group have to stay in creation order. The
        // file order, and with it the ids, depends on that.
        std::stable_sort(grouped.begin(), grouped.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < grouped.size(); ++i) mObjects[i] = grouped[i].second;
    }
    // Within a group a reference clone follows the object it references, so
    // that a reader meets that object first. (Clones referencing one another
    // in a ring cannot all follow; the moves stop after one round.)
    size_t moves = 0;
    for (size_t i = 0; i < mObjects.size() && moves <= mObjects.size(); ++i) {
        // Only objects of the same group can be out of order: for different groups the order is
        // already fixed by the sort, and moving a clone would break it.
        const KFbxObject* ref = ReferencedBy(*mObjects[i], false);
        if (!ref || GroupOf(*ref) != GroupOf(*mObjects[i])) continue;
        // Looks only behind the clone. Not finding the object there means that it already comes
        // earlier, and nothing has to move.
        auto at = std::find(mObjects.begin() + ptrdiff_t(i) + 1, mObjects.end(), ref);
        if (at == mObjects.end()) continue;
        // Moves the clone to just behind the object it references, while those in between go one
        // place forward: [clone, x, ref] becomes [x, ref, clone].
        std::rotate(mObjects.begin() + ptrdiff_t(i), mObjects.begin() + ptrdiff_t(i) + 1, at + 1);
        ++moves;
        // At position 0 the unsigned index wraps round, and the increment of the loop brings it
        // back to 0.
        --i;  // the object now at i is looked at again
    }
    // File ids number the document and then the written objects in the order
    // they are written (document order within each group), from well above 0
    // (the root node) and the small numbers some readers reserve. They depend
    // only on the document, never on memory addresses, so writing a document
    // twice, or writing what was read back from a written file, gives the same
    // ids.
    int64_t nextId = 1000000;
    // Each document takes at most two entries, one for itself and one for its scene's root, so
    // this covers all ids given below and the table does not grow while it is filled.
    mIds.Reserve(mDocuments.size() * 2 + mObjects.size());
    for (const KFbxDocument* d : mDocuments) {
        // The main document gets 1000000, then come the nested documents, the nested roots and the
        // objects. A scene without nested documents thus numbers its first object 1000001. The
        // main document stays out of mWritten, which is why connections to it are handled
        // separately.
        mIds.Set(d, nextId++);
        if (d != mDocument) mWritten.insert(d);
    }
    for (const KFbxDocument* d : mDocuments)
        if (d != mDocument && d->Is<KFbxScene>())
            if (const KFbxNode* r = static_cast<const KFbxScene*>(d)->GetRootNode()) {
                mIds.Set(r, nextId++);
                mWritten.insert(r);
            }
    for (KFbxObject* o : mObjects) mIds.Set(o, nextId++);
    // "Definitions" counts characters under "Character" (their records are
    // "Constraint" ones); readers take that type for "Constraint".
    const bool characters = Option("Export|AdvOptGrp|Fbx|Character", true);
    for (KFbxObject* o : mObjects) {
        mWritten.insert(o);
        const bool character = characters && IsCharacter(*o) &&
                               static_cast<const KFbxGenericObject&>(*o).GetRecordType() != "ControlSetPlug";
        const std::string type = character ? std::string("Character") : RecordType(*o);
        // Types are listed in the order in which they first appear among the sorted objects, and
        // "Definitions" follows that order.
        auto it = std::find_if(mTypes.begin(), mTypes.end(), [&](const TypeEntry& e) { return e.typeName == type; });
        if (it == mTypes.end()) {
            mTypes.push_back(TypeEntry{type, {}, {}, true});
            it = mTypes.end() - 1;
        }
        it->objects.push_back(o);
        // Keeps one object per class as a sample. Several classes can share a record type, for
        // example cameras and lights under "NodeAttribute", and each needs its own property
        // template.
        const bool seen = std::any_of(it->classSamples.begin(), it->classSamples.end(),
                                      [&](const KFbxObject* s) { return s->GetClassId() == o->GetClassId(); });
        if (!seen) it->classSamples.push_back(o);
    }
}

// Runs the whole write. The documents are collected first, then the temporary blend shapes are
// built; the field file gets its settings before the header goes out. Collect must come before all
// sections from "Documents" on, because they share its ids. Failures are reported at three points:
// after the header, after the global settings and at the end.
bool Fbx7DocumentWriter::Write(KFbxDocument& document) {
    mDocument = &document;
    CollectDocuments(document);
    // Shapes kept only in a geometry's shape list are written as blend shapes
    // (deformer, channels, shape geometry), the form other tools load. The
    // blend-shape objects are built for this write only and taken back when it
    // ends, leaving the caller's document as it was.
    struct ShapeListView {
        std::vector<KFbxShapeListToBlendShape> built;
        ~ShapeListView() {
            // Undone in reverse order, as a later build may rest on what an earlier one left.
            // Being a destructor, it also runs when the write returns early with an error.
            for (auto it = built.rbegin(); it != built.rend(); ++it) it->Undo();
        }
    } view;
    {
        std::vector<KFbxGeometry*> geometries;
        // The geometries are gathered before the first one is converted, since building blend
        // shapes creates objects and would change the list being walked.
        for (int i = 0; i < mManager.GetObjectCount(); ++i)
            if (KFbxObject* o = mManager.GetObject(i); o && o->Is<KFbxGeometry>() && mDocumentSet.count(o->GetDocument()) &&
                                                      !o->GetObjectFlags(KFbxObject::eSYSTEM_FLAG))
                geometries.push_back(static_cast<KFbxGeometry*>(o));
        // The entry goes into the list before Build runs and is dropped when Build has nothing to
        // do, so the list holds only conversions that must be undone.
        for (KFbxGeometry* g : geometries) {
            view.built.emplace_back();
            if (!view.built.back().Build(*g)) view.built.pop_back();
        }
    }
    // A document that is no scene has neither a root node nor global settings; both pointers are
    // then null and the steps that need them are skipped.
    mScene = document.Is<KFbxScene>() ? static_cast<KFbxScene*>(&document) : nullptr;
    mRoot = mScene ? mScene->GetRootNode() : nullptr;
    mBinary = mFile.IsBinary();

    mFile.SetCompressArrays(Option("Export|AdvOptGrp|Fbx|Compress_Arrays", true));
    if (mSettings) {
        mFile.SetCompressMinimumSize(mSettings->GetIntProp("Export|AdvOptGrp|Fbx|Compress_Minsize", 1024));
        mFile.SetCompressLevel(mSettings->GetIntProp("Export|AdvOptGrp|Fbx|Compress_Level", 1));
        mFile.SetCompressThreads(mSettings->GetIntProp("Export|AdvOptGrp|Fbx|Compress_Threads", 0));
        // Packed copies of strided arrays held at once by the deflating threads.
        const int heldMB = mSettings->GetIntProp("Export|AdvOptGrp|Fbx|Compress_Held_MB", 256);
        // The setting is in megabytes and the limit in bytes: 256 shifted by 20 bits gives
        // 268,435,456. Negative settings count as 0 before the shift, and the wider type keeps
        // large ones from overflowing.
        mFile.SetCompressHeldLimit(uint64_t(std::max(heldMB, 0)) << 20);
    }

    WriterHeaderInfo info(document.GetDocumentInfo());
    info.mFileVersion = 7100;
    if (mHeaderInfo) {
        info.mCreator = mHeaderInfo->mCreator;
        info.mCreationTimeStampPresent = mHeaderInfo->mCreationTimeStampPresent;
        info.mYear = mHeaderInfo->mYear;
        info.mMonth = mHeaderInfo->mMonth;
        info.mDay = mHeaderInfo->mDay;
        info.mHour = mHeaderInfo->mHour;
        info.mMinute = mHeaderInfo->mMinute;
        info.mSecond = mHeaderInfo->mSecond;
        info.mMillisecond = mHeaderInfo->mMillisecond;
    }
    if (info.mCreator.empty()) info.mCreator = "Koru FBX 7 writer";
    // A creation time given by the caller (the exporter's header information)
    // is the one written; otherwise the field file takes the current time.
    if (mHeaderInfo && mHeaderInfo->mCreationTimeStampPresent) {
        // The time goes to the field file as well as into the header information above. It must be
        // set before ProjectWriteHeader, which writes the header.
        KFbx::KFbxTimeStamp t;
        t.year = mHeaderInfo->mYear;
        t.month = mHeaderInfo->mMonth;
        t.day = mHeaderInfo->mDay;
        t.hour = mHeaderInfo->mHour;
        t.minute = mHeaderInfo->mMinute;
        t.second = mHeaderInfo->mSecond;
        t.millisecond = mHeaderInfo->mMillisecond;
        mFile.SetCreationTime(t);
    }
    if (!mFile.ProjectWriteHeader(&info)) {
        const int c = mFile.GetLastErrorCode();
        // Code 0 is reported as a corrupted file, 4 as a file that could not be created, and other
        // codes as a document that is not supported.
        return Fail(c == 0 ? KFbxWriter::eFileCorrupted : c == 4 ? KFbxWriter::eFileNotCreated
                                                                 : KFbxWriter::eDocumentNotSupported,
                    mFile.GetLastErrorString());
    }
    if (mScene) WriteGlobalSettings();
    if (FieldFailed())
        return Fail(mFile.GetLastErrorCode() == 4 ? KFbxWriter::eFileNotCreated : KFbxWriter::eFileCorrupted,
                    mFile.GetLastErrorString());

    // Pre-write fix-ups connect layer-element materials and textures to their nodes.
    if (mScene) mScene->PreWriteFixups();

    // The order of the following calls is the order of the sections in the file. Each of them uses
    // the ids, types and written objects from Collect, and "Connections" comes after "Objects" so
    // that a reader knows the objects it joins.
    Collect();
    WriteDocuments();
    WriteReferences();
    WriteDefinitions();
    WriteObjects();
    WriteConnections();
    if (Option("Export|AdvOptGrp|Fbx|Animation", true)) WriteTakes();
    // Arrays read in place from the document are done with before the write
    // returns (and before the blend shapes built for it are taken back).
    mFile.FieldWriteFlushArrays();
    // The sections above return no result of their own, so this is where a failure in them is
    // noticed. It has to stand after the flush, as the last arrays are finished only there.
    if (FieldFailed()) return Fail(KFbxWriter::eOutOfDiskSpace, mFile.GetLastErrorString());
    return true;
}

// Needs a scene, so Write calls it only when there is one. A scene without a settings object still
// gets the section with its version. All savable properties are written, as no template for them
// appears in "Definitions".
void Fbx7DocumentWriter::WriteGlobalSettings() {
    KFbxGlobalSettings* gs = mScene->GetGlobalSettings();
    mFile.FieldWriteBegin("GlobalSettings");
    mFile.FieldWriteBlockBegin();
    mFile.FieldWriteI("Version", 1000);
    if (gs) WriteProperties70(mFile, *gs, false);
    mFile.FieldWriteBlockEnd();
    mFile.FieldWriteEnd();
}

void Fbx7DocumentWriter::WriteDocuments() {
    Comments(" Documents Description");
    mFile.FieldWriteBegin("Documents");
    mFile.FieldWriteBlockBegin();
    mFile.FieldWriteI("Count", int32_t(mDocuments.size()));
    for (const KFbxDocument* d : mDocuments) {
        mFile.FieldWriteBegin("Document");
        mFile.FieldWriteLL(Id(d));
        mFile.FieldWriteS(d->GetName());
        mFile.FieldWriteS(d->GetClassId().GetName());
        mFile.FieldWriteBlockBegin();
        WriteProperties70(mFile, *d, false);
        if (d->Is<KFbxScene>()) {
            const KFbxNode* root = static_cast<const KFbxScene*>(d)->GetRootNode();
            // 0 for the main scene; a nested scene names the id its root got in Collect, so
            // several roots in one file stay apart.
            mFile.FieldWriteLL("RootNode", d == mDocument ? 0 : Id(root));
        }
        // The first document's information is the header's "SceneInfo".
        if (d != mDocument && d->GetDocumentInfo()) WriteSceneInfo(mFile, *d->GetDocumentInfo());
        mFile.FieldWriteBlockEnd();
        mFile.FieldWriteEnd();
    }
    mFile.FieldWriteBlockEnd();
    mFile.FieldWriteEnd();
}

void Fbx7DocumentWriter::WriteReferences() {
    // One "Reference" per object that reference clones written here
    // reference, in the form FBX files use: a name ("Reference_1", ...) and
    // "Internal", a block with "Object" (its id and full name) and
    // "DocumentPath" (its document's name), and one "Clone" with the id of
    // each of its clones. (FBX files also name the reference after an object
    // record's subtype, "ReferenceTo" and the reference's name; that form is
    // read but not written: readers of other tools take an object's name from
    // the next to last value of its record and fail on such records.)
    Comments(" Document References");
    mFile.FieldWriteBegin("References");
    mFile.FieldWriteBlockBegin();
    // The list fixes the order in which references are numbered, while the map only finds the
    // clones. Walking the map instead would give an order that can change from run to run.
    std::vector<const KFbxObject*> referenced;
    std::unordered_map<const KFbxObject*, std::vector<const KFbxObject*>> clones;
    for (const KFbxObject* o : mObjects)
        if (const KFbxObject* ref = ReferencedBy(*o)) {
            // An empty list means that this object is met for the first time. With clones a1, b1,
            // a2 of objects a and b, "Reference_1" gets a with clones a1 and a2, and "Reference_2"
            // gets b with b1.
            auto& list = clones[ref];
            if (list.empty()) referenced.push_back(ref);
            list.push_back(o);
        }
    int n = 0;
    for (const KFbxObject* ref : referenced) {
        mFile.FieldWriteBegin("Reference");
        mFile.FieldWriteS("Reference_" + std::to_string(++n));
        mFile.FieldWriteS("Internal");
        mFile.FieldWriteBlockBegin();
        mFile.FieldWriteBegin("Object");
        mFile.FieldWriteLL(Id(ref));
        mFile.FieldWriteS(FullName(*ref));
        mFile.FieldWriteEnd();
        const KFbxDocument* d = ref->GetDocument();
        mFile.FieldWriteS("DocumentPath", d ? d->GetName() : "");
        for (const KFbxObject* c : clones[ref]) mFile.FieldWriteLL("Clone", Id(c));
        mFile.FieldWriteBlockEnd();
        mFile.FieldWriteEnd();
    }
    mFile.FieldWriteBlockEnd();
    mFile.FieldWriteEnd();
}

// Builds the "Class::Name" text of an object. A generic object uses the name class it was read
// with and only its bare name when that is empty; others use the prefix of their class, or the
// record type when there is none. It must agree with the name written in the object's own record.
std::string Fbx7DocumentWriter::FullName(const KFbxObject& o) const {
    if (o.Is<KFbxGenericObject>()) {
        const auto& g = static_cast<const KFbxGenericObject&>(o);
        return g.GetNameClass().empty() ? std::string(o.GetName()) : g.GetNameClass() + "::" + o.GetName();
    }
    std::string prefix = o.GetClassId().GetObjectTypePrefix();
    if (prefix.empty()) prefix = RecordType(o) + "::";
    return prefix + o.GetName();
}

// Describes the types found by Collect: how many objects there are and the default values of their
// classes. The templates matter for the objects that follow, because WriteProperties70 leaves out
// values equal to them, and a reader can only fill these in from here.
void Fbx7DocumentWriter::WriteDefinitions() {
    Comments(" Object definitions");
    mFile.FieldWriteBegin("Definitions");
    mFile.FieldWriteBlockBegin();
    mFile.FieldWriteI("Version", 100);
    mFile.FieldWriteI("Count", int32_t(mObjects.size()));
    for (const TypeEntry& e : mTypes) {
        mFile.FieldWriteBegin("ObjectType");
        mFile.FieldWriteS(e.typeName);
        mFile.FieldWriteBlockBegin();
        mFile.FieldWriteI("Count", int32_t(e.objects.size()));
        for (const KFbxObject* s : e.classSamples) {
            KFbxProperty root = s->GetClassRootProperty();
            // A class without properties gets no template; an empty one would tell a reader
            // nothing.
            if (!root.IsValid() || root.GetChildCount() == 0) continue;
            mFile.FieldWriteBegin("PropertyTemplate");
            mFile.FieldWriteS(s->GetClassId().GetName());
            mFile.FieldWriteBlockBegin();
            // Set by WriteTemplateProperties when it opens "Properties70". The two closing calls
            // must follow only in that case, or they would close the template record itself.
            bool begun = false;
            WriteTemplateProperties(mFile, root, begun);
            if (begun) {
                mFile.FieldWriteBlockEnd();
                mFile.FieldWriteEnd();
            }
            mFile.FieldWriteBlockEnd();
            mFile.FieldWriteEnd();
        }
        mFile.FieldWriteBlockEnd();
        mFile.FieldWriteEnd();
    }
    mFile.FieldWriteBlockEnd();
    mFile.FieldWriteEnd();
}

void Fbx7DocumentWriter::WriteObjects() {
    Comments(" Object properties");
    mFile.FieldWriteBegin("Objects");
    mFile.FieldWriteBlockBegin();
    for (KFbxObject* o : mObjects) WriteObject(*o);
    mFile.FieldWriteBlockEnd();
    mFile.FieldWriteEnd();
}

// Opens the record with its id, full name and subtype and leaves the block open; WriteObject
// closes both at its end. Every path after this call has to reach those closing calls.
void Fbx7DocumentWriter::WriteObjectHeader(const KFbxObject& o, const char* recordName) {
    mFile.FieldWriteBegin(recordName);
    mFile.FieldWriteLL(Id(&o));
    std::string prefix = o.GetClassId().GetObjectTypePrefix();
    if (prefix.empty()) prefix = std::string(recordName) + "::";
    mFile.FieldWriteS(prefix + o.GetName());
    // The subtype is left empty when it would repeat the record name, but the value itself is
    // still written, since readers count the three values in front of the block.
    const char* sub = o.GetTypeName();
    mFile.FieldWriteS(sub && std::strcmp(sub, recordName) != 0 ? sub : "");
    mFile.FieldWriteBlockBegin();
}

void Fbx7DocumentWriter::WriteObjectFlags(const KFbxObject& o) {
    // Only the lower 20 bits are saved; higher ones do not reach the file. An object without any
    // of them gets no record, apart from the clone case below.
    const uint32_t bits = o.GetObjectFlags() & 0xFFFFFu;
    // A reference clone starts from its referenced object's flags: 0 is
    // written when those are not 0.
    const KFbxObject* ref = ReferencedBy(o);
    if (bits || (ref && (ref->GetObjectFlags() & 0xFFFFFu)))
        mFile.FieldWriteI("ObjectFlags", int32_t(bits));
}

// Picks the body by the object's class, with the first matching branch winning. The order of the
// tests matters: narrower kinds must stand before wider ones, such as layered textures before
// textures and meshes and surfaces before the general geometry case. Whether properties come first
// or last differs by branch and is part of the layout.
void Fbx7DocumentWriter::WriteObject(KFbxObject& o) {
    const std::string type = RecordType(o);
    if (o.Is<KFbxGenericObject>()) {
        // Written back as read: type, name class, subtype, the body records
        // with the properties and flags where they stood.
        const auto& g = static_cast<const KFbxGenericObject&>(o);
        mFile.FieldWriteBegin(type.c_str());
        mFile.FieldWriteLL(Id(&o));
        mFile.FieldWriteS(g.GetNameClass().empty() ? std::string(o.GetName()) : g.GetNameClass() + "::" + o.GetName());
        mFile.FieldWriteS(g.GetRecordSubType());
        mFile.FieldWriteBlockBegin();
        // The place of the properties within the body, with a negative index counting as 0. For a
        // body of five records and index 2, records 0 and 1 come first, then the properties and
        // flags, then records 2 to 4. An index beyond the end puts the properties last.
        const size_t at = size_t(std::max(0, g.GetPropertiesIndex()));
        WriteRecords(mFile, g.GetBody(), 0, at);
        WriteProperties70(mFile, o, true, {}, ReferencedBy(o), &mWalkCache);
        WriteObjectFlags(o);
        WriteRecords(mFile, g.GetBody(), at, g.GetBody().size());
        mFile.FieldWriteBlockEnd();
        mFile.FieldWriteEnd();
        return;
    }
    WriteObjectHeader(o, type.c_str());
    // The usual pair of properties and flags, as a function because each branch needs it at a
    // different point among its records.
    auto props = [&] {
        WriteProperties70(mFile, o, true, {}, ReferencedBy(o), &mWalkCache);
        WriteObjectFlags(o);
    };
    if (auto* n = o.Is<KFbxNode>() ? static_cast<KFbxNode*>(&o) : nullptr) {
        // Pivots and limits live outside the properties and are copied into them here. After
        // props() it would be too late, and the file would hold old values.
        n->UpdatePropertiesFromPivotsAndLimits();
        mFile.FieldWriteI("Version", 232);
        props();
        WriteModel(*n);
    } else if (o.Is<KFbxShape>()) {
        // A channel's target: offsets from the geometry the channel's blend
        // shape deforms.
        props();
        mFile.FieldWriteI("Version", 100);
        auto& shape = static_cast<KFbxShape&>(o);
        const KFbxBlendShapeChannel* ch = ChannelOf(shape);
        if (ch) WriteShapeOffsets(*ch->GetBlendShape()->GetGeometry(), shape);
    } else if (o.Is<KFbxMesh>()) {
        props();
        WriteMesh(static_cast<KFbxMesh&>(o));
    } else if (o.Is<KFbxNurbsCurve>() || o.Is<KFbxNurbsSurface>() || o.Is<KFbxNurb>() || o.Is<KFbxPatch>() ||
               o.Is<KFbxTrimNurbsSurface>() || o.Is<KFbxBoundary>()) {
        props();
        WriteSurface(static_cast<KFbxGeometry&>(o));
    } else if (type == "NodeAttribute" || type == "Geometry") {
        props();
        WriteNodeAttribute(o);
    } else if (o.Is<KFbxSurfaceMaterial>()) {
        mFile.FieldWriteI("Version", 102);
        // The shading model and the multilayer setting are written as records of their own ahead
        // of the properties; the properties then follow with whatever differs from the template.
        mFile.FieldWriteS("ShadingModel", static_cast<KFbxSurfaceMaterial&>(o).ShadingModel().Get().c_str());
        mFile.FieldWriteI("MultiLayer", static_cast<KFbxSurfaceMaterial&>(o).MultiLayer().Get() ? 1 : 0);
        props();
    } else if (o.Is<KFbxLayeredTexture>()) {
        props();
        auto& lt = static_cast<KFbxLayeredTexture&>(o);
        if (lt.GetLayerCount() > 0) {
            mFile.FieldWriteBegin("BlendModes");
            for (int i = 0; i < lt.GetLayerCount(); ++i) {
                // Stays 0 if the layer has no blend mode to give, so that there is still one
                // number per layer and the positions keep matching the layers.
                int m = 0;
                lt.GetTextureBlendMode(i, m);
                mFile.FieldWriteI(int32_t(m));
            }
            mFile.FieldWriteEnd();
        }
    } else if (o.Is<KFbxTexture>()) {
        WriteTexture(static_cast<KFbxTexture&>(o));
    } else if (o.Is<KFbxVideo>()) {
        WriteVideo(static_cast<KFbxVideo&>(o));
    } else if (o.Is<KFbxBlendShape>()) {
        mFile.FieldWriteI("Version", 100);
        props();
    } else if (o.Is<KFbxBlendShapeChannel>()) {
        auto& ch = static_cast<KFbxBlendShapeChannel&>(o);
        mFile.FieldWriteI("Version", 100);
        props();
        mFile.FieldWriteD("DeformPercent", ch.DeformPercent().Get<double>());
        // The full weights go out as a list even when it is empty, so a reader finds the record in
        // every channel.
        const std::vector<double>& w = ch.GetTargetShapeFullWeights();
        mFile.FieldWriteBegin("FullWeights");
        mFile.FieldWriteArrayD(int(w.size()), w.data());
        mFile.FieldWriteEnd();
    } else if (o.Is<KFbxSkin>()) {
        mFile.FieldWriteI("Version", 100);
        props();
        auto& skin = static_cast<KFbxSkin&>(o);
        // The record name is spelled the way FBX files spell it. Correcting it would create a
        // record that readers do not look for.
        mFile.FieldWriteD("Link_DeformAcuracy", skin.GetDeformAccuracy());
        if (skin.IsSkinningTypeSet()) mFile.FieldWriteS("SkinningType", KFbxSkin::SkinningTypeText(skin.GetSkinningType()));
        // Blend weights come as two parallel lists, control point indices and values. A skin
        // without indices gets neither record.
        if (!skin.GetBlendIndices().empty()) {
            std::vector<int32_t> idx(skin.GetBlendIndices().begin(), skin.GetBlendIndices().end());
            mFile.FieldWriteBegin("Indexes");
            mFile.FieldWriteArrayI(int(idx.size()), idx.data());
            mFile.FieldWriteEnd();
            mFile.FieldWriteBegin("BlendWeights");
            mFile.FieldWriteArrayD(int(skin.GetBlendWeights().size()), skin.GetBlendWeights().data());
            mFile.FieldWriteEnd();
        }
    } else if (o.Is<KFbxCluster>()) {
        mFile.FieldWriteI("Version", 100);
        props();
        WriteCluster(static_cast<KFbxCluster&>(o));
    } else if (o.Is<KFbxPose>()) {
        WritePose(static_cast<KFbxPose&>(o));
    } else if (o.Is<KFbxAnimStack>()) {
        // A stack's own span is always written: readers give it precedence
        // over the take's, so the span read back is the stack's.
        WriteProperties70(mFile, o, true, {"LocalStart", "LocalStop", "ReferenceStart", "ReferenceStop"},
                          ReferencedBy(o));
        WriteObjectFlags(o);
        WriteThumbnailRecord(mFile, static_cast<KFbxAnimStack&>(o).GetThumbnail());
    } else if (o.Is<KFbxAnimCurve>()) {
        props();
        // The curve writes its keys itself; only the record around them and the properties are
        // handled here.
        static_cast<KFbxAnimCurve&>(o).Store(mFile);
    } else if (o.Is<KFbxThumbnail>()) {
        WriteThumbnailBody(mFile, static_cast<KFbxThumbnail&>(o));
        WriteObjectFlags(o);
    } else {
        // Objects without a body of their own, such as animation layers and curve nodes, are
        // complete with their properties; the rest of their meaning lies in the connections.
        props();
    }
    mFile.FieldWriteBlockEnd();
    mFile.FieldWriteEnd();
}

// Writes what a model record holds besides its properties. A shading mode without a letter leaves
// "Shading" out, rather than writing an empty character.
void Fbx7DocumentWriter::WriteModel(KFbxNode& n) {
    mFile.FieldWriteI("MultiLayer", 0);
    mFile.FieldWriteI("MultiTake", 0);
    const char letter = ShadingModeLetter(n.GetShadingMode());
    if (letter) mFile.FieldWriteC("Shading", letter);
    mFile.FieldWriteS("Culling", CullingText(n.GetCulling()));
}

// Covers the attributes that have no surface data. Lights and cameras keep their settings in the
// properties, which were written before; the records here are fixed ones and a few values that
// have a record of their own. Other attributes get only their type flags.
void Fbx7DocumentWriter::WriteNodeAttribute(KFbxObject& a) {
    const std::vector<std::string> flags = a.GetTypeFlags();
    if (!flags.empty()) {
        mFile.FieldWriteBegin("TypeFlags");
        for (const std::string& s : flags) mFile.FieldWriteS(s);
        mFile.FieldWriteEnd();
    }
    if (a.Is<KFbxCamera>()) {
        auto& c = static_cast<KFbxCamera&>(a);
        mFile.FieldWriteI("GeometryVersion", 124);
        const fbxDouble3 pos = c.Position().Get();
        const fbxDouble3 up = c.UpVector().Get();
        const fbxDouble3 look = c.InterestPosition().Get();
        mFile.FieldWrite3D("Position", pos.mData);
        mFile.FieldWrite3D("Up", up.mData);
        mFile.FieldWrite3D("LookAt", look.mData);
        mFile.FieldWriteI("ShowInfoOnMoving", 1);
        mFile.FieldWriteI("ShowAudio", 0);
        const double audio[3] = {0.0, 1.0, 0.0};
        mFile.FieldWrite3D("AudioColor", audio);
        mFile.FieldWriteD("CameraOrthoZoom", c.OrthoZoom().Get());
    } else if (a.Is<KFbxLight>()) {
        mFile.FieldWriteI("GeometryVersion", 124);
    } else if (a.Is<KFbxCameraSwitcher>()) {
        auto& sw = static_cast<KFbxCameraSwitcher&>(a);
        // The name of the node that holds the switcher is preferred; the switcher's own name
        // serves when it hangs on no node.
        const KFbxNode* node = sw.GetNode(0);
        mFile.FieldWriteI("Version", 101);
        mFile.FieldWriteS("Name", node ? node->GetName() : sw.GetName());
        mFile.FieldWriteI("CameraId", sw.CameraIndex().Get());
        mFile.FieldWriteS("CameraName", "");
        mFile.FieldWriteBegin("CameraIndexName");
        mFile.FieldWriteEnd();
    }
}

// Writes points, polygon corners, edges, layer elements and shapes, in this order. Large arrays
// are not copied: the field file reads them from the document, possibly from other threads and
// until the flush at the end of Write, so the mesh must not change before that.
void Fbx7DocumentWriter::WriteMesh(KFbxMesh& m) {
    const int n = m.GetControlPointsCount();
    if (n <= 0) {
        // No geometry, but its layers (even empty ones) still go back out.
        if (m.GetLayerCount() > 0) {
            mFile.FieldWriteI("GeometryVersion", 124);
            WriteLayerElements(m);
        }
        return;
    }
    // The subdivision records are written only for a smoothness above 1; without them a reader
    // falls back on its own defaults.
    if (m.GetSmoothness() > 1) {
        mFile.FieldWriteI("Smoothness", m.GetSmoothness());
        mFile.FieldWriteI("PreviewDivisionLevels", m.GetPreviewDivisionLevels());
        mFile.FieldWriteI("RenderDivisionLevels", m.GetRenderDivisionLevels());
        mFile.FieldWriteI("DisplaySubdivisions", m.GetDisplaySubdivisions() ? 1 : 0);
        mFile.FieldWriteI("BoundaryRule", m.GetBoundaryRule());
        mFile.FieldWriteI("PreserveBorders", m.GetPreserveBorders() ? 1 : 0);
        mFile.FieldWriteI("PreserveHardEdges", m.GetPreserveHardEdges() ? 1 : 0);
        mFile.FieldWriteI("PropagateEdgeHardness", m.GetPropagateEdgeHardness() ? 1 : 0);
    }
    const KFbxVector4* cp = m.GetControlPoints();
    const bool pivot = m.HasPivot();
    const KFbxXMatrix pm = m.GetPivot();
    mFile.FieldWriteBegin("Vertices");
    // A pivot is not written as such but applied to the points, which needs a packed copy of x, y
    // and z. The copy is a local vector, so this branch must not switch on the in-place reading
    // used below.
    if (pivot || !cp || n <= 0) {
        std::vector<double> v(std::size_t(std::max(n, 0)) * 3);
        for (int i = 0; i < n; ++i) {
            KFbxVector4 p = cp[i];
            if (pivot) p = pm.MultT(p);
            v[3 * i] = p[0];
            v[3 * i + 1] = p[1];
            v[3 * i + 2] = p[2];
        }
        mFile.FieldWriteArrayD(int(v.size()), v.data());
    } else {
        // x, y and z of each point, read at the point stride (no packed copy),
        // in place by the deflating threads until the write ends.
        mFile.SetArrayDataKept(true);
        // Takes three doubles from each point and then jumps to the next by the size of the whole
        // vector, so the fourth component stays out of the file.
        mFile.FieldWriteArrayD(n, reinterpret_cast<const double*>(cp), 3, int(sizeof(KFbxVector4)));
        mFile.SetArrayDataKept(false);
    }
    mFile.FieldWriteEnd();

    // Straight from the polygon table: a vertex reference outside the list reads -1,
    // as the one-by-one accessor answers. The record layer asks for the list a
    // piece at a time (no copy of it where it can), from its threads too: a
    // table of where every 1000th entry starts lets any piece start at once.
    const KFbxMesh::PolygonDef* defs = m.GetPolygonDefs();
    const int* verts = m.GetPolygonVertices();
    const long long vertCount = m.GetPolygonVertexCount();
    const int polygons = m.GetPolygonCount();
    struct Start {
        // Polygon and corner within it at which one stretch of the list begins.
        int polygon, vertex;
    };
    constexpr long long kEvery = 1000;  // not a divisor of the pieces: they start inside a stretch
    auto starts = std::make_shared<std::vector<Start>>();
    // Counted in 64 bits, as the sum over all polygons can pass the range of int before the check
    // further down.
    long long listSize = 0;
    for (int p = 0; p < polygons; ++p) {
        const int size = std::max(defs[p].mSize, 0);
        // Adds an entry for each multiple of 1000 that falls into this polygon; a very large
        // polygon can hold several. With triangles only, entry 1000 is corner 1 of polygon 333,
        // because the polygons before it hold 999 corners. Empty polygons add nothing.
        while (static_cast<long long>(starts->size()) * kEvery < listSize + size)
            starts->push_back(Start{p, int(static_cast<long long>(starts->size()) * kEvery - listSize)});
        listSize += size;
    }
    // Everything is captured by value, and the table is held by a shared pointer: a copy of this
    // function may still run after WriteMesh has returned. It changes nothing outside its own
    // output, so several threads can fill different pieces at once.
    const auto fill = [defs, verts, vertCount, starts](uint64_t first, uint64_t n, int32_t* to) {
        const Start& s = (*starts)[size_t(first / kEvery)];
        int p = s.polygon, k = s.vertex;
        // Walks from the start of the stretch to the wanted entry, at most 999 corners. For
        // triangles and first = 1500 it starts at polygon 333, corner 1, skips its 2 remaining
        // corners, then 498 more, and arrives at polygon 500, corner 0.
        for (uint64_t skip = first % kEvery; skip > 0;) {
            const uint64_t left = uint64_t(std::max(defs[p].mSize, 0) - k);
            if (skip < left) {
                k += int(skip);
                break;
            }
            skip -= left;
            ++p;
            k = 0;
        }
        for (uint64_t i = 0; i < n; ++i) {
            // A loop and not a single step, since several empty polygons can follow one another.
            // It stays within the table because the caller asks only for entries below the counted
            // total.
            while (k >= defs[p].mSize) {
                ++p;
                k = 0;
            }
            const int size = defs[p].mSize;
            const long long at = static_cast<long long>(defs[p].mIndex) + k;
            const int idx = at >= 0 && at < vertCount ? verts[at] : -1;
            // The last corner of a polygon is stored as the negative of its index plus 1, which
            // marks where the polygon ends. A triangle 0, 1, 2 becomes 0, 1, -3; adding 1 makes
            // the mark work for point 0 too.
            to[i] = k == size - 1 ? -(idx + 1) : idx;
            ++k;
        }
    };
    mFile.FieldWriteBegin("PolygonVertexIndex");
    // A list longer than an array may be asks for -1 entries, which the record
    // layer refuses with its error.
    mFile.FieldWriteArrayFilledI(listSize <= INT32_MAX ? int(listSize) : -1, fill);
    mFile.FieldWriteEnd();
    // Edges are fetched one by one into a local copy, and a mesh without edges gets no record.
    if (m.GetMeshEdgeCount() > 0) {
        std::vector<int32_t> e(std::size_t(m.GetMeshEdgeCount()));
        for (int i = 0; i < m.GetMeshEdgeCount(); ++i) e[i] = m.GetMeshEdgeAt(i);
        mFile.FieldWriteBegin("Edges");
        mFile.FieldWriteArrayI(int(e.size()), e.data());
        mFile.FieldWriteEnd();
    }
    mFile.FieldWriteI("GeometryVersion", 124);
    // Layer elements follow the points and polygons they refer to, and the shapes that have no
    // channel close the record.
    WriteLayerElements(m);
    WriteShapes(m);
}

namespace {
const char* NurbTypeText(KFbxNurb::ENurbType t) {
    // Whatever is neither open nor closed is called periodic, so a new form added to the
    // enumeration would have to be handled here as well.
    return t == KFbxNurb::eOPEN ? "Open" : t == KFbxNurb::eCLOSED ? "Closed" : "Periodic";
}
void WriteTwoInts(KFbx& f, const char* name, int a, int b) {
    f.FieldWriteBegin(name);
    f.FieldWriteI(a);
    f.FieldWriteI(b);
    f.FieldWriteEnd();
}
void WriteDoubles(KFbx& f, const char* name, const double* v, int n) {
    f.FieldWriteBegin(name);
    f.FieldWriteArrayD(n, v);
    f.FieldWriteEnd();
}
// Control points as x, y, z, w (w the rational weight) or x, y, z.
std::vector<double> PointArray(const KFbxGeometryBase& g, bool withW) {
    // Makes a packed copy, 4 or 3 doubles per point: 16 points give 64 values with weights and 48
    // without. The caller must keep the vector until the array is written.
    std::vector<double> v;
    const int n = g.GetControlPointsCount();
    v.reserve(std::size_t(n) * (withW ? 4 : 3));
    for (int i = 0; i < n; ++i) {
        const KFbxVector4& p = g.GetControlPoints()[i];
        for (int k = 0; k < (withW ? 4 : 3); ++k) v.push_back(p[k]);
    }
    return v;
}
// Order, form, dimensions, step, points and knots of both surface kinds.
template <class S>
void WriteNurbsSurfaceRecords(KFbx& f, const S& s, bool oldNurb) {
    // One body serves the older and the newer surface class. They differ in a few record names, in
    // the version, in the names of the form getters and in the multiplicities, which only the
    // older class writes.
    f.FieldWriteI(oldNurb ? "NurbVersion" : "NurbsSurfaceVersion", oldNurb ? 200 : 100);
    f.FieldWriteBegin("SurfaceDisplay");
    f.FieldWriteI(s.GetSurfaceMode());
    f.FieldWriteI(s.GetUStep());
    f.FieldWriteI(s.GetVStep());
    f.FieldWriteEnd();
    WriteTwoInts(f, oldNurb ? "NurbOrder" : "NurbsSurfaceOrder", s.GetUOrder(), s.GetVOrder());
    WriteTwoInts(f, "Dimensions", s.GetUCount(), s.GetVCount());
    WriteTwoInts(f, "Step", s.GetUStep(), s.GetVStep());
    f.FieldWriteBegin("Form");
    // Decided at compile time, because each class has only its own pair of getters and the other
    // branch would not compile for it.
    if constexpr (std::is_same_v<S, KFbxNurb>) {
        f.FieldWriteS(NurbTypeText(s.GetNurbUType()));
        f.FieldWriteS(NurbTypeText(s.GetNurbVType()));
    } else {
        f.FieldWriteS(NurbTypeText(s.GetNurbsUType()));
        f.FieldWriteS(NurbTypeText(s.GetNurbsVType()));
    }
    f.FieldWriteEnd();
    const std::vector<double> pts = PointArray(s, true);
    WriteDoubles(f, "Points", pts.data(), int(pts.size()));
    if constexpr (std::is_same_v<S, KFbxNurb>) {
        // The cast is needed because the multiplicity getters are not const; the arrays are only
        // read. Each has one entry per control point in its direction, and a missing one is simply
        // left out.
        auto& m = const_cast<KFbxNurb&>(s);
        if (m.GetUMultiplicityVector()) {
            f.FieldWriteBegin("MultiplicityU");
            f.FieldWriteArrayI(s.GetUCount(), m.GetUMultiplicityVector());
            f.FieldWriteEnd();
        }
        if (m.GetVMultiplicityVector()) {
            f.FieldWriteBegin("MultiplicityV");
            f.FieldWriteArrayI(s.GetVCount(), m.GetVMultiplicityVector());
            f.FieldWriteEnd();
        }
    }
    WriteDoubles(f, "KnotVectorU", s.GetUKnotVector(), s.GetUKnotCount());
    WriteDoubles(f, "KnotVectorV", s.GetVKnotVector(), s.GetVKnotCount());
}
}  // namespace

// Each kind has its own branch and returns at the end of it. What reaches the end without a match
// is written as a boundary, so a new kind added in WriteObject needs a branch here too.
void Fbx7DocumentWriter::WriteSurface(KFbxGeometry& g) {
    // The records the reader reads back for each kind, in the order current
    // exporters write them.
    if (g.Is<KFbxNurbsCurve>()) {
        auto& c = static_cast<KFbxNurbsCurve&>(g);
        mFile.FieldWriteI("GeometryVersion", 124);
        mFile.FieldWriteS("Type", "NurbsCurve");
        mFile.FieldWriteI("NurbsCurveVersion", 100);
        mFile.FieldWriteI("Order", c.GetOrder());
        mFile.FieldWriteI("Dimension", int(c.GetDimension()));
        const KFbxNurbsCurve::EType t = c.GetType();
        mFile.FieldWriteS("Form", t == KFbxNurbsCurve::eCLOSED ? "Closed" : t == KFbxNurbsCurve::ePERIODIC ? "Periodic" : "Open");
        mFile.FieldWriteI("Rational", c.IsRational() ? 1 : 0);
        const std::vector<double> pts = PointArray(c, true);
        WriteDoubles(mFile, "Points", pts.data(), int(pts.size()));
        WriteDoubles(mFile, "KnotVector", c.GetKnotVector(), c.GetKnotCount());
        WriteLayerElements(g);
        return;
    }
    if (g.Is<KFbxNurbsSurface>()) {
        auto& s = static_cast<KFbxNurbsSurface&>(g);
        mFile.FieldWriteS("Type", "NurbsSurface");
        WriteNurbsSurfaceRecords(mFile, s, false);
        mFile.FieldWriteI("GeometryVersion", 124);
        WriteLayerElements(g);
        WriteShapes(g);
        // Written after the layer elements and shapes and only for this kind of surface.
        mFile.FieldWriteI("FlipNormals", s.GetFlipNormals() ? 1 : 0);
        return;
    }
    if (g.Is<KFbxNurb>()) {
        mFile.FieldWriteS("Type", "Nurb");
        WriteNurbsSurfaceRecords(mFile, static_cast<KFbxNurb&>(g), true);
        mFile.FieldWriteI("GeometryVersion", 124);
        WriteLayerElements(g);
        WriteShapes(g);
        return;
    }
    if (g.Is<KFbxPatch>()) {
        auto& p = static_cast<KFbxPatch&>(g);
        mFile.FieldWriteS("Type", "Patch");
        mFile.FieldWriteI("PatchVersion", 100);
        mFile.FieldWriteBegin("SurfaceDisplay");
        mFile.FieldWriteI(p.GetSurfaceMode());
        mFile.FieldWriteI(p.GetUStep());
        mFile.FieldWriteI(p.GetVStep());
        mFile.FieldWriteEnd();
        mFile.FieldWriteBegin("PatchType");
        mFile.FieldWriteS(KFbxPatch::TypeText(p.GetPatchUType()));
        mFile.FieldWriteS(KFbxPatch::TypeText(p.GetPatchVType()));
        mFile.FieldWriteEnd();
        WriteTwoInts(mFile, "Dimensions", p.GetUCount(), p.GetVCount());
        WriteTwoInts(mFile, "Step", p.GetUStep(), p.GetVStep());
        WriteTwoInts(mFile, "Closed", p.GetUClosed(), p.GetVClosed());
        WriteTwoInts(mFile, "UCapped", p.GetUCappedBottom(), p.GetUCappedTop());
        WriteTwoInts(mFile, "VCapped", p.GetVCappedBottom(), p.GetVCappedTop());
        // Patches are written without weights, so their points have three values each and not four
        // as for the NURBS kinds.
        const std::vector<double> pts = PointArray(p, false);
        WriteDoubles(mFile, "Points", pts.data(), int(pts.size()));
        mFile.FieldWriteI("GeometryVersion", 124);
        WriteLayerElements(g);
        WriteShapes(g);
        return;
    }
    if (g.Is<KFbxTrimNurbsSurface>()) {
        // A trimmed surface holds no points of its own here; the surface and the boundaries it
        // consists of are objects joined to it through connections.
        mFile.FieldWriteI("TrimmedNurbVersion", 100);
        mFile.FieldWriteS("Type", "TrimNurbsSurface");
        mFile.FieldWriteI("GeometryVersion", 124);
        WriteLayerElements(g);
        return;
    }
    // Boundary: its curves are its sources.
    mFile.FieldWriteI("GeometryVersion", 124);
    mFile.FieldWriteS("Type", "Boundary");
    mFile.FieldWriteI("BoundaryVersion", 100);
}

// Handles the shapes that no blend-shape channel holds, which after the conversion in Write are
// those it did not take. They are nested in the geometry's record and so have no id and no
// connections.
void Fbx7DocumentWriter::WriteShapes(KFbxGeometry& m) {
    for (int si = 0; si < m.GetShapeCount(); ++si) {
        KFbxShape* shape = m.GetShape(si);
        if (!shape || ChannelOf(*shape)) continue;  // written as an object of its own
        // The name in the geometry's list is used first, as the same shape can be listed under a
        // name other than its own.
        const char* name = m.GetShapeName(si);
        mFile.FieldWriteBegin("Shape");
        mFile.FieldWriteS(name ? name : shape->GetName());
        mFile.FieldWriteBlockBegin();
        WriteShapeOffsets(m, *shape);
        mFile.FieldWriteBlockEnd();
        mFile.FieldWriteEnd();
    }
}

// Writes a shape as the difference from its geometry: the indices of the moved points and, in the
// same order, three offsets for each. A point 3 that moves from (1, 0, 0) to (1, 2, 0) gives index
// 3 and offset 0, 2, 0. It serves both shape objects and nested shapes.
void Fbx7DocumentWriter::WriteShapeOffsets(const KFbxGeometry& m, const KFbxShape& shape) {
    const int n = m.GetControlPointsCount();
    const KFbxVector4* base = m.GetControlPoints();
    const KFbxXMatrix pm = m.GetPivot();
    const bool pivot = m.HasPivot();
    // Both the shape's and the geometry's points go through the pivot, because WriteMesh writes
    // the points with the pivot applied. Offsets taken without it would not fit them.
    auto through = [&](const KFbxVector4& v) { return pivot ? pm.MultT(v) : v; };
    // Layer-0 normals by control point or by polygon vertex also get offsets.
    const KFbxLayer* layer0 = m.GetLayerCount() > 0 ? m.GetLayer(0) : nullptr;
    const KFbxLayerElementNormal* meshNormals = layer0 ? layer0->GetNormals() : nullptr;
    const bool normalsMapped =
        meshNormals && (meshNormals->GetMappingMode() == KFbxLayerElement::eBY_CONTROL_POINT ||
                        meshNormals->GetMappingMode() == KFbxLayerElement::eBY_POLYGON_VERTEX);
    // Normal offsets only for a shape that has normals of its own.
    const KFbxLayerElementArrayTemplate<KFbxVector4>* sn = shape.GetNormals();
    const bool withNormals = normalsMapped && sn != nullptr;
    std::vector<int32_t> idx;
    std::vector<double> off, noff;
    // With a different number of points the two cannot be paired, so no offsets are computed and
    // the fallback below is used.
    if (shape.GetControlPointsCount() == n) {
        const KFbxVector4* sp = shape.GetControlPoints();
        for (int i = 0; i < n; ++i) {
            const KFbxVector4 a = through(sp[i]), b = through(base[i]);
            // The comparison is exact: a point that moved by the smallest amount is kept, and only
            // truly unmoved ones are left out. Normals are looked at only for moved points, so the
            // lists stay parallel.
            if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) continue;
            idx.push_back(i);
            off.insert(off.end(), {a[0] - b[0], a[1] - b[1], a[2] - b[2]});
            if (withNormals) {
                const KFbxVector4 sv = i < sn->GetCount() ? sn->GetAt(i) : KFbxVector4();
                const KFbxVector4 mv =
                    i < meshNormals->GetDirectArray().GetCount() ? meshNormals->GetDirectArray().GetAt(i) : KFbxVector4();
                noff.insert(noff.end(), {sv[0] - mv[0], sv[1] - mv[1], sv[2] - mv[2]});
            }
        }
    }
    // A shape that moves nothing still gets one entry, point 0 with a zero offset, so that none of
    // the arrays is empty.
    if (idx.empty()) {
        idx.push_back(0);
        off.assign(3, 0.0);
        if (withNormals) noff.assign(3, 0.0);
    }
    mFile.FieldWriteBegin("Indexes");
    mFile.FieldWriteArrayI(int(idx.size()), idx.data());
    mFile.FieldWriteEnd();
    mFile.FieldWriteBegin("Vertices");
    mFile.FieldWriteArrayD(int(off.size()), off.data());
    mFile.FieldWriteEnd();
    if (withNormals) {
        mFile.FieldWriteBegin("Normals");
        mFile.FieldWriteArrayD(int(noff.size()), noff.data());
        mFile.FieldWriteEnd();
    }
}

namespace {
// Data and index record names of the layer element kinds with plain arrays.
struct ElementRecords {
    const char* data;
    const char* index;
};
// A null name means that the kind has no such record: materials have only indices, smoothing only
// data. The caller tests for null before it writes. Types that are not listed count as textures.
ElementRecords RecordsOf(int type, bool uv) {
    if (uv) return {"UV", "UVIndex"};
    switch (type) {
        case KFbxLayerElement::eNORMAL: return {"Normals", "NormalsIndex"};
        case KFbxLayerElement::eBINORMAL: return {"Binormals", "BinormalsIndex"};
        case KFbxLayerElement::eTANGENT: return {"Tangents", "TangentsIndex"};
        case KFbxLayerElement::eVERTEX_COLOR: return {"Colors", "ColorIndex"};
        case KFbxLayerElement::eMATERIAL: return {nullptr, "Materials"};
        case KFbxLayerElement::ePOLYGON_GROUP: return {"PolygonGroup", nullptr};
        case KFbxLayerElement::eSMOOTHING: return {"Smoothing", nullptr};
        case KFbxLayerElement::eVISIBILITY: return {"Visibility", nullptr};
        case KFbxLayerElement::eEDGE_CREASE: return {"EdgeCrease", nullptr};
        case KFbxLayerElement::eVERTEX_CREASE: return {"VertexCrease", nullptr};
        case KFbxLayerElement::eHOLE: return {"Hole", nullptr};
        case KFbxLayerElement::eUSER_DATA: return {nullptr, "UserDataIndex"};
        default: return {nullptr, "TextureId"};
    }
}

// The elements of an array under a read lock, for bulk writing (released with the
// guard); null when the array is write-locked (its elements then read as zeros one
// by one, as the element accessor gives them).
template <class T>
class ReadLocked {
public:
    explicit ReadLocked(const KFbxLayerElementArrayTemplate<T>& a)
        : mArray(const_cast<KFbxLayerElementArrayTemplate<T>&>(a)) {
        // An empty array is not locked at all, so null from Data means either that there are no
        // elements or that the lock was refused.
        mCount = mArray.GetCount();
        if (mCount > 0) mData = mArray.GetLocked(KFbxLayerElementArray::eREAD_LOCK);
    }
    ~ReadLocked() {
        if (mData) mArray.Release(&mData);
    }
    // A copy would hold the same lock and release it a second time.
    ReadLocked(const ReadLocked&) = delete;
    ReadLocked& operator=(const ReadLocked&) = delete;
    const T* Data() const { return mData; }
    int Count() const { return mCount; }

private:
    KFbxLayerElementArrayTemplate<T>& mArray;
    T* mData = nullptr;
    int mCount = 0;
};

// Writes the array even when it is empty, so callers that do not want an empty record check the
// count first. In-place reading is not switched on here, because the fallback vector and the lock
// both end with this function.
void WriteIntArray(KFbx& f, const char* name, const KFbxLayerElementArrayTemplate<int>& a) {
    ReadLocked<int> locked(a);
    std::vector<int32_t> v;
    const int32_t* data = locked.Data();
    int count = locked.Count();
    if (!data) {
        count = std::max(0, a.GetCount());
        v.resize(std::size_t(count));
        for (int i = 0; i < count; ++i) v[std::size_t(i)] = a.GetAt(i);
        data = v.data();
    }
    f.FieldWriteBegin(name);
    f.FieldWriteArrayI(count, data);
    f.FieldWriteEnd();
}

// The first N doubles of each element of a direct array of T, written without a
// packed copy (the record layer reads them at the element stride).
template <class T, int N>
bool WriteStridedDoubles(KFbx& f, const char* name, const KFbxLayerElementArrayTemplate<T>& a) {
    // The elements are read as plain doubles from their first byte, so the type must be copyable
    // as raw memory and hold at least N of them.
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= N * sizeof(double));
    ReadLocked<T> locked(a);
    // Returns before anything is written, so the caller is free to go another way. An empty array
    // ends here as well.
    if (!locked.Data()) return false;
    f.FieldWriteBegin(name);
    // The document's array stays as it is until the write ends: read in place.
    f.SetArrayDataKept(true);
    f.FieldWriteArrayD(locked.Count(), reinterpret_cast<const double*>(locked.Data()), N, int(sizeof(T)));
    f.SetArrayDataKept(false);
    f.FieldWriteEnd();
    return true;
}

template <class T>
void WriteBoolArray(KFbx& f, const char* name, const KFbxLayerElementArrayTemplate<T>& a) {
    // A plain array is used because std::vector<bool> packs its values into bits and has no
    // pointer to bool to hand over.
    std::unique_ptr<bool[]> raw(new bool[std::size_t(a.GetCount()) + 1]);
    for (int i = 0; i < a.GetCount(); ++i) raw[i] = a.GetAt(i) != T{};
    f.FieldWriteBegin(name);
    f.FieldWriteArrayB(a.GetCount(), raw.get());
    f.FieldWriteEnd();
}

// Writes the data record of one element, reading the array by the element's own type. The casts
// depend on that type being right, so WriteLayerElements first checks that the element fits its
// slot. The indices are not written here but by the caller.
void WriteElementData(KFbx& f, const KFbxLayerElement& e, bool uv) {
    const int type = e.GetType();
    const ElementRecords r = RecordsOf(type, uv);
    std::vector<double> d;
    switch (type) {
        case KFbxLayerElement::eNORMAL:
        case KFbxLayerElement::eBINORMAL:
        case KFbxLayerElement::eTANGENT: {
            // x, y, z of each four-double vector, straight from the array.
            const auto& a = static_cast<const KFbxLayerElementTemplate<KFbxVector4>&>(e).GetDirectArray();
            if (r.data && WriteStridedDoubles<KFbxVector4, 3>(f, r.data, a)) return;
            for (int i = 0; i < a.GetCount(); ++i) {
                const KFbxVector4 v = a.GetAt(i);
                d.insert(d.end(), {v[0], v[1], v[2]});
            }
            return;
        }
        case KFbxLayerElement::eVERTEX_COLOR: {
            const auto& a = static_cast<const KFbxLayerElementVertexColor&>(e).GetDirectArray();
            if (r.data && WriteStridedDoubles<KFbxColor, 4>(f, r.data, a)) return;
            for (int i = 0; i < a.GetCount(); ++i) {
                const KFbxColor c = a.GetAt(i);
                d.insert(d.end(), {c.mRed, c.mGreen, c.mBlue, c.mAlpha});
            }
            break;
        }
        case KFbxLayerElement::eUV: {
            const auto& a = static_cast<const KFbxLayerElementUV&>(e).GetDirectArray();
            if (r.data && WriteStridedDoubles<KFbxVector2, 2>(f, r.data, a)) return;
            for (int i = 0; i < a.GetCount(); ++i) {
                const KFbxVector2 v = a.GetAt(i);
                d.insert(d.end(), {v[0], v[1]});
            }
            return;
        }
        case KFbxLayerElement::eEDGE_CREASE:
        case KFbxLayerElement::eVERTEX_CREASE: {
            const auto& a = static_cast<const KFbxLayerElementCrease&>(e).GetDirectArray();
            // Crease values are stored as single doubles and gathered in d, which the code after
            // the switch writes.
            for (int i = 0; i < a.GetCount(); ++i) d.push_back(a.GetAt(i));
            break;
        }
        case KFbxLayerElement::ePOLYGON_GROUP:
        case KFbxLayerElement::eSMOOTHING: {
            const auto& a = static_cast<const KFbxLayerElementTemplate<int>&>(e).GetDirectArray();
            if (a.GetCount() > 0) WriteIntArray(f, r.data, a);
            return;
        }
        case KFbxLayerElement::eHOLE:
        case KFbxLayerElement::eVISIBILITY: {
            const auto& a = static_cast<const KFbxLayerElementTemplate<bool>&>(e).GetDirectArray();
            if (a.GetCount() > 0) WriteBoolArray(f, r.data, a);
            return;
        }
        case KFbxLayerElement::eUSER_DATA: {
            // Its id, then one column per channel: type, name and values.
            const auto& u = static_cast<const KFbxLayerElementUserData&>(e);
            f.FieldWriteI("UserDataId", u.GetId());
            for (int c = 0; c < u.GetChannelCount(); ++c) {
                const KFbxLayerElementArray* a = u.GetChannel(c);
                f.FieldWriteBegin("UserDataArray");
                f.FieldWriteBlockBegin();
                f.FieldWriteS("UserDataType", u.GetChannelDataType(c).GetName());
                f.FieldWriteS("UserDataName", u.GetChannelName(c));
                // A channel without an array counts as empty; the loops below then do not run, and
                // its type and name are still written with an empty list.
                const int n = a ? a->Size() : 0;
                f.FieldWriteBegin("UserData");
                const EFbxType t = u.GetChannelDataType(c).GetType();
                if (t == eINTEGER1 || t == eBOOL1) {
                    std::vector<int32_t> v(static_cast<std::size_t>(n));
                    for (int i = 0; i < n; ++i) {
                        double x = 0;
                        // Values are fetched as doubles whatever the channel's type and then
                        // turned into integers for integer and truth channels. Both fit into a
                        // double without loss. Other types stay doubles in the file.
                        a->GetAt(i, &x, eDOUBLE1);
                        v[std::size_t(i)] = int32_t(x);
                    }
                    f.FieldWriteArrayI(n, v.data());
                } else {
                    std::vector<double> v(static_cast<std::size_t>(n));
                    for (int i = 0; i < n; ++i) a->GetAt(i, &v[std::size_t(i)], eDOUBLE1);
                    f.FieldWriteArrayD(n, v.data());
                }
                f.FieldWriteEnd();
                f.FieldWriteBlockEnd();
                f.FieldWriteEnd();
            }
            return;
        }
        default: break;
    }
    // Reached only by kinds that gathered their values in d; the others have returned. Nothing
    // gathered means no record.
    if (r.data && !d.empty()) {
        f.FieldWriteBegin(r.data);
        f.FieldWriteArrayD(int(d.size()), d.data());
        f.FieldWriteEnd();
    }
}

// Order of the kinds in the element records, and in each "Layer".
struct Kind {
    int type;
    bool uv;
};
// Texture types appear twice, once as UV sets and once as textures, and the flag tells the two
// apart. The order here is that of the element records, which differs from the order within a
// "Layer".
std::vector<Kind> ElementOrder() {
    std::vector<Kind> k = {{KFbxLayerElement::eNORMAL, false}, {KFbxLayerElement::eBINORMAL, false},
                           {KFbxLayerElement::eTANGENT, false}, {KFbxLayerElement::ePOLYGON_GROUP, false},
                           {KFbxLayerElement::eVERTEX_COLOR, false}};
    for (int t = KFbxLayerElement::eDIFFUSE_TEXTURES; t <= KFbxLayerElement::eDISPLACEMENT_TEXTURES; ++t)
        k.push_back({t, true});
    k.insert(k.end(), {{KFbxLayerElement::eSMOOTHING, false}, {KFbxLayerElement::eUSER_DATA, false},
                       {KFbxLayerElement::eVISIBILITY, false},
                       {KFbxLayerElement::eEDGE_CREASE, false}, {KFbxLayerElement::eVERTEX_CREASE, false},
                       {KFbxLayerElement::eHOLE, false}, {KFbxLayerElement::eMATERIAL, false}});
    for (int t = KFbxLayerElement::eDIFFUSE_TEXTURES; t <= KFbxLayerElement::eDISPLACEMENT_TEXTURES; ++t)
        k.push_back({t, false});
    return k;
}
// The same kinds as in ElementOrder, but with the texture and the UV set of one channel next to
// each other. A kind missing here would be written as an element that no layer refers to.
std::vector<Kind> LayerOrder() {
    std::vector<Kind> k = {{KFbxLayerElement::eNORMAL, false},        {KFbxLayerElement::eBINORMAL, false},
                           {KFbxLayerElement::eTANGENT, false},       {KFbxLayerElement::eMATERIAL, false},
                           {KFbxLayerElement::ePOLYGON_GROUP, false}, {KFbxLayerElement::eVERTEX_COLOR, false},
                           {KFbxLayerElement::eSMOOTHING, false},     {KFbxLayerElement::eVERTEX_CREASE, false},
                           {KFbxLayerElement::eEDGE_CREASE, false},   {KFbxLayerElement::eHOLE, false},
                           {KFbxLayerElement::eUSER_DATA, false},     {KFbxLayerElement::eVISIBILITY, false}};
    for (int t = KFbxLayerElement::eDIFFUSE_TEXTURES; t <= KFbxLayerElement::eDISPLACEMENT_TEXTURES; ++t) {
        k.push_back({t, false});
        k.push_back({t, true});
    }
    return k;
}
}  // namespace

// Works in two passes. The first writes the elements kind by kind and notes the number each one
// got; the second writes a "Layer" per layer, which refers to its elements by kind and number. An
// element is found again by a reader only if the two agree.
void Fbx7DocumentWriter::WriteLayerElements(KFbxGeometry& m) {
    // Number of each element within its kind, by (kind, layer).
    std::map<std::pair<int, int>, int> number;  // key: (type * 2 + uv, layer)
    for (const Kind& k : ElementOrder()) {
        // Counts within one kind over all layers. If layers 0 and 2 have normals and layer 1 has
        // none, the normals are numbered 0 and 1, not 0 and 2.
        int count = 0;
        for (int li = 0; li < m.GetLayerCount(); ++li) {
            KFbxLayer* layer = m.GetLayer(li);
            const KFbxLayerElement* e = layer ? layer->GetLayerElementOfType(k.type, k.uv) : nullptr;
            // Only elements of the slot's own kind (their data is read by type);
            // texture elements serve every texture slot.
            if (!e) continue;
            const bool texSlot = k.type >= KFbxLayerElement::eDIFFUSE_TEXTURES && !k.uv;
            // The array is later cast according to the kind of the slot, so an element of another
            // type must be passed over here. A UV slot needs a UV element, whichever texture
            // channel it belongs to.
            const bool fits = texSlot ? e->GetType() >= KFbxLayerElement::eDIFFUSE_TEXTURES
                                      : e->GetType() == (k.uv ? KFbxLayerElement::eUV : k.type);
            if (!fits) continue;
            // The diffuse UV set is the plain UV element; it is written once, as "LayerElementUV".
            const int key = k.type * 2 + (k.uv ? 1 : 0);
            number[{key, li}] = count;
            // Kinds without a record name are skipped without raising the count. The second pass
            // asks for the same name and skips them as well, so the number noted above does no
            // harm.
            const char* rec = LayerElementRecordName(k.type, k.uv);
            if (!rec) continue;
            mFile.FieldWriteBegin(rec);
            mFile.FieldWriteI(count);
            mFile.FieldWriteBlockBegin();
            mFile.FieldWriteI("Version", k.type == KFbxLayerElement::eSMOOTHING ? 102 : 101);
            mFile.FieldWriteS("Name", e->GetName().c_str());
            mFile.FieldWriteS("MappingInformationType", MappingModeText(e->GetMappingMode()));
            mFile.FieldWriteS("ReferenceInformationType", ReferenceModeText(e->GetReferenceMode()));
            const bool tex = k.type >= KFbxLayerElement::eDIFFUSE_TEXTURES && !k.uv;
            if (tex) {
                const auto& te = static_cast<const KFbxLayerElementTexture&>(*e);
                mFile.FieldWriteS("BlendMode", BlendModeText(te.GetBlendMode()));
                mFile.FieldWriteD("TextureAlpha", te.GetAlpha());
            } else {
                WriteElementData(mFile, *e, k.uv);
            }
            const ElementRecords r = RecordsOf(k.type, k.uv);
            const bool materialKind = k.type == KFbxLayerElement::eMATERIAL;
            // Materials have no data record, so their indices are written even in direct mode;
            // without them nothing of the assignment would be left. Other kinds need indices only
            // when they do not refer to their data directly.
            if (r.index && (materialKind || e->GetReferenceMode() != KFbxLayerElement::eDIRECT)) {
                const auto* ia = static_cast<const KFbxLayerElementArrayTemplate<int>*>(e->GetIndexArrayBase());
                if (ia) WriteIntArray(mFile, r.index, *ia);
            }
            mFile.FieldWriteBlockEnd();
            mFile.FieldWriteEnd();
            ++count;
        }
    }
    int layerNumber = 0;
    for (int li = 0; li < m.GetLayerCount(); ++li) {
        std::vector<std::pair<const char*, int>> entries;
        for (const Kind& k : LayerOrder()) {
            // No entry means that this layer has no element of the kind, and the "Layer" record
            // simply does not mention it.
            auto it = number.find({k.type * 2 + (k.uv ? 1 : 0), li});
            if (it == number.end()) continue;
            if (const char* rec = LayerElementRecordName(k.type, k.uv)) entries.push_back({rec, it->second});
        }
        // Every layer keeps its own number, an empty one too: what was read
        // (or built) comes back with the same layers.
        mFile.FieldWriteBegin("Layer");
        mFile.FieldWriteI(layerNumber++);
        mFile.FieldWriteBlockBegin();
        mFile.FieldWriteI("Version", 100);
        for (const auto& [rec, idx] : entries) {
            mFile.FieldWriteBegin("LayerElement");
            mFile.FieldWriteBlockBegin();
            mFile.FieldWriteS("Type", rec);
            mFile.FieldWriteI("TypedIndex", idx);
            mFile.FieldWriteBlockEnd();
            mFile.FieldWriteEnd();
        }
        mFile.FieldWriteBlockEnd();
        mFile.FieldWriteEnd();
    }
}

// Writes a texture, or for a clone only its differences. The same object found by ReferencedBy
// must serve the properties, the flags and the records below; mixing them would leave out values
// that a reader cannot restore.
void Fbx7DocumentWriter::WriteTexture(KFbxTexture& t) {
    // A reference clone of a texture writes the records whose values differ
    // from the referenced texture's (a reader starts from that texture).
    const KFbxObject* refObject = ReferencedBy(t);
    const KFbxTexture* ref = refObject && refObject->Is<KFbxTexture>() ? static_cast<const KFbxTexture*>(refObject)
                                                                       : nullptr;
    // False whenever there is no referenced texture, so a plain texture writes all its names, even
    // empty ones.
    auto same = [&](const std::string& a, const std::string& b) { return ref && a == b; };
    mFile.FieldWriteS("Type", t.GetTypeName());
    mFile.FieldWriteI("Version", 202);
    mFile.FieldWriteS("TextureName", (std::string("Texture::") + t.GetName()).c_str());
    WriteProperties70(mFile, t, true, {}, refObject, &mWalkCache);
    WriteObjectFlags(t);
    // No media name: an empty "Media", which reads back as no media name.
    if (!same(t.GetMediaName(), ref ? ref->GetMediaName() : ""))
        mFile.FieldWriteS("Media", *t.GetMediaName() ? (std::string("Video::") + t.GetMediaName()).c_str() : "");
    if (!same(t.GetFileName(), ref ? ref->GetFileName() : "")) mFile.FieldWriteS("FileName", t.GetFileName());
    if (!same(t.GetRelativeFileName(), ref ? ref->GetRelativeFileName() : ""))
        mFile.FieldWriteS("RelativeFilename", t.GetRelativeFileName());
    // Translation and scaling are left out only if both components equal the referenced ones
    // exactly; if one differs, both are written, as a record holds the pair.
    const double tr[2] = {t.GetModelUVTranslation(0), t.GetModelUVTranslation(1)};
    const double sc[2] = {t.GetModelUVScaling(0), t.GetModelUVScaling(1)};
    if (!ref || tr[0] != ref->GetModelUVTranslation(0) || tr[1] != ref->GetModelUVTranslation(1))
        mFile.FieldWriteDn("ModelUVTranslation", tr, 2);
    if (!ref || sc[0] != ref->GetModelUVScaling(0) || sc[1] != ref->GetModelUVScaling(1))
        mFile.FieldWriteDn("ModelUVScaling", sc, 2);
    static const char* const kAlpha[] = {"None", "RGB_Intensity", "Alpha_Black"};
    const int as = t.GetAlphaSource();
    // Values outside 0 to 2 are written as "None" rather than reading past the table.
    if (!ref || as != ref->GetAlphaSource())
        mFile.FieldWriteS("Texture_Alpha_Source", kAlpha[as >= 0 && as <= 2 ? as : 0]);
    const int crop[4] = {t.GetCroppingLeft(), t.GetCroppingTop(), t.GetCroppingRight(), t.GetCroppingBottom()};
    if (!ref || crop[0] != ref->GetCroppingLeft() || crop[1] != ref->GetCroppingTop() ||
        crop[2] != ref->GetCroppingRight() || crop[3] != ref->GetCroppingBottom()) {
        // The four margins go out in the order left, top, right, bottom, and all of them as soon
        // as one differs.
        mFile.FieldWriteBegin("Cropping");
        for (int c : crop) mFile.FieldWriteI(c);
        mFile.FieldWriteEnd();
    }
}

// Writes the names of the media file and, with the embedding option, its bytes. A media file that
// cannot be read is no error: the "Content" record then stays empty, and readers are left with the
// names.
void Fbx7DocumentWriter::WriteVideo(KFbxVideo& v) {
    mFile.FieldWriteS("Type", v.GetTypeName());
    WriteProperties70(mFile, v, true, {}, ReferencedBy(v), &mWalkCache);
    WriteObjectFlags(v);
    mFile.FieldWriteI("UseMipMap", v.ImageTextureGetMipMap() ? 1 : 0);
    const std::string abs = v.GetFileName();
    std::string rel = v.GetRelativeFileName();
    // The relative name that was read (or given) with the current file name
    // is kept; a file name changed since gets a relative name derived from it.
    if (!abs.empty() && !v.IsRelativeFileNameCurrent()) {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::absolute(mOutputPath, ec).parent_path();
        // Works on the text of the paths alone, without touching the disk. With the output in
        // /work/out and the media at /work/tex/b.png the result is ../tex/b.png. Paths without a
        // common root give an empty result, and the old relative name stays.
        const std::filesystem::path r = std::filesystem::path(abs).lexically_relative(folder);
        // Derived only from an absolute file name, and with forward slashes, so that the name
        // reads the same on other platforms.
        if (!ec && !r.empty() && std::filesystem::path(abs).is_absolute()) rel = r.generic_string();
    }
    mFile.FieldWriteS("Filename", abs.c_str());
    mFile.FieldWriteS("RelativeFilename", rel.c_str());
    if (Option("Export|AdvOptGrp|Fbx|EMBEDDED", false)) {
        mFile.FieldWriteBegin("Content");
        WriteContent(abs, rel);
        mFile.FieldWriteEnd();
    }
}

// Copies a media file into the open "Content" record. It returns false when the file cannot be
// opened or is too large, and true when the bytes were written or the same file was embedded
// before.
bool Fbx7DocumentWriter::WriteContent(const std::string& absPath, const std::string& relPath) {
    std::ifstream in;
    std::string used;
    if (!absPath.empty()) {
        in.open(absPath, std::ios::binary);
        used = absPath;
    }
    // The second choice is the relative name, taken from the folder of the output file and not
    // from the current folder of the process.
    if (!in.is_open() && !relPath.empty()) {
        std::error_code ec;
        std::filesystem::path p(relPath);
        if (p.is_relative()) p = std::filesystem::absolute(mOutputPath, ec).parent_path() / p;
        in.open(p, std::ios::binary);
        used = p.string();
    }
    if (!in.is_open()) return false;
    std::error_code ec;
    // A binary record holds at most 4 GiB; larger media stay outside the file.
    const auto size = std::filesystem::file_size(used, ec);
    if (ec || size >= 0xFFFFFFFFull) return false;
    // The cleaned path serves as the key, so that two spellings of one file, such as a/../b.png
    // and b.png, count as the same. If it cannot be formed, the plain path is used.
    const std::string key = std::filesystem::weakly_canonical(used, ec).string();
    if (!mEmbedded.insert(ec ? used : key).second) return true;  // already embedded once
    std::vector<char> piece(kContentPiece);
    if (mBinary) {
        // One raw value whose length is the file's size.
        std::vector<char> all;
        // The last read usually comes up short and ends the loop, but its bytes count, so gcount
        // and not the buffer size decides how much is kept. A file that fills the last piece
        // exactly costs one more read of 0 bytes.
        while (in) {
            in.read(piece.data(), std::streamsize(piece.size()));
            all.insert(all.end(), piece.data(), piece.data() + in.gcount());
        }
        return mFile.FieldWriteR(all.data(), all.size());
    }
    // ASCII pieces are a multiple of 3 bytes long, so that no Base64 padding
    // falls inside the content: reading the values one by one or joined
    // together gives the same bytes.
    const std::size_t asciiPiece = kContentPiece - kContentPiece % 3;
    while (in) {
        // Reads 524,286 bytes at a time, which is 3 * 174,762. Only the last piece can be shorter,
        // so padding can appear only at the very end.
        in.read(piece.data(), std::streamsize(asciiPiece));
        if (in.gcount() > 0) mFile.FieldWriteRPiece(piece.data(), std::size_t(in.gcount()));
    }
    return true;
}

// Writes the influence of one link: which control points it moves, how strongly, and the matrices
// at the time of binding. Indices and weights are parallel lists of the same length, and a cluster
// without points has neither but keeps its matrices.
void Fbx7DocumentWriter::WriteCluster(KFbxCluster& c) {
    const char* mode = KFbxCluster::LinkModeText(c.GetLinkMode());
    if (mode && *mode) mFile.FieldWriteS("Mode", mode);
    mFile.FieldWriteBegin("UserData");
    mFile.FieldWriteS(c.GetUserDataID());
    mFile.FieldWriteS(c.GetUserData());
    mFile.FieldWriteEnd();
    const int n = c.GetControlPointIndicesCount();
    if (n > 0) {
        std::vector<int32_t> idx(c.GetControlPointIndices(), c.GetControlPointIndices() + n);
        mFile.FieldWriteBegin("Indexes");
        mFile.FieldWriteArrayI(n, idx.data());
        mFile.FieldWriteEnd();
        mFile.FieldWriteBegin("Weights");
        mFile.FieldWriteArrayD(n, c.GetControlPointWeights());
        mFile.FieldWriteEnd();
    }
    // The stored matrices exactly as they are (no recomposition, which would
    // drop shear), relative to the link: readers rebuild them as link x stored.
    WriteMatrix(mFile, "Transform", c.GetRelativeTransformMatrix());
    WriteMatrix(mFile, "TransformLink", c.GetStoredTransformLinkMatrix());
    // Written if there is an associated model or if its matrix was set without one, so that a
    // matrix read from a file is not lost.
    if (c.GetAssociateModel() || c.IsTransformAssociateModelSet()) {
        mFile.FieldWriteBegin("AssociateModel");
        mFile.FieldWriteBlockBegin();
        WriteMatrix(mFile, "Transform", c.GetRelativeTransformAssociateModelMatrix());
        mFile.FieldWriteBlockEnd();
        mFile.FieldWriteEnd();
    }
    if (c.IsTransformParentSet()) WriteMatrix(mFile, "TransformParent", c.GetStoredTransformParentMatrix());
}

// Lists the nodes of a pose with their matrices. Nodes that are not written are left out, as their
// ids would lead nowhere; the main scene's root is among them, since it is not in the written set.
void Fbx7DocumentWriter::WritePose(KFbxPose& p) {
    mFile.FieldWriteS("Type", p.IsBindPose() ? "BindPose" : "RestPose");
    mFile.FieldWriteI("Version", 100);
    WriteProperties70(mFile, p, true, {}, ReferencedBy(p), &mWalkCache);
    WriteObjectFlags(p);
    // The number stands before the entries, so they are counted in a pass of their own. Its
    // condition must stay the same as the one in the loop below, or the number would not match the
    // records.
    int count = 0;
    for (int i = 0; i < p.GetCount(); ++i)
        if (p.GetNode(i) && mWritten.count(p.GetNode(i))) ++count;
    mFile.FieldWriteI("NbPoseNodes", count);
    for (int i = 0; i < p.GetCount(); ++i) {
        KFbxNode* n = p.GetNode(i);
        if (!n || !mWritten.count(n)) continue;
        mFile.FieldWriteBegin("PoseNode");
        mFile.FieldWriteBlockBegin();
        mFile.FieldWriteLL("Node", Id(n));
        WriteMatrix(mFile, "Matrix", p.GetMatrix(i));
        // Only rest poses say whether a matrix is local; bind poses leave the record out.
        if (!p.IsBindPose()) mFile.FieldWriteI("Local", p.IsLocalMatrix(i) ? 1 : 0);
        mFile.FieldWriteBlockEnd();
        mFile.FieldWriteEnd();
    }
}

// Writes the links between the written objects, each from the side of its destination, so that
// none appears twice. The kind has a letter for the source and one for the destination, O for an
// object and P for a property. The ids come first to last as source, then destination, with a
// property's name after its object's id.
void Fbx7DocumentWriter::WriteConnections() {
    Comments(" Object connections");
    mFile.FieldWriteBegin("Connections");
    mFile.FieldWriteBlockBegin();
    const bool models = Option("Export|AdvOptGrp|Fbx|Model", true);
    // The main root has to be named apart, as it is not in the written set although links to its
    // id 0 are valid. Null is answered with false, which also covers source properties without an
    // object.
    auto known = [&](const KFbxObject* o) { return o && (o == mRoot || mWritten.count(o)); };
    // Only opens the record and writes its kind; the caller adds the ids and names and must close
    // the record.
    auto C = [&](const char* kind) {
        mFile.FieldWriteBegin("C");
        mFile.FieldWriteS(kind);
    };
    // Membership in nested documents: each nested document is a member of the
    // document holding it, each of its objects a member of it. (Members of the
    // document written need no record. An object's record could name its
    // document with "Doc" and the document's id after its subtype, but
    // readers of other tools take the name from the next to last value of an
    // object record and fail on such records; "Doc" is read, not written.)
    for (const KFbxDocument* d : mDocuments) {
        if (d == mDocument) continue;
        C("OO");
        mFile.FieldWriteLL(Id(d));
        mFile.FieldWriteLL(Id(d->GetDocument()));
        mFile.FieldWriteEnd();
    }
    for (const KFbxObject* o : mObjects) {
        const KFbxDocument* d = o->GetDocument();
        if (d == mDocument) continue;
        C("OO");
        mFile.FieldWriteLL(Id(o));
        mFile.FieldWriteLL(Id(d));
        mFile.FieldWriteEnd();
    }
    // Documents come first, then the roots, then the objects in file order. Sources are walked in
    // the order in which they are connected, which keeps the order of children below a node.
    std::vector<const KFbxObject*> dsts(mDocuments.begin(), mDocuments.end());
    if (mRoot) dsts.push_back(mRoot);
    for (const KFbxDocument* d : mDocuments)
        if (d != mDocument && d->Is<KFbxScene>() && static_cast<const KFbxScene*>(d)->GetRootNode())
            dsts.push_back(static_cast<const KFbxScene*>(d)->GetRootNode());
    dsts.insert(dsts.end(), mObjects.begin(), mObjects.end());
    for (const KFbxObject* d : dsts) {
        // For documents the object and property sources are skipped, since membership was written
        // above and would appear a second time. Their properties are still looked at, for links to
        // the main document.
        const bool isDocument = d->Is<KFbxDocument>() && mDocumentSet.count(static_cast<const KFbxDocument*>(d));
        if (!isDocument) {
            for (int i = 0; i < d->GetSrcObjectCount(); ++i) {
                const KFbxObject* s = d->GetSrcObject(i);
                if (!known(s)) continue;
                if (!models && d->Is<KFbxNode>() && s->Is<KFbxNodeAttribute>()) continue;
                C("OO");
                mFile.FieldWriteLL(Id(s));
                mFile.FieldWriteLL(Id(d));
                mFile.FieldWriteEnd();
            }
            for (int i = 0; i < d->GetSrcPropertyCount(); ++i) {
                const KFbxProperty sp = d->GetSrcProperty(i);
                if (!known(sp.GetFbxObject())) continue;
                C("PO");
                mFile.FieldWriteLL(Id(sp.GetFbxObject()));
                mFile.FieldWriteS(sp.GetHierarchicalName());
                mFile.FieldWriteLL(Id(d));
                mFile.FieldWriteEnd();
            }
        }
        // Only properties with a connection point have sources: an object without
        // any (most objects) needs no walk over its properties.
        const bool propertySources = d->GetRootProperty().GetPage()->HasPoints();
        for (KFbxProperty p = propertySources ? d->GetFirstProperty() : KFbxProperty(); p.IsValid();
             p = d->GetNextProperty(p)) {
            if (p.IsRoot()) continue;
            for (int i = 0; i < p.GetSrcObjectCount(); ++i) {
                const KFbxObject* s = p.GetSrcObject(i);
                // The main document is not in the written set, so a property that points to it
                // would be dropped by the test below. It gets a record that names only the
                // property's owner and the property.
                if (s == mDocument) {
                    C("EP");
                    mFile.FieldWriteLL(Id(d));
                    mFile.FieldWriteS(p.GetHierarchicalName());
                    mFile.FieldWriteEnd();
                    continue;
                }
                if (!known(s) || isDocument) continue;
                C("OP");
                mFile.FieldWriteLL(Id(s));
                mFile.FieldWriteLL(Id(d));
                mFile.FieldWriteS(p.GetHierarchicalName());
                mFile.FieldWriteEnd();
            }
            if (isDocument) continue;
            for (int i = 0; i < p.GetSrcPropertyCount(); ++i) {
                const KFbxProperty sp = p.GetSrcProperty(i);
                if (!known(sp.GetFbxObject())) continue;
                C("PP");
                mFile.FieldWriteLL(Id(sp.GetFbxObject()));
                mFile.FieldWriteS(sp.GetHierarchicalName());
                mFile.FieldWriteLL(Id(d));
                mFile.FieldWriteS(p.GetHierarchicalName());
                mFile.FieldWriteEnd();
            }
        }
    }
    mFile.FieldWriteBlockEnd();
    mFile.FieldWriteEnd();
}

namespace {
// Span covered by the keys of every curve of every layer of a stack.
bool KeySpan(const KFbxAnimStack& st, KTime& start, KTime& stop) {
    bool any = false;
    for (int l = 0; l < st.GetLayerCount(); ++l) {
        KFbxAnimLayer* layer = st.GetLayer(l);
        if (!layer) continue;
        for (int c = 0; c < layer->GetMemberCount<KFbxAnimCurveNode>(); ++c) {
            KFbxAnimCurveNode* cn = layer->GetMember<KFbxAnimCurveNode>(c);
            for (unsigned ch = 0; cn && ch < cn->GetChannelsCount(); ++ch) {
                for (int k = 0; k < cn->GetCurveCount(int(ch)); ++k) {
                    KFbxAnimCurve* curve = cn->GetCurve(int(ch), k);
                    KTime a, b;
                    if (!curve || curve->KeyGetCount() <= 0 || !curve->GetTimeInterval(a, b)) continue;
                    // The first curve sets both ends whatever the caller passed in; otherwise a
                    // starting value of 0 would pull the range to 0.
                    if (!any || a < start) start = a;
                    if (!any || b > stop) stop = b;
                    any = true;
                }
            }
        }
    }
    return any;
}
}  // namespace

// Repeats each animation stack as a "Take" with its times, for readers that look there. The keys
// are not repeated. It uses the object list from Collect, so stacks left out there have no take
// either.
void Fbx7DocumentWriter::WriteTakes() {
    if (!mBinary) {
        mFile.WriteComment("Takes section");
        mFile.WriteComment(std::string(52, '-').c_str());
        mFile.WriteComment("");
    }
    mFile.FieldWriteBegin("Takes");
    mFile.FieldWriteBlockBegin();
    // The name kept by the document is the starting point; if the scene knows its current stack as
    // an object, that object's name wins, as it follows a renaming.
    std::string current = mDocument->GetCurrentAnimationStack();
    if (mScene && mScene->GetCurrentAnimationStackObject())
        current = mScene->GetCurrentAnimationStackObject()->GetName();
    mFile.FieldWriteS("Current", current.c_str());
    for (const KFbxObject* o : mObjects) {
        // Stacks of nested documents are passed over, since "Current" and the takes belong to the
        // main document only.
        if (!o->Is<KFbxAnimStack>() || o->GetDocument() != mDocument) continue;
        const auto& st = static_cast<const KFbxAnimStack&>(*o);
        const std::string name = st.GetName();
        if (name == "Default") continue;
        mFile.FieldWriteBegin("Take");
        mFile.FieldWriteS(name);
        mFile.FieldWriteBlockBegin();
        // No "FileName": no take file is written beside the output, and a
        // reader that finds the record reads the times from that file instead
        // of the records below.
        KTime ks = 0, ke = KTime::kOneSecond;
        const bool haveKeys = KeySpan(st, ks, ke);
        if (!haveKeys) {
            ks = 0;
            ke = KTime::kOneSecond;
        }
        auto span = [&](const char* rec, const KTimeSpan& s, const char* startProp, const char* stopProp) {
            // Both at their default (0): the take covers the keys instead.
            const bool defaults = s.GetStart().Get() == 0 && s.GetStop().Get() == 0;
            (void)startProp;
            (void)stopProp;
            const int64_t a = defaults ? ks.Get() : s.GetStart().Get();
            const int64_t b = defaults ? ke.Get() : s.GetStop().Get();
            mFile.FieldWriteBegin(rec);
            mFile.FieldWriteLL(a);
            mFile.FieldWriteLL(b);
            mFile.FieldWriteEnd();
        };
        span("LocalTime", st.GetLocalTimeSpan(), "LocalStart", "LocalStop");
        span("ReferenceTime", st.GetReferenceTimeSpan(), "ReferenceStart", "ReferenceStop");
        const std::string desc = st.FindProperty("Description").Get<std::string>();
        if (!desc.empty()) mFile.FieldWriteS("Comments", desc.c_str());
        WriteThumbnailRecord(mFile, st.GetThumbnail());
        mFile.FieldWriteBlockEnd();
        mFile.FieldWriteEnd();
    }
    mFile.FieldWriteBlockEnd();
    mFile.FieldWriteEnd();
}

}  // namespace detail
}  // namespace fbx
