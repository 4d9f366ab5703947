// Round trips through the plug-in over the real-world corpus: every FBX 7
// file that converts is read, written with writeNode and read again; the two
// graphs must have the same node names and hierarchy, world matrices, triangle
// counts per geode, materials and texture file names. Files whose round trip
// differs are named with the difference.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "../../corpus_manifest.h"
#include "export_test_util.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Group.h"
#include "koru/Image.h"
#include "koru/Material.h"
#include "koru/Texture.h"
#include "koru/Transform.h"
#include "koruDB/FileNameUtils.h"
#include "plugin/ReaderWriterFBX.h"

namespace {

namespace fs = std::filesystem;
using ReadResult = koruDB::ReaderWriter::ReadResult;
using WriteResult = koruDB::ReaderWriter::WriteResult;

// What is compared of one node.
struct Summary {
    std::string name;
    koru::Matrixd world;
    bool geode = false;
    unsigned triangles = 0;
    std::multiset<std::string> materials;  // colours, as text rounded to 1e-6
    std::multiset<std::string> textures;   // simple file names of unit-0 images
    std::vector<Summary> children;
};

std::string materialText(const koru::Material& m)
{
    std::ostringstream s;
    const auto put = [&s](const koru::Vec4f& c) {
        for (int i = 0; i < 4; ++i) s << std::llround(double(c[i]) * 1e6) << ',';
        s << ' ';
    };
    const koru::Material::Face f = koru::Material::FRONT;
    put(m.getDiffuse(f));
    put(m.getAmbient(f));
    put(m.getSpecular(f));
    put(m.getEmission(f));
    s << std::llround(double(m.getShininess(f)) * 1e6);
    return s.str();
}

Summary summarise(const koru::Node& node, const koru::Matrixd& parentWorld)
{
    Summary s;
    s.name = node.getName();
    koru::Matrixd local;
    if (const koru::Transform* t = node.asTransform()) t->computeLocalToWorldMatrix(local, nullptr);
    s.world = local * parentWorld;
    if (const koru::Geode* geode = node.asGeode()) {
        s.geode = true;
        for (unsigned i = 0; i < geode->getNumDrawables(); ++i) {
            const koru::Geometry* g = geode->getDrawable(i) ? geode->getDrawable(i)->asGeometry() : nullptr;
            if (!g) continue;
            const unsigned triangles = g->getNumTriangles();
            s.triangles += triangles;
            if (triangles == 0) continue;
            koru::ref_ptr<koru::StateSet> state = new koru::StateSet();
            if (geode->getStateSet()) state->merge(*geode->getStateSet());
            if (g->getStateSet()) state->merge(*g->getStateSet());
            if (const auto* m = dynamic_cast<const koru::Material*>(state->getAttribute(koru::StateAttribute::MATERIAL)))
                s.materials.insert(materialText(*m));
            if (const auto* t =
                    dynamic_cast<const koru::Texture*>(state->getTextureAttribute(0, koru::StateAttribute::TEXTURE)))
                if (t->getImage(0)) s.textures.insert(koruDB::getSimpleFileName(t->getImage(0)->getFileName()));
        }
    }
    if (const koru::Group* group = node.asGroup())
        for (unsigned i = 0; i < group->getNumChildren(); ++i)
            s.children.push_back(summarise(*group->getChild(i), s.world));
    return s;
}

// The first difference between two summaries, or "".
std::string compare(const Summary& a, const Summary& b, const std::string& path)
{
    const std::string here = path + "/" + a.name;
    // Nodes without a name are written as "DefaultName" (FBX nodes need one).
    if (a.name != b.name && !(a.name.empty() && b.name == "DefaultName"))
        return here + ": name became \"" + b.name + "\"";
    // Elements are compared at 1e-5 of the magnitude of their row (at least
    // 1): a row scaled by 100 or a translation of 1000 units carries
    // rounding of that size from the decomposition into FBX properties.
    for (int r = 0; r < 4; ++r) {
        double magnitude = 1.0;
        for (int c = 0; c < 4; ++c) magnitude = std::max(magnitude, std::fabs(a.world(r, c)));
        for (int c = 0; c < 4; ++c) {
            const double x = a.world(r, c), y = b.world(r, c);
            if (std::fabs(x - y) > 1e-5 * magnitude)
                return here + ": world matrix differs at (" + std::to_string(r) + "," + std::to_string(c) + "): " +
                       std::to_string(x) + " vs " + std::to_string(y);
        }
    }
    if (a.triangles != b.triangles)
        return here + ": " + std::to_string(a.triangles) + " triangles became " + std::to_string(b.triangles);
    // A node without triangles may come back as a geode or a group.
    if (a.triangles > 0 && a.geode != b.geode) return here + ": geode kind changed";
    if (std::set<std::string>(a.materials.begin(), a.materials.end()) !=
        std::set<std::string>(b.materials.begin(), b.materials.end()))
        return here + ": materials differ";
    if (std::set<std::string>(a.textures.begin(), a.textures.end()) !=
        std::set<std::string>(b.textures.begin(), b.textures.end()))
    {
        std::string t = here + ": texture file names differ:";
        for (const auto& n : a.textures) t += " " + n;
        t += " vs";
        for (const auto& n : b.textures) t += " " + n;
        return t;
    }
    if (a.children.size() != b.children.size())
        return here + ": " + std::to_string(a.children.size()) + " children became " +
               std::to_string(b.children.size());
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        const std::string d = compare(a.children[i], b.children[i], here);
        if (!d.empty()) return d;
    }
    return "";
}

// A folder that mirrors one corpus folder through links, so that media the
// reader extracts land in it rather than in the shared corpus.
std::string mirror(const std::string& corpusFile, const std::string& into)
{
    const fs::path source = fs::path(KORU_CORPUS_DIR) / corpusFile;
    const fs::path folder = fs::path(into) / source.parent_path().filename();
    std::error_code ec;
    if (!fs::exists(folder)) {
        fs::create_directories(folder, ec);
        for (const auto& e : fs::directory_iterator(source.parent_path(), ec)) {
            if (e.path().extension() == ".fbm") continue;
            fs::create_symlink(e.path(), folder / e.path().filename(), ec);
        }
    }
    return (folder / source.filename()).string();
}

TEST(ExportRoundTripCorpus, ReadWriteReadKeepsTheGraph)
{
    const std::vector<std::string> files = corpus::ReadableFbx7Paths();
    if (!fs::exists(corpus::ManifestPath()) || files.empty())
        GTEST_SKIP() << "corpus not present";

    exporttest::TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    koru::ref_ptr<ReaderWriterFBX> rw = new ReaderWriterFBX();
    exporttest::CapturedNotify quiet(koru::ALWAYS);

    int converted = 0, roundTripped = 0;
    std::map<std::string, std::string> notConverted, differing;
    for (const std::string& name : files) {
        const std::string in = mirror(name, tmp / "corpus");
        const ReadResult first = rw->readNode(in, nullptr);
        if (!first.validNode()) {
            notConverted[name] = first.message().empty() ? "status " + std::to_string(int(first.status()))
                                                         : first.message();
            continue;
        }
        ++converted;
        const std::string out = tmp / ("out/" + fs::path(name).stem().string() + "/copy.fbx");
        const WriteResult written = rw->writeNode(*first.getNode(), out, nullptr);
        if (!written.success()) {
            differing[name] = "write failed: " + written.message();
            continue;
        }
        const ReadResult second = rw->readNode(out, nullptr);
        if (!second.validNode()) {
            differing[name] = "written file does not read back: " + second.message();
            continue;
        }
        // The written root is the only child of the root read back (which is
        // named after the written file; the file is Y-up, so no correction).
        const koru::Group* back = second.getNode()->asGroup();
        if (!back || back->getNumChildren() != 1) {
            differing[name] = "written root not found under the root read back";
            continue;
        }
        const Summary a = summarise(*first.getNode(), koru::Matrixd());
        const Summary b = summarise(*back->getChild(0), koru::Matrixd());
        const std::string d = compare(a, b, "");
        if (d.empty()) ++roundTripped;
        else differing[name] = d;
    }

    std::ostringstream report;
    report << converted << " of " << files.size() << " FBX 7 corpus files converted, " << roundTripped
           << " round-tripped\n";
    for (const auto& [file, why] : notConverted) report << "  not converted: " << file << ": " << why << "\n";
    for (const auto& [file, why] : differing) report << "  differs: " << file << ": " << why << "\n";
    std::cout << report.str().substr(0, report.str().find('\n') + 1);
    RecordProperty("converted", converted);
    RecordProperty("round_tripped", roundTripped);
    EXPECT_GT(converted, 0);
    EXPECT_EQ(roundTripped, converted) << report.str();
}

}  // namespace
