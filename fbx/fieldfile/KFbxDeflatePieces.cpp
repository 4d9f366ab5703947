// One zlib stream from pieces deflated on their own.
//
// libdeflate compresses a whole buffer at a time and always ends with a final
// block. Each piece is compressed in calls of a few kilobytes, which libdeflate
// makes faster than large ones and, at its fastest level, as a single block:
// where that block ends is found from its end-of-block code, or else by
// walking it with zlib's inflate, which stops at each block boundary. The
// final flag is then cleared and an empty stored block appended, so the call's
// output ends on a byte boundary and the next follows it in the same stream,
// as after a zlib sync flush.

#include "fbx/fieldfile/KFbxDeflatePieces.h"

#include <zlib.h>

#if defined(FBX_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "fbx/fieldfile/KFbxImpl.h"

namespace fbx::detail {

namespace {

// Bits of a deflate stream, least significant first, as deflate packs them;
// zeros past the end, which is then noted.
class BitReader {
public:
    BitReader(const uint8_t* s, size_t bytes) : s_(s), bytes_(bytes) {}
    bool ok() const { return ok_; }
    uint64_t pos() const { return pos_; }
    // The next bits, at least 56 of them (zeros past the end), not taken.
    uint64_t peek() const {
        const uint64_t at = pos_ / 8;
        uint64_t w = 0;
        if (at + 8 <= bytes_) {
            std::memcpy(&w, s_ + at, 8);
            if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        } else {
            for (unsigned i = 0; at + i < bytes_; ++i) w |= uint64_t(s_[at + i]) << (8 * i);
        }
        return w >> (pos_ % 8);
    }
    void skip(unsigned n) {
        pos_ += n;
        if (pos_ > uint64_t(bytes_) * 8) ok_ = false;
    }
    unsigned get(unsigned n) {
        const unsigned v = unsigned(peek() & ((uint64_t(1) << n) - 1));
        skip(n);
        return v;
    }

private:
    const uint8_t* s_;
    size_t bytes_;
    uint64_t pos_ = 0;
    bool ok_ = true;
};

// The code of a block header's code lengths (at most 7 bits a code), decoded
// by one look-up of the next 7 bits.
struct LengthCode {
    uint16_t entry[128] = {};  // symbol | bits << 8; 0 where no code starts
    void build(const uint8_t lengths[19]) {
        unsigned count[8] = {}, next[8] = {};
        for (unsigned i = 0; i < 19; ++i) ++count[lengths[i]];
        count[0] = 0;
        for (unsigned len = 1, code = 0; len < 8; ++len) next[len] = code = (code + count[len - 1]) << 1;
        for (unsigned sym = 0; sym < 19; ++sym) {
            const unsigned len = lengths[sym];
            if (!len) continue;
            const unsigned code = next[len]++;
            if (code >> len) continue;  // more codes than the lengths allow
            unsigned rev = 0;  // codes go out most significant bit first
            for (unsigned i = 0; i < len; ++i) rev |= ((code >> i) & 1u) << (len - 1 - i);
            for (unsigned fill = rev; fill < 128; fill += 1u << len) entry[fill] = uint16_t(sym | len << 8);
        }
    }
    int decode(BitReader& in) const {
        const unsigned e = entry[in.peek() & 127];
        if (!(e >> 8)) return -1;
        in.skip(e >> 8);
        return int(e & 0xff);
    }
};

}  // namespace

bool DeflateSingleBlockEnd(const uint8_t* s, size_t bytes, size_t expect, uint64_t& endAt) {
    if (bytes == 0 || !(s[0] & 1)) return false;  // not the only block
    const unsigned type = (s[0] >> 1) & 3u;
    if (type == 0) {
        // Stored: three header bits, the rest of the byte, then the length.
        if (bytes < 5) return false;
        const size_t len = size_t(s[1]) | size_t(s[2]) << 8;
        const size_t nlen = size_t(s[3]) | size_t(s[4]) << 8;
        if ((len ^ nlen) != 0xffff || len != expect || bytes != 5 + len) return false;
        endAt = uint64_t(bytes) * 8;
        return true;
    }
    if (type != 2) return false;  // a fixed code's end-of-block code is all zeros
    BitReader in(s, bytes);
    in.get(3);
    const unsigned nlit = in.get(5) + 257, ndist = in.get(5) + 1, nlen = in.get(4) + 4;
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t lengths[320] = {};
    for (unsigned i = 0; i < nlen; ++i) lengths[kOrder[i]] = uint8_t(in.get(3));
    LengthCode lenCode;
    lenCode.build(lengths);
    if (nlit > 286 || ndist > 30) return false;
    std::memset(lengths, 0, sizeof lengths);
    for (unsigned i = 0; i < nlit + ndist && in.ok();) {
        const int sym = lenCode.decode(in);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[i++] = uint8_t(sym);
            continue;
        }
        unsigned rep, value = 0;
        if (sym == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            rep = 3 + in.get(2);
        } else if (sym == 17) {
            rep = 3 + in.get(3);
        } else {
            rep = 11 + in.get(7);
        }
        if (i + rep > nlit + ndist) return false;
        while (rep--) lengths[i++] = uint8_t(value);
    }
    if (!in.ok()) return false;
    // The end-of-block code (symbol 256) as canonical codes assign it.
    const unsigned L = lengths[256];
    if (L == 0) return false;
    unsigned perLength[16] = {};
    for (unsigned i = 0; i < nlit; ++i) ++perLength[lengths[i]];
    perLength[0] = 0;
    unsigned code = 0;
    for (unsigned len = 1; len <= L; ++len) code = (code + perLength[len - 1]) << 1;
    for (unsigned i = 0; i < 256; ++i) code += lengths[i] == L;
    // Its bits go out most significant first; past them libdeflate writes only
    // zeros, so its last set bit is the stream's.
    int lastOne = -1;
    for (unsigned i = 0; i < L; ++i)
        if ((code >> (L - 1 - i)) & 1u) lastOne = int(i);
    if (lastOne < 0) return false;
    size_t b = bytes;
    while (b > 0 && s[b - 1] == 0 && bytes - b < 3) --b;
    if (b == 0 || s[b - 1] == 0) return false;
    const uint64_t lastSet = uint64_t(b - 1) * 8 + uint64_t(31 - __builtin_clz(unsigned(s[b - 1])));
    const uint64_t end = lastSet + 1 + (L - 1 - unsigned(lastOne));
    if (end > uint64_t(bytes) * 8 || end <= uint64_t(bytes - 1) * 8 || end < in.pos() + L) return false;
    // The code is where it should be.
    for (unsigned i = 0; i < L; ++i) {
        const uint64_t at = end - L + i;
        if (((s[at / 8] >> (at % 8)) & 1u) != ((code >> (L - 1 - i)) & 1u)) return false;
    }
    endAt = end;
    return true;
}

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

    // Compresses one piece into out(), in calls of kDeflateCallBytes; `last`
    // ends the stream there, any other call's output ends on a byte boundary
    // with a non-final block. The size, or 0 on failure.
    size_t compress(const uint8_t* in, size_t bytes, bool last, int level) {
        if (!compressor_ || level_ != level) {
            if (compressor_) libdeflate_free_compressor(compressor_);
            compressor_ = libdeflate_alloc_compressor(level);
            level_ = level;
        }
        if (!compressor_) return 0;
        const size_t calls = (bytes + kDeflateCallBytes - 1) / kDeflateCallBytes;
        const size_t callBound =
            libdeflate_deflate_compress_bound(compressor_, std::min(bytes, kDeflateCallBytes)) + kJoinBytes;
        if (!out_.Get(calls * callBound)) return 0;
        size_t at = 0;
        for (size_t c = 0; c < calls; ++c) {
            const size_t from = c * kDeflateCallBytes, n = std::min(kDeflateCallBytes, bytes - from);
            uint8_t* o = out_.data() + at;
            size_t got = libdeflate_deflate_compress(compressor_, in + from, n, o, callBound - kJoinBytes);
            if (got == 0 || (!(last && c + 1 == calls) && !makeJoinable(o, got, n))) return 0;
            at += got;
        }
        return at;
    }

    const uint8_t* out() const { return out_.data(); }

private:

    // Makes the libdeflate output [s, s + got) of `expect` bytes joinable: its
    // final block made not final and an empty stored block after it. False
    // when that block cannot be found (a walk also finds it false when the
    // output does not inflate to exactly `expect` bytes).
    bool makeJoinable(uint8_t* s, size_t& got, size_t expect) {
        uint64_t finalAt = 0;  // bit where the last block's header starts
        uint64_t endAt = 0;    // bit just past its end-of-block code
        if (!DeflateSingleBlockEnd(s, got, expect, endAt) && !walk(s, got, expect, finalAt, endAt)) return false;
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

    // Finds the last block's header and end by inflating [s, s + got).
    bool walk(const uint8_t* s, size_t got, size_t expect, uint64_t& finalAt, uint64_t& endAt) {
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
        walker_.next_in = const_cast<uint8_t*>(s);
        walker_.avail_in = uInt(got);
        endAt = UINT64_MAX;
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
        return endAt != UINT64_MAX && walker_.avail_in == 0 && inflated == expect && (endAt + 7) / 8 == got;
    }

    static constexpr size_t kScratch = kDeflateCallBytes;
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
    const uint64_t pieceBytes = std::min(count, perPiece) * itemBytes;
    const uint64_t calls = (pieceBytes + kDeflateCallBytes - 1) / kDeflateCallBytes;
    auto* c = static_cast<libdeflate_compressor*>(compressor);
    const size_t call = libdeflate_deflate_compress_bound(c, size_t(std::min<uint64_t>(pieceBytes, kDeflateCallBytes)));
    return size_t(pieces * calls) * (call + kJoinBytes) + 6;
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
