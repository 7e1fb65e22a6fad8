// EXIF with real files: pictures stored in each of the eight orientations
// come out upright, a block carried into a JPEG output reads back with
// exiftool, HEIC files give their block, and the metadata reader lists the
// tags of a camera-like JPEG.

#include <gtest/gtest.h>

#include "imaging_test_helpers.h"
#include "platform/gcc_warnings.h"
#include "picture_test_helpers.h"
#include "pictures/effects.h"
#include "pictures/exif_blocks.h"
#include "pictures/exif_metadata.h"
#include "pictures/picture_loading.h"
#include "test_support.h"

namespace fs = std::filesystem;
using picture_test::kConvert;
using picture_test::Tool;

namespace {

const char* const kExiftool = "/usr/bin/exiftool";

// A camera-like JPEG: the upright scene stored turned (orientation 6), with
// the tags a camera writes and an EXIF thumbnail.
fs::path CameraJpeg(const vt_test::TempDir& dir) {
    // Orientation 6 asks the viewer for a right turn, so the picture is stored with a left one: 96
    // x 64 becomes 64 x 96. The thumbnail is made from the upright picture and stays 48 x 32.
    // Results of the tools are not checked here; a failed step shows up in the calling test.
    CxImage scene = picture_test::Scene(96, 64);
    scene.Save(dir / "upright.png", CX_FORMAT_PNG);
    Tool({kConvert, "upright.png", "-rotate", "-90", "-quality", "95", "camera.jpg"}, dir.path());
    Tool({kConvert, "upright.png", "-resize", "48x32", "thumb.jpg"}, dir.path());
    // The # after a tag name makes exiftool take the number itself instead of its text form, and
    // <= reads the value from a file. The resolution is given in centimetres on purpose, so that a
    // later change to inches can be seen.
    Tool({kExiftool, "-q", "-overwrite_original", "-Make=Vellumtide", "-Model=Test Camera", "-Orientation#=6",
          "-ExposureTime=1/125", "-FNumber=5.6", "-ISO=200", "-DateTimeOriginal=2024:05:06 07:08:09",
          "-FocalLength=50", "-EXIF:Flash#=16", "-XResolution=300", "-YResolution=300", "-ResolutionUnit=cm",
          "-ThumbnailImage<=thumb.jpg", "camera.jpg"},
         dir.path());
    return dir / "camera.jpg";
}

// With -s3 exiftool prints the bare value without a tag name. The newline at its end is removed so
// that the result can be compared directly; when the tool prints nothing, the result is empty and
// the comparison fails.
std::string ExiftoolTag(const fs::path& file, const std::string& tag) {
    std::string out;
    picture_test::ToolOutput({kExiftool, "-s3", "-" + tag, file.string()}, out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Makes eight files whose pixels are changed by the opposite of what their orientation tag asks
// for. Reading the tag and applying it must lead back to the same picture.
TEST(ExifOrientation, EveryOrientationGivesTheSameUprightPicture) {
    vt_test::TempDir dir;
    CxImage upright = picture_test::Scene(96, 64);
    ASSERT_TRUE(upright.Save(dir / "upright.png", CX_FORMAT_PNG));
    // What a camera stores so that orientation n shows the upright picture.
    const std::vector<std::string> stored[9] = {{},           {},          {"-flop"},   {"-rotate", "180"},
                                                {"-flip"},    {"-transpose"}, {"-rotate", "-90"},
                                                {"-transverse"}, {"-rotate", "90"}};
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        VT_STRING_WARNINGS_OFF
        const std::string name = "o" + std::to_string(o) + ".jpg";
        VT_STRING_WARNINGS_ON
        std::vector<std::string> make = {kConvert, "upright.png"};
        // The list is indexed by the orientation itself. Entry 0 is a filler and entry 1 is empty
        // because orientation 1 stores the picture as it is shown.
        make.insert(make.end(), stored[o].begin(), stored[o].end());
        make.insert(make.end(), {"-quality", "95", name});
        ASSERT_TRUE(Tool(make, dir.path()));
        ASSERT_TRUE(Tool({kExiftool, "-q", "-overwrite_original", "-Orientation#=" + std::to_string(o), name}, dir.path()));
        CxImage img;
        ASSERT_TRUE(LoadImageFile((dir / name).wstring(), &img, false));
        EXPECT_EQ(img.nExifOrientation, o);
        // Loading with these arguments reports the orientation but leaves the pixels as stored.
        // Had they been turned already, this second turn would spoil the picture, for example for
        // orientation 6.
        ApplyExifOrientation(img, img.nExifOrientation);
        // Orientations 5 to 8 are stored as 64 x 96, so the size alone reveals a missing turn. For
        // 2 to 4 the size stays the same and the comparison of the pixels has to find the mistake.
        ASSERT_EQ(img.GetWidth(), 96u);
        ASSERT_EQ(img.GetHeight(), 64u);
        // The files went through JPEG at quality 95, so a small mean difference is expected and
        // exact equality is not.
        EXPECT_LT(imaging_test::MeanDiff(img, upright), 3);
    }
}

// Covers the way from a source's block into a finished JPEG. An independent program reads the
// result, so a mistake shared by our own reader and writer cannot hide.
TEST(ExifCarry, TheBlockOfASourceReadsBackFromTheOutput) {
    vt_test::TempDir dir;
    const fs::path source = CameraJpeg(dir);
    std::vector<std::uint8_t> block;
    ASSERT_TRUE(ReadExifBlock(source.wstring().c_str(), &block));
    // The block comes with its "Exif" prefix, in the form that InjectExifBlock is given below.
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "Exif");

    CxImage out = picture_test::Scene(64, 96);
    ASSERT_TRUE(out.Save(dir / "out.jpg", CX_FORMAT_JPG));
    // Apart from placing the block, this call adapts it to the new picture: the source says
    // orientation 6 and 300 per centimetre, the output must say 1 and 150 per inch.
    ASSERT_TRUE(InjectExifBlock((dir / "out.jpg").wstring().c_str(), block, 150));
    const fs::path written = dir / "out.jpg";
    EXPECT_EQ(ExiftoolTag(written, "Make"), "Vellumtide");
    EXPECT_EQ(ExiftoolTag(written, "Model"), "Test Camera");
    EXPECT_EQ(ExiftoolTag(written, "ExposureTime"), "1/125");
    EXPECT_EQ(ExiftoolTag(written, "FNumber"), "5.6");
    EXPECT_EQ(ExiftoolTag(written, "ISO"), "200");
    EXPECT_EQ(ExiftoolTag(written, "DateTimeOriginal"), "2024:05:06 07:08:09");
    // A leftover orientation 6 would make viewers turn a picture that is already upright.
    EXPECT_EQ(ExiftoolTag(written, "Orientation"), "Horizontal (normal)");
    EXPECT_EQ(ExiftoolTag(written, "XResolution"), "150");
    EXPECT_EQ(ExiftoolTag(written, "ResolutionUnit"), "inches");
    // 64 is the width of the scene saved as out.jpg.
    EXPECT_EQ(ExiftoolTag(written, "ImageWidth"), "64") << "still our picture";
    CxImage back;
    EXPECT_TRUE(back.Load(written, CX_FORMAT_JPG));
}

// The block can be had in two ways, from the file directly and as a by-product of decoding the
// picture. Both must give the same bytes.
TEST(ExifCarry, HeicSourcesGiveTheirBlock) {
    vt_test::TempDir dir;
    vt_test::TempDir tmp;
    vt_test::ScopedEnv tmpEnv("TMPDIR", tmp.path().string());
    const fs::path source = CameraJpeg(dir);
    ASSERT_TRUE(Tool({"heif-enc", "-q", "90", "-o", "camera.heic", source.string()}, dir.path()));
    std::vector<std::uint8_t> block;
    ASSERT_TRUE(ReadExifBlock((dir / "camera.heic").wstring().c_str(), &block));
    const std::string text(block.begin(), block.end());
    // Looks for the maker's text inside the block and does not compare it with the JPEG's block
    // byte for byte.
    EXPECT_NE(text.find("Vellumtide"), std::string::npos);

    std::vector<std::uint8_t> viaReader;
    CxImage img;
    // The last argument receives the block during decoding, so a caller that needs the picture as
    // well can get both from one call.
    ASSERT_TRUE(heif2image((dir / "camera.heic").wstring().c_str(), &img, false, &viaReader));
    EXPECT_EQ(viaReader, block);
    EXPECT_EQ(img.GetWidth(), 64u) << "stored turned, as the source";
}

// Sends one open stream through the reader's functions one after another without rewinding it, so
// a function that relied on the position left by the one before would fail here.
TEST(ExifMetadata, TheDumpOfACameraLikeJpegListsItsTags) {
    vt_test::TempDir dir;
    const fs::path source = CameraJpeg(dir);
    std::FILE* f = std::fopen(source.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const std::string text = DumpExif(f, nullptr);
    // The lines are searched with their line ends, so extra text behind a value fails as well.
    // They also show numbers turned into words: the 16 written for Flash is listed as a flash that
    // did not fire in compulsory mode, and orientation 6 as "right top".
    for (const char* line : {"  Maker                   Vellumtide\n", "  Model                   Test Camera\n",
                             "  Orientation             right top\n", "  Exposure time           1/125 seconds\n",
                             "  Fnumber                 5.6\n", "  Iso speed rating        200\n",
                             "  Org. dateTime           2024:05:06 07:08:09\n", "  Focal length            50 mm\n",
                             "  Flash                   Flash did not fire, compulsory flash mode\n",
                             "  Resolution unit         centimeter L\n", "=== Thombnail ===\n",
                             "Thombnail size   48 x 32 pixels, 3 x 8 bits color\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
    EXPECT_EQ(text.find("***wrong data***"), std::string::npos);

    std::vector<ExifDumpRow> rows;
    // Given a vector, the same function fills rows and returns an empty text.
    EXPECT_EQ(DumpExif(f, &rows), "");
    bool maker = false, exposure = false;
    for (const ExifDumpRow& r : rows) {
        // The two tags are expected under different `image` numbers, Maker under 3 and Exposure
        // time under 4, so the check covers the grouping as well as label and value.
        maker = maker || (r.image == 3 && r.label == "Maker" && r.value == "Vellumtide");
        exposure = exposure || (r.image == 4 && r.label == "Exposure time" && r.value == "1/125 seconds");
    }
    EXPECT_TRUE(maker);
    EXPECT_TRUE(exposure);

    // This is the stored size, before any turn: 64 x 96 for a scene of 96 x 64.
    const JpegImageSize size = ReadJpegImageSize(f);
    EXPECT_EQ(size.width, 64u);
    EXPECT_EQ(size.height, 96u);
    EXPECT_EQ(FormatJpegImageInfo(f), "64 x 96 pixels, 3 x 8 bits color");
    EXPECT_EQ(ReadExifOrientation(f), 6);
    ExifThumbnailInfo info;
    ASSERT_TRUE(ReadExifThumbnail(f, &info));
    EXPECT_EQ(info.width, 48u);
    EXPECT_EQ(info.height, 32u);
    // The thumbnail is reported with the orientation 6 of the camera file, although its own pixels
    // were never turned.
    EXPECT_EQ(info.orientation, 6);
    EXPECT_EQ(info.pictureType, 6);
    EXPECT_EQ(info.bitmap.GetWidth(), 48u);
    // The embedded bytes have the same length as the file they were taken from, so neither padding
    // nor a cut has crept in.
    EXPECT_EQ(ReadExifThumbnailBytes(f).size(), fs::file_size(dir / "thumb.jpg"));
    // Uses the same info object again. The height of 96 shows that the thumbnail's bitmap, 32
    // high, has been replaced by the main picture, which is still in its stored position with the
    // orientation reported beside it.
    ASSERT_TRUE(LoadJpegPictureFile(f, &info));
    EXPECT_EQ(info.bitmap.GetHeight(), 96u);
    EXPECT_EQ(info.orientation, 6);
    std::fclose(f);
}

}  // namespace
