/*
 * Pins down how picture file names turn into numeric format ids, and which of those ids can be
 * written. GetImageFormatId is fed whole names and paths, while CxImage::GetTypeIdFromName is fed
 * bare extensions. The two keep separate name lists, so a name known to one may give 0, meaning no
 * format, in the other.
 */
#include "pictures/format_ids.h"

#include <gtest/gtest.h>

#include "platform_imaging/cx_image.h"

// Case is ignored, and a dot inside a folder name does not start an extension. A longer ending can
// still match by its beginning, as pngx gives 4, yet avifs gives 0.
TEST(FormatIds, NamesGiveTheirIds) {
    const struct {
        const wchar_t* name;
        ImageFormatId id;
    } cases[] = {
        {L"a.bmp", 1},         {L"a.gif", 2},          {L"photo.JPEG", 3},     {L"a.jpe", 3},
        {L"a.jpg", 3},         {L"a.png", 4},          {L"a.ico", 5},          {L"scan.tiff", 6},
        {L"a.tga", 7},         {L"a.pcx", 8},          {L"a.wbmp", 9},         {L"a.wmf", 10},
        {L"a.emf", 10},        {L"a.jp2", 11},         {L"a.j2k", 11},         {L"a.jpc", 12},
        {L"a.j2c", 12},        {L"a.pgx", 13},         {L"a.pnm", 14},         {L"a.pgm", 14},
        {L"a.ppm", 14},        {L"a.ras", 15},         {L"a.mng", 17},         {L"a.jng", 17},
        {L"a.CR2", 19},        {L"a.srf", 19},         {L"a.rw2", 19},         {L"a.Nef", 19},
        {L"a.heif", 20},       {L"a.HEIC", 20},        {L"a.webp", 21},        {L"a.psd", 22},
        {L"a.avif", 23},       {L"a.AVIF", 23},        {L"a.avifs", 0},        {L"a.pngx", 4},
        {L"a.jfif", 0},        {L"noextension", 0},    {L"ends.with.", 0},     {L"a.ra", 0},
        {L"/photos.d/file", 0}, {L"C:\\pics.v\\file", 0}, {L"a.wbm", 0},       {L"a.ska", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        EXPECT_EQ(GetImageFormatId(std::wstring_view(c.name)), c.id);
    }
}

TEST(FormatIds, WritableIds) {
    // Runs past 23, the highest id in the table above, so that unassigned ids must be refused too.
    for (unsigned id = 0; id < 30; ++id) {
        const bool expected = id == 1 || id == 2 || id == 3 || id == 4 || id == 6 || id == 7 || id == 8 || id == 21;
        EXPECT_EQ(IsWritableFormatId(id), expected) << id;
    }
}

// jfif, ska and heic show the split: 3, 18 and 0 here, but 0, 0 and 20 from GetImageFormatId.
TEST(FormatIds, TypeIdLookupKnowsItsOwnNames) {
    EXPECT_EQ(CxImage::GetTypeIdFromName(L"jfif"), 3u);
    EXPECT_EQ(CxImage::GetTypeIdFromName(L"CUR"), 5u);
    EXPECT_EQ(CxImage::GetTypeIdFromName(L"ska"), 18u);
    EXPECT_EQ(CxImage::GetTypeIdFromName(L"wbmp"), 9u);
    EXPECT_EQ(CxImage::GetTypeIdFromName(L"rw2"), 19u);
    EXPECT_EQ(CxImage::GetTypeIdFromName(L"heic"), 0u);
    EXPECT_EQ(CxImage::GetTypeIdFromName(L"webp"), 0u);
}

TEST(FormatIds, PathsOutsideAsciiAreClassified) {
    // The escapes are the UTF-8 bytes of a two-byte and a three-byte character.
    EXPECT_EQ(GetImageFormatId(std::filesystem::path("/tmp/\xC3\xBC\xE4\xB8\xAD.JPG")), 3u);
}
