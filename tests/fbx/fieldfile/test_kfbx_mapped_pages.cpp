// A file opened by path is mapped; once a large array's stored bytes (or its
// text, in an ASCII file) are decoded, their pages leave the process's
// resident memory. The values read must be exact whether the array is plain
// or compressed, binary or text, decoded at once or by read threads, and read
// a second time from the dropped pages.
#include "fbx/fieldfile/KFbx.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../temp_dir.h"

using namespace fbx;

namespace {

constexpr int kCount = 1 << 20;  // 8 MB of doubles per array

double ValueAt(int i, int salt) { return i * 0.125 + salt; }

// "Plain" (stored as is) then "Packed" (compressed in a binary file), each
// kCount doubles.
std::string WriteFile(const tmptest::TempDir& dir, bool binary) {
    std::vector<double> plain(kCount), packed(kCount);
    for (int i = 0; i < kCount; ++i) {
        plain[size_t(i)] = ValueAt(i, 1);
        packed[size_t(i)] = ValueAt(i, 2);
    }
    const std::string path = dir / (binary ? "mapped.fbx" : "mapped_text.fbx");
    KFbx w;
    w.SetFbx7Support(true);
    EXPECT_TRUE(w.ProjectCreate(path.c_str(), false, 7400, binary));
    w.ProjectWriteHeader(nullptr);
    w.SetCompressArrays(false);
    w.FieldWriteBegin("Plain");
    w.FieldWriteArrayD(kCount, plain.data());
    w.FieldWriteEnd();
    w.SetCompressArrays(true);
    w.FieldWriteBegin("Packed");
    w.FieldWriteArrayD(kCount, packed.data());
    w.FieldWriteEnd();
    EXPECT_TRUE(w.ProjectClose());
    return path;
}

bool ReadArray(KFbx& f, const char* name, std::vector<double>& to) {
    if (!f.FieldReadBegin(name, 0)) return false;
    KFbx::ArrayFinish finish;
    const bool ok = f.FieldReadArrayIntoD(
        [&to](size_t n) {
            to.resize(n);
            return to.data();
        },
        finish);
    f.FieldReadEnd();
    return ok && f.WaitForArrays();
}

// Resident kilobytes of the mappings of `path` in this process.
long ResidentKbOf(const std::string& path) {
    FILE* fp = std::fopen("/proc/self/smaps", "r");
    if (!fp) return -1;
    char line[4096];
    bool inside = false;
    long kb = 0;
    while (std::fgets(line, sizeof line, fp)) {
        // Mapping lines start with their address range; field lines with a
        // capitalised key ("Rss:").
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && !std::isupper(static_cast<unsigned char>(line[0]))) {
            inside = std::string(line).find(path) != std::string::npos;
            continue;
        }
        if (inside && std::strncmp(line, "Rss:", 4) == 0) kb += std::atol(line + 4);
    }
    std::fclose(fp);
    return kb;
}

TEST(MappedFile, DecodedArraysAreExactAndTheirPagesLeave) {
    tmptest::TempDir dir("koru-mapped");
    ASSERT_FALSE(dir.path.empty());
    for (const bool binary : {true, false})
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        SCOPED_TRACE("threads " + std::to_string(threads));
        const std::string path = WriteFile(dir, binary);
        KFbx f;
        f.SetFbx7Support(true);
        f.SetReadThreads(threads);
        ASSERT_TRUE(f.ProjectOpen(path.c_str()));
        for (const int pass : {0, 1}) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            std::vector<double> plain, packed;
            ASSERT_TRUE(ReadArray(f, "Plain", plain));
            ASSERT_TRUE(ReadArray(f, "Packed", packed));
            ASSERT_EQ(plain.size(), size_t(kCount));
            ASSERT_EQ(packed.size(), size_t(kCount));
            for (int i = 0; i < kCount; ++i) {
                ASSERT_EQ(plain[size_t(i)], ValueAt(i, 1)) << i;
                ASSERT_EQ(packed[size_t(i)], ValueAt(i, 2)) << i;
            }
            // The plain array alone is 8 MB of the file (more as text); what stays mapped in
            // is the records around it and the pages the read touches last.
            const long kb = ResidentKbOf(path);
            if (kb >= 0) {
                EXPECT_LT(kb, 4 * 1024) << "resident kB of the mapping";
            }
            // The second pass reads the same records again, from the dropped
            // pages of the same mapping.
        }
    }
}

}  // namespace
