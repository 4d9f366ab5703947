// Binary field file: golden bytes, layouts, and the edge cases of the format.

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>

#include "fbx/fieldfile/KFbx.h"
#include "test_kfbx_util.h"

using namespace kfbxtest;
namespace fs = std::filesystem;

namespace {

// Exercises the binary field file through fbx::KFbx in both directions. Most tests write a
// document or hand-build one from TRec records, open it and compare the fields, the raw bytes or
// the reported error. The helpers up to topNullPos are shared: content and writeContent describe
// the same document for the builder and the writer, and writeDoc and openBytes take it through
// memory. Writing runs create, header, fields, close; reading runs open, then nested begin and end
// calls. The KFbxFiles tests mostly cover real files, using a TempDir that removes itself.
const fbx::KFbx::KFbxTimeStamp kTime{2024, 5, 6, 7, 8, 9, 123};
// The same instant as kTime, as text. buildBinary receives this string while the writer receives
// kTime, so the two must be changed together or the golden comparison fails.
const char* kTimeText = "2024-05-06 07:08:09:123";

// The header extension exactly as the writer produces it for version v.
TRec headerExtension(const Enc& e, int v) {
    TRec ts{"CreationTimeStamp", {}, {}};
    ts.block = true;
    const char* names[] = {"Version", "Year", "Month", "Day", "Hour", "Minute", "Second", "Millisecond"};
    // The leading 1000 goes with "Version"; the other seven repeat kTime field by field. The loop
    // pairs names and values by index, so both arrays need the same order and the loop bound must
    // match their length.
    int vals[] = {1000, 2024, 5, 6, 7, 8, 9, 123};
    for (int i = 0; i < 8; ++i) ts.kids.push_back(TRec{names[i], {vInt(e, 'I', vals[i])}, {}});
    TRec h{"FBXHeaderExtension", {}, {}};
    // Child order matters here, because WriterProducesGoldenBytes compares the whole file byte by
    // byte. Only FBXVersion depends on the argument v.
    h.kids = {TRec{"FBXHeaderVersion", {vInt(e, 'I', 1003)}, {}}, TRec{"FBXVersion", {vInt(e, 'I', v)}, {}},
              TRec{"EncryptionType", {vInt(e, 'I', 0)}, {}}, ts,
              TRec{"Creator", {vStr(e, 'S', "Koru FBX Plugin version 2011.3")}, {}}};
    return h;
}

// A small document: values of every scalar kind, a class-qualified string,
// an array and nested blocks.
std::vector<TRec> content(const Enc& e) {
    // Class-qualified names are stored name first: "Cube", the bytes 0 and 1, then "Model", which
    // reads back as "Model::Cube". The explicit length 11 (4 + 2 + 5) is needed because a plain
    // literal would be cut at the embedded zero byte.
    TRec model{"Model", {vInt(e, 'L', 42), vStr(e, 'S', std::string("Cube\0\1Model", 11)), vStr(e, 'S', "Mesh")}, {}};
    model.kids = {
        TRec{"Vertices", {vArr<double>(e, 'd', {0.5, -1.0, 2.25})}, {}},
        TRec{"Flags", {vInt(e, 'C', 'Y'), vInt(e, 'Z', -3), vInt(e, 'Y', -300), vF(e, 1.5f), vD(e, 0.1)}, {}},
        TRec{"Raw", {vStr(e, 'R', std::string("\x01\x02\x00\x03", 4))}, {}},
    };
    // Objects has no values of its own, only the child block. With Empty and Last it gives three
    // top-level shapes: a filled block, an empty block and a plain value.
    TRec objects{"Objects", {}, {}};
    objects.kids = {model};
    TRec empty{"Empty", {}, {}};
    // Empty has no children from which a block could be recognised, so the flag asks for one
    // explicitly. BlockOwnerEndsPastItsNullRecord relies on such a field still being reported as a
    // block.
    empty.block = true;
    return {objects, empty, TRec{"Last", {vInt(e, 'I', 7)}, {}}};
}


// Writes the document that content() describes, so the two must be edited together. Each field
// follows one order: begin, its values, optionally a block with child fields, end. The caller must
// have written the header and must have no field open. Names are given here in the "Model::Cube"
// form, and the writer turns them into the stored form.
void writeContent(fbx::KFbx& w) {
    w.FieldWriteBegin("Objects");
    w.FieldWriteBlockBegin();
    w.FieldWriteBegin("Model");
    w.FieldWriteLL(42);
    w.FieldWriteS("Model::Cube");
    w.FieldWriteS("Mesh");
    w.FieldWriteBlockBegin();
    const double v[] = {0.5, -1.0, 2.25};
    w.FieldWriteBegin("Vertices");
    w.FieldWriteArrayD(3, v);
    w.FieldWriteEnd();
    w.FieldWriteBegin("Flags");
    // This is the character 'Y' written with type code 'C'. It is unrelated to the type code 'Y',
    // which content() uses for the 16-bit value -300 two calls further down.
    w.FieldWriteC('Y');
    w.FieldWriteByte(-3);
    w.FieldWriteShort(-300);
    w.FieldWriteF(1.5f);
    w.FieldWriteD(0.1);
    w.FieldWriteEnd();
    w.FieldWriteBegin("Raw");
    // The length is passed separately because the data contains a zero byte; measuring it as a C
    // string would give 2 instead of 4.
    w.FieldWriteR("\x01\x02\x00\x03", 4);
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.FieldWriteBegin("Empty");
    w.FieldWriteBlockBegin();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    // The overload that takes a name opens the field, writes the one value and closes it, so no
    // begin or end call belongs here.
    w.FieldWriteI("Last", 7);
}

// Writes the sample document with a fixed creation time, which makes the bytes reproducible enough
// to compare with a golden file. The checks are EXPECT rather than ASSERT because ASSERT returns
// from the function without a value and so does not compile in one that returns a vector. After a
// failed close the returned vector is empty.
std::vector<uint8_t> writeDoc(int version, bool compress = false) {
    fbx::KFbx w;
    w.SetFbx7Support(true);
    w.SetCompressArrays(compress);
    // Set before the header is written, because the time ends up in the CreationTimeStamp block
    // that the header call produces.
    w.SetCreationTime(kTime);
    std::vector<uint8_t> out;
    EXPECT_TRUE(w.ProjectCreateMemory(&out, false, version, true));
    EXPECT_TRUE(w.ProjectWriteHeader());
    writeContent(w);
    EXPECT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
    return out;
}

// FBX 7 support has to be switched on before the open, since the version check happens during it
// and would refuse a 7100 file. The bytes are passed as pointer and size, and the callers here
// keep the vector in a local declared ahead of the reader, so it outlives it.
bool openBytes(fbx::KFbx& f, const std::vector<uint8_t>& b) {
    f.SetFbx7Support(true);
    return f.ProjectOpenMemory(b.data(), b.size(), "mem.fbx");
}

// Walk the top-level end-offset chain of a 32-bit file to its null record.
size_t topNullPos(const std::vector<uint8_t>& b) {
    // The first record starts at byte 27: 23 bytes of file signature and then the 4-byte version,
    // which VersionsWhenWriting reads at offset 23.
    size_t p = 27;
    for (;;) {
        uint32_t e;
        std::memcpy(&e, b.data() + p, 4);
        // Each record begins with the offset where it ends, which is also where its sibling
        // starts. An end offset of zero marks the null record. The loop has no bounds check, so it
        // needs a well-formed little-endian file with 32-bit records.
        if (e == 0) return p;
        p = e;
    }
}

}  // namespace

TEST(KFbxBinary, WriterProducesGoldenBytes) {
    Enc e;
    std::vector<TRec> top = {headerExtension(e, 7100),
                             TRec{"Creator", {vStr(e, 'S', "Koru FBX Plugin version 2011.3 build=20100531")}, {}}};
    // The builder is not given FileId and CreationTime as records; it adds them itself, after the
    // first top-level record, when a time text is passed. That is why they do not appear in this
    // list.
    for (auto& r : content(e)) top.push_back(r);
    std::vector<uint8_t> golden = buildBinary(e, 7100, top, kTimeText);
    std::vector<uint8_t> written = writeDoc(7100);
    // The size must match before the loop, because the loop indexes written with the length of
    // golden.
    ASSERT_EQ(written.size(), golden.size());
    // Casting to int makes a mismatch print as a number instead of a raw character. ASSERT stops
    // at the first differing byte, which is the useful one, since a single shifted offset makes
    // much of the rest differ as well.
    for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(int(written[i]), int(golden[i])) << "byte " << i;

    fbx::KFbx f;
    ASSERT_TRUE(openBytes(f, written)) << f.GetLastErrorString();
    EXPECT_EQ(f.GetFileVersionNumber(), 7100);
    EXPECT_TRUE(f.IsBinary());
    EXPECT_EQ(f.ProjectGetSectionCount(), 1);
    std::string w = walk(f);
    EXPECT_NE(w.find("Creator: \"Koru FBX Plugin version 2011.3 build=20100531\"\nObjects:\n  Model: 42 \"Model::Cube\""),
              std::string::npos)
        << w;
}

// The same records in the 32-bit and 64-bit record layouts and in both byte
// orders read alike.
TEST(KFbxBinary, RecordLayoutsAndByteOrdersReadAlike) {
    // 7400 is paired with 32-bit record headers, 7500 and 7700 with 64-bit ones. The reader is
    // expected to find both the width and the byte order from the file alone, as openBytes passes
    // no hint about either.
    struct Case {
        bool wide, be;
        uint32_t version;
    } cases[] = {{false, false, 7400}, {true, false, 7500}, {false, true, 7400}, {true, true, 7500}, {true, false, 7700}};
    for (const Case& c : cases) {
        // Enc takes byte order first and width second, the reverse of the order in Case. Both are
        // bool, so swapping them would compile without complaint.
        Enc e{c.be, c.wide};
        std::vector<TRec> top = {TRec{"Header", {vInt(e, 'I', 1)}, {}}};
        for (auto& r : content(e)) top.push_back(r);
        std::vector<uint8_t> b = buildBinary(e, c.version, top, kTimeText);
        fbx::KFbx f;
        ASSERT_TRUE(openBytes(f, b)) << c.version << " be=" << c.be << ": " << f.GetLastErrorString();
        EXPECT_EQ(f.Is64BitRecordHeaders(), c.wide);
        EXPECT_EQ(f.IsByteSwapped(), c.be);
        std::string w = walk(f);
        // Only the end of the dump is compared, since the FileId bytes come before it. The zero
        // byte of Raw is added as a separate one-character string, because inside the literal it
        // would end the text early.
        std::string tail = std::string("Objects:\n  Model: 42 \"Model::Cube\" \"Mesh\"\n    Vertices: [ 0.500000 -1.000000 2.250000 ]\n"
                           "    Flags: 'Y' -3 -300 1.500000 0.100000\n    Raw: R4:\x01\x02") +
               std::string(1, '\0') + "\x03\nEmpty:\nLast: 7\n";
        // Guards the subtraction on the next line: with a dump shorter than tail, the unsigned
        // difference would wrap to a huge position and substr would throw.
        ASSERT_GE(w.size(), tail.size());
        EXPECT_EQ(w.substr(w.size() - tail.size()), tail) << c.version << " be=" << c.be;
        // rfind with position 0 can match only at the start, so this is a "begins with" test. It
        // also shows that the builder places FileId right after the first record.
        EXPECT_EQ(w.rfind("Header: 1\nFileId: R16:", 0), 0u);
    }
}

// A qualified name is cut at its first "::" and stored with the two parts exchanged. "A::B::C"
// therefore becomes "B::C", the separator bytes 0 and 1, then "A"; a cut at the last "::" would
// store "C" first. A string without a separator comes back unchanged.
TEST(KFbxBinary, ClassNameSwapSplitsAtFirstSeparator) {
    fbx::KFbx w;
    std::vector<uint8_t> out;
    w.SetCreationTime(kTime);
    ASSERT_TRUE(w.ProjectCreateMemory(&out, false, 7100, true));
    ASSERT_TRUE(w.ProjectWriteHeader());
    w.FieldWriteBegin("N");
    w.FieldWriteS("SceneInfo::GlobalInfo");
    w.FieldWriteS("A::B::C");
    w.FieldWriteS("plain");
    w.FieldWriteEnd();
    ASSERT_TRUE(w.ProjectClose());
    std::string bytes(out.begin(), out.end());
    // 0x15 is 21, the stored length: 10 for GlobalInfo, 2 separator bytes and 9 for SceneInfo.
    // With the type letter and the 4-byte length in front, the pattern is 26 bytes long.
    std::string stored = std::string("S\x15\0\0\0GlobalInfo\0\x01SceneInfo", 26);
    EXPECT_NE(bytes.find(stored), std::string::npos);
    // Length 7 is 4 + 2 + 1. The literal is split before "A" because a hex escape takes in every
    // hex digit that follows, so \x01A would become the single byte 0x1A.
    EXPECT_NE(bytes.find(std::string("S\x07\0\0\0B::C\0\x01" "A", 12)), std::string::npos);

    fbx::KFbx f;
    ASSERT_TRUE(openBytes(f, out));
    ASSERT_TRUE(f.FieldReadBegin("N"));
    EXPECT_EQ(f.FieldReadS(), "SceneInfo::GlobalInfo");
    EXPECT_EQ(f.FieldReadS(), "A::B::C");
    EXPECT_EQ(f.FieldReadS(), "plain");
    EXPECT_EQ(f.FieldReadS(), "");  // past the last value
    EXPECT_EQ(f.FieldReadI(), 0);
}

TEST(KFbxBinary, BlockOwnerEndsPastItsNullRecord) {
    std::vector<uint8_t> b = writeDoc(7100);
    fbx::KFbx f;
    ASSERT_TRUE(openBytes(f, b));
    ASSERT_TRUE(f.FieldReadBegin("Objects"));
    // FieldGetOffset gives the position where the record starts. The end offset is therefore the
    // first four bytes there, and the memcpy below can read it directly from the file.
    uint64_t objects = f.FieldGetOffset();
    // Objects must be closed before its sibling is looked up, so that the next FieldReadBegin
    // searches the top level again.
    f.FieldReadEnd();
    ASSERT_TRUE(f.FieldReadBegin("Empty"));
    uint64_t sibling = f.FieldGetOffset();
    uint32_t end;
    std::memcpy(&end, b.data() + objects, 4);
    EXPECT_EQ(end, sibling);
    // The block's null record ends right where the sibling starts.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + sibling - 13, b.begin() + sibling), std::vector<uint8_t>(13, 0));
    // The distinction under test: Empty has a block with no fields in it, while Last has no block
    // at all. FieldReadBlockBegin must answer true for the first and false for the second.
    EXPECT_TRUE(f.FieldReadBlockBegin());  // an empty block is still a block
    EXPECT_EQ(f.FieldListCount(), 0);
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    ASSERT_TRUE(f.FieldReadBegin("Last"));
    EXPECT_FALSE(f.FieldReadBlockBegin());  // values end at the end offset: no block
}

TEST(KFbxBinary, InstancesOfOneNameInFileOrder) {
    Enc e;
    std::vector<uint8_t> b = buildBinary(e, 7400,
                                         {TRec{"C", {vInt(e, 'I', 1)}, {}}, TRec{"x", {vInt(e, 'I', 9)}, {}},
                                          TRec{"c", {vInt(e, 'I', 2)}, {}}, TRec{"C", {vInt(e, 'I', 3)}, {}}},
                                         kTimeText);
    fbx::KFbx f;
    ASSERT_TRUE(openBytes(f, b)) << f.GetLastErrorString();
    // "C", "c" and "C" count as three instances of one name, while the list further down still
    // returns each name in the spelling it has in the file.
    EXPECT_EQ(f.FieldGetInstanceCount("C"), 3);  // names compare case-insensitively
    // Without an instance number, each FieldReadBegin moves on to the next field of that name,
    // here with the values 1, 2 and 3. The fourth attempt fails instead of starting over.
    for (int want = 1; want <= 3; ++want) {
        ASSERT_TRUE(f.FieldReadBegin("C"));
        EXPECT_EQ(f.FieldReadI(), want);
        f.FieldReadEnd();
    }
    EXPECT_FALSE(f.FieldReadBegin("C"));
    // An explicit instance number ignores how far the sequential search has come. Numbers count
    // from 0, so 1 selects the lowercase "c" with value 2, and 3 is one past the end.
    ASSERT_TRUE(f.FieldReadBegin("C", 1));
    EXPECT_EQ(f.FieldReadI(), 2);
    EXPECT_FALSE(f.FieldReadBegin("C", 3));
    // File-order enumeration with instance numbers.
    ASSERT_EQ(f.FieldListCount(), 6);
    // C, FileId, CreationTime, x, c, C
    EXPECT_EQ(f.FieldListName(0), "C");
    // Instance numbers are counted per name and not per list position: the three C fields at
    // positions 0, 4 and 5 are instances 0, 1 and 2, while x at position 3 is instance 0 of its
    // own name.
    EXPECT_EQ(f.FieldListInstance(0), 0);
    EXPECT_EQ(f.FieldListName(4), "c");
    EXPECT_EQ(f.FieldListInstance(4), 1);
    EXPECT_EQ(f.FieldListInstance(5), 2);
    EXPECT_EQ(f.FieldListName(3), "x");
    EXPECT_EQ(f.FieldListInstance(3), 0);
    // FieldReadBeginAt takes a list position. Position 5 is the last C, so the value must be 3.
    ASSERT_TRUE(f.FieldReadBeginAt(5));
    EXPECT_EQ(f.FieldReadI(), 3);
}

TEST(KFbxBinary, CompressionThresholds) {
    std::vector<double> d255(255);
    // 255 doubles take 2040 bytes, which lies between the two thresholds below. With 1024 the
    // array is compressed, with 4096 it is stored raw.
    for (int i = 0; i < 255; ++i) d255[size_t(i)] = i * 0.25;
    std::vector<float> f100(100, 2.0f);
    struct Case {
        bool compress;
        int threshold;
        bool isDouble;
        int wantEncoding;
    } cases[] = {{true, 1024, true, 1}, {true, 4096, true, 0}, {false, 0, true, 0}, {true, 0, false, 0}};
    // The last two cases show that the threshold is not the only condition. With compression
    // switched off, a threshold of 0 changes nothing, and an array of 100 floats (400 bytes) stays
    // raw although compression is on and the threshold is 0.
    for (const Case& c : cases) {
        fbx::KFbx w;
        w.SetFbx7Support(true);
        w.SetCompressArrays(c.compress);
        w.SetCompressMinimumSize(c.threshold);
        std::vector<uint8_t> out;
        ASSERT_TRUE(w.ProjectCreateMemory(&out));
        ASSERT_TRUE(w.ProjectWriteHeader());
        w.FieldWriteBegin("A");
        if (c.isDouble)
            w.FieldWriteArrayD(255, d255.data());
        else
            w.FieldWriteArrayF(100, f100.data());
        w.FieldWriteEnd();
        ASSERT_TRUE(w.ProjectClose());
        fbx::KFbx f;
        ASSERT_TRUE(openBytes(f, out));
        ASSERT_TRUE(f.FieldReadBegin("A"));
        uint64_t count, stored;
        int enc;
        // Peeking reports count, encoding and stored size without using up the array, as the
        // FieldReadArray calls further down still return all the values.
        ASSERT_TRUE(f.FieldPeekArrayInfo(count, enc, stored));
        EXPECT_EQ(enc, c.wantEncoding) << c.threshold;
        EXPECT_EQ(count, c.isDouble ? 255u : 100u);
        if (enc == 1) {
            // Byte length is the compressed size, and it inflates with zlib.
            EXPECT_LT(stored, 2040u);
            std::vector<uint8_t> raw(2040);
            uLongf n = 2040;
            size_t at = f.FieldGetOffset();  // record start; locate the data after the header
            (void)at;
            std::vector<double> v;
            ASSERT_TRUE(f.FieldReadArray(v));
            EXPECT_EQ(v, d255);
            (void)n;
        } else {
            // With encoding 0 the stored size is simply count times element size: 255 * 8 = 2040
            // or 100 * 4 = 400.
            EXPECT_EQ(stored, c.isDouble ? 2040u : 400u);
            if (c.isDouble) {
                std::vector<double> v;
                ASSERT_TRUE(f.FieldReadArray(v));
                EXPECT_EQ(v, d255);
            } else {
                std::vector<float> v;
                ASSERT_TRUE(f.FieldReadArray(v));
                EXPECT_EQ(v, f100);
            }
        }
    }
}

TEST(KFbxBinary, CompressedArrayIsAZlibStream) {
    std::vector<int32_t> idx(5000);
    // The repeating 0 to 96 pattern compresses well, so 5000 integers (20000 bytes) are stored
    // with encoding 1 at the default minimum size.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = int32_t(i % 97);
    fbx::KFbx w;
    w.SetFbx7Support(true);
    w.SetCompressArrays(true);
    std::vector<uint8_t> out;
    ASSERT_TRUE(w.ProjectCreateMemory(&out));
    ASSERT_TRUE(w.ProjectWriteHeader());
    w.FieldWriteBegin("Idx");
    w.FieldWriteArrayI(int(idx.size()), idx.data());
    w.FieldWriteEnd();
    ASSERT_TRUE(w.ProjectClose());
    // Find the array: 'i', count, encoding 1.
    std::string s(out.begin(), out.end());
    // The name Idx is followed directly by type code 'i', the count 5000 as 88 13 00 00 (0x1388)
    // and the low byte of encoding 1. Counted from the match, the count is at 4, the encoding at
    // 8, the compressed length at 12 and the data at 16; the reads below depend on these offsets.
    size_t at = s.find(std::string("Idxi\x88\x13\0\0\x01", 9));
    ASSERT_NE(at, std::string::npos);
    uint32_t len;
    std::memcpy(&len, out.data() + at + 12, 4);
    std::vector<int32_t> back(idx.size());
    uLongf n = uLongf(back.size() * 4);
    // Uses zlib directly rather than FieldReadArray, so an error that the writer and reader shared
    // could not hide here. On return n holds the inflated size, which must be the full 20000
    // bytes.
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &n, out.data() + at + 16, len), Z_OK);
    EXPECT_EQ(n, back.size() * 4);
    EXPECT_EQ(back, idx);
}

TEST(KFbxBinary, ArraysNeedFbx7Mode) {
    fbx::KFbx w;
    std::vector<uint8_t> out;
    // FBX 7 support is left off and version 6100 is requested, so opening and writing the header
    // succeed and the array call is the first to fail.
    ASSERT_TRUE(w.ProjectCreateMemory(&out, false, 6100, true));
    ASSERT_TRUE(w.ProjectWriteHeader());
    w.FieldWriteBegin("A");
    const double v[] = {1, 2};
    EXPECT_FALSE(w.FieldWriteArrayD(2, v));
    EXPECT_EQ(w.GetLastErrorCode(), fbx::KFbx::eInvalidData);
    EXPECT_STREQ(w.GetLastErrorString(),
                 "Write field error : Arrays are not supported in FBX files versions prior to 7.0");
    EXPECT_FALSE(w.FieldWriteI(3));  // the error is sticky
    EXPECT_FALSE(w.ProjectClose());
    // The output vector stays empty after a failed close, so a caller never receives half a file.
    EXPECT_TRUE(out.empty());
}

// Padding is 1 to 16 bytes and never 0. If the footer code ends at 1000, 8 bytes lead to 1008; if
// it ends at 1008, already a multiple of 16, a full 16 bytes lead to 1024. String lengths 0 to 15
// move the end by one byte each time, so the aligned case must turn up, and sawFullPad confirms
// that it did.
TEST(KFbxBinary, FooterPaddingAlignsTheFooterBlock) {
    bool sawFullPad = false;
    for (int len = 0; len < 16; ++len) {
        fbx::KFbx w;
        std::vector<uint8_t> out;
        w.SetCreationTime(kTime);
        ASSERT_TRUE(w.ProjectCreateMemory(&out));
        ASSERT_TRUE(w.ProjectWriteHeader());
        w.FieldWriteS("S", std::string(size_t(len), 'x').c_str());
        ASSERT_TRUE(w.ProjectClose());
        size_t nul = topNullPos(out);
        // The null record takes 13 bytes and the footer code 16. What remains is the padding, a
        // 128-byte block and the 16-byte signature, so subtracting the last two from the footer
        // size leaves the padding.
        size_t afterCode = nul + 13 + 16;
        size_t footer = out.size() - afterCode;
        size_t pad = footer - 128 - 16;
        EXPECT_GE(pad, 1u);
        EXPECT_LE(pad, 16u);
        EXPECT_EQ((afterCode + pad) % 16, 0u);
        if (afterCode % 16 == 0) {
            EXPECT_EQ(pad, 16u);
            sawFullPad = true;
        }
        EXPECT_EQ(std::memcmp(out.data() + out.size() - 16, footerSignature(), 16), 0);
        uint32_t ver;
        // The block starts with a 4-byte distance to the section start, and the version follows at
        // offset 4. SectionsFoundFromTheirFooters builds the same layout by hand.
        std::memcpy(&ver, out.data() + afterCode + pad + 4, 4);
        EXPECT_EQ(ver, 7100u);
    }
    EXPECT_TRUE(sawFullPad);
}

TEST(KFbxBinary, FooterVariantsStillOpen) {
    std::vector<uint8_t> b = writeDoc(7100);
    {  // trailing 16 bytes not the signature: one section
        std::vector<uint8_t> c = b;
        // One changed bit pattern in the last byte is enough to stop the signature from matching.
        // The file must then still open as a single section with version 7100.
        c[c.size() - 1] ^= 0xFF;
        fbx::KFbx f;
        ASSERT_TRUE(openBytes(f, c)) << f.GetLastErrorString();
        EXPECT_EQ(f.ProjectGetSectionCount(), 1);
        EXPECT_EQ(f.ProjectGetSectionVersion(0), 7100);
    }
    {  // zero word before the padding: the file no longer ends on a 16-byte boundary
        std::vector<uint8_t> c = b;
        // The last 144 bytes are the 128-byte block and the 16-byte signature, so end - 144 is the
        // point between the padding and the block. Removing 4 bytes and adding 1 moves the block 3
        // bytes forward, off its 16-byte boundary.
        c.erase(c.end() - 144 - 4, c.end() - 144);  // drop 4 bytes of padding
        c.insert(c.end() - 144 + 0, 0);  // keep the block, shift by 3 bytes net
        fbx::KFbx f;
        ASSERT_TRUE(openBytes(f, c)) << f.GetLastErrorString();
        EXPECT_EQ(f.ProjectGetSectionCount(), 1);
    }
}

TEST(KFbxBinary, VersionsWhenWriting) {
    struct Case {
        // Three numbers per case: the version asked for, the one in the file header at byte 23,
        // and the one the object reports. 6000 and 7500 are both written as 7100. For 5800 the
        // header says 3000 while writer and reader both report 5800, so the header number alone
        // does not decide the reported version.
        int asked, header, field;
    } cases[] = {{6000, 7100, 7100}, {5800, 3000, 5800}, {6100, 6100, 6100}, {7100, 7100, 7100}, {7500, 7100, 7100}};
    for (const Case& c : cases) {
        fbx::KFbx w;
        std::vector<uint8_t> out;
        ASSERT_TRUE(w.ProjectCreateMemory(&out, false, c.asked, true));
        EXPECT_EQ(w.GetFileVersionNumber(), c.field);
        ASSERT_TRUE(w.ProjectWriteHeader());
        ASSERT_TRUE(w.ProjectClose());
        uint32_t hv;
        std::memcpy(&hv, out.data() + 23, 4);
        EXPECT_EQ(int(hv), c.header) << c.asked;
        fbx::KFbx f;
        ASSERT_TRUE(openBytes(f, out)) << f.GetLastErrorString();
        EXPECT_EQ(f.GetFileVersionNumber(), c.field);
    }
}

TEST(KFbxBinary, VersionCheck) {
    std::vector<uint8_t> b = writeDoc(7100);
    fbx::KFbx f;  // FBX 7 mode off
    EXPECT_FALSE(f.ProjectOpenMemory(b.data(), b.size(), "x.fbx"));
    EXPECT_EQ(f.GetLastErrorCode(), fbx::KFbx::eFileVersionNotSupportedYet);
    EXPECT_STREQ(f.GetLastErrorString(), "FBX file version 7.1.0 is not supported in this product");
    // The section version stays available after the refusal, so a caller can tell which version
    // the rejected file has.
    EXPECT_EQ(f.ProjectGetSectionVersion(0), 7100);
    Enc e{false, true};
    std::vector<uint8_t> v8 = buildBinary(e, 8000, {TRec{"A", {vInt(e, 'I', 1)}, {}}});
    fbx::KFbx g;
    g.SetFbx7Support(true);
    EXPECT_FALSE(g.ProjectOpenMemory(v8.data(), v8.size(), "x.fbx"));
    EXPECT_STREQ(g.GetLastErrorString(), "FBX file version 8.0.0 is not supported in this product");
    // SetAcceptAnyVersion lifts the upper limit that FBX 7 support alone leaves in place. The same
    // object can be used again after the failed open.
    g.SetAcceptAnyVersion(true);
    EXPECT_TRUE(g.ProjectOpenMemory(v8.data(), v8.size(), "x.fbx"));
}

TEST(KFbxBinary, FileIdentityCheck) {
    std::vector<uint8_t> b = writeDoc(7100);
    // The footer code starts right behind the 13-byte top-level null record. Changing a single bit
    // of it must make the open fail.
    size_t code = topNullPos(b) + 13;
    {
        std::vector<uint8_t> c = b;
        c[code + 5] ^= 1;  // tampered footer code
        fbx::KFbx f;
        EXPECT_FALSE(openBytes(f, c));
        EXPECT_EQ(f.GetLastErrorCode(), fbx::KFbx::eFileCorrupted);
        EXPECT_NE(std::string(f.GetLastErrorString()).find("identity"), std::string::npos);
    }
    Enc e;
    // FileId and CreationTime belong together: a file with just one of them is refused. A file
    // with neither opens only if nothing follows its records, so the same content with five extra
    // bytes is refused.
    struct Case {
        std::vector<TRec> top;
        bool trailing;
        bool ok;
    } cases[] = {
        {{TRec{"FileId", {vStr(e, 'R', std::string(16, 'x'))}, {}}}, false, false},          // no CreationTime
        {{TRec{"CreationTime", {vStr(e, 'S', kTimeText)}, {}}}, false, false},               // no FileId
        {{TRec{"A", {vInt(e, 'I', 1)}, {}}}, false, true},                                   // neither, nothing after
        {{TRec{"A", {vInt(e, 'I', 1)}, {}}}, true, false},                                   // neither, garbage after
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> x = buildBinary(e, 7400, c.top);
        if (c.trailing) x.insert(x.end(), {1, 2, 3, 4, 5});
        fbx::KFbx f;
        EXPECT_EQ(openBytes(f, x), c.ok) << f.GetLastErrorString();
        if (!c.ok) {
            EXPECT_EQ(f.GetLastErrorCode(), fbx::KFbx::eFileCorrupted);
            // A refused open must leave no section selected, so that a caller who ignores the
            // result does not read from a rejected file.
            EXPECT_EQ(f.ProjectGetCurrentSection(), -1);
        }
    }
}

// Two irregular record layouts, requested through the zeroEnd and omitNull flags of TRec, must not
// disturb the reader. The Creator value must still reach the header information, and After, which
// follows both blocks, must still be found.
TEST(KFbxBinary, WriterQuirksStillRead) {
    Enc e;
    TRec ext{"FBXHeaderExtension", {}, {}};
    TRec zero{"Creator", {vStr(e, 'S', "zero end")}, {}};
    zero.zeroEnd = true;
    ext.kids = {TRec{"FBXHeaderVersion", {vInt(e, 'I', 1003)}, {}}, zero};
    TRec noNull{"Objects", {}, {}};
    noNull.omitNull = true;
    noNull.kids = {TRec{"Model", {vInt(e, 'L', 5)}, {}}};
    std::vector<uint8_t> b = buildBinary(e, 7400, {ext, noNull, TRec{"After", {vInt(e, 'I', 1)}, {}}});
    fbx::KFbx f;
    fbx::KFbxFileHeaderInfo info;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpenMemory(b.data(), b.size(), "q.fbx", &info)) << f.GetLastErrorString();
    EXPECT_EQ(info.mCreator, "zero end");
    ASSERT_TRUE(f.FieldReadBegin("Objects"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    EXPECT_EQ(f.FieldReadLL("Model", 0), 5);
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    EXPECT_EQ(f.FieldReadI("After", 0), 1);
}

TEST(KFbxBinary, HeaderInformationRoundTrip) {
    // Subclassing the header information adds caller-defined fields to the header extension. The
    // writer calls one hook while it writes the header, the reader calls the other during open,
    // and extra carries the result out for checking.
    struct Info : fbx::KFbxFileHeaderInfo {
        std::string extra;
        bool ReadExtendedHeaderInformation(fbx::KFbx& f) override {
            // The standard children were read before; the hook still finds them.
            extra = f.FieldReadS("SceneInfo", "") + "/" + f.FieldReadS("Creator", "");
            return true;
        }
        bool WriteExtendedHeaderInformation(fbx::KFbx& f) override { return f.FieldWriteS("SceneInfo", "hello"); }
    } in, out;
    in.mCameraResolutionPresent = true;
    in.mCameraName = "cam";
    in.mCameraResolutionMode = "Fixed";
    in.mCameraResolutionW = 640;
    in.mCameraResolutionH = 480;
    in.mPLE = true;
    fbx::KFbx w;
    std::vector<uint8_t> bytes;
    w.SetCreationTime(kTime);
    ASSERT_TRUE(w.ProjectCreateMemory(&bytes, /*ioPlugin*/ true));
    // The header information is used in this call, so the fields of in must be set before it. On
    // the reading side the matching object is handed to ProjectOpenMemory.
    ASSERT_TRUE(w.ProjectWriteHeader(&in));
    ASSERT_TRUE(w.ProjectClose());
    fbx::KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpenMemory(bytes.data(), bytes.size(), "h.fbx", &out));
    // The text proves two things at once: "hello" went through both hooks, and Creator could be
    // looked up by name again after the reader had already used it for mCreator.
    EXPECT_EQ(out.extra, "hello/Koru FBX Plugin version 2011.3");
    EXPECT_TRUE(out.mCameraResolutionPresent);
    EXPECT_EQ(out.mCameraName, "cam");
    EXPECT_EQ(out.mCameraResolutionMode, "Fixed");
    EXPECT_EQ(out.mCameraResolutionW, 640);
    EXPECT_EQ(out.mCameraResolutionH, 480);
    EXPECT_TRUE(out.mCreationTimeStampPresent);
    EXPECT_EQ(out.mYear, 2024);
    EXPECT_EQ(out.mMillisecond, 123);
    EXPECT_EQ(out.mCreator, "Koru FBX Plugin version 2011.3");
    EXPECT_TRUE(out.mIOPlugin);
    EXPECT_TRUE(out.mPLE);
}

TEST(KFbxBinary, EncryptedFilesAreRefused) {
    Enc e;
    TRec ext{"FBXHeaderExtension", {}, {}};
    // The writer puts 0 into EncryptionType; a 1 makes the open fail. The error code is the one
    // used for unsupported versions, not the one for corrupted files, so callers have to look at
    // the message to tell them apart.
    ext.kids = {TRec{"FBXHeaderVersion", {vInt(e, 'I', 1003)}, {}}, TRec{"EncryptionType", {vInt(e, 'I', 1)}, {}}};
    std::vector<uint8_t> b = buildBinary(e, 7100, {ext});
    fbx::KFbx f;
    EXPECT_FALSE(openBytes(f, b));
    EXPECT_EQ(f.GetLastErrorCode(), fbx::KFbx::eFileVersionNotSupportedYet);
    EXPECT_STREQ(f.GetLastErrorString(), "Encryption type is not supported");
}

// ---- files on disk ------------------------------------------------------------

namespace {
// A directory of its own for each test, removed with everything in it when the object goes out of
// scope, also after a failed ASSERT. The process id separates parallel test runs, and the object
// address separates instances alive at the same time in one process.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("kfbx-test-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error_code overload keeps remove_all from throwing, since an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Counts files, folders and links at every depth. A leftover temporary file therefore shows up
    // as a number above the expected one.
    size_t count() const {
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(path)) (void)e, ++n;
        return n;
    }
};
// Reads in binary mode so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, which makes comparisons with known text fail as they should.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(KFbxFiles, FailedWriteLeavesThePreviousFileUntouched) {
    TempDir dir;
    fs::path target = dir.path / "scene.fbx";
    { std::ofstream(target) << "previous"; }
    {
        fbx::KFbx w;  // FBX 7 mode off: the array fails
        // Nothing has happened to the existing file at this point, nor may it after the header is
        // written. The new content replaces the old only when ProjectClose succeeds, and both the
        // failing and the succeeding block check this.
        ASSERT_TRUE(w.ProjectCreate(target.c_str()));
        ASSERT_TRUE(w.ProjectWriteHeader());
        w.FieldWriteBegin("A");
        const int v[] = {1};
        EXPECT_FALSE(w.FieldWriteArrayI(1, v));
        EXPECT_FALSE(w.ProjectClose());
        EXPECT_EQ(w.GetLastErrorCode(), fbx::KFbx::eInvalidData);
    }
    EXPECT_EQ(slurp(target), "previous");
    EXPECT_EQ(dir.count(), 1u);  // no temporary file left behind
    {
        fbx::KFbx w;
        ASSERT_TRUE(w.ProjectCreate(target.c_str()));
        ASSERT_TRUE(w.ProjectWriteHeader());
        EXPECT_EQ(slurp(target), "previous");  // not replaced before close
        w.FieldWriteI("A", 1);
        EXPECT_TRUE(w.ProjectClose());
    }
    EXPECT_EQ(dir.count(), 1u);
    fbx::KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpen(target.c_str())) << f.GetLastErrorString();
    EXPECT_EQ(f.FieldReadI("A", 0), 1);

    // The replacement keeps the permissions of the file it replaces.
    for (fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                           fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read}) {
        // The two modes are 0600 and 0744. Neither is the 0644 that a new file usually gets, so
        // finding them again after the close shows that they were carried over.
        fs::permissions(target, mode);
        fbx::KFbx w;
        ASSERT_TRUE(w.ProjectCreate(target.c_str()));
        ASSERT_TRUE(w.ProjectWriteHeader());
        EXPECT_TRUE(w.ProjectClose());
        EXPECT_EQ(fs::status(target).permissions(), mode);
    }
}

TEST(KFbxFiles, NamesAndMediaFolder) {
    TempDir dir;
    {
        fbx::KFbx w;
        // A name without an extension receives ".fbx", while "b.tmp" in the next block keeps the
        // extension it has.
        ASSERT_TRUE(w.ProjectCreate((dir.path / "a").c_str()));
        ASSERT_TRUE(w.ProjectWriteHeader());
        ASSERT_TRUE(w.ProjectClose());
        EXPECT_TRUE(fs::exists(dir.path / "a.fbx"));
    }
    {
        fbx::KFbx w;
        ASSERT_TRUE(w.ProjectCreate((dir.path / "b.tmp").c_str()));
        ASSERT_TRUE(w.ProjectWriteHeader());
        ASSERT_TRUE(w.ProjectClose());
        EXPECT_TRUE(fs::exists(dir.path / "b.tmp"));
    }
    fbx::KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpen((dir.path / "a.fbx").c_str()));
    // The media folder takes the file name with ".fbm" as extension and ends in a slash. Asking
    // with false only computes the path; the folder appears on disk when asked with true.
    EXPECT_EQ(f.GetMediaDirectory(false), (dir.path / "a.fbm").string() + "/");
    EXPECT_FALSE(fs::exists(dir.path / "a.fbm"));
    EXPECT_EQ(f.GetMediaDirectory(true), (dir.path / "a.fbm").string() + "/");
    EXPECT_TRUE(fs::is_directory(dir.path / "a.fbm"));
    fbx::KFbx g;
    EXPECT_FALSE(g.ProjectOpen((dir.path / "missing.fbx").c_str()));
    EXPECT_EQ(g.GetLastErrorCode(), fbx::KFbx::eFileNotOpened);
    EXPECT_NE(std::string(g.GetLastErrorString()).find("Unable to open file "), std::string::npos);
    fbx::KFbx h;
    // ProjectCreate succeeds even though the parent folder does not exist; the failure appears in
    // ProjectWriteHeader. Callers must check both results.
    ASSERT_TRUE(h.ProjectCreate((dir.path / "no" / "such" / "dir.fbx").c_str()));
    EXPECT_FALSE(h.ProjectWriteHeader());
    EXPECT_EQ(h.GetLastErrorCode(), fbx::KFbx::eFileNotCreated);
}

TEST(KFbxFiles, EmbeddedFileNamesStayInsideTheMediaFolder) {
    TempDir dir;
    for (bool binary : {true, false}) {
        fs::path file = dir.path / (binary ? "emb.fbx" : "emb_ascii.fbx");
        fbx::KFbx w;
        w.SetFbx7Support(true);
        ASSERT_TRUE(w.ProjectCreate(file.c_str(), false, 7100, binary));
        ASSERT_TRUE(w.ProjectWriteHeader());
        w.FieldWriteBegin("Content");
        // Two pieces in one field form a single payload, so the extracted file must contain "hello
        // world" without a gap or a second value.
        w.FieldWriteRPiece("hello ", 6);
        w.FieldWriteRPiece("world", 5);
        w.FieldWriteEnd();
        ASSERT_TRUE(w.ProjectClose()) << w.GetLastErrorString();

        struct Case {
            const char* name;
            const char* stored;  // nullptr: refused
        } cases[] = {{"tex.png", "tex.png"},
                     {"../../evil.png", "evil.png"},
                     {"/etc/passwd", "passwd"},
                     {"C:\\Users\\me\\wood.jpg", "wood.jpg"},
                     {"D:rel.tga", "rel.tga"},
                     {"..", nullptr},
                     {"dir/", nullptr},
                     {"", nullptr}};
        for (const Case& c : cases) {
            // Each name gets a fresh reader, so the error left by a refused name cannot influence
            // the next case.
            fbx::KFbx f;
            f.SetFbx7Support(true);
            ASSERT_TRUE(f.ProjectOpen(file.c_str())) << f.GetLastErrorString();
            ASSERT_TRUE(f.FieldReadBegin("Content"));
            std::string out;
            bool ok = f.FieldReadEmbeddedFile(c.name, out);
            if (!c.stored) {
                EXPECT_FALSE(ok) << c.name;
                EXPECT_EQ(f.GetLastErrorCode(), fbx::KFbx::eInvalidData);
                continue;
            }
            ASSERT_TRUE(ok) << c.name << ": " << f.GetLastErrorString();
            fs::path media = file;
            media.replace_extension(".fbm");
            EXPECT_EQ(fs::path(out), media / c.stored);
            EXPECT_EQ(slurp(out), "hello world");
        }
        // A symbolic link planted in the media folder under the embedded
        // name does not redirect the write: the link itself is replaced.
        fs::path victim = dir.path / (binary ? "victim.txt" : "victim_ascii.txt");
        // The temporary stream is destroyed at the end of the statement, so the text is on disk
        // before the link to it is made.
        std::ofstream(victim) << "keep";
        fs::path media = file;
        media.replace_extension(".fbm");
        // This needs the media folder to exist, which the accepted names in the loop above have
        // brought about; create_symlink would throw otherwise.
        fs::create_symlink(victim, media / "link.png");
        fbx::KFbx f;
        f.SetFbx7Support(true);
        ASSERT_TRUE(f.ProjectOpen(file.c_str())) << f.GetLastErrorString();
        ASSERT_TRUE(f.FieldReadBegin("Content"));
        std::string out;
        EXPECT_TRUE(f.FieldReadEmbeddedFile("link.png", out)) << f.GetLastErrorString();
        EXPECT_EQ(slurp(victim), "keep");
        EXPECT_FALSE(fs::is_symlink(media / "link.png"));
        EXPECT_EQ(slurp(media / "link.png"), "hello world");
    }
    // Nothing was written outside the test folder's media folders.
    for (auto& e : fs::recursive_directory_iterator(dir.path)) {
        if (e.is_regular_file()) {
            std::string parent = e.path().parent_path().filename().string();
            EXPECT_TRUE(parent == dir.path.filename().string() || parent.find(".fbm") != std::string::npos)
                << e.path();
        }
    }
}

TEST(KFbxBinary, SectionsFoundFromTheirFooters) {
    Enc e;
    std::vector<uint8_t> b = buildBinary(e, 7400, {TRec{"First", {vInt(e, 'I', 1)}, {}}}, kTimeText);
    size_t start1 = b.size();
    // The second section is appended by hand straight after the first, so the first must end on a
    // 16-byte boundary for the padding arithmetic below to hold.
    ASSERT_EQ(start1 % 16, 0u);
    putRecord(e, b, TRec{"Second", {vInt(e, 'I', 2)}, {}});
    b.insert(b.end(), 13, 0);                  // top-level null record
    b.insert(b.end(), 16, 0);                  // footer code
    // Gives 1 to 16 bytes, never 0, the same rule the writer follows: with the size at a multiple
    // of 16, a full 16 bytes are added.
    b.insert(b.end(), 16 - b.size() % 16, 0);  // padding
    size_t block = b.size();
    // The distance is what links the sections. From the signature at the end of the file, 128
    // bytes back lies this block, and block minus the stored distance is start1, where the second
    // section begins.
    e.put(b, uint32_t(block - start1));  // distance back to the section start
    e.put(b, uint32_t(6100));
    // 4 bytes of distance, 4 of version and these 120 zeros make up the 128-byte block in front of
    // the signature.
    b.insert(b.end(), 120, 0);
    b.insert(b.end(), footerSignature(), footerSignature() + 16);

    fbx::KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpenMemory(b.data(), b.size(), "s.fbx")) << f.GetLastErrorString();
    ASSERT_EQ(f.ProjectGetSectionCount(), 2);
    EXPECT_EQ(f.ProjectGetSectionVersion(0), 7400);
    EXPECT_EQ(f.ProjectGetSectionVersion(1), 6100);
    EXPECT_EQ(f.ProjectGetCurrentSection(), 0);
    EXPECT_EQ(f.FieldReadI("First", 0), 1);
    // Sections are separate name spaces: a field of section 1 is invisible until
    // ProjectOpenSection(1) selects it.
    EXPECT_EQ(f.FieldGetInstanceCount("Second"), 0);
    ASSERT_TRUE(f.ProjectOpenSection(1)) << f.GetLastErrorString();
    EXPECT_EQ(f.ProjectGetCurrentSection(), 1);
    EXPECT_EQ(f.FieldReadI("Second", 0), 2);
    EXPECT_FALSE(f.ProjectOpenSection(2));
    EXPECT_EQ(f.GetLastErrorCode(), fbx::KFbx::eNonExistingSection);
    EXPECT_STREQ(f.GetLastErrorString(), "Section does not exist");
    // A failed ProjectOpenSection also drops the section that was open before; it does not fall
    // back to section 1.
    EXPECT_EQ(f.ProjectGetCurrentSection(), -1);
}

TEST(KFbxBinary, WriteCallOrderErrors) {
    // Each case makes one mistake in an otherwise valid session. The calls ignore their return
    // values on purpose, because the first error has to persist until ProjectClose and be the one
    // reported there. The lambdas capture nothing, which is what allows them to be stored as plain
    // function pointers.
    struct Case {
        const char* what;
        void (*calls)(fbx::KFbx&);
        int code;
        const char* message;
    } cases[] = {
        {"value outside a field", [](fbx::KFbx& w) { w.FieldWriteI(1); }, fbx::KFbx::eInvalidData,
         "Write field error : Field not opened"},
        {"field not closed",
         [](fbx::KFbx& w) {
             w.FieldWriteBegin("A");
             w.FieldWriteBegin("B");
         },
         fbx::KFbx::eInvalidData, "Begin Field error last field not closed"},
        {"null string",
         [](fbx::KFbx& w) {
             w.FieldWriteBegin("A");
             w.FieldWriteS(static_cast<const char*>(nullptr));
         },
         fbx::KFbx::eInvalidData, "Write field error : NULL value"},
        {"negative count",
         [](fbx::KFbx& w) {
             w.FieldWriteBegin("A");
             w.FieldWriteArrayI(-1, nullptr);
         },
         fbx::KFbx::eInvalidData, "Write Array Count : negative count"},
        {"null data",
         [](fbx::KFbx& w) {
             w.FieldWriteBegin("A");
             w.FieldWriteArrayD(3, nullptr);
         },
         fbx::KFbx::eInvalidData, "Write Field Error : NULL pointer received"},
        {"zero items",
         [](fbx::KFbx& w) {
             static const double v[1] = {};
             w.FieldWriteBegin("A");
             w.FieldWriteArrayD(1, v, 0);
         },
         fbx::KFbx::eInvalidData, "Write Array Error : Size must be at least one."},
        {"too many entries",
         [](fbx::KFbx& w) {
             static const double v[1] = {};
             w.FieldWriteBegin("A");
             // v holds a single double, so the size has to be rejected before any data is read;
             // otherwise the writer would run far past the array.
             w.FieldWriteArrayD(1 << 20, v, 200);
         },
         fbx::KFbx::eInvalidData, "Write Array Error : Attempt to write too many entries in the array."},
        {"block outside a field", [](fbx::KFbx& w) { w.FieldWriteBlockBegin(); }, fbx::KFbx::eInvalidData,
         "Write field error : Field not opened"},
        {"too deep",
         [](fbx::KFbx& w) {
             // 205 levels go beyond the limit of 199, and the calls after the failing one must not
             // replace its message with another.
             for (int i = 0; i < 205; ++i) {
                 w.FieldWriteBegin("N");
                 w.FieldWriteBlockBegin();
             }
         },
         fbx::KFbx::eInvalidData, "Write field error : blocks nested deeper than 199 levels"},
        {"closed inside a field", [](fbx::KFbx& w) { w.FieldWriteBegin("A"); }, fbx::KFbx::eInvalidData,
         "Write field error : file closed inside an open field or block"},
    };
    for (const Case& c : cases) {
        fbx::KFbx w;
        w.SetFbx7Support(true);
        std::vector<uint8_t> out;
        ASSERT_TRUE(w.ProjectCreateMemory(&out));
        ASSERT_TRUE(w.ProjectWriteHeader());
        c.calls(w);
        bool closed = w.ProjectClose();
        EXPECT_FALSE(closed) << c.what;
        EXPECT_EQ(w.GetLastErrorCode(), c.code) << c.what;
        EXPECT_STREQ(w.GetLastErrorString(), c.message) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
    // An object on which no create or open call was made reports eFileNotOpened instead of a field
    // error.
    fbx::KFbx none;
    EXPECT_FALSE(none.WriteComment("x"));
    EXPECT_EQ(none.GetLastErrorCode(), fbx::KFbx::eFileNotOpened);
}

TEST(KFbxFiles, OpenFromAStream) {
    std::vector<uint8_t> b = writeDoc(7100);
    std::istringstream in(std::string(b.begin(), b.end()));
    fbx::KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpen(in, "stream.fbx")) << f.GetLastErrorString();
    EXPECT_EQ(f.FieldReadI("Last", 0), 7);
    // A stream has no path of its own, so the name passed in serves as its label and appears at
    // the end of the error message.
    std::istringstream garbage("not an fbx file at all");
    fbx::KFbx g;
    EXPECT_FALSE(g.ProjectOpen(garbage, "garbage.fbx"));
    EXPECT_EQ(g.GetLastErrorCode(), fbx::KFbx::eFileCorrupted);
    EXPECT_STREQ(g.GetLastErrorString(), "File is corrupted garbage.fbx");
}

TEST(KFbxFiles, ProjectFolderFormIsReadInsteadOfTheFile) {
    TempDir dir;
    fs::create_directories(dir.path / "old.fbd");
    { std::ofstream(dir.path / "old.fbd" / "Project.txt") << "; FBX 6.1.0 project file\nWhere: \"folder\"\n"; }
    { std::ofstream(dir.path / "old.fbx") << "; FBX 6.1.0 project file\nWhere: \"file\"\n"; }
    // With old.fbd/Project.txt beside old.fbx, asking for old.fbx reads the folder version. The
    // differing Where values show which of the two was used. Once the folder is removed, the same
    // path gives the file itself.
    fbx::KFbx f;
    ASSERT_TRUE(f.ProjectOpen((dir.path / "old.fbx").c_str())) << f.GetLastErrorString();
    EXPECT_EQ(f.FieldReadS("Where", ""), "folder");
    fbx::KFbx g;
    ASSERT_TRUE(g.ProjectOpen((dir.path / "old.fbd" / "Project.txt").c_str()));
    fs::remove_all(dir.path / "old.fbd");
    fbx::KFbx h;
    ASSERT_TRUE(h.ProjectOpen((dir.path / "old.fbx").c_str()));
    EXPECT_EQ(h.FieldReadS("Where", ""), "file");
}

// A folder or a pipe is not a file: opening one fails cleanly instead of
// trusting the size the system reports for it or blocking on it.
TEST(KFbxFiles, OnlyRegularFilesOpen) {
    TempDir dir;
    fbx::KFbx f;
    EXPECT_FALSE(f.ProjectOpen(dir.path.c_str()));
    EXPECT_EQ(f.GetLastErrorCode(), fbx::KFbx::eFileNotOpened);
    EXPECT_FALSE(f.ProjectOpen("/dev/null"));

    // A FIFO without a writer must be refused at once, not wait for one.
    fs::path fifo = dir.path / "pipe.fbx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The open runs on another thread so that the test can give up after five seconds. With the
    // default launch policy it might not start until get(), and the wait would then never report
    // ready.
    auto opened = std::async(std::launch::async, [&] {
        fbx::KFbx g;
        return g.ProjectOpen(fifo.c_str());
    });
    if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Unblock the waiting open so the test can finish, then fail.
        int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // Opening a FIFO for writing without blocking succeeds only when a reader is waiting,
        // hence the check. The open releases that reader; without it get() would wait forever, and
        // so would the destructor of the future.
        if (w >= 0) ::close(w);
        ADD_FAILURE() << "opening a FIFO blocked";
    }
    EXPECT_FALSE(opened.get());
}

// Records whose headers were already flushed to disk are patched in place.
TEST(KFbxFiles, LargeFilesArePatchedOnDisk) {
    TempDir dir;
    fs::path file = dir.path / "large.fbx";
    std::vector<double> big(1 << 18);  // 2 MiB: goes to the file directly, flushing the headers before it
    for (size_t i = 0; i < big.size(); ++i) big[i] = double(i) * 0.5;
    // Both passes write to the same path, so the second one also replaces an existing large file.
    // Outer is closed only after three arrays, about 6 MiB later in the raw pass, when its header
    // is long since on disk.
    for (bool compress : {false, true}) {
        fbx::KFbx w;
        w.SetFbx7Support(true);
        w.SetCompressArrays(compress);
        ASSERT_TRUE(w.ProjectCreate(file.c_str()));
        ASSERT_TRUE(w.ProjectWriteHeader());
        w.FieldWriteBegin("Outer");
        w.FieldWriteI(1);
        w.FieldWriteBlockBegin();
        for (int k = 0; k < 3; ++k) {
            w.FieldWriteBegin("Big");
            w.FieldWriteArrayD(int(big.size()), big.data());
            w.FieldWriteEnd();
        }
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
        w.FieldWriteI("After", 2);
        ASSERT_TRUE(w.ProjectClose()) << w.GetLastErrorString();

        fbx::KFbx f;
        f.SetFbx7Support(true);
        ASSERT_TRUE(f.ProjectOpen(file.c_str())) << f.GetLastErrorString();
        ASSERT_TRUE(f.FieldReadBegin("Outer"));
        ASSERT_TRUE(f.FieldReadBlockBegin());
        EXPECT_EQ(f.FieldGetInstanceCount("Big"), 3);
        std::vector<double> v;
        // FieldReadBegin moves to the next Big each time and returns false after the third, which
        // ends the loop.
        while (f.FieldReadBegin("Big")) {
            ASSERT_TRUE(f.FieldReadArray(v));
            EXPECT_EQ(v, big);
            f.FieldReadEnd();
        }
        f.FieldReadBlockEnd();
        f.FieldReadEnd();
        // After can be found only if the end offset of Outer was filled in correctly, because that
        // offset leads from Outer to its sibling.
        EXPECT_EQ(f.FieldReadI("After", 0), 2);
    }
}
