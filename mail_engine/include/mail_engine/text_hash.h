#pragma once
// The system's 64-bit text hash: the published 64-bit FNV-1a over bytes.
// It keys body hashes and duplicate groups, and gives the EML writer its
// stable boundaries and made-up Message-IDs.

#include <cstdint>
#include <string_view>

namespace tallowgate {

inline constexpr std::uint64_t kFnv64OffsetBasis = 14695981039346656037ull;  // 0xCBF29CE484222325
inline constexpr std::uint64_t kFnv64Prime = 1099511628211ull;               // 0x100000001B3

/// Continues the FNV-1a value `value` over the bytes of `text`.
constexpr std::uint64_t Fnv1a64(std::string_view text, std::uint64_t value) noexcept {
    for (unsigned char c : text) {
        value ^= c;
        value *= kFnv64Prime;  // unsigned: wraps modulo 2^64
    }
    return value;
}

/// The 64-bit hash of a byte string, started from the standard offset basis;
/// an empty text hashes to the basis itself.
constexpr std::uint64_t HashText64(std::string_view text) noexcept {
    return Fnv1a64(text, kFnv64OffsetBasis);
}

}  // namespace tallowgate
