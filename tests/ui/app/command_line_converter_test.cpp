// The converter on pictures made here: the output name, the size, crop and
// canvas rules, the kernels, the EXIF orientation, a watermark, and what a
// failure leaves behind.

#include "ui/command_line_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>

#include "imaging_test_helpers.h"
#include "pictures/converter_settings.h"
#include "pictures/effects.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"
#include "ui/command_line_options.h"

namespace fs = std::filesystem;

namespace {

using imaging_test::Bgr;
using imaging_test::RgbAt;

/// A picture with a gradient, so that every kernel gives its own pixels.
CxImage Gradient(unsigned w, unsigned h) {
    CxImage img;
    // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
    // function that returns a picture.
    EXPECT_TRUE(img.Create(w, h, 24, CX_FORMAT_PNG));
    // Red grows with x and green with y, while blue flips between 30 and 220 in blocks 7 wide and
    // 5 high. The hard block edges are where kernels differ most; a smooth ramp alone would look
    // nearly the same under many of them.
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            img.SetPixelColorTop(x, y, Bgr(static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
                                           static_cast<std::uint8_t>((x / 7 + y / 5) % 2 ? 220 : 30)));
    return img;
}

// Returns the path it was given, so that a test can create a picture and name it in one
// expression.
fs::path WritePicture(const fs::path& path, unsigned w, unsigned h, std::uint32_t type = CX_FORMAT_PNG) {
    CxImage img = Gradient(w, h);
    EXPECT_TRUE(img.Save(path, type));
    return path;
}

CCommandLineOptions Options(const std::wstring& line) {
    CCommandLineOptions o;
    o.Parse(line);
    return o;
}

// The quotes keep a path with spaces together as one option value when the line is parsed.
std::wstring Q(const fs::path& p) { return L"\"" + p.wstring() + L"\""; }

struct Outcome {
    bool ok = false;
    std::wstring error;
};

// The settings are passed by reference because the converter writes to them: the interpolation
// test reads the chosen kernel back from here after the call.
Outcome Convert(const std::wstring& line, CConverterSettings& settings) {
    Outcome r;
    r.ok = ConvertCommandLinePicture(Options(line), settings, r.error);
    return r;
}

// Starts from default settings on each call, so nothing a previous conversion stored can reach the
// next one.
Outcome Convert(const std::wstring& line) {
    CConverterSettings settings;
    return Convert(line, settings);
}

// The name is the source's stem, then a space and the suffix if there is one, then the extension.
// A known format replaces the extension in at most three characters, its case kept, so "jpeg"
// gives .jpe and "BMP" gives .BMP; an unknown or missing one keeps the source's. The last dot of
// the file name splits it, so a dot in the folder "/p.d" does not count, and neither does the
// leading dot of ".hidden".
TEST(CommandLineConverter, OutputPathFromFolderNameSuffixAndFormat) {
    const struct { const wchar_t* line; const wchar_t* path; } cases[] = {
        {L"-in \"/p/photo.jpg\" -out \"/o\"", L"/o/photo.jpg"},
        {L"-in \"/p/photo.jpg\" -out \"/o/\"", L"/o/photo.jpg"},
        {L"-in /p/photo.jpg -out /o", L"/o/photo.jpg"},
        {L"-in \"/p/photo.jpg\" -out \"/o\" -outformat png", L"/o/photo.png"},
        {L"-in \"/p/photo.jpg\" -out \"/o\" -outformat jpeg", L"/o/photo.jpe"},
        {L"-in \"/p/photo.png\" -out \"/o\" -outformat tiff", L"/o/photo.tif"},
        {L"-in \"/p/photo.png\" -out \"/o\" -outformat BMP", L"/o/photo.BMP"},
        {L"-in \"/p/photo.jpg\" -out \"/o\" -outformat xyz", L"/o/photo.jpg"},
        {L"-in \"/p/photo.jpg\" -out \"/o\" -outformat", L"/o/photo.jpg"},
        {L"-in \"/p/photo.jpg\" -out \"/o\" -suffix small", L"/o/photo small.jpg"},
        {L"-in \"/p/photo.jpg\" -out \"/o\" -suffix \"big one\" -outformat gif", L"/o/photo big one.gif"},
        {L"-in \"/p/a.tar.png\" -out \"/o\"", L"/o/a.tar.png"},
        {L"-in \"/p.d/name\" -out \"/o\"", L"/o/name"},
        {L"-in \"/p.d/name\" -out \"/o\" -outformat png", L"/o/name.png"},
        {L"-in \"/p/.hidden\" -out \"/o\"", L"/o/.hidden"},
        {L"-in \"/p/my photo.jpg\" -out \"/my out\"", L"/my out/my photo.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.line));
        const CCommandLineOptions o = Options(c.line);
        // The source path goes in without its quotes, while the output folder is read from the
        // options by the function itself.
        EXPECT_EQ(BuildCommandLineOutputPath(o, StripQuotes(o.GetValueOr(L"-in", 0, L""))), c.path);
    }
}

TEST(CommandLineConverter, SizeAspectCropAndCanvasRules) {
    struct Case {
        const char* name;
        unsigned w, h;
        const wchar_t* options;
        unsigned outW, outH;
    };
    // These rows run the whole chain of box, target, crop and canvas. For -h 150 -aspect the box
    // is 150 x 150 and the height 300 * 150 / 400 = 112. Smart crop to 200 x 200 first makes 266 x
    // 200, then cuts 33 columns from each side. A canvas adds equal margins, so 403 x 305 around
    // 400 x 300 has margins of 1 and 2 and ends as 402 x 304.
    const Case cases[] = {
        {"box with aspect", 400, 300, L"-w 200 -h 200 -aspect", 200, 150},
        {"box without aspect", 400, 300, L"-w 200 -h 200", 200, 200},
        {"only the height", 400, 300, L"-h 150", 400, 150},
        {"only the height with aspect", 400, 300, L"-h 150 -aspect", 150, 112},
        {"height priority", 400, 300, L"-h 150 -aspect -heightPriority", 200, 150},
        {"only the width", 400, 300, L"-w 100", 100, 300},
        {"portrait, box turned", 300, 400, L"-w 200 -h 150 -aspect -switchSides", 150, 200},
        {"portrait, box kept", 300, 400, L"-w 200 -h 150 -aspect", 200, 266},
        {"not smaller keeps a small picture", 400, 300, L"-w 800 -h 600 -aspect -notSmaller", 400, 300},
        {"not smaller lets it shrink", 400, 300, L"-w 200 -h 150 -aspect -notSmaller", 200, 150},
        {"enlarging", 400, 300, L"-w 800 -aspect", 800, 600},
        {"no size keeps the picture", 400, 300, L"", 400, 300},
        {"no size keeps the picture when sides switch", 400, 300, L"-switchSides -aspect", 400, 300},
        {"smart crop fills the box", 400, 300, L"-w 200 -h 200 -smartCrop", 200, 200},
        {"smart crop of a portrait", 300, 400, L"-w 150 -h 100 -smartCrop", 150, 100},
        {"smart crop without a box", 400, 300, L"-smartCrop", 400, 300},
        {"canvas around", 400, 300, L"-cw 600 -ch 500", 600, 500},
        {"canvas with an odd margin", 400, 300, L"-cw 403 -ch 305", 402, 304},
        {"canvas smaller than the picture", 400, 300, L"-cw 200 -ch 200", 200, 200},
        {"resize, then canvas", 400, 300, L"-w 200 -h 200 -aspect -cw 300 -ch 300", 300, 300},
        {"canvas needs both sides", 400, 300, L"-cw 600", 400, 300},
    };
    vt_test::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = WritePicture(dir / ("in" + std::to_string(n) + ".png"), c.w, c.h);
        // The output keeps the source's file name, so each row writes to a folder of its own; in
        // the same folder the result would land on its source. The counter moves on here, after
        // both names have used it.
        const fs::path out = dir / ("out" + std::to_string(n++));
        fs::create_directory(out);
        const Outcome r = Convert(L"-in " + Q(in) + L" -out " + Q(out) + L" " + c.options);
        ASSERT_TRUE(r.ok) << platform::WideToUtf8(r.error);
        CxImage result;
        ASSERT_TRUE(result.Load(out / in.filename(), CX_FORMAT_PNG));
        EXPECT_EQ(result.GetWidth(), c.outW);
        EXPECT_EQ(result.GetHeight(), c.outH);
    }
}

TEST(CommandLineConverter, CanvasColourSurroundsTheCentredPicture) {
    vt_test::TempDir dir;
    CxImage black;
    ASSERT_TRUE(black.Create(40, 20, 24, CX_FORMAT_PNG));  // all black
    ASSERT_TRUE(black.Save(dir / "black.png", CX_FORMAT_PNG));
    // Colours are 0xRRGGBB here, as RgbAt returns them, so red is 0xFF0000 and not the reversed
    // order the colour parser gives.
    const struct { const wchar_t* cc; std::uint32_t rgb; } cases[] = {
        {L"", 0xFFFFFF}, {L"-cc #FF0000", 0xFF0000}, {L"-cc 00ff00", 0xFFFFFF}, {L"-cc #ff", 0xFFFFFF}, {L"-cc #0000Ff", 0x0000FF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.cc));
        // The suffix keeps the source intact for the next row, since the output goes to the same
        // folder. Each pass overwrites "black c.png".
        const Outcome r = Convert(L"-in " + Q(dir / "black.png") + L" -out " + Q(dir.path()) + L" -suffix c -cw 60 -ch 30 " + c.cc);
        ASSERT_TRUE(r.ok) << platform::WideToUtf8(r.error);
        CxImage out;
        ASSERT_TRUE(out.Load(dir / "black c.png", CX_FORMAT_PNG));
        ASSERT_EQ(out.GetWidth(), 60u);
        ASSERT_EQ(out.GetHeight(), 30u);
        EXPECT_EQ(RgbAt(out, 0, 0), c.rgb);
        // The points sit on both sides of each edge. A 40 x 20 picture on 60 x 30 covers columns
        // 10 to 49 and rows 5 to 24, so a shift of one pixel in either direction fails.
        EXPECT_EQ(RgbAt(out, 9, 15), c.rgb);   // left margin of 10
        EXPECT_EQ(RgbAt(out, 10, 5), 0u);      // first column and row of the picture
        EXPECT_EQ(RgbAt(out, 49, 24), 0u);
        EXPECT_EQ(RgbAt(out, 50, 15), c.rgb);
        EXPECT_EQ(RgbAt(out, 30, 4), c.rgb);   // top margin of 5
        EXPECT_EQ(RgbAt(out, 30, 25), c.rgb);
    }
}

TEST(CommandLineConverter, CanvasColourOnAPalettePicture) {
    vt_test::TempDir dir;
    // A red picture whose palette also holds white; in the second file the
    // white entry is the transparent one.
    const RGBQUAD entries[] = {Bgr(255, 0, 0), Bgr(255, 255, 255)};
    for (const bool transparentWhite : {false, true}) {
        CxImage pal;
        ASSERT_TRUE(pal.Create(20, 10, 8, CX_FORMAT_GIF));
        // The pixels are left at index 0, which makes the picture red; white is in the palette
        // without being used by any pixel.
        pal.SetPalette(entries, 2);
        // White now exists only as a see-through entry. Using it for the canvas would give a
        // transparent border, so the converter has to leave the palette form to get opaque white.
        if (transparentWhite) pal.SetTransIndex(1);
        ASSERT_TRUE(pal.Save(dir / (transparentWhite ? "clear.gif" : "pal.gif"), CX_FORMAT_GIF));
    }
    const struct { const char* source; const wchar_t* cc; std::uint32_t rgb; bool indexed; } cases[] = {
        {"pal.gif", L"#00FF00", 0x00FF00, false},  // not in the palette: no nearest entry stands in
        {"pal.gif", L"#FFFFFF", 0xFFFFFF, true},   // in the palette: stays a palette picture
        {"clear.gif", L"#FFFFFF", 0xFFFFFF, false},  // only as the transparent entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << platform::WideToUtf8(c.cc));
        const fs::path in = dir / c.source;
        // PNG can hold both palette and true-colour pictures, so the file shows which form the
        // converter chose. A GIF would be a palette picture either way.
        const Outcome r = Convert(L"-in " + Q(in) + L" -out " + Q(dir.path()) + L" -suffix c -outformat png -cw 40 -ch 30 -cc " + c.cc);
        ASSERT_TRUE(r.ok) << platform::WideToUtf8(r.error);
        CxImage out;
        ASSERT_TRUE(out.Load(dir.path() / (in.stem().wstring() + L" c.png"), CX_FORMAT_PNG));
        ASSERT_EQ(out.GetWidth(), 40u);
        ASSERT_EQ(out.GetHeight(), 30u);
        EXPECT_EQ(RgbAt(out, 0, 0), c.rgb);
        // The border must be opaque as well as the right colour; the colour check alone would pass
        // for a transparent white.
        EXPECT_EQ(out.GetPixelColorTop(0, 0, true).rgbReserved, 255);
        EXPECT_EQ(RgbAt(out, 20, 15), 0xFF0000u);  // the picture itself
        EXPECT_EQ(out.IsIndexed(), c.indexed);
    }
}

TEST(CommandLineConverter, EachInterpolationNumberIsItsKernel) {
    vt_test::TempDir dir;
    const fs::path in = WritePicture(dir / "g.png", 90, 60);
    CxImage source;
    ASSERT_TRUE(source.Load(in, CX_FORMAT_PNG));
    // The option numbers are a scheme of their own, so the table pairs each with a named kernel.
    // The last two rows are just outside the range and must give the same kernel as 5.
    const struct { const wchar_t* value; InterpolationMethod kernel; } cases[] = {
        {L"1", INTERP_NEAREST_NEIGHBOUR}, {L"2", INTERP_BILINEAR}, {L"3", INTERP_BSPLINE}, {L"4", INTERP_BICUBIC},
        {L"5", INTERP_BICUBIC2}, {L"6", INTERP_LANCZOS}, {L"7", INTERP_BOX}, {L"8", INTERP_HERMITE},
        {L"9", INTERP_HAMMING}, {L"10", INTERP_SINC}, {L"11", INTERP_BLACKMAN}, {L"12", INTERP_BESSEL},
        {L"13", INTERP_GAUSSIAN}, {L"14", INTERP_QUADRATIC}, {L"15", INTERP_MITCHELL}, {L"16", INTERP_CATROM},
        {L"17", INTERP_HANNING}, {L"18", INTERP_POWER}, {L"0", INTERP_BICUBIC2}, {L"19", INTERP_BICUBIC2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "interpolation " << platform::WideToUtf8(c.value));
        CConverterSettings settings;
        // Going from 90 x 60 to 37 x 23 scales by about 2.43 and 2.61, neither a whole number, so
        // the kernels sample at uneven positions and their differences show.
        const Outcome r = Convert(L"-in " + Q(in) + L" -out " + Q(dir.path()) + L" -suffix k -w 37 -h 23 -interpolation " + c.value,
                              settings);
        ASSERT_TRUE(r.ok) << platform::WideToUtf8(r.error);
        // What is stored is the kernel's enum value, not the number typed on the command line.
        EXPECT_EQ(settings.interpolation, static_cast<int>(c.kernel));
        // The resampling changes the picture it is called on, so each row needs a fresh copy of
        // the source.
        CxImage expected = source;
        ASSERT_TRUE(expected.Resample2(37, 23, c.kernel, OVERFLOW_REPEAT, nullptr, true));
        CxImage out;
        ASSERT_TRUE(out.Load(dir / "g k.png", CX_FORMAT_PNG));
        ASSERT_EQ(out.GetWidth(), 37u);
        ASSERT_EQ(out.GetHeight(), 23u);
        // Mismatches are counted, so a wrong kernel reports one number and not up to 37 * 23 = 851
        // failures. Exact comparison is possible because PNG loses nothing.
        int differing = 0;
        for (unsigned y = 0; y < 23; ++y)
            for (unsigned x = 0; x < 37; ++x) differing += RgbAt(out, x, y) != RgbAt(expected, x, y);
        EXPECT_EQ(differing, 0);
    }
}

/// JPEG bytes of `img` with an EXIF block whose orientation is `orientation`.
std::string JpegWithOrientation(CxImage& img, int orientation) {
    std::vector<std::uint8_t> jpeg;
    EXPECT_TRUE(img.Encode(jpeg, CX_FORMAT_JPG));
    // "Exif\0\0", then a little-endian TIFF header and one IFD entry 0x0112.
    const std::uint8_t tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                                 static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
    // The explicit length 6 keeps the two zero bytes, which would otherwise end the string after
    // "Exif". The 26 bytes of TIFF data follow and make 32 in all.
    std::string app1 = std::string("Exif\0\0", 6) + std::string(reinterpret_cast<const char*>(tiff), sizeof tiff);
    // A JPEG segment length counts its own two bytes but not the marker before them: 32 + 2 = 34,
    // written high byte first as 0x00 0x22.
    const std::size_t len = app1.size() + 2;
    // The start marker must stay first, so the encoded file is split after its two bytes and the
    // new segment goes in between; the rest is appended unchanged from offset 2.
    std::string out(reinterpret_cast<const char*>(jpeg.data()), 2);  // SOI
    out += '\xFF';
    out += '\xE1';
    out += static_cast<char>(len >> 8);
    out += static_cast<char>(len & 0xFF);
    out += app1;
    out.append(reinterpret_cast<const char*>(jpeg.data()) + 2, jpeg.size() - 2);
    return out;
}

TEST(CommandLineConverter, OutputFormatAndOptionsFromTheSettings) {
    vt_test::TempDir dir;
    const fs::path in = WritePicture(dir / "pic.png", 64, 48);
    CConverterSettings settings;
    settings.jpegQuality = 40;
    // The two resolutions differ so that swapping them would be noticed.
    settings.xDpi = 300;
    settings.yDpi = 150;
    const Outcome r = Convert(L"-in " + Q(in) + L" -out " + Q(dir.path()) + L" -outformat jpeg", settings);
    ASSERT_TRUE(r.ok) << platform::WideToUtf8(r.error);
    ASSERT_TRUE(fs::exists(dir / "pic.jpe"));
    CxImage out;
    // The type is passed as 0, which names no format, so the type checked next comes from the file
    // itself and not from the caller.
    ASSERT_TRUE(out.Load(dir / "pic.jpe", 0));
    EXPECT_EQ(out.GetType(), static_cast<std::uint32_t>(CX_FORMAT_JPG));
    EXPECT_EQ(out.GetXDPI(), 300);
    EXPECT_EQ(out.GetYDPI(), 150);

    // A lower quality gives a smaller file.
    settings.jpegQuality = 95;
    // The same settings object is used again with just the quality changed, and the suffix keeps
    // the first file for the size comparison.
    ASSERT_TRUE(Convert(L"-in " + Q(in) + L" -out " + Q(dir.path()) + L" -suffix hq -outformat jpg", settings).ok);
    EXPECT_LT(fs::file_size(dir / "pic.jpe"), fs::file_size(dir / "pic hq.jpg"));

    for (const wchar_t* format : {L"bmp", L"gif", L"tif", L"tga", L"pcx", L"png"}) {
        SCOPED_TRACE(platform::WideToUtf8(format));
        ASSERT_TRUE(Convert(L"-in " + Q(in) + L" -out " + Q(dir.path()) + L" -suffix f -outformat " + format).ok);
        const fs::path written = dir.path() / (L"pic f." + std::wstring(format));
        CxImage back;
        ASSERT_TRUE(back.Load(written, 0)) << written;
        EXPECT_EQ(back.GetWidth(), 64u);
        // Reading the file back guards against output that has the right extension but was encoded
        // in another format.
        EXPECT_EQ(back.GetType(), CxImage::GetTypeIdFromName(format));
    }
}

TEST(CommandLineConverter, CameraOrientationIsHonoured) {
    vt_test::TempDir dir;
    // Stored as the sensor saw it: 60 x 30, left half red, right half blue.
    CxImage stored;
    ASSERT_TRUE(stored.Create(60, 30, 24, CX_FORMAT_JPG));
    for (unsigned y = 0; y < 30; ++y)
        for (unsigned x = 0; x < 60; ++x) stored.SetPixelColorTop(x, y, x < 30 ? Bgr(255, 0, 0) : Bgr(0, 0, 255));
    // Orientation 6 tells a reader to turn the stored picture 90 degrees clockwise for display, so
    // the 60 x 30 pixels stand for an upright 30 x 60 picture.
    vt_test::WriteFile(dir / "camera.jpg", JpegWithOrientation(stored, 6));

    const Outcome r = Convert(L"-in " + Q(dir / "camera.jpg") + L" -out " + Q(dir.path()) + L" -outformat png");
    ASSERT_TRUE(r.ok) << platform::WideToUtf8(r.error);
    CxImage out;
    ASSERT_TRUE(out.Load(dir / "camera.png", CX_FORMAT_PNG));
    ASSERT_EQ(out.GetWidth(), 30u);
    ASSERT_EQ(out.GetHeight(), 60u);
    // Turned a quarter right: the red half is now at the top.
    const RGBQUAD top = out.GetPixelColorTop(15, 5, false);
    const RGBQUAD bottom = out.GetPixelColorTop(15, 55, false);
    // JPEG shifts colours slightly, so the checks are limits and not exact values. The samples at
    // rows 5 and 55 stay clear of the border between the halves at row 30, where the colours mix.
    EXPECT_GT(top.rgbRed, 200);
    EXPECT_LT(top.rgbBlue, 60);
    EXPECT_GT(bottom.rgbBlue, 200);
    EXPECT_LT(bottom.rgbRed, 60);

    // With -w the box applies to the upright picture.
    ASSERT_TRUE(Convert(L"-in " + Q(dir / "camera.jpg") + L" -out " + Q(dir.path()) + L" -suffix w -w 15 -aspect -outformat png").ok);
    CxImage small;
    ASSERT_TRUE(small.Load(dir / "camera w.png", CX_FORMAT_PNG));
    EXPECT_EQ(small.GetWidth(), 15u);
    EXPECT_EQ(small.GetHeight(), 30u);
}

TEST(CommandLineConverter, FailuresSayWhyAndLeaveNoOutput) {
    vt_test::TempDir dir;
    const fs::path good = WritePicture(dir / "good.png", 40, 30);
    // The length is given because the data has zero bytes in it. The 16 bytes are the PNG
    // signature of 8, a chunk length of 4 and the chunk name of 4, so the file begins correctly
    // and then breaks off before the header's content.
    vt_test::WriteFile(dir / "broken.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    vt_test::WriteFile(dir / "picture.webp", "RIFF\x10\0\0\0WEBPVP8 ");
    vt_test::WriteFile(dir / "picture.heic", "....ftypheic");
    fs::create_directory(dir / "out");
    // Each row holds a piece of text the error must contain, either the option or the file at
    // fault, and the output name that must not appear. The huge width 4294967297 is 2^32 + 1,
    // which would become a believable 1 if it were cut to 32 bits.
    const struct { const char* name; std::wstring line; const wchar_t* says; const char* output; } cases[] = {
        {"negative width", L"-in " + Q(good) + L" -out " + Q(dir / "out") + L" -w -5", L"-w", "good.png"},
        {"negative height", L"-in " + Q(good) + L" -out " + Q(dir / "out") + L" -h -1 -w 10", L"-h", "good.png"},
        {"huge width", L"-in " + Q(good) + L" -out " + Q(dir / "out") + L" -w 4294967297", L"-w", "good.png"},
        {"damaged source", L"-in " + Q(dir / "broken.png") + L" -out " + Q(dir / "out"), L"broken.png", "broken.png"},
        {"missing source", L"-in " + Q(dir / "none.png") + L" -out " + Q(dir / "out"), L"none.png", "none.png"},
        {"webp source", L"-in " + Q(dir / "picture.webp") + L" -out " + Q(dir / "out") + L" -outformat png", L"picture.webp", "picture.png"},
        {"heic source", L"-in " + Q(dir / "picture.heic") + L" -out " + Q(dir / "out") + L" -outformat png", L"picture.heic", "picture.png"},
        {"missing output folder", L"-in " + Q(good) + L" -out " + Q(dir / "nowhere"), L"nowhere", "good.png"},
        {"format that cannot be written", L"-in " + Q(good) + L" -out " + Q(dir / "out") + L" -outformat ico", L"good.ico", "good.ico"},
        {"empty source", L"-in \"\" -out " + Q(dir / "out"), L"-in", "good.png"},
        {"empty output folder", L"-in " + Q(good) + L" -out \"\"", L"-out", "good.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = Convert(c.line);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.says), std::wstring::npos) << platform::WideToUtf8(r.error);
        // The message has to fit on one line.
        EXPECT_EQ(r.error.find(L'\n'), std::wstring::npos);
        EXPECT_FALSE(fs::exists(dir / "out" / c.output));
    }
    // The loop looks for one expected name per row; this also catches leftovers under other names,
    // such as a partly written or temporary file.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(CommandLineConverter, WatermarkedConversion) {
    vt_test::TempDir dir;
    CxImage photo;
    ASSERT_TRUE(photo.Create(320, 240, 24, CX_FORMAT_PNG));
    // This fill is 0x285AA0 as RgbAt returns it, the value the later checks compare with.
    photo.Clear(Bgr(40, 90, 160));
    ASSERT_TRUE(photo.Save(dir / "photo.png", CX_FORMAT_PNG));
    // A yellow logo with a transparent ring around a solid core.
    CxImage logo;
    ASSERT_TRUE(logo.Create(40, 40, 24, CX_FORMAT_PNG));
    logo.Clear(Bgr(255, 230, 0));
    logo.AlphaCreate();
    // Alpha 0 in a border 10 pixels wide leaves a solid core of 20 x 20. The ring keeps its yellow
    // colour, so it would show up if the alpha were ignored.
    for (unsigned y = 0; y < 40; ++y)
        for (unsigned x = 0; x < 40; ++x)
            if (x < 10 || x >= 30 || y < 10 || y >= 30) logo.AlphaSet(x, y, 0);
    ASSERT_TRUE(logo.Save(dir / "logo.png", CX_FORMAT_PNG));

    CConverterSettings settings;
    // The copy stops one element short of the buffer, leaving the last one for the terminator,
    // which it does not write itself when a text fills the space.
    std::wcsncpy(settings.textLayer.text, L"Vellumtide\rwatermark", std::size(settings.textLayer.text) - 1);
    settings.textLayer.textColor = 0xFFFFFF;
    settings.textLayer.opaque = 1;
    settings.textLayer.backColor = 0x000000;
    // Half strength applies to the black box behind the text: (40, 90, 160) becomes (20, 45, 80),
    // the 0x142D50 counted below. The letters are still expected in full white.
    settings.textLayer.opacity = 50;
    settings.textLayer.position = 4;
    std::wcsncpy(settings.imageLayer.imagePath, (dir / "logo.png").wstring().c_str(), std::size(settings.imageLayer.imagePath) - 1);
    // Position 2 is the top-right corner and the text's 4 the bottom-left, as the pixels checked
    // below show. Opacity 0 does not hide this layer: the core must come out in its full colour.
    settings.imageLayer.position = 2;
    settings.imageLayer.opacity = 0;

    // The size is exactly doubled with the nearest-neighbour kernel, so each pixel is repeated
    // without blending and the colours can be compared exactly.
    const Outcome r = Convert(L"-in " + Q(dir / "photo.png") + L" -out " + Q(dir / "") + L" -suffix marked -w 640 -h 480 -interpolation 1", settings);
    ASSERT_TRUE(r.ok) << platform::WideToUtf8(r.error);
    const fs::path written = dir / "photo marked.png";
    // When the variable names a folder, the result is copied there for viewing. When it is not
    // set, nothing is copied and the test runs the same.
    if (const char* keep = std::getenv("VT_KEEP_OUTPUT")) fs::copy_file(written, fs::path(keep) / "watermarked.png", fs::copy_options::overwrite_existing);
    CxImage out;
    ASSERT_TRUE(out.Load(written, CX_FORMAT_PNG));
    ASSERT_EQ(out.GetWidth(), 640u);
    ASSERT_EQ(out.GetHeight(), 480u);

    // Effects run before the resampling: the 40-pixel logo sits in the
    // top-right corner at twice its size, its ring showing the photo.
    const std::uint32_t photoRgb = 0x285AA0;
    // In the corner the doubled logo covers columns 560 to 639 and rows 0 to 79, with its core in
    // columns 580 to 619 and rows 20 to 59. This point is the middle of the core, and the next two
    // lie in the ring on opposite sides.
    EXPECT_EQ(RgbAt(out, 600, 40), 0xFFE600u);  // the core
    EXPECT_EQ(RgbAt(out, 570, 5), photoRgb);    // the ring
    EXPECT_EQ(RgbAt(out, 636, 75), photoRgb);
    EXPECT_EQ(RgbAt(out, 300, 240), photoRgb);  // the middle is untouched
    // The text's box darkens the bottom-left corner, its text is white.
    int boxed = 0;
    int white = 0;
    // The search covers the left half of the lowest 100 rows, 32000 pixels. Letter shapes and box
    // size depend on the font, so the limits below ask for a fair number of each colour and not an
    // exact count.
    for (unsigned y = 380; y < 480; ++y)
        for (unsigned x = 0; x < 320; ++x) {
            const std::uint32_t c = RgbAt(out, x, y);
            boxed += c == 0x142D50;  // half of the photo's colour
            white += c == 0xFFFFFF;
        }
    EXPECT_GT(boxed, 1000);
    EXPECT_GT(white, 100);
}

}  // namespace
