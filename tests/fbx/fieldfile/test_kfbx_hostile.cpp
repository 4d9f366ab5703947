// Hostile input: each rule with a small fixture, and every prefix of small
// files. Every case must end in an error result with a message, never a
// crash, a hang or a huge allocation.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>

#include "fbx/fieldfile/KFbx.h"
#include "test_kfbx_util.h"

using namespace kfbxtest;

namespace {

// What one attempt left behind, copied out so it outlives the reader. A code of -1 stands for no
// error, so a clean read is opened with code -1, and a failure can show up either as opened being
// false or as another code after a successful open.
struct Outcome {
    bool opened = false;
    int code = -1;
    std::string message;
    bool truncated = false;
};

// Opens and walks every record, value and array.
Outcome openAndWalk(const std::vector<uint8_t>& b, bool strict = true) {
    fbx::KFbx f;
    f.SetFbx7Support(true);
    f.SetAcceptAnyVersion(true);
    Outcome o;
    o.opened = f.ProjectOpenMemory(b.data(), b.size(), "hostile.fbx", nullptr, strict);
    // Some damage is met only when values are fetched, for example an array that does not inflate,
    // so the walk must come before the error code, message and truncation flag are read. A failed
    // open skips the walk and still reports its error.
    if (o.opened) walk(f);
    o.code = f.GetLastErrorCode();
    o.message = f.GetLastErrorString();
    o.truncated = f.IsTruncated();
    return o;
}

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Default encoding, used with version 7400, where end offset, value count and value list length
// are 32-bit words at 0, 4 and 8 of a record. The poke32 offsets in these tests depend on that
// layout.
const Enc kLE;

// Builds a record without children; callers that need a block fill kids afterwards.
TRec rec(const std::string& name, std::vector<TVal> vals) { return TRec{name, std::move(vals), {}}; }

// Patches a 32-bit little-endian word.
void poke32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace

// Each case damages one header field or cuts the file at one place, and the message must name the
// rule that was broken, mostly with the offset of the record. That way a case can't pass because
// some unrelated check happened to fire.
TEST(KFbxHostile, BinaryStructureRules) {
    // Base: header, then "A" with a block holding "B" (values I 1) and "C".
    auto base = [] {
        TRec a{"A", {vInt(kLE, 'I', 5)}, {}};
        a.kids = {rec("B", {vInt(kLE, 'I', 1)}), rec("C", {vD(kLE, 2.0)})};
        return buildBinary(kLE, 7400, {a, rec("Z", {vInt(kLE, 'I', 9)})});
    };
    // Offsets in the base: A at 27 (header 13 + name 1 + value 5 = 46), B at 46.
    const size_t A = 27, B = 46;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> mutate;
        const char* needle;  // part of the message (with the offset)
    } cases[] = {
        {"end offset shrinks", [&](std::vector<uint8_t>& b) { poke32(b, B, 40); }, "record at 46 ends at 40"},
        {"end offset past parent", [&](std::vector<uint8_t>& b) { poke32(b, B, 5000); }, "outside its parent"},
        {"top end offset past file", [&](std::vector<uint8_t>& b) { poke32(b, A, 1u << 30); }, "record at 27"},
        {"value list past record", [&](std::vector<uint8_t>& b) { poke32(b, B + 8, 1000); }, "record at 46"},
        {"value count too large", [&](std::vector<uint8_t>& b) { poke32(b, B + 4, 0xFFFFFFFF); }, "claims"},
        {"value count too small", [&](std::vector<uint8_t>& b) { poke32(b, A + 4, 0); }, "length mismatch"},
        {"unknown type code", [&](std::vector<uint8_t>& b) { b[B + 14] = 'n'; }, "unknown value type 'n' at 60"},
        {"name past end", [&](std::vector<uint8_t>& b) { b.resize(A + 13); b[A + 12] = 200; }, "at 27"},
        {"truncated header", [&](std::vector<uint8_t>& b) { b.resize(A + 7); }, "record header past end at 27"},
        {"children stop short of the end offset",
         [&](std::vector<uint8_t>& b) {
             // Both end offsets are read before the insert, because the insert moves the record
             // after A from eA to eA + 4. Raising A's end and that record's end by 4 keeps
             // everything else consistent, so the four stray bytes at the tail of A's block are
             // the only thing wrong.
             uint32_t eA, eZ;
             std::memcpy(&eA, b.data() + A, 4);
             std::memcpy(&eZ, b.data() + eA, 4);
             b.insert(b.begin() + eA, {'x', 'x', 'x', 'x'});  // bytes after the block's null record
             poke32(b, A, eA + 4);
             poke32(b, eA + 4, eZ + 4);
         },
         "children of record at 27 do not end at"},
    };
    // Every case gets a fresh base that is first shown to open, so the error that follows comes
    // from the mutation alone. Only the code and message are checked, not whether the open itself
    // failed.
    for (const Case& c : cases) {
        std::vector<uint8_t> b = base();
        ASSERT_TRUE(openAndWalk(b).opened);
        c.mutate(b);
        Outcome o = openAndWalk(b);
        EXPECT_EQ(o.code, fbx::KFbx::eFileCorrupted) << c.what << ": " << o.message;
        EXPECT_NE(o.message.find(c.needle), std::string::npos) << c.what << ": " << o.message;
    }
}

// The fixtures here hold one record A with one value, so its value list starts at 27 + 13 + 1 =
// 41, which is the offset the messages must carry. The header stays well formed and only the value
// inside it lies.
TEST(KFbxHostile, BinaryValueRules) {
    std::vector<uint8_t> big(64, 0);
    // A zlib stream of 64 zero bytes, claimed to hold far more than 1032 : 1.
    std::vector<uint8_t> z(128);
    // compress2 takes the buffer capacity in zn and returns the number of bytes written, so z must
    // be resized to it or the array would carry unused trailing bytes.
    uLongf zn = uLongf(z.size());
    ASSERT_EQ(compress2(z.data(), &zn, big.data(), uLong(big.size()), 9), Z_OK);
    z.resize(zn);
    // The sizes are picked to break one rule each. Four doubles need 32 bytes but get 16.
    // 0xFFFFFFFF doubles need 34359738360 bytes, which does not fit in 32 bits. 0x10000000 doubles
    // claim 2 GiB from a stream of at most 128 bytes. In the last case the claimed length of 400
    // agrees with 100 ints, so only the end of the value list can give it away.
    struct Case {
        const char* what;
        TVal value;
        const char* needle;
    } cases[] = {
        {"string length past list", vStr(kLE, 'S', "abc"), "runs past the value list at 41"},
        {"plain array length mismatch", vArrRaw(kLE, 'd', 4, 0, std::vector<uint8_t>(16)), "array of 4 elements has 16"},
        {"plain count overflows", vArrRaw(kLE, 'd', 0xFFFFFFFF, 0, std::vector<uint8_t>(8)), "array of"},
        {"compressed claim too big", vArrRaw(kLE, 'd', 0x10000000, 1, z), "compressed array claims"},
        {"unknown array encoding", vArrRaw(kLE, 'i', 1, 120, std::vector<uint8_t>(4)), "unknown array encoding 120"},
        {"array data past list", vArrRaw(kLE, 'i', 100, 0, std::vector<uint8_t>(4), 400), "runs past"},
    };
    for (const Case& c : cases) {
        TVal v = c.value;
        // The string's length word follows its type byte, so it sits at offset 1. It is changed to
        // 1000 before the file is built, while the value still has only its three characters.
        if (std::string(c.what) == "string length past list") poke32(v.bytes, 1, 1000);
        std::vector<uint8_t> b = buildBinary(kLE, 7400, {rec("A", {v})});
        Outcome o = openAndWalk(b);
        EXPECT_FALSE(o.opened) << c.what;
        EXPECT_EQ(o.code, fbx::KFbx::eFileCorrupted) << c.what;
        EXPECT_NE(o.message.find(c.needle), std::string::npos) << c.what << ": " << o.message;
        EXPECT_NE(o.message.find(" at "), std::string::npos) << c.what << ": " << o.message;
    }
    // A compressed array that inflates to a different size reads as empty with an error.
    std::vector<uint8_t> b = buildBinary(kLE, 7400, {rec("A", {vArrRaw(kLE, 'd', 9, 1, z)})});
    // Nine doubles claim 72 bytes while the stream inflates to 64. That claim is modest enough to
    // pass at open, so the mismatch must surface when the array is read.
    fbx::KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpenMemory(b.data(), b.size(), "x.fbx"));
    ASSERT_TRUE(f.FieldReadBegin("A"));
    // Starts with one element so that the check below proves a failed read clears the vector and
    // does not just leave it untouched.
    std::vector<double> out{1};
    EXPECT_FALSE(f.FieldReadArray(out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(f.GetLastErrorCode(), fbx::KFbx::eFileCorrupted);
    EXPECT_NE(std::string(f.GetLastErrorString()).find("does not inflate to its size at 41"), std::string::npos)
        << f.GetLastErrorString();
    // The same through a placed read: false, the same error.
    fbx::KFbx placed;
    placed.SetFbx7Support(true);
    ASSERT_TRUE(placed.ProjectOpenMemory(b.data(), b.size(), "x.fbx"));
    ASSERT_TRUE(placed.FieldReadBegin("A"));
    std::vector<double> room;
    // The callback receives the element count and returns where to put the elements. It runs
    // before the failure is known, so room keeps its 9 elements and the caller has to rely on the
    // return value, not on the size.
    EXPECT_FALSE(placed.FieldReadArrayIntoD([&](size_t n) {
        room.resize(n);
        return room.data();
    }));
    EXPECT_EQ(room.size(), 9u);
    EXPECT_EQ(placed.GetLastErrorCode(), fbx::KFbx::eFileCorrupted);
    EXPECT_NE(std::string(placed.GetLastErrorString()).find("does not inflate to its size at 41"), std::string::npos)
        << placed.GetLastErrorString();
    // A corrupt zlib stream of the right claimed size.
    std::vector<uint8_t> bad = z;
    bad[bad.size() / 2] ^= 0x55;
    // The claimed 64 bytes match what the undamaged stream holds, so a size comparison has nothing
    // to object to and the error must come from inflating.
    b = buildBinary(kLE, 7400, {rec("A", {vArrRaw(kLE, 'c', 64, 1, bad)})});
    fbx::KFbx g;
    g.SetFbx7Support(true);
    ASSERT_TRUE(g.ProjectOpenMemory(b.data(), b.size(), "x.fbx"));
    ASSERT_TRUE(g.FieldReadBegin("A"));
    std::vector<uint8_t> bytes;
    // Every byte of such a short stream is deflate data or its checksum, so
    // the flip is always detected.
    EXPECT_FALSE(g.FieldReadArrayByte(bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(g.GetLastErrorCode(), fbx::KFbx::eFileCorrupted);
}

// Both forms nest 300 blocks against a limit of 256 and are otherwise well formed, with every
// block closed, so depth is the only possible complaint.
TEST(KFbxHostile, NestingDeeperThanTheLimit) {
    for (bool binary : {true, false}) {
        std::vector<uint8_t> b;
        int depth = 300;
        if (binary) {
            TRec inner = rec("X", {vInt(kLE, 'I', 1)});
            // Builds from the inside out: each pass wraps the previous record in a new N, leaving
            // X 300 levels down.
            for (int i = 0; i < depth; ++i) {
                TRec outer{"N", {}, {}};
                outer.kids = {inner};
                inner = outer;
            }
            b = buildBinary(kLE, 7400, {inner});
        } else {
            std::string t = "; FBX 7.4.0 project file\n";
            for (int i = 0; i < depth; ++i) t += "N: {\n";
            t += "X: 1\n";
            for (int i = 0; i < depth; ++i) t += "}\n";
            b = bytesOf(t);
        }
        Outcome o = openAndWalk(b);
        EXPECT_EQ(o.code, fbx::KFbx::eFileCorrupted) << binary;
        EXPECT_NE(o.message.find("deeper than 256"), std::string::npos) << o.message;
    }
}

// The first text line is 25 bytes with its newline, so each case's text starts at offset 25. In
// the first case the quote follows "A: " and is therefore at 28; in the second it is at 34, after
// "A: {", a newline and " B: ".
TEST(KFbxHostile, AsciiTokenRules) {
    struct Case {
        const char* what;
        std::string text;
        const char* needle;
    } cases[] = {
        {"unterminated string", "A: \"never closed\nB: 1\n", "unterminated string at 28"},
        {"unterminated string in block", "A: {\n B: \"x\n}\n", "unterminated string at 34"},
        {"brace without record", "{\nA: 1\n}\n", "block without a record at 25"},
        {"second block", "A: {\n} {\n}\n", "block without a record"},
        {"value outside record", "1,2,3\n", "value outside any record at 25"},
        {"huge bare token", "A: " + std::string(100000, '7') + "\n", "token longer than 4096 bytes at 28"},
        {"enormous unquoted line", std::string(50000, 'x') + ": 1\n", "token longer than"},
    };
    for (const Case& c : cases) {
        Outcome o = openAndWalk(bytesOf("; FBX 7.4.0 project file\n" + c.text));
        EXPECT_FALSE(o.opened) << c.what;
        EXPECT_EQ(o.code, fbx::KFbx::eFileCorrupted) << c.what;
        EXPECT_NE(o.message.find(c.needle), std::string::npos) << c.what << ": " << o.message;
    }
    // Huge numbers read as bounded values, not as errors.
    std::string t = "; FBX 7.4.0 project file\nA: 99999999999999999999999999,1e999999,-1e999999,1e-999999\n";
    fbx::KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpenMemory(t.data(), t.size(), "n.fbx"));
    ASSERT_TRUE(f.FieldReadBegin("A"));
    // These reads take A's four values in order, so they can't be rearranged. The integer that is
    // out of range reads as 0, the huge exponents become infinities with their sign kept, and the
    // tiny one becomes 0.
    EXPECT_EQ(f.FieldReadI(), 0);
    EXPECT_TRUE(std::isinf(f.FieldReadD()));
    EXPECT_LT(f.FieldReadD(), 0);
    EXPECT_EQ(f.FieldReadD(), 0.0);
    // An array whose announced count dwarfs its text allocates only for the
    // values there, which are read with a warning.
    std::string arr = "; FBX 7.4.0 project file\nA: *4000000000 {\n a: 1,2\n}\n";
    fbx::KFbx g;
    g.SetFbx7Support(true);
    ASSERT_TRUE(g.ProjectOpenMemory(arr.data(), arr.size(), "a.fbx"));
    ASSERT_TRUE(g.FieldReadBegin("A"));
    std::vector<double> v;
    EXPECT_TRUE(g.FieldReadArray(v));
    EXPECT_EQ(v, (std::vector<double>{1, 2}));
    // Reserving by the announced count would ask for 4000000000 * 8 bytes, about 32 GB. The small
    // capacity shows that the count was not used to size the vector.
    EXPECT_LT(v.capacity(), 16u);
    ASSERT_EQ(g.GetWarnings().size(), 1u);
    EXPECT_NE(g.GetWarnings()[0].find("declares 4000000000 values but holds 2"), std::string::npos);
    // The array's block is closed properly, so a short array gives a warning but does not mark the
    // file as truncated.
    EXPECT_FALSE(g.IsTruncated());
}

// Text that stops inside blocks is a readable file, not an error: it opens even in the default
// mode, keeps the records before the cut and reports where the outermost unclosed block began.
TEST(KFbxHostile, AsciiFileEndingInsideBlocksReadsWhatIsThere) {
    struct Case {
        const char* what;
        std::string text;
        // This is the position of the brace, not of the record name. In the second case the header
        // takes 25 bytes and "Z: {", newline, "}", newline takes 7, so A is at 32 and its brace at
        // 35. The closed block Z must not be reported.
        uint64_t openAt;  // offset of the outermost block left open
    } cases[] = {
        {"two open blocks", "A: {\n C: 1\n B: {\n", 28},
        {"open after a whole block", "Z: {\n}\nA: {\n C: 1\n B: {\n", 35},
        {"array cut short", "A: {\n V: *4 {\n a: 1,2", 28},
    };
    for (const Case& c : cases) {
        const std::string t = "; FBX 7.4.0 project file\n" + c.text;
        fbx::KFbx f;
        f.SetFbx7Support(true);
        ASSERT_TRUE(f.ProjectOpenMemory(t.data(), t.size(), "cut.fbx")) << c.what << ": " << f.GetLastErrorString();
        EXPECT_TRUE(f.IsTruncated()) << c.what;
        EXPECT_EQ(f.GetTruncatedOffset(), c.openAt) << c.what;
        ASSERT_TRUE(f.FieldReadBegin("A")) << c.what;
        ASSERT_TRUE(f.FieldReadBlockBegin()) << c.what;
        // Only the third case has V, whose array announces 4 values and holds 2; the read still
        // succeeds with those two. The other cases take the else branch.
        if (f.FieldReadBegin("V")) {
            std::vector<double> v;
            EXPECT_TRUE(f.FieldReadArray(v));
            EXPECT_EQ(v, (std::vector<double>{1, 2})) << c.what;
            f.FieldReadEnd();
        } else {
            if (f.FieldReadBegin("B")) {
                f.FieldReadEnd();
            }
            // C comes before B in the text but is asked for after it, so this also checks that
            // lookup by name can go back. The default of -1 differs from the stored 1, so a
            // missing C would be noticed.
            EXPECT_EQ(f.FieldReadI("C", -1), 1) << c.what;
        }
        f.FieldReadBlockEnd();
        f.FieldReadEnd();
        // Reading everything above must leave the error state untouched, since truncation is
        // reported through its own flag and offset.
        EXPECT_EQ(f.GetLastErrorCode(), -1) << c.what << ": " << f.GetLastErrorString();
    }
    // A whole file is not truncated.
    const std::string whole = "; FBX 7.4.0 project file\nA: {\n B: 1\n}\n";
    fbx::KFbx g;
    g.SetFbx7Support(true);
    ASSERT_TRUE(g.ProjectOpenMemory(whole.data(), whole.size(), "whole.fbx"));
    EXPECT_FALSE(g.IsTruncated());
}

// ---- sweeps ----------------------------------------------------------------------

namespace {

// Writes the sweep fixture: nested blocks, a 300-element array, a string containing quotes and raw
// bytes. A field's own values have to be written before its block begins, and each begin needs its
// matching end in reverse order. The result is returned only after ProjectClose has finished the
// file.
std::vector<uint8_t> smallFile(bool binary, bool compress) {
    fbx::KFbx w;
    w.SetFbx7Support(true);
    w.SetCompressArrays(compress);
    std::vector<uint8_t> out;
    w.ProjectCreateMemory(&out, false, 7100, binary);
    w.ProjectWriteHeader();
    w.FieldWriteBegin("Objects");
    w.FieldWriteBlockBegin();
    w.FieldWriteBegin("Geometry");
    w.FieldWriteLL(7);
    w.FieldWriteS("Geometry::g");
    w.FieldWriteBlockBegin();
    std::vector<double> v(300);
    // Repeats 0 to 12, a pattern that compresses well, so the compressed and plain variants differ
    // clearly in their array data.
    for (size_t i = 0; i < v.size(); ++i) v[i] = double(i % 13);
    w.FieldWriteBegin("Vertices");
    w.FieldWriteArrayD(int(v.size()), v.data());
    w.FieldWriteEnd();
    w.FieldWriteBegin("P");
    w.FieldWriteS("a \"q\"");
    w.FieldWriteD(1.5);
    w.FieldWriteEnd();
    w.FieldWriteBegin("R");
    w.FieldWriteR("raw", 3);
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.ProjectClose();
    return out;
}

}  // namespace

// Cuts each fixture at every length from 0 up to one byte short of the whole. The complete file is
// checked first, so a failure on a prefix is due to the cut.
TEST(KFbxHostile, EveryPrefixReadsOrFails) {
    struct Case {
        bool binary, compress;
    } cases[] = {{true, false}, {true, true}, {false, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> full = smallFile(c.binary, c.compress);
        ASSERT_GT(full.size(), 500u);
        Outcome whole = openAndWalk(full);
        ASSERT_TRUE(whole.opened) << whole.message;
        ASSERT_EQ(whole.code, -1);
        // Text: blocks open before each offset (braces outside quoted strings).
        std::vector<int> depth(full.size() + 1, 0);
        bool quoted = false;
        for (size_t i = 0; i < full.size(); ++i) {
            const char ch = char(full[i]);
            if (ch == '"') quoted = !quoted;
            // depth[n] counts the blocks open after the first n bytes, which lines it up with the
            // prefix of length n and explains the extra element. For "A: {" depth[3] is 0 and
            // depth[4] is 1. Braces inside quotes are ignored, as they open nothing.
            depth[i + 1] = depth[i] + (!quoted && ch == '{') - (!quoted && ch == '}');
        }
        size_t failures = 0;
        for (size_t n = 0; n < full.size(); ++n) {
            std::vector<uint8_t> prefix(full.begin(), full.begin() + long(n));
            Outcome o = openAndWalk(prefix);
            if (!o.opened || o.code != -1) {
                ++failures;
                EXPECT_FALSE(o.message.empty()) << "prefix " << n;
            } else if (c.binary) {
                // Only a cut inside the footer (after the footer code) still reads.
                EXPECT_GE(n + 160, full.size()) << "prefix " << n;
            } else {
                // A text prefix cut inside a block reads, marked truncated.
                EXPECT_EQ(o.truncated, depth[n] > 0) << "prefix " << n;
            }
        }
        // Guards against a sweep that passes for the wrong reason. A binary reader that accepted
        // most cuts, or a text reader that rejected most of them, would break these bounds.
        if (c.binary) {
            EXPECT_GT(failures, full.size() / 2);
        } else {
            // Text prefixes fail only when they end inside a string or a token of a header.
            EXPECT_LT(failures, full.size() / 2);
        }
    }
}

// A flip may land in plain data and leave a valid file, so success is allowed here and no
// particular error is expected. What must hold is that the walk returns and that any failure has a
// message. The files are opened with strict off, unlike in the prefix sweep.
TEST(KFbxHostile, ByteFlipsReadOrFail) {
    for (bool binary : {true, false}) {
        std::vector<uint8_t> full = smallFile(binary, true);
        for (size_t i = 0; i < full.size(); ++i) {
            // Flips all bits, the lowest bit and the highest bit in turn, so a length or count
            // byte changes by a little as well as by a lot.
            for (uint8_t x : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
                std::vector<uint8_t> b = full;
                b[i] ^= x;
                Outcome o = openAndWalk(b, false);
                if (!o.opened || o.code != -1) {
                    EXPECT_FALSE(o.message.empty()) << i;
                }
            }
        }
    }
}

// The 64-bit record layout and big-endian files have their own header reads:
// sweep their prefixes and byte flips too, and check 64-bit fields that do not
// fit in 32 bits.
TEST(KFbxHostile, WideAndBigEndianLayoutsReadOrFail) {
    // The three combinations of byte order and record width other than the default one, which the
    // tests above cover.
    for (const Enc e : {Enc{false, true}, Enc{true, true}, Enc{true, false}}) {
        // The explicit length of 11 is needed because the name contains a zero byte, at which a
        // string built from the literal alone would stop.
        TRec a{"A", {vInt(e, 'I', 5), vStr(e, 'S', std::string("Model\0\1Cube", 11))}, {}};
        // Eight bytes of 1 make two ints that are the same in either byte order, so this array
        // needs no encoding of its own.
        TRec arr{"V", {vArrRaw(e, 'i', 2, 0, std::vector<uint8_t>(8, 1))}, {}};
        // A compressed array: the inflated elements are in the file's byte order.
        std::vector<uint8_t> plain;
        // The doubles are encoded in the file's byte order before compression, so the reader has
        // to swap after inflating, not before.
        for (double x : {1.5, -2.0, 1e300}) e.put(plain, x);
        std::vector<uint8_t> z(128);
        uLongf zn = uLongf(z.size());
        ASSERT_EQ(compress2(z.data(), &zn, plain.data(), uLong(plain.size()), 9), Z_OK);
        z.resize(zn);
        TRec packed{"P", {vArrRaw(e, 'd', 3, 1, z)}, {}};
        a.kids = {arr, rec("C", {vD(e, 2.0)}), packed};
        std::vector<uint8_t> full = buildBinary(e, e.wide ? 7500 : 7400, {a, rec("Z", {vInt(e, 'L', 9)})});
        ASSERT_TRUE(openAndWalk(full).opened) << e.be << e.wide;
        {
            fbx::KFbx f;
            f.SetFbx7Support(true);
            ASSERT_TRUE(f.ProjectOpenMemory(full.data(), full.size(), "w.fbx")) << f.GetLastErrorString();
            ASSERT_TRUE(f.FieldReadBegin("A"));
            ASSERT_TRUE(f.FieldReadBlockBegin());
            ASSERT_TRUE(f.FieldReadBegin("P"));
            std::vector<double> v;
            ASSERT_TRUE(f.FieldReadArray(v)) << f.GetLastErrorString();
            // Exact comparison is fine because the values are only stored and loaded. A missed or
            // doubled byte swap would give entirely different numbers.
            EXPECT_EQ(v, (std::vector<double>{1.5, -2.0, 1e300})) << e.be << e.wide;
        }
        for (size_t n = 0; n < full.size(); ++n) {
            Outcome o = openAndWalk(std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
            if (!o.opened || o.code != -1) {
                EXPECT_FALSE(o.message.empty()) << "prefix " << n;
            }
        }
        for (size_t i = 0; i < full.size(); ++i)
            for (uint8_t x : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
                std::vector<uint8_t> b = full;
                b[i] ^= x;
                Outcome o = openAndWalk(b, false);
                if (!o.opened || o.code != -1) {
                    EXPECT_FALSE(o.message.empty()) << i;
                }
            }
        if (!e.wide) continue;
        // End offset, value count and list length with their high words set.
        const size_t A = 27;
        // In the wide layout these three fields are 8 bytes each, at 0, 8 and 16 of the record.
        // The value 1 << 32 has a low word of zero, so a reader that narrowed it to 32 bits would
        // see a harmless-looking 0; the other two set the top bit.
        for (size_t field : {size_t(0), size_t(8), size_t(16)})
            for (uint64_t v : {uint64_t(1) << 32, uint64_t(1) << 63, ~uint64_t(0)}) {
                std::vector<uint8_t> b = full;
                uint8_t tmp[8];
                // Writes v in the file's byte order. For 1 << 32 the single 1 lands in tmp[4] when
                // little-endian and in tmp[3] when big-endian, since 8 * (7 - 3) is 32.
                for (int k = 0; k < 8; ++k) tmp[k] = uint8_t(v >> (8 * (e.be ? 7 - k : k)));
                std::memcpy(b.data() + A + field, tmp, 8);
                Outcome o = openAndWalk(b);
                // Unlike the flips above, each of these values is impossible for so small a file,
                // so corruption must be reported, and at A's own offset of 27.
                EXPECT_EQ(o.code, fbx::KFbx::eFileCorrupted) << field << " " << v << ": " << o.message;
                EXPECT_NE(o.message.find("at 27"), std::string::npos) << field << " " << v << ": " << o.message;
            }
    }
}
