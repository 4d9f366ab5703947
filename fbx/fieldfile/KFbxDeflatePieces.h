#pragma once
// Deflating one array as a single zlib stream made of pieces that are
// compressed on their own, so that strided items are packed a piece at a time
// (no packed copy of the whole array) and several threads can share one array.
// Internal to the field file; needs libdeflate.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace fbx::detail {

// Packed bytes per piece (rounded down to whole items). Fixed, so that the
// stream's bytes do not depend on how many threads made it.
constexpr size_t kDeflatePieceBytes = size_t(1) << 20;

// Bytes libdeflate is given at a time within a piece: it compresses hardly
// compressible values faster in calls of this size than in larger ones, and
// at its fastest level makes each a single block.
constexpr size_t kDeflateCallBytes = size_t(16) << 10;

// Where the only block of raw deflate output [s, s + bytes), made by
// libdeflate from `expect` bytes, ends (the bit just past it), found without
// inflating it: a stored block from its length, a block with its own codes
// from its end-of-block code, after which libdeflate writes only zero bits.
// False when the output holds more blocks or a block with fixed codes, or the
// code cannot be placed: the caller inflates it to find out.
bool DeflateSingleBlockEnd(const uint8_t* s, size_t bytes, size_t expect, uint64_t& endAt);

// Items per piece for items of `itemBytes` bytes (at least one).
uint64_t DeflatePieceItems(uint64_t itemBytes);

// The most bytes DeflatePieces can emit for `count` items of `itemBytes`;
// `compressor` is any libdeflate compressor (its bound does not depend on the
// level).
size_t DeflatePiecesBound(void* compressor, uint64_t count, uint64_t itemBytes);

// Items made on request instead of read from memory: writes items first ..
// first + n - 1, packed, at `to`. Called from any thread, several at once.
using PieceFill = std::function<void(uint64_t first, uint64_t n, uint8_t* to)>;

// A thread's compressors and buffers, kept by a writer between arrays.
class DeflatePieceWorker;
struct DeflatePieceWorkerDeleter {
    void operator()(DeflatePieceWorker* w) const;
};
using DeflatePieceWorkerPtr = std::unique_ptr<DeflatePieceWorker, DeflatePieceWorkerDeleter>;
DeflatePieceWorkerPtr MakeDeflatePieceWorker();

// Deflates `count` items of `itemBytes` bytes each, `step` bytes apart from
// `src` (or made by `fill` when given), at `level`, into one zlib stream: the
// zlib header, then each piece's calls of kDeflateCallBytes, each compressed
// with an empty window and ending on a byte boundary (its last block not final
// and followed by an empty stored block, as a zlib sync flush ends), then the
// Adler-32 of all the packed bytes. Up to `workers`
// threads (the caller's included, with `mine` when given) compress pieces at
// once; `emit` gets the stream's bytes in order, one call at a time, from any
// of them. False when compressing failed or `emit` returned false; emitting
// stops then. With `helpersBusy`, a count shared by the calls running at
// once, the threads this call adds count there, and it adds none while
// `workers` - 1 are already counted.
bool DeflatePieces(const uint8_t* src, uint64_t count, uint64_t itemBytes, uint64_t step, int level, int workers,
                   const std::function<bool(const uint8_t*, size_t)>& emit, DeflatePieceWorker* mine = nullptr,
                   std::atomic<int>* helpersBusy = nullptr, const PieceFill* fill = nullptr);

}  // namespace fbx::detail
