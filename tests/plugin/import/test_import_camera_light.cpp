// Cameras and lights: properties to camera views and light sources, the
// light numbering of one import, and attributes of the wrong kind.
#include "import_fixture.h"

#include "fbx/scene/KFbxCamera.h"
#include "fbx/scene/KFbxLight.h"
#include "fbx/scene/KFbxNull.h"
#include "koru/CameraView.h"
#include "koru/Light.h"
#include "koru/LightSource.h"
#include "plugin/import/CameraLightConverter.h"

using namespace importtest;

namespace {

// Sets FBX properties on nodes of an in-memory scene, runs either a single converter or the whole
// import, and reads the resulting koru cameras and lights back. Tables of cases compare with a
// freshly made koru object where a property should leave the host default alone. convertLight
// takes its number from a counter owned by the caller, and a failed conversion must leave that
// counter as it was. Vectors are compared component by component within a tolerance, since values
// set as doubles come back as floats.
bool nearVec(const koru::Vec4f& a, const koru::Vec4f& b, float tol = 1e-6f)
{
    for (int i = 0; i < 4; ++i)
        if (std::fabs(a[i] - b[i]) > tol) return false;
    return true;
}

}  // namespace

using CameraLightConversion = ImportFixture;

TEST_F(CameraLightConversion, CameraProperties)
{
    // Modes 1 and 2 map to a fixed field of view mode without a warning; 0 and 3 must keep the
    // mode a new view starts with and warn once.
    struct Case {
        int aperture;
        koru::CameraView::FieldOfViewMode mode;
        std::size_t warnings;
    };
    const koru::CameraView::FieldOfViewMode keep = koru::ref_ptr<koru::CameraView>(new koru::CameraView())->getFieldOfViewMode();
    const Case cases[] = {
        {1, koru::CameraView::HORIZONTAL, 0},
        {2, koru::CameraView::VERTICAL, 0},
        {0, keep, 1},
        {3, keep, 1},
    };
    for (const Case& c : cases) {
        fbx::KFbxCamera* camera = fbx::KFbxCamera::Create(scene, "cam");
        fbx::KFbxNode* node = addNode(root(), "CameraNode", camera);
        camera->FindProperty("FieldOfView").Set(40.0);
        camera->FindProperty("FocalLength").Set(50.0);
        camera->FindProperty("ApertureMode").Set(c.aperture);
        // Made anew in each pass, so the count below covers this case alone and a warning from
        // aperture 0 can't add to that of aperture 3.
        NotifyCapture notes;
        const ReadResult r = pluginfbx::convertCamera(*node);
        ASSERT_EQ(r.status(), ReadResult::FILE_LOADED) << c.aperture;
        const auto* view = dynamic_cast<const koru::CameraView*>(r.getNode());
        ASSERT_NE(view, nullptr);
        EXPECT_DOUBLE_EQ(view->getFieldOfView(), 40.0);
        EXPECT_DOUBLE_EQ(view->getFocalLength(), 50.0);
        EXPECT_EQ(view->getFieldOfViewMode(), c.mode) << c.aperture;
        EXPECT_EQ(notes.count("readFbxCamera: Unsupported Camera aperture mode."), c.warnings) << c.aperture;
        EXPECT_EQ(view->getName(), "CameraNode");
    }
}

TEST_F(CameraLightConversion, LightProperties)
{
    // A negative number marks a column as unset: for cone and hot the property isn't written, for
    // the expected values the host default is looked up instead. Zero is a real value, as
    // spotNarrow writes a HotSpot of 0.
    struct Case {
        const char* name;
        int type;
        double cone, hot;  // < 0: property left at its default
        int decayType;
        double decayStart;
        koru::Vec4f position;
        float cutoff, exponent;  // < 0: the host default
        float linear, quadratic; // < 0: the host default
    };
    const koru::ref_ptr<koru::Light> defaults = new koru::Light();
    const Case cases[] = {
        {"point", 0, -1, -1, 0, 0, {0, 0, 0, 1}, -1, -1, -1, -1},
        {"infinite", 1, -1, -1, 0, 0, {0, 0, 0, 0}, -1, -1, -1, -1},
        {"spotNarrow", 2, 30, 0, 0, 0, {0, 0, 0, 1}, 30, 128, -1, -1},
        {"spotWide", 2, 30, 45, 0, 0, {0, 0, 0, 1}, 30, 1, -1, -1},
        {"linear", 0, -1, -1, 1, 2.5, {0, 0, 0, 1}, -1, -1, 2.5f, -1},
        {"quadratic", 0, -1, -1, 2, 0.5, {0, 0, 0, 1}, -1, -1, -1, 0.5f},
        {"cubic", 0, -1, -1, 3, 0.25, {0, 0, 0, 1}, -1, -1, -1, 0.25f},
    };
    // Starting above zero shows that numbers come from the caller's counter: the first light gets
    // 7, and the seventh and last gets 13.
    int counter = 7;
    for (const Case& c : cases) {
        fbx::KFbxLight* fl = fbx::KFbxLight::Create(scene, c.name);
        fbx::KFbxNode* node = addNode(root(), c.name, fl);
        fl->FindProperty("LightType").Set(c.type);
        if (c.cone >= 0) fl->FindProperty("Cone angle").Set(c.cone);
        if (c.hot >= 0) fl->FindProperty("HotSpot").Set(c.hot);
        fl->FindProperty("DecayType").Set(c.decayType);
        fl->FindProperty("DecayStart").Set(c.decayStart);
        const ReadResult r = pluginfbx::convertLight(*node, counter);
        ASSERT_EQ(r.status(), ReadResult::FILE_LOADED) << c.name;
        const auto* source = dynamic_cast<const koru::LightSource*>(r.getNode());
        ASSERT_NE(source, nullptr);
        const koru::Light* light = source->getLight();
        ASSERT_NE(light, nullptr);
        // convertLight uses the present count and raises it by one, so the light just made holds
        // one less than the counter: 7 when the counter reads 8.
        EXPECT_EQ(light->getLightNum(), counter - 1) << c.name;
        // The fourth component tells the kinds apart: 0 makes the light directional, as in the
        // infinite case, and 1 gives it a position.
        EXPECT_TRUE(nearVec(light->getPosition(), c.position)) << c.name;
        EXPECT_FLOAT_EQ(light->getSpotCutoff(), c.cutoff < 0 ? defaults->getSpotCutoff() : c.cutoff) << c.name;
        // The exponent depends on both angles: a cone of 30 with a hot spot of 0 ends at 128,
        // while a hot spot of 45, wider than the cone, ends at 1.
        EXPECT_NEAR(light->getSpotExponent(), c.exponent < 0 ? defaults->getSpotExponent() : c.exponent, 1e-3)
            << c.name;
        EXPECT_FLOAT_EQ(light->getLinearAttenuation(), c.linear < 0 ? defaults->getLinearAttenuation() : c.linear)
            << c.name;
        // Decay types 2 and 3 both land here, so the cubic case expects its start of 0.25 as the
        // quadratic factor.
        EXPECT_FLOAT_EQ(light->getQuadraticAttenuation(),
                        c.quadratic < 0 ? defaults->getQuadraticAttenuation() : c.quadratic)
            << c.name;
        EXPECT_FLOAT_EQ(light->getConstantAttenuation(), defaults->getConstantAttenuation()) << c.name;
        // Default colour white at intensity 100, no shadow colour.
        EXPECT_TRUE(nearVec(light->getDiffuse(), {1, 1, 1, 1})) << c.name;
        EXPECT_TRUE(nearVec(light->getSpecular(), {1, 1, 1, 1})) << c.name;
        EXPECT_TRUE(nearVec(light->getAmbient(), {0, 0, 0, 1})) << c.name;
    }
}

TEST_F(CameraLightConversion, LightColourIntensityAndShadow)
{
    fbx::KFbxLight* fl = fbx::KFbxLight::Create(scene, "l");
    fbx::KFbxNode* node = addNode(root(), "l", fl);
    // Colour times intensity over 100 gives diffuse and specular: (1, 0.5, 0.25) at 50 becomes
    // (0.5, 0.25, 0.125).
    fl->FindProperty("Color").Set(fbx::fbxDouble3(1, 0.5, 0.25));
    fl->FindProperty("Intensity").Set(50.0);
    fl->FindProperty("ShadowColor").Set(fbx::fbxDouble3(0.1, 0.2, 0.3));
    int counter = 0;
    const ReadResult r = pluginfbx::convertLight(*node, counter);
    const koru::Light* light = dynamic_cast<const koru::LightSource*>(r.getNode())->getLight();
    EXPECT_TRUE(nearVec(light->getDiffuse(), {0.5f, 0.25f, 0.125f, 1}));
    EXPECT_TRUE(nearVec(light->getSpecular(), {0.5f, 0.25f, 0.125f, 1}));
    // The shadow colour becomes the ambient term and isn't scaled by intensity: 0.1 stays 0.1 at
    // intensity 50.
    EXPECT_TRUE(nearVec(light->getAmbient(), {0.1f, 0.2f, 0.3f, 1}));
}

TEST_F(CameraLightConversion, LightsAreNumberedInConversionOrderAndPlacedByTheirNodes)
{
    for (int i = 0; i < 9; ++i) {
        fbx::KFbxNode* n = addNode(root(), ("Lamp" + std::to_string(i)).c_str(), fbx::KFbxLight::Create(scene, ""));
        // Only Lamp1 gets a translation, so the import has to build a different piece of graph for
        // it than for its eight neighbours.
        if (i == 1) n->LclTranslation().Set(fbx::fbxDouble3(0, 3, 0));
    }
    addNode(root(), "Eye", fbx::KFbxCamera::Create(scene, ""));
    const ReadResult r = convert();
    ASSERT_TRUE(r.success()) << r.message();
    EXPECT_EQ(lights, 9);  // no stop at any hardware light count
    for (int i = 0; i < 9; ++i) {
        const koru::Node* n = findNode(r.getNode(), "Lamp" + std::to_string(i));
        ASSERT_NE(n, nullptr);
        const koru::LightSource* source = dynamic_cast<const koru::LightSource*>(n);
        if (i == 1) {
            // A moved light: its transform holds the light source.
            ASSERT_NE(n->asMatrixTransform(), nullptr);
            ASSERT_EQ(children(n).size(), 1u);
            source = dynamic_cast<const koru::LightSource*>(children(n)[0]);
        }
        ASSERT_NE(source, nullptr) << i;
        EXPECT_EQ(source->getLight()->getLightNum(), i);
    }
    // A camera without transform stands for its node.
    EXPECT_NE(dynamic_cast<const koru::CameraView*>(findNode(r.getNode(), "Eye")), nullptr);
}

TEST_F(CameraLightConversion, AttributeOfTheWrongKindIsAnError)
{
    fbx::KFbxNode* camNode = addNode(root(), "notACamera", fbx::KFbxNull::Create(scene, ""));
    fbx::KFbxNode* lightNode = addNode(root(), "notALight", fbx::KFbxCamera::Create(scene, ""));
    fbx::KFbxNode* bare = addNode(root(), "bare");
    int counter = 0;
    // Two ways to fail: an attribute of another kind, and no attribute. Both must name the node in
    // the message, so that it can be found in the document.
    for (fbx::KFbxNode* n : {camNode, bare}) {
        const ReadResult r = pluginfbx::convertCamera(*n);
        EXPECT_EQ(r.status(), ReadResult::ERROR_IN_READING_FILE);
        EXPECT_FALSE(r.validNode());
        EXPECT_NE(r.message().find(n->GetName()), std::string::npos) << r.message();
    }
    for (fbx::KFbxNode* n : {lightNode, bare}) {
        const ReadResult r = pluginfbx::convertLight(*n, counter);
        EXPECT_EQ(r.status(), ReadResult::ERROR_IN_READING_FILE);
        EXPECT_NE(r.message().find(n->GetName()), std::string::npos) << r.message();
    }
    EXPECT_EQ(counter, 0);  // no number taken by a failed light
    // The reader used below is set up here, so this has to come before convertMesh. lightNode
    // holds a camera, which serves as the wrong kind for a mesh as well.
    makeReader();
    const ReadResult m = reader->convertMesh(lightNode, {});
    EXPECT_EQ(m.status(), ReadResult::ERROR_IN_READING_FILE);
    EXPECT_NE(m.message().find("not a mesh"), std::string::npos);
}
