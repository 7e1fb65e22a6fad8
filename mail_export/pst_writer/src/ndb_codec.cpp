/*
 * Checksums pages and blocks, derives their signatures, and scrambles or restores external block
 * data in place. The checksum runs on eight lookup tables that are built on first use and then
 * shared. Both encodings draw on one 768-byte array holding three substitution tables back to
 * back: the permute method uses the first to encode and the third to decode, while the cyclic
 * method runs through all three with a key taken from the block id. Data must therefore be decoded
 * with the same method and, for the cyclic one, the same id it was encoded with.
 */
#include "ndb_codec.h"

#include <array>

namespace pstwriter {

namespace {

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table k gives the CRC contribution of a byte k positions before the end
// of an eight-byte run, so eight bytes are folded in one step.
CrcTables MakeCrcTables() {
    // Table 0 is the plain byte-at-a-time table: each entry is its index pushed through eight
    // shift steps. For n = 0x80, seven shifts leave 1, and the eighth shifts that out and leaves
    // 0xEDB88320.
    CrcTables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][n] = c;
    }
    // Each further table advances the previous one by one zero byte, so table k - 1 must be
    // complete before table k is filled.
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
    return t;
}

// The local static is built on the first call, and the language makes that initialization safe
// when several threads arrive together.
const CrcTables& Tables() {
    static const CrcTables tables = MakeCrcTables();
    return tables;
}

// mpbbCrypt: R (encode), S (cyclic middle step) and I (decode, the inverse of R).
constexpr std::uint8_t kCrypt[768] = {
     65,  54,  19,  98, 168,  33, 110, 187, 244,  22, 204,   4, 127, 100, 232,  93,
     30, 242, 203,  42, 116, 197,  94,  53, 210, 149,  71, 158, 150,  45, 154, 136,
     76, 125, 132,  63, 219, 172,  49, 182,  72,  95, 246, 196, 216,  57, 139, 231,
     35,  59,  56, 142, 200, 193, 223,  37, 177,  32, 165,  70,  96,  78, 156, 251,
    170, 211,  86,  81,  69, 124,  85,   0,   7, 201,  43, 157, 133, 155,   9, 160,
    143, 173, 179,  15,  99, 171, 137,  75, 215, 167,  21,  90, 113, 102,  66, 191,
     38,  74, 107, 152, 250, 234, 119,  83, 178, 112,   5,  44, 253,  89,  58, 134,
    126, 206,   6, 235, 130, 120,  87, 199, 141,  67, 175, 180,  28, 212,  91, 205,
    226, 233,  39,  79, 195,   8, 114, 128, 207, 176, 239, 245,  40, 109, 190,  48,
     77,  52, 146, 213,  14,  60,  34,  50, 229, 228, 249, 159, 194, 209,  10, 129,
     18, 225, 238, 145, 131, 118, 227, 151, 230,  97, 138,  23, 121, 164, 183, 220,
    144, 122,  92, 140,   2, 166, 202, 105, 222,  80,  26,  17, 147, 185,  82, 135,
     88, 252, 237,  29,  55,  73,  27, 106, 224,  41,  51, 153, 189, 108, 217, 148,
    243,  64,  84, 111, 240, 198, 115, 184, 214,  62, 101,  24,  68,  31, 221, 103,
     16, 241,  12,  25, 236, 174,   3, 161,  20, 123, 169,  11, 255, 248, 163, 192,
    162,   1, 247,  46, 188,  36, 104, 117,  13, 254, 186,  47, 181, 208, 218,  61,
     20,  83,  15,  86, 179, 200, 122, 156, 235, 101,  72,  23,  22,  21, 159,   2,
    204,  84, 124, 131,   0,  13,  12,  11, 162,  98, 168, 118, 219, 217, 237, 199,
    197, 164, 220, 172, 133, 116, 214, 208, 167, 155, 174, 154, 150, 113, 102, 195,
     99, 153, 184, 221, 115, 146, 142, 132, 125, 165,  94, 209,  93, 147, 177,  87,
     81,  80, 128, 137,  82, 148,  79,  78,  10, 107, 188, 141, 127, 110,  71,  70,
     65,  64,  68,   1,  17, 203,   3,  63, 247, 244, 225, 169, 143,  60,  58, 249,
    251, 240,  25,  48, 130,   9,  46, 201, 157, 160, 134,  73, 238, 111,  77, 109,
    196,  45, 129,  52,  37, 135,  27, 136, 170, 252,   6, 161,  18,  56, 253,  76,
     66, 114, 100,  19,  55,  36, 106, 117, 119,  67, 255, 230, 180,  75,  54,  92,
    228, 216,  53,  61,  69, 185,  44, 236, 183,  49,  43,  41,   7, 104, 163,  14,
    105, 123,  24, 158,  33,  57, 190,  40,  26,  91, 120, 245,  35, 202,  42, 176,
    175,  62, 254,   4, 140, 231, 229, 152,  50, 149, 211, 246,  74, 232, 166, 234,
    233, 243, 213,  47, 112,  32, 242,  31,   5, 103, 173,  85,  16, 206, 205, 227,
     39,  59, 218, 186, 215, 194,  38, 212, 145,  29, 210,  28,  34,  51, 248, 250,
    241,  90, 239, 207, 144, 182, 139, 181, 189, 192, 191,   8, 151,  30, 108, 226,
     97, 224, 198, 193,  89, 171, 187,  88, 222,  95, 223,  96, 121, 126, 178, 138,
     71, 241, 180, 230,  11, 106, 114,  72, 133,  78, 158, 235, 226, 248, 148,  83,
    224, 187, 160,   2, 232,  90,   9, 171, 219, 227, 186, 198, 124, 195,  16, 221,
     57,   5, 150,  48, 245,  55,  96, 130, 140, 201,  19,  74, 107,  29, 243, 251,
    143,  38, 151, 202, 145,  23,   1, 196,  50,  45, 110,  49, 149, 255, 217,  35,
    209,   0,  94, 121, 220,  68,  59,  26,  40, 197,  97,  87,  32, 144,  61, 131,
    185,  67, 190, 103, 210,  70,  66, 118, 192, 109,  91, 126, 178,  15,  22,  41,
     60, 169,   3,  84,  13, 218,  93, 223, 246, 183, 199,  98, 205, 141,   6, 211,
    105,  92, 134, 214,  20, 247, 165, 102, 117, 172, 177, 233,  69,  33, 112,  12,
    135, 159, 116, 164,  34,  76, 111, 191,  31,  86, 170,  46, 179, 120,  51,  80,
    176, 163, 146, 188, 207,  25,  28, 167,  99, 203,  30,  77,  62,  75,  27, 155,
     79, 231, 240, 238, 173,  58, 181,  89,   4, 234,  64,  85,  37,  81, 229, 122,
    137,  56, 104,  82, 123, 252,  39, 174, 215, 189, 250,   7, 244, 204, 142,  95,
    239,  53, 156, 132,  43,  21, 213, 119,  52,  73, 182,  18,  10, 127, 113, 136,
    253, 157,  24,  65, 125, 147, 216,  88,  44, 206, 254,  36, 175, 222, 184,  54,
    200, 161, 128, 166, 153, 152, 168,  47,  14, 129, 101, 115, 228, 194, 162, 138,
    212, 225,  17, 208,   8, 139,  42, 242, 237, 154, 100,  63, 193, 108, 249, 236,
};

// Each byte is replaced independently of its position, so equal input bytes give equal output
// bytes. The table must have 256 entries, since a byte can index any of them.
void Substitute(const std::uint8_t* table, std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) data[i] = table[data[i]];
}

// Symmetric: the same call encodes and decodes.
void Cyclic(std::uint8_t* data, std::size_t size, std::uint32_t key) {
    const std::uint8_t* r = kCrypt;
    const std::uint8_t* s = kCrypt + 256;
    const std::uint8_t* inv = kCrypt + 512;
    // The 32-bit key is folded into 16 bits: 0x00012344 becomes 0x2344 ^ 0x0001 = 0x2345, so the
    // first byte uses 0x45 as its outer offset and 0x23 as its inner one.
    auto w = static_cast<std::uint16_t>(key ^ (key >> 16));
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t b = data[i];
        // The casts keep the arithmetic modulo 256, which keeps the table index in range: 0xF0 +
        // 0x45 gives 0x35.
        b = static_cast<std::uint8_t>(b + static_cast<std::uint8_t>(w));
        b = r[b];
        b = static_cast<std::uint8_t>(b + static_cast<std::uint8_t>(w >> 8));
        b = s[b];
        b = static_cast<std::uint8_t>(b - static_cast<std::uint8_t>(w >> 8));
        b = inv[b];
        b = static_cast<std::uint8_t>(b - static_cast<std::uint8_t>(w));
        data[i] = b;
        // The key moves on by one per byte and wraps after 0xFFFF, so decoding has to start at the
        // block's first byte; a slice from the middle would get the wrong keys.
        w = static_cast<std::uint16_t>(w + 1);
    }
}

}  // namespace

// Because nothing is inverted at either end, a buffer may be checksummed in pieces by passing each
// result into the next call. An empty buffer returns `crc` unchanged.
std::uint32_t ComputeCrc(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    const CrcTables& t = Tables();
    while (size >= 8) {
        // The running checksum is mixed into the first four bytes only. The first byte of the run
        // has seven bytes after it and so uses table 7; the last uses table 0.
        const std::uint32_t lo = crc ^ Get32(data);
        const std::uint32_t hi = Get32(data + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        data += 8;
        size -= 8;
    }
    // The remaining zero to seven bytes go one at a time through table 0, with the same result as
    // the eight-byte step.
    for (std::size_t i = 0; i < size; ++i) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Folds the low 32 bits of `ib ^ bid` into 16; higher bits have no effect. For ib 0x12345678 and
// bid 4 the XOR is 0x1234567C, and 0x1234 ^ 0x567C gives 0x4448.
std::uint16_t ComputeSignature(std::uint64_t ib, std::uint64_t bid) {
    ib ^= bid;
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(ib >> 16) ^ static_cast<std::uint16_t>(ib));
}

// Only the low 32 bits of `bid` reach the cyclic key, and the permute method ignores it. The size
// stays the same under each method.
void EncodeBlockData(Crypt method, std::uint64_t bid, std::uint8_t* data, std::size_t size) {
    switch (method) {
        case Crypt::kNone: return;
        case Crypt::kPermute: Substitute(kCrypt, data, size); return;
        case Crypt::kCyclic: Cyclic(data, size, static_cast<std::uint32_t>(bid)); return;
    }
}

// Differs from encoding only in the permute case, which takes the inverse table at offset 512.
void DecodeBlockData(Crypt method, std::uint64_t bid, std::uint8_t* data, std::size_t size) {
    switch (method) {
        case Crypt::kNone: return;
        case Crypt::kPermute: Substitute(kCrypt + 512, data, size); return;
        case Crypt::kCyclic: Cyclic(data, size, static_cast<std::uint32_t>(bid)); return;
    }
}

namespace detail {
const std::uint8_t* CryptTable() { return kCrypt; }
}  // namespace detail

}  // namespace pstwriter
