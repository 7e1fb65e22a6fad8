#pragma once
// Turning a picture file into a CxImage whatever its format: the imaging
// kit's own codecs, camera RAW through LibRaw, icons, PSD documents, and
// HEIC/HEIF, AVIF and WebP through outside command-line converters.
//
// Every reader takes a thumbnail flag: with it set a reader may return a
// smaller picture (the HEIC thumbnailer, a WebP 200 pixels wide, the RAW
// file's embedded preview). Readers return a bool, but callers decide by the
// image's validity. Diagnostics go to the raw-decoder log (raw_log.h).
//
// The converters run on private copies in the program's private temporary
// folder, get their file names as separate arguments (never through a
// shell), and are killed at their time limit. No reader keeps shared state:
// any thread may call them at the same time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CxImage;
using COLORREF = std::uint32_t;

/// Time an outside converter may run before it is killed, in milliseconds.
inline constexpr std::uint64_t kConverterTimeLimitMs = 900000;

/// The picture of `path` in thumbnail mode (or at full size when
/// `thumbnail` is false). True when the image ends up valid with a width;
/// an empty path or an unknown extension returns false and leaves the
/// image untouched.
bool LoadImageFile(const std::wstring& path, CxImage* image, bool thumbnail = true);

/// Where an outside converter is looked for: beside the program first, then
/// on PATH. When found nowhere, the name beside the program (which then
/// fails to start, as a missing program should).
std::filesystem::path FindConverterTool(const std::string& name);

/// Starts `exe` with `arguments` (each one argument of its own) in
/// `workFolder` and waits for it, at most kConverterTimeLimitMs; a child
/// still running then is killed with its process group. The exit status is
/// not reported: callers test the output file. A program that does not
/// start is logged ("RunCommand: CreateProcess failed ...").
void RunCommand(const std::filesystem::path& exe, const std::vector<std::string>& arguments,
                const std::filesystem::path& workFolder);

/// HEIC/HEIF through the outside converter (its thumbnailer with the flag
/// set): a JPEG first, a PNG when that gives nothing. With `exifOut` the
/// source's EXIF block, or that of the converter's JPEG, goes there.
bool heif2image(const wchar_t* path, CxImage* image, bool thumbnail, std::vector<std::uint8_t>* exifOut);

/// AVIF through the outside converter; the flag changes nothing.
bool LoadAvifImage(const wchar_t* path, CxImage* image, bool thumbnail);

/// Runs the AVIF converter on a private copy of `path`. `outPng` receives
/// the output name (empty when none was made); the caller loads it and
/// removes it. True once the converter was run.
bool ConvertAvifToPng(const wchar_t* path, std::filesystem::path* outPng);

/// The same for WebP; with the thumbnail flag the output is 200 pixels wide.
bool ConvertWebpToPng(const wchar_t* path, std::filesystem::path* outPng, bool thumbnail);

/// Encodes a PNG file as WebP through the outside encoder and puts the
/// result over `destination` (replaced whole). False when the encoder made
/// nothing, which leaves the destination unchanged.
bool ConvertPngToWebp(const wchar_t* pngPath, const wchar_t* destination);

/// An icon file: the entry that fits 512 x 512 best (the largest, then the
/// deepest), at its own size.
bool LoadIconImage(const std::wstring& path, CxImage* image);

/// Camera RAW through LibRaw: in thumbnail mode the embedded preview when it
/// is a JPEG or an 8-bit three-colour bitmap, otherwise the developed
/// picture (8 bits, the camera's white balance).
bool raw2image(const wchar_t* path, CxImage* image, bool thumbnail);

/// Only the RAW file's embedded preview, when it is a JPEG or an 8-bit
/// three-colour bitmap; false (nothing developed) otherwise.
bool LoadRawEmbeddedPreview(const wchar_t* path, CxImage* image);

/// True when the red, green and blue bytes of a 0x00BBGGRR colour are all 0.
bool IsBlackColor(COLORREF colour);

namespace pictures::detail {
/// Changes the converters' time limit (tests); 0 restores kConverterTimeLimitMs.
void SetConverterTimeLimitMs(std::uint64_t ms);
}  // namespace pictures::detail
