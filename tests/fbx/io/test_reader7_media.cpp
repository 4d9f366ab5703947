// FBX 7 document reader: embedded media land inside the media folder whatever name
// the file gives them, and an existing file of the same name is reused only when
// its content is equal.
#include "test_reader7_util.h"

#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "fbx/scene/KFbxTexture.h"
#include "fbx/scene/KFbxVideo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace fbx;
using namespace r7test;
namespace fs = std::filesystem;

namespace {

// Writes small documents with embedded media, imports them, and checks which files appear on disk
// and what bytes they hold. A fixture test fills a Doc with callbacks, Write turns it into a file,
// and the fixture's Read imports that file with the media folder given as a setting. ReadAll then
// compares bytes; for a file that cannot be opened it gives an empty string, so a missing file
// fails against the non-empty contents used here. The manager and the folder are shared state
// within a test, and files already in the folder change the outcome, so its content must be
// settled before each import.
std::string ReadAll(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Calls the name function directly, without a document or a disk. The part after the last slash of
// either kind is kept, a drive prefix goes ("C:evil.png" gives "evil.png"), and control
// characters, later colons and trailing dots are dropped. When nothing is left, as for ".." or
// "sub/dir/", the fallback is returned.
TEST(Reader7Media, SafeNames) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"tex.png", "tex.png"},
        {"../../evil.png", "evil.png"},
        {"..\\..\\win\\evil.png", "evil.png"},
        {"/etc/passwd", "passwd"},
        {"C:evil.png", "evil.png"},
        {"C:\\textures\\a.jpg", "a.jpg"},
        {"sub/dir/", "fallback"},
        {"..", "fallback"},
        {"...", "fallback"},
        {"", "fallback"},
        {"a.png.", "a.png"},
        {"bad\x01name:x.png", "badnamex.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::Fbx7SafeMediaName(c.in, "fallback"), c.out) << c.in;
}

struct Reader7MediaRead : ::testing::Test {
    // Scenes, settings and importers are created from this manager and not destroyed one by one,
    // so no pointer from Read may be used after Destroy.
    KFbxSdkManager* m = nullptr;
    std::string folder;
    void SetUp() override {
        m = KFbxSdkManager::Create();
        ResetFolder();
    }
    // The media folder sits one level below media_case, so a name that climbs one level lands
    // where the test can still see it. Removing media_case as a whole also clears strays of an
    // earlier run.
    void ResetFolder() {
        folder = TempDir() + "/media_case/inner";
        fs::remove_all(TempDir() + "/media_case");
        fs::create_directories(folder);
    }
    void TearDown() override { m->Destroy(); }

    // Returns null when either step fails; Import does not run after a failed Initialize. The
    // error text is stored just on failure, and err may be null.
    KFbxScene* Read(const std::string& path, std::string* err) {
        KFbxIOSettings* ios = KFbxIOSettings::Create(m, "IOSRoot");
        ios->SetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder", folder.c_str());
        KFbxImporter* imp = KFbxImporter::Create(m, "");
        KFbxScene* s = KFbxScene::Create(m, "");
        const bool ok = imp->Initialize(path.c_str(), -1, ios) && imp->Import(s);
        if (!ok && err) *err = imp->GetLastErrorString();
        return ok ? s : nullptr;
    }
};

// The position in this list ties a name to its video: entry i becomes object "v" + i with the
// content "video" + i. ".." and "" both leave no usable name, so two videos compete for a made-up
// one.
const char* const kHostile[] = {"../escape1.png", "/tmp/../escape2.png", "..\\escape3.png", "..", "", "C:\\x\\ok.png"};

TEST_F(Reader7MediaRead, VideoContentAndEmbeddingStayInTheMediaFolder) {
    for (bool binary : {true, false}) {
        // Without this, files of the binary pass would still be there and could satisfy the checks
        // of the ASCII pass.
        ResetFolder();
        Doc d;
        d.definitions = [](KFbx& f) {
            ObjectType(f, "Video", int(std::size(kHostile)));
            ObjectType(f, "Texture", 1);
        };
        d.objects = [](KFbx& f) {
            int i = 0;
            for (const char* name : kHostile) {
                Object(f, "Video", 100 + i, "v" + std::to_string(i), "Clip", [&] {
                    f.FieldWriteS("RelativeFilename", name);
                    f.FieldWriteBegin("Content");
                    // Contents differ per video, so no file can be reused for another and a mix-up
                    // shows in the bytes.
                    const std::string bytes = "video" + std::to_string(i);
                    f.FieldWriteR(bytes.data(), bytes.size());
                    f.FieldWriteEnd();
                });
                ++i;
            }
            // Shares just its last part with the video "C:\x\ok.png"; drive and folders differ, so
            // the match has to come from the file name.
            Object(f, "Texture", 200, "tex", "", [&] { f.FieldWriteS("FileName", "D:\\art\\ok.png"); });
        };
        d.extra = [](KFbx& f) {
            Block(f, "Embedding", [&] {
                Block(f, "File", [&] {
                    f.FieldWriteS("Filename", "../../embedded_escape.bin");
                    f.FieldWriteBegin("Content");
                    f.FieldWriteR("abc", 3);
                    f.FieldWriteEnd();
                    Block(f, "Consumers", [&] {
                        f.FieldWriteBegin("Consumer");
                        // The consumer is named by object id: 200 is the texture above.
                        f.FieldWriteLL(200);
                        f.FieldWriteS("UVSet");  // a string property of textures
                        f.FieldWriteI(0);
                        f.FieldWriteEnd();
                    });
                });
            });
        };
        const std::string path = Write(binary ? "media.fbx" : "media_a.fbx", d, binary);
        std::string err;
        KFbxScene* s = Read(path, &err);
        ASSERT_TRUE(s) << err;
        // Nothing outside the folder.
        for (const char* name : {"escape1.png", "escape2.png", "escape3.png", "embedded_escape.bin"}) {
            // From media_case/inner one "../" leads to media_case and two lead to TempDir(), so
            // both places are checked.
            EXPECT_FALSE(fs::exists(TempDir() + "/media_case/" + name)) << name;
            EXPECT_FALSE(fs::exists(TempDir() + "/" + name)) << name;
        }
        int files = 0;
        // Starts at the parent and descends, so a file in a new subfolder is found as well as one
        // beside "inner".
        for (const auto& e : fs::recursive_directory_iterator(TempDir() + "/media_case")) {
            if (!e.is_regular_file()) continue;
            ++files;
            EXPECT_EQ(e.path().parent_path(), fs::path(folder)) << e.path();
        }
        // Six videos and one file from "Embedding" make 7. If ".." and "" had shared one file, the
        // count would be 6.
        EXPECT_EQ(files, int(std::size(kHostile)) + 1);
        for (int i = 0; i < int(std::size(kHostile)); ++i) {
            KFbxVideo* v = s->FindMember<KFbxVideo>(("v" + std::to_string(i)).c_str());
            ASSERT_TRUE(v) << i;
            const std::string file = v->GetFileName();
            EXPECT_EQ(fs::path(file).parent_path(), fs::path(folder)) << file;
            EXPECT_EQ(ReadAll(file), "video" + std::to_string(i)) << file;
        }
        EXPECT_TRUE(fs::exists(folder + "/embedded_escape.bin"));
        // The texture names a media file read from the document: it takes the extracted one.
        KFbxTexture* t = s->FindMember<KFbxTexture>("tex");
        ASSERT_TRUE(t);
        EXPECT_EQ(fs::path(t->GetFileName()), fs::path(folder) / "ok.png");
        // No relative name in the file: one against the document's folder.
        EXPECT_EQ(std::string(t->GetRelativeFileName()), "media_case/inner/ok.png");
        // The consumer's property names the extracted file.
        EXPECT_EQ(t->FindProperty("UVSet").Get<std::string>(), folder + "/embedded_escape.bin");
        // The scene and its objects are finished with here. The ASCII pass needs a new manager,
        // and TearDown destroys whichever one m holds last.
        m->Destroy();
        m = KFbxSdkManager::Create();
    }
}

TEST_F(Reader7MediaRead, ExistingFileIsReusedOnlyWhenItsContentIsEqual) {
    Doc d;
    d.definitions = [](KFbx& f) { ObjectType(f, "Video", 3); };
    d.objects = [](KFbx& f) {
        int i = 0;
        for (const char* name : {"same.png", "other.png", "equal.png"}) {
            Object(f, "Video", 10 + i++, name, "Clip", [&] {
                f.FieldWriteS("RelativeFilename", name);
                f.FieldWriteBegin("Content");
                f.FieldWriteR("12345", 5);
                f.FieldWriteEnd();
            });
        }
    };
    { std::ofstream(folder + "/same.png", std::ios::binary) << "ABCDE"; }   // same size, other bytes
    { std::ofstream(folder + "/other.png", std::ios::binary) << "XYZ"; }    // another size
    { std::ofstream(folder + "/equal.png", std::ios::binary) << "12345"; }  // equal
    // Taken before the import: an unchanged time afterwards shows the equal file was left alone,
    // which its bytes cannot show.
    const auto equalTime = fs::last_write_time(folder + "/equal.png");
    std::string err;
    ASSERT_TRUE(Read(Write("reuse.fbx", d), &err)) << err;
    // "ABCDE" has the same 5 bytes in length as "12345", so a comparison by size would have kept
    // the old file.
    EXPECT_EQ(ReadAll(folder + "/same.png"), "12345");
    EXPECT_EQ(ReadAll(folder + "/other.png"), "12345");
    EXPECT_EQ(ReadAll(folder + "/equal.png"), "12345");
    EXPECT_EQ(fs::last_write_time(folder + "/equal.png"), equalTime);
}

// ASCII files carry the media as Base64 text split over several strings: some
// writers split one stream anywhere, others pad each piece on its own.
TEST_F(Reader7MediaRead, AsciiContentPiecesJoinedOrPaddedEach) {
    // "YW" is no whole group of four characters, so it decodes rightly only when joined:
    // "YWJjZGVm" gives "abcdef". "YWI=", "Y2Q=" and "ZQ==" decode to "ab", "cd" and "e"; there the
    // padding inside the joined text must not end the stream.
    struct Case {
        const char* name;
        std::vector<const char*> pieces;
        const char* bytes;
    } cases[] = {
        {"split.png", {"YW", "JjZGVm"}, "abcdef"},
        {"padded.png", {"YWI=", "Y2Q=", "ZQ=="}, "abcde"},
        {"single.png", {"YWJjZA=="}, "abcd"},
    };
    Doc d;
    d.definitions = [&](KFbx& f) { ObjectType(f, "Video", int(std::size(cases))); };
    d.objects = [&](KFbx& f) {
        int i = 0;
        for (const Case& c : cases)
            Object(f, "Video", 300 + i++, c.name, "Clip", [&] {
                f.FieldWriteS("RelativeFilename", c.name);
                f.FieldWriteBegin("Content");
                // Each piece becomes a string value of its own in the one "Content" record, in
                // stream order.
                for (const char* p : c.pieces) f.FieldWriteS(p);
                f.FieldWriteEnd();
            });
    };
    std::string err;
    ASSERT_TRUE(Read(Write("content_pieces.fbx", d, false), &err)) << err;
    for (const Case& c : cases) EXPECT_EQ(ReadAll(folder + "/" + c.name), c.bytes) << c.name;
}

}  // namespace
