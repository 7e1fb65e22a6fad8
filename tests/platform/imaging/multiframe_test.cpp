/*
 * Checks that several pictures written into one GIF or TIFF come back one at a time with their
 * pixels and settings intact. The round trips hand Save or Encode an array of pointers to the
 * frames, then read each frame into a fresh CxImage. SetFrame, counted from 0, has to come before
 * Load or Decode, because it picks the frame that call delivers. The remaining cases cover a
 * single true-colour picture reduced to a palette, a GIF opened under the TIFF id, and calls that
 * must be refused.
 */
#include <gtest/gtest.h>

#include "imaging_test_helpers.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"

using imaging_test::Gradient;
using imaging_test::Indexed;
using imaging_test::MaxDiff;

namespace {

// Builds three 12 x 9 palette frames that can't be mistaken for one another: frame i has row i
// filled with index 200 and a delay of 10 * (i + 1), giving 10, 20 and 30. A reader that returned
// the wrong frame would fail on both pixels and delay.
std::vector<CxImage> Frames() {
    std::vector<CxImage> frames;
    for (int i = 0; i < 3; ++i) {
        CxImage f = Indexed(12, 9, 8);
        for (std::uint32_t x = 0; x < 12; ++x) f.SetIndex(x, static_cast<std::uint32_t>(i), 200);
        f.SetTransIndex(7);
        f.SetFrameDelay(10u * static_cast<std::uint32_t>(i + 1));
        f.SetDisposalMethod(2);  // each frame starts from a clear screen
        frames.push_back(f);
    }
    // The loop count is set on the first frame only, yet the reading test expects it whichever
    // frame is selected.
    frames[0].SetLoops(0);
    return frames;
}

}  // namespace

TEST(AnimatedGif, KeepsFramesDelaysAndTransparency) {
    std::vector<CxImage> frames = Frames();
    CxImage* ptrs[] = {&frames[0], &frames[1], &frames[2]};
    vt_test::TempDir dir;
    const auto path = dir / "anim.gif";
    std::string error;
    ASSERT_TRUE(CxImage::Save(path, ptrs, 3, CX_FORMAT_GIF, &error)) << error;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CxImage f;
        f.SetFrame(i);
        ASSERT_TRUE(f.Load(path, CX_FORMAT_GIF)) << f.GetLastError();
        EXPECT_EQ(f.GetNumFrames(), 3);
        EXPECT_EQ(f.GetType(), static_cast<std::uint32_t>(CX_FORMAT_GIF));
        EXPECT_EQ(f.GetFrameDelay(), 10u * static_cast<std::uint32_t>(i + 1));
        EXPECT_EQ(f.GetLoops(), 0);
        EXPECT_EQ(f.GetDisposalMethod(), 2);
        EXPECT_TRUE(f.IsIndexed());
        // Only the presence of a transparent index is required, so the encoder may give it another
        // number than the 7 set in Frames().
        EXPECT_GE(f.GetTransIndex(), 0);
        EXPECT_EQ(MaxDiff(f, frames[static_cast<std::size_t>(i)]), 0);
    }
    CxImage all;
    all.SetKeepAllFrames(true);
    ASSERT_TRUE(all.Load(path, CX_FORMAT_GIF));
    EXPECT_EQ(all.GetStoredFrameCount(), 3u);
    CxImage missing;
    // Valid frame numbers here are 0 to 2, so asking for 5 has to fail and not fall back to
    // another frame.
    missing.SetFrame(5);
    EXPECT_FALSE(missing.Load(path, CX_FORMAT_GIF));
}

TEST(AnimatedGif, TransparentPixelsShowThePreviousFrame) {
    std::vector<CxImage> frames = Frames();
    // Disposal 1 leaves a frame on the screen for the next one to draw over. With the 2 set by
    // Frames() the screen would be cleared first and nothing of frame 0 could show through.
    for (CxImage& f : frames) f.SetDisposalMethod(1);
    CxImage* ptrs[] = {&frames[0], &frames[1], &frames[2]};
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(CxImage::Encode(bytes, ptrs, 3, CX_FORMAT_GIF));
    CxImage second;
    second.SetFrame(1);
    ASSERT_TRUE(second.Decode(bytes.data(), bytes.size(), CX_FORMAT_GIF));
    // (7, 0) is transparent in frame 1 and drawn with index 200 in frame 0.
    const RGBQUAD want = frames[0].GetPaletteColor(200);
    const RGBQUAD got = second.GetPixelColorTop(7, 0, true);
    EXPECT_EQ(got.rgbRed, want.rgbRed);
    // The composed pixel counts as opaque, although frame 1 itself is transparent there.
    EXPECT_EQ(got.rgbReserved, 255);
}

TEST(AnimatedGif, UncompressedOptionWritesPlainCodes) {
    for (std::uint32_t bpp : {1u, 4u, 8u}) {
        SCOPED_TRACE(bpp);
        std::vector<CxImage> frames = Frames();
        if (bpp != 8) {
            // Replacing the frames also drops the loop count set in Frames(), so it is set again
            // on the new first frame.
            frames.assign(3, Indexed(300, 7, bpp));
            frames[0].SetLoops(0);
        }
        for (CxImage& f : frames) f.SetCodecOption(1, CX_FORMAT_GIF);
        // These pointers lead into the vector, so they are taken after assign, which may move the
        // elements.
        CxImage* ptrs[] = {&frames[0], &frames[1], &frames[2]};
        std::vector<std::uint8_t> plain, packed;
        ASSERT_TRUE(CxImage::Encode(plain, ptrs, 3, CX_FORMAT_GIF));
        for (CxImage& f : frames) f.SetCodecOption(0, CX_FORMAT_GIF);
        ASSERT_TRUE(CxImage::Encode(packed, ptrs, 3, CX_FORMAT_GIF));
        // Decoding alone can't tell the two settings apart, since both give the same pixels; the
        // larger size shows that option 1 took effect.
        EXPECT_GT(plain.size(), packed.size());
        for (int i = 0; i < 3; ++i) {
            CxImage f;
            f.SetFrame(i);
            ASSERT_TRUE(f.Decode(plain.data(), plain.size(), CX_FORMAT_GIF)) << f.GetLastError();
            EXPECT_EQ(f.GetNumFrames(), 3);
            EXPECT_EQ(f.GetFrameDelay(), frames[static_cast<std::size_t>(i)].GetFrameDelay());
            EXPECT_EQ(MaxDiff(f, frames[static_cast<std::size_t>(i)]), 0) << i;
        }
    }
}

TEST(AnimatedGif, TrueColourFramesAreQuantised) {
    CxImage img = Gradient(40, 30);
    img.AlphaCreate();
    // One pixel is made transparent and its right-hand neighbour is left alone, so the checks at
    // the end catch transparency that is lost as well as transparency that spreads.
    img.AlphaSet(0, 0, 0);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(img.Encode(bytes, CX_FORMAT_GIF));
    CxImage back;
    ASSERT_TRUE(back.Decode(bytes.data(), bytes.size(), CX_FORMAT_GIF));
    // A GIF palette holds at most 256 colours and the gradient has 1200 pixels, so an exact match
    // is not demanded.
    EXPECT_LE(MaxDiff(img, back, false), 64);
    EXPECT_EQ(back.GetPixelColorTop(0, 0, true).rgbReserved, 0);
    EXPECT_EQ(back.GetPixelColorTop(1, 0, true).rgbReserved, 255);
}

TEST(MultipageTiff, ThreePagesForEveryCompression) {
    // CCITT codes apply to the 1-bit page; the other pages fall back to LZW.
    const std::uint32_t codes[] = {0, 1, 2, 3, 4, 5, 7, 8, 32773, 32946};
    for (std::uint32_t code : codes) {
        SCOPED_TRACE(code);
        std::vector<CxImage> pages{Gradient(30, 20), Indexed(17, 9, 4), Indexed(33, 5, 1)};
        // CCITT coding knows only black and white, so the 1-bit page needs a gray palette to come
        // back with no difference.
        pages[2].SetGrayPalette();
        for (CxImage& p : pages) p.SetCodecOption(code, CX_FORMAT_TIF);
        CxImage* ptrs[] = {&pages[0], &pages[1], &pages[2]};
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(CxImage::Encode(bytes, ptrs, 3, CX_FORMAT_TIF, &error)) << error;
        for (int i = 0; i < 3; ++i) {
            CxImage page;
            page.SetFrame(i);
            ASSERT_TRUE(page.Decode(bytes.data(), bytes.size(), CX_FORMAT_TIF)) << page.GetLastError();
            EXPECT_EQ(page.GetNumFrames(), 3);
            const CxImage& want = pages[static_cast<std::size_t>(i)];
            // JPEG compression is lossy (and turns palettes into colour); everything else is exact.
            const int tolerance = code == 7 ? 24 : 0;
            EXPECT_LE(MaxDiff(page, want), tolerance) << "page " << i;
        }
    }
}

TEST(MultipageTiff, AnimatedGifLoadsThroughTheTiffIdByContent) {
    std::vector<CxImage> frames = Frames();
    CxImage* ptrs[] = {&frames[0], &frames[1], &frames[2]};
    vt_test::TempDir dir;
    const auto path = dir / "frames.gif";
    ASSERT_TRUE(CxImage::Save(path, ptrs, 3, CX_FORMAT_GIF));
    CxImage img;
    img.SetFrame(2);
    // The id passed in says TIFF while the data is a GIF. The content decides, the frame chosen
    // beforehand still applies, and GetType() reports the format that was found.
    ASSERT_TRUE(img.Load(path, CX_FORMAT_TIF));
    EXPECT_EQ(img.GetNumFrames(), 3);
    EXPECT_EQ(img.GetType(), static_cast<std::uint32_t>(CX_FORMAT_GIF));
    EXPECT_EQ(MaxDiff(img, frames[2]), 0);
}

TEST(MultipageTiff, NothingToEncodeIsAnError) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(CxImage::Encode(bytes, nullptr, 0, CX_FORMAT_TIF, &error));
    EXPECT_FALSE(error.empty());
    CxImage one = Gradient(2, 2);
    CxImage* ptrs[] = {&one};
    // The list form of Encode is refused for BMP even when the list has a single entry.
    EXPECT_FALSE(CxImage::Encode(bytes, ptrs, 1, CX_FORMAT_BMP, &error)) << "BMP holds one picture";
}
