// FBX 7 document reader on damaged input: mutated copies of small documents (bytes
// changed, truncated) read to a result or a clear error, never out of bounds (this
// suite also runs under the address sanitizer).
#include "test_reader7_util.h"

#include "fbx/io/KFbxReaderFbx7_Impl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace fbx;

namespace {

std::vector<uint8_t> Load(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads `bytes` with the record layer and the document reader; true when it was read.
bool ReadBytes(const std::vector<uint8_t>& bytes, std::string& error) {
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxScene* scene = KFbxScene::Create(m, "");
    KFbx f;
    f.SetFbx7Support(true);
    bool ok = f.ProjectOpenMemory(bytes.data(), bytes.size(), (r7test::TempDir() + "/hostile.fbx").c_str(), nullptr,
                                  true, false, false);
    if (!ok) {
        error = f.GetLastErrorString();
    } else {
        detail::Fbx7DocumentReader reader(f, *m);
        reader.GetOptions().mediaFolder = r7test::TempDir() + "/hostile_media";
        ok = reader.Read(scene);
        if (!ok) error = reader.GetErrorText();
    }
    m->Destroy();
    return ok;
}

TEST(Reader7Hostile, MutatedDocumentsNeverReadOutOfBounds) {
    for (bool binary : {true, false}) {
        // A document with every body kind the sample has, in both encodings.
        std::vector<uint8_t> src = Load(std::string(KORU_SOURCE_DIR) + "/samples/cube.fbx");
        ASSERT_FALSE(src.empty());
        if (!binary) {
            // A small ASCII document made with the record writer.
            r7test::Doc d;
            d.definitions = [](KFbx& f) {
                r7test::ObjectType(f, "Model", 1);
                r7test::ObjectType(f, "Geometry", 1);
            };
            d.objects = [](KFbx& f) {
                r7test::Object(f, "Model", 1, "m", "Mesh", [&] {
                    r7test::Props(f, [&] { r7test::P(f, "Lcl Translation", "Lcl Translation", "", "A", 1.0, 2.0, 3.0); });
                });
                r7test::Object(f, "Geometry", 2, "g", "Mesh", [&] {
                    const double v[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
                    const int32_t p[] = {0, 1, -3};
                    f.FieldWriteBegin("Vertices");
                    f.FieldWriteArrayD(9, v);
                    f.FieldWriteEnd();
                    f.FieldWriteBegin("PolygonVertexIndex");
                    f.FieldWriteArrayI(3, p);
                    f.FieldWriteEnd();
                });
            };
            d.connections = [](KFbx& f) {
                r7test::C(f, "OO", 1, 0);
                r7test::C(f, "OO", 2, 1);
            };
            src = Load(r7test::Write("hostile_src_a.fbx", d, false));
            ASSERT_FALSE(src.empty());
        }
        std::string error;
        ASSERT_TRUE(ReadBytes(src, error)) << error;
        uint32_t seed = binary ? 12345u : 777u;
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        int failures = 0;
        for (int round = 0; round < 60; ++round) {
            std::vector<uint8_t> bytes = src;
            const int flips = 1 + int(next() % 6);
            for (int k = 0; k < flips; ++k) {
                // Leave the first bytes (header) alone most of the time: the damage
                // should reach the document records.
                const size_t at = 64 + next() % (bytes.size() - 64);
                const uint32_t r = next();
                bytes[at] = binary ? uint8_t(r) : uint8_t("0123456789-.,:{}\"*ab"[r % 20]);
            }
            if (round % 10 == 9) bytes.resize(64 + next() % (bytes.size() - 64));
            error.clear();
            if (!ReadBytes(bytes, error)) {
                ++failures;
                EXPECT_FALSE(error.empty()) << "round " << round;
            }
        }
        // Some mutants must fail, or the damage never reached anything.
        EXPECT_GT(failures, 0);
    }
}

}  // namespace
