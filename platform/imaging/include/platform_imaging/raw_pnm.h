#pragma once
// Writing LibRaw's in-memory pictures as PGM/PPM files (the camera RAW step
// of the image class hands them to the PNM reader this way).

#include <libraw/libraw_types.h>

/// Writes a LibRaw bitmap (type 2) with 1 or 3 colours as P5 or P6 with
/// big-endian 16-bit samples when bits is 16 (the samples of `image` are
/// swapped in place for that). Null or non-bitmap pictures write nothing;
/// other colour counts print a notice to standard output and write nothing.
void WriteProcessedImageAsPnm(libraw_processed_image_t* image, const wchar_t* path);

/// The same output under "<baseName>.pgm" or "<baseName>.ppm".
void WriteProcessedImageFile(libraw_processed_image_t* image, const char* baseName);
