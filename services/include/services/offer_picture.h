#pragma once
// Offer pictures come from the network: before a picture is cached or shown
// its type is taken from its magic bytes (PNG, JPEG, GIF or BMP only), its
// size from its header (each side 1 to kMaxOfferPictureSide, before any
// pixel is decoded), and then it is decoded by the image class into memory
// and its size checked once more.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class CxImage;

namespace services {

inline constexpr std::uint32_t kMaxOfferPictureSide = 2048;

/// Decodes the bytes of an offer picture into `picture` after the checks
/// above. False with an English reason in `why` when a check fails.
bool DecodeOfferPicture(std::string_view bytes, CxImage& picture, std::string& why);

/// Reads a cached offer picture (a regular file within the picture cap) and
/// decodes it as DecodeOfferPicture does.
bool LoadOfferPicture(const std::filesystem::path& file, CxImage& picture, std::string& why);

namespace detail {

/// The image class's type id of the bytes (PNG, JPEG, GIF, BMP) and the
/// picture's size from its header; false for other or truncated data.
bool ReadPictureHeader(std::string_view bytes, std::uint32_t& type, std::uint32_t& width,
                       std::uint32_t& height);

}  // namespace detail
}  // namespace services
