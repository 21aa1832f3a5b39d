// The size of the blocks in which splitting, merging and counting stream
// their files. Tests make it tiny, so that every block edge falls inside a
// sequence, between a CR and its LF, or inside a mark, on fixtures of a few
// bytes.
#pragma once

#include <cstddef>

namespace kelvaro {

// At least 4 bytes (room for any mark) and even (whole UTF-16 units).
std::size_t StreamBlockBytes();

// Sets the block size for what runs from now on; 0 restores the default.
// Odd sizes and sizes below 4 are raised to the next that holds.
void SetStreamBlockBytesForTesting(std::size_t bytes);

}  // namespace kelvaro
