#pragma once
// The node database's checksums and data-block encodings: the CRC of
// pages, blocks and the header, the block signature, and the "permute"
// and "cyclic" encodings of external data blocks.

#include "pst_format.h"

#include <cstddef>
#include <cstdint>

namespace pstwriter {

/// CRC-32 (reflected, polynomial 0xEDB88320) with no pre- or post-inversion,
/// continuing from `crc` (0 for a new checksum).
std::uint32_t ComputeCrc(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

/// The 16-bit signature of a page or block stored at `ib` with id `bid`.
std::uint16_t ComputeSignature(std::uint64_t ib, std::uint64_t bid);

/// Encodes the data of an external block in place for storage with the
/// file's method; `bid` keys the cyclic method.
void EncodeBlockData(Crypt method, std::uint64_t bid, std::uint8_t* data, std::size_t size);
/// Reverses EncodeBlockData in place.
void DecodeBlockData(Crypt method, std::uint64_t bid, std::uint8_t* data, std::size_t size);

namespace detail {
/// The three 256-byte substitution tables of the encodings (R, S, I).
const std::uint8_t* CryptTable();
}  // namespace detail

}  // namespace pstwriter
