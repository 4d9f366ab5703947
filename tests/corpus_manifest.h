#pragma once
// The shared corpus's MANIFEST.tsv, read once per call: one Row a file, its
// columns looked up by the names in the header line, so that a test names
// the columns it needs and never counts tabs. KORU_CORPUS_DIR is set for
// every test executable.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corpus {

inline std::string Dir() { return KORU_CORPUS_DIR; }
inline std::string ManifestPath() { return Dir() + "/MANIFEST.tsv"; }
// The corpus is optional: tests over it skip when this is false.
inline bool Present() { return std::ifstream(ManifestPath()).good(); }
// A file of the corpus by its manifest path.
inline std::string PathOf(const std::string& relative) { return Dir() + "/" + relative; }

struct Row {
    std::string path;      // "path": relative to the corpus folder
    int version = 0;       // "version": the file header's version, 0 when there is none
    int fieldVersion = 0;  // "fbxversion_field": the FBXVersion record's value, 0 when there is none
    std::string encoding;  // "encoding": binary or ascii
    std::string expect;    // "expect": what reading the document must do (ok, error, any)
    std::string records;   // "records": what walking the records must do (ok, broken, quirk)
};

struct Manifest {
    std::vector<std::string> columns;  // the header line
    std::vector<Row> rows;
    bool Has(const std::string& column) const
    {
        return std::find(columns.begin(), columns.end(), column) != columns.end();
    }
};

namespace detail {

inline std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '\t')) cols.push_back(c);
    return cols;
}

// Numbers are kept within +-1,000,000, so that a damaged header's huge
// version still reads as "above every known version" and never overflows.
inline int Number(const std::string& text)
{
    return int(std::clamp(std::strtoll(text.c_str(), nullptr, 10), -1000000LL, 1000000LL));
}

}  // namespace detail

// Every row that reaches the "expect" column (shorter lines are skipped);
// columns beyond the end of a line read as empty. Empty when the manifest
// cannot be opened.
inline Manifest ReadManifest()
{
    Manifest m;
    std::ifstream in(ManifestPath());
    std::string line;
    if (!std::getline(in, line)) return m;
    m.columns = detail::SplitTabs(line);
    const auto index = [&m](const char* name) {
        const auto at = std::find(m.columns.begin(), m.columns.end(), name);
        return at == m.columns.end() ? std::string::npos : std::size_t(at - m.columns.begin());
    };
    const std::size_t path = index("path"), version = index("version"), field = index("fbxversion_field"),
                      encoding = index("encoding"), expect = index("expect"), records = index("records");
    while (std::getline(in, line)) {
        const std::vector<std::string> cols = detail::SplitTabs(line);
        if (expect == std::string::npos || cols.size() <= expect) continue;
        const auto get = [&cols](std::size_t i) { return i < cols.size() ? cols[i] : std::string(); };
        Row r;
        r.path = get(path);
        r.version = detail::Number(get(version));
        r.fieldVersion = detail::Number(get(field));
        r.encoding = get(encoding);
        r.expect = get(expect);
        r.records = get(records);
        m.rows.push_back(r);
    }
    return m;
}

inline std::vector<Row> Rows() { return ReadManifest().rows; }

// FBX 7 files, and the damaged ones whose header gives no usable version
// (whatever they are, reading them must end cleanly).
inline std::vector<Row> Fbx7Rows()
{
    std::vector<Row> out;
    for (Row& r : Rows())
        if (r.version >= 7000 || (r.version == 0 && r.expect != "ok")) out.push_back(r);
    return out;
}

// Paths of the FBX 7 files expected to read.
inline std::vector<std::string> ReadableFbx7Paths()
{
    std::vector<std::string> out;
    for (const Row& r : Rows())
        if (r.version >= 7000 && r.expect == "ok") out.push_back(r.path);
    return out;
}

}  // namespace corpus
