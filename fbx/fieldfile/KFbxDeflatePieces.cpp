// One zlib stream from pieces deflated on their own.
//
// libdeflate compresses a whole buffer at a time and always ends with a final
// block; zlib's inflate, stopping at each block boundary, tells where
// that block begins and where it ends, so its final flag can be cleared and an
// empty stored block appended: the piece then ends on a byte boundary and the
// next one follows it in the same stream, as after a zlib sync flush.

#include "fbx/fieldfile/KFbxDeflatePieces.h"

#include <zlib.h>

#if defined(FBX_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "fbx/fieldfile/KFbxImpl.h"

namespace fbx::detail {

#if defined(FBX_HAVE_LIBDEFLATE)

namespace {

// Bytes an unfinished libdeflate piece may grow by: a byte completing the
// empty stored block's header, then its length and inverted length.
constexpr size_t kJoinBytes = 5;

// zlib header for a level, as zlib writes it (the level field only informs).
void zlibHeader(int level, uint8_t out[2]) {
    out[0] = 0x78;
    out[1] = level < 2 ? 0x01 : level < 6 ? 0x5e : level == 6 ? 0x9c : 0xda;
}

}  // namespace

// One thread's compressor, the walker over libdeflate's output, and the
// buffers (packed items, compressed piece, inflated bytes thrown away).
class DeflatePieceWorker {
public:
    ~DeflatePieceWorker() {
        if (compressor_) libdeflate_free_compressor(compressor_);
        if (walkerReady_) inflateEnd(&walker_);
    }

    // Items first .. first + n - 1, packed (when strided) or made (by `fill`)
    // in this worker's buffer; the bytes to compress, or null when memory is
    // refused.
    const uint8_t* pack(const uint8_t* src, uint64_t first, uint64_t n, uint64_t itemBytes, uint64_t step,
                        const PieceFill* fill) {
        if (!fill && step == itemBytes) return src + first * step;
        uint8_t* to = packed_.Get(size_t(n * itemBytes));
        if (!to) return nullptr;
        if (fill) {
            (*fill)(first, n, to);
            return to;
        }
        const uint8_t* from = src + first * step;
        for (uint64_t i = 0; i < n; ++i, to += itemBytes, from += step) std::memcpy(to, from, size_t(itemBytes));
        return packed_.data();
    }

    // Compresses one piece into out(); `last` ends the stream there, any
    // other piece ends on a byte boundary with a non-final block. The size,
    // or 0 on failure.
    size_t compress(const uint8_t* in, size_t bytes, bool last, int level) {
        if (!compressor_ || level_ != level) {
            if (compressor_) libdeflate_free_compressor(compressor_);
            compressor_ = libdeflate_alloc_compressor(level);
            level_ = level;
        }
        if (!compressor_) return 0;
        const size_t bound = libdeflate_deflate_compress_bound(compressor_, bytes) + kJoinBytes;
        if (!out_.Get(bound)) return 0;
        size_t got = libdeflate_deflate_compress(compressor_, in, bytes, out_.data(), bound - kJoinBytes);
        if (got == 0 || (!last && !makeJoinable(got, bytes))) return 0;
        return got;
    }

    const uint8_t* out() const { return out_.data(); }

private:

    // Makes the libdeflate piece [out, out + got) of `expect` bytes joinable:
    // its final block made not final and an empty stored block after it.
    // False when the piece does not inflate to exactly `expect` bytes.
    bool makeJoinable(size_t& got, size_t expect) {
        if (!walkerReady_) {
            if (inflateInit2(&walker_, -15) != Z_OK) return false;
            walkerReady_ = true;
        } else if (inflateReset(&walker_) != Z_OK) {
            return false;
        }
        if (!scratch_) {
            scratch_.reset(new (std::nothrow) uint8_t[kScratch]);
            if (!scratch_) return false;
        }
        uint8_t* s = out_.data();
        walker_.next_in = s;
        walker_.avail_in = uInt(got);
        uint64_t finalAt = 0;         // bit where the last block's header starts
        uint64_t endAt = UINT64_MAX;  // bit just past its end-of-block code
        size_t inflated = 0;
        for (;;) {
            walker_.next_out = scratch_.get();
            walker_.avail_out = uInt(kScratch);
            const int r = inflate(&walker_, Z_BLOCK);
            inflated += kScratch - walker_.avail_out;
            const uint64_t bit = uint64_t(walker_.next_in - s) * 8 - uint64_t(walker_.data_type & 7);
            if (r == Z_STREAM_END) break;
            if (r != Z_OK) return false;
            // At a block boundary: after the last block, its end; after any
            // other, the start of the next one.
            if (walker_.data_type & 128) {
                if (walker_.data_type & 64)
                    endAt = bit;
                else
                    finalAt = bit;
            }
        }
        if (endAt == UINT64_MAX || walker_.avail_in != 0 || inflated != expect || (endAt + 7) / 8 != got) return false;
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

    static constexpr size_t kScratch = size_t(256) << 10;
    libdeflate_compressor* compressor_ = nullptr;
    int level_ = -1;
    z_stream walker_{};
    bool walkerReady_ = false;
    KFbxRawBuffer packed_, out_;
    std::unique_ptr<uint8_t[]> scratch_;
};

namespace {

struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<uint64_t> next{0};  // the next piece to take
    uint64_t emitted = 0;           // pieces whose bytes are out
    bool failed = false;
    uint32_t adler = 1;
};

// Compresses pieces until none is left; `between` (the calling thread's)
// runs after each.
void work(Shared& sh, DeflatePieceWorker& w, const uint8_t* src, uint64_t count, uint64_t itemBytes, uint64_t step,
          const PieceFill* fill, int level, const std::function<bool(const uint8_t*, size_t)>& emit,
          const std::function<void()>* between = nullptr) {
    const uint64_t perPiece = DeflatePieceItems(itemBytes);
    const uint64_t pieces = (count + perPiece - 1) / perPiece;
    for (;;) {
        const uint64_t k = sh.next.fetch_add(1, std::memory_order_relaxed);
        if (k >= pieces) return;
        const uint64_t first = k * perPiece;
        const uint64_t n = std::min(perPiece, count - first);
        const size_t bytes = size_t(n * itemBytes);
        const bool last = k + 1 == pieces;
        const uint8_t* in = w.pack(src, first, n, itemBytes, step, fill);
        const size_t got = in ? w.compress(in, bytes, last, level) : 0;
        const uint32_t adler = got ? libdeflate_adler32(1, in, bytes) : 0;
        bool ok = got != 0;
        // Pieces go out in order: wait for the one before this one.
        std::unique_lock<std::mutex> lock(sh.m);
        sh.cv.wait(lock, [&] { return sh.emitted == k || sh.failed; });
        if (sh.failed) return;
        if (ok && k == 0) {
            uint8_t hdr[2];
            zlibHeader(level, hdr);
            ok = emit(hdr, 2);
        }
        if (ok) ok = emit(w.out(), got);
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
        lock.unlock();
        if (between) (*between)();
    }
}

}  // namespace

size_t DeflatePiecesBound(void* compressor, uint64_t count, uint64_t itemBytes) {
    const uint64_t perPiece = DeflatePieceItems(itemBytes);
    const uint64_t pieces = (count + perPiece - 1) / perPiece;
    auto* c = static_cast<libdeflate_compressor*>(compressor);
    const size_t piece = libdeflate_deflate_compress_bound(c, size_t(std::min(count, perPiece) * itemBytes));
    return size_t(pieces) * (piece + kJoinBytes) + 6;
}

bool DeflatePieces(const uint8_t* src, uint64_t count, uint64_t itemBytes, uint64_t step, int level, int workers,
                   const std::function<bool(const uint8_t*, size_t)>& emit, DeflatePieceWorker* mine,
                   std::atomic<int>* helpersBusy, const PieceFill* fill) {
    if (count == 0 || itemBytes == 0 || (!src && !fill)) return false;
    const uint64_t perPiece = DeflatePieceItems(itemBytes);
    const uint64_t pieces = (count + perPiece - 1) / perPiece;
    Shared sh;
    DeflatePieceWorkerPtr own;
    if (!mine) {
        own = MakeDeflatePieceWorker();
        if (!own) return false;
        mine = own.get();
    }
    std::vector<std::thread> helpers;
    const int limit = std::max(workers, 1) - 1;  // helpers at once, all calls together
    const uint64_t want = std::min<uint64_t>(uint64_t(limit), pieces - 1);
    // One more helper while pieces are left to take and the shared count has
    // room; tried again after each piece of this thread's, as other arrays'
    // helpers finish.
    bool spawnFailed = false;
    const auto addHelper = [&]() -> bool {
        if (spawnFailed || helpers.size() >= want || sh.next.load(std::memory_order_relaxed) + 1 >= pieces) return false;
        if (helpersBusy) {
            int busy = helpersBusy->load();
            bool taken = false;
            while (busy < limit && !(taken = helpersBusy->compare_exchange_weak(busy, busy + 1))) {
            }
            if (!taken) return false;
        }
        try {
            helpers.emplace_back([&] {
                DeflatePieceWorker w;
                work(sh, w, src, count, itemBytes, step, fill, level, emit);
                if (helpersBusy) helpersBusy->fetch_sub(1);
            });
        } catch (...) {
            if (helpersBusy) helpersBusy->fetch_sub(1);
            spawnFailed = true;  // fewer threads: the pieces are shared among those there are
            return false;
        }
        return true;
    };
    while (addHelper()) {
    }
    const std::function<void()> topUp = [&] {
        while (addHelper()) {
        }
    };
    work(sh, *mine, src, count, itemBytes, step, fill, level, emit, &topUp);
    for (auto& t : helpers) t.join();
    return !sh.failed && sh.emitted == pieces;
}

#else  // no libdeflate: nothing is deflated in pieces

class DeflatePieceWorker {};

#endif  // FBX_HAVE_LIBDEFLATE

uint64_t DeflatePieceItems(uint64_t itemBytes) {
    return std::max<uint64_t>(1, kDeflatePieceBytes / std::max<uint64_t>(itemBytes, 1));
}

void DeflatePieceWorkerDeleter::operator()(DeflatePieceWorker* w) const { delete w; }

DeflatePieceWorkerPtr MakeDeflatePieceWorker() { return DeflatePieceWorkerPtr(new (std::nothrow) DeflatePieceWorker); }

}  // namespace fbx::detail
