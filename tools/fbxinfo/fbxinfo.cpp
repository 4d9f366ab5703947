// fbxinfo FILE [--json]: imports an FBX file into a document and prints what
// the reader made of it: header, global settings, object counts, the node
// tree, meshes with their layer elements, materials, textures, deformers,
// shapes, poses, animation and takes. --json prints one JSON document with the
// keys described in docs/fbxinfo.md.
// fbxinfo --diff A B [--tolerance X]: imports both files and prints every
// difference between the two documents (exit 0 when there is none).
#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/time/KTime.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/fieldfile/KFbxSafeFile.h"
#include "fbx/io/KFbxDocumentCompare.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxReaderFbx7.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkin.h"
#include "fbx/scene/KFbxSurfaceLambert.h"
#include "fbx/scene/KFbxSurfaceMaterial.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"

#include <unistd.h>

#include <charconv>
#include "../common/ByteSize.h"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace fbx;

namespace {

// A small ordered JSON value, printed either as JSON or as indented text.
struct Value {
    // kind tells which of the fields below holds the value: b, i, d, s, items or fields. The
    // others keep their defaults and are ignored when printing.
    enum Kind { eNull, eBool, eInt, eNum, eStr, eArr, eObj } kind = eNull;
    bool b = false;
    long long i = 0;
    double d = 0;
    std::string s;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> fields;

    // Obj and Arr exist because an empty object or array must differ from null, which is what a
    // default-constructed Value is.
    static Value Obj() { Value v; v.kind = eObj; return v; }
    static Value Arr() { Value v; v.kind = eArr; return v; }
    Value() = default;
    Value(bool x) : kind(eBool), b(x) {}
    Value(int x) : kind(eInt), i(x) {}
    Value(long long x) : kind(eInt), i(x) {}
    Value(size_t x) : kind(eInt), i(static_cast<long long>(x)) {}
    Value(double x) : kind(eNum), d(x) {}
    // A null pointer becomes an empty string, not null; callers that want null pass Value().
    // Without this overload a string literal would turn into true, because the conversion from
    // pointer to bool is preferred over building a std::string.
    Value(const char* x) : kind(eStr), s(x ? x : "") {}
    Value(std::string x) : kind(eStr), s(std::move(x)) {}

    // Appends without looking for an existing key, so setting a key twice would print it twice.
    // Fields are printed in the order they were set. The kind is not changed here, so the value
    // must come from Obj(). The returned reference holds until the next Set, which may move the
    // storage.
    Value& Set(const std::string& key, Value v) {
        fields.emplace_back(key, std::move(v));
        return fields.back().second;
    }
    // Like Set, this leaves the kind alone, so the value must come from Arr(), and the reference
    // holds until the next Push.
    Value& Push(Value v) {
        items.push_back(std::move(v));
        return items.back();
    }
};

// Copies n numbers, so p must point to at least n doubles but need not outlive the call.
Value Vec(const double* p, int n) {
    Value a = Value::Arr();
    for (int k = 0; k < n; ++k) a.Push(p[k]);
    return a;
}
Value Vec3(const fbxDouble3& v) { return Vec(v.mData, 3); }

void JsonString(std::string& out, const std::string& s) {
    out += '"';
    // The loop variable is unsigned because a signed char above 0x7F would be negative, pass the
    // test for c < 0x20 and be escaped as a control character. As it is, the bytes of multi-byte
    // UTF-8 characters are copied unchanged.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

std::string Number(double d) {
    // JSON has no literal for infinity or nan. The text output uses this function too, so it shows
    // null for such numbers as well.
    if (!std::isfinite(d)) return "null";
    char buf[40];
    // Ten significant digits hide rounding noise: 0.1 + 0.2 prints as 0.3, and 30.0 prints as 30.
    // The result is well under 40 characters.
    std::snprintf(buf, sizeof buf, "%.10g", d);
    return buf;
}

// Appends v to out and calls itself for nested values. The caller has already written the
// indentation of the first line; pad is the indentation of v's children and end that of its
// closing bracket.
void Json(std::string& out, const Value& v, int depth) {
    const std::string pad(size_t(depth + 1) * 2, ' '), end(size_t(depth) * 2, ' ');
    switch (v.kind) {
    case Value::eNull: out += "null"; break;
    case Value::eBool: out += v.b ? "true" : "false"; break;
    case Value::eInt: out += std::to_string(v.i); break;
    case Value::eNum: out += Number(v.d); break;
    case Value::eStr: JsonString(out, v.s); break;
    case Value::eArr: {
        // An array that holds no arrays or objects goes on one line, such as [0, 10, 0]. Otherwise
        // each element starts on a line of its own. An empty array counts as flat and prints as
        // [].
        bool flat = true;
        for (const Value& e : v.items) flat = flat && e.kind != Value::eArr && e.kind != Value::eObj;
        out += '[';
        for (size_t k = 0; k < v.items.size(); ++k) {
            if (k) out += flat ? ", " : ",";
            if (!flat) out += "\n" + pad;
            Json(out, v.items[k], depth + 1);
        }
        if (!flat && !v.items.empty()) out += "\n" + end;
        out += ']';
        break;
    }
    case Value::eObj:
        out += '{';
        for (size_t k = 0; k < v.fields.size(); ++k) {
            out += k ? ",\n" : "\n";
            out += pad;
            JsonString(out, v.fields[k].first);
            out += ": ";
            Json(out, v.fields[k].second, depth + 1);
        }
        // An empty object skips both line breaks and prints as {}.
        if (!v.fields.empty()) out += "\n" + end;
        out += '}';
        break;
    }
}

// The one-line form for text output: null is "-", booleans are yes and no, and an array of 1, 2, 3
// is "(1, 2, 3)". Objects have no such form and give an empty string, so Text asks IsScalarLike
// first.
std::string Scalar(const Value& v) {
    switch (v.kind) {
    case Value::eNull: return "-";
    case Value::eBool: return v.b ? "yes" : "no";
    case Value::eInt: return std::to_string(v.i);
    case Value::eNum: return Number(v.d);
    case Value::eStr: return v.s;
    case Value::eArr: {
        std::string s = "(";
        for (size_t k = 0; k < v.items.size(); ++k) s += (k ? ", " : "") + Scalar(v.items[k]);
        return s + ")";
    }
    default: return "";
    }
}

// True when Scalar can show the value in full on one line. An array qualifies if none of its
// elements is an array or object, so an empty one does too and prints as "()".
bool IsScalarLike(const Value& v) {
    if (v.kind == Value::eObj) return false;
    if (v.kind == Value::eArr)
        for (const Value& e : v.items)
            if (e.kind == Value::eArr || e.kind == Value::eObj) return false;
    return true;
}

// Prints the fields of an object or the elements of an array, two spaces deeper per level. A plain
// value passed in directly prints nothing, since its line is written by the level above, which
// knows the key.
void Text(std::string& out, const Value& v, int depth) {
    const std::string pad(size_t(depth) * 2, ' ');
    if (v.kind == Value::eObj) {
        for (const auto& [k, e] : v.fields) {
            if (IsScalarLike(e)) out += pad + k + ": " + Scalar(e) + "\n";
            else {
                out += pad + k + ":" + (e.kind == Value::eArr && e.items.empty() ? " (none)" : "") + "\n";
                Text(out, e, depth + 1);
            }
        }
    } else if (v.kind == Value::eArr) {
        for (size_t k = 0; k < v.items.size(); ++k) {
            const Value& e = v.items[k];
            if (IsScalarLike(e)) out += pad + "- " + Scalar(e) + "\n";
            else {
                // Elements that need several lines are labelled with their index. The first mesh
                // appears as "meshes:", then "  [0]", then "    name: ..." and its other fields.
                out += pad + "[" + std::to_string(k) + "]\n";
                Text(out, e, depth + 1);
            }
        }
    }
}

double Seconds(KTime t) { return t.GetSecondDouble(); }

// Gives the type name used in FBX files and falls back to the class name when that is missing or
// empty. main uses the result as a key when it counts scene members.
const char* TypeNameOf(const KFbxObject* o) {
    const char* t = o->GetRuntimeClassId().GetFbxFileTypeName(true);
    return t && *t ? t : o->GetRuntimeClassId().GetName();
}

// Builds one entry for each element found, going through the layers, then the element types, then
// the UV flag. An absent layer or element leaves no entry, so the list may be empty.
Value LayerElements(const KFbxMesh& mesh) {
    Value list = Value::Arr();
    for (int l = 0; l < mesh.GetLayerCount(); ++l) {
        const KFbxLayer* layer = mesh.GetLayer(l);
        if (!layer) continue;
        // Texture types are asked for twice, first for the texture element and then, with uv = 1,
        // for the UV set that belongs to it. Other types are asked for once.
        for (int type = 1; type < KFbxLayerElement::eLAST_ELEMENT_TYPE; ++type)
            for (int uv = 0; uv < (KFbxLayerElement::IsTextureType(type) ? 2 : 1); ++uv) {
                if (type == KFbxLayerElement::eUV) continue;  // the diffuse UV set, listed with the textures
                const KFbxLayerElement* e = layer->GetLayerElementOfType(type, uv != 0);
                if (!e) continue;
                Value ev = Value::Obj();
                ev.Set("layer", l);
                ev.Set("kind", LayerElementRecordName(type, uv != 0));
                ev.Set("name", e->GetName());
                ev.Set("mapping", MappingModeText(e->GetMappingMode()));
                ev.Set("reference", ReferenceModeText(e->GetReferenceMode()));
                const KFbxLayerElementArray* da = e->GetDirectArrayBase();
                const KFbxLayerElementArray* ia = e->GetIndexArrayBase();
                // A missing array is reported as 0, the same as an empty one.
                ev.Set("direct", da ? da->GetCount() : 0);
                ev.Set("index", ia ? ia->GetCount() : 0);
                // CheckAgainst returns 0 when it finds nothing wrong, so fits is true in that
                // case.
                ev.Set("fits", e->CheckAgainst(mesh) == 0);
                list.Push(std::move(ev));
            }
    }
    return list;
}

// A property the material doesn't have gives null, so the report keeps "not there" apart from
// black, which is (0, 0, 0).
Value Color(const KFbxProperty& p) {
    if (!p.IsValid()) return Value();
    return Vec3(p.Get<fbxDouble3>());
}
// As with Color, null means the property is absent, while 0 is a value that was read.
Value Factor(const KFbxProperty& p) {
    if (!p.IsValid()) return Value();
    return p.Get<double>();
}

// Imports path into a fresh scene of m with media extracted to `media`;
// null (message printed) on failure.
KFbxScene* ImportInto(KFbxSdkManager* m, const char* path, const std::filesystem::path& media,
                      uint64_t maxMemory) {
    std::error_code e;
    // The overload with an error code doesn't throw; a path that can't be examined is reported
    // like a missing one.
    if (!std::filesystem::exists(path, e)) {
        std::fprintf(stderr, "fbxinfo: %s: no such file\n", path);
        return nullptr;
    }
    KFbxIOSettings* ios = KFbxIOSettings::Create(m, "IOSRoot");
    m->SetIOSettings(ios);
    // The settings are filled in before the importer is made and initialized with them, so the
    // media folder and memory limit are in place when reading starts.
    ios->SetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder", media.string().c_str());
    // 0 means the option wasn't given; the setting is then left untouched so that the reader's
    // default applies.
    if (maxMemory) ios->SetDoubleProp("Import|AdvOptGrp|MaxMemory", double(maxMemory));
    KFbxImporter* imp = KFbxImporter::Create(m, "");
    KFbxScene* scene = KFbxScene::Create(m, "");
    if (!imp->Initialize(path, -1, ios) || !imp->Import(scene)) {
        // The objects made here are not freed on failure. They belong to the manager, which the
        // caller owns and destroys.
        std::fprintf(stderr, "fbxinfo: %s: %s\n", path, imp->GetLastErrorString());
        return nullptr;
    }
    return scene;
}

// --diff A B [--tolerance X] [--max-memory SIZE]: 0 when the documents hold the same content, 1
// when they differ, 2 when a file cannot be read or the arguments are wrong.
int Diff(int argc, char** argv) {
    const char* files[2] = {nullptr, nullptr};
    int nfiles = 0;
    KFbxCompareOptions options;
    options.maxDifferences = 0;
    uint64_t maxMemory = 0;
    // Starts at 2 because argv[1] is --diff itself.
    for (int a = 2; a < argc; ++a) {
        if (std::strcmp(argv[a], "--max-memory") == 0 && a + 1 < argc) {
            if (!korutools::ParseByteSize(argv[++a], maxMemory)) {
                std::fprintf(stderr, "fbxinfo: --max-memory takes a size in bytes (K, M or G may follow)\n");
                return 2;
            }
        } else if (std::strcmp(argv[a], "--tolerance") == 0 && a + 1 < argc) {
            const char* text = argv[++a];
            const char* end = text + std::strlen(text);
            const auto r = std::from_chars(text, end, options.tolerance);
            // The whole text must be a number, so "0.1x" is refused. Writing the test as !(x >= 0)
            // also refuses nan, which x < 0 would let through.
            if (r.ec != std::errc() || r.ptr != end || !(options.tolerance >= 0)) {
                std::fprintf(stderr, "fbxinfo: bad tolerance %s\n", argv[a]);
                return 2;
            }
        } else if (argv[a][0] != '-' && nfiles < 2) {
            files[nfiles++] = argv[a];
        } else {
            // Also reached by a third file name and by an option whose value is missing at the end
            // of the line.
            std::fprintf(stderr, "fbxinfo: unknown argument %s\n", argv[a]);
            return 2;
        }
    }
    if (nfiles != 2) {
        std::fprintf(stderr, "usage: fbxinfo --diff A B [--tolerance X] [--max-memory BYTES[K|M|G]]\n");
        return 2;
    }
    // Embedded media of both files go to one private folder (mkdtemp), removed on exit.
    const std::string mediaFolder = KFbxMakePrivateTempFolder("fbxinfo-media-");
    if (mediaFolder.empty()) {
        std::fprintf(stderr, "fbxinfo: cannot make a private temporary folder for embedded media\n");
        return 2;
    }
    const std::filesystem::path media = mediaFolder;
    // Its destructor runs on each return below, whether an import failed or the comparison
    // finished. The managers go first and the folder second, so no loaded document outlives the
    // media files extracted for it. Managers not yet created are null and are skipped. remove_all
    // takes an error code because an exception leaving a destructor would end the program.
    struct Cleanup {
        std::filesystem::path p;
        KFbxSdkManager* m[2] = {nullptr, nullptr};
        ~Cleanup() {
            for (KFbxSdkManager* x : m)
                if (x) x->Destroy();
            std::error_code e;
            std::filesystem::remove_all(p, e);
        }
    } cleanup{media};
    KFbxScene* scenes[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        // Each file gets its own manager, so the two documents share no settings or objects. The
        // pointer goes straight into cleanup, which covers a failed import too.
        cleanup.m[i] = KFbxSdkManager::Create();
        if (!cleanup.m[i]) {
            std::fprintf(stderr, "fbxinfo: out of memory\n");
            return 2;
        }
        // Separate subfolders keep embedded files of the same name apart; in one folder the second
        // import could overwrite media of the first.
        scenes[i] = ImportInto(cleanup.m[i], files[i], media / (i ? "b" : "a"), maxMemory);
        if (!scenes[i]) return 2;
    }
    const std::vector<KFbxDifference> d = CompareDocuments(*scenes[0], *scenes[1], options);
    for (const KFbxDifference& x : d) std::printf("%s: %s\n", x.where.c_str(), x.what.c_str());
    // Equal documents print nothing and give status 0, in the manner of the diff command, so
    // scripts can rely on the status alone.
    if (d.empty()) return 0;
    // Gives "1 difference" but "2 differences".
    std::printf("%zu difference%s\n", d.size(), d.size() == 1 ? "" : "s");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Recognized as the first argument only; in a later place --diff falls through to the unknown
    // argument message.
    if (argc > 1 && std::strcmp(argv[1], "--diff") == 0) return Diff(argc, argv);
    const char* path = nullptr;
    bool json = false;
    uint64_t maxMemory = 0;  // 0: the reader's default for the file's size
    int threads = 0;         // 0: the reader's default count
    bool quiet = false;      // import only: the exit status says how it went
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--json") == 0) json = true;
        else if (std::strcmp(argv[a], "--quiet") == 0) quiet = true;
        else if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) {
            const char* text = argv[++a];
            const char* end = text + std::strlen(text);
            const auto r = std::from_chars(text, end, threads);
            // The whole text must be a number, so "8x" is refused. 0 is refused as well, because
            // it stands for the default when the option isn't given.
            if (r.ec != std::errc() || r.ptr != end || threads < 1 || threads > 64) {
                std::fprintf(stderr, "fbxinfo: --threads takes a count from 1 to 64\n");
                return 2;
            }
        }
        else if (std::strcmp(argv[a], "--max-memory") == 0 && a + 1 < argc) {
            if (!korutools::ParseByteSize(argv[++a], maxMemory)) {
                std::fprintf(stderr, "fbxinfo: --max-memory takes a size in bytes (K, M or G may follow)\n");
                return 2;
            }
        }
        else if (!path && argv[a][0] != '-') path = argv[a];
        else {
            // A second file name ends up here too, since path is already set by then.
            std::fprintf(stderr, "fbxinfo: unknown argument %s\n", argv[a]);
            return 2;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: fbxinfo FILE [--json] [--quiet] [--max-memory BYTES[K|M|G]] [--threads N]\n       fbxinfo --diff A B [--tolerance X] [--max-memory BYTES[K|M|G]]\n");
        return 2;
    }

    {
        // The importer calls any file it cannot probe "corrupted"; a missing
        // file deserves a plainer answer.
        std::error_code e;
        if (!std::filesystem::exists(path, e)) {
            std::fprintf(stderr, "fbxinfo: %s: no such file\n", path);
            // Status 1 means the file could not be read and 2 means wrong arguments. Diff uses 2
            // for both, because there 1 means that the documents differ.
            return 1;
        }
    }
    KFbxSdkManager* m = KFbxSdkManager::Create();
    if (!m) {
        std::fprintf(stderr, "fbxinfo: out of memory\n");
        return 1;
    }
    KFbxIOSettings* ios = KFbxIOSettings::Create(m, "IOSRoot");
    // The importer is handed these settings in Initialize below, so the properties that follow
    // must be set before that call.
    m->SetIOSettings(ios);
    // Embedded media go to a private temporary folder, removed on exit: an
    // inspector leaves nothing beside the file it looks at.
    // The folder is made fresh with a random name (mkdtemp), so nothing planted
    // beforehand under a guessable name is written through.
    const std::string media = KFbxMakePrivateTempFolder("fbxinfo-media-");
    if (media.empty()) {
        std::fprintf(stderr, "fbxinfo: cannot make a private temporary folder for embedded media\n");
        // The manager has no guard in this function, so each return from here on must destroy it
        // by hand.
        m->Destroy();
        return 1;
    }
    ios->SetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder", media.c_str());
    if (maxMemory) ios->SetDoubleProp("Import|AdvOptGrp|MaxMemory", double(maxMemory));
    if (threads) ios->SetIntProp("Import|AdvOptGrp|ReadThreads", threads);
    // Removes the folder when main returns. The returns below call m->Destroy() first, so the
    // imported scene is gone before its media files are deleted. The error code keeps a failed
    // removal from throwing out of the destructor.
    struct RemoveMedia {
        std::filesystem::path p;
        ~RemoveMedia() {
            std::error_code e;
            std::filesystem::remove_all(p, e);
        }
    } removeMedia{media};
    KFbxImporter* imp = KFbxImporter::Create(m, "");
    KFbxScene* scene = KFbxScene::Create(m, "");
    if (!imp->Initialize(path, -1, ios) || !imp->Import(scene)) {
        // Printed before the manager is destroyed, because the importer and its error text go with
        // it.
        std::fprintf(stderr, "fbxinfo: %s: %s\n", path, imp->GetLastErrorString());
        m->Destroy();
        return 1;
    }
    // The import has succeeded here, so status 0 is the whole answer and building the report can
    // be skipped.
    if (quiet) {
        m->Destroy();
        return 0;
    }

    // The report is gathered in this one tree and printed at the end, as JSON or as text, so both
    // forms hold the same keys in the same order. Names are copied into the tree as strings.
    Value root = Value::Obj();
    root.Set("file", path);
    int major = 0, minor = 0, rev = 0;
    imp->GetFileVersion(major, minor, rev);
    // Puts the three parts into one number: 7, 4 and 0 give 7400.
    root.Set("version", major * 1000 + minor * 100 + rev);
    const KFbxFileHeaderInfo* hi = imp->GetFileHeaderInfo();
    root.Set("creator", hi ? hi->mCreator : std::string());
    // The scene's own document info is preferred and the importer's is the fallback. If neither
    // exists, info is null and the application stays an empty string.
    const KFbxDocumentInfo* info = scene->GetDocumentInfo() ? scene->GetDocumentInfo() : imp->GetSceneInfo();
    {
        std::string app;
        if (info) {
            KFbxProperty n = info->FindPropertyHierarchical("Original|ApplicationName");
            KFbxProperty v = info->FindPropertyHierarchical("Original|ApplicationVersion");
            if (n.IsValid()) app = n.Get<std::string>();
            // The version follows the name after a space and is left off when it is absent or
            // empty.
            if (v.IsValid() && !v.Get<std::string>().empty()) app += " " + v.Get<std::string>();
        }
        root.Set("application", app);
    }

    // Global settings.
    if (KFbxGlobalSettings* gs = scene->GetGlobalSettings()) {
        Value g = Value::Obj();
        KFbxAxisSystem ax = gs->GetAxisSystem();
        // The signs are filled in by the two calls below, through references.
        int upSign = 1, frontSign = 1;
        const int up = ax.GetUpVector(upSign), front = ax.GetFrontVector(frontSign);
        static const char* const kAxis[] = {"?", "X", "Y", "Z"};
        // Axis numbers 1 to 3 select X, Y and Z. Another number selects "?" instead of reading
        // past the table. An axis of 2 with a positive sign gives "+Y".
        g.Set("up_axis", std::string(upSign < 0 ? "-" : "+") + kAxis[up >= 1 && up <= 3 ? up : 0]);
        g.Set("front_axis", std::string(frontSign < 0 ? "-" : "+") + kAxis[front >= 1 && front <= 3 ? front : 0]);
        g.Set("handedness", ax.GetCoorSystem() == 0 ? "right" : "left");
        g.Set("unit_scale_factor", gs->GetSystemUnit().GetScaleFactor());
        // time_mode names the stored mode, while frame_rate is worked out from GetTimeMode(). The
        // two use different getters, so don't merge them.
        const int mode = gs->GetStoredTimeMode();
        g.Set("time_mode", KTime::GetTimeModeEnumName(mode));
        g.Set("frame_rate", KTime::GetFrameRate(gs->GetTimeMode()));
        KTimeSpan span = gs->GetTimelineDefaultTimeSpan();
        // Time spans appear as a pair of start and stop, in seconds, here and in the stacks and
        // takes below.
        Value sp = Value::Arr();
        sp.Push(Seconds(span.GetStart()));
        sp.Push(Seconds(span.GetStop()));
        g.Set("time_span", std::move(sp));
        root.Set("global_settings", std::move(g));
    }

    // Object counts per FBX type name: what the reader made of the object
    // records (for other readers: the scene's members by class type name).
    const KFbxReaderFbx7* r7 = dynamic_cast<const KFbxReaderFbx7*>(imp->GetReader());
    // A map keeps the type names sorted, so the order in the report doesn't depend on the order of
    // objects in the file.
    std::map<std::string, int> counts;
    if (r7) {
        for (const auto& [t, c] : r7->GetReadReport().created) counts[t] += c;
    } else {
        for (int i = 0; i < scene->GetMemberCount(); ++i) {
            KFbxObject* o = scene->GetMember(i);
            // The root node and system objects are part of the scene but are left out of the
            // counts.
            if (o == scene->GetRootNode() || o->GetObjectFlags(KFbxObject::eSYSTEM_FLAG)) continue;
            ++counts[TypeNameOf(o)];
        }
    }
    Value byType = Value::Obj();
    for (const auto& [t, c] : counts) byType.Set(t, c);
    root.Set("objects_by_type", std::move(byType));
    // Set even when empty, so skipped_by_type and carried_by_type are present for every kind of
    // reader.
    Value skipped = Value::Obj();
    if (r7)
        for (const auto& [t, c] : r7->GetReadReport().skipped) skipped.Set(t, c);
    root.Set("skipped_by_type", std::move(skipped));
    Value carried = Value::Obj();
    if (r7)
        for (const auto& [t, c] : r7->GetReadReport().carried) carried.Set(t, c);
    root.Set("carried_by_type", std::move(carried));

    // Nodes (depth first from the root's children).
    Value nodes = Value::Arr();
    // Nodes still to visit. A stack of our own is used instead of recursion, so a very deep tree
    // can't exhaust the call stack.
    std::vector<KFbxNode*> stack;
    // Children are pushed last to first, so the first one is popped first. For children A and B
    // the visit order is A, everything below A, then B.
    for (int c = scene->GetRootNode()->GetChildCount() - 1; c >= 0; --c) stack.push_back(scene->GetRootNode()->GetChild(c));
    // Meshes in the order they are met, without repeats. The mesh, shape and skin lists below
    // follow this order.
    std::vector<KFbxMesh*> meshes;
    while (!stack.empty()) {
        KFbxNode* n = stack.back();
        stack.pop_back();
        Value nv = Value::Obj();
        nv.Set("name", n->GetName());
        KFbxNode* parent = n->GetParent();
        // The root itself isn't listed, so nodes directly under it show null as their parent.
        nv.Set("parent", parent && parent != scene->GetRootNode() ? Value(parent->GetName()) : Value());
        KFbxNodeAttribute* a = n->GetNodeAttribute();
        // Both arms are written as Value because null has to be one of the outcomes: a node
        // without an attribute shows null for its type and class.
        nv.Set("attribute_type", a ? Value(AttributeTypeText(a->GetAttributeType())) : Value());
        nv.Set("attribute_class", a ? Value(a->GetRuntimeClassId().GetName()) : Value());
        nv.Set("translation", Vec3(n->LclTranslation().Get()));
        nv.Set("rotation", Vec3(n->LclRotation().Get()));
        nv.Set("scaling", Vec3(n->LclScaling().Get()));
        const char* order = RotationOrderText(n->RotationOrder().Get());
        // A rotation order without a name becomes an empty string.
        nv.Set("rotation_order", order ? order : "");
        nv.Set("rotation_pivot", Vec3(n->RotationPivot().Get()));
        nv.Set("scaling_pivot", Vec3(n->ScalingPivot().Get()));
        Value mats = Value::Arr();
        for (int k = 0; k < n->GetMaterialCount(); ++k) mats.Push(n->GetMaterial(k)->GetName());
        nv.Set("materials", std::move(mats));
        nodes.Push(std::move(nv));
        // Looks through all attributes of the node, while the type and class above describe the
        // one from GetNodeAttribute(). A mesh that isn't that one would otherwise be missed at
        // this point.
        for (int k = 0; k < n->GetNodeAttributeCount(); ++k)
            if (KFbxNodeAttribute* at = n->GetNodeAttributeByIndex(k))
                if (at->IsRuntime(KFbxMesh::ClassId)) {
                    KFbxMesh* mesh = static_cast<KFbxMesh*>(at);
                    // Nodes may share a mesh, so it is added at the first meeting only. The linear
                    // search keeps the order of discovery, which sorting by pointer would make
                    // differ between runs.
                    bool seen = false;
                    for (KFbxMesh* x : meshes) seen = seen || x == mesh;
                    if (!seen) meshes.push_back(mesh);
                }
        for (int c = n->GetChildCount() - 1; c >= 0; --c) stack.push_back(n->GetChild(c));
    }
    root.Set("nodes", std::move(nodes));
    // Meshes not used by a node are listed too.
    for (int i = 0; i < scene->GetMemberCount(); ++i)
        if (KFbxObject* o = scene->GetMember(i); o->IsRuntime(KFbxMesh::ClassId)) {
            // Meshes reached through a node are members of the scene as well, so they are filtered
            // out here; the rest go to the end of the list.
            bool seen = false;
            for (KFbxMesh* x : meshes) seen = seen || x == o;
            if (!seen) meshes.push_back(static_cast<KFbxMesh*>(o));
        }

    // Shapes and skins are collected in the same pass because they are reached through their mesh.
    // They are put into root after the textures, which decides where they are printed.
    Value meshList = Value::Arr();
    Value skins = Value::Arr();
    Value shapes = Value::Arr();
    for (KFbxMesh* mesh : meshes) {
        Value mv = Value::Obj();
        mv.Set("name", mesh->GetName());
        mv.Set("control_points", mesh->GetControlPointsCount());
        mv.Set("polygons", mesh->GetPolygonCount());
        mv.Set("polygon_vertices", mesh->GetPolygonVertexCount());
        mv.Set("edges", mesh->GetMeshEdgeCount());
        mv.Set("layers", mesh->GetLayerCount());
        mv.Set("layer_elements", LayerElements(*mesh));
        mv.Set("shapes", mesh->GetShapeCount());
        mv.Set("skins", mesh->GetDeformerCount(1));
        meshList.Push(std::move(mv));
        for (int k = 0; k < mesh->GetShapeCount(); ++k) {
            Value sv = Value::Obj();
            sv.Set("mesh", mesh->GetName());
            sv.Set("name", mesh->GetShapeName(k));
            KFbxShape* sh = mesh->GetShape(k);
            // A shape that can't be fetched still gets an entry, with its name and 0 control
            // points.
            sv.Set("control_points", sh ? sh->GetControlPointsCount() : 0);
            shapes.Push(std::move(sv));
        }
        // The 1 picks the deformer type and must stay the same in GetDeformerCount and
        // GetDeformer, because the result is cast to KFbxSkin without a check.
        for (int k = 0; k < mesh->GetDeformerCount(1); ++k) {
            KFbxSkin* skin = static_cast<KFbxSkin*>(mesh->GetDeformer(k, 1));
            if (!skin) continue;
            Value sv = Value::Obj();
            sv.Set("mesh", mesh->GetName());
            sv.Set("name", skin->GetName());
            Value cl = Value::Arr();
            for (int c = 0; c < skin->GetClusterCount(); ++c) {
                KFbxCluster* cluster = skin->GetCluster(c);
                Value cv = Value::Obj();
                cv.Set("name", cluster->GetName());
                // Null when the cluster isn't linked to a node.
                cv.Set("link", cluster->GetLink() ? Value(cluster->GetLink()->GetName()) : Value());
                cv.Set("mode", KFbxCluster::LinkModeText(cluster->GetLinkMode()));
                cv.Set("indices", cluster->GetControlPointIndicesCount());
                cl.Push(std::move(cv));
            }
            sv.Set("clusters", std::move(cl));
            skins.Push(std::move(sv));
        }
    }
    root.Set("meshes", std::move(meshList));

    // Materials and textures.
    Value mats = Value::Arr();
    for (KFbxObject* o : scene->GetMaterials()) {
        Value mv = Value::Obj();
        mv.Set("name", o->GetName());
        mv.Set("class", o->GetRuntimeClassId().GetName());
        // Properties are looked up by name on the plain object, so one piece of code serves all
        // material classes. A missing shading model gives an empty string; missing colours and
        // factors give null.
        mv.Set("shading_model", o->FindProperty("ShadingModel").IsValid() ? o->FindProperty("ShadingModel").Get<std::string>() : "");
        mv.Set("diffuse", Color(o->FindProperty("DiffuseColor")));
        mv.Set("diffuse_factor", Factor(o->FindProperty("DiffuseFactor")));
        mv.Set("ambient", Color(o->FindProperty("AmbientColor")));
        mv.Set("emissive", Color(o->FindProperty("EmissiveColor")));
        mv.Set("specular", Color(o->FindProperty("SpecularColor")));
        mv.Set("shininess", Factor(o->FindProperty("ShininessExponent")));
        mv.Set("transparency_factor", Factor(o->FindProperty("TransparencyFactor")));
        mats.Push(std::move(mv));
    }
    root.Set("materials", std::move(mats));
    Value texs = Value::Arr();
    for (KFbxObject* o : scene->GetTextures()) {
        Value tv = Value::Obj();
        tv.Set("name", o->GetName());
        // The list may hold objects of other classes. For those the name is the one field given,
        // since the cast below would be wrong for them.
        if (o->IsRuntime(KFbxTexture::ClassId)) {
            KFbxTexture* t = static_cast<KFbxTexture*>(o);
            tv.Set("file_name", t->GetFileName());
            tv.Set("relative_file_name", t->GetRelativeFileName());
        }
        texs.Push(std::move(tv));
    }
    root.Set("textures", std::move(texs));
    root.Set("skins", std::move(skins));
    root.Set("shapes", std::move(shapes));

    // Poses (by class name: the pose class may be absent from a build).
    Value poses = Value::Arr();
    for (KFbxObject* o : scene->GetMembersOfClass("KFbxPose")) {
        Value pv = Value::Obj();
        pv.Set("name", o->GetName());
        pv.Set("type", o->GetTypeName());
        poses.Push(std::move(pv));
    }
    root.Set("poses", std::move(poses));

    // Animation.
    Value stacks = Value::Arr();
    for (int i = 0; i < scene->GetMemberCount<KFbxAnimStack>(); ++i) {
        KFbxAnimStack* st = scene->GetMember<KFbxAnimStack>(i);
        Value sv = Value::Obj();
        sv.Set("name", st->GetName());
        KTimeSpan span = st->GetLocalTimeSpan();
        Value sp = Value::Arr();
        sp.Push(Seconds(span.GetStart()));
        sp.Push(Seconds(span.GetStop()));
        sv.Set("time_span", std::move(sp));
        sv.Set("layers", st->GetLayerCount());
        // Totals for the stack, summed from the layers below. Layers with 3 and 6 curves give 9.
        int curveNodes = 0, curves = 0;
        long long keys = 0;
        Value layers = Value::Arr();
        for (int l = 0; l < st->GetLayerCount(); ++l) {
            KFbxAnimLayer* layer = st->GetLayer(l);
            // An absent layer is skipped, so layer_list can be shorter than the number under
            // layers.
            if (!layer) continue;
            Value lv = Value::Obj();
            lv.Set("name", layer->GetName());
            const int ncn = layer->GetMemberCount<KFbxAnimCurveNode>();
            int lc = 0;
            long long lk = 0;
            // The span starts inside out, with the start at plus infinity and the stop at minus
            // infinity, so the first interval found replaces both ends.
            KTime lo = KTime::kInfinite, hi = KTime::kMinusInfinite;
            for (int c = 0; c < ncn; ++c) {
                KFbxAnimCurveNode* cn = layer->GetMember<KFbxAnimCurveNode>(c);
                // A curve node has channels and a channel may have several curves, hence two loops
                // around the counting.
                for (unsigned ch = 0; ch < cn->GetChannelsCount(); ++ch)
                    for (int k = 0; k < cn->GetCurveCount(int(ch)); ++k)
                        if (KFbxAnimCurve* cv = cn->GetCurve(int(ch), k)) {
                            ++lc;
                            lk += cv->KeyGetCount();
                            KTime a, b;
                            // A curve without keys has no interval and must not widen the span. It
                            // still counts as a curve.
                            if (cv->KeyGetCount() > 0 && cv->GetTimeInterval(a, b)) {
                                // Curves running from 0 to 1 s and from 0.5 to 2 s together give a
                                // span from 0 to 2 s.
                                if (a < lo) lo = a;
                                if (b > hi) hi = b;
                            }
                        }
            }
            lv.Set("curve_nodes", ncn);
            lv.Set("curves", lc);
            lv.Set("keys", lk);
            // Still inside out when no curve had keys; key_span is then left out instead of
            // showing infinite times.
            if (lo <= hi) {
                Value ks = Value::Arr();
                ks.Push(Seconds(lo));
                ks.Push(Seconds(hi));
                lv.Set("key_span", std::move(ks));
            }
            layers.Push(std::move(lv));
            // Added after the layer's own entry is finished, so lc and lk hold the counts of this
            // layer alone.
            curveNodes += ncn;
            curves += lc;
            keys += lk;
        }
        sv.Set("curve_nodes", curveNodes);
        sv.Set("curves", curves);
        sv.Set("keys", keys);
        sv.Set("layer_list", std::move(layers));
        stacks.Push(std::move(sv));
    }
    root.Set("anim_stacks", std::move(stacks));
    Value takes = Value::Arr();
    // Takes come from the importer, not from the scene, so this has to run while imp still exists.
    for (int i = 0; i < imp->GetTakeCount(); ++i)
        if (KFbxTakeInfo* t = imp->GetTakeInfo(i)) {
            Value tv = Value::Obj();
            tv.Set("name", t->mName);
            Value sp = Value::Arr();
            sp.Push(Seconds(t->mLocalTimeSpan.GetStart()));
            sp.Push(Seconds(t->mLocalTimeSpan.GetStop()));
            tv.Set("local_time_span", std::move(sp));
            takes.Push(std::move(tv));
        }
    root.Set("takes", std::move(takes));
    // Without a current take the key is still present, as an empty string.
    root.Set("current_take", imp->GetCurrentTakeName() ? imp->GetCurrentTakeName() : "");
    Value warnings = Value::Arr();
    // Warnings are part of the report and don't change the exit status, which stays 0 after a
    // successful import.
    for (const std::string& w : imp->GetWarnings()) warnings.Push(w);
    root.Set("warnings", std::move(warnings));

    std::string out;
    if (json) {
        Json(out, root, 0);
        out += '\n';
    } else {
        Text(out, root, 0);
    }
    // Written by length, so a zero byte inside a name doesn't cut the output short.
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Destroys the scene and importer along with the manager. The media folder goes afterwards,
    // when removeMedia leaves scope.
    m->Destroy();
    return 0;
}
