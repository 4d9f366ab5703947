// Whole writes through the plug-in: what lands in the file (record layer,
// document reader, connections, application name), the options, embedded
// images, and writes that fail without harming the file already there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "export_test_util.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxReaderFbx7.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"
#include "koru/Array.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Group.h"
#include "koru/Image.h"
#include "koru/Material.h"
#include "koru/MatrixTransform.h"
#include "koru/PrimitiveSet.h"
#include "koru/Texture2D.h"
#include "koruDB/Options.h"
#include "plugin/ReaderWriterFBX.h"

namespace {

namespace fs = std::filesystem;
using exporttest::CapturedNotify;
using exporttest::TempDir;
using WriteResult = koruDB::ReaderWriter::WriteResult;

// Builds a geode with one triangle strip, a material called name + "_material" and, if an image is
// given, a texture on unit 0. A strip of n triangles needs n + 2 vertices, so 4 triangles make 6.
// The alpha of `diffuse` is what the read-back test later looks for as transparency.
koru::ref_ptr<koru::Geode> texturedGeode(const std::string& name, unsigned triangles, koru::Image* image,
                                         const koru::Vec4f& diffuse)
{
    koru::ref_ptr<koru::Geometry> g = new koru::Geometry();
    koru::ref_ptr<koru::Vec3Array> v = new koru::Vec3Array();
    koru::ref_ptr<koru::Vec3Array> n = new koru::Vec3Array();
    koru::ref_ptr<koru::Vec2Array> t = new koru::Vec2Array();
    for (unsigned i = 0; i < triangles + 2; ++i) {
        // x grows by one while y alternates between 0 and 1, so no two vertices coincide and no
        // strip triangle is flat: (0,0), (1,1), (2,0) already has area 1 seen along z.
        v->push_back(koru::Vec3f(float(i), float(i % 2), float(i % 3)));
        n->push_back(koru::Vec3f(0, 0, 1));
        t->push_back(koru::Vec2f(float(i) / float(triangles + 2), float(i % 2)));
    }
    g->setVertexArray(v.get());
    g->setNormalArray(n.get(), koru::Geometry::BIND_PER_VERTEX);
    g->setTexCoordArray(0, t.get());
    g->addPrimitiveSet(new koru::DrawArrays(koru::PrimitiveSet::TRIANGLE_STRIP, 0, int(triangles + 2)));
    koru::ref_ptr<koru::Geode> geode = new koru::Geode();
    geode->setName(name);
    geode->addDrawable(g.get());
    koru::ref_ptr<koru::Material> m = new koru::Material();
    m->setName(name + "_material");
    m->setDiffuse(koru::Material::FRONT_AND_BACK, diffuse);
    geode->getOrCreateStateSet()->setAttribute(m.get());
    if (image) geode->getOrCreateStateSet()->setTextureAttributeAndModes(0, new koru::Texture2D(image));
    return geode;
}

// Makes a 4 x 4 RGBA image, 64 bytes, in memory. The first byte is the tag, so images with
// different tags differ in content. No file is created under `fileName`; the name is just attached
// to the image.
koru::ref_ptr<koru::Image> pixels(const std::string& fileName, unsigned char tag)
{
    koru::ref_ptr<koru::Image> im = new koru::Image();
    std::vector<unsigned char> px(4 * 4 * 4, 90);
    px[0] = tag;
    im->setImage(4, 4, 1, 0, koru::gl::RGBA, koru::gl::UNSIGNED_BYTE, std::move(px));
    im->setFileName(fileName);
    return im;
}

// root "model" > transform "offset" > geodes "left" (textured) and "right".
koru::ref_ptr<koru::Group> model(koru::Image* image)
{
    koru::ref_ptr<koru::Group> root = new koru::Group();
    root->setName("model");
    // Rotation first, then translation. The read-back test expects a translation of 1 along x, and
    // the other order would turn the translation as well.
    koru::ref_ptr<koru::MatrixTransform> offset =
        new koru::MatrixTransform(koru::Matrixd::rotate(koru::Quat(0.5, koru::Vec3d(0, 1, 0))) *
                                  koru::Matrixd::translate(1, 2, 3));
    offset->setName("offset");
    offset->addChild(texturedGeode("left", 4, image, koru::Vec4f(0.9f, 0.1f, 0.2f, 1)).get());
    // Half transparent and without a texture, the counterpart to "left", so one graph covers both
    // branches of the material checks.
    offset->addChild(texturedGeode("right", 2, nullptr, koru::Vec4f(0.1f, 0.8f, 0.3f, 0.5f)).get());
    root->addChild(offset.get());
    return root;
}

// Uses a new plug-in object per call, so nothing carries over between writes. Without an option
// string the plug-in receives a null options pointer, not an empty options object.
WriteResult write(const koru::Node& node, const std::string& file, const char* options = nullptr)
{
    koru::ref_ptr<ReaderWriterFBX> rw = new ReaderWriterFBX();
    koru::ref_ptr<koruDB::Options> o = options ? new koruDB::Options(options) : nullptr;
    return rw->writeNode(node, file, o.get());
}

// A document read back with the importer, with the reader's warnings.
struct ReadBack {
    explicit ReadBack(const std::string& file)
    {
        manager = fbx::KFbxSdkManager::Create();
        scene = fbx::KFbxScene::Create(manager, "");
        fbx::KFbxImporter* importer = fbx::KFbxImporter::Create(manager, "");
        // Import runs only if Initialize succeeded. Tests have to check `ok` before they look into
        // `scene`; `error` is filled in either way.
        ok = importer->Initialize(file.c_str(), -1) && importer->Import(scene);
        error = importer->GetLastErrorString();
        // Warnings are collected from the FBX 7 reader alone. With another reader the cast gives
        // null and the list stays empty.
        if (const auto* reader = dynamic_cast<const fbx::KFbxReaderFbx7*>(importer->GetReader()))
            warnings = reader->GetReadReport().warnings;
    }
    // Destroying the manager takes the scene and the importer with it, so pointers obtained from
    // `scene` must not outlive this object.
    ~ReadBack() { manager->Destroy(); }
    fbx::KFbxSdkManager* manager;
    fbx::KFbxScene* scene;
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
};

class ExportFile : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test writes to paths built
    // from an empty folder name.
    void SetUp() override { ASSERT_FALSE(tmp.path.empty()); }
    TempDir tmp;
};

TEST_F(ExportFile, WrittenFileIsSoundAtTheRecordLevel)
{
    // The image has no file name, yet a Texture and a Video object are still expected below.
    koru::ref_ptr<koru::Image> image = pixels("", 1);
    // The folder "out" is not made here; the write has to create it.
    const std::string file = tmp / "out/model.fbx";
    const WriteResult w = write(*model(image.get()), file);
    ASSERT_EQ(w.status(), WriteResult::FILE_SAVED) << w.message();

    // The record layer opens it with the file identity check on.
    fbx::KFbx f;
    f.SetFbx7Support(true);
    fbx::KFbxFileHeaderInfo info;
    ASSERT_TRUE(f.ProjectOpen(file.c_str(), &info, true, true)) << f.GetLastErrorString();
    EXPECT_EQ(f.GetFileVersionNumber(), 7100);

    // Every object has a unique id; every connection joins written objects
    // (or the root, id 0).
    std::set<long long> ids{0};
    // Each FieldReadBegin and FieldReadBlockBegin on a section is matched by BlockEnd and End
    // further down. Without them the reader would still be inside "Objects" when "Connections" is
    // looked up.
    ASSERT_TRUE(f.FieldReadBegin("Objects"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    std::map<std::string, int> kinds;
    for (int i = 0; i < f.FieldListCount(); ++i) {
        ASSERT_TRUE(f.FieldReadBeginAt(i));
        ++kinds[std::string(f.FieldListName(i))];
        // The first value of an object is its id. As the set starts out holding 0, an object that
        // takes the root's id fails here just like a repeated one.
        EXPECT_TRUE(ids.insert(f.FieldReadLL()).second) << "duplicate id";
    }
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    // The four models are "model", "offset", "left" and "right". Each geode contributes a geometry
    // and a material, and only "left" has a texture with its video.
    EXPECT_EQ(kinds["Model"], 4);
    EXPECT_EQ(kinds["Geometry"], 2);
    EXPECT_EQ(kinds["Material"], 2);
    EXPECT_EQ(kinds["Texture"], 1);
    EXPECT_EQ(kinds["Video"], 1);
    ASSERT_TRUE(f.FieldReadBegin("Connections"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    const int connections = f.FieldGetInstanceCount("C");
    // Four models to their parents, two geometries and two materials to their models, then texture
    // to material and video to texture: at least 10.
    EXPECT_GE(connections, 4 + 2 + 2 + 2);
    for (int i = 0; i < connections; ++i) {
        ASSERT_TRUE(f.FieldReadBegin("C", i));
        const std::string kind = f.FieldReadS();
        // Each read moves on to the next value, so kind, source and destination must be read in
        // this order. Declarators are evaluated left to right; as arguments of one call the two
        // reads could swap.
        const long long src = f.FieldReadLL(), dst = f.FieldReadLL();
        EXPECT_TRUE(ids.count(src)) << kind << " " << src;
        EXPECT_TRUE(ids.count(dst)) << kind << " " << dst;
    }
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    // Templates for the object types written.
    ASSERT_TRUE(f.FieldReadBegin("Definitions"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    int templates = 0;
    for (int i = 0; i < f.FieldGetInstanceCount("ObjectType"); ++i) {
        ASSERT_TRUE(f.FieldReadBegin("ObjectType", i));
        // An object type without a block has no template to count and is passed over rather than
        // failed.
        if (f.FieldReadBlockBegin()) {
            templates += f.FieldGetInstanceCount("PropertyTemplate");
            f.FieldReadBlockEnd();
        }
    }
    EXPECT_GE(templates, 4);  // Model, Geometry, Material, Texture, Video
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    f.ProjectClose();

    // The document reader reads it without a single warning, and finds this
    // writer's name.
    ReadBack r(file);
    ASSERT_TRUE(r.ok) << r.error;
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    ASSERT_NE(r.scene->GetDocumentInfo(), nullptr);
    EXPECT_EQ(r.scene->GetDocumentInfo()->LastSaved_ApplicationName().Get<std::string>(), "Koru");
    // The plug-in must recognise its own files by what it wrote into them.
    EXPECT_EQ(pluginfbx::detectAuthoringTool(*r.scene), pluginfbx::AUTHORING_TOOL_KORU);

    // fbxdump, when built, reads it too.
    const std::string dump = std::string(KORU_BINARY_DIR) + "/bin/fbxdump";
    // An optional step: without the tool the test passes on the checks above.
    if (fs::exists(dump)) {
        // The paths are quoted for the shell. Both output streams go to a file in the temporary
        // folder, which is shown if the exit status is not 0.
        const std::string command = "'" + dump + "' '" + file + "' --stats > '" + tmp / "dump.txt" + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << exporttest::slurp(tmp / "dump.txt");
    }
}

TEST_F(ExportFile, DocumentReadBackHoldsTheGraph)
{
    // The "textures" folder does not exist, so the writer has to produce the picture from the
    // pixels in memory. It is expected beside the FBX file, under the bare file name.
    koru::ref_ptr<koru::Image> image = pixels(tmp / "textures/brick.png", 2);
    const std::string file = tmp / "out/model.fbx";
    const koru::ref_ptr<koru::Group> graph = model(image.get());
    ASSERT_EQ(write(*graph, file).status(), WriteResult::FILE_SAVED);
    ReadBack r(file);
    ASSERT_TRUE(r.ok) << r.error;
    fbx::KFbxNode* root = r.scene->GetRootNode();
    // Without options the graph's root becomes a child of the FBX root instead of merging with it;
    // UseFbxRoot, tested below, changes that.
    ASSERT_EQ(root->GetChildCount(), 1);
    fbx::KFbxNode* top = root->GetChild(0);
    EXPECT_STREQ(top->GetName(), "model");
    ASSERT_EQ(top->GetChildCount(), 1);
    fbx::KFbxNode* offset = top->GetChild(0);
    EXPECT_STREQ(offset->GetName(), "offset");
    EXPECT_NEAR(offset->LclTranslation().Get()[0], 1, 1e-9);
    // The graph holds radians and the FBX property degrees: 0.5 rad is about 28.65.
    EXPECT_NEAR(offset->LclRotation().Get()[1], 0.5 * 180 / M_PI, 1e-9);
    ASSERT_EQ(offset->GetChildCount(), 2);

    const struct {
        const char* name;
        int triangles;
        double red, alpha;
        const char* texture;
    } expected[] = {{"left", 4, 0.9, 1.0, "brick.png"}, {"right", 2, 0.1, 0.5, nullptr}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        fbx::KFbxNode* n = offset->GetChild(i);
        EXPECT_STREQ(n->GetName(), expected[i].name);
        auto* mesh = n->GetNodeAttributeOfClass<fbx::KFbxMesh>();
        ASSERT_NE(mesh, nullptr);
        // The strip comes back as separate triangles, one polygon each.
        EXPECT_EQ(mesh->GetPolygonCount(), expected[i].triangles);
        EXPECT_TRUE(mesh->CheckIntegrity());
        ASSERT_EQ(n->GetMaterialCount(), 1);
        auto* phong = dynamic_cast<fbx::KFbxSurfacePhong*>(n->GetMaterial(0));
        ASSERT_NE(phong, nullptr);
        // The colour started as a float, and 0.9f is off from 0.9 by about 2e-8, so the tolerance
        // is looser than for the double translation.
        EXPECT_NEAR(phong->GetDiffuseColor().Get()[0], expected[i].red, 1e-6);
        // Opacity is stored the other way round, as 1 - alpha: alpha 1.0 becomes factor 0.
        EXPECT_NEAR(1 - phong->GetTransparencyFactor().Get(), expected[i].alpha, 1e-6);
        // The texture is connected to the material's DiffuseColor property, so it is looked up
        // there and not on the material object.
        const fbx::KFbxProperty diffuse = phong->FindProperty("DiffuseColor");
        const auto* texture =
            static_cast<fbx::KFbxTexture*>(diffuse.GetSrcObject(fbx::KFbxTexture::ClassId, 0));
        if (!expected[i].texture) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_STREQ(texture->GetRelativeFileName(), expected[i].texture);
        EXPECT_EQ(fs::path(texture->GetFileName()), fs::path(tmp / "out/brick.png"));
        EXPECT_TRUE(fs::is_regular_file(tmp / "out/brick.png"));
    }
}

TEST_F(ExportFile, UseFbxRootPutsThePlainRootsChildrenUnderTheFbxRoot)
{
    // Two passes over the same file name, the second replacing the first file. A plain root is
    // dropped and its children "a" and "b" move up. A root with a state set must stay as a node of
    // its own, since dropping it would lose that state.
    for (bool withState : {false, true}) {
        koru::ref_ptr<koru::Group> root = new koru::Group();
        root->setName("root");
        root->addChild(texturedGeode("a", 1, nullptr, koru::Vec4f(1, 1, 1, 1)).get());
        root->addChild(texturedGeode("b", 1, nullptr, koru::Vec4f(1, 1, 1, 1)).get());
        if (withState) root->getOrCreateStateSet()->setMode(koru::gl::CULL_FACE, koru::StateAttribute::ON);
        const std::string file = tmp / "root.fbx";
        ASSERT_EQ(write(*root, file, "UseFbxRoot").status(), WriteResult::FILE_SAVED);
        ReadBack r(file);
        ASSERT_TRUE(r.ok) << r.error;
        fbx::KFbxNode* fbxRoot = r.scene->GetRootNode();
        if (withState) {
            ASSERT_EQ(fbxRoot->GetChildCount(), 1);
            EXPECT_STREQ(fbxRoot->GetChild(0)->GetName(), "root");
        } else {
            ASSERT_EQ(fbxRoot->GetChildCount(), 2);
            EXPECT_STREQ(fbxRoot->GetChild(0)->GetName(), "a");
            EXPECT_STREQ(fbxRoot->GetChild(1)->GetName(), "b");
        }
    }
}

TEST_F(ExportFile, EmbeddedImagesTravelInsideTheFileAndAreExtractedOnRead)
{
    for (bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "Embedded" : "not embedded");
        // A folder for each pass, so that nothing left by one can satisfy the checks of the other.
        const std::string folder = tmp / (embedded ? "with" : "without");
        koru::ref_ptr<koru::Image> image = pixels(tmp / "src/look.png", 77);
        const std::string file = folder + "/model.fbx";
        ASSERT_EQ(write(*model(image.get()), file, embedded ? "Embedded" : nullptr).status(),
                  WriteResult::FILE_SAVED);
        const std::string written = folder + "/look.png";
        ASSERT_TRUE(fs::is_regular_file(written));
        // The bytes are kept before the picture is removed. After that, only a copy inside the FBX
        // file can supply them again.
        const std::string bytes = exporttest::slurp(written);
        const auto fileSize = fs::file_size(file);
        fs::remove(written);  // only the FBX file travels
        ReadBack r(file);
        ASSERT_TRUE(r.ok) << r.error;
        // A missing picture is no reason for a warning, even when nothing was embedded.
        EXPECT_TRUE(r.warnings.empty());
        ASSERT_EQ(r.scene->GetMemberCount<fbx::KFbxTexture>(), 1);
        const fbx::KFbxTexture* t = r.scene->GetMember<fbx::KFbxTexture>(0);
        if (!embedded) {
            // Without embedded data the read must not create an extraction folder.
            EXPECT_FALSE(fs::exists(folder + "/model.fbm"));
            continue;
        }
        // The file must be larger than the picture it carries.
        EXPECT_GT(fileSize, bytes.size());
        const fs::path extracted = t->GetFileName();
        // The picture is unpacked into a folder named after the file, model.fbx giving model.fbm,
        // and the texture's file name must point at that copy.
        EXPECT_EQ(extracted.parent_path().filename(), "model.fbm") << extracted;
        ASSERT_TRUE(fs::is_regular_file(extracted)) << extracted;
        EXPECT_EQ(exporttest::slurp(extracted.string()), bytes);
    }
}

TEST_F(ExportFile, FailedWritesLeaveThePreviousFileIntact)
{
    const std::string file = tmp / "kept.fbx";
    ASSERT_EQ(write(*model(nullptr), file).status(), WriteResult::FILE_SAVED);
    // These bytes are the yardstick: after each failed write below, the file has to match them
    // exactly.
    const std::string before = exporttest::slurp(file);
    ASSERT_FALSE(before.empty());
    // True when the folder holds a single entry, leaving aside "blocker". A leftover temporary
    // file beside kept.fbx would raise the count to 2.
    const auto onlyTheFile = [&] {
        int entries = 0;
        for (const auto& e : fs::directory_iterator(tmp.path)) entries += e.path().filename() != "blocker";
        return entries == 1;
    };

    // A graph no file can hold.
    {
        koru::ref_ptr<koru::Geode> bad = texturedGeode("bad", 1, nullptr, koru::Vec4f(1, 1, 1, 1));
        // Three vertices are just what a strip of one triangle needs, so the element type is the
        // only thing wrong.
        bad->getDrawable(0)->asGeometry()->setVertexArray(new koru::Vec2Array(3));
        // Captures the expected complaint so that it stays out of the test log; the destructor
        // restores stream and level at the end of the block.
        CapturedNotify quiet(koru::ALWAYS);
        const WriteResult w = write(*bad, file);
        EXPECT_EQ(w.status(), WriteResult::ERROR_IN_WRITING_FILE);
        EXPECT_EQ(w.message(), "Vertex array is not Vec3 or Vec3d. Not implemented");
        EXPECT_EQ(exporttest::slurp(file), before);
    }
    // A disk that fills up while the file is written: the limit on file size
    // stands in for it (writes past it fail as on a full disk).
    {
        koru::ref_ptr<koru::Group> big = new koru::Group();
        // 200002 vertices, enough to push the file past the 64 KiB limit set below.
        big->addChild(texturedGeode("big", 200000, nullptr, koru::Vec4f(1, 1, 1, 1)).get());
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default this signal ends the process. Ignored, it lets the write call return an error
        // that the writer can report, so it must be set before the limit is lowered.
        void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit changes. The hard limit stays, which allows the process to raise the
        // soft one again afterwards.
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The limit covers every file this process writes, so it is lifted right after this call
        // and before the checks, whose own output may go to a file.
        const WriteResult w = write(*big, file);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(w.status(), WriteResult::ERROR_IN_WRITING_FILE);
        EXPECT_FALSE(w.message().empty());
        EXPECT_EQ(exporttest::slurp(file), before);
        EXPECT_TRUE(onlyTheFile()) << "a partial or temporary file was left behind";
    }
    // A folder that cannot be made: a notice, then the writer's error.
    {
        // A regular file stands where the path needs a folder, so "blocker/sub" cannot be created.
        // The temporary stream closes at the end of the statement, before the write begins.
        std::ofstream(tmp / "blocker") << "x";
        CapturedNotify notify(koru::NOTICE);
        const WriteResult w = write(*model(nullptr), tmp / "blocker/sub/out.fbx");
        EXPECT_EQ(w.status(), WriteResult::ERROR_IN_WRITING_FILE);
        EXPECT_FALSE(w.message().empty());
        // The / binds tighter than +, so the closing quote of the message is passed along as the
        // last character of the path.
        EXPECT_TRUE(notify.contains("Can't create directory for file '" + tmp / "blocker/sub/out.fbx'"));
    }
    EXPECT_EQ(exporttest::slurp(file), before);
}

TEST_F(ExportFile, FaultsOfTheGraphBecomeTheResultMessage)
{
    // Gives direct access to the child list, so the test can build a cycle and take it apart
    // again.
    class Unchecked : public koru::Group {
    public:
        void force(koru::Node* n) { _children.push_back(n); }
        void drop() { _children.clear(); }
    };
    koru::ref_ptr<Unchecked> loop = new Unchecked();
    loop->setName("loop");
    // The group is now its own child. drop() undoes this straight after the write, so the cycle is
    // gone before the group is released.
    loop->force(loop.get());
    const WriteResult w = write(*loop, tmp / "loop.fbx");
    loop->drop();
    EXPECT_EQ(w.status(), WriteResult::ERROR_IN_WRITING_FILE);
    // The writer must notice the cycle instead of descending for ever, and has to name the node at
    // fault.
    EXPECT_NE(w.message().find("\"loop\" is its own ancestor"), std::string::npos) << w.message();
    // The fault must leave no file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(tmp / "loop.fbx"));
}

}  // namespace
