// The EXIF metadata reader on built bytes: segment scans, frame sizes,
// orientation read and rewritten, thumbnails, damaged blocks and the
// orientation table.

#include "pictures/exif_metadata.h"

#include <gtest/gtest.h>

#include "exif_test_helpers.h"
#include "test_support.h"

namespace {

using namespace exif_test;

// A file holding `bytes`, opened for reading; closed with the object.
class MemoryFile {
public:
    // Writes a real file, because the functions under test take a FILE*. The stream stays null
    // when the file cannot be opened.
    explicit MemoryFile(const Bytes& bytes) {
        vt_test::WriteFile(m_dir / "f.jpg", std::string(bytes.begin(), bytes.end()));
        m_f = std::fopen((m_dir / "f.jpg").c_str(), "rb");
    }
    ~MemoryFile() {
        if (m_f) std::fclose(m_f);
    }
    std::FILE* get() const { return m_f; }

private:
    // Members are destroyed after the destructor's body has run, so the stream is closed before
    // the directory object goes.
    vt_test::TempDir m_dir;
    std::FILE* m_f = nullptr;
};

// Payload of a start-of-frame segment: 8 bits per sample, height, width, three components. Height
// comes before width, so 640 x 480 is stored as 01 E0 02 80. A single component is described
// although three are announced, which is enough for reading the size but not for decoding.
Bytes Frame(std::uint8_t marker, unsigned w, unsigned h) {
    return Segment(marker, {8, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                            static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 3, 1, 0x22, 0});
}

// Pins down the results of ReadJpegSegmentInto: the number of bytes copied, 0 when the scan met
// SOS first, -1 for data that is no JPEG and -2 when the scan broke off.
TEST(ExifReader, SegmentScansStopWhereTheHeaderEnds) {
    const Bytes comment = Segment(0xFE, {'h', 'i'});
    // Every start-of-frame marker gives the size.
    for (unsigned i = 1; i <= kStartOfFrameMarkers[0]; ++i) {
        SCOPED_TRACE(i);
        // Element 0 of the table is the number of markers, which start at element 1. The comment
        // segment in front makes the scan step over something before it reaches the frame.
        const Bytes jpeg = Jpeg({comment, Frame(kStartOfFrameMarkers[i], 640, 480)});
        const JpegImageSize s = ReadJpegImageSizeFromBuffer(jpeg.data(), jpeg.size());
        EXPECT_EQ(s.width, 640u);
        EXPECT_EQ(s.height, 480u);
        MemoryFile f(jpeg);
        // The stream is not rewound between this call and the next, so neither may depend on the
        // position it finds.
        EXPECT_EQ(ReadJpegImageSize(f.get()).width, 640u);
        EXPECT_EQ(FormatJpegImageInfo(f.get()), "640 x 480 pixels, 3 x 8 bits color");
    }
    // Start of scan first: no segments at all.
    Bytes sosFirst{0xFF, 0xD8};
    Append(sosFirst, Segment(0xDA, {1, 1, 0, 0, 63, 0}));
    Append(sosFirst, Frame(0xC0, 1, 1));
    MemoryFile sos(sosFirst);
    EXPECT_EQ(ReadJpegImageSize(sos.get()).width, 0u);
    std::uint8_t buf[8];
    EXPECT_EQ(ReadJpegSegmentInto(sos.get(), 0xC0, buf, sizeof buf), 0);
    EXPECT_EQ(ReadJpegImageSizeFromBuffer(sosFirst.data(), sosFirst.size()).width, 0u);

    // A length larger than the rest of the file ends the scan unread.
    Bytes oversized{0xFF, 0xD8, 0xFF, 0xFE, 0x40, 0x00, 'x'};
    MemoryFile over(oversized);
    EXPECT_FALSE(FindJpegSegment(over.get(), kStartOfFrameMarkers));
    EXPECT_EQ(ReadJpegComment(over.get()), "");
    EXPECT_EQ(ReadJpegSegmentInto(over.get(), 0xFE, buf, sizeof buf), -2) << "a failure, not a scan that met SOS";
    // This APP0 is complete, its length 4 being two length bytes and two of payload. The file just
    // stops after it, which must give -2 and not the 0 of a scan that met SOS.
    MemoryFile cut(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 1, 2});
    EXPECT_EQ(ReadJpegSegmentInto(cut.get(), 0xFE, buf, sizeof buf), -2) << "the file ends before SOS";

    MemoryFile notJpeg(Bytes{'G', 'I', 'F', '8', '9', 'a'});
    EXPECT_EQ(ReadJpegSegmentInto(notJpeg.get(), 0xFE, buf, sizeof buf), -1);
    MemoryFile withComment(Jpeg({Segment(0xFE, {'c', 'a', 'f', 0xE9})}));
    // The payload has four bytes, but the limit of 2 wins over it and is also the value returned.
    EXPECT_EQ(ReadJpegSegmentInto(withComment.get(), 0xFE, buf, 2), 2);
    EXPECT_EQ(ReadJpegComment(withComment.get()), "caf\u00e9") << "Latin-1 bytes as text";
}

// The last argument of GetExifOrientation selects the mode: 0 reads, another value is written into
// the block while the old one is returned. That is why the call with 3 still gives 8.
TEST(ExifReader, OrientationOfEitherByteOrderReadAndRewritten) {
    // A byte order remembered from the previous block would spoil the second or the third round.
    for (const bool be : {false, true, false}) {  // MM right after II, and back
        SCOPED_TRACE(be ? "MM" : "II");
        Bytes block = ExifBlock(be, {{0x010F, 2, 5, Ascii("Make")}, {0x0112, 4, 1, Long(8, be)}});
        // The block is built with 49 bytes and this cuts it to 40: prefix 6, header 8, count 2 and
        // two entries of 12. The link to the next IFD and the maker's text are gone, so the
        // orientation has to be found without them.
        block.resize(40, 0);  // the reader wants more than 30 bytes
        EXPECT_EQ(GetExifOrientation(block.data(), block.size(), 0), 8) << "a LONG entry is read";
        EXPECT_EQ(GetExifOrientation(block.data(), block.size(), 3), 8);
        // Rewritten as a SHORT: type 3 and the value, in the block's order.
        EXPECT_EQ(Bytes(block.begin() + 6 + 22 + 2, block.begin() + 6 + 22 + 4), Short(3, be));
        // 6 skips the prefix and 22 is the start of the second entry (10 + 12). Within an entry
        // the type is at 2 and the value at 8.
        EXPECT_EQ(Bytes(block.begin() + 6 + 22 + 8, block.begin() + 6 + 22 + 10), Short(3, be));
        EXPECT_EQ(GetExifOrientation(block.data(), block.size(), 0), 3);

        // Inside JPEG bytes too.
        Bytes jpeg = Jpeg({Segment(0xE1, block)});
        EXPECT_EQ(GetExifOrientation(jpeg.data(), jpeg.size(), 0), 3);
        MemoryFile f(jpeg);
        EXPECT_EQ(ReadExifOrientation(f.get()), 3);
    }
    Bytes none = ExifBlock(false, {{0x010F, 2, 5, Ascii("Make")}});
    none.resize(40, 0);
    EXPECT_EQ(GetExifOrientation(none.data(), none.size(), 0), 0);
    Bytes shortBlock = ExifBlock(false, {{0x0112, 3, 1, Short(6, false)}});
    // The block has 32 bytes and its orientation entry ends at 6 + 22 = 28, so the entry itself
    // survives the cut. The refusal comes from the total size alone.
    shortBlock.resize(30);
    EXPECT_EQ(GetExifOrientation(shortBlock.data(), shortBlock.size(), 0), 0) << "30 bytes are too few";
}

// IFD1 describes the thumbnail by offset and length. Both must lie inside the block before a
// pointer is given out.
TEST(ExifReader, ThumbnailsOnlyWhereTheyLie) {
    const Bytes thumb = Jpeg({Frame(0xC0, 16, 12)});
    const Bytes with = ExifBlock(false, {{0x0112, 3, 1, Short(1, false)}}, {{0x0103, 3, 1, Short(6, false)}}, thumb);
    std::size_t n = 0;
    const std::uint8_t* p = LocateExifThumbnail(with.data(), with.size(), &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + n), thumb);

    Bytes without = ExifBlock(false, {{0x0112, 3, 1, Short(1, false)}});
    without.resize(40, 0);
    EXPECT_EQ(LocateExifThumbnail(without.data(), without.size(), &n), nullptr) << "no IFD1";
    Bytes cut = with;
    // No long values follow in this block, so the thumbnail is its last part and loses four bytes
    // while the length entry keeps the full size.
    cut.resize(cut.size() - 4);
    EXPECT_EQ(LocateExifThumbnail(cut.data(), cut.size(), &n), nullptr) << "length past the end";
    // The first call had set n to the thumbnail's size, so a zero here shows that failure clears
    // the length too.
    EXPECT_EQ(n, 0u);

    MemoryFile f(Jpeg({Segment(0xE1, with)}));
    EXPECT_EQ(ReadExifThumbnailBytes(f.get()), thumb);
    ExifThumbnailInfo info;
    EXPECT_FALSE(ReadExifThumbnail(f.get(), &info)) << "its frame decodes to nothing";
    // Size and orientation are filled in although the call returned false: the size comes from the
    // thumbnail's frame header, the orientation from IFD0.
    EXPECT_EQ(info.width, 16u);
    EXPECT_EQ(info.orientation, 1);
}

TEST(ExifReader, DamagedBlocksAreReportedInTheDump) {
    // The count of 20 is 19 characters and the closing zero, too long for the entry, so the text
    // is stored behind the IFD at the very end of the block.
    Bytes block = ExifBlock(false, {{0x010F, 2, 20, Ascii("A long maker name!!")}, {0x0112, 3, 1, Short(1, false)}});
    MemoryFile good(Jpeg({Segment(0xE1, block)}));
    const std::string text = DumpExif(good.get(), nullptr);
    EXPECT_NE(text.find("  Maker                   A long maker name!!\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Orientation             top left\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("***wrong data***"), std::string::npos);

    // The maker's value is cut off: the dump says so.
    block.resize(block.size() - 12);
    MemoryFile bad(Jpeg({Segment(0xE1, block)}));
    const std::string damaged = DumpExif(bad.get(), nullptr);
    EXPECT_NE(damaged.find("***wrong data***\n"), std::string::npos) << damaged;
    EXPECT_EQ(damaged.find("A long maker"), std::string::npos);

    // Tags the table does not know appear only when asked for.
    const Bytes odd = ExifBlock(false, {{0x4321, 3, 1, Short(7, false)}, {0x0112, 3, 1, Short(9, false)}});
    MemoryFile unknown(Jpeg({Segment(0xE1, odd)}));
    EXPECT_EQ(DumpExif(unknown.get(), nullptr).find("unknow"), std::string::npos);
    // The setting lives outside the call and would carry over into later tests, so it is switched
    // back directly after the dump and before the checks.
    SetDumpUnknownExifTags(true);
    const std::string all = DumpExif(unknown.get(), nullptr);
    SetDumpUnknownExifTags(false);
    EXPECT_NE(all.find(" **unknow 4321 "), std::string::npos) << all;
    EXPECT_NE(all.find("undefined"), std::string::npos) << "orientation 9 has no text of its own";

    MemoryFile notExif(Jpeg({Segment(0xE1, Bytes(40, 'x'))}));
    EXPECT_EQ(DumpExif(notExif.get(), nullptr), "");
}

// The table gives the orientation that results when a picture with orientation o is put through
// transform t. Four right turns come back to the start: 1 to 6, 6 to 3, 3 to 8, 8 to 1. A left
// turn undoes a right one, as row 4 takes 6 back to 1.
TEST(ExifReader, CombiningOrientationsWithTransforms) {
    const int table[8][8] = {
        {6, 7, 8, 5, 2, 3, 4, 1},  // transform 1 (right turn)
        {6, 7, 8, 5, 2, 3, 4, 1},  // 2
        {3, 4, 1, 2, 7, 8, 5, 6},  // 3 (half turn)
        {8, 5, 6, 7, 4, 1, 2, 3},  // 4 (left turn)
        {8, 5, 6, 7, 4, 1, 2, 3},  // 5
        {2, 1, 4, 3, 6, 5, 8, 7},  // 6 (mirror)
        {4, 3, 2, 1, 8, 7, 6, 5},  // 7 (flip)
        {1, 2, 3, 4, 5, 6, 7, 8},  // 8: no transform
    };
    for (int t = 1; t <= 8; ++t)
        for (int o = 1; o <= 8; ++o) EXPECT_EQ(CombineOrientation(t, o), table[t - 1][o - 1]) << t << " " << o;
    EXPECT_EQ(CombineOrientation(1, 0), 6) << "0 counts as 1";
    // An orientation outside 0 to 8 is passed through rather than replaced.
    EXPECT_EQ(CombineOrientation(1, 9), 9);
}

}  // namespace
