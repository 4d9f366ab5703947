// FBX 7 document reader, embedded media in folders that may hold older files
// or planted links: a file is reused only when its content is equal, a link is
// replaced and never written through, one name with many contents gives many
// files, and a media folder that cannot be made moves extraction into a
// private temporary folder with a warning.
#include "test_reader7_util.h"

#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "fbx/scene/KFbxVideo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

using namespace fbx;
using namespace r7test;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A document of videos, each embedding its (name, content) pair.
Doc Videos(const std::vector<std::pair<std::string, std::string>>& media) {
    Doc d;
    d.definitions = [media](KFbx& f) { ObjectType(f, "Video", int(media.size())); };
    d.objects = [media](KFbx& f) {
        for (size_t i = 0; i < media.size(); ++i)
            Object(f, "Video", static_cast<long long>(1000 + i), "v" + std::to_string(i), "Clip", [&] {
                f.FieldWriteS("RelativeFilename", media[i].first.c_str());
                f.FieldWriteBegin("Content");
                f.FieldWriteR(media[i].second.data(), media[i].second.size());
                f.FieldWriteEnd();
            });
    };
    return d;
}

struct Result {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    std::vector<std::string> files;  // each video's file, in order
};

// Reads `path` with the document reader; `folder` empty: the default media folder.
Result ReadVideos(const std::string& path, const std::string& folder, size_t videos) {
    Result r;
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxScene* scene = KFbxScene::Create(m, "");
    KFbx f;
    f.SetFbx7Support(true);
    if (!f.ProjectOpen(path.c_str())) {
        r.error = f.GetLastErrorString();
    } else {
        detail::Fbx7DocumentReader reader(f, *m);
        reader.GetOptions().mediaFolder = folder;
        r.ok = reader.Read(scene);
        r.error = reader.GetErrorText();
        r.warnings = reader.GetWarnings();
        for (size_t i = 0; i < videos && r.ok; ++i) {
            KFbxVideo* v = scene->FindMember<KFbxVideo>(("v" + std::to_string(i)).c_str());
            r.files.push_back(v ? v->GetFileName() : std::string());
        }
    }
    m->Destroy();
    return r;
}

struct Reader7MediaSafety : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::path(TempDir()) / "media_safety";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
};

TEST_F(Reader7MediaSafety, SecondVersionOfAModelReplacesAnEqualSizedStaleTexture) {
    // Two versions of model.fbx in turn, each embedding tex.png of 6 bytes;
    // the default folder (model.fbm) keeps what the first read extracted.
    const fs::path media = dir / "model.fbm";
    for (const char* content : {"first!", "second", "second"}) {
        ASSERT_EQ(Write("media_safety/model.fbx", Videos({{"tex.png", content}})), (dir / "model.fbx").string());
        struct stat before {};
        const bool existed = ::stat((media / "tex.png").c_str(), &before) == 0;
        const bool same = existed && ReadAll(media / "tex.png") == content;
        Result r = ReadVideos((dir / "model.fbx").string(), "", 1);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.files.size(), 1u);
        EXPECT_EQ(fs::path(r.files[0]), media / "tex.png");
        EXPECT_EQ(ReadAll(media / "tex.png"), content);
        struct stat after {};
        ASSERT_EQ(::stat((media / "tex.png").c_str(), &after), 0);
        // An equal file is kept as it is (same inode); another content is a new file.
        if (existed) {
            EXPECT_EQ(before.st_ino == after.st_ino, same) << content;
        }
    }
    // Only the media file itself: no partial files left in the folder.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(media)) entries += e.path().filename() == "tex.png" ? 1 : 100;
    EXPECT_EQ(entries, 1);
}

TEST_F(Reader7MediaSafety, PlantedLinksAreReplacedNotWrittenThrough) {
    const fs::path media = dir / "media";
    fs::create_directories(media);
    const fs::path victim = dir / "victim.txt";
    { std::ofstream(victim) << "precious"; }
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"other_size.png", "new bytes"},
        {"same_size.png", "precious"},  // same content as the link's target
        {"dangling.png", "abc"},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "dangling.png") fs::create_symlink(dir / "does_not_exist.txt", media / c.name);
        else fs::create_symlink(victim, media / c.name);
    }
    std::vector<std::pair<std::string, std::string>> list;
    for (const Case& c : cases) list.emplace_back(c.name, c.content);
    const std::string path = Write("media_safety/links.fbx", Videos(list));
    Result r = ReadVideos(path, media.string(), list.size());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(ReadAll(victim), "precious");
    EXPECT_FALSE(fs::exists(dir / "does_not_exist.txt"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const fs::path p = media / cases[i].name;
        EXPECT_FALSE(fs::is_symlink(p)) << p;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
        EXPECT_EQ(ReadAll(p), cases[i].content) << p;
        EXPECT_EQ(fs::path(r.files[i]), p);
    }
}

TEST_F(Reader7MediaSafety, OneNameWithManyContentsGivesOneFileEach) {
    // 1,200 different images of one name, and one repeated content that is
    // reused within the read.
    std::vector<std::pair<std::string, std::string>> list;
    for (int i = 0; i < 1200; ++i) list.emplace_back("tex.png", "image " + std::to_string(i));
    list.emplace_back("tex.png", "image 7");
    const fs::path media = dir / "many";
    const std::string path = Write("media_safety/many.fbx", Videos(list));
    Result r = ReadVideos(path, media.string(), list.size());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.files.size(), list.size());
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(media)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1200u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(fs::path(r.files[i]).parent_path(), media);
        EXPECT_EQ(ReadAll(r.files[i]), list[i].second) << i;
    }
    EXPECT_EQ(r.files[1200], r.files[7]);
}

TEST_F(Reader7MediaSafety, UnusableMediaFolderMovesToAPrivateTemporaryFolder) {
    // The default folder model.fbm cannot be made: a plain file has its name.
    // An explicit folder below a plain file cannot be made either.
    { std::ofstream(dir / "blocked.fbm") << "not a folder"; }
    const std::string path = Write("media_safety/blocked.fbx", Videos({{"tex.png", "pixels"}}));
    for (const std::string& folder : {std::string(), (dir / "blocked.fbm" / "sub").string()}) {
        Result r = ReadVideos(path, folder, 1);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.files.size(), 1u);
        const fs::path got(r.files[0]);
        EXPECT_EQ(ReadAll(got), "pixels");
        // Not beside the input, but in a new folder of this user only.
        EXPECT_NE(got.parent_path().parent_path(), dir);
        EXPECT_EQ(got.parent_path().filename().string().rfind("koru-media-", 0), 0u) << got;
        struct stat st {};
        ASSERT_EQ(::stat(got.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        bool warned = false;
        for (const std::string& w : r.warnings)
            warned = warned || (w.find("cannot be written") != std::string::npos &&
                                w.find(got.parent_path().string()) != std::string::npos);
        EXPECT_TRUE(warned);
        fs::remove_all(got.parent_path());
    }
    EXPECT_EQ(ReadAll(dir / "blocked.fbm"), "not a folder");
}

}  // namespace
