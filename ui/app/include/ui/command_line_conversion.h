#pragma once
// The command-line picture converter: one picture from `-in` converted into
// the folder `-out` with the size, crop, canvas and format options, without
// a window. The arithmetic is exposed so that it can be checked on its own;
// the size, crop and canvas steps are those of the resize chain
// (pictures/resize_chain.h), with the converter's own box and side rules.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/resize_chain.h"

class CCommandLineOptions;
class CConverterSettings;

/// A copy of `text` without one leading and one trailing double quote, then
/// trimmed of white space at both ends.
std::wstring StripQuotes(std::wstring_view text);

/// Pairs of hexadecimal digits as bytes (a last odd digit is ignored). A
/// character that is no hexadecimal digit keeps the value that the same
/// half had in the previous byte (0 in the first byte).
std::vector<std::uint8_t> HexToBytes(std::wstring_view hex);

/// The canvas colour of a `-cc` value "#RRGGBB" as 0x00BBGGRR; white when
/// the value does not start with "#" or holds fewer than three bytes.
std::uint32_t ParseCanvasColor(std::wstring_view value);

/// The output path: the `-out` folder, the source name, a blank and the
/// `-suffix` when one is given (separators and ".." in it become "_"), and the `-outformat` extension (a dot and at
/// most its first three letters) when it names a picture format, else the
/// source's own extension.
std::wstring BuildCommandLineOutputPath(const CCommandLineOptions& options, std::wstring_view inputPath);

/// The box that `-w` and `-h` ask for, given the picture's size: a side that
/// is 0 follows the other with `-aspect`, else the picture's own side; with
/// neither side the width is 0 (no resampling) and the height the picture's.
PictureSize ResizeBox(unsigned w, unsigned h, bool aspect, PictureSize picture);

struct SizeFlags {
    bool aspect = false;
    bool switchSides = false;
    bool heightPriority = false;
    bool smartCrop = false;
};

struct TargetGeometry {
    PictureSize box;   ///< the box, turned when `switchSides` asked for it and it has both sides
    PictureSize size;  ///< the size to resample to (0 on a side: keep the picture)
};

/// The size the picture is resampled to inside (or, with smart crop, over)
/// the box, in single precision with results cut toward zero: the resize
/// chain's plan in pixels for the box as `switchSides` turns it.
TargetGeometry ComputeTargetSize(PictureSize box, PictureSize picture, const SizeFlags& flags);

/// The `-interpolation` value as a resampling method 1..18; anything else
/// (absent, out of range, no number) is the default 5.
int InterpolationFromOption(std::wstring_view value);

/// Reads a size option the way the command line gives it (leading digits
/// count, no number reads as 0). False, with an error text naming the
/// option, for a negative value or one too large to be a picture size.
bool ReadSizeOption(const CCommandLineOptions& options, const wchar_t* option, unsigned& value, std::wstring& error);

/// Converts the picture named by `-in` into the `-out` folder with the
/// options and `settings` (its effects and output options; the size and
/// canvas fields are set from the options, in memory). True only when the
/// output file was written; otherwise `error` holds one line saying why and
/// nothing is left at the output path. `-in` must name a regular file, and
/// a picture that would take more memory than `settings.maxPictureMemoryMB`
/// is refused before it is allocated. With `reducedDecode` a JPEG is decoded
/// at 1/2, 1/4 or 1/8 when the output is at most half of that in both
/// directions (the output has the full road's size and nearly its pixels).
bool ConvertCommandLinePicture(const CCommandLineOptions& options, CConverterSettings& settings, std::wstring& error,
                               bool reducedDecode = true);
