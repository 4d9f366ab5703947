// Materials and textures: colours and factors, shared objects, texture
// lookup paths and the texture cache, per-geometry state, the transparency
// correction and lightmaps.
#include "import_fixture.h"
#include "import_anim_util.h"

#include "fbx/scene/KFbxSurfaceLambert.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"
#include "koru/BlendFunc.h"
#include "koru/Image.h"
#include "koru/Material.h"
#include "koru/TexEnvCombine.h"
#include "koru/TexGen.h"
#include "koru/TexMat.h"
#include "koru/Texture2D.h"
#include "plugin/ReaderWriterFBX.h"

using namespace importtest;
using pluginfbx::MaterialConverter;
using pluginfbx::MaterialEntry;

namespace {

// An uncompressed TGA of w x h pixels, all of one colour (alpha only when
// `withAlpha`).
std::string tga(int w, int h, unsigned char r, unsigned char g, unsigned char b, int alpha = -1)
{
    // The header is 18 zero bytes, built with a count so that the NULs stay in the string. The
    // fields set below are the ones that matter here; width and height go in low byte first, so
    // 300 would be stored as 44, 1.
    std::string out(18, '\0');
    out[2] = 2;  // true colour
    out[12] = static_cast<char>(w & 0xff);
    out[13] = static_cast<char>(w >> 8);
    out[14] = static_cast<char>(h & 0xff);
    out[15] = static_cast<char>(h >> 8);
    // The sign of alpha picks the format: the default of -1 gives 24 bits per pixel without alpha,
    // while 0 to 255 gives 32 bits and declares 8 alpha bits in the descriptor byte. An alpha of 0
    // is thus a real, fully clear value.
    out[16] = static_cast<char>(alpha >= 0 ? 32 : 24);
    out[17] = static_cast<char>(alpha >= 0 ? 8 : 0);
    // TGA stores pixels as blue, green, red, then alpha, with no padding between rows. A 2 x 2
    // image with alpha is 18 + 4 * 4 = 34 bytes long.
    for (int i = 0; i < w * h; ++i) {
        out += static_cast<char>(b);
        out += static_cast<char>(g);
        out += static_cast<char>(r);
        if (alpha >= 0) out += static_cast<char>(alpha);
    }
    return out;
}

// A PNG signature and header chunk claiming w x h pixels, without image data.
std::string pngHeaderOnly(unsigned w, unsigned h)
{
    std::string out = "\x89PNG\r\n\x1a\n";
    // PNG integers are big-endian, so the highest byte is appended first. 70000 is 0x00011170 and
    // comes out as 00 01 11 70.
    const auto be32 = [&](unsigned v) {
        for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
    };
    // The chunk length counts the data alone, without type or CRC: 4 bytes of width, 4 of height
    // and the 5 bytes that follow them make 13.
    be32(13);
    out += "IHDR";
    be32(w);
    be32(h);
    // The explicit length is needed because the literal contains NULs; appended as a plain C
    // string it would end after the second byte. The first two bytes mean 8 bits per channel and
    // colour with alpha.
    out += std::string("\x08\x06\x00\x00\x00", 5);
    be32(0);  // CRC (not checked by the decoder's probe)
    return out;
}

// Gives null for a null state set as well as for one without a material, since dynamic_cast passes
// null through. Several tests dereference the result directly, so a missing material there ends in
// a crash and not in a failed expectation.
const koru::Material* materialOf(const koru::StateSet* ss)
{
    return ss ? dynamic_cast<const koru::Material*>(ss->getAttribute(koru::StateAttribute::MATERIAL)) : nullptr;
}

}  // namespace

// Fixture whose texture directory is a temporary folder of its own. A test writes its images into
// tmp, builds FBX materials in the scene, and then either drives a MaterialConverter step by step
// or converts the whole scene.
struct MaterialConversion : ImportFixture {
    TempDir tmp;
    void SetUp() override
    {
        // The base set-up goes first, so that the directory assigned afterwards is the one that
        // stands when a converter is made.
        ImportFixture::SetUp();
        directory = tmp.path;
    }
    // Both file names are set separately because the lookup treats them differently; tests pass a
    // wrong or empty one to force the path they want to check. The texture is created in the
    // scene, and a test connects it to a material property itself if it needs that.
    fbx::KFbxTexture* texture(const char* name, const std::string& absolute, const std::string& relative)
    {
        fbx::KFbxTexture* t = fbx::KFbxTexture::Create(scene, name);
        t->SetFileName(absolute.c_str());
        t->SetRelativeFileName(relative.c_str());
        return t;
    }
    // Each call replaces the converter held in the fixture, so a reference from an earlier call
    // must not be used afterwards. The new one starts without cached materials or textures. The
    // lightmap flag is handed over here, so a test has to set it before calling.
    MaterialConverter& converter()
    {
        materials = std::make_unique<MaterialConverter>(directory, options.get(), lightmaps);
        return *materials;
    }
};

// Colours are expected as colour times factor, equally on both faces. Diffuse is (1, 0.5, 0.25) *
// 0.5 = (0.5, 0.25, 0.125), and its alpha is one minus the transparency factor, 1 - 0.25 = 0.75.
// The other colours keep an alpha of 1.
TEST_F(MaterialConversion, LambertAndPhongColoursAndFactors)
{
    fbx::KFbxSurfacePhong* phong = fbx::KFbxSurfacePhong::Create(scene, "Shiny");
    phong->FindProperty("DiffuseColor").Set(fbx::fbxDouble3(1, 0.5, 0.25));
    phong->FindProperty("DiffuseFactor").Set(0.5);
    phong->FindProperty("AmbientColor").Set(fbx::fbxDouble3(0.2, 0.4, 0.6));
    phong->FindProperty("AmbientFactor").Set(0.5);
    phong->FindProperty("EmissiveColor").Set(fbx::fbxDouble3(0.1, 0.1, 0.1));
    // A factor above 1 is applied as it is: 0.1 * 2 gives an emission of 0.2.
    phong->FindProperty("EmissiveFactor").Set(2.0);
    phong->FindProperty("SpecularColor").Set(fbx::fbxDouble3(1, 1, 1));
    phong->FindProperty("SpecularFactor").Set(0.25);
    phong->FindProperty("ShininessExponent").Set(64.0);
    phong->FindProperty("ReflectionFactor").Set(0.3);
    phong->FindProperty("TransparencyFactor").Set(0.25);
    fbx::KFbxSurfaceLambert* lambert = fbx::KFbxSurfaceLambert::Create(scene, "Matte");
    // Set explicitly so that the opaque alpha expected further down does not hang on the default
    // of the property.
    lambert->FindProperty("TransparencyFactor").Set(0.0);

    MaterialConverter& mc = converter();
    const MaterialEntry shiny = mc.convert(phong);
    ASSERT_NE(shiny.material, nullptr);
    EXPECT_EQ(shiny.material->getName(), "Shiny");
    const auto F = koru::Material::FRONT, B = koru::Material::BACK;
    for (auto face : {F, B}) {
        EXPECT_EQ(shiny.material->getDiffuse(face), koru::Vec4f(0.5f, 0.25f, 0.125f, 0.75f));
        EXPECT_EQ(shiny.material->getAmbient(face), koru::Vec4f(0.1f, 0.2f, 0.3f, 1));
        EXPECT_EQ(shiny.material->getEmission(face), koru::Vec4f(0.2f, 0.2f, 0.2f, 1));
        EXPECT_EQ(shiny.material->getSpecular(face), koru::Vec4f(0.25f, 0.25f, 0.25f, 1));
        EXPECT_FLOAT_EQ(shiny.material->getShininess(face), 64.0f);
    }
    EXPECT_DOUBLE_EQ(shiny.diffuseFactor, 0.5);
    EXPECT_DOUBLE_EQ(shiny.reflectionFactor, 0.3);
    // Despite its name this field carries the Phong transparency factor unchanged, 0.25, while the
    // diffuse alpha holds the complement, 0.75.
    EXPECT_DOUBLE_EQ(shiny.opacityFactor, 0.25);

    // A Lambert keeps the factors at 1.
    const MaterialEntry matte = mc.convert(lambert);
    EXPECT_DOUBLE_EQ(matte.diffuseFactor, 1.0);
    EXPECT_DOUBLE_EQ(matte.opacityFactor, 1.0);
    EXPECT_FLOAT_EQ(matte.material->getDiffuse(F)[3], 1.0f);

    // Converted once: a second request gives the same host material.
    EXPECT_EQ(mc.convert(phong).material.get(), shiny.material.get());
    // Three calls converted two distinct FBX materials, so the repeated request must not have
    // added an entry.
    EXPECT_EQ(mc.materialCount(), 2u);
}

TEST_F(MaterialConversion, TransparentMaterialGetsBlendingAndTheTransparentBin)
{
    fbx::KFbxSurfaceLambert* glass = fbx::KFbxSurfaceLambert::Create(scene, "Glass");
    glass->FindProperty("TransparencyFactor").Set(0.25);
    fbx::KFbxSurfaceLambert* wall = fbx::KFbxSurfaceLambert::Create(scene, "Wall");
    wall->FindProperty("TransparencyFactor").Set(0.0);
    MaterialConverter& mc = converter();
    const koru::ref_ptr<koru::StateSet> clear = mc.makeStateSet(mc.convert(glass));
    // A transparency of 0.25 leaves an alpha of 0.75. Being below 1, it is what asks for the
    // blending and the transparent bin checked next.
    EXPECT_FLOAT_EQ(materialOf(clear.get())->getDiffuse(koru::Material::FRONT)[3], 0.75f);
    EXPECT_EQ(clear->getRenderingHint(), koru::StateSet::TRANSPARENT_BIN);
    const auto* blend = dynamic_cast<const koru::BlendFunc*>(clear->getAttribute(koru::StateAttribute::BLENDFUNC));
    ASSERT_NE(blend, nullptr);
    // With these factors the source is weighted by its alpha and the background by the rest: at
    // 0.75 the glass contributes three quarters and what lies behind it one quarter.
    EXPECT_EQ(blend->getSource(), koru::gl::SRC_ALPHA);
    EXPECT_EQ(blend->getDestination(), koru::gl::ONE_MINUS_SRC_ALPHA);

    const koru::ref_ptr<koru::StateSet> solid = mc.makeStateSet(mc.convert(wall));
    EXPECT_EQ(solid->getAttribute(koru::StateAttribute::BLENDFUNC), nullptr);
    EXPECT_NE(solid->getRenderingHint(), koru::StateSet::TRANSPARENT_BIN);
}

TEST_F(MaterialConversion, SharedMaterialGivesOneHostMaterialForTwoNodes)
{
    fbx::KFbxSurfacePhong* shared = fbx::KFbxSurfacePhong::Create(scene, "Shared");
    fbx::KFbxNode* a = addNode(root(), "A", cube("AMesh"));
    fbx::KFbxNode* b = addNode(root(), "B", cube("BMesh"));
    a->AddMaterial(shared);
    b->AddMaterial(shared);
    const ReadResult r = convert();
    ASSERT_TRUE(r.success());
    const koru::Geometry* ga = geometryOf(findGeode(findNode(r.getNode(), "A")));
    const koru::Geometry* gb = geometryOf(findGeode(findNode(r.getNode(), "B")));
    // Checked before the comparison, because two missing materials would compare equal and let the
    // test pass.
    ASSERT_NE(materialOf(ga->getStateSet()), nullptr);
    EXPECT_EQ(materialOf(ga->getStateSet()), materialOf(gb->getStateSet()));
}

// A transparency of 1 counts as clear and 0 as opaque; values in between count for neither. The
// alphas are inverted when clear ones are strictly more. For {1, 0.25, 0.75} that is one clear
// against none opaque, so the alphas 0, 0.75, 0.25 become 1, 0.25, 0.75. A tie of one against one
// changes nothing.
TEST_F(MaterialConversion, InvertedTransparencyIsCorrectedWhenClearMaterialsOutnumberOpaqueOnes)
{
    struct Case {
        const char* name;
        std::vector<double> transparency;
        std::vector<float> alphaAfter;
    };
    const Case cases[] = {
        {"three clear, one opaque", {1, 1, 1, 0}, {1, 1, 1, 0}},
        {"tie", {1, 0}, {0, 1}},
        {"in between counts for neither", {1, 0.5, 0.5, 0}, {0, 0.5f, 0.5f, 1}},
        {"one clear, two in between", {1, 0.25, 0.75}, {1, 0.25f, 0.75f}},
    };
    for (const Case& c : cases) {
        // A fresh converter for each case keeps the materials of earlier cases out of the count.
        MaterialConverter& mc = converter();
        std::vector<MaterialEntry> entries;
        for (double t : c.transparency) {
            fbx::KFbxSurfaceLambert* l = fbx::KFbxSurfaceLambert::Create(scene, "");
            l->FindProperty("TransparencyFactor").Set(t);
            // The entries are kept because they refer to the same host materials that the
            // converter corrects in place; reading them after the correction shows the new alpha.
            entries.push_back(mc.convert(l));
        }
        // This has to come after the last conversion of the case, since the decision needs the
        // count over the whole set of materials.
        mc.correctInvertedTransparency();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_NEAR(entries[i].material->getDiffuse(koru::Material::FRONT)[3], c.alphaAfter[i], 1e-6)
                << c.name << " material " << i;
            EXPECT_NEAR(entries[i].material->getDiffuse(koru::Material::BACK)[3], c.alphaAfter[i], 1e-6);
        }
    }
}

// Blending is decided when a geometry's state is made, from the alpha as the
// file gives it; the correction that follows may invert that alpha, and the
// blending must then agree with the corrected one.
TEST_F(MaterialConversion, BlendingFollowsTheCorrectedTransparency)
{
    // An alpha of 128 out of 255 is about one half, so this image makes its geometry translucent
    // whatever the alpha of the material is.
    tmp.write("see-through.tga", tga(2, 2, 255, 255, 255, 128));
    struct Case {
        const char* name;
        std::vector<double> transparency;
        int translucentImageOn;              // material with a translucent diffuse image, -1 none
        std::vector<bool> blendsAfter;       // per material, after the correction
    };
    const Case cases[] = {
        // Inverted: the three clear ones become opaque, the opaque one clear.
        {"inverted", {1, 1, 1, 0}, -1, {false, false, false, true}},
        // Inverted, but a translucent image keeps its geometry blended.
        {"inverted, translucent image", {1, 1, 1, 0}, 1, {false, true, false, true}},
        // A tie is left alone: the blending stays as it was made.
        {"tie", {1, 0}, -1, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialConverter& mc = converter();
        std::vector<koru::ref_ptr<koru::StateSet>> states;
        for (std::size_t i = 0; i < c.transparency.size(); ++i) {
            fbx::KFbxSurfaceLambert* l = fbx::KFbxSurfaceLambert::Create(scene, "");
            l->FindProperty("TransparencyFactor").Set(c.transparency[i]);
            // The index is cast to int so that -1 matches no material; compared as unsigned
            // values, -1 would turn into a huge number.
            if (static_cast<int>(i) == c.translucentImageOn)
                l->FindProperty("DiffuseColor").ConnectSrcObject(texture("t", "", "see-through.tga"));
            // The state sets are made before the correction and held here, so the checks after it
            // see whether state already handed out was updated, not just state made later.
            states.push_back(mc.makeStateSet(mc.convert(l)));
            // Before the correction the file's alpha decides.
            EXPECT_EQ(states.back()->getRenderingHint() == koru::StateSet::TRANSPARENT_BIN,
                      c.transparency[i] > 0 || static_cast<int>(i) == c.translucentImageOn)
                << "material " << i;
        }
        // The return value tells whether the alphas were inverted. With three clear against one
        // opaque they are; in the tie they are not, and the state sets keep what they were given.
        const bool inverted = mc.correctInvertedTransparency();
        EXPECT_EQ(inverted, std::string(c.name) != "tie");
        for (std::size_t i = 0; i < states.size(); ++i) {
            const koru::StateSet& ss = *states[i];
            const bool blends = c.blendsAfter[i];
            EXPECT_EQ(ss.getRenderingHint(), blends ? int(koru::StateSet::TRANSPARENT_BIN) : int(koru::StateSet::DEFAULT_BIN))
                << "material " << i;
            // Bin, blend function and blend mode must change together. An opaque state is expected
            // to have no blend function and to report INHERIT for the mode, not OFF. In the case
            // with the image, material 1 gets an alpha of 1 but stays blended on account of its
            // texture.
            EXPECT_EQ(ss.getAttribute(koru::StateAttribute::BLENDFUNC) != nullptr, blends) << "material " << i;
            EXPECT_EQ(ss.getMode(koru::gl::BLEND),
                      blends ? koru::StateAttribute::ON : koru::StateAttribute::INHERIT)
                << "material " << i;
        }
    }
}

// The same through the read procedure: geometry whose material the
// correction makes opaque is drawn without blending.
TEST_F(MaterialConversion, ReadProcedureBlendsByTheCorrectedAlpha)
{
    const char* names[] = {"A", "B", "C", "D"};
    // Three clear against one opaque triggers the inversion: the alphas 0, 0, 0, 1 become 1, 1, 1,
    // 0, which leaves D as the one clear material.
    const double transparency[] = {1, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        fbx::KFbxSurfaceLambert* l = fbx::KFbxSurfaceLambert::Create(scene, names[i]);
        l->FindProperty("TransparencyFactor").Set(transparency[i]);
        // Node and material share a name, so the loop below can find each geometry by its node and
        // knows which transparency it started with.
        addNode(root(), names[i], cube((std::string(names[i]) + "Mesh").c_str()))->AddMaterial(l);
    }
    koru::ref_ptr<koru::Node> graph = animtest::convert(*manager, *scene);
    ASSERT_NE(graph, nullptr);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        const koru::Geometry* g = geometryOf(findGeode(findNode(graph.get(), names[i])));
        ASSERT_NE(g, nullptr);
        const koru::StateSet* ss = g->getStateSet();
        ASSERT_NE(ss, nullptr);
        const bool clear = i == 3;
        EXPECT_NEAR(materialOf(ss)->getDiffuse(koru::Material::FRONT)[3], clear ? 0.0f : 1.0f, 1e-6);
        EXPECT_EQ(ss->getAttribute(koru::StateAttribute::BLENDFUNC) != nullptr, clear);
        EXPECT_EQ(ss->getRenderingHint() == koru::StateSet::TRANSPARENT_BIN, clear);
    }
}

TEST_F(MaterialConversion, TextureSocketsUnitsScaleAndWrap)
{
    tmp.write("diffuse.tga", tga(2, 2, 255, 0, 0));
    tmp.write("opacity.tga", tga(2, 2, 0, 0, 0, 128));
    tmp.write("reflect.tga", tga(2, 2, 0, 255, 0));
    tmp.write("glow.tga", tga(2, 2, 0, 0, 255));
    fbx::KFbxSurfacePhong* m = fbx::KFbxSurfacePhong::Create(scene, "Textured");
    // The material itself is opaque, so the transparent bin expected at the end of this test can
    // come only from the alpha of the opacity image.
    m->FindProperty("TransparencyFactor").Set(0.0);
    fbx::KFbxTexture* d = texture("d", "", "diffuse.tga");
    // A scale other than 1 is needed to get a texture matrix; the emissive texture keeps its scale
    // and serves as the counterexample.
    d->SetScale(2, 2);
    d->SetUVSet("map1");
    // Only U is changed, to clamping, while V keeps its default. Differing results for S and T
    // show that the two directions are not mixed up.
    d->WrapModeU().Set(1);
    fbx::KFbxTexture* o = texture("o", "", "opacity.tga");
    fbx::KFbxTexture* refl = texture("r", "", "reflect.tga");
    fbx::KFbxTexture* glow = texture("g", "", "glow.tga");
    m->FindProperty("DiffuseColor").ConnectSrcObject(d);
    m->FindProperty("TransparentColor").ConnectSrcObject(o);
    m->FindProperty("ReflectionColor").ConnectSrcObject(refl);
    m->FindProperty("EmissiveColor").ConnectSrcObject(glow);

    MaterialConverter& mc = converter();
    const MaterialEntry e = mc.convert(m);
    // These stop the test early if an image was not loaded. Otherwise the unit checks below would
    // compare null with null and pass.
    ASSERT_NE(e.diffuseTexture, nullptr);
    ASSERT_NE(e.opacityTexture, nullptr);
    ASSERT_NE(e.reflectionTexture, nullptr);
    ASSERT_NE(e.emissiveTexture, nullptr);
    EXPECT_EQ(e.diffuseUVSet, "map1");
    EXPECT_EQ(e.diffuseTexture->getWrap(koru::Texture::WRAP_S), koru::Texture::CLAMP_TO_EDGE);
    EXPECT_EQ(e.diffuseTexture->getWrap(koru::Texture::WRAP_T), koru::Texture::REPEAT);

    const koru::ref_ptr<koru::StateSet> ss = mc.makeStateSet(e);
    const auto texAt = [&](unsigned unit) {
        return dynamic_cast<const koru::Texture2D*>(ss->getTextureAttribute(unit, koru::StateAttribute::TEXTURE));
    };
    // The units are fixed by role: diffuse 0, opacity 1, reflection 2, emissive 3. Code that
    // assigns texture coordinates has to agree with this order.
    EXPECT_EQ(texAt(0), e.diffuseTexture.get());
    EXPECT_EQ(texAt(1), e.opacityTexture.get());
    EXPECT_EQ(texAt(2), e.reflectionTexture.get());
    EXPECT_EQ(texAt(3), e.emissiveTexture.get());
    const auto* texMat = dynamic_cast<const koru::TexMat*>(ss->getTextureAttribute(0, koru::StateAttribute::TEXMAT));
    ASSERT_NE(texMat, nullptr);
    // Scaling applies to the two texture directions; the third component stays 1.
    EXPECT_TRUE(nearMatrix(texMat->getMatrix(), koru::Matrixd::scale(2, 2, 1)));
    EXPECT_EQ(ss->getTextureAttribute(3, koru::StateAttribute::TEXMAT), nullptr);  // scale 1
    // Opacity always mixes; reflection mixes and is sphere-mapped; diffuse
    // only mixes for lightmaps.
    EXPECT_EQ(ss->getTextureAttribute(0, koru::StateAttribute::TEXENV), nullptr);
    const auto* combine = dynamic_cast<const koru::TexEnvCombine*>(ss->getTextureAttribute(1, koru::StateAttribute::TEXENV));
    ASSERT_NE(combine, nullptr);
    // INTERPOLATE blends the first two sources by the third, as a * w + b * (1 - w). Taking the
    // third from CONSTANT makes the weight a fixed value of the state and not something read from
    // the texture.
    EXPECT_EQ(combine->getCombine_RGB(), koru::TexEnvCombine::INTERPOLATE);
    EXPECT_EQ(combine->getSource2_RGB(), koru::TexEnvCombine::CONSTANT);
    const auto* texGen = dynamic_cast<const koru::TexGen*>(ss->getTextureAttribute(2, koru::StateAttribute::TEXGEN));
    ASSERT_NE(texGen, nullptr);
    // Sphere mapping generates the coordinates from the view direction and normal, so the
    // reflection texture does not use those of the mesh.
    EXPECT_EQ(texGen->getMode(), koru::TexGen::SPHERE_MAP);
    // The opacity image has alpha below 1: the geometry is transparent.
    EXPECT_EQ(ss->getRenderingHint(), koru::StateSet::TRANSPARENT_BIN);
}

TEST_F(MaterialConversion, ReflectionTextureWithoutUVMappingIsIgnored)
{
    // The image exists and is valid, so a null reflection texture below is due to the mapping type
    // and not to a failed lookup. The count of 0 shows that nothing was entered in the cache
    // either.
    tmp.write("reflect.tga", tga(1, 1, 0, 255, 0));
    fbx::KFbxSurfacePhong* m = fbx::KFbxSurfacePhong::Create(scene, "Chrome");
    fbx::KFbxTexture* refl = texture("r", "", "reflect.tga");
    refl->SetMappingType(fbx::KFbxTexture::eSPHERICAL);
    m->FindProperty("ReflectionColor").ConnectSrcObject(refl);
    MaterialConverter& mc = converter();
    const MaterialEntry e = mc.convert(m);
    EXPECT_EQ(e.reflectionTexture, nullptr);
    EXPECT_EQ(mc.textureCount(), 0u);
}

TEST_F(MaterialConversion, TextureLookupPathsAndTheCacheOfImagesRead)
{
    // Each file has a colour of its own, so the pixels tell which one was really read.
    tmp.write("a.tga", tga(1, 1, 255, 0, 0));
    tmp.write("b.tga", tga(1, 1, 0, 255, 0));
    tmp.write("sub/c.tga", tga(1, 1, 0, 0, 255));
    const std::string absolute = tmp.path + "/b.tga";
    MaterialConverter& mc = converter();

    // Found only through the relative name (the absolute one is from
    // another machine).
    const auto viaRelative = mc.convertTexture(texture("t1", "C:/elsewhere/sub/c.tga", "sub/c.tga"));
    ASSERT_NE(viaRelative, nullptr);
    // Found through the absolute name.
    const auto viaAbsolute = mc.convertTexture(texture("t2", absolute, ""));
    ASSERT_NE(viaAbsolute, nullptr);
    // Two FBX textures naming the same file share one host texture.
    EXPECT_EQ(mc.convertTexture(texture("t3", absolute, "ignored.tga")), viaAbsolute);

    // Textures that share an (empty) absolute name but name different
    // relative files stay apart, each with its own image.
    const auto a = mc.convertTexture(texture("t4", "", "a.tga"));
    const auto b = mc.convertTexture(texture("t5", "", "b.tga"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    ASSERT_NE(a->getImage(), nullptr);
    // Image data comes out as red, green, blue although the file stores blue first, so the red of
    // a.tga is found at index 0 and the green of b.tga at index 1.
    EXPECT_EQ(a->getImage()->data()[0], 255);  // red
    EXPECT_EQ(b->getImage()->data()[1], 255);  // green
    // And the same relative file again is the cached texture.
    EXPECT_EQ(mc.convertTexture(texture("t6", "", "a.tga")), a);
}

TEST_F(MaterialConversion, TexturesWithoutAUsableImageAreLeftOutWithAWarning)
{
    tmp.write("notes.tga", "this is not an image");
    // The header is well formed, but 70000 * 70000 is 4.9 billion pixels, more than a 32-bit count
    // can hold and about 19.6 GB at four bytes each. The image has to be turned down on its
    // claimed size.
    tmp.write("huge.png", pngHeaderOnly(70000, 70000));
    MaterialConverter& mc = converter();
    struct Case {
        const char* name;
        const char* relative;
    };
    const Case cases[] = {{"missing", "nowhere.tga"}, {"text", "notes.tga"}, {"huge", "huge.png"}};
    for (const Case& c : cases) {
        // Declared inside the loop so that each case is checked against its own messages; a
        // warning from an earlier case cannot satisfy a later one.
        NotifyCapture notes;
        EXPECT_EQ(mc.convertTexture(texture(c.name, "", c.relative)), nullptr) << c.name;
        EXPECT_NE(notes.text().find(std::string("FBX texture \"") + c.name + "\""), std::string::npos)
            << c.name << ": " << notes.text();
    }
    // Failed lookups must not be counted as textures.
    EXPECT_EQ(mc.textureCount(), 0u);

    // A material whose texture is missing keeps its UV set and converts.
    fbx::KFbxSurfacePhong* m = fbx::KFbxSurfacePhong::Create(scene, "Lost");
    fbx::KFbxTexture* t = texture("lostTex", "", "nowhere.tga");
    // The UV set is recorded from the FBX texture even though no image could be loaded, so the
    // entry still says which coordinates the material asked for.
    t->SetUVSet("uv2");
    m->FindProperty("DiffuseColor").ConnectSrcObject(t);
    const MaterialEntry e = mc.convert(m);
    EXPECT_EQ(e.diffuseTexture, nullptr);
    EXPECT_EQ(e.diffuseUVSet, "uv2");
    ASSERT_NE(e.material, nullptr);
}

TEST_F(MaterialConversion, LightmapsMoveTheDiffuseColourToEmission)
{
    tmp.write("light.tga", tga(1, 1, 200, 200, 200));
    tmp.write("base.tga", tga(1, 1, 100, 100, 100));
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag ? "lightmaps" : "plain");
        // Must precede the call of converter() below, which passes the flag on at construction.
        lightmaps = flag;
        // A new material for each pass, so that the second does not inherit the texture
        // connections of the first.
        fbx::KFbxSurfacePhong* m = fbx::KFbxSurfacePhong::Create(scene, "Baked");
        m->FindProperty("DiffuseColor").Set(fbx::fbxDouble3(0.5, 0.6, 0.7));
        m->FindProperty("DiffuseFactor").Set(1.0);
        m->FindProperty("TransparencyFactor").Set(0.0);
        // With a black emissive colour, whatever emission appears in the lightmap pass must have
        // been moved there from the diffuse colour.
        m->FindProperty("EmissiveColor").Set(fbx::fbxDouble3(0, 0, 0));
        m->FindProperty("EmissiveColor").ConnectSrcObject(texture("light", "", "light.tga"));
        m->FindProperty("DiffuseColor").ConnectSrcObject(texture("base", "", "base.tga"));
        MaterialConverter& mc = converter();
        const MaterialEntry e = mc.convert(m);
        const auto F = koru::Material::FRONT;
        const koru::ref_ptr<koru::StateSet> ss = mc.makeStateSet(e);
        if (flag) {
            // The diffuse colour arrives in the emission unchanged, as its factor is 1, and both
            // diffuse and ambient turn black with alpha still 1. The surface is then lit by the
            // lightmap alone and not a second time by the lights of the scene.
            EXPECT_EQ(e.material->getEmission(F), koru::Vec4f(0.5f, 0.6f, 0.7f, 1));
            EXPECT_EQ(e.material->getDiffuse(F), koru::Vec4f(0, 0, 0, 1));
            EXPECT_EQ(e.material->getAmbient(F), koru::Vec4f(0, 0, 0, 1));
            // Unit 0 has to be combined with the lightmap here, so it gets a texture environment
            // that the plain pass leaves out.
            EXPECT_NE(ss->getTextureAttribute(0, koru::StateAttribute::TEXENV), nullptr);
        } else {
            EXPECT_EQ(e.material->getEmission(F), koru::Vec4f(0, 0, 0, 1));
            EXPECT_EQ(e.material->getDiffuse(F), koru::Vec4f(0.5f, 0.6f, 0.7f, 1));
            EXPECT_EQ(ss->getTextureAttribute(0, koru::StateAttribute::TEXENV), nullptr);
        }
    }
}

// Through a written file and the read procedure: the texture is looked up
// beside the file that was read, by its relative name.
TEST_F(MaterialConversion, ReadProcedureFindsTexturesBesideTheFileByRelativeName)
{
    // The image is 2 x 1 so that swapped width and height would show in the size checks at the
    // end.
    tmp.write("maps/wall.tga", tga(2, 1, 10, 20, 30));
    fbx::KFbxNode* node = addNode(root(), "Wall", cube("WallMesh"));
    fbx::KFbxSurfacePhong* m = fbx::KFbxSurfacePhong::Create(scene, "WallMaterial");
    m->FindProperty("TransparencyFactor").Set(0.0);
    // The absolute path leads nowhere, which leaves the relative one, and that has to be resolved
    // against the folder of the FBX file written below.
    m->FindProperty("DiffuseColor").ConnectSrcObject(texture("wallTex", "/no/such/folder/wall.tga", "maps/wall.tga"));
    node->AddMaterial(m);
    const std::string file = tmp.path + "/wall.fbx";
    ASSERT_TRUE(writeScene(file));

    // The reader is given just the file name and no options, so it has to work out the texture
    // folder from that name; the directory set in the fixture is not passed to it.
    koru::ref_ptr<ReaderWriterFBX> rw = new ReaderWriterFBX();
    const ReadResult r = rw->readNode(file, nullptr);
    ASSERT_EQ(r.status(), ReadResult::FILE_LOADED) << r.message();
    // The root of the graph is named with the full path as it was passed to readNode.
    EXPECT_EQ(r.getNode()->getName(), file);
    const koru::Geometry* g = geometryOf(findGeode(r.getNode()));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->getStateSet(), nullptr);
    const auto* t = dynamic_cast<const koru::Texture2D*>(g->getStateSet()->getTextureAttribute(0, koru::StateAttribute::TEXTURE));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->getImage(), nullptr);
    EXPECT_EQ(t->getImage()->s(), 2);
    EXPECT_EQ(t->getImage()->t(), 1);
    EXPECT_EQ(materialOf(g->getStateSet())->getName(), "WallMaterial");
}
