// Document comparison: matches the objects of two documents and compares
// everything each holds (see KFbxDocumentCompare.h).
#include "fbx/io/KFbxDocumentCompare.h"

#include "fbx/animation/KFCurve.h"
#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/core/KFbxDocument.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxThumbnail.h"
#include "fbx/core/KFbxGenericObject.h"
#include "fbx/core/KFbxProperty.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/core/KFbxValue.h"
#include "fbx/core/KFbxXMatrix.h"
#include "fbx/scene/KFbxBlendShape.h"
#include "fbx/scene/KFbxBoundary.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxGeometry.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxLayeredTexture.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNurb.h"
#include "fbx/scene/KFbxNurbsCurve.h"
#include "fbx/scene/KFbxNurbsSurface.h"
#include "fbx/scene/KFbxPatch.h"
#include "fbx/scene/KFbxPose.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkin.h"
#include "fbx/scene/KFbxTexture.h"
#include "fbx/scene/KFbxVideo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

namespace fbx {
namespace {

// Compares two documents and lists what differs, each entry naming the place and the difference.
// CompareDocuments first brings shape lists into a common form, then a Comparer does the work in
// Run: Index gives the objects of each document a text key, objects with equal keys are paired,
// and Object checks each pair's properties, connections and content. Links between objects are
// compared through the same keys, so both indexes must be finished before the first pair. The
// checks report through Diff, which puts the current object, mWhere, in front, and Add, which
// enforces the limit on entries.
std::string Num(double v) {
    if (std::isnan(v)) return "nan";
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so two unequal numbers do not print alike. That text needs at most 24 characters, well
    // within the buffer.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
std::string Num(long long v) { return std::to_string(v); }
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Quotes and backslashes are escaped and control characters become hex, so the text stays
        // on one line: a newline becomes \x0a. Bytes from 0x80 up pass unchanged, which keeps
        // UTF-8 text readable. Keys use this too, so a name cannot end its own quotes early.
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", static_cast<unsigned char>(c));
            out += b;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string ValueText(const detail::Value& v) {
    // The text is for reading only; SameValue decides equality. A float 1 and a double 1 both
    // print as 1, though they count as different.
    switch (v.Type()) {
        case eBOOL1: return v.GetBool() ? "true" : "false";
        case eBYTE1: return Num(static_cast<long long>(v.GetI8()));
        case eUBYTE1: return Num(static_cast<long long>(v.GetU8()));
        case eSHORT1: return Num(static_cast<long long>(v.GetI16()));
        case eUSHORT1: return Num(static_cast<long long>(v.GetU16()));
        case eINTEGER1:
        case eENUM: return Num(static_cast<long long>(v.GetI32()));
        case eUINTEGER1: return Num(static_cast<long long>(v.GetU32()));
        case eLONGLONG1:
        case eTIME: return Num(static_cast<long long>(v.GetI64()));
        // Not passed through Num, since values above 9223372036854775807 would turn negative as
        // long long.
        case eULONGLONG1: return std::to_string(v.GetU64());
        case eHALFFLOAT: return "half:" + Num(static_cast<long long>(v.GetHalfBits()));
        // Widening to double shows the digits the float really holds: 0.1f prints as
        // 0.10000000149011612.
        case eFLOAT1: return Num(static_cast<double>(v.GetFloat()));
        case eDOUBLE1: return Num(v.GetDouble());
        case eDOUBLE2:
        case eDOUBLE3:
        case eDOUBLE4:
        case eDOUBLE44: {
            const int n = v.Type() == eDOUBLE2 ? 2 : v.Type() == eDOUBLE3 ? 3 : v.Type() == eDOUBLE4 ? 4 : 16;
            std::string s = "(";
            for (int i = 0; i < n; ++i) s += (i ? "," : "") + Num(v.GetDoubles()[i]);
            return s + ")";
        }
        case eSTRING: return Quote(v.GetString());
        // Only the size is given, so two unequal blobs of the same size print alike.
        case eBLOB: return "blob of " + std::to_string(v.GetBlob().size()) + " bytes";
        case eDISTANCE: return Num(static_cast<double>(v.GetDistanceValue())) + v.GetDistanceUnit();
        case eDATETIME: {
            const fbxDateTime& d = v.GetDateTime();
            char b[64];
            std::snprintf(b, sizeof b, "%04d-%02u-%02u %02u:%02u:%02u.%03u", d.mYear, d.mMonth, d.mDay, d.mHour,
                          d.mMinute, d.mSecond, d.mMillisecond);
            return b;
        }
        default: return "(no value)";
    }
}

// Holds one comparison. It keeps references to both documents and the options, which must outlive
// it, and Run hands its result out by move, so a Comparer serves for a single Run.
class Comparer {
public:
    Comparer(const KFbxDocument& a, const KFbxDocument& b, const KFbxCompareOptions& o) : mA(a), mB(b), mO(o) {}

    std::vector<KFbxDifference> Run() {
        // Both indexes come first: a connection of the first pair may lead to an object anywhere
        // in its document, and Key finds it only if it is listed.
        Index(mA, mKeysA, mListA);
        Index(mB, mKeysB, mListB);
        // Objects pair by key, which is built from class and name, so an object renamed in B
        // usually appears once as only in A and once as only in B.
        std::map<std::string, const KFbxObject*> byKeyB;
        for (const KFbxObject* o : mListB) byKeyB[mKeysB.at(o)] = o;
        std::map<std::string, const KFbxObject*> byKeyA;
        for (const KFbxObject* o : mListA) byKeyA[mKeysA.at(o)] = o;
        for (const KFbxObject* o : mListA)
            if (!byKeyB.count(mKeysA.at(o))) Add(mKeysA.at(o), "only in A");
        for (const KFbxObject* o : mListB)
            if (!byKeyA.count(mKeysB.at(o))) Add(mKeysB.at(o), "only in B");
        for (const KFbxObject* a : mListA) {
            auto it = byKeyB.find(mKeysA.at(a));
            if (it == byKeyB.end()) continue;
            if (Full()) break;
            mWhere = mKeysA.at(a);
            Object(*a, *it->second);
            if (mO.compareDocumentInfo && a->Is<KFbxDocument>())
                DocumentInfo(static_cast<const KFbxDocument&>(*a), static_cast<const KFbxDocument&>(*it->second));
        }
        return std::move(mOut);
    }

private:
    // A maxDifferences of 0 means no limit.
    bool Full() const { return mO.maxDifferences && mOut.size() >= mO.maxDifferences; }
    void Add(const std::string& where, const std::string& what) {
        if (Full()) return;
        mOut.push_back({where, what});
    }
    // With mWhere as Node "Cube" and the path culling, the place reads Node "Cube": culling; an
    // empty path leaves mWhere alone.
    void Diff(const std::string& path, const std::string& what) { Add(mWhere + (path.empty() ? "" : ": " + path), what); }
    template <class T>
    void Eq(const std::string& path, const T& a, const T& b) {
        // Uses the type's own ==, so no tolerance applies here; both arguments must have one type
        // for which a Text overload fits.
        if (!(a == b)) Diff(path, "A: " + Text(a) + ", B: " + Text(b));
    }
    static std::string Text(const std::string& s) { return Quote(s); }
    static std::string Text(bool v) { return v ? "true" : "false"; }
    static std::string Text(int v) { return std::to_string(v); }
    static std::string Text(unsigned v) { return std::to_string(v); }
    static std::string Text(long long v) { return std::to_string(v); }
    static std::string Text(double v) { return Num(v); }

    bool Same(double a, double b) const {
        // NaN is unequal to itself, so two of them need this line to match.
        if (std::isnan(a) && std::isnan(b)) return true;
        // Also needed for equal infinities, whose difference is NaN and would fail the tolerance
        // test below.
        if (a == b) return true;
        // The tolerance is an absolute distance: with 0.001, 1 and 1.0005 match, and so do 0 and
        // 0.0005. With a tolerance of 0 the two tests above decide alone.
        return mO.tolerance > 0 && std::fabs(a - b) <= mO.tolerance;
    }
    void Real(const std::string& path, double a, double b) {
        if (!Same(a, b)) Diff(path, "A: " + Num(a) + ", B: " + Num(b));
    }
    void Reals(const std::string& path, const double* a, int na, const double* b, int nb) {
        // With unequal counts the positions would not correspond, so only the counts are reported,
        // and neither pointer is read.
        if (na != nb) {
            Diff(path, "count A: " + std::to_string(na) + ", B: " + std::to_string(nb));
            return;
        }
        for (int i = 0; i < na; ++i)
            if (!Same(a[i], b[i])) {
                Diff(path + "[" + std::to_string(i) + "]", "A: " + Num(a[i]) + ", B: " + Num(b[i]));
                return;  // the first difference of an array is enough to find it
            }
    }
    void Ints(const std::string& path, const int* a, int na, const int* b, int nb) {
        if (na != nb) {
            Diff(path, "count A: " + std::to_string(na) + ", B: " + std::to_string(nb));
            return;
        }
        for (int i = 0; i < na; ++i)
            if (a[i] != b[i]) {
                Diff(path + "[" + std::to_string(i) + "]", "A: " + std::to_string(a[i]) + ", B: " + std::to_string(b[i]));
                return;
            }
    }
    void Matrix(const std::string& path, const KFbxXMatrix& a, const KFbxXMatrix& b) {
        double x[16], y[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // Stored row by row, so index 7 in a report is row 1, column 3.
                x[r * 4 + c] = a.Get(r, c);
                y[r * 4 + c] = b.Get(r, c);
            }
        Reals(path, x, 16, y, 16);
    }
    void Vectors(const std::string& path, const KFbxVector4* a, int na, const KFbxVector4* b, int nb) {
        // Four numbers per point go into one list, so index 9 in a report is component 1 of point
        // 2, as 2 * 4 + 1 = 9.
        std::vector<double> x, y;
        x.reserve(std::size_t(na) * 4);
        y.reserve(std::size_t(nb) * 4);
        for (int i = 0; i < na; ++i)
            for (int k = 0; k < 4; ++k) x.push_back(a[i][k]);
        for (int i = 0; i < nb; ++i)
            for (int k = 0; k < 4; ++k) y.push_back(b[i][k]);
        // Tested here and not left to Reals, so that the message counts vectors: 8 and 9, not 32
        // and 36.
        if (na != nb) {
            Diff(path, "count A: " + std::to_string(na) + ", B: " + std::to_string(nb));
            return;
        }
        Reals(path, x.data(), int(x.size()), y.data(), int(y.size()));
    }

    // Document objects in manager (creation) order, each with its match key;
    // then the documents nested in it (depth first) and their objects, whose
    // keys name their document.
    void Index(const KFbxDocument& d, std::unordered_map<const KFbxObject*, std::string>& keys,
               std::vector<const KFbxObject*>& list) {
        std::map<std::string, int> seen;
        // Maps each visited document to the suffix its members' keys get. It also tells which
        // objects of the manager belong in this index.
        std::unordered_map<const KFbxDocument*, std::string> documents;
        auto add = [&](const KFbxObject* o, const std::string& suffix) {
            std::string base = std::string(o->GetClassId().GetName()) + " " + Quote(o->GetName());
            // Generic objects share one class, so their record type and subtype go into the key;
            // otherwise two different records of one name would be told apart only by number.
            if (o->Is<KFbxGenericObject>()) {
                auto* g = static_cast<const KFbxGenericObject*>(o);
                base += " (" + g->GetRecordType() + (g->GetRecordSubType().empty() ? "" : "/" + g->GetRecordSubType()) + ")";
            }
            base += suffix;
            // The first object of a base text keeps it as it is and later ones are numbered: with
            // three of them n is 0, 1 and 2, and the keys end in nothing, #2 and #3. Such objects
            // therefore pair by their order in the list, and removing the first from B shifts the
            // pairs after it.
            const int n = seen[base]++;
            keys[o] = n ? base + " #" + std::to_string(n + 1) : base;
            list.push_back(o);
        };
        std::vector<const KFbxDocument*> order;
        std::function<void(const KFbxDocument&, const std::string&)> walk = [&](const KFbxDocument& doc,
                                                                              const std::string& suffix) {
            // Ends the walk when documents hold each other, and keeps a document reached twice
            // from getting two keys.
            if (documents.count(&doc)) return;
            add(&doc, suffix);
            // Reads the key that add has just stored. The outermost document gives no suffix, so
            // its members' keys do not depend on its name; the keys of members of a nested
            // document end in that document's whole key.
            documents[&doc] = &doc == &d ? std::string() : " in " + keys[&doc];
            order.push_back(&doc);
            // Goes down only into documents that belong to doc itself; a source document that
            // belongs elsewhere is not entered from here.
            for (int i = 0; i < doc.GetSrcObjectCount<KFbxDocument>(); ++i)
                if (const KFbxDocument* n = doc.GetSrcObject<KFbxDocument>(i); n && n->GetDocument() == &doc)
                    walk(*n, documents[&doc]);
        };
        walk(d, std::string());
        KFbxSdkManager* m = d.GetManager();
        for (int i = 0; m && i < m->GetObjectCount(); ++i) {
            const KFbxObject* o = m->GetObject(i);
            // The walk has already listed the documents; adding them again would give them a
            // second, numbered key.
            if (!o || std::find(order.begin(), order.end(), o) != order.end()) continue;
            // A manager can hold objects of several documents, so those whose document was not
            // walked are dropped here.
            auto it = documents.find(o->GetDocument());
            if (it == documents.end()) continue;
            if (!mO.compareDocumentInfo && o->Is<KFbxDocumentInfo>()) continue;
            add(o, it->second);
        }
    }
    std::string KeyA(const KFbxObject* o) const { return Key(o, mKeysA); }
    std::string KeyB(const KFbxObject* o) const { return Key(o, mKeysB); }
    static std::string Key(const KFbxObject* o, const std::unordered_map<const KFbxObject*, std::string>& keys) {
        // Null gets a text of its own, so a link missing on both sides compares equal.
        if (!o) return "(none)";
        auto it = keys.find(o);
        if (it != keys.end()) return it->second;
        // An object outside the indexed documents has no key. Class and name stand in for it, so
        // both sides can still agree without comparing pointers.
        return "outside " + std::string(o->GetClassId().GetName()) + " " + Quote(o->GetName());
    }

    void Object(const KFbxObject& a, const KFbxObject& b) {
        Eq("type name", std::string(a.GetTypeName() ? a.GetTypeName() : ""),
           std::string(b.GetTypeName() ? b.GetTypeName() : ""));
        // Bits outside the mask are cut on both sides, so they neither cause a difference nor show
        // in the text.
        if (mO.compareObjectFlags)
            Eq("object flags", a.GetObjectFlags() & mO.objectFlagMask, b.GetObjectFlags() & mO.objectFlagMask);
        // Tested with or, so a clone on one side only is looked at as well. The originals are
        // compared by key, since their addresses differ between documents.
        if (a.GetReferencedObjectId() || b.GetReferencedObjectId())
            Eq("reference clone of", KeyA(a.GetReferencedObject()), KeyB(b.GetReferencedObject()));
        Properties(a, b);
        Connections(a, b);
        Content(a, b);
    }

    // A document's information: text fields, properties (but the source URL,
    // which names the file each document was read from) and thumbnail.
    void DocumentInfo(const KFbxDocument& da, const KFbxDocument& db) {
        const KFbxDocumentInfo* a = da.GetDocumentInfo();
        const KFbxDocumentInfo* b = db.GetDocumentInfo();
        // The place is lengthened for the nested checks and put back at the end, so the caller
        // finds mWhere as it was.
        const std::string where = mWhere;
        mWhere += ": document information";
        Eq("present", a != nullptr, b != nullptr);
        if (a && b) {
            Eq("title", a->mTitle, b->mTitle);
            Eq("subject", a->mSubject, b->mSubject);
            Eq("author", a->mAuthor, b->mAuthor);
            Eq("keywords", a->mKeywords, b->mKeywords);
            Eq("revision", a->mRevision, b->mRevision);
            Eq("comment", a->mComment, b->mComment);
            // Names in this set are skipped on both sides, so in this call neither a changed value
            // nor a missing property is reported for them.
            Properties(*a, *b, {"SrcDocumentUrl", "DocumentEmbeddedUrl"});
            const KFbxThumbnail* ta = a->GetSceneThumbnail();
            const KFbxThumbnail* tb = b->GetSceneThumbnail();
            Eq("thumbnail", ta != nullptr, tb != nullptr);
            if (ta && tb) {
                mWhere += ": thumbnail";
                Thumbnail(*ta, *tb);
                Properties(*ta, *tb);
            }
        }
        mWhere = where;
    }

    void Thumbnail(const KFbxThumbnail& a, const KFbxThumbnail& b) {
        Eq("format", a.GetDataFormat(), b.GetDataFormat());
        Eq("size", a.GetSize(), b.GetSize());
        Eq("encoding", a.GetEncoding(), b.GetEncoding());
        const auto& ia = a.GetThumbnailImage();
        const auto& ib = b.GetThumbnailImage();
        Eq("image bytes", int(ia.size()), int(ib.size()));
        // Stops at the end of the shorter image, so images of different size are not read past
        // their end. The size test below must come before B's byte is read, as B could have ended
        // there.
        const auto at = std::mismatch(ia.begin(), ia.end(), ib.begin(), ib.end());
        if (ia.size() == ib.size() && at.first != ia.end())
            Diff("image byte " + std::to_string(at.first - ia.begin()),
                 "A: " + std::to_string(*at.first) + ", B: " + std::to_string(*at.second));
    }

    void Properties(const KFbxObject& a, const KFbxObject& b, const std::set<std::string>& skip = {}) {
        // B's properties go into a map by hierarchical name, so the order in which the two objects
        // hold them makes no difference.
        std::map<std::string, KFbxProperty> pb;
        for (KFbxProperty p = b.GetFirstProperty(); p.IsValid(); p = b.GetNextProperty(p))
            if (!p.IsRoot() && !skip.count(p.GetHierarchicalName())) pb[p.GetHierarchicalName()] = p;
        // Remembers A's names, so the last loop can find those that exist in B alone. Those come
        // out sorted by name, while A's follow A's own order.
        std::map<std::string, bool> inA;
        for (KFbxProperty p = a.GetFirstProperty(); p.IsValid(); p = a.GetNextProperty(p)) {
            if (p.IsRoot()) continue;
            const std::string name = p.GetHierarchicalName();
            if (skip.count(name)) continue;
            inA[name] = true;
            auto it = pb.find(name);
            if (it == pb.end()) {
                Diff("property " + Quote(name), "only in A");
                continue;
            }
            Property("property " + Quote(name), p, it->second);
        }
        for (const auto& [name, p] : pb)
            if (!inA.count(name)) Diff("property " + Quote(name), "only in B");
    }

    void Property(const std::string& path, const KFbxProperty& a, const KFbxProperty& b) {
        Eq(path + " data type", std::string(a.GetPropertyDataType().GetName()),
           std::string(b.GetPropertyDataType().GetName()));
        // Flags that are saved: animatable, user, animated mark, not savable, hidden.
        const unsigned mask = mO.propertyFlagMask;
        Eq(path + " flags", a.GetFlags() & mask, b.GetFlags() & mask);
        const detail::Value va = a.GetStoredValue(), vb = b.GetStoredValue();
        if (!SameValue(va, vb)) Diff(path, "A: " + ValueText(va) + ", B: " + ValueText(vb));
        Eq(path + " enumeration count", a.GetEnumCount(), b.GetEnumCount());
        for (int i = 0; i < a.GetEnumCount() && i < b.GetEnumCount(); ++i)
            Eq(path + " enumeration " + std::to_string(i), std::string(a.GetEnumValue(i)),
               std::string(b.GetEnumValue(i)));
        Eq(path + " has minimum", a.HasMinLimit(), b.HasMinLimit());
        if (a.HasMinLimit() && b.HasMinLimit()) Real(path + " minimum", a.GetMinLimit(), b.GetMinLimit());
        Eq(path + " has maximum", a.HasMaxLimit(), b.HasMaxLimit());
        if (a.HasMaxLimit() && b.HasMaxLimit()) Real(path + " maximum", a.GetMaxLimit(), b.GetMaxLimit());
    }

    bool SameValue(const detail::Value& a, const detail::Value& b) const {
        // A different type is a difference even when the numbers agree, and the switch relies on
        // it: the getters for a's type are also called on b.
        if (a.Type() != b.Type()) return false;
        switch (a.Type()) {
            case eFLOAT1: return Same(a.GetFloat(), b.GetFloat());
            case eDOUBLE1: return Same(a.GetDouble(), b.GetDouble());
            case eDOUBLE2:
            case eDOUBLE3:
            case eDOUBLE4:
            case eDOUBLE44: {
                const int n = a.Type() == eDOUBLE2 ? 2 : a.Type() == eDOUBLE3 ? 3 : a.Type() == eDOUBLE4 ? 4 : 16;
                for (int i = 0; i < n; ++i)
                    if (!Same(a.GetDoubles()[i], b.GetDoubles()[i])) return false;
                return true;
            }
            // The types without a case above, among them integers, text, time and distance, get no
            // tolerance.
            default: return a == b;
        }
    }

    void Connections(const KFbxObject& a, const KFbxObject& b) {
        // Turns connected objects into key texts, because the pointers of one document mean
        // nothing in the other. isA chooses which document's keys to look in; the wrong table
        // would give "outside" texts.
        auto objects = [&](auto get, int n, bool isA) {
            std::vector<std::string> v;
            for (int i = 0; i < n; ++i) v.push_back(isA ? KeyA(get(i)) : KeyB(get(i)));
            return v;
        };
        auto props = [&](auto get, int n, bool isA) {
            std::vector<std::string> v;
            for (int i = 0; i < n; ++i) {
                const KFbxProperty p = get(i);
                // A connected property is named by its owner's key and its own hierarchical name,
                // as many objects can have a property of the same name.
                v.push_back((isA ? KeyA(p.GetFbxObject()) : KeyB(p.GetFbxObject())) + "." +
                            Quote(p.GetHierarchicalName()));
            }
            return v;
        };
        // The order of a document's member objects counts only when memberOrder asks for it; for
        // the sources of other objects it always counts.
        const bool setOnly = a.Is<KFbxDocument>() && !mO.memberOrder;
        Sources("sources", objects([&](int i) { return a.GetSrcObject(i); }, a.GetSrcObjectCount(), true),
                objects([&](int i) { return b.GetSrcObject(i); }, b.GetSrcObjectCount(), false), setOnly);
        Sources("source properties",
                props([&](int i) { return a.GetSrcProperty(i); }, a.GetSrcPropertyCount(), true),
                props([&](int i) { return b.GetSrcProperty(i); }, b.GetSrcPropertyCount(), false), false);
        // Goes through A's properties only. One that exists in B alone is a matter for Properties,
        // so its connections are not listed here.
        for (KFbxProperty pa = a.GetFirstProperty(); pa.IsValid(); pa = a.GetNextProperty(pa)) {
            if (pa.IsRoot()) continue;
            const std::string name = pa.GetHierarchicalName();
            const KFbxProperty pb = b.FindPropertyHierarchical(name.c_str());
            if (!pb.IsValid()) continue;  // reported with the properties
            const std::string path = "property " + Quote(name);
            Sources(path + " sources", objects([&](int i) { return pa.GetSrcObject(i); }, pa.GetSrcObjectCount(), true),
                    objects([&](int i) { return pb.GetSrcObject(i); }, pb.GetSrcObjectCount(), false), false);
            Sources(path + " source properties",
                    props([&](int i) { return pa.GetSrcProperty(i); }, pa.GetSrcPropertyCount(), true),
                    props([&](int i) { return pb.GetSrcProperty(i); }, pb.GetSrcPropertyCount(), false), false);
        }
    }

    // The lists are taken by value because they may be sorted here. With setOnly, the lists x, y
    // and y, x become equal, and a reported position is one in the sorted lists.
    void Sources(const std::string& path, std::vector<std::string> a, std::vector<std::string> b, bool setOnly) {
        if (setOnly) {
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
        }
        if (a == b) return;
        // Runs to the longer list, with (none) standing in past the end of the shorter: x against
        // x, y reports position 1 as (none) and y, with counts 1 and 2.
        for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
            const std::string x = i < a.size() ? a[i] : "(none)";
            const std::string y = i < b.size() ? b[i] : "(none)";
            if (x != y) {
                Diff(path + " [" + std::to_string(i) + "]",
                     "A: " + x + ", B: " + y + " (counts " + std::to_string(a.size()) + " and " +
                         std::to_string(b.size()) + ")");
                return;
            }
        }
    }

    // Values of an element array as doubles (references: 0/1 for set/null).
    static std::vector<double> ArrayValues(const KFbxLayerElementArray* arr) {
        std::vector<double> v;
        // A missing array gives no values, so it compares equal to an empty one.
        if (!arr) return v;
        arr->GetCount();  // brings a live view (the material element's) up to date
        const int n = arr->Size();
        const unsigned char* raw = static_cast<const unsigned char*>(arr->RawData());
        if (!raw) return v;
        const std::size_t es = arr->GetElementSize();
        for (int i = 0; i < n; ++i) {
            const unsigned char* e = raw + std::size_t(i) * es;
            switch (arr->GetDataType()) {
                case eBOOL1: v.push_back(*reinterpret_cast<const bool*>(e) ? 1 : 0); break;
                case eINTEGER1: {
                    int x;
                    std::memcpy(&x, e, sizeof x);
                    v.push_back(x);
                    break;
                }
                case eFLOAT1: {
                    float x;
                    std::memcpy(&x, e, sizeof x);
                    v.push_back(x);
                    break;
                }
                case eDOUBLE1:
                case eDOUBLE2:
                case eDOUBLE3:
                case eDOUBLE4:
                    // Each component becomes a value of its own: in an array of two doubles per
                    // element, index 5 in a report is component 1 of element 2. Bytes past the
                    // last whole double are not read.
                    for (std::size_t k = 0; k + sizeof(double) <= es; k += sizeof(double)) {
                        double x;
                        std::memcpy(&x, e + k, sizeof x);
                        v.push_back(x);
                    }
                    break;
                case eREFERENCE: {
                    // The pointers themselves differ between documents, so only whether one is set
                    // is kept.
                    void* p;
                    std::memcpy(&p, e, sizeof p);
                    v.push_back(p ? 1 : 0);
                    break;
                }
                default: v.push_back(0); break;
            }
        }
        return v;
    }

    void Element(const std::string& path, const KFbxLayerElement* a, const KFbxLayerElement* b) {
        // Null on both sides is equal; null on one side is reported and ends the check, as the
        // lines below read both.
        if (!a || !b) {
            if (a || b) Diff(path, std::string(a ? "only in A" : "only in B"));
            return;
        }
        Eq(path + " name", a->GetName(), b->GetName());
        Eq(path + " mapping", int(a->GetMappingMode()), int(b->GetMappingMode()));
        Eq(path + " reference", int(a->GetReferenceMode()), int(b->GetReferenceMode()));
        const auto da = ArrayValues(a->GetDirectArrayBase()), db = ArrayValues(b->GetDirectArrayBase());
        Reals(path + " direct", da.data(), int(da.size()), db.data(), int(db.size()));
        const auto ia = ArrayValues(a->GetIndexArrayBase()), ib = ArrayValues(b->GetIndexArrayBase());
        Reals(path + " index", ia.data(), int(ia.size()), ib.data(), int(ib.size()));
        // Layers fetches both elements by the same type number, so the type tested on a is relied
        // on for b in the casts below.
        if (a->GetType() == KFbxLayerElement::eMATERIAL) {
            Eq(path + " instance", static_cast<const KFbxLayerElementMaterial*>(a)->GetInstance(),
               static_cast<const KFbxLayerElementMaterial*>(b)->GetInstance());
        }
        // A UV element can carry a texture type too, but it has no blend mode or alpha, so it is
        // left out.
        if (KFbxLayerElement::IsTextureType(a->GetType()) && !dynamic_cast<const KFbxLayerElementUV*>(a)) {
            auto* ta = dynamic_cast<const KFbxLayerElementTexture*>(a);
            auto* tb = dynamic_cast<const KFbxLayerElementTexture*>(b);
            if (ta && tb) {
                Eq(path + " blend mode", int(ta->GetBlendMode()), int(tb->GetBlendMode()));
                Real(path + " alpha", ta->GetAlpha(), tb->GetAlpha());
            }
        }
        if (a->GetType() == KFbxLayerElement::eUSER_DATA) {
            auto* ua = static_cast<const KFbxLayerElementUserData*>(a);
            auto* ub = static_cast<const KFbxLayerElementUserData*>(b);
            Eq(path + " id", ua->GetId(), ub->GetId());
            Eq(path + " channels", ua->GetChannelCount(), ub->GetChannelCount());
            for (int c = 0; c < ua->GetChannelCount() && c < ub->GetChannelCount(); ++c) {
                const std::string cp = path + " channel " + std::to_string(c);
                Eq(cp + " name", std::string(ua->GetChannelName(c)), std::string(ub->GetChannelName(c)));
                Eq(cp + " type", std::string(ua->GetChannelDataType(c).GetName()),
                   std::string(ub->GetChannelDataType(c).GetName()));
                const auto ca = ArrayValues(ua->GetChannel(c)), cb = ArrayValues(ub->GetChannel(c));
                Reals(cp, ca.data(), int(ca.size()), cb.data(), int(cb.size()));
            }
        }
    }

    void Layers(const KFbxLayerContainer& a, const KFbxLayerContainer& b) {
        Eq("layer count", a.GetLayerCount(), b.GetLayerCount());
        for (int l = 0; l < a.GetLayerCount() && l < b.GetLayerCount(); ++l) {
            const KFbxLayer* la = a.GetLayer(l);
            const KFbxLayer* lb = b.GetLayer(l);
            // The path carries the type as its enumeration number. A type absent from both layers
            // gives two nulls, which Element accepts without a report.
            for (int t = KFbxLayerElement::eNORMAL; t < KFbxLayerElement::eLAST_ELEMENT_TYPE; ++t) {
                const std::string path = "layer " + std::to_string(l) + " element " + std::to_string(t);
                Element(path, la->GetLayerElementOfType(t, false), lb->GetLayerElementOfType(t, false));
                // A texture type can have two elements in a layer, the texture and its UV; the
                // last argument chooses between them.
                if (KFbxLayerElement::IsTextureType(t))
                    Element(path + " UV", la->GetLayerElementOfType(t, true), lb->GetLayerElementOfType(t, true));
            }
        }
    }

    // A value of a generic object's body. ASCII files keep no type codes, so
    // numbers compare by value whatever their code (an integer, a real or a
    // char read from text), arrays by their elements; text and raw bytes
    // compare exactly.
    void RecordValue(const std::string& path, const KFbxRecordValue& a, const KFbxRecordValue& b) {
        auto number = [](const KFbxRecordValue& v) { return v.IsInteger() || v.IsReal(); };
        if (number(a) && number(b)) {
            // Two integers compare as integers: as doubles, 9007199254740993 and 9007199254740992
            // would become the same number. When either is a real, both are compared as doubles
            // with the tolerance, so 1 matches 1.0.
            if (a.IsInteger() && b.IsInteger()) Eq(path, (long long)a.mInt, (long long)b.mInt);
            else Real(path, a.IsInteger() ? double(a.mInt) : a.mReal, b.IsInteger() ? double(b.mInt) : b.mReal);
            return;
        }
        if (a.IsArray() && b.IsArray()) {
            // Takes the integer values only when there are no real ones, so an array read as 1, 2
            // matches one read as 1.0, 2.0. Two empty arrays match whatever their kind.
            auto reals = [](const KFbxRecordValue& v) {
                return v.mReals.empty() && !v.mInts.empty() ? std::vector<double>(v.mInts.begin(), v.mInts.end())
                                                            : v.mReals;
            };
            const std::vector<double> x = reals(a), y = reals(b);
            Reals(path, x.data(), int(x.size()), y.data(), int(y.size()));
            return;
        }
        // Reached by text, raw bytes and mixed pairs, such as a number against a text, which
        // differ by their code.
        if (a.mCode != b.mCode) {
            Diff(path, std::string("type A: ") + a.mCode + ", B: " + b.mCode);
            return;
        }
        if (a.mText != b.mText) Diff(path, a.mCode == 'R' ? "raw bytes differ" : "A: " + Quote(a.mText) + ", B: " + Quote(b.mText));
    }
    void Records(const std::string& path, const std::vector<KFbxRecord>& a, const std::vector<KFbxRecord>& b) {
        // Records pair by position, so one inserted record would shift those that follow; with
        // unequal counts only the counts are reported.
        if (a.size() != b.size()) {
            Diff(path, "record count A: " + std::to_string(a.size()) + ", B: " + std::to_string(b.size()));
            return;
        }
        // The limit is tested here too, because a body can be a deep tree and the walk would go on
        // without recording anything.
        for (size_t i = 0; i < a.size() && !Full(); ++i) {
            const std::string at = path + "/" + a[i].mName;
            // A different name is reported, but values and children are still compared. The path
            // uses A's name.
            Eq(at + " name", a[i].mName, b[i].mName);
            if (a[i].mValues.size() != b[i].mValues.size()) {
                Diff(at, "value count A: " + std::to_string(a[i].mValues.size()) + ", B: " +
                             std::to_string(b[i].mValues.size()));
            } else {
                for (size_t k = 0; k < a[i].mValues.size(); ++k)
                    RecordValue(at + " value " + std::to_string(k), a[i].mValues[k], b[i].mValues[k]);
            }
            // A record with an empty block and one without a block both have no children; this
            // flag tells them apart.
            Eq(at + " has block", a[i].mHasBlock, b[i].mHasBlock);
            // Goes one level down with the path so far, so a place reads body/Outer/Inner value 0.
            Records(at, a[i].mChildren, b[i].mChildren);
        }
    }

    void Content(const KFbxObject& a, const KFbxObject& b) {
        // The tests after this block ask only about a and cast both: paired objects have the same
        // key, which starts with the class name, so b is of a's class. They are separate ifs, not
        // a chain, and a mesh passes through the blocks of its base classes before its own.
        if (a.Is<KFbxGenericObject>() && b.Is<KFbxGenericObject>()) {
            auto& ga = static_cast<const KFbxGenericObject&>(a);
            auto& gb = static_cast<const KFbxGenericObject&>(b);
            Eq("record type", ga.GetRecordType(), gb.GetRecordType());
            Eq("record subtype", ga.GetRecordSubType(), gb.GetRecordSubType());
            Eq("name class", ga.GetNameClass(), gb.GetNameClass());
            Eq("properties position", ga.GetPropertiesIndex(), gb.GetPropertiesIndex());
            Records("body", ga.GetBody(), gb.GetBody());
        }
        if (a.Is<KFbxNode>()) {
            auto& na = static_cast<const KFbxNode&>(a);
            auto& nb = static_cast<const KFbxNode&>(b);
            Eq("shading mode", int(na.GetShadingMode()), int(nb.GetShadingMode()));
            Eq("culling", int(na.GetCulling()), int(nb.GetCulling()));
        }
        if (a.Is<KFbxLayerContainer>()) Layers(static_cast<const KFbxLayerContainer&>(a), static_cast<const KFbxLayerContainer&>(b));
        if (a.Is<KFbxGeometryBase>()) {
            auto& ga = static_cast<const KFbxGeometryBase&>(a);
            auto& gb = static_cast<const KFbxGeometryBase&>(b);
            Vectors("control points", ga.GetControlPoints(), ga.GetControlPointsCount(), gb.GetControlPoints(),
                    gb.GetControlPointsCount());
        }
        if (a.Is<KFbxGeometry>()) {
            auto& ga = static_cast<const KFbxGeometry&>(a);
            auto& gb = static_cast<const KFbxGeometry&>(b);
            Eq("shape count", ga.GetShapeCount(), gb.GetShapeCount());
            for (int i = 0; i < ga.GetShapeCount() && i < gb.GetShapeCount(); ++i) {
                Eq("shape " + std::to_string(i) + " name", std::string(ga.GetShapeName(i) ? ga.GetShapeName(i) : ""),
                   std::string(gb.GetShapeName(i) ? gb.GetShapeName(i) : ""));
                // Only tells whether the same shape stands at this position; the points of a
                // listed shape are compared when Run reaches its own key.
                Eq("shape " + std::to_string(i), KeyA(ga.GetShape(i)), KeyB(gb.GetShape(i)));
            }
            Matrix("pivot", ga.GetPivot(), gb.GetPivot());
        }
        if (a.Is<KFbxMesh>()) {
            auto& ma = static_cast<const KFbxMesh&>(a);
            auto& mb = static_cast<const KFbxMesh&>(b);
            Ints("polygon vertices", ma.GetPolygonVertices(), ma.GetPolygonVertexCount(), mb.GetPolygonVertices(),
                 mb.GetPolygonVertexCount());
            // Needed besides the vertex list, which is flat: the same 12 vertices can be 3 quads
            // or 4 triangles.
            std::vector<int> sa, sb;
            for (int p = 0; p < ma.GetPolygonCount(); ++p) sa.push_back(ma.GetPolygonSize(p));
            for (int p = 0; p < mb.GetPolygonCount(); ++p) sb.push_back(mb.GetPolygonSize(p));
            Ints("polygon sizes", sa.data(), int(sa.size()), sb.data(), int(sb.size()));
            Ints("edges", ma.GetMeshEdges(), ma.GetMeshEdgeCount(), mb.GetMeshEdges(), mb.GetMeshEdgeCount());
            Eq("smoothness", ma.GetSmoothness(), mb.GetSmoothness());
            // The division settings are compared only when both meshes have a smoothness above 1;
            // otherwise the line above is all that is said of it.
            if (ma.GetSmoothness() > 1 && mb.GetSmoothness() > 1) {
                Eq("preview division levels", ma.GetPreviewDivisionLevels(), mb.GetPreviewDivisionLevels());
                Eq("render division levels", ma.GetRenderDivisionLevels(), mb.GetRenderDivisionLevels());
                Eq("display subdivisions", ma.GetDisplaySubdivisions(), mb.GetDisplaySubdivisions());
                Eq("boundary rule", ma.GetBoundaryRule(), mb.GetBoundaryRule());
                Eq("preserve borders", ma.GetPreserveBorders(), mb.GetPreserveBorders());
                Eq("preserve hard edges", ma.GetPreserveHardEdges(), mb.GetPreserveHardEdges());
                Eq("propagate edge hardness", ma.GetPropagateEdgeHardness(), mb.GetPropagateEdgeHardness());
            }
        }
        if (a.Is<KFbxNurbsCurve>()) {
            auto& ca = static_cast<const KFbxNurbsCurve&>(a);
            auto& cb = static_cast<const KFbxNurbsCurve&>(b);
            Eq("order", ca.GetOrder(), cb.GetOrder());
            Eq("form", int(ca.GetType()), int(cb.GetType()));
            Eq("dimension", int(ca.GetDimension()), int(cb.GetDimension()));
            Eq("rational", ca.IsRational(), cb.IsRational());
            Reals("knots", ca.GetKnotVector(), ca.GetKnotCount(), cb.GetKnotVector(), cb.GetKnotCount());
        }
        // What NURBS surfaces of both kinds share: orders, grid, steps, mode, knots.
        auto surfaceGrid = [&](const auto& sa, const auto& sb) {
            // The parameters are auto, so the lambda serves both surface classes, which share
            // these getters by name.
            Eq("U order", sa.GetUOrder(), sb.GetUOrder());
            Eq("V order", sa.GetVOrder(), sb.GetVOrder());
            Eq("U count", sa.GetUCount(), sb.GetUCount());
            Eq("V count", sa.GetVCount(), sb.GetVCount());
            Eq("U step", sa.GetUStep(), sb.GetUStep());
            Eq("V step", sa.GetVStep(), sb.GetVStep());
            Eq("surface mode", sa.GetSurfaceMode(), sb.GetSurfaceMode());
            Reals("U knots", sa.GetUKnotVector(), sa.GetUKnotCount(), sb.GetUKnotVector(), sb.GetUKnotCount());
            Reals("V knots", sa.GetVKnotVector(), sa.GetVKnotCount(), sb.GetVKnotVector(), sb.GetVKnotCount());
        };
        if (a.Is<KFbxNurbsSurface>()) {
            auto& sa = static_cast<const KFbxNurbsSurface&>(a);
            auto& sb = static_cast<const KFbxNurbsSurface&>(b);
            surfaceGrid(sa, sb);
            Eq("U form", int(sa.GetNurbsUType()), int(sb.GetNurbsUType()));
            Eq("V form", int(sa.GetNurbsVType()), int(sb.GetNurbsVType()));
            Eq("flip normals", sa.GetFlipNormals(), sb.GetFlipNormals());
        }
        if (a.Is<KFbxNurb>()) {
            auto& sa = static_cast<const KFbxNurb&>(a);
            auto& sb = static_cast<const KFbxNurb&>(b);
            surfaceGrid(sa, sb);
            Eq("U form", int(sa.GetNurbUType()), int(sb.GetNurbUType()));
            Eq("V form", int(sa.GetNurbVType()), int(sb.GetNurbVType()));
        }
        if (a.Is<KFbxPatch>()) {
            auto& pa = static_cast<const KFbxPatch&>(a);
            auto& pb = static_cast<const KFbxPatch&>(b);
            Eq("U count", pa.GetUCount(), pb.GetUCount());
            Eq("V count", pa.GetVCount(), pb.GetVCount());
            Eq("U type", int(pa.GetPatchUType()), int(pb.GetPatchUType()));
            Eq("V type", int(pa.GetPatchVType()), int(pb.GetPatchVType()));
            Eq("U step", pa.GetUStep(), pb.GetUStep());
            Eq("V step", pa.GetVStep(), pb.GetVStep());
            Eq("U closed", pa.GetUClosed(), pb.GetUClosed());
            Eq("V closed", pa.GetVClosed(), pb.GetVClosed());
            // Both flags go into one number, bottom as 2 and top as 1: "A: 2, B: 3" means that B
            // is capped at the top as well.
            Eq("U capped", pa.GetUCappedBottom() * 2 + pa.GetUCappedTop(), pb.GetUCappedBottom() * 2 + pb.GetUCappedTop());
            Eq("V capped", pa.GetVCappedBottom() * 2 + pa.GetVCappedTop(), pb.GetVCappedBottom() * 2 + pb.GetVCappedTop());
            Eq("surface mode", pa.GetSurfaceMode(), pb.GetSurfaceMode());
        }
        if (a.Is<KFbxCluster>()) {
            auto& ca = static_cast<const KFbxCluster&>(a);
            auto& cb = static_cast<const KFbxCluster&>(b);
            Eq("link mode", int(ca.GetLinkMode()), int(cb.GetLinkMode()));
            Eq("user data id", ca.GetUserDataID(), cb.GetUserDataID());
            Eq("user data", ca.GetUserData(), cb.GetUserData());
            Ints("indices", ca.GetControlPointIndices(), ca.GetControlPointIndicesCount(), cb.GetControlPointIndices(),
                 cb.GetControlPointIndicesCount());
            // Indices and weights are parallel arrays, and the index count serves as the length of
            // both.
            Reals("weights", ca.GetControlPointWeights(), ca.GetControlPointIndicesCount(),
                  cb.GetControlPointWeights(), cb.GetControlPointIndicesCount());
            Matrix("transform", ca.GetStoredTransformMatrix(), cb.GetStoredTransformMatrix());
            Matrix("transform link", ca.GetStoredTransformLinkMatrix(), cb.GetStoredTransformLinkMatrix());
            Matrix("transform associate model", ca.GetStoredTransformAssociateModelMatrix(),
                   cb.GetStoredTransformAssociateModelMatrix());
            Eq("transform associate model set", ca.IsTransformAssociateModelSet(), cb.IsTransformAssociateModelSet());
            Eq("transform parent set", ca.IsTransformParentSet(), cb.IsTransformParentSet());
            // The parent matrix is compared only when both have it set; a flag set on one side
            // alone is reported above.
            if (ca.IsTransformParentSet() && cb.IsTransformParentSet())
                Matrix("transform parent", ca.GetStoredTransformParentMatrix(), cb.GetStoredTransformParentMatrix());
        }
        if (a.Is<KFbxSkin>()) {
            auto& sa = static_cast<const KFbxSkin&>(a);
            auto& sb = static_cast<const KFbxSkin&>(b);
            Real("deform accuracy", sa.GetDeformAccuracy(), sb.GetDeformAccuracy());
            Eq("skinning type set", sa.IsSkinningTypeSet(), sb.IsSkinningTypeSet());
            Eq("skinning type", int(sa.GetSkinningType()), int(sb.GetSkinningType()));
            Ints("blend indices", sa.GetBlendIndices().data(), int(sa.GetBlendIndices().size()),
                 sb.GetBlendIndices().data(), int(sb.GetBlendIndices().size()));
            Reals("blend weights", sa.GetBlendWeights().data(), int(sa.GetBlendWeights().size()),
                  sb.GetBlendWeights().data(), int(sb.GetBlendWeights().size()));
        }
        if (a.Is<KFbxPose>()) {
            auto& pa = static_cast<const KFbxPose&>(a);
            auto& pb = static_cast<const KFbxPose&>(b);
            Eq("bind pose", pa.IsBindPose(), pb.IsBindPose());
            Eq("pose node count", pa.GetCount(), pb.GetCount());
            // Entries pair by position, so the same nodes in another order count as different.
            for (int i = 0; i < pa.GetCount() && i < pb.GetCount(); ++i) {
                const std::string path = "pose node " + std::to_string(i);
                Eq(path, KeyA(pa.GetNode(i)), KeyB(pb.GetNode(i)));
                Matrix(path + " matrix", pa.GetMatrix(i), pb.GetMatrix(i));
                Eq(path + " local", pa.IsLocalMatrix(i), pb.IsLocalMatrix(i));
            }
        }
        if (a.Is<KFbxTexture>()) {
            auto& ta = static_cast<const KFbxTexture&>(a);
            auto& tb = static_cast<const KFbxTexture&>(b);
            Eq("file name", std::string(ta.GetFileName()), std::string(tb.GetFileName()));
            Eq("relative file name", std::string(ta.GetRelativeFileName()), std::string(tb.GetRelativeFileName()));
            Eq("media name", std::string(ta.GetMediaName()), std::string(tb.GetMediaName()));
            Eq("alpha source", ta.GetAlphaSource(), tb.GetAlphaSource());
            // The order gives the index its meaning: cropping[2] is the right edge.
            const int ca[4] = {ta.GetCroppingLeft(), ta.GetCroppingTop(), ta.GetCroppingRight(), ta.GetCroppingBottom()};
            const int cb[4] = {tb.GetCroppingLeft(), tb.GetCroppingTop(), tb.GetCroppingRight(), tb.GetCroppingBottom()};
            Ints("cropping", ca, 4, cb, 4);
            const double ua[4] = {ta.GetModelUVTranslation(0), ta.GetModelUVTranslation(1), ta.GetModelUVScaling(0),
                                  ta.GetModelUVScaling(1)};
            const double ub[4] = {tb.GetModelUVTranslation(0), tb.GetModelUVTranslation(1), tb.GetModelUVScaling(0),
                                  tb.GetModelUVScaling(1)};
            Reals("model UV translation and scaling", ua, 4, ub, 4);
        }
        if (a.Is<KFbxVideo>()) {
            auto& va = static_cast<const KFbxVideo&>(a);
            auto& vb = static_cast<const KFbxVideo&>(b);
            Eq("relative file name", std::string(va.GetRelativeFileName()), std::string(vb.GetRelativeFileName()));
            Eq("mip map", va.ImageTextureGetMipMap(), vb.ImageTextureGetMipMap());
        }
        if (a.Is<KFbxLayeredTexture>()) {
            auto& la = static_cast<const KFbxLayeredTexture&>(a);
            auto& lb = static_cast<const KFbxLayeredTexture&>(b);
            std::vector<int> ma, mb;
            for (int i = 0; i < la.GetLayerCount(); ++i) {
                // Starts at 0, so a call that leaves m alone still yields a defined mode.
                int m = 0;
                la.GetTextureBlendMode(i, m);
                ma.push_back(m);
            }
            for (int i = 0; i < lb.GetLayerCount(); ++i) {
                int m = 0;
                lb.GetTextureBlendMode(i, m);
                mb.push_back(m);
            }
            Ints("blend modes", ma.data(), int(ma.size()), mb.data(), int(mb.size()));
        }
        if (a.Is<KFbxBlendShapeChannel>()) {
            const auto& wa = static_cast<const KFbxBlendShapeChannel&>(a).GetTargetShapeFullWeights();
            const auto& wb = static_cast<const KFbxBlendShapeChannel&>(b).GetTargetShapeFullWeights();
            Reals("full weights", wa.data(), int(wa.size()), wb.data(), int(wb.size()));
        }
        if (a.Is<KFbxAnimCurve>()) Curve(static_cast<const KFbxAnimCurve&>(a), static_cast<const KFbxAnimCurve&>(b));
        if (a.Is<KFbxAnimStack>()) {
            const KFbxThumbnail* ta = static_cast<const KFbxAnimStack&>(a).GetThumbnail();
            const KFbxThumbnail* tb = static_cast<const KFbxAnimStack&>(b).GetThumbnail();
            Eq("thumbnail", ta != nullptr, tb != nullptr);
            if (ta && tb) {
                // Kept so that the added part can be taken off again and does not show in anything
                // checked later for this object.
                const std::string where = mWhere;
                mWhere += ": thumbnail";
                Thumbnail(*ta, *tb);
                Properties(*ta, *tb);
                mWhere = where;
            }
        }
    }

    void Curve(const KFbxAnimCurve& a, const KFbxAnimCurve& b) {
        const KFCurve* ca = a.GetKFCurve();
        const KFCurve* cb = b.GetKFCurve();
        Eq("key count", a.KeyGetCount(), b.KeyGetCount());
        Eq("pre-extrapolation", a.GetPreExtrapolation(), b.GetPreExtrapolation());
        Eq("pre-extrapolation count", a.GetPreExtrapolationCount(), b.GetPreExtrapolationCount());
        Eq("post-extrapolation", a.GetPostExtrapolation(), b.GetPostExtrapolation());
        Eq("post-extrapolation count", a.GetPostExtrapolationCount(), b.GetPostExtrapolationCount());
        Real("default value", a.GetDefaultValue(), b.GetDefaultValue());
        // Without key storage on both sides there are no keys to compare. Curves that both lack it
        // are equal here, as Eq sees false twice.
        if (!ca || !cb) {
            Eq("key storage", ca != nullptr, cb != nullptr);
            return;
        }
        // The shorter count bounds the loop, so KeyGet is not called past either end; a missing
        // key shows in the count above.
        const int n = std::min(a.KeyGetCount(), b.KeyGetCount());
        for (int i = 0; i < n; ++i) {
            const KFCurveKey ka = ca->KeyGet(i), kb = cb->KeyGet(i);
            const std::string path = "key " + std::to_string(i);
            // Lets the end of the loop see whether this key added an entry; all parts of one key
            // are compared before stopping.
            const std::size_t before = mOut.size();
            Eq(path + " time", static_cast<long long>(ka.GetTime().Get()), static_cast<long long>(kb.GetTime().Get()));
            Real(path + " value", ka.GetValue(), kb.GetValue());
            Eq(path + " flags", ka.GetFlags(), kb.GetFlags());
            // These words compare with ==, so the tolerance does not reach them.
            for (int w = 0; w < 4; ++w)
                Eq(path + " data " + std::to_string(w), ka.GetDataWord(w), kb.GetDataWord(w));
            if (mOut.size() != before) return;  // one differing key is enough to find the fault
        }
    }

    const KFbxDocument& mA;
    const KFbxDocument& mB;
    const KFbxCompareOptions& mO;
    // Filled by Index and only read after that. The keys serve two uses: to pair objects, and to
    // name the far end of a connection.
    std::unordered_map<const KFbxObject*, std::string> mKeysA, mKeysB;
    // Keep the order in which Index met the objects, so reports follow it and not the hash order
    // of the maps above.
    std::vector<const KFbxObject*> mListA, mListB;
    std::vector<KFbxDifference> mOut;
    // Key of the pair under comparison, lengthened for a while by the thumbnail and document
    // information checks.
    std::string mWhere;
};

}  // namespace

std::vector<KFbxDifference> CompareDocuments(const KFbxDocument& a, const KFbxDocument& b,
                                             const KFbxCompareOptions& options) {
    // Shapes kept only in a geometry's shape list hold the same content as a
    // blend-shape deformer with one full-weight channel per shape (the form
    // written and read back): both documents are compared in that form, built
    // for the comparison and taken back before returning.
    std::vector<KFbxShapeListToBlendShape> views;
    // Although the parameters are const, the geometries are changed while this function runs, so
    // nothing else may use the documents meanwhile.
    for (const KFbxDocument* d : {&a, &b}) {
        KFbxSdkManager* m = d->GetFbxSdkManager();
        if (!m) continue;
        // The geometries are gathered before the first Build for this document, so a Build cannot
        // disturb the walk over the manager's list.
        std::vector<KFbxGeometry*> geometries;
        for (int i = 0; i < m->GetObjectCount(); ++i)
            if (KFbxObject* o = m->GetObject(i); o && o->Is<KFbxGeometry>() && o->GetDocument() == d)
                geometries.push_back(static_cast<KFbxGeometry*>(o));
        for (KFbxGeometry* g : geometries) {
            // Built in place inside the vector and dropped again when Build returns false, so Undo
            // runs only for those that were built.
            views.emplace_back();
            if (!views.back().Build(*g)) views.pop_back();
        }
    }
    // Must stay between the Build and Undo calls. The result holds texts, not pointers to objects,
    // so it stays valid after the Undo calls.
    std::vector<KFbxDifference> out = Comparer(a, b, options).Run();
    // Last built, first undone, so each Undo finds things as its own Build left them.
    for (auto it = views.rbegin(); it != views.rend(); ++it) it->Undo();
    return out;
}

std::string FormatDifferences(const std::vector<KFbxDifference>& differences) {
    // No differences give an empty string; otherwise each entry adds its place, its text and a
    // newline.
    std::string out;
    for (const KFbxDifference& d : differences) out += d.where + ": " + d.what + "\n";
    return out;
}

}  // namespace fbx
