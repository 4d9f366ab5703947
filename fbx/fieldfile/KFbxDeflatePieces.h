#pragma once
// Deflating one large array as a single zlib stream made of pieces that are
// compressed on their own, so that strided items are packed a piece at a time
// (no packed copy of the whole array) and several threads can share one array.
// Internal to the field file; needs libdeflate.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace fbx::detail {

// Packed bytes per piece (rounded down to whole items). Fixed, so that the
// stream's bytes do not depend on how many threads made it.
constexpr size_t kDeflatePieceBytes = size_t(1) << 20;

// Items per piece for items of `itemBytes` bytes (at least one).
uint64_t DeflatePieceItems(uint64_t itemBytes);

// The most bytes DeflatePieces can emit for `count` items of `itemBytes`.
size_t DeflatePiecesBound(uint64_t count, uint64_t itemBytes);

// Deflates `count` items of `itemBytes` bytes each, `step` bytes apart from
// `src`, at `level`, into one zlib stream: the zlib header, then each piece
// compressed with an empty window and ending on a byte boundary (its last
// block made not-final and followed by an empty stored block, as a zlib sync
// flush ends), then the Adler-32 of all the packed bytes. Up to `workers`
// threads (the caller's included) compress pieces at once; `emit` gets the
// stream's bytes in order, one call at a time, from any of them. False when
// compressing failed or `emit` returned false; emitting stops then.
bool DeflatePieces(const uint8_t* src, uint64_t count, uint64_t itemBytes, uint64_t step, int level, int workers,
                   const std::function<bool(const uint8_t*, size_t)>& emit);

}  // namespace fbx::detail
