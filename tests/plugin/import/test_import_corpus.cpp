// Every FBX 7 file of the shared corpus that the document reader reads is
// converted into a scene graph; the graphs hold consistent geometry.
#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "corpus_import.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Group.h"
#include "koru/NodeVisitor.h"

using namespace corpustest;

namespace {

// Converts the corpus files one by one with a single Converter and walks each resulting graph with
// a visitor that counts its contents and gathers inconsistencies as text. The visitor makes no
// test assertions itself; the test turns its problem strings into failures under the trace of the
// file. Files the document reader can't read are skipped, while files that are read but don't
// convert are collected and reported at the end, so one bad file doesn't hide the rest.
struct GraphCounts {
    std::size_t nodes = 0, geometries = 0, triangles = 0, vertices = 0;
    std::vector<std::string> problems;
};

// Walks the converted graph (shared nodes once) and checks each geometry:
// every per-vertex array as long as the vertex array, every triangle made of
// three vertices of its own.
class GraphCheck : public koru::NodeVisitor {
public:
    GraphCheck() : koru::NodeVisitor(koru::NodeVisitor::NODE_VISITOR, TRAVERSE_ALL_CHILDREN) {}
    GraphCounts counts;

    void apply(koru::Node& node) override
    {
        ++counts.nodes;
        traverse(node);
    }
    // Doesn't traverse further: the drawables are fetched from the geode itself, not visited as
    // child nodes.
    void apply(koru::Geode& geode) override
    {
        ++counts.nodes;
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
            if (koru::Geometry* g = geode.getDrawable(i) ? geode.getDrawable(i)->asGeometry() : nullptr) check(*g);
    }

private:
    void check(const koru::Geometry& g)
    {
        ++counts.geometries;
        const unsigned n = g.getVertexCount();
        counts.vertices += n;
        counts.triangles += g.getNumTriangles();
        // A null array passes, so a geometry without normals or colours isn't reported.
        const auto sameLength = [&](const koru::Array* a, const char* what) {
            if (a && a->getNumElements() != n)
                counts.problems.push_back(g.getName() + ": " + what + " " + std::to_string(a->getNumElements()) +
                                          " for " + std::to_string(n) + " vertices");
        };
        if (g.getNormalBinding() == koru::Geometry::BIND_PER_VERTEX) sameLength(g.getNormalArray(), "normals");
        if (g.getColorBinding() == koru::Geometry::BIND_PER_VERTEX) sameLength(g.getColorArray(), "colours");
        for (unsigned u = 0; u < g.getNumTexCoordArrays(); ++u) sameLength(g.getTexCoordArray(u), "coordinates");
        for (unsigned p = 0; p < g.getNumPrimitiveSets(); ++p) {
            const koru::PrimitiveSet* ps = g.getPrimitiveSet(p);
            for (unsigned i = 0; ps && i < ps->getNumIndices(); ++i)
                if (ps->index(i) >= n) {
                    // One report per primitive set is enough; without the break a bad set would
                    // add a line for every bad index.
                    counts.problems.push_back(g.getName() + ": index outside the vertex array");
                    break;
                }
        }
    }
};

}  // namespace

TEST(ImportCorpus, EveryReadFbx7FileConverts)
{
    if (!corpus::Present()) GTEST_SKIP() << "corpus not present (" << corpus::Dir() << ")";
    const std::vector<corpus::Row> rows = corpus::Fbx7Rows();
    ASSERT_GT(rows.size(), 40u);
    MediaFolder media;
    koru::ref_ptr<Converter> converter = new Converter();
    int read = 0, converted = 0;
    std::size_t triangles = 0;
    std::vector<std::string> failed;
    for (const corpus::Row& row : rows) {
        SCOPED_TRACE(row.path);
        const std::string path = corpus::Dir() + "/" + row.path;
        ImportedFile file(path, media.path + "/" + std::to_string(read));
        if (!file.read) continue;
        // Counted before conversion, so comparing converted with read at the end catches files
        // that fail.
        ++read;
        const ReaderWriterFBX::ReadResult r = converter->convert(file, path);
        // A loaded status alone isn't enough: the result must also carry a node, because it is
        // dereferenced below.
        if (r.status() != ReaderWriterFBX::ReadResult::FILE_LOADED || !r.validNode()) {
            failed.push_back(row.path + " (status " + std::to_string(int(r.status())) + ")");
            continue;
        }
        ++converted;
        EXPECT_EQ(r.getNode()->getName(), path);
        // A new visitor per file keeps the counts and problems of one graph out of the next.
        GraphCheck check;
        r.getNode()->accept(check);
        for (const std::string& problem : check.counts.problems) ADD_FAILURE() << problem;
        triangles += check.counts.triangles;
    }
    std::cout << "[ corpus   ] converted " << converted << " of " << read << " FBX 7 files the document reader read ("
              << rows.size() << " listed), " << triangles << " triangles" << std::endl;
    ::testing::Test::RecordProperty("converted", converted);
    ::testing::Test::RecordProperty("read", read);
    for (const std::string& f : failed) ADD_FAILURE() << "not converted: " << f;
    EXPECT_EQ(converted, read);
    // Guards against a run in which hardly a file is read, where converted == read would hold even
    // at 0.
    EXPECT_GT(read, 40);
    EXPECT_GT(triangles, 0u);
}
