// Material and texture export: Phong records per state set, material indices
// per geode, cull-face notices, the layer elements, relative paths and the
// images written beside the output file.
#include <gtest/gtest.h>

#include <filesystem>

#include "export_test_util.h"
#include "fbx/core/KFbxProperty.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"
#include "fbx/scene/KFbxVideo.h"
#include "koru/Array.h"
#include "koru/CullFace.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Group.h"
#include "koru/Image.h"
#include "koru/Material.h"
#include "koru/PrimitiveSet.h"
#include "koru/Texture2D.h"
#include "koruDB/ReadFile.h"
#include "koruDB/WriteFile.h"

namespace {

namespace fs = std::filesystem;
using exporttest::CapturedNotify;
using exporttest::Exported;
using exporttest::TempDir;
using koru::PrimitiveSet;

// Builds count separate triangles as one non-indexed draw call, three fresh vertices each, so a
// mesh made from it has count polygons. y alternates between 0 and 1 along x: the first triangle
// is (0,0), (1,1), (2,0), which has an area. The geometry has no state set; tests that need one
// attach it to the geometry or to its geode.
koru::ref_ptr<koru::Geometry> triangles(unsigned count)
{
    koru::ref_ptr<koru::Geometry> g = new koru::Geometry();
    koru::ref_ptr<koru::Vec3Array> v = new koru::Vec3Array();
    for (unsigned i = 0; i < count * 3; ++i) v->push_back(koru::Vec3f(float(i), float(i % 2), 0));
    g->setVertexArray(v.get());
    // Sized to the vertex count, since each of the count * 3 vertices needs a texture coordinate
    // of its own.
    g->setTexCoordArray(0, new koru::Vec2Array(count * 3));
    g->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::TRIANGLES, 0, int(count * 3)));
    return g;
}

// Name and diffuse vary per test. The other colours are fixed and differ in every component, so a
// channel or component mixed up on the way to the Phong record changes a value that is checked.
koru::ref_ptr<koru::Material> material(const std::string& name, const koru::Vec4f& diffuse)
{
    koru::ref_ptr<koru::Material> m = new koru::Material();
    m->setName(name);
    m->setDiffuse(koru::Material::FRONT_AND_BACK, diffuse);
    m->setAmbient(koru::Material::FRONT_AND_BACK, koru::Vec4f(0.1f, 0.2f, 0.3f, 1));
    m->setSpecular(koru::Material::FRONT_AND_BACK, koru::Vec4f(0.4f, 0.5f, 0.6f, 1));
    m->setEmission(koru::Material::FRONT_AND_BACK, koru::Vec4f(0.7f, 0.8f, 0.9f, 1));
    m->setShininess(koru::Material::FRONT_AND_BACK, 42);
    return m;
}

// A 2 x 2 RGBA image whose first pixel carries `tag`.
koru::ref_ptr<koru::Image> image(const std::string& fileName, unsigned char tag)
{
    koru::ref_ptr<koru::Image> im = new koru::Image();
    // 2 x 2 pixels of 4 bytes make 16. The tag replaces the first byte, the red of the first
    // pixel, and tests find it again as data()[0] of a file read back from disk.
    std::vector<unsigned char> px(16, 200);
    px[0] = tag;
    // The pixel vector is moved into the image, so the tag has to be set before this call and px
    // must not be used after it.
    im->setImage(2, 2, 1, 0, koru::gl::RGBA, koru::gl::UNSIGNED_BYTE, std::move(px));
    im->setFileName(fileName);
    return im;
}

// The texture goes on unit 0. Without m the state set has a texture but no material, the case in
// which the export has to supply a material itself.
koru::ref_ptr<koru::StateSet> textured(koru::Image* im, koru::Material* m = nullptr)
{
    koru::ref_ptr<koru::StateSet> ss = new koru::StateSet();
    ss->setTextureAttributeAndModes(0, new koru::Texture2D(im));
    if (m) ss->setAttribute(m);
    return ss;
}

// Gives null both for a null node and for a node without a mesh attribute, so that tests can
// assert on the result instead of crashing.
fbx::KFbxMesh* meshAt(fbx::KFbxNode* node)
{
    return node ? node->GetNodeAttributeOfClass<fbx::KFbxMesh>() : nullptr;
}

// Copies the index array, one entry per polygon in polygon order, so it can be compared as a
// whole. A mesh without a material element gives an empty vector; the mesh itself and its layer 0
// must exist.
std::vector<int> materialIndices(fbx::KFbxMesh* mesh)
{
    std::vector<int> out;
    fbx::KFbxLayerElementMaterial* e = mesh->GetLayer(0)->GetMaterials();
    if (!e) return out;
    for (int i = 0; i < e->GetIndexArray().GetCount(); ++i) out.push_back(e->GetIndexArray().GetAt(i));
    return out;
}

// Looks up the direct array, which the indices from materialIndices point into. Nothing is checked
// here: the mesh must have a material element on layer 0.
fbx::KFbxSurfaceMaterial* materialAt(fbx::KFbxMesh* mesh, int index)
{
    return mesh->GetLayer(0)->GetMaterials()->GetDirectArray().GetAt(index);
}

TEST(ExportMaterials, PhongValuesFromTheHostMaterial)
{
    koru::ref_ptr<koru::Geode> geode = new koru::Geode();
    geode->addDrawable(triangles(1).get());
    // The diffuse alpha of 0.25 is not part of the three-component diffuse colour. It comes back
    // below as a transparency factor of 1 - 0.25 = 0.75.
    geode->getOrCreateStateSet()->setAttribute(material("m", koru::Vec4f(0.25f, 0.5f, 0.75f, 0.25f)).get());
    Exported e(*geode, "/nowhere/out.fbx");
    // The exported geode is itself the top of the graph, so its node is child 0 of the scene's
    // root node. With a group on top, the geodes are one level further down.
    fbx::KFbxMesh* mesh = meshAt(e.scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    fbx::KFbxLayerElementMaterial* layer = mesh->GetLayer(0)->GetMaterials();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetName(), "materialLayer");
    EXPECT_EQ(layer->GetMappingMode(), fbx::KFbxLayerElement::eBY_POLYGON);
    EXPECT_EQ(layer->GetReferenceMode(), fbx::KFbxLayerElement::eINDEX_TO_DIRECT);
    // The cast also checks the type: a null slot and a material that is not a Phong both give null
    // and stop the test at the next line.
    auto* phong = dynamic_cast<fbx::KFbxSurfacePhong*>(materialAt(mesh, 0));
    ASSERT_NE(phong, nullptr);
    EXPECT_STREQ(phong->GetName(), "m");
    // The host colours are floats and the FBX ones doubles. 0.1f widened to double is not exactly
    // 0.1, so an exact comparison would fail; the tolerance covers that difference.
    const auto near3 = [](const fbx::fbxDouble3& v, double a, double b, double c) {
        EXPECT_NEAR(v[0], a, 1e-6);
        EXPECT_NEAR(v[1], b, 1e-6);
        EXPECT_NEAR(v[2], c, 1e-6);
    };
    near3(phong->GetDiffuseColor().Get(), 0.25, 0.5, 0.75);
    near3(phong->GetAmbientColor().Get(), 0.1, 0.2, 0.3);
    near3(phong->GetSpecularColor().Get(), 0.4, 0.5, 0.6);
    near3(phong->GetEmissiveColor().Get(), 0.7, 0.8, 0.9);
    EXPECT_DOUBLE_EQ(phong->GetDiffuseFactor().Get(), 1.0);
    // 0.25 and 0.75 are exact in binary, so no tolerance is needed here.
    EXPECT_DOUBLE_EQ(phong->GetTransparencyFactor().Get(), 0.75);
    EXPECT_DOUBLE_EQ(phong->GetShininess().Get(), 42.0);
    // No texture: no texture element.
    EXPECT_EQ(mesh->GetLayer(0)->GetTextures(fbx::KFbxLayerElement::eDIFFUSE_TEXTURES), nullptr);
}

TEST(ExportMaterials, IndicesArePerGeodeAndMaterialsShared)
{
    koru::ref_ptr<koru::Material> red = material("red", koru::Vec4f(1, 0, 0, 1));
    koru::ref_ptr<koru::Material> blue = material("blue", koru::Vec4f(0, 0, 1, 1));
    // This one state set is used by the first geode and later by a geometry of the second, which
    // is what lets the test check that both meshes get the same material object.
    koru::ref_ptr<koru::StateSet> redState = new koru::StateSet();
    redState->setAttribute(red.get());

    // Geode 1: the geode's red for its first geometry, blue overriding it on
    // the second. Geode 2: only blue, then red through the same state set.
    koru::ref_ptr<koru::Geode> one = new koru::Geode();
    one->setStateSet(redState.get());
    one->addDrawable(triangles(2).get());
    koru::ref_ptr<koru::Geometry> blueGeometry = triangles(1);
    // The geometry's own state set lies below the geode's, so its blue wins over the red inherited
    // from the geode.
    blueGeometry->getOrCreateStateSet()->setAttribute(blue.get());
    one->addDrawable(blueGeometry.get());

    koru::ref_ptr<koru::Geode> two = new koru::Geode();
    two->addDrawable(blueGeometry.get());
    koru::ref_ptr<koru::Geometry> redGeometry = triangles(1);
    redGeometry->setStateSet(redState.get());
    two->addDrawable(redGeometry.get());

    koru::ref_ptr<koru::Group> root = new koru::Group();
    root->addChild(one.get());
    root->addChild(two.get());
    Exported e(*root, "/nowhere/out.fbx");
    // Child 0 of the root node is the group; the two geodes are its children, in the order they
    // were added.
    fbx::KFbxNode* top = e.scene->GetRootNode()->GetChild(0);
    fbx::KFbxMesh* m1 = meshAt(top->GetChild(0));
    fbx::KFbxMesh* m2 = meshAt(top->GetChild(1));
    ASSERT_TRUE(m1 && m2);
    // The first geometry has two triangles in red, index 0, and the second has one in blue, index
    // 1.
    EXPECT_EQ(materialIndices(m1), (std::vector<int>{0, 0, 1}));
    // Numbering restarts for each geode in order of first use. Blue comes first here and gets 0,
    // though it is 1 in the other mesh.
    EXPECT_EQ(materialIndices(m2), (std::vector<int>{0, 1}));
    EXPECT_STREQ(materialAt(m1, 0)->GetName(), "red");
    EXPECT_STREQ(materialAt(m1, 1)->GetName(), "blue");
    EXPECT_STREQ(materialAt(m2, 0)->GetName(), "blue");
    // One FBX material per state set, shared by both meshes.
    EXPECT_EQ(materialAt(m1, 0), materialAt(m2, 1));
    EXPECT_EQ(materialAt(m1, 1), materialAt(m2, 0));
    // The two geodes use materials four times in all, but there are just two state sets behind
    // them.
    EXPECT_EQ(e.scene->GetMemberCount<fbx::KFbxSurfacePhong>(), 2);
}

TEST(ExportMaterials, EveryPolygonGetsAValidMaterialIndex)
{
    // Some triangles with a material, some without: the latter get the
    // default material, never an index past the materials.
    koru::ref_ptr<koru::Geode> geode = new koru::Geode();
    // Neither this geometry nor the geode has a state set, so this triangle has no material. It is
    // added first on purpose: its index must not depend on a material having been seen before it.
    geode->addDrawable(triangles(1).get());
    koru::ref_ptr<koru::Geometry> red = triangles(2);
    red->getOrCreateStateSet()->setAttribute(material("red", koru::Vec4f(1, 0, 0, 1)).get());
    geode->addDrawable(red.get());
    Exported e(*geode, "/nowhere/out.fbx");
    fbx::KFbxMesh* mesh = meshAt(e.scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    // The default material is placed after the real ones. Red is 0, the default is 1, and the
    // first triangle therefore gets 1 while the two red ones get 0.
    EXPECT_EQ(materialIndices(mesh), (std::vector<int>{1, 0, 0}));
    ASSERT_EQ(mesh->GetLayer(0)->GetMaterials()->GetDirectArray().GetCount(), 2);
    EXPECT_STREQ(materialAt(mesh, 0)->GetName(), "red");
    // A null slot has to stop the test here, because the next line calls GetName on it.
    ASSERT_NE(materialAt(mesh, 1), nullptr);
    EXPECT_STREQ(materialAt(mesh, 1)->GetName(), "DefaultMaterial");
    EXPECT_TRUE(mesh->CheckIntegrity());
}

TEST(ExportMaterials, CullFaceNotices)
{
    // The messages are compared in full, line end included. BACK expects an empty string, so plain
    // back-face culling must not produce a warning.
    const struct {
        koru::CullFace::Mode mode;
        const char* expected;
    } cases[] = {
        {koru::CullFace::BACK, ""},
        {koru::CullFace::FRONT, "FBX Writer: Reversed face (culled FRONT) not supported yet.\n"},
        {koru::CullFace::FRONT_AND_BACK, "FBX Writer: Invisible face (culled FRONT_AND_BACK) not supported yet.\n"},
    };
    for (const auto& c : cases) {
        koru::ref_ptr<koru::Geode> geode = new koru::Geode();
        geode->addDrawable(triangles(1).get());
        geode->getOrCreateStateSet()->setAttribute(material("m", koru::Vec4f(1, 1, 1, 1)).get());
        geode->getOrCreateStateSet()->setAttribute(new koru::CullFace(c.mode));
        // The capture has to exist before Exported is constructed, since the conversion runs in
        // that constructor and the notices are issued during it.
        CapturedNotify notify(koru::WARN);
        Exported e(*geode, "/nowhere/out.fbx");
        EXPECT_EQ(notify.str(), c.expected) << c.mode;
        // An unsupported cull mode is reported but does not drop the geometry: the mesh is still
        // there in each case.
        EXPECT_NE(meshAt(e.scene->GetRootNode()->GetChild(0)), nullptr);
    }
}

TEST(ExportMaterials, RelativePaths)
{
    // Letter case and the kind of slash are ignored when the folder is matched, but the result
    // keeps the file's own spelling: "/M" matches "/m/Tex/wood.png" and gives "Tex/wood.png". The
    // match must end at a separator: "/m/tex" is a prefix of "/m/textures/a.png", but the next
    // character is "t", so it does not count. Without a match, or when nothing is left after the
    // folder, the simple file name is returned.
    const struct {
        const char* from;
        const char* file;
        const char* expected;
    } cases[] = {
        {"/m", "/m/tex/wood.png", "tex/wood.png"},
        {"/m/", "/m/tex/wood.png", "tex/wood.png"},
        {"/M", "/m/Tex/wood.png", "Tex/wood.png"},
        {"C:\\art", "c:/art\\tex\\a.png", "tex\\a.png"},
        {"/m/tex", "/m/textures/a.png", "a.png"},  // not a folder boundary
        {"/m/tex", "/m/tex", "tex"},
        {"/other", "/m/tex/a.png", "a.png"},
        {"", "/m/tex/a.png", "a.png"},
        {"/m", "a.png", "a.png"},
        {"/", "/a/b.png", "a/b.png"},
        {"/m/tex/deeper", "/m/tex/a.png", "a.png"},  // longer than the file's folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(pluginfbx::exportRelativePath(c.from, c.file), c.expected) << c.from << " | " << c.file;
}

class ExportImages : public ::testing::Test {
protected:
    // Lays out src, the folder the model is said to come from, elsewhere for images outside it,
    // and out for the output. The assertion ends the set-up before any folder is made from an
    // empty path, and a fatal failure here also keeps the test body from running.
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path.empty());
        fs::create_directories(tmp / "src/tex");
        fs::create_directories(tmp / "elsewhere/one");
        fs::create_directories(tmp / "elsewhere/two");
        fs::create_directories(tmp / "out");
    }
    // A geode with one textured triangle per state set.
    static koru::ref_ptr<koru::Group> graph(const std::vector<koru::ref_ptr<koru::StateSet>>& states)
    {
        koru::ref_ptr<koru::Group> root = new koru::Group();
        // Each state set gets its own geode and thus its own mesh. The children keep the order of
        // the list, and tests rely on the textures of the scene coming out in that same order.
        for (const auto& ss : states) {
            koru::ref_ptr<koru::Geode> geode = new koru::Geode();
            geode->addDrawable(triangles(1).get());
            geode->setStateSet(ss.get());
            root->addChild(geode.get());
        }
        return root;
    }
    // Lists the scene's textures in member order, so that tests can match them by position with
    // the state sets given to graph. The pointers belong to the scene and must not outlive it.
    std::vector<fbx::KFbxTexture*> textures(fbx::KFbxScene& scene)
    {
        std::vector<fbx::KFbxTexture*> out;
        for (int i = 0; i < scene.GetMemberCount<fbx::KFbxTexture>(); ++i)
            out.push_back(scene.GetMember<fbx::KFbxTexture>(i));
        return out;
    }
    // A fixture object is created for each test, so each one works in a folder of its own and
    // names taken in one test cannot affect the numbering in another.
    TempDir tmp;
};

TEST_F(ExportImages, ImagesAreWrittenBesideTheOutputByRelativePath)
{
    // From the source folder's subfolder, from an unrelated folder, and two
    // unrelated images of the same simple name.
    koru::ref_ptr<koru::Image> wood = image(tmp / "src/tex/wood.png", 1);
    koru::ref_ptr<koru::Image> far = image(tmp / "elsewhere/one/stone.png", 2);
    koru::ref_ptr<koru::Image> a1 = image(tmp / "elsewhere/one/a.png", 3);
    // Same simple name as the image before but a different file, so it needs a name of its own in
    // the output folder. It becomes "a_1.png", with the number put before the extension.
    koru::ref_ptr<koru::Image> a2 = image(tmp / "elsewhere/two/a.png", 4);
    koru::ref_ptr<koru::Group> root =
        graph({textured(wood.get(), material("w", {1, 1, 1, 1}).get()), textured(far.get()), textured(a1.get()),
               textured(a2.get())});
    CapturedNotify notify(koru::WARN);
    // The last argument is the source folder. wood.png lies below it and keeps its "tex/"
    // subfolder; the other images lie outside and are reduced to their simple names.
    Exported e(*root, tmp / "out/model.fbx", tmp / "src");
    EXPECT_EQ(notify.str(), "");

    const auto tex = textures(*e.scene);
    ASSERT_EQ(tex.size(), 4u);
    const char* expected[] = {"tex/wood.png", "stone.png", "a.png", "a_1.png"};
    // The images differ just in their first byte, so these tags prove that each file holds its own
    // picture. They matter most for a.png and a_1.png, which would otherwise look alike if
    // swapped.
    const unsigned char tags[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_STREQ(tex[i]->GetName(), expected[i]);
        EXPECT_STREQ(tex[i]->GetRelativeFileName(), expected[i]);
        const std::string written = tmp / ("out/" + std::string(expected[i]));
        // Compared as paths, element by element, so a doubled separator does not count as a
        // difference.
        EXPECT_EQ(fs::path(tex[i]->GetFileName()), fs::path(written));
        // Each texture has its video, naming the same file.
        fbx::KFbxVideo* video = tex[i]->GetVideo();
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(fs::path(video->GetFileName()), fs::path(written));
        koru::ref_ptr<koru::Image> back = koruDB::readImageFile(written);
        ASSERT_TRUE(back.valid()) << written;
        EXPECT_EQ(back->data()[0], tags[i]);
        // The texture feeds its material's diffuse channel (a state set
        // without material gets a material of its own).
        ASSERT_EQ(tex[i]->GetDstPropertyCount(), 1);
        const fbx::KFbxProperty channel = tex[i]->GetDstProperty(0);
        EXPECT_STREQ(channel.GetName(), "DiffuseColor");
        ASSERT_NE(dynamic_cast<fbx::KFbxSurfacePhong*>(channel.GetFbxObject()), nullptr);
        // Checks the connection from the other end: the texture names the channel as its
        // destination, and the channel must name the texture as its source.
        EXPECT_EQ(channel.GetSrcObject(fbx::KFbxTexture::ClassId, 0), tex[i]);
    }
    EXPECT_STREQ(tex[0]->GetDstProperty(0).GetFbxObject()->GetName(), "w");
    EXPECT_STREQ(tex[1]->GetDstProperty(0).GetFbxObject()->GetName(), "DefaultMaterial");

    // The texture element of each mesh points at its texture.
    fbx::KFbxMesh* mesh = meshAt(e.scene->GetRootNode()->GetChild(0)->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    fbx::KFbxLayerElementTexture* te = mesh->GetLayer(0)->GetTextures(fbx::KFbxLayerElement::eDIFFUSE_TEXTURES);
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(te->GetName(), "Diffuse");
    // The element is read in two steps: polygon 0 has index 0, and entry 0 of the direct array is
    // the texture.
    EXPECT_EQ(te->GetDirectArray().GetAt(0), tex[0]);
    EXPECT_EQ(te->GetIndexArray().GetAt(0), 0);
}

TEST_F(ExportImages, ImagesAlreadyInPlaceAreNotRewritten)
{
    // The model is written into the folder it was read from.
    koru::ref_ptr<koru::Image> wood = image(tmp / "src/tex/wood.png", 9);
    // The image must be a real file before the export, because the test is about what happens to a
    // file already there.
    ASSERT_TRUE(koruDB::writeImageFile(*wood, wood->getFileName()));
    // Appending leaves the written image in front and makes the file differ from what a new write
    // would give. The temporary stream closes at the end of the statement, so the bytes are on
    // disk before they are read on the next line.
    std::ofstream(wood->getFileName(), std::ios::app) << "original bytes";  // not what a rewrite gives
    const std::string before = exporttest::slurp(wood->getFileName());
    koru::ref_ptr<koru::Group> root = graph({textured(wood.get())});
    root->setName(tmp / "src/model.fbx");
    // Source and output folder are both src. The relative path "tex/wood.png" below the output
    // folder therefore leads back to the image's own file.
    Exported e(*root, tmp / "src/copy.fbx", tmp / "src");
    EXPECT_EQ(exporttest::slurp(wood->getFileName()), before);
    const auto tex = textures(*e.scene);
    ASSERT_EQ(tex.size(), 1u);
    EXPECT_STREQ(tex[0]->GetRelativeFileName(), "tex/wood.png");
}

TEST_F(ExportImages, NamelessImagesAndOneFileReadTwice)
{
    koru::ref_ptr<koru::Image> first = image("", 5);
    // Two nameless images must not be taken for the same one because their file names are equal;
    // the tags 5 and 6 tell the written files apart.
    koru::ref_ptr<koru::Image> second = image("", 6);
    // Two image objects read from one file share one written copy.
    koru::ref_ptr<koru::Image> same1 = image(tmp / "elsewhere/one/same.png", 7);
    koru::ref_ptr<koru::Image> same2 = image(tmp / "elsewhere/one/same.png", 7);
    // Five state sets but three different pictures: the first image object is used twice, and
    // same1 and same2 name one file.
    koru::ref_ptr<koru::Group> root =
        graph({textured(first.get()), textured(second.get()), textured(first.get()), textured(same1.get()),
               textured(same2.get())});
    Exported e(*root, tmp / "out/model.fbx", tmp / "src");
    std::vector<std::string> names;
    for (fbx::KFbxTexture* t : textures(*e.scene)) names.push_back(t->GetRelativeFileName());
    // The third state set uses the first image again: its texture reuses the name.
    EXPECT_EQ(names, (std::vector<std::string>{"Image_1.tga", "Image_2.tga", "Image_1.tga", "same.png", "same.png"}));
    for (const char* f : {"out/Image_1.tga", "out/Image_2.tga", "out/same.png"})
        EXPECT_TRUE(fs::is_regular_file(tmp / f)) << f;
    // A number is added when two different files want the same name. Here both objects name the
    // same file, so there must be no second copy.
    EXPECT_FALSE(fs::exists(tmp / "out/same_1.png"));
    koru::ref_ptr<koru::Image> back = koruDB::readImageFile(tmp / "out/Image_2.tga");
    ASSERT_TRUE(back.valid());
    // Tag 6 belongs to the second image, so the numbers follow the order of the images and the
    // first one was not written twice.
    EXPECT_EQ(back->data()[0], 6);
}

TEST_F(ExportImages, ImagesOfFormatsTheHostCannotWriteAreCopiedFromTheirFile)
{
    // The host writes PNG and TGA only; an image read from a JPEG file keeps
    // its picture by a copy of that file.
    const std::string jpeg = tmp / "elsewhere/one/photo.jpg";
    // These bytes are not a picture, while the image object has pixels of its own. Finding the
    // same text in the output folder therefore proves a plain file copy, not a new encoding of the
    // pixels.
    std::ofstream(jpeg, std::ios::binary) << "stands for JPEG bytes";
    koru::ref_ptr<koru::Image> photo = image(jpeg, 3);
    CapturedNotify notify(koru::WARN);
    Exported e(*graph({textured(photo.get())}), tmp / "out/model.fbx", tmp / "src");
    EXPECT_FALSE(notify.contains("could not write")) << notify.str();
    EXPECT_EQ(exporttest::slurp(tmp / "out/photo.jpg"), "stands for JPEG bytes");
    ASSERT_EQ(textures(*e.scene).size(), 1u);
    EXPECT_STREQ(textures(*e.scene)[0]->GetRelativeFileName(), "photo.jpg");
}

TEST_F(ExportImages, ImageNamesNeverLeadOutOfTheOutputFolder)
{
    // Names the file system cannot resolve, with ".." steps below the source
    // folder, and names of no file at all.
    koru::ref_ptr<koru::Image> climbing = image(tmp / "src/missing/../../../escape.png", 1);
    // The path ends in "..", so no file name can be taken from it. It is treated like a nameless
    // image and gets "Image_1.tga".
    koru::ref_ptr<koru::Image> dots = image(tmp / "src/nowhere/..", 2);
    koru::ref_ptr<koru::Group> root = graph({textured(climbing.get()), textured(dots.get())});
    Exported e(*root, tmp / "out/model.fbx", tmp / "src");
    std::vector<std::string> names;
    for (fbx::KFbxTexture* t : textures(*e.scene)) names.push_back(t->GetRelativeFileName());
    // Step by step, "missing/.." returns to src and the next two ".." climb to the parent of the
    // temporary folder. That is outside the source folder, so just "escape.png" is kept.
    EXPECT_EQ(names, (std::vector<std::string>{"escape.png", "Image_1.tga"}));
    EXPECT_TRUE(fs::is_regular_file(tmp / "out/escape.png"));
    EXPECT_TRUE(fs::is_regular_file(tmp / "out/Image_1.tga"));
    // Appending "missing/../../../escape.png" unchanged to the out folder would also end up here,
    // in the parent of the temporary folder. The next line covers a climb of one step less.
    EXPECT_FALSE(fs::exists(fs::path(tmp.path).parent_path() / "escape.png"));
    EXPECT_FALSE(fs::exists(tmp / "escape.png"));
}

TEST_F(ExportImages, FailedImageWritesAreReported)
{
    // No image writer for this extension, and a folder that cannot be made.
    koru::ref_ptr<koru::Image> odd = image(tmp / "elsewhere/one/picture.nosuchformat", 1);
    // A regular file takes the name that "blocker/x.png" needs for its folder, so creating that
    // folder must fail.
    std::ofstream(tmp / "out/blocker") << "a file where a folder would go";
    koru::ref_ptr<koru::Image> blocked = image(tmp / "src/blocker/x.png", 2);
    koru::ref_ptr<koru::Group> root = graph({textured(odd.get()), textured(blocked.get())});
    CapturedNotify notify(koru::NOTICE);
    Exported e(*root, tmp / "out/model.fbx", tmp / "src");
    // The first image has no file on disk either, as the fixture creates nothing but folders, so
    // copying cannot stand in for the missing writer. The messages name the texture by its
    // relative output name.
    EXPECT_TRUE(notify.contains("could not write the image of texture 'picture.nosuchformat'")) << notify.str();
    EXPECT_TRUE(notify.contains("Can't create directory for file '")) << notify.str();
    EXPECT_TRUE(notify.contains("could not write the image of texture 'blocker/x.png'")) << notify.str();
    // The textures are still there, naming where the images belong.
    EXPECT_EQ(textures(*e.scene).size(), 2u);
}

}  // namespace
