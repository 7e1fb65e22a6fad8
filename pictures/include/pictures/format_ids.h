#pragma once
// Picture format ids, derived from a file's name alone. Ids 1..19 are the
// image class's own type ids and go unchanged to CxImage::Load; 20..23 are
// read by the program's own converters.

#include <filesystem>
#include <string_view>

using ImageFormatId = unsigned;

inline constexpr ImageFormatId IMAGE_FORMAT_UNKNOWN = 0;
inline constexpr ImageFormatId IMAGE_FORMAT_BMP = 1;
inline constexpr ImageFormatId IMAGE_FORMAT_GIF = 2;
inline constexpr ImageFormatId IMAGE_FORMAT_JPG = 3;
inline constexpr ImageFormatId IMAGE_FORMAT_PNG = 4;
inline constexpr ImageFormatId IMAGE_FORMAT_ICO = 5;
inline constexpr ImageFormatId IMAGE_FORMAT_TIF = 6;
inline constexpr ImageFormatId IMAGE_FORMAT_TGA = 7;
inline constexpr ImageFormatId IMAGE_FORMAT_PCX = 8;
inline constexpr ImageFormatId IMAGE_FORMAT_WBMP = 9;
inline constexpr ImageFormatId IMAGE_FORMAT_WMF = 10;
inline constexpr ImageFormatId IMAGE_FORMAT_JP2 = 11;
inline constexpr ImageFormatId IMAGE_FORMAT_JPC = 12;
inline constexpr ImageFormatId IMAGE_FORMAT_PGX = 13;
inline constexpr ImageFormatId IMAGE_FORMAT_PNM = 14;
inline constexpr ImageFormatId IMAGE_FORMAT_RAS = 15;
inline constexpr ImageFormatId IMAGE_FORMAT_MNG = 17;
inline constexpr ImageFormatId IMAGE_FORMAT_SKA = 18;
inline constexpr ImageFormatId IMAGE_FORMAT_RAW = 19;
inline constexpr ImageFormatId IMAGE_FORMAT_HEIC = 20;
inline constexpr ImageFormatId IMAGE_FORMAT_WEBP = 21;
inline constexpr ImageFormatId IMAGE_FORMAT_PSD = 22;
inline constexpr ImageFormatId IMAGE_FORMAT_AVIF = 23;

/// Format id of a path or bare file name, from the (at most) three
/// characters after its last dot, case-insensitively; 0 when unknown.
ImageFormatId GetImageFormatId(std::wstring_view path);
ImageFormatId GetImageFormatId(const std::filesystem::path& path);

/// True for the ids the program can write: BMP, GIF, JPEG, PNG, TIFF, TGA, PCX, WebP.
bool IsWritableFormatId(unsigned id);
