// fbxsample OUTPUT [--ascii]: writes a small, representative
// FBX 7 file with the record writer: a group node holding a cube mesh (normals
// and UVs by polygon vertex), a Phong material with a texture reference and a
// two-second rotation animation. Binary unless --ascii.
#include "fbx/animation/KFCurve.h"
#include "fbx/time/KTime.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using fbx::KFbx;

namespace {

// Times in the file are counted in ticks, so one second is spelled once here. The time span, the
// stack limits, the take and the curve keys are all multiples of it, which keeps the animation and
// its declared range in step.
constexpr long long kSecond = KFbx::kTicksPerSecond;

// Writes a record that has no values of its own, only nested records. The body runs between the
// block's begin and end and is finished before Block returns, so callers can capture locals by
// reference. A record that needs values before its block, such as Document or Layer, can't go
// through here and spells out the same sequence by hand.
void Block(KFbx& f, const char* name, const std::function<void()>& body) {
    f.FieldWriteBegin(name);
    f.FieldWriteBlockBegin();
    body();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}

// One "P" record; values follow the flags.
struct P {
    KFbx& f;
    P(KFbx& file, const char* name, const char* type, const char* dt, const char* flags) : f(file) {
        f.FieldWriteBegin("P");
        f.FieldWriteS(name);
        f.FieldWriteS(type);
        f.FieldWriteS(dt);
        f.FieldWriteS(flags);
    }
    // The setters return a reference, not a copy, so a chain still ends in a single destructor
    // call and a single FieldWriteEnd.
    P& I(int v) { f.FieldWriteI(v); return *this; }
    P& D(double v) { f.FieldWriteD(v); return *this; }
    P& D3(double a, double b, double c) { f.FieldWriteD(a); f.FieldWriteD(b); f.FieldWriteD(c); return *this; }
    P& S(const char* v) { f.FieldWriteS(v); return *this; }
    P& L(long long v) { f.FieldWriteLL(v); return *this; }
    ~P() { f.FieldWriteEnd(); }
};

// The class prefix FBX files put before an object's name: mostly the record
// name, but the animation records use shorter ones ("AnimStack::", ...).
std::string NamePrefix(const std::string& type) {
    if (type == "AnimationStack") return "AnimStack::";
    if (type == "AnimationLayer") return "AnimLayer::";
    if (type == "AnimationCurveNode") return "AnimCurveNode::";
    if (type == "AnimationCurve") return "AnimCurve::";
    return type + "::";
}

// Writes one entry of Objects: id, prefixed name and subtype as values, then the block filled by
// body. For example, type "Material" with name "Red" gives "Material::Red", while "AnimationCurve"
// with an empty name gives just "AnimCurve::". The id is what C uses later to link the object, so
// it must be one of the enum values below and used for one object only.
void Object(KFbx& f, const char* type, long long id, const char* name, const char* sub,
            const std::function<void()>& body) {
    f.FieldWriteBegin(type);
    f.FieldWriteLL(id);
    f.FieldWriteS((NamePrefix(type) + name).c_str());
    f.FieldWriteS(sub);
    f.FieldWriteBlockBegin();
    body();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}

// Links src to dst, with src as the child. "OO" joins object to object; "OP" joins an object to a
// property of dst and needs prop, which becomes a fourth value. With prop left null the record has
// three values.
void C(KFbx& f, const char* kind, long long src, long long dst, const char* prop = nullptr) {
    f.FieldWriteBegin("C");
    f.FieldWriteS(kind);
    f.FieldWriteLL(src);
    f.FieldWriteLL(dst);
    if (prop) f.FieldWriteS(prop);
    f.FieldWriteEnd();
}

// Declares how many objects of one type the file holds. The count is typed in by hand, so adding
// an object to the Objects block means changing it here and in the total as well.
void ObjectType(KFbx& f, const char* type, int count) {
    f.FieldWriteBegin("ObjectType");
    f.FieldWriteS(type);
    f.FieldWriteBlockBegin();
    f.FieldWriteI("Count", count);
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}

// Ids of the objects.
enum : long long {
    // Values run on from 1001, so kGroupAttr is 1002 and kCurve is 1011. Zero has to stay unused
    // because it denotes the scene root in Connections.
    kGroup = 1001, kGroupAttr, kCube, kMesh, kMaterial, kTexture, kVideo, kStack, kLayer, kCurveNode, kCurve,
};

// Fills the already open Geometry record. Corners are shared between faces as 8 points, but
// normals and UVs are given per polygon corner, 6 * 4 = 24 of them, so that each face keeps its
// own flat normal and full texture square.
void WriteMesh(KFbx& f) {
    const double v[] = {-1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1, -1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1};
    // Six quads, counter-clockwise seen from outside; the last index of each is -(i+1).
    const int quads[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
    const double normals[6][3] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    std::vector<int32_t> pvi;
    std::vector<double> nrm;
    for (int q = 0; q < 6; ++q)
        for (int k = 0; k < 4; ++k) {
            // The negative value marks the end of a polygon. Plain negation could not mark index
            // 0, hence the extra -1: the first quad becomes 0, 1, 2, -4 and the last one, ending
            // in 0, becomes 4, 5, 1, -1.
            pvi.push_back(k == 3 ? -quads[q][k] - 1 : quads[q][k]);
            // The face normal is repeated for each of its corners, giving 24 * 3 = 72 doubles in
            // the same order as pvi. "Direct" mapping depends on that order.
            nrm.insert(nrm.end(), normals[q], normals[q] + 3);
        }
    // Four UV pairs serve all six faces; uvIndex repeats 0, 1, 2, 3 per face to pick them, which
    // is why the UV layer says "IndexToDirect".
    const double uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
    std::vector<int32_t> uvIndex;
    for (int q = 0; q < 6; ++q)
        for (int k = 0; k < 4; ++k) uvIndex.push_back(k);

    f.FieldWriteI("GeometryVersion", 124);
    f.FieldWriteBegin("Vertices");
    // Array lengths count single numbers, not points: 8 corners * 3 coordinates.
    f.FieldWriteArrayD(24, v);
    f.FieldWriteEnd();
    f.FieldWriteBegin("PolygonVertexIndex");
    f.FieldWriteArrayI(int(pvi.size()), pvi.data());
    f.FieldWriteEnd();

    f.FieldWriteBegin("LayerElementNormal");
    f.FieldWriteI(0);
    f.FieldWriteBlockBegin();
    f.FieldWriteI("Version", 101);
    f.FieldWriteS("Name", "");
    f.FieldWriteS("MappingInformationType", "ByPolygonVertex");
    f.FieldWriteS("ReferenceInformationType", "Direct");
    f.FieldWriteBegin("Normals");
    f.FieldWriteArrayD(int(nrm.size()), nrm.data());
    f.FieldWriteEnd();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();

    f.FieldWriteBegin("LayerElementUV");
    f.FieldWriteI(0);
    f.FieldWriteBlockBegin();
    f.FieldWriteI("Version", 101);
    // The texture's UVSet property refers to this name, so the two must change together.
    f.FieldWriteS("Name", "UVMap");
    f.FieldWriteS("MappingInformationType", "ByPolygonVertex");
    f.FieldWriteS("ReferenceInformationType", "IndexToDirect");
    f.FieldWriteBegin("UV");
    f.FieldWriteArrayD(8, uv);
    f.FieldWriteEnd();
    f.FieldWriteBegin("UVIndex");
    f.FieldWriteArrayI(int(uvIndex.size()), uvIndex.data());
    f.FieldWriteEnd();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();

    f.FieldWriteBegin("LayerElementMaterial");
    f.FieldWriteI(0);
    f.FieldWriteBlockBegin();
    f.FieldWriteI("Version", 101);
    f.FieldWriteS("Name", "");
    f.FieldWriteS("MappingInformationType", "AllSame");
    f.FieldWriteS("ReferenceInformationType", "IndexToDirect");
    const int32_t zero = 0;
    f.FieldWriteBegin("Materials");
    // One entry is enough with "AllSame": the whole mesh uses material 0, the first one connected
    // to the cube's model.
    f.FieldWriteArrayI(1, &zero);
    f.FieldWriteEnd();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();

    f.FieldWriteBegin("Layer");
    f.FieldWriteI(0);
    f.FieldWriteBlockBegin();
    f.FieldWriteI("Version", 100);
    // The layer gathers the elements written above. TypedIndex 0 refers to the 0 that each
    // LayerElement record carries as its value.
    for (const char* t : {"LayerElementNormal", "LayerElementMaterial", "LayerElementUV"})
        Block(f, "LayerElement", [&] {
            f.FieldWriteS("Type", t);
            f.FieldWriteI("TypedIndex", 0);
        });
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}

// Writes the whole scene in file order and returns false, after printing the writer's error, if
// creating, the header or closing fails. The version goes both into the header info and to
// ProjectCreate, so the two agree.
bool WriteSample(const char* path, bool binary, int version) {
    KFbx f;
    f.SetFbx7Support(true);
    f.SetCompressArrays(false);  // the sample stays readable by eye in a hex dump
    fbx::KFbxFileHeaderInfo info;
    info.mCreator = "Koru FBX fbxsample";
    info.mFileVersion = version;
    // A fixed time stamp keeps the sample byte-identical from run to run.
    KFbx::KFbxTimeStamp ts;
    ts.year = 2024; ts.month = 1; ts.day = 1;
    auto fail = [&f] {
        std::fprintf(stderr, "fbxsample: %s\n", f.GetLastErrorString());
        return false;
    };
    if (!f.ProjectCreate(path, false, version, binary)) return fail();
    // Set before the header is written, since the header is where the time stamp goes.
    f.SetCreationTime(ts);
    if (!f.ProjectWriteHeader(&info)) return fail();

    Block(f, "GlobalSettings", [&] {
        f.FieldWriteI("Version", 1000);
        Block(f, "Properties70", [&] {
            P(f, "UpAxis", "int", "Integer", "").I(1);
            P(f, "UpAxisSign", "int", "Integer", "").I(1);
            P(f, "FrontAxis", "int", "Integer", "").I(2);
            P(f, "FrontAxisSign", "int", "Integer", "").I(1);
            P(f, "CoordAxis", "int", "Integer", "").I(0);
            P(f, "CoordAxisSign", "int", "Integer", "").I(1);
            P(f, "UnitScaleFactor", "double", "Number", "").D(1.0);
            P(f, "TimeMode", "enum", "", "").I(6);
            P(f, "TimeSpanStart", "KTime", "Time", "").L(0);
            P(f, "TimeSpanStop", "KTime", "Time", "").L(2 * kSecond);
        });
    });
    Block(f, "Documents", [&] {
        f.FieldWriteI("Count", 1);
        f.FieldWriteBegin("Document");
        f.FieldWriteLL(900);
        f.FieldWriteS("Scene");
        f.FieldWriteS("Scene");
        f.FieldWriteBlockBegin();
        // The root's id, and the destination of the group's connection further down.
        f.FieldWriteLL("RootNode", 0);
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
    });
    Block(f, "References", [] {});
    Block(f, "Definitions", [&] {
        f.FieldWriteI("Version", 100);
        // Sum of the counts below: 11 entries in Objects, two of them models, plus 1 for
        // GlobalSettings, which has its own block.
        f.FieldWriteI("Count", 12);
        ObjectType(f, "GlobalSettings", 1);
        ObjectType(f, "Model", 2);
        ObjectType(f, "NodeAttribute", 1);
        ObjectType(f, "Geometry", 1);
        ObjectType(f, "Material", 1);
        ObjectType(f, "Texture", 1);
        ObjectType(f, "Video", 1);
        ObjectType(f, "AnimationStack", 1);
        ObjectType(f, "AnimationLayer", 1);
        ObjectType(f, "AnimationCurveNode", 1);
        ObjectType(f, "AnimationCurve", 1);
    });
    Block(f, "Objects", [&] {
        Object(f, "NodeAttribute", kGroupAttr, "", "Null", [&] {
            f.FieldWriteS("TypeFlags", "Null");
            Block(f, "Properties70", [&] { P(f, "Size", "double", "Number", "").D(100.0); });
        });
        Object(f, "Geometry", kMesh, "Cube", "Mesh", [&] { WriteMesh(f); });
        Object(f, "Model", kGroup, "Group", "Null", [&] {
            f.FieldWriteI("Version", 232);
            Block(f, "Properties70", [&] {
                P(f, "Lcl Translation", "Lcl Translation", "", "A").D3(0, 1, 0);
                P(f, "DefaultAttributeIndex", "int", "Integer", "").I(0);
            });
            f.FieldWriteS("Culling", "CullingOff");
        });
        Object(f, "Model", kCube, "Cube", "Mesh", [&] {
            f.FieldWriteI("Version", 232);
            Block(f, "Properties70", [&] {
                // Relative to the group, which sits at (0, 1, 0) without rotation, so the cube
                // appears at (2, 1, 0).
                P(f, "Lcl Translation", "Lcl Translation", "", "A").D3(2, 0, 0);
                // The one property flagged "A+", as it is the one the curve node drives.
                P(f, "Lcl Rotation", "Lcl Rotation", "", "A+").D3(0, 0, 0);
                P(f, "Lcl Scaling", "Lcl Scaling", "", "A").D3(1, 1, 1);
                P(f, "RotationOrder", "enum", "", "").I(0);
                P(f, "DefaultAttributeIndex", "int", "Integer", "").I(0);
            });
            f.FieldWriteC("Shading", 'T');
            f.FieldWriteS("Culling", "CullingOff");
        });
        Object(f, "Material", kMaterial, "Red", "", [&] {
            f.FieldWriteI("Version", 102);
            f.FieldWriteS("ShadingModel", "phong");
            f.FieldWriteI("MultiLayer", 0);
            Block(f, "Properties70", [&] {
                P(f, "DiffuseColor", "Color", "", "A").D3(0.8, 0.1, 0.1);
                P(f, "DiffuseFactor", "Number", "", "A").D(1.0);
                P(f, "AmbientColor", "Color", "", "A").D3(0.1, 0.1, 0.1);
                P(f, "SpecularColor", "Color", "", "A").D3(1, 1, 1);
                P(f, "SpecularFactor", "Number", "", "A").D(0.5);
                P(f, "ShininessExponent", "Number", "", "A").D(32.0);
            });
        });
        Object(f, "Video", kVideo, "checker", "Clip", [&] {
            f.FieldWriteI("UseMipMap", 0);
            f.FieldWriteS("Filename", "checker.png");
            f.FieldWriteS("RelativeFilename", "checker.png");
            Block(f, "Properties70", [&] { P(f, "Path", "KString", "XRefUrl", "").S("checker.png"); });
        });
        Object(f, "Texture", kTexture, "checker", "", [&] {
            f.FieldWriteS("Type", "TextureVideoClip");
            f.FieldWriteI("Version", 202);
            f.FieldWriteS("TextureName", "Texture::checker");
            // Must equal the name Object builds for the video, prefix included; likewise
            // TextureName for the texture itself.
            f.FieldWriteS("Media", "Video::checker");
            f.FieldWriteS("FileName", "checker.png");
            f.FieldWriteS("RelativeFilename", "checker.png");
            f.FieldWriteS("Texture_Alpha_Source", "None");
            Block(f, "Properties70", [&] { P(f, "UVSet", "KString", "", "").S("UVMap"); });
        });
        Object(f, "AnimationStack", kStack, "Take 001", "", [&] {
            Block(f, "Properties70", [&] {
                P(f, "LocalStart", "KTime", "Time", "").L(0);
                P(f, "LocalStop", "KTime", "Time", "").L(2 * kSecond);
                P(f, "ReferenceStart", "KTime", "Time", "").L(0);
                P(f, "ReferenceStop", "KTime", "Time", "").L(2 * kSecond);
            });
        });
        Object(f, "AnimationLayer", kLayer, "BaseLayer", "", [] {});
        Object(f, "AnimationCurveNode", kCurveNode, "R", "", [&] {
            Block(f, "Properties70", [&] {
                // The connection of the curve names "d|Y", so these property names must match it.
                // X and Z have no curve and stay at 0.
                P(f, "d|X", "Number", "", "A").D(0);
                P(f, "d|Y", "Number", "", "A").D(0);
                P(f, "d|Z", "Number", "", "A").D(0);
            });
        });
        Object(f, "AnimationCurve", kCurve, "", "", [&] {
            fbx::KFCurve curve;
            curve.SetValue(0.0f);
            curve.KeyModifyBegin();
            const float values[] = {0.0f, 90.0f, 180.0f};
            for (int k = 0; k < 3; ++k) {
                // KeyAdd returns the index of the key it made, and KeySet then fills in that key.
                // Keys fall at 0, 1 and 2 seconds with 0, 90 and 180 degrees, so linear
                // interpolation turns the cube 90 degrees a second: 135 at 1.5 seconds.
                const int i = curve.KeyAdd(fbx::KTime(k * kSecond));
                curve.KeySet(i, fbx::KTime(k * kSecond), values[k], fbx::KFCURVE_INTERPOLATION_LINEAR);
            }
            curve.KeyModifyEnd();
            // Stores the curve into the AnimationCurve record that Object still holds open, so it
            // has to happen inside this body.
            curve.FbxStore(f);
        });
    });
    Block(f, "Connections", [&] {
        // Destination 0 hangs the group under the scene root; the cube then hangs under the group,
        // and mesh and material under the cube.
        C(f, "OO", kGroup, 0);
        C(f, "OO", kGroupAttr, kGroup);
        C(f, "OO", kCube, kGroup);
        C(f, "OO", kMesh, kCube);
        C(f, "OO", kMaterial, kCube);
        C(f, "OP", kTexture, kMaterial, "DiffuseColor");
        C(f, "OO", kVideo, kTexture);
        C(f, "OO", kLayer, kStack);
        // The curve node has two parents: the layer that owns it and the cube property it
        // animates. The curve itself feeds the node's Y channel, making this a turn about Y.
        C(f, "OO", kCurveNode, kLayer);
        C(f, "OP", kCurveNode, kCube, "Lcl Rotation");
        C(f, "OP", kCurve, kCurveNode, "d|Y");
    });
    Block(f, "Takes", [&] {
        f.FieldWriteS("Current", "Take 001");
        f.FieldWriteBegin("Take");
        // Same name as the animation stack, with the same two-second range.
        f.FieldWriteS("Take 001");
        f.FieldWriteBlockBegin();
        f.FieldWriteTS("LocalTime", 0, 2 * kSecond);
        f.FieldWriteTS("ReferenceTime", 0, 2 * kSecond);
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
    });
    const bool ok = f.ProjectClose();
    if (!ok) std::fprintf(stderr, "fbxsample: %s\n", f.GetLastErrorString());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = nullptr;
    bool binary = true;
    const int version = 7100;  // the version the record writer produces
    // Flags and the path may come in any order, and the last format flag wins. A second path or an
    // unknown option starting with a dash ends in the usage text.
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--ascii") == 0) binary = false;
        else if (std::strcmp(argv[a], "--binary") == 0) binary = true;
        else if (!out && argv[a][0] != '-') out = argv[a];
        else {
            std::fprintf(stderr, "usage: fbxsample OUTPUT [--ascii|--binary]\n");
            return 2;
        }
    }
    if (!out) {
        std::fprintf(stderr, "usage: fbxsample OUTPUT [--ascii|--binary]\n");
        return 2;
    }
    // Exit status is 0 on success, 1 if writing failed and 2 for a bad command line.
    return WriteSample(out, binary, version) ? 0 : 1;
}
