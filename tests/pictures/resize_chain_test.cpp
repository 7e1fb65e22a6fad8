// The resize and canvas chain: the size arithmetic as a table, then the
// whole chain on marked pictures, with the pixels at the corners and the
// centre for the crop and canvas cases, every kernel, palette canvases and
// target-size mode.

#include "pictures/resize_chain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "imaging_test_helpers.h"
#include "pictures/converter_settings.h"
#include "platform_imaging/cx_image.h"

namespace {

using imaging_test::Bgr;
using imaging_test::RgbAt;

/// A grey picture with a blue strip on the left tenth, a green strip on the
/// right tenth and a white centre (the middle half in both directions).
CxImage Marked(unsigned w, unsigned h) {
    // Later tests overwrite earlier ones, and the bounds are integer divisions. At 400 x 300 blue
    // covers x 0 to 39, green 360 to 399, white x 100 to 299 and y 75 to 224. The strips run the
    // full height, so the corners show whether the sides survived. Below 10 pixels of width there
    // are no strips.
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24, CX_FORMAT_PNG));
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            RGBQUAD c = Bgr(128, 128, 128);
            if (x < w / 10) c = Bgr(0, 0, 255);
            if (x >= w - w / 10) c = Bgr(0, 255, 0);
            if (x >= w / 4 && x < 3 * w / 4 && y >= h / 4 && y < 3 * h / 4) c = Bgr(255, 255, 255);
            img.SetPixelColorTop(x, y, c);
        }
    return img;
}

std::string Name(std::uint32_t rgb) {
    switch (rgb) {
        case 0x808080: return "grey";
        case 0x0000FF: return "blue";
        case 0x00FF00: return "green";
        case 0xFFFFFF: return "white";
        case 0xFF0000: return "red";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "%06X", rgb);
            return text;
        }
    }
}

/// Top-left, top-right, bottom-left, bottom-right, centre.
std::string CornersAndCentre(const CxImage& img) {
    // The picture must have at least one pixel, since a width of 0 would wrap to a huge unsigned
    // index. The centre rounds down: 400 x 300 gives r = 399 and b = 299 and reads pixel (199,
    // 149).
    const unsigned r = img.GetWidth() - 1, b = img.GetHeight() - 1;
    return Name(RgbAt(img, 0, 0)) + " " + Name(RgbAt(img, r, 0)) + " " + Name(RgbAt(img, 0, b)) + " " +
           Name(RgbAt(img, r, b)) + " " + Name(RgbAt(img, r / 2, b / 2));
}

TEST(ResizeChain, PlannedSizeForEachOptionAndTheirMixes) {
    struct Case {
        const char* name;
        PictureSize picture;
        ResizeRequest box;
        ResizeOptions options;
        PictureSize size;
    };
    const ResizeOptions aspect{.keepAspect = true};
    // Computed sides are cut toward zero. A 3000 x 4000 portrait set by a height of 768 gets 3000
    // x 768 / 4000 = 576; 33 percent of 333 is 109.89, so 109. Smart crop takes the larger of the
    // two scales so that both sides cover the box: 1000 x 300 on 4000 x 3000 compares 0.25 with
    // 0.1 and gives 1000 x 750. It reads a percent box of 50 x 50 as pixels, hence 66 x 50.
    const Case cases[] = {
        {"width in pixels, keep aspect", {4000, 3000}, {1024, 0}, aspect, {1024, 768}},
        {"portrait, switched sides: by height", {3000, 4000}, {1024, 768}, {.keepAspect = true, .switchSides = true}, {576, 768}},
        {"landscape, switched sides: by width", {4000, 3000}, {1024, 768}, {.keepAspect = true, .switchSides = true}, {1024, 768}},
        {"square, switched sides: by width", {3000, 3000}, {1024, 768}, {.keepAspect = true, .switchSides = true}, {1024, 1024}},
        {"portrait, switched sides, no aspect", {3000, 4000}, {1024, 768}, {.switchSides = true}, {1024, 768}},
        {"both in percent", {4000, 3000}, {50, 50, true, true}, aspect, {2000, 1500}},
        {"percent without aspect", {4000, 3000}, {50, 10, true, true}, {}, {2000, 300}},
        {"percent truncates", {333, 333}, {33, 33, true, true}, {}, {109, 109}},
        {"pixels without aspect: the box as it is", {4000, 3000}, {800, 800}, {}, {800, 800}},
        {"height priority, keep aspect", {4000, 3000}, {1024, 600}, {.keepAspect = true, .heightPriority = true}, {800, 600}},
        {"height priority without aspect", {4000, 3000}, {1024, 600}, {.heightPriority = true}, {1024, 600}},
        {"height priority, width in percent", {4000, 3000}, {10, 600, true, false}, {.heightPriority = true}, {400, 600}},
        // With keep aspect the other side follows the driving side's new size,
        // also when that side is a percentage.
        {"width in percent, height follows", {4000, 3000}, {50, 768, true, false}, aspect, {2000, 1500}},
        {"height in percent leads, width follows", {4000, 3000}, {640, 25, false, true}, {.keepAspect = true, .heightPriority = true}, {1000, 750}},
        {"smart crop covers the box", {4000, 3000}, {1000, 1000}, {.smartCrop = true}, {1333, 1000}},
        {"smart crop of a portrait", {3000, 4000}, {1000, 1000}, {.smartCrop = true}, {1000, 1333}},
        {"smart crop of a wide box", {4000, 3000}, {1000, 300}, {.smartCrop = true}, {1000, 750}},
        {"smart crop ignores percent", {4000, 3000}, {50, 50, true, true}, {.smartCrop = true, .heightPriority = true}, {66, 50}},
        // Single precision: 5034 x 7001 / 5034 is 7000.9995 as a float.
        {"single precision, cut toward zero", {5034, 5034}, {7001, 0}, aspect, {7001, 7000}},
        // The driving side in pixels is the box's side itself, the other one a float.
        {"driving side exact, other side single precision", {100, 100}, {16777217, 16777217}, {}, {16777217, 16777216}},
        {"no box", {4000, 3000}, {0, 0}, aspect, {0, 0}},
        {"height priority without a height", {4000, 3000}, {1024, 0}, {.keepAspect = true, .heightPriority = true}, {0, 0}},
        {"no picture", {0, 0}, {1024, 768}, aspect, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureSize n = PlanResizeSize(c.picture, c.box, c.options);
        EXPECT_EQ(n, c.size) << n.width << "x" << n.height;
    }
}

TEST(ResizeChain, CropAndCanvasArithmetic) {
    // 1333 x 1000 cropped by 166 on each side keeps 1001 x 1000.
    EXPECT_EQ(SmartCropRect({1333, 1000}, {1000, 1000}), (CropRect{166, 0, 1167, 1000}));
    // A box larger than the picture cuts nothing, so the rectangle is the whole picture and never
    // reaches past its edges.
    EXPECT_EQ(SmartCropRect({800, 600}, {1000, 1000}), (CropRect{0, 0, 800, 600}));
    // A zero side means there is no box to crop to; otherwise the whole width would count as
    // excess.
    EXPECT_EQ(SmartCropRect({1000, 800}, {0, 800}), (CropRect{0, 0, 1000, 800}));
    // With enough room on both sides the picture keeps its size, and half the room, rounded down,
    // becomes the margin: (1281 - 1000) / 2 is 140. Otherwise it is fitted by the tighter side
    // first: 2000 x 1000 becomes 1280 x 640, leaving (1024 - 640) / 2 = 192 above.
    const struct { PictureSize picture, canvas, fitted; unsigned dx, dy; } cases[] = {
        {{1000, 800}, {1280, 1024}, {1000, 800}, 140, 112},
        {{2000, 1000}, {1280, 1024}, {1280, 640}, 0, 192},
        {{1000, 800}, {1281, 1024}, {1000, 800}, 140, 112},
        {{1279, 800}, {1280, 1024}, {1280, 800}, 0, 112},  // 1 pixel of room: fitted first
    };
    for (const auto& c : cases) {
        const CanvasPlacement p = PlaceOnCanvas(c.picture, c.canvas);
        EXPECT_EQ(p.fitted, c.fitted) << p.fitted.width << "x" << p.fitted.height;
        EXPECT_EQ(p.dx, c.dx);
        EXPECT_EQ(p.dy, c.dy);
    }
}

void Box(CConverterSettings& s, int w, int h) {
    s.resizeWidth = w;
    s.resizeHeight = h;
}

void Canvas(CConverterSettings& s, int w, int h) {
    s.canvasUse = 1;
    s.canvasWidth = w;
    s.canvasHeight = h;
    s.canvasColor = 0x0000FF;  // red as 0x00BBGGRR
}

TEST(ResizeChain, WholeChainOnMarkedPictures) {
    struct Case {
        const char* name;
        PictureSize source;
        void (*setUp)(CConverterSettings&, ResizeOptions&);
        PictureSize size;
        const char* pixels;  // corners (top-left, top-right, bottom-left, bottom-right) and centre; null: not checked
    };
    // The pixels show which step ran. Smart crop to 100 x 100 first makes 133 x 100, then takes 33
    // / 2 = 16 off each side, leaving 101 columns; the strips, about 13 wide, go with the cut and
    // the corners turn grey. Canvas margins are equal on opposite sides, so an odd difference
    // shrinks the result: 1000 + 2 x 140 = 1280 for a canvas of 1281. Do not enlarge drops the
    // whole resize when either side would grow, as 300 x 400 does on 400 x 300.
    const Case cases[] = {
        {"width, keep aspect", {400, 300}, [](CConverterSettings& s, ResizeOptions& o) { Box(s, 200, 0); o.keepAspect = true; },
         {200, 150}, "blue green blue green white"},
        {"both in percent", {400, 300}, [](CConverterSettings& s, ResizeOptions&) { Box(s, 50, 50); s.widthInPercent = s.heightInPercent = 1; },
         {200, 150}, nullptr},
        {"do not enlarge keeps a smaller picture", {400, 300},
         [](CConverterSettings& s, ResizeOptions& o) { Box(s, 800, 0); o.keepAspect = o.doNotEnlarge = true; }, {400, 300}, nullptr},
        {"do not enlarge lets it shrink", {400, 300},
         [](CConverterSettings& s, ResizeOptions& o) { Box(s, 200, 0); o.keepAspect = o.doNotEnlarge = true; }, {200, 150}, nullptr},
        {"do not enlarge, one side larger", {400, 300},
         [](CConverterSettings& s, ResizeOptions& o) { Box(s, 300, 400); o.doNotEnlarge = true; }, {400, 300}, nullptr},
        {"smart crop: the strips go", {400, 300}, [](CConverterSettings& s, ResizeOptions& o) { Box(s, 200, 200); o.smartCrop = true; },
         {200, 200}, "grey grey grey grey white"},
        {"smart crop, odd excess keeps a pixel more", {400, 300}, [](CConverterSettings& s, ResizeOptions& o) { Box(s, 100, 100); o.smartCrop = true; },
         {101, 100}, "grey grey grey grey white"},
        {"smart crop of a picture already smaller, not enlarged", {400, 300},
         [](CConverterSettings& s, ResizeOptions& o) { Box(s, 800, 800); o.smartCrop = o.doNotEnlarge = true; }, {400, 300},
         "blue green blue green white"},
        {"smart crop wins over the canvas", {400, 300},
         [](CConverterSettings& s, ResizeOptions& o) { Box(s, 200, 200); o.smartCrop = true; Canvas(s, 600, 500); }, {200, 200},
         "grey grey grey grey white"},
        {"canvas around", {400, 300}, [](CConverterSettings& s, ResizeOptions&) { Canvas(s, 600, 500); }, {600, 500},
         "red red red red white"},
        {"canvas 1280 x 1024 on 1000 x 800", {1000, 800}, [](CConverterSettings& s, ResizeOptions&) { Canvas(s, 1280, 1024); },
         {1280, 1024}, "red red red red white"},
        {"canvas smaller: fitted first", {2000, 1000}, [](CConverterSettings& s, ResizeOptions&) { Canvas(s, 1280, 1024); },
         {1280, 1024}, "red red red red white"},
        {"canvas with an odd difference", {1000, 800}, [](CConverterSettings& s, ResizeOptions&) { Canvas(s, 1281, 1025); },
         {1280, 1024}, "red red red red white"},
        {"canvas with 1 pixel of room is fitted", {400, 300}, [](CConverterSettings& s, ResizeOptions&) { Canvas(s, 401, 400); },
         {401, 400}, "red red red red white"},
        {"resize, then canvas", {400, 300},
         [](CConverterSettings& s, ResizeOptions& o) { Box(s, 200, 0); o.keepAspect = true; Canvas(s, 300, 300); }, {300, 300},
         "red red red red white"},
        {"canvas without a side is none", {400, 300}, [](CConverterSettings& s, ResizeOptions&) { Canvas(s, 0, 500); }, {400, 300},
         "blue green blue green white"},
        {"effects first: turned, then sized by the new width", {400, 300},
         [](CConverterSettings& s, ResizeOptions& o) { s.rotation = 90; Box(s, 150, 0); o.keepAspect = true; }, {150, 200}, nullptr},
        {"target-size mode: no size step", {400, 300},
         [](CConverterSettings& s, ResizeOptions& o) { s.targetSizeMode = 1; Box(s, 100, 100); o.smartCrop = true; Canvas(s, 600, 500); },
         {400, 300}, "blue green blue green white"},
    };
    std::ostringstream table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConverterSettings settings;
        settings.interpolation = INTERP_NEAREST_NEIGHBOUR;  // solid colours stay exact
        ResizeOptions options;
        // The case changes fresh settings and options, so nothing carries over from the one
        // before; this matters because TransformImage writes flags back into the settings.
        c.setUp(settings, options);
        CxImage img = Marked(c.source.width, c.source.height);
        TransformImage(&img, settings, options);
        // Stops here on an invalid picture, because CornersAndCentre subtracts 1 from the width
        // and height.
        ASSERT_TRUE(img.IsValid());
        EXPECT_EQ(img.GetWidth(), c.size.width);
        EXPECT_EQ(img.GetHeight(), c.size.height);
        const std::string pixels = CornersAndCentre(img);
        if (c.pixels) {
            EXPECT_EQ(pixels, c.pixels);
        }
        table << c.name << ": " << c.source.width << "x" << c.source.height << " -> " << img.GetWidth() << "x"
              << img.GetHeight() << "  " << pixels << "\n";
    }
    std::printf("%s", table.str().c_str());
}

TEST(ResizeChain, CanvasMarginsLandWhereTheArithmeticSays) {
    CConverterSettings settings;
    settings.interpolation = INTERP_NEAREST_NEIGHBOUR;
    settings.canvasUse = 1;
    settings.canvasWidth = 1280;
    settings.canvasHeight = 1024;
    settings.canvasColor = 0x0000FF;
    CxImage img = Marked(1000, 800);  // margins 140 and 112
    TransformImage(&img, settings, ResizeOptions{});
    // Pixels on both sides of an edge pin the margin exactly. The picture fills columns 140 to 140
    // + 1000 - 1 = 1139 and rows 112 to 911, so its first column is the blue strip and its last
    // the green one, with canvas red directly outside.
    EXPECT_EQ(Name(RgbAt(img, 139, 112)), "red");
    EXPECT_EQ(Name(RgbAt(img, 140, 112)), "blue");
    EXPECT_EQ(Name(RgbAt(img, 140, 111)), "red");
    EXPECT_EQ(Name(RgbAt(img, 1139, 911)), "green");
    EXPECT_EQ(Name(RgbAt(img, 1140, 911)), "red");
    EXPECT_EQ(Name(RgbAt(img, 1139, 912)), "red");

    CxImage wide = Marked(2000, 1000);  // fitted to 1280 x 640, margins 0 and 192
    TransformImage(&wide, settings, ResizeOptions{});
    // The fitted picture fills the width, so red can only appear above and below: rows 192 to 192
    // + 640 - 1 = 831 hold the picture. The strips reach its top and bottom rows, which gives blue
    // at the left and green at the right.
    EXPECT_EQ(Name(RgbAt(wide, 0, 191)), "red");
    EXPECT_EQ(Name(RgbAt(wide, 0, 192)), "blue");
    EXPECT_EQ(Name(RgbAt(wide, 1279, 831)), "green");
    EXPECT_EQ(Name(RgbAt(wide, 1279, 832)), "red");
}

TEST(ResizeChain, EachInterpolationModeIsItsKernel) {
    const CxImage source = Marked(90, 60);
    // The number goes to TransformImage as a setting and straight to Resample2 as an
    // InterpolationMethod, so the test fails if the two numberings drift apart.
    for (int mode = 1; mode <= 18; ++mode) {
        SCOPED_TRACE(testing::Message() << "interpolation " << mode);
        CConverterSettings settings;
        settings.interpolation = mode;
        // Neither 90 / 37 nor 60 / 23 is a whole number, so samples fall between source pixels and
        // kernels can give different results. Without keepAspect the box is taken as it is,
        // although 37 x 23 does not match the 3 : 2 picture.
        settings.resizeWidth = 37;
        settings.resizeHeight = 23;
        CxImage img = source;
        TransformImage(&img, settings, ResizeOptions{});
        CxImage expected = source;
        ASSERT_TRUE(expected.Resample2(37, 23, static_cast<InterpolationMethod>(mode), OVERFLOW_REPEAT, nullptr, true));
        ASSERT_EQ(img.GetWidth(), 37u);
        ASSERT_EQ(img.GetHeight(), 23u);
        // Differences are counted first, so a wrong kernel gives one failure per mode instead of
        // up to 37 x 23 = 851.
        int differing = 0;
        for (unsigned y = 0; y < 23; ++y)
            for (unsigned x = 0; x < 37; ++x) differing += RgbAt(img, x, y) != RgbAt(expected, x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(ResizeChain, PaletteCanvasGetsExactlyItsColour) {
    const RGBQUAD entries[] = {Bgr(255, 0, 0), Bgr(255, 255, 255)};
    // canvasColor is 0x00BBGGRR while RgbAt gives 0xRRGGBB. Green and white read the same in both
    // orders, so colour and rgb are equal here; the swap itself is exercised by the red canvas in
    // the other tests.
    const struct { std::uint32_t colour, rgb; bool indexed; } cases[] = {
        {0x00FF00, 0x00FF00, false},  // not in the palette: 24-bit first
        {0xFFFFFF, 0xFFFFFF, true},   // in the palette: stays indexed
    };
    for (const auto& c : cases) {
        CxImage pal;
        ASSERT_TRUE(pal.Create(20, 10, 8, CX_FORMAT_GIF));
        // No pixel is written, and the check inside the picture expects entry 0, red. White is
        // entry 1, which lets the second case find its canvas colour without leaving the 8-bit
        // format.
        pal.SetPalette(entries, 2);
        CConverterSettings settings;
        settings.canvasUse = 1;
        settings.canvasWidth = 40;
        settings.canvasHeight = 30;
        settings.canvasColor = c.colour;
        TransformImage(&pal, settings, ResizeOptions{});
        ASSERT_EQ(pal.GetWidth(), 40u);
        EXPECT_EQ(RgbAt(pal, 0, 0), c.rgb);
        // The 20 x 10 picture gets margins of (40 - 20) / 2 = 10 and (30 - 10) / 2 = 10, covering
        // x 10 to 29 and y 10 to 19, so (20, 15) is picture and (0, 0) is canvas.
        EXPECT_EQ(RgbAt(pal, 20, 15), 0xFF0000u);
        EXPECT_EQ(pal.IsIndexed(), c.indexed);
    }
}

TEST(ResizeChain, FlagsAndEncoderOptions) {
    CConverterSettings settings;
    settings.jpegQuality = 42;
    settings.tifCompression = 5;
    settings.gifCompression = 1;
    settings.jpegOptions = JPEG_ENC_PROGRESSIVE;
    settings.pngInterlace = 1;
    settings.xDpi = 300;
    settings.yDpi = 150;
    settings.targetSizeMode = 1;  // options are set in target-size mode too
    CxImage img = Marked(40, 30);
    TransformImage(&img, settings, ResizeOptions{.smartCrop = true, .doNotEnlarge = true});
    EXPECT_EQ(settings.smartCrop, 1);
    EXPECT_EQ(settings.doNotEnlarge, 1);
    EXPECT_EQ(img.GetJpegQuality(), 42);
    // Codec options are kept per format: the values for TIF, GIF, JPEG and PNG sit side by side in
    // the picture, although it was created as a PNG.
    EXPECT_EQ(img.GetCodecOption(CX_FORMAT_TIF), 5u);
    EXPECT_EQ(img.GetCodecOption(CX_FORMAT_GIF), 1u);
    EXPECT_EQ(img.GetCodecOption(CX_FORMAT_JPG), static_cast<std::uint32_t>(JPEG_ENC_PROGRESSIVE));
    EXPECT_EQ(img.GetCodecOption(CX_FORMAT_PNG), 1u);
    EXPECT_EQ(img.GetXDPI(), 300);
    EXPECT_EQ(img.GetYDPI(), 150);
    // TransformImage copies the two flags from the options into the settings, which still hold 1
    // from the first call. Default options must write 0 back, or a reused settings object would
    // keep the previous picture's crop.
    TransformImage(&img, settings, ResizeOptions{});
    EXPECT_EQ(settings.smartCrop, 0);
    EXPECT_EQ(settings.doNotEnlarge, 0);

    // An empty picture is left alone.
    CxImage empty;
    TransformImage(&empty, settings, ResizeOptions{});
    EXPECT_FALSE(empty.IsValid());
}

}  // namespace
