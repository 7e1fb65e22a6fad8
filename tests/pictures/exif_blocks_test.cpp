// EXIF blocks on built bytes: the APP1 search of JPEG data, the EXIF item of
// HEIF files, normalising and writing the block into a JPEG.

#include "pictures/exif_blocks.h"

#include <gtest/gtest.h>

#include "exif_test_helpers.h"
#include "picture_test_helpers.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"

namespace {

using namespace exif_test;

// Drops the six bytes "Exif" 0 0, so an index into the result equals an offset as the TIFF
// structure stores it. The block has to hold at least those six bytes.
Bytes Tiff(const Bytes& block) { return Bytes(block.begin() + 6, block.end()); }

// Goes by iterators rather than a C string, so zero bytes inside the data survive on the way to
// WriteFile and into comparisons with ReadFile.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Payload of an XMP segment: the namespace text and its closing zero. XMP and EXIF share the
// marker E1, so a search that looked at the marker alone would take this one for the EXIF block.
const Bytes kXmp = [] {
    const std::string s = "http://ns.adobe.com/xap/1.0/";
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}();

// Success hands back the payload alone, beginning at "Exif" 0 0, without marker and length.
// Failure has to return false and keep the caller's vector as it was.
TEST(ExifBlocks, TheFirstExifApp1OfJpegBytes) {
    const Bytes block = ExifBlock(false, {{0x010F, 2, 5, Ascii("Make")}});
    Bytes out;
    // An XMP APP1 first, fill bytes, then the EXIF one.
    Bytes withXmp = Jpeg({Segment(0xE0, {'J', 'F', 'I', 'F', 0}), Segment(0xE1, kXmp), {0xFF}, Segment(0xE1, block)});
    ASSERT_TRUE(ExtractJpegApp1(withXmp.data(), withXmp.size(), &out));
    EXPECT_EQ(out, block);

    // A recognisable content for the output vector; an empty one could not show whether a failed
    // call had cleared it.
    const Bytes before = {1, 2, 3};
    // The block is 37 bytes, so its segment would end at 2 + 4 + 37 = 43, and cutting the data at
    // 40 takes away its last three bytes. A segment length counts its own two bytes, which makes 1
    // an impossible value.
    const struct { const char* name; Bytes data; } failures[] = {
        {"start of scan first", Jpeg({})},
        {"no JPEG", Bytes{0x89, 'P', 'N', 'G', 0, 0}},
        {"too short", Bytes{0xFF, 0xD8, 0xFF}},
        {"segment past the end", [&] { Bytes b = Jpeg({Segment(0xE1, block)}); b.resize(40); return b; }()},
        {"length below 2", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 1, 0, 0}},
        {"only XMP", Jpeg({Segment(0xE1, kXmp)})},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        out = before;
        EXPECT_FALSE(ExtractJpegApp1(f.data.data(), f.data.size(), &out));
        EXPECT_EQ(out, before) << "left unchanged";
    }
}

// Runs one EXIF item through the box layouts. The differing versions change the width of item ids
// and counts and add the construction method field, so a reader with fixed offsets would pass some
// cases and fail others.
TEST(ExifBlocks, HeifExifItemInEveryBoxVersion) {
    vt_test::TempDir dir;
    const Bytes block = ExifBlock(true, {{0x0110, 2, 6, Ascii("Model")}});
    // An EXIF item starts with a big-endian 32-bit number telling how many bytes lie between that
    // number and the TIFF header. It is 0 here and 4 in the second item, where "junk" has to be
    // skipped.
    Bytes item = Long(0, true);
    Append(item, Tiff(block));
    Bytes offsetItem = Long(4, true);  // four bytes before the TIFF header
    Append(offsetItem, {'j', 'u', 'n', 'k'});
    Append(offsetItem, Tiff(block));
    // Since mdat is the last box, dropping ten bytes from the file shortens the item while iloc
    // still gives its full length.
    const struct { const char* name; Bytes file; bool found; } cases[] = {
        {"iloc 0, infe 2", Heif(item, 0, 2), true},
        {"iloc 1, infe 3", Heif(item, 1, 3), true},
        {"iloc 2, infe 2, iinf 1", Heif(item, 2, 2, 0, 1), true},
        {"TIFF header after an offset", Heif(offsetItem, 1, 2), true},
        {"construction method 1", Heif(item, 1, 2, 1), false},
        {"item cut short", [&] { Bytes f = Heif(item, 0, 2); f.resize(f.size() - 10); return f; }(), false},
        {"no TIFF header", Heif(Bytes(20, 'x'), 0, 2), false},
        {"not HEIF at all", Bytes(100, 0x11), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "photo.heic";
        vt_test::WriteFile(path, Str(c.file));
        Bytes out{9};
        EXPECT_EQ(ReadHeicExifBlock(path.wstring().c_str(), &out), c.found);
        // The result has "Exif" 0 0 in front although the item in the file lacks it. Unlike the
        // JPEG search, a failed read empties the vector: the 9 put there beforehand has to be
        // gone.
        EXPECT_EQ(out, c.found ? block : Bytes{});
        out = {9};
        EXPECT_EQ(ReadExifBlock(path.wstring().c_str(), &out), c.found) << "chosen by the name";
    }
}

// Starts from orientation 6 and 72 per centimetre and expects orientation 1 and 300 per inch, with
// the numbers written in the order that the block's own header names.
TEST(ExifBlocks, NormalisingWritesInTheBlocksOwnByteOrder) {
    for (const bool be : {true, false}) {
        SCOPED_TRACE(be ? "MM" : "II");
        Bytes block = ExifBlock(be, {{0x0112, 3, 1, Short(6, be)},
                                     {0x011A, 5, 1, Rational(72, 1, be)},
                                     {0x011B, 5, 1, Rational(72, 1, be)},
                                     {0x0128, 3, 1, Short(3, be)}});
        NormalizeExifBlock(block, 300);
        // With four entries the values sit at 10 + 12n + 8: orientation at 18, the XResolution
        // offset at 30, the unit at 54. An inline SHORT fills the first two of the four value
        // bytes in both byte orders.
        const Bytes tiff = Tiff(block);
        // Entries start at 10: tag 2, type 2, count 4, value 4 bytes.
        EXPECT_EQ(Bytes(tiff.begin() + 18, tiff.begin() + 20), Short(1, be)) << "orientation";
        EXPECT_EQ(Bytes(tiff.begin() + 54, tiff.begin() + 56), Short(2, be)) << "inches";
        // A rational takes eight bytes and does not fit the entry, so the entry holds an offset
        // from the TIFF header. IFD0 ends at 8 + 2 + 48 + 4 = 62, which is where this value was
        // placed.
        const std::size_t xres = be ? (tiff[30] << 24 | tiff[31] << 16 | tiff[32] << 8 | tiff[33])
                                    : (tiff[30] | tiff[31] << 8 | tiff[32] << 16 | tiff[33] << 24);
        ASSERT_LE(xres + 8, tiff.size());
        EXPECT_EQ(Bytes(tiff.begin() + static_cast<long>(xres), tiff.begin() + static_cast<long>(xres) + 8),
                  Rational(300, 1, be));
    }
    // A block whose IFD does not fit is left alone.
    Bytes broken = ExifBlock(false, {{0x0112, 3, 1, Short(6, false)}});
    // Leaves 14 bytes of TIFF data, while the single entry would run from 10 to 22.
    broken.resize(20);
    const Bytes copy = broken;
    NormalizeExifBlock(broken, 300);
    EXPECT_EQ(broken, copy);
}

// Compares whole files byte for byte, so anything changed outside the APP1 segment fails the test
// as well.
TEST(ExifBlocks, WritingTheApp1SegmentIntoAJpeg) {
    vt_test::TempDir dir;
    CxImage pic = picture_test::Scene(32, 24);
    std::vector<std::uint8_t> encoded;
    ASSERT_TRUE(pic.Encode(encoded, CX_FORMAT_JPG));
    ASSERT_EQ(encoded[2], 0xFF);
    ASSERT_EQ(encoded[3], 0xE0) << "our encoder writes a JFIF APP0 first";
    // The length field at 4 counts itself but not the marker before it, so the segment ends at 4
    // plus that length. A length of 16, for instance, gives 20.
    const std::size_t app0End = 4 + (encoded[4] << 8 | encoded[5]);
    const Bytes block = ExifBlock(false, {{0x010F, 2, 5, Ascii("Make")}});
    const auto path = dir / "out.jpg";

    // After APP0, in place of an old APP1.
    Bytes withOld(encoded.begin(), encoded.begin() + static_cast<long>(app0End));
    Append(withOld, Segment(0xE1, ExifBlock(true, {})));
    withOld.insert(withOld.end(), encoded.begin() + static_cast<long>(app0End), encoded.end());
    vt_test::WriteFile(path, Str(withOld));
    ASSERT_TRUE(WriteJpegApp1(path.wstring().c_str(), block));
    Bytes expected(encoded.begin(), encoded.begin() + static_cast<long>(app0End));
    Append(expected, Segment(0xE1, block));
    expected.insert(expected.end(), encoded.begin() + static_cast<long>(app0End), encoded.end());
    EXPECT_EQ(vt_test::ReadFile(path), Str(expected));
    CxImage back;
    EXPECT_TRUE(back.Load(path, CX_FORMAT_JPG)) << "still a JPEG";

    // No APP0: right after FF D8, before the first table.
    Bytes bare{0xFF, 0xD8};
    bare.insert(bare.end(), encoded.begin() + static_cast<long>(app0End), encoded.end());
    vt_test::WriteFile(path, Str(bare));
    ASSERT_TRUE(WriteJpegApp1(path.wstring().c_str(), block));
    const std::string written = vt_test::ReadFile(path);
    EXPECT_EQ(written.substr(0, 4), "\xFF\xD8\xFF\xE1");
    // Skips FF D8 FF E1, the two length bytes and the block; what follows must be the old file
    // without its FF D8.
    EXPECT_EQ(written.substr(4 + 2 + block.size()), Str(bare).substr(2));

    // Size limits: 65,533 bytes fit a segment, 65,534 do not.
    Bytes big = block;
    // The 16-bit length includes its own two bytes, hence 65,535 - 2 = 65,533 for the payload. The
    // write replaces the APP1 that the previous step left in the file.
    big.resize(65533, 0);
    EXPECT_TRUE(WriteJpegApp1(path.wstring().c_str(), big));
    big.push_back(0);
    // Taken after the successful write, so that both refusals, for the oversized and for the empty
    // block, are measured against the same bytes.
    const std::string before = vt_test::ReadFile(path);
    EXPECT_FALSE(WriteJpegApp1(path.wstring().c_str(), big));
    EXPECT_FALSE(WriteJpegApp1(path.wstring().c_str(), {}));
    EXPECT_EQ(vt_test::ReadFile(path), before);

    // Not a JPEG: refused, untouched.
    vt_test::WriteFile(dir / "x.jpg", "PNG....");
    EXPECT_FALSE(WriteJpegApp1((dir / "x.jpg").wstring().c_str(), block));
    EXPECT_EQ(vt_test::ReadFile(dir / "x.jpg"), "PNG....");
    Bytes none;
    EXPECT_FALSE(InjectExifBlock(path.wstring().c_str(), none, 72));
}

}  // namespace
