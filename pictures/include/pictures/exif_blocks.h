#pragma once
// EXIF blocks carried from a source picture into a JPEG output. A block is
// the payload of a JPEG APP1 segment without marker and length: "Exif" 0 0
// followed by a TIFF structure. Sources: a JPEG's APP1 segment, the EXIF
// item of a HEIC/HEIF file, or the APP1 segment of a camera RAW file's
// embedded JPEG preview.
//
// Every length and offset is checked against the bytes at hand: a damaged
// file yields no block, never a read past its end.

#include <cstddef>
#include <cstdint>
#include <vector>

/// Largest JPEG or EXIF item read whole to look for a block.
inline constexpr std::uint64_t kMaxExifSourceBytes = 67108863;

/// The EXIF block of a source file, by the format id of its name. Empties
/// `block` first and fills it only on success.
bool ReadExifBlock(const wchar_t* path, std::vector<std::uint8_t>* block);

/// The EXIF item of a HEIC/HEIF file. Empties `block` first.
bool ReadHeicExifBlock(const wchar_t* path, std::vector<std::uint8_t>* block);

/// The first APP1 payload of JPEG bytes that starts with "Exif" 0 0.
/// Replaces `block` on success and leaves it unchanged on failure.
bool ExtractJpegApp1(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>* block);

/// Sets, in IFD0, the orientation to 1, the resolutions to dpi/1 and the
/// resolution unit to inches, in the block's own byte order. A block that
/// is not well formed is left as it is.
void NormalizeExifBlock(std::vector<std::uint8_t>& block, int dpi);

/// Normalises `block` (changing the caller's copy) and writes it into the
/// JPEG file; logs the result to the raw-decoder log.
bool InjectExifBlock(const wchar_t* jpegPath, std::vector<std::uint8_t>& block, int dpi);

/// The same on JPEG bytes in memory that are to be written to `jpegPath`
/// (named in the log line only). The orientation written is `orientation`
/// (1 unless given) where the block has one: the orientation the output's
/// pixels still need.
bool InjectExifBlock(std::vector<std::uint8_t>& jpeg, std::vector<std::uint8_t>& block, int dpi,
                     const wchar_t* jpegPath, int orientation = 1);

/// `block` as the APP1 segment of JPEG bytes in memory, placed as
/// WriteJpegApp1 places it. False, with `jpeg` unchanged, for bytes that are
/// no JPEG or a block of more than 65,533 bytes.
bool InsertJpegApp1(std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& block);

/// Rewrites the JPEG file with `block` as its APP1 segment: after any APP0
/// segments, in place of an APP1 that follows them. Blocks of more than
/// 65,533 bytes are refused. The new file replaces the old one whole, so a
/// failure leaves the old file as it was.
bool WriteJpegApp1(const wchar_t* jpegPath, const std::vector<std::uint8_t>& block);
