// FBX 6 document reader: small ASCII (and one binary) FBX 6 files written by
// the tests, read through the importer.
#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxGenericObject.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxDocumentCompare.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxReader.h"
#include "fbx/io/KFbxReaderFbx6.h"
#include "fbx/scene/KFbxCamera.h"
#include "fbx/scene/KFbxCameraSwitcher.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNurbsSurface.h"
#include "fbx/scene/KFbxPose.h"
#include "fbx/scene/KFbxSkeleton.h"
#include "fbx/scene/KFbxSkin.h"
#include "fbx/scene/KFbxSurfaceMaterial.h"
#include "fbx/scene/KFbxTexture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace fbx;
namespace fs = std::filesystem;

namespace {

// The folder is kept between tests and runs, and creating it again does no harm. A test that
// depends on a file being absent must therefore remove it first.
std::string TempDir() {
    const std::string d = std::string(KORU_BINARY_DIR) + "/test_reader6_tmp";
    fs::create_directories(d);
    return d;
}

// The parts of an FBX 6 text that differ between tests. The first three are pasted in as they
// stand, so each must bring its own indentation and final newline. The definitions are a list of
// type names separated by single spaces.
struct Doc6 {
    std::string objects;
    std::string connections;
    std::string takes;
    std::string definitions = "Model Geometry NodeAttribute Material Texture Video Deformer Pose GlobalSettings";
};

// Puts the sections together in file order: header, document, definitions, objects, connections
// and, only when there are any, takes. An empty takes string leaves the whole section out.
std::string Text6(const Doc6& d) {
    std::string s = "; FBX 6.1.0 project file\n"
                    "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
                    "Document:  {\n\tName: \"doc6\"\n}\n"
                    "Definitions:  {\n\tVersion: 100\n";
    size_t start = 0;
    // Splits the list at its spaces. For "Model Geometry" the first pass finds the space at 5,
    // takes "Model" and goes on from 6. The last name has no space after it, so the end of the
    // string is used, and the start then moves past the size and ends the loop. The count written
    // is 1 however many objects the document has.
    while (start < d.definitions.size()) {
        size_t e = d.definitions.find(' ', start);
        if (e == std::string::npos) e = d.definitions.size();
        s += "\tObjectType: \"" + d.definitions.substr(start, e - start) + "\" {\n\t\tCount: 1\n\t}\n";
        start = e + 1;
    }
    s += "}\nObjects:  {\n" + d.objects + "}\nConnections:  {\n" + d.connections + "}\n";
    if (!d.takes.empty()) s += "Takes:  {\n" + d.takes + "}\n";
    return s;
}

std::string WriteText(const std::string& name, const std::string& text) {
    const std::string path = TempDir() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Binary mode keeps the newlines exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string Write6(const std::string& name, const Doc6& d) { return WriteText(name, Text6(d)); }

// Imports one file with a manager of its own and keeps the outcome. The scene and the nodes found
// in it belong to that manager and are gone once this object is destroyed, so pointers from it
// must not outlive it. It must not be copied either, since each copy would destroy the same
// manager.
struct Read {
    KFbxSdkManager* manager = KFbxSdkManager::Create();
    KFbxScene* scene = nullptr;
    std::string error;
    std::vector<std::string> warnings;
    explicit Read(const std::string& path) {
        KFbxIOSettings* ios = KFbxIOSettings::Create(manager, "IOSRoot");
        manager->SetIOSettings(ios);
        KFbxImporter* imp = KFbxImporter::Create(manager, "");
        KFbxScene* s = KFbxScene::Create(manager, "");
        const bool ok = imp->Initialize(path.c_str(), -1, ios) && imp->Import(s);
        // The scene is published only when both opening and importing succeeded, so a null scene
        // is the sign of failure and the error then holds the importer's message.
        if (ok) scene = s;
        else error = imp->GetLastErrorString();
        // Copied on success and on failure alike, and before the importer that supplies them is
        // destroyed.
        warnings = imp->GetWarnings();
        imp->Destroy();
    }
    ~Read() { manager->Destroy(); }
    // Returns the first node with this name, without the "Model::" prefix used in the files, or
    // null when there is none. It reads the scene unchecked, so tests assert the scene first.
    KFbxNode* Node(const char* name) const {
        for (int i = 0; i < scene->GetMemberCount<KFbxNode>(); ++i)
            if (std::string(scene->GetMember<KFbxNode>(i)->GetName()) == name) return scene->GetMember<KFbxNode>(i);
        return nullptr;
    }
    // Matches any part of a warning, so tests depend only on the words they name and not on the
    // full message.
    bool Warned(const std::string& part) const {
        for (const std::string& w : warnings)
            if (w.find(part) != std::string::npos) return true;
        return false;
    }
};

// A unit square with its geometry inside the model record. A polygon's last index is stored as
// -(index + 1), so -4 closes the polygon with vertex 3 and gives one polygon of four corners. The
// normals are given per corner: 12 numbers make four of them.
const char* const kQuadModel = R"(	Model: "Model::Quad", "" {
		Version: 232
		Properties60:  {
			Property: "Lcl Translation", "Lcl Translation", "A+",1,2,3
		}
		Vertices: 0,0,0, 1,0,0, 1,1,0, 0,1,0
		PolygonVertexIndex: 0,1,2,-4
		LayerElementNormal: 0 {
			Version: 101
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "Direct"
			Normals: 0,0,1,0,0,1,0,0,1,0,0,1
		}
		Layer: 0 {
			Version: 100
			LayerElement:  {
				Type: "LayerElementNormal"
				TypedIndex: 0
			}
		}
		NodeAttributeName: "Geometry::Quad_ncl1_1"
	}
)";

// Model records that hold their geometry, camera or bone data themselves must be split into a node
// and a separate attribute of the right class.
TEST(Reader6, ModelsCarryTheirAttributesInline) {
    Doc6 d;
    d.objects = std::string(kQuadModel) + R"(	Model: "Model::Camera Switcher", "" {
		Version: 232
	}
	Model: "Model::Cam", "Camera" {
		Version: 232
		Properties60:  {
			Property: "FieldOfView", "FieldOfView", "A+N",33.5
			Property: "Visibility", "Visibility", "A",1
		}
	}
	Model: "Model::Bone", "LimbNode" {
		Version: 100
	}
)";
    // The first name is connected to the second as its child, and "Model::Scene" stands for the
    // scene's root node. Quad thus lands below the root and Bone below Quad.
    d.connections = R"(	Connect: "OO", "Model::Quad", "Model::Scene"
	Connect: "OO", "Model::Cam", "Model::Scene"
	Connect: "OO", "Model::Bone", "Model::Quad"
)";
    Read r(Write6("inline.fbx", d));
    ASSERT_TRUE(r.scene) << r.error;
    KFbxNode* quad = r.Node("Quad");
    ASSERT_TRUE(quad);
    EXPECT_EQ(quad->GetParent(), r.scene->GetRootNode());
    EXPECT_FALSE(quad->GetLegacyMark());
    const fbxDouble3 t = quad->FindProperty("Lcl Translation").Get<fbxDouble3>();
    EXPECT_EQ(t[0], 1.0);
    EXPECT_EQ(t[2], 3.0);
    // The class is checked before the static_cast below, which would not notice a wrong attribute
    // type.
    ASSERT_TRUE(quad->GetNodeAttribute() && quad->GetNodeAttribute()->IsRuntime(KFbxMesh::ClassId));
    const auto* mesh = static_cast<KFbxMesh*>(quad->GetNodeAttribute());
    EXPECT_EQ(mesh->GetControlPointsCount(), 4);
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(mesh->GetPolygonSize(0), 4);
    // Vertices are read in groups of three, so control point 2 is (1,1,0) and its y is 1.
    EXPECT_EQ(mesh->GetControlPoints()[2][1], 1.0);
    ASSERT_TRUE(mesh->GetLayer(0) && mesh->GetLayer(0)->GetNormals());
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetDirectArray().GetCount(), 4);

    // This model has an empty kind, as Quad does, but no geometry. It must still become a camera
    // switcher and not a mesh or a bare node.
    KFbxNode* sw = r.Node("Camera Switcher");
    ASSERT_TRUE(sw && sw->GetNodeAttribute());
    EXPECT_TRUE(sw->GetNodeAttribute()->IsRuntime(KFbxCameraSwitcher::ClassId));

    // "N" properties go to the camera, not to the node.
    KFbxNode* cam = r.Node("Cam");
    ASSERT_TRUE(cam && cam->GetNodeAttribute() && cam->GetNodeAttribute()->IsRuntime(KFbxCamera::ClassId));
    EXPECT_EQ(cam->GetNodeAttribute()->FindProperty("FieldOfView").Get<double>(), 33.5);
    EXPECT_FALSE(cam->FindProperty("FieldOfView").IsValid());

    KFbxNode* bone = r.Node("Bone");
    ASSERT_TRUE(bone && bone->GetNodeAttribute() && bone->GetNodeAttribute()->IsRuntime(KFbxSkeleton::ClassId));
    EXPECT_EQ(static_cast<KFbxSkeleton*>(bone->GetNodeAttribute())->GetSkeletonType(), KFbxSkeleton::eLIMB_NODE);
    // The connection to Quad decides the parent, although Bone is also a top-level record in the
    // file.
    EXPECT_EQ(bone->GetParent(), quad);
    EXPECT_TRUE(bone->GetLegacyMark());  // "Version" below 232
}

// The third value of a property record is a string of flag letters. Each row writes one property
// and checks that the letters set the flags listed for it and leave the others clear.
TEST(Reader6, PropertyFlagLetters) {
    struct Case {
        const char* flags;
        bool animatable, user, animated, hidden;
    };
    // The booleans follow the order of the fields: animatable, user, animated, hidden. "A+" sets
    // both animatable and animated, and "AUH" shows that letters combine.
    const Case cases[] = {
        {"", false, false, false, false}, {"A", true, false, false, false}, {"A+", true, false, true, false},
        {"U", false, true, false, false}, {"AUH", true, true, false, true}, {"H", false, false, false, true},
    };
    std::string props;
    // Property P0 gets the value 1, P1 gets 2 and so on. All values differ and none is zero, so a
    // property that was skipped or mixed up with its neighbour is caught.
    for (int i = 0; i < int(std::size(cases)); ++i)
        props += "\t\t\tProperty: \"P" + std::to_string(i) + "\", \"double\", \"" + cases[i].flags + "\"," +
                 std::to_string(i + 1) + "\n";
    Doc6 d;
    d.objects = "\tModel: \"Model::N\", \"Null\" {\n\t\tProperties60:  {\n" + props + "\t\t}\n\t}\n";
    Read r(Write6("flags.fbx", d));
    ASSERT_TRUE(r.scene) << r.error;
    KFbxNode* n = r.Node("N");
    ASSERT_TRUE(n);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].flags);
        KFbxProperty p = n->FindProperty(("P" + std::to_string(i)).c_str());
        ASSERT_TRUE(p.IsValid());
        EXPECT_EQ(p.Get<double>(), double(i + 1));
        EXPECT_EQ(p.GetFlag(KFbxPropertyFlags::eANIMATABLE), cases[i].animatable);
        EXPECT_EQ(p.GetFlag(KFbxPropertyFlags::eUSER), cases[i].user);
        EXPECT_EQ(p.GetFlag(KFbxPropertyFlags::eANIMATED), cases[i].animated);
        EXPECT_EQ(p.GetFlag(KFbxPropertyFlags::eHIDDEN), cases[i].hidden);
    }
}

// Connections in these files refer to objects by name, so a second object of the same name could
// not be told apart from the first. The first one is kept, along with its values.
TEST(Reader6, RepeatedNamesKeepTheFirstObject) {
    Doc6 d;
    d.objects = R"(	Model: "Model::Dup", "Null" {
		Properties60:  {
			Property: "Lcl Translation", "Lcl Translation", "A",7,0,0
		}
	}
	Model: "Model::Dup", "Null" {
		Properties60:  {
			Property: "Lcl Translation", "Lcl Translation", "A",9,0,0
		}
	}
	Model: "Model::Child", "Null" {
	}
	Material: "Material::M", "" {
		Properties60:  {
			Property: "DiffuseColor", "ColorRGB", "",0.25,0.5,0.75
		}
	}
	Material: "Material::M", "" {
		Properties60:  {
			Property: "DiffuseColor", "ColorRGB", "",1,1,1
		}
	}
)";
    d.connections = R"(	Connect: "OO", "Model::Dup", "Model::Scene"
	Connect: "OO", "Model::Child", "Model::Dup"
	Connect: "OO", "Material::M", "Model::Dup"
	Connect: "OO", "Material::M", "Model::Dup"
)";
    Read r(Write6("dup.fbx", d));
    ASSERT_TRUE(r.scene) << r.error;
    int dups = 0;
    for (int i = 0; i < r.scene->GetMemberCount<KFbxNode>(); ++i)
        dups += std::string(r.scene->GetMember<KFbxNode>(i)->GetName()) == "Dup";
    // The whole scene is counted, because a lookup by name stops at the first match and would hide
    // a second node.
    EXPECT_EQ(dups, 1);
    KFbxNode* dup = r.Node("Dup");
    ASSERT_TRUE(dup);
    // The first record has 7 and the second 9, so 7 shows that the later record neither replaced
    // nor changed the first.
    EXPECT_EQ(dup->FindProperty("Lcl Translation").Get<fbxDouble3>()[0], 7.0);
    EXPECT_TRUE(r.Warned("\"Model::Dup\" appears more than once"));
    // The connection that names "Model::Dup" must reach the node that was kept.
    EXPECT_EQ(r.Node("Child")->GetParent(), dup);
    // Materials of one name are read once, without a warning, and connected once.
    ASSERT_EQ(r.scene->GetMemberCount<KFbxSurfaceMaterial>(), 1);
    // The file connects the material to the node twice, yet the node must have it as a source just
    // once.
    EXPECT_EQ(dup->GetSrcObjectCount(KFbxSurfaceMaterial::ClassId), 1);
    // The second component is 0.5 in the first material and 1 in the second.
    EXPECT_EQ(r.scene->GetMember<KFbxSurfaceMaterial>(0)->FindProperty("DiffuseColor").Get<fbxDouble3>()[1], 0.5);
    EXPECT_FALSE(r.Warned("Material::M"));
}

// Covers links that need more than a parent and child: a skin with a cluster and its bone, a
// texture on a named property, and a pose that lists nodes. Each one is found by its full name,
// such as "Model::Quad".
TEST(Reader6, ConnectionsByName) {
    Doc6 d;
    d.objects = std::string(kQuadModel) + R"(	Model: "Model::Bone", "LimbNode" {
	}
	Model: "Model::Cam", "Camera" {
	}
	Texture: "Texture::Back", "TextureVideoClip" {
		FileName: "back.png"
	}
	Deformer: "Deformer::Skin Quad", "Skin" {
		Link_DeformAcuracy: 50
	}
	Deformer: "SubDeformer::Cluster Bone", "Cluster" {
		Indexes: 0,1
		Weights: 0.5,1
		Transform: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1
		TransformLink: 1,0,0,0,0,1,0,0,0,0,1,0,2,0,0,1
	}
	Pose: "Pose::BIND_POSES", "BindPose" {
		NbPoseNodes: 2
		PoseNode:  {
			Node: "Model::Quad"
			Matrix: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1
		}
		PoseNode:  {
			Node: "Model::Nobody"
			Matrix: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1
		}
	}
)";
    // The last connection names a model that has no record. It must be passed over without making
    // the read fail.
    d.connections = R"(	Connect: "OO", "Model::Quad", "Model::Scene"
	Connect: "OO", "Model::Bone", "Model::Scene"
	Connect: "OO", "Deformer::Skin Quad", "Model::Quad"
	Connect: "OO", "SubDeformer::Cluster Bone", "Deformer::Skin Quad"
	Connect: "OO", "Model::Bone", "SubDeformer::Cluster Bone"
	Connect: "OP", "Texture::Back", "Model::Cam", "Background Texture"
	Connect: "OO", "Model::Unknown", "Model::Scene"
)";
    Read r(Write6("connect.fbx", d));
    ASSERT_TRUE(r.scene) << r.error;
    KFbxNode* quad = r.Node("Quad");
    ASSERT_TRUE(quad && quad->GetNodeAttribute());
    // The skin, connected to the node in the file, deforms the node's mesh.
    auto* mesh = static_cast<KFbxMesh*>(quad->GetNodeAttribute());
    // Fatal, since the skin taken from index 0 is used below. The same holds for the cluster
    // count.
    ASSERT_EQ(mesh->GetDeformerCount(KFbxDeformer::eSKIN), 1);
    auto* skin = static_cast<KFbxSkin*>(mesh->GetDeformer(0, KFbxDeformer::eSKIN));
    ASSERT_EQ(skin->GetClusterCount(), 1);
    KFbxCluster* cluster = skin->GetCluster(0);
    // Connecting the bone to the cluster makes it the cluster's link, the node that moves the
    // cluster's points.
    EXPECT_EQ(cluster->GetLink(), r.Node("Bone"));
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(cluster->GetControlPointWeights()[0], 0.5);
    // A background texture is a plain source of the camera node.
    KFbxNode* cam = r.Node("Cam");
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->GetSrcObjectCount(KFbxTexture::ClassId), 1);
    // Pose nodes by full name; an unknown name is skipped.
    ASSERT_EQ(r.scene->GetMemberCount<KFbxPose>(), 1);
    const KFbxPose* pose = r.scene->GetMember<KFbxPose>(0);
    EXPECT_TRUE(pose->IsBindPose());
    // The file announces two pose nodes, but one of them names "Model::Nobody". The count must
    // give the nodes that were found and not the number announced.
    ASSERT_EQ(pose->GetCount(), 1);
    EXPECT_EQ(pose->GetNode(0), quad);
}

// Objects of types without a class are kept as generic objects, as the FBX 7
// reader keeps them: their type, subtype, name class, properties, the other
// records of their body and their connections (a deformer's moving from the
// node to its geometry, as for known deformers). Written as FBX 7 and read
// again, the document is the same.
TEST(Reader6, UnknownTypesAreCarriedIntoFbx7Files) {
    Doc6 d;
    // The leading space is needed: the list is split at spaces, and without it the last name would
    // become "GlobalSettingsConstraint".
    d.definitions += " Constraint";
    d.objects = std::string(kQuadModel) + R"(	Constraint: "Constraint::Aim", "Aim" {
		Type: "Aim"
		MultiLayer: 0
		Properties60:  {
			Property: "Weight", "Number", "A",100
			Property: "Active", "bool", "",1
		}
		Targets: 1,2,3
		Setup:  {
			Axis: "X"
		}
	}
	Deformer: "Deformer::Cache", "VertexCacheDeformer" {
		Version: 100
		Properties60:  {
			Property: "CacheSet", "KString", "", "sine"
		}
	}
)";
    d.connections = R"(	Connect: "OO", "Model::Quad", "Model::Scene"
	Connect: "OO", "Constraint::Aim", "Model::Quad"
	Connect: "OO", "Deformer::Cache", "Model::Quad"
)";
    Read r(Write6("generic6.fbx", d));
    ASSERT_TRUE(r.scene) << r.error;
    KFbxGenericObject* aim = nullptr;
    KFbxGenericObject* cache = nullptr;
    // Both are picked out by name, so the test doesn't depend on the order in which the scene
    // lists them.
    for (int i = 0; i < r.scene->GetMemberCount<KFbxGenericObject>(); ++i) {
        KFbxGenericObject* g = r.scene->GetMember<KFbxGenericObject>(i);
        if (std::string(g->GetName()) == "Aim") aim = g;
        if (std::string(g->GetName()) == "Cache") cache = g;
    }
    ASSERT_TRUE(aim && cache);
    EXPECT_EQ(aim->GetRecordType(), "Constraint");
    EXPECT_EQ(aim->GetRecordSubType(), "Aim");
    EXPECT_EQ(aim->GetNameClass(), "Constraint");
    EXPECT_DOUBLE_EQ(aim->FindProperty("Weight").Get<double>(), 100.0);
    std::vector<std::string> body;
    for (const KFbxRecord& rec : aim->GetBody()) body.push_back(rec.mName);
    // The property block is not among the body records, because its contents become properties of
    // the object.
    EXPECT_EQ(body, (std::vector<std::string>{"Type", "MultiLayer", "Targets", "Setup"}));
    // Records the place of the property block among the body records, so that a writer can put it
    // back. It followed "Type" (0) and "MultiLayer" (1), which gives 2.
    EXPECT_EQ(aim->GetPropertiesIndex(), 2);
    KFbxNode* quad = r.Node("Quad");
    ASSERT_TRUE(quad && quad->GetNodeAttribute());
    // The constraint stays connected to the node itself, whereas the deformer must have moved to
    // the node's mesh and must no longer be on the node.
    EXPECT_TRUE(quad->IsConnectedSrcObject(aim));
    EXPECT_TRUE(quad->GetNodeAttribute()->IsConnectedSrcObject(cache));
    EXPECT_FALSE(quad->IsConnectedSrcObject(cache));

    // The loop value serves as the exporter's format number too: 0 writes binary and 1 writes
    // ASCII. Each gets its own file name.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "ASCII" : "binary");
        const std::string out = TempDir() + (mode ? "/generic6_to7.ascii.fbx" : "/generic6_to7.fbx");
        KFbxExporter* e = KFbxExporter::Create(r.manager, "");
        ASSERT_TRUE(e->Initialize(out.c_str(), mode) && e->Export(r.scene)) << e->GetLastErrorString();
        e->Destroy();
        // Reads into a separate manager, so nothing from the first scene can stand in for data
        // missing from the file. The comparison then lists the differences, and these become the
        // failure message.
        Read again(out);
        ASSERT_TRUE(again.scene) << again.error;
        const auto diff = CompareDocuments(*r.scene, *again.scene);
        EXPECT_TRUE(diff.empty()) << FormatDifferences(diff);
    }
}

// The surface is described twice: by the kind of the model, and by a geometry record connected to
// it. The geometry record must win, whatever the order of the types in the definitions.
TEST(Reader6, SeparateGeometryRecordReplacesTheInlineAttribute) {
    Doc6 d;
    d.definitions = "Model Material GlobalSettings Geometry";  // geometry listed last, as some writers do
    // Two by two points with four numbers each make the 16 values of Points. Each knot vector
    // needs dimension plus order, 2 + 2 = 4 entries.
    d.objects = R"(	Model: "Model::plane", "NurbsSurface" {
		Version: 232
	}
	Geometry: "Geometry::plane_ncl1_1", "NurbsSurface" {
		NurbsSurfaceVersion: 100
		NurbsSurfaceOrder: 2,2
		Dimensions: 2,2
		Step: 4,4
		Form: "Open", "Open"
		Points: 0,0,0,1, 1,0,0,1, 0,1,0,1, 1,1,0,1
		KnotVectorU: 0,0,1,1
		KnotVectorV: 0,0,1,1
	}
)";
    d.connections = R"(	Connect: "OO", "Model::plane", "Model::Scene"
	Connect: "OO", "Geometry::plane_ncl1_1", "Model::plane"
)";
    Read r(Write6("nurbs.fbx", d));
    ASSERT_TRUE(r.scene) << r.error;
    KFbxNode* plane = r.Node("plane");
    ASSERT_TRUE(plane);
    // One attribute means that the connected geometry took the place of the inline one and was not
    // added beside it.
    EXPECT_EQ(plane->GetNodeAttributeCount(), 1);
    ASSERT_TRUE(plane->GetNodeAttribute() && plane->GetNodeAttribute()->IsRuntime(KFbxNurbsSurface::ClassId));
    EXPECT_EQ(static_cast<KFbxNurbsSurface*>(plane->GetNodeAttribute())->GetControlPointsCount(), 4);
    // The replaced attribute must not stay behind in the scene without a node.
    EXPECT_EQ(r.scene->GetMemberCount<KFbxNurbsSurface>(), 1);
}

// Animation held in the take's own block. A key without tangent data is a time, a value and the
// letter L, so the six values of channel X make two keys: 1 at time 0 and 5 at 46186158000.
// "Model::Missing" is in no test's objects and gives the reader an animated object it cannot find.
const char* const kTakeT = R"(	Current: "Take 001"
	Take: "Take 001" {
		FileName: "Take_001.tak"
		LocalTime: 0,46186158000
		ReferenceTime: 0,46186158000
		Model: "Model::Quad" {
			Version: 1.1
			Channel: "Transform" {
				Channel: "T" {
					Channel: "X" {
						Default: 1
						KeyVer: 4005
						KeyCount: 2
						Key: 0,1,L,46186158000,5,L
					}
					Channel: "Y" {
						Default: 2
						KeyVer: 4005
						KeyCount: 1
						Key: 0,2,L
					}
					Channel: "Z" {
						Default: 3
						KeyVer: 4005
						KeyCount: 1
						Key: 0,3,L
					}
					LayerType: 1
				}
			}
		}
		Model: "Model::Cam" {
			Channel: "FieldOfView" {
				Default: 40
				KeyVer: 4005
				KeyCount: 2
				Key: 0,40,L,23093079000,60,L
			}
		}
		Model: "Model::Missing" {
			Channel: "Visibility" {
				Default: 1
			}
		}
	}
)";

TEST(Reader6, TakesWithoutTheirTakeFileReadTheirOwnBlock) {
    Doc6 d;
    d.objects = std::string(kQuadModel) + "\tModel: \"Model::Cam\", \"Camera\" {\n\t}\n";
    d.connections = "\tConnect: \"OO\", \"Model::Quad\", \"Model::Scene\"\n";
    d.takes = kTakeT;
    const std::string path = Write6("take_block.fbx", d);
    // The take names this file. A copy left in the folder would be read instead of the block, so
    // it is removed before the import.
    fs::remove(TempDir() + "/Take_001.tak");
    Read r(path);
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(r.scene->GetMemberCount<KFbxAnimStack>(), 1);
    KFbxAnimStack* stack = r.scene->GetMember<KFbxAnimStack>(0);
    EXPECT_STREQ(stack->GetName(), "Take 001");
    EXPECT_EQ(r.scene->GetCurrentAnimationStack(), "Take 001");
    EXPECT_EQ(stack->GetLocalTimeSpan().GetStop().Get(), 46186158000LL);
    // The block names no layers, so its channels must all end up in a single one.
    ASSERT_EQ(stack->GetLayerCount(), 1);
    KFbxAnimLayer* layer = stack->GetLayer(0);
    EXPECT_STREQ(layer->GetName(), "Layer0");
    KFbxNode* quad = r.Node("Quad");
    // The nested channels "Transform", "T" and "X" lead to the X curve of the node's "Lcl
    // Translation".
    KFbxAnimCurve* x = KFbxGetCurve(quad->FindProperty("Lcl Translation"), layer, "X");
    ASSERT_TRUE(x);
    ASSERT_EQ(x->KeyGetCount(), 2);
    EXPECT_EQ(x->KeyGetTime(1).Get(), 46186158000LL);
    EXPECT_EQ(x->KeyGetValue(1), 5.0f);
    // Only translation is animated.
    EXPECT_FALSE(KFbxGetCurveNode(quad->FindProperty("Lcl Rotation"), layer));
    EXPECT_FALSE(KFbxGetCurveNode(quad->FindProperty("Lcl Scaling"), layer));
    // A channel the node lacks animates its attribute's property.
    KFbxNode* cam = r.Node("Cam");
    // The camera node has no connection in this document, yet its animation is still found through
    // its name.
    KFbxAnimCurve* fov = KFbxGetCurve(cam->GetNodeAttribute()->FindProperty("FieldOfView"), layer);
    ASSERT_TRUE(fov);
    EXPECT_EQ(fov->KeyGetValue(1), 60.0f);
    // Three models are animated and two of them exist, which leaves one to report.
    EXPECT_TRUE(r.Warned("1 animated object(s) not found"));
}

// When the take file is present beside the scene, it supplies the take's times and curves.
TEST(Reader6, TakeFileBesideTheFileIsRead) {
    Doc6 d;
    d.objects = kQuadModel;
    // The block has no channels, so any curve found after the import can only have come from the
    // take file. The file's stop time is twice the one given here, which shows whose times were
    // used.
    d.takes = R"(	Current: "Take 001"
	Take: "Take 001" {
		FileName: "take_inside.tak"
		LocalTime: 0,46186158000
		ReferenceTime: 0,46186158000
	}
)";
    const std::string path = Write6("take_file.fbx", d);
    WriteText("take_inside.tak", R"(; FBX 6.1.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 6100
}
Comments: ""
LocalTime: 0,92372316000
ReferenceTime: 0,92372316000
Model: "Model::Quad" {
	Channel: "Transform" {
		Channel: "S" {
			Channel: "X" {
				Default: 1
				KeyVer: 4005
				KeyCount: 2
				Key: 0,1,L,92372316000,4,L
			}
		}
	}
}
)");
    Read r(path);
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(r.scene->GetMemberCount<KFbxAnimStack>(), 1);
    KFbxAnimStack* stack = r.scene->GetMember<KFbxAnimStack>(0);
    EXPECT_EQ(stack->GetLocalTimeSpan().GetStop().Get(), 92372316000LL);  // times from the take file
    // In a take file the models stand at the top level, and "S" below "Transform" stands for "Lcl
    // Scaling".
    KFbxAnimCurve* sx = KFbxGetCurve(r.Node("Quad")->FindProperty("Lcl Scaling"), stack->GetLayer(0), "X");
    ASSERT_TRUE(sx);
    EXPECT_EQ(sx->KeyGetValue(1), 4.0f);
}

// A take's file name comes from the document, so it is accepted only when it leads to an existing
// regular file in the scene's own folder or below it.
TEST(Reader6, TakeFilesOnlyInsideTheFilesFolder) {
    const std::string dir = TempDir() + "/takes";
    // Starts from an empty folder, because creating a link fails when one from an earlier run is
    // still there.
    fs::remove_all(dir);
    fs::create_directories(dir + "/sub");
    // This file exists, so refusing it must be due to its place and not to its absence.
    const std::string outside = TempDir() + "/outside.tak";
    std::ofstream(outside) << "x";
    std::ofstream(dir + "/in.tak") << "x";
    std::ofstream(dir + "/sub/deep.tak") << "x";
    std::error_code ec;
    // The error-code form doesn't throw where links cannot be made. The result is saved straight
    // away, because the next call overwrites it.
    fs::create_symlink(outside, dir + "/link.tak", ec);
    const bool haveLinks = !ec;
    fs::create_directory_symlink(TempDir(), dir + "/up", ec);
    const std::string fbx = dir + "/scene.fbx";
    struct Case {
        std::string name;
        std::string expected;  // file accepted, relative to the folder; "" when refused
    };
    // A backslash counts as a separator, so "sub\deep.tak" is accepted. Any ".." is refused, even
    // in "sub/../in.tak", which would end up inside the folder again. Directories, empty names,
    // absolute paths, drive letters and server names are refused as well.
    std::vector<Case> cases = {
        {"in.tak", "in.tak"},     {"sub/deep.tak", "sub/deep.tak"}, {"sub\\deep.tak", "sub/deep.tak"},
        {"./in.tak", "in.tak"},   {"missing.tak", ""},              {"sub", ""},
        {"", ""},                 {outside, ""},                    {"../outside.tak", ""},
        {"sub/../in.tak", ""},    {"..\\outside.tak", ""},          {"C:\\in.tak", ""},
        {"C:in.tak", ""},         {"//server/in.tak", ""},          {"\\\\server\\in.tak", ""},
    };
    if (haveLinks) {
        cases.push_back({"link.tak", ""});
        // The name has no ".." and looks like a plain subfolder, but "up" is a link to the parent
        // folder. The test is where the file really is and not how its path is written.
        cases.push_back({"up/outside.tak", ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = detail::ResolveTakeFile(fbx, c.name);
        if (c.expected.empty()) {
            EXPECT_EQ(got, "");
        } else {
            // Must be fatal: fs::equivalent throws when a path doesn't exist, and an empty result
            // would take it there.
            ASSERT_NE(got, "");
            // Compares the files themselves, so the returned path may be written in another form
            // than the expected one.
            EXPECT_TRUE(fs::equivalent(got, dir + "/" + c.expected));
        }
    }
}

// Writes a small binary FBX 6 file record by record and checks that names and connections come out
// as they do from text files.
TEST(Reader6, BinaryFileNamesObjectsToo) {
    // The record writer stores "Model::B" with the binary class/name swap.
    const std::string path = TempDir() + "/binary6.fbx";
    {
        KFbx f;
        ASSERT_TRUE(f.ProjectCreate(path.c_str(), false, 6100, true));
        ASSERT_TRUE(f.ProjectWriteHeader(nullptr));
        // Calls must nest: a record is begun, given its values, then a block is opened, filled and
        // closed before the record is ended. "Connect" below has values only and therefore no
        // block.
        f.FieldWriteBegin("Objects");
        f.FieldWriteBlockBegin();
        for (const char* n : {"Model::A", "Model::B"}) {
            f.FieldWriteBegin("Model");
            f.FieldWriteS(n);
            f.FieldWriteS("Null");
            f.FieldWriteBlockBegin();
            // The form that takes a name writes a complete record with one value, so it needs no
            // begin or end of its own.
            f.FieldWriteI("Version", 232);
            f.FieldWriteBlockEnd();
            f.FieldWriteEnd();
        }
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
        f.FieldWriteBegin("Connections");
        f.FieldWriteBlockBegin();
        f.FieldWriteBegin("Connect");
        f.FieldWriteS("OO");
        f.FieldWriteS("Model::B");
        f.FieldWriteS("Model::A");
        f.FieldWriteEnd();
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
        // The file must be closed before it is imported. The inner scope also ends the writer
        // before the import starts.
        ASSERT_TRUE(f.ProjectClose());
    }
    Read r(path);
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_TRUE(r.Node("A") && r.Node("B"));
    EXPECT_EQ(r.Node("B")->GetParent(), r.Node("A"));
    // The test writes no definitions section. The models must be read all the same, with a warning
    // that their type was not listed.
    EXPECT_TRUE(r.Warned("not listed in \"Definitions\""));
}

TEST(Reader6, RefusesOtherVersionsAndDamagedFiles) {
    // A version 7 file fails the FBX 6 reader's opening.
    const std::string v7 = WriteText("v7100.fbx", "; FBX 7.1.0 project file\nFBXHeaderExtension:  {\n"
                                                  "\tFBXHeaderVersion: 1003\n\tFBXVersion: 7100\n}\n");
    {
        KFbxSdkManager* m = KFbxSdkManager::Create();
        // The reader is used directly, without an importer, so the refusal and its message have to
        // come from the reader's own opening.
        KFbxReaderFbx6 reader(*m, 0);
        EXPECT_FALSE(reader.FileOpen(v7.c_str()));
        EXPECT_STRNE(reader.GetLastErrorString(), "");
        m->Destroy();
    }
    // Damaged FBX 6 texts end with a message or, cut short, read what is
    // there with a warning that says so; never a crash.
    Doc6 d;
    d.objects = kQuadModel;
    d.takes = kTakeT;
    const std::string full = Text6(d);
    // The cuts fall in different parts of the text: after a quarter, after half, and 40 characters
    // before the end, where the takes are.
    for (size_t cut : {full.size() / 4, full.size() / 2, full.size() - 40}) {
        SCOPED_TRACE(cut);
        std::string text = full.substr(0, cut) + "\"";  // also leaves a string open
        Read r(WriteText("cut.fbx", text));
        // Either outcome is accepted, but neither may be silent: a scene needs the truncation
        // warning and a failure needs a message.
        if (r.scene) {
            EXPECT_TRUE(r.Warned("truncated")) << "a file cut short read without saying so";
        } else {
            EXPECT_FALSE(r.error.empty());
        }
    }
}

}  // namespace

namespace {

// Hostile record contents: each file reads (with warnings) or fails with a
// message; none crashes, hangs or reads out of bounds (the suite also runs
// under the address sanitizer).
TEST(Reader6, HostileRecordsEndCleanly) {
    // Builds 200 channels, one inside the other, with every brace closed. The text is well formed,
    // and it's only the depth that puts the reader to the test.
    std::string deep = "\t\tModel: \"Model::Quad\" {\n";
    for (int i = 0; i < 200; ++i) deep += "Channel: \"T\" {\n";
    for (int i = 0; i < 200; ++i) deep += "}\n";
    deep += "\t\t}\n";
    // One document per case, given by the sections that matter to it. Cases leave out the last
    // field when the file is expected to read.
    struct Case {
        const char* name;
        std::string objects, connections, takes;
        bool reads = true;  // false: the read must fail with a message
    };
    // Several cases give a count that the data doesn't back: 2000000000 pose nodes with one
    // present, or 1000000 keys with four values. The reader must go by what is there. "/dev/zero"
    // would never come to an end if it were opened as a take file. Only the parent cycle, where
    // Quad and B are each other's parent, must fail the read.
    const Case cases[] = {
        {"record without values", "\tModel:  {\n\t\tVersion: 232\n\t}\n", "", ""},
        {"attribute naming a material", "\tMaterial: \"Material::M\", \"\" {\n\t}\n"
                                        "\tModel: \"Model::X\", \"Mesh\" {\n\t\tNodeAttributeName: \"Material::M\"\n\t}\n",
         "", ""},
        {"attribute naming its own node", "\tModel: \"Model::X\", \"Null\" {\n\t\tNodeAttributeName: \"Model::X\"\n\t}\n",
         "", ""},
        {"unknown kind", "\tModel: \"Model::X\", \"NoSuchKind\" {\n\t}\n", "", ""},
        {"connections short of values", kQuadModel,
         "\tConnect: \"OO\"\n\tConnect: \"OP\", \"Model::Quad\"\n\tConnect: \"PP\", \"Model::Quad\", \"x\"\n"
         "\tConnect: \"EP\"\n\tConnect: \"OO\", \"Model::Quad\", \"Model::Quad\"\n",
         ""},
        {"parent cycle", std::string(kQuadModel) + "\tModel: \"Model::B\", \"Null\" {\n\t}\n",
         "\tConnect: \"OO\", \"Model::Quad\", \"Model::B\"\n\tConnect: \"OO\", \"Model::B\", \"Model::Quad\"\n", "",
         false},
        {"pose count far beyond its nodes",
         "\tPose: \"Pose::P\", \"BindPose\" {\n\t\tNbPoseNodes: 2000000000\n\t\tPoseNode:  {\n\t\t\tNode: 5\n\t\t}\n\t}\n",
         "", ""},
        {"property of an unknown type", "\tModel: \"Model::X\", \"Null\" {\n\t\tProperties60:  {\n"
                                        "\t\t\tProperty: \"Odd\", \"NoSuchType\", \"AU\",1,2,3,4,5\n"
                                        "\t\t\tProperty: \"\", \"double\", \"\",1\n\t\t\tProperty: \"Short\"\n\t\t}\n\t}\n",
         "", ""},
        {"deep channel nesting", kQuadModel, "",
         "\tTake: \"T\" {\n\t\tLocalTime: 0,1\n" + deep + "\t}\n"},
        {"take file outside the folder", kQuadModel, "",
         "\tTake: \"T\" {\n\t\tFileName: \"../../../../../../etc/passwd\"\n\t}\n"
         "\tTake: \"U\" {\n\t\tFileName: \"/dev/zero\"\n\t}\n"},
        {"keys short of values", kQuadModel, "",
         "\tTake: \"T\" {\n\t\tModel: \"Model::Quad\" {\n\t\t\tChannel: \"Transform\" {\n\t\t\t\tChannel: \"T\" {\n"
         "\t\t\t\t\tChannel: \"X\" {\n\t\t\t\t\t\tKeyVer: 4005\n\t\t\t\t\t\tKeyCount: 1000000\n"
         "\t\t\t\t\t\tKey: 0,1,L,5\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc6 d;
        d.objects = c.objects;
        d.connections = c.connections;
        d.takes = c.takes;
        // Each round overwrites the same file, and the previous round's manager has been destroyed
        // by then.
        Read r(Write6("hostile.fbx", d));
        // Checks both directions: a case expected to read may not fail, and the parent cycle may
        // not be accepted.
        EXPECT_EQ(r.scene != nullptr, c.reads) << r.error;
        if (!r.scene) {
            EXPECT_FALSE(r.error.empty());
        }
    }
}

}  // namespace
