// One zlib stream from pieces deflated on their own. libdeflate compresses a
// whole buffer at a time and always ends with a final block; zlib's inflate,
// stopping at each block boundary, tells where that block begins and where it
// ends, so its final flag can be cleared and an empty stored block appended:
// the piece then ends on a byte boundary and the next one follows it in the
// same stream, as after a zlib sync flush.

#include "fbx/fieldfile/KFbxDeflatePieces.h"

#if defined(FBX_HAVE_LIBDEFLATE)

#include <zlib.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fbx/fieldfile/KFbxImpl.h"

namespace fbx::detail {

namespace {

// Bytes an unfinished piece may grow by: a byte completing the empty stored
// block's header, then its length and inverted length.
constexpr size_t kJoinBytes = 5;

// zlib header for a level, as zlib writes it (the level field only informs).
void zlibHeader(int level, uint8_t out[2]) {
    out[0] = 0x78;
    out[1] = level < 2 ? 0x01 : level < 6 ? 0x5e : level == 6 ? 0x9c : 0xda;
}

struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<uint64_t> next{0};  // the next piece to take
    uint64_t emitted = 0;           // pieces whose bytes are out
    bool failed = false;
    uint32_t adler = 1;
};

// One thread's tools: its compressor, the walker over its output, and its
// buffers (packed items, compressed piece, inflated bytes thrown away).
struct Worker {
    libdeflate_compressor* compressor = nullptr;
    z_stream walker{};
    bool walkerReady = false;
    KFbxRawBuffer packed, out;
    std::unique_ptr<uint8_t[]> scratch;
    static constexpr size_t kScratch = size_t(256) << 10;

    ~Worker() {
        if (compressor) libdeflate_free_compressor(compressor);
        if (walkerReady) inflateEnd(&walker);
    }

    // Makes the compressed piece [out, out + got) of `expect` bytes joinable:
    // its final block made not-final and an empty stored block after it.
    // False when the piece does not inflate to exactly `expect` bytes.
    bool makeJoinable(size_t& got, size_t expect) {
        if (!walkerReady) {
            if (inflateInit2(&walker, -15) != Z_OK) return false;
            walkerReady = true;
            scratch.reset(new (std::nothrow) uint8_t[kScratch]);
            if (!scratch) return false;
        } else if (inflateReset(&walker) != Z_OK) {
            return false;
        }
        uint8_t* s = out.data();
        walker.next_in = s;
        walker.avail_in = uInt(got);
        uint64_t finalAt = 0;  // bit where the last block's header starts
        uint64_t endAt = UINT64_MAX;  // bit just past its end-of-block code
        size_t inflated = 0;
        for (;;) {
            walker.next_out = scratch.get();
            walker.avail_out = uInt(kScratch);
            const int r = inflate(&walker, Z_BLOCK);
            inflated += kScratch - walker.avail_out;
            const uint64_t bit = uint64_t(walker.next_in - s) * 8 - uint64_t(walker.data_type & 7);
            if (r == Z_STREAM_END) break;
            if (r != Z_OK) return false;
            // At a block boundary: after the last block, its end; after any
            // other, the start of the next one.
            if (walker.data_type & 128) {
                if (walker.data_type & 64)
                    endAt = bit;
                else
                    finalAt = bit;
            }
        }
        if (endAt == UINT64_MAX || walker.avail_in != 0 || inflated != expect || (endAt + 7) / 8 != got) return false;
        s[finalAt / 8] &= uint8_t(~(1u << (finalAt % 8)));
        const unsigned used = unsigned(endAt % 8);  // bits of the last byte in use (0: all)
        if (used) s[got - 1] &= uint8_t((1u << used) - 1);
        // The stored block's three header bits (all zero) fit in the last
        // byte's free bits, or take one more byte; it then ends on a byte.
        if (used == 0 || used > 5) s[got++] = 0;
        static constexpr uint8_t kEmptyStored[4] = {0x00, 0x00, 0xff, 0xff};
        std::memcpy(s + got, kEmptyStored, 4);
        got += 4;
        return true;
    }
};

void work(Shared& sh, const uint8_t* src, uint64_t count, uint64_t itemBytes, uint64_t step, int level,
          const std::function<bool(const uint8_t*, size_t)>& emit) {
    Worker w;
    const uint64_t perPiece = DeflatePieceItems(itemBytes);
    const uint64_t pieces = (count + perPiece - 1) / perPiece;
    const bool strided = step != itemBytes;
    for (;;) {
        const uint64_t k = sh.next.fetch_add(1, std::memory_order_relaxed);
        if (k >= pieces) return;
        const uint64_t first = k * perPiece;
        const uint64_t n = std::min(perPiece, count - first);
        const size_t bytes = size_t(n * itemBytes);
        const bool last = k + 1 == pieces;
        size_t got = 0;
        uint32_t adler = 0;
        if (!w.compressor) w.compressor = libdeflate_alloc_compressor(level);
        const size_t bound = w.compressor ? libdeflate_deflate_compress_bound(w.compressor, bytes) + kJoinBytes : 0;
        bool ok = w.compressor && w.out.Get(bound) && (!strided || w.packed.Get(bytes));
        const uint8_t* in = src + first * step;
        if (ok && strided) {
            uint8_t* to = w.packed.data();
            for (uint64_t i = 0; i < n; ++i, to += itemBytes, in += step) std::memcpy(to, in, size_t(itemBytes));
            in = w.packed.data();
        }
        if (ok) {
            got = libdeflate_deflate_compress(w.compressor, in, bytes, w.out.data(), bound - kJoinBytes);
            ok = got != 0 && (last || w.makeJoinable(got, bytes));
            adler = libdeflate_adler32(1, in, bytes);
        }
        // Pieces go out in order: wait for the one before this one.
        std::unique_lock<std::mutex> lock(sh.m);
        sh.cv.wait(lock, [&] { return sh.emitted == k || sh.failed; });
        if (sh.failed) return;
        if (ok && k == 0) {
            uint8_t hdr[2];
            zlibHeader(level, hdr);
            ok = emit(hdr, 2);
        }
        if (ok) ok = emit(w.out.data(), got);
        if (ok) {
            sh.adler = uint32_t(adler32_combine(sh.adler, adler, z_off_t(bytes)));
            if (last) {
                const uint8_t tail[4] = {uint8_t(sh.adler >> 24), uint8_t(sh.adler >> 16), uint8_t(sh.adler >> 8),
                                         uint8_t(sh.adler)};
                ok = emit(tail, 4);
            }
        }
        if (!ok) sh.failed = true;
        ++sh.emitted;
        sh.cv.notify_all();
        if (!ok) return;
    }
}

}  // namespace

uint64_t DeflatePieceItems(uint64_t itemBytes) {
    return std::max<uint64_t>(1, kDeflatePieceBytes / std::max<uint64_t>(itemBytes, 1));
}

size_t DeflatePiecesBound(uint64_t count, uint64_t itemBytes) {
    const uint64_t perPiece = DeflatePieceItems(itemBytes);
    const uint64_t pieces = (count + perPiece - 1) / perPiece;
    // libdeflate's bound for a piece, taken for every piece as for a full one.
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    const size_t piece = c ? libdeflate_deflate_compress_bound(c, size_t(perPiece * itemBytes)) : 0;
    if (c) libdeflate_free_compressor(c);
    if (!piece) return 0;
    return size_t(pieces) * (piece + kJoinBytes) + 6;
}

bool DeflatePieces(const uint8_t* src, uint64_t count, uint64_t itemBytes, uint64_t step, int level, int workers,
                   const std::function<bool(const uint8_t*, size_t)>& emit) {
    if (count == 0 || itemBytes == 0) return false;
    const uint64_t perPiece = DeflatePieceItems(itemBytes);
    const uint64_t pieces = (count + perPiece - 1) / perPiece;
    Shared sh;
    std::vector<std::thread> helpers;
    const uint64_t want = std::min<uint64_t>(uint64_t(std::max(workers, 1)), pieces);
    for (uint64_t i = 1; i < want; ++i) {
        try {
            helpers.emplace_back(work, std::ref(sh), src, count, itemBytes, step, level, std::cref(emit));
        } catch (...) {
            break;  // fewer threads: the pieces are shared among those there are
        }
    }
    work(sh, src, count, itemBytes, step, level, emit);
    for (auto& t : helpers) t.join();
    return !sh.failed && sh.emitted == pieces;
}

}  // namespace fbx::detail

#endif  // FBX_HAVE_LIBDEFLATE
