// FBX 7 document reader on small hostile documents that once crashed it (found
// by fuzzing, written here by hand): each reads to a result or fails with a
// message, never throws or reads out of bounds (this suite also runs under the
// address sanitizer), and what it makes is left in a state converters can
// recognise as unusable.
#include "test_reader7_util.h"

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNurb.h"
#include "fbx/scene/KFbxNurbsSurface.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>

using namespace fbx;

namespace {

// Tells the stages apart: with opened false the error comes from the field file, with opened true
// and read false from the document reader, and after a successful read it stays empty.
struct Outcome {
    bool opened = false;
    bool read = false;
    std::string error;
};

// Opens `text` as an ASCII field file and reads it into `scene`.
Outcome ReadText(const std::string& text, KFbxSdkManager& m, KFbxScene& scene) {
    Outcome out;
    KFbx f;
    f.SetFbx7Support(true);
    out.opened = f.ProjectOpenMemory(text.data(), text.size(), (r7test::TempDir() + "/fuzzed.fbx").c_str(), nullptr,
                                     true, false, false);
    if (!out.opened) {
        out.error = f.GetLastErrorString();
        return out;
    }
    detail::Fbx7DocumentReader reader(f, m);
    reader.GetOptions().mediaFolder = r7test::TempDir() + "/fuzzed_media";
    out.read = reader.Read(&scene);
    if (!out.read) out.error = reader.GetErrorText();
    return out;
}

// Returns the first scene member that passes IsRuntime for T, or null if there is none. That test
// is what makes the static_cast valid, so the two must stay together.
template <class T>
T* FirstOf(KFbxScene& scene) {
    for (int i = 0; i < scene.GetMemberCount(); ++i)
        if (KFbxObject* o = scene.GetMember(i); o && o->IsRuntime(T::ClassId)) return static_cast<T*>(o);
    return nullptr;
}

struct Case {
    const char* what;
    const char* objects;  // body of "Objects"
    // Checks on the scene after a successful read.
    std::function<void(KFbxScene&)> check;
};

TEST(Reader7Fuzzed, HostileDocumentsReadOrFailCleanly) {
    const Case cases[] = {
        {"NURBS without order (knot count was negative)",
         "\tGeometry: 2, \"Geometry::n\", \"Nurb\" {\n\t}\n",
         [](KFbxScene& s) {
             // The record gives no order or knots, yet an object is still made. It must report
             // itself as not valid, and its knot count must not go below zero.
             KFbxNurb* n = FirstOf<KFbxNurb>(s);
             ASSERT_NE(n, nullptr);
             EXPECT_FALSE(n->IsValid());
             EXPECT_GE(n->GetUKnotCount(), 0);
         }},
        {"NURBS surface without order",
         "\tGeometry: 2, \"Geometry::s\", \"NurbsSurface\" {\n\t\tForm: \"Periodic\", \"Periodic\"\n\t}\n",
         [](KFbxScene& s) {
             KFbxNurbsSurface* n = FirstOf<KFbxNurbsSurface>(s);
             ASSERT_NE(n, nullptr);
             EXPECT_GE(n->GetUKnotCount(), 0);
             EXPECT_GE(n->GetVKnotCount(), 0);
         }},
        {"two layers naming the same element (it was destroyed twice)",
         "\tGeometry: 4, \"Geometry::g\", \"Mesh\" {\n"
         "\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,1,0\n\t\t}\n"
         "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n"
         "\t\tLayerElementTangent: 0 {\n\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
         "\t\t\tReferenceInformationType: \"Direct\"\n"
         "\t\t\tTangents: *9 {\n\t\t\t\ta: 1,0,0,1,0,0,1,0,0\n\t\t\t}\n\t\t}\n"
         "\t\tLayer: 0 {\n\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementTangent\"\n"
         "\t\t\t\tTypedIndex: 0\n\t\t\t}\n\t\t}\n"
         "\t\tLayer: 1 {\n\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementTangent\"\n"
         "\t\t\t\tTypedIndex: 0\n\t\t\t}\n\t\t}\n"
         "\t}\n",
         [](KFbxScene& s) {
             // Both layers ask for tangent element 0, and only one was written. The first layer
             // gets it and the second is left without, so the element has a single holder.
             KFbxMesh* mesh = FirstOf<KFbxMesh>(s);
             ASSERT_NE(mesh, nullptr);
             int holders = 0;
             for (int l = 0; l < mesh->GetLayerCount(); ++l)
                 if (mesh->GetLayer(l)->GetLayerElementOfType(KFbxLayerElement::eTANGENT)) ++holders;
             EXPECT_EQ(holders, 1);
             EXPECT_NE(mesh->GetLayer(0)->GetLayerElementOfType(KFbxLayerElement::eTANGENT), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each body is placed in a document made of only a header line and "Objects", with no
        // "Definitions" or "Connections", so the read also has to manage without those sections.
        const std::string text = std::string("; FBX 7.5.0 project file\nObjects:  {\n") + c.objects + "}\n";
        KFbxSdkManager* m = KFbxSdkManager::Create();
        ASSERT_NE(m, nullptr);
        KFbxScene* scene = KFbxScene::Create(m, "");
        Outcome o;
        bool threw = false;
        try {
            o = ReadText(text, *m, *scene);
        } catch (const std::exception& e) {
            threw = true;
            ADD_FAILURE() << "the read threw: " << e.what();
        }
        // After a throw the outcome still holds its defaults and says nothing about the file, so
        // the checks are skipped; the failure was already recorded in the handler.
        if (!threw) {
            EXPECT_TRUE(o.opened) << o.error;
            if (o.read) {
                // A fatal assertion inside check returns only from that callback, so the manager
                // is still destroyed below and the next case runs.
                if (c.check) c.check(*scene);
            } else if (o.opened) {
                // A failed read is accepted too, provided it leaves a message.
                EXPECT_FALSE(o.error.empty());
            }
        }
        m->Destroy();
    }
}

}  // namespace
