// Where a libdeflate call's only block ends, found from its end-of-block
// code, must be where zlib's inflate finds it; anything it cannot place is
// left to the caller's walk, and no input makes it read out of bounds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fbx/fieldfile/KFbxDeflatePieces.h"

#if defined(FBX_HAVE_LIBDEFLATE)
#include <libdeflate.h>

namespace {

struct Walked {
    int blocks = 0;
    uint64_t endAt = 0;  // bit just past the last block
    bool ok = false;
};

// The blocks of raw deflate data and where the last ends, as zlib finds them.
Walked Walk(const std::vector<uint8_t>& s, size_t expect) {
    Walked w;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return w;
    std::vector<uint8_t> out(expect + 64);
    z.next_in = const_cast<uint8_t*>(s.data());
    z.avail_in = uInt(s.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    for (;;) {
        const int r = inflate(&z, Z_BLOCK);
        if (r == Z_STREAM_END) {
            w.ok = z.total_out == expect && w.endAt != 0;
            break;
        }
        if (r != Z_OK) break;
        // Stopped at a block boundary: past the last block, or before the
        // header of another.
        const uint64_t bit = uint64_t(z.next_in - s.data()) * 8 - uint64_t(z.data_type & 7);
        if (z.data_type & 128) {
            if (z.data_type & 64)
                w.endAt = bit;
            else if (bit > 0)
                ++w.blocks;
        }
    }
    ++w.blocks;  // the last one
    inflateEnd(&z);
    return w;
}

std::vector<uint8_t> Values(int kind, size_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    uint32_t x = seed;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        switch (kind) {
            case 0: v[i] = 0; break;                                   // zeros
            case 1: v[i] = uint8_t(x >> 24); break;                    // noise: stored
            case 2: v[i] = uint8_t((i / 4) * 7 % 251 >> (i % 4)); break;  // small integers
            case 3: v[i] = "a quick brown fox "[i % 18]; break;        // text
            default: break;
        }
    }
    if (kind == 4) {  // a smooth surface's normals, hardly compressible
        for (size_t i = 0; i + 8 <= bytes; i += 8) {
            const double d = std::sin(double(i + seed) * 1e-4) + 0.3 * std::cos(double(i) * 3.1e-3);
            std::memcpy(v.data() + i, &d, 8);
        }
    }
    return v;
}

}  // namespace

TEST(KFbxDeflatePieces, SingleBlockEndsWhereInflateFindsThem) {
    int placed = 0, placedFastest = 0, fastestCalls = 0;
    for (int level : {1, 3, 6, 9, 12}) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        ASSERT_NE(c, nullptr);
        for (int kind = 0; kind < 5; ++kind) {
            for (size_t bytes : {size_t(1), size_t(40), size_t(1000), size_t(5000), size_t(9999),
                                 fbx::detail::kDeflateCallBytes - 8, fbx::detail::kDeflateCallBytes}) {
                for (uint32_t seed = 1; seed <= 3; ++seed) {
                    const std::vector<uint8_t> in = Values(kind, bytes, seed);
                    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, bytes));
                    out.resize(libdeflate_deflate_compress(c, in.data(), bytes, out.data(), out.size()));
                    ASSERT_FALSE(out.empty());
                    const Walked w = Walk(out, bytes);
                    ASSERT_TRUE(w.ok);
                    uint64_t endAt = 0;
                    const bool found = fbx::detail::DeflateSingleBlockEnd(out.data(), out.size(), bytes, endAt);
                    if (found) {
                        ++placed;
                        EXPECT_EQ(w.blocks, 1) << "level " << level << ", kind " << kind << ", " << bytes << " bytes";
                        EXPECT_EQ(endAt, w.endAt) << "level " << level << ", kind " << kind << ", " << bytes << " bytes";
                    }
                    // A wrong size is never taken for a stored block's.
                    EXPECT_FALSE(kind == 1 && fbx::detail::DeflateSingleBlockEnd(out.data(), out.size(), bytes + 1, endAt));
                    if (level == 1 && bytes >= 5000) {
                        ++fastestCalls;
                        placedFastest += found;
                    }
                }
            }
        }
        libdeflate_free_compressor(c);
    }
    // At the fastest level (the writer's default) a call of a few kilobytes is
    // one block and is placed without inflating it; at higher levels most are.
    EXPECT_EQ(placedFastest, fastestCalls);
    EXPECT_GT(placed, 300);
}

TEST(KFbxDeflatePieces, BrokenOutputIsNeverPlacedOutOfBounds) {
    // Cut short, bits flipped, or noise: the answer is false or a bit inside
    // the bytes given, never a read past them (the sanitizers watch).
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    ASSERT_NE(c, nullptr);
    const std::vector<uint8_t> in = Values(2, 8000, 5);
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, in.size()));
    out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    uint32_t x = 3;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> s = out;
        x = x * 1103515245u + 12345u;
        if (round % 3 == 0) {
            s.resize(x % s.size());
        } else if (round % 3 == 1) {
            s[x % s.size()] ^= uint8_t(1u << (x >> 28) % 8);
        } else {
            for (uint8_t& b : s) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
            s[0] |= 1;
        }
        std::vector<uint8_t> exact(s.begin(), s.end());  // no slack after the bytes
        uint64_t endAt = 0;
        if (fbx::detail::DeflateSingleBlockEnd(exact.data(), exact.size(), in.size(), endAt)) {
            EXPECT_LE(endAt, uint64_t(exact.size()) * 8);
            EXPECT_GT(endAt, uint64_t(exact.size() - 1) * 8);
        }
    }
}

#else

TEST(KFbxDeflatePieces, SingleBlockEndsWhereInflateFindsThem) { GTEST_SKIP() << "built without libdeflate"; }

#endif
