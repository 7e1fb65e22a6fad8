/*
 * Builds the help text of the command line converter from a fixed table of lines, putting the
 * caller's program name where a line has the placeholder %s. The lines are joined by carriage
 * return and line feed, with no line break after the last one, so the caller adds its own if it
 * needs one.
 */
#include <array>

#include "ui/app.h"

std::wstring BuildUsageText(const std::wstring& program) {
    // The size must match the number of entries: a missing entry would be a null pointer, from
    // which no string can be made. The two adjacent literals of -cc are one entry, which gives 24.
    static constexpr std::array<const wchar_t*, 24> kLines = {
        L"Usage of command line converter:",
        L"%s -in \"inputFile\" -out \"outputFolder\" [options]",
        L"Where [options] are",
        L"-w Width:\twidth of the resulting image in pixels",
        L"-h Height:\theight of the resulting image in pixels",
        L"-outformat [jpeg|gif|bmp|png|pcx|tif|tga]:\tformat of output image",
        L"-aspect:\tMaintain original aspect ratio",
        L"-switchSides:\tSwitch width and height to match long sides",
        L"-smartCrop:\tSmart cropping",
        L"-heightPriority:\tPredefine height",
        L"-notSmaller:\tDo not resize when original size is less then a new one",
        L"-autorotate:\tAutorotate image using Exif information",
        L"-grayscale:\tConvert to grayscale",
        L"-cw Canvas Width:\tEnable the canvas resizing. Width of the canvas for resulting image.",
        L"-ch Canvas Height:\tEnable the canvas resizing. Height of the canvas for resulting image.",
        L"-cc Canvas Color:\tEnable the canvas resizing. Color of the canvas (In #RRGGBB format, #FF0000 - Red). "
        L"Default value is #FFFFFF - White.",
        L"-autobalance:\tAuto-balance",
        L"-interpolation:\tInterpolation mode (1-18, see program help for details)",
        L"-suffix Suffix:\tRename output file - add a suffix",
        L"-------------",
        L"Examples",
        L"1) %s -in \"c:\\in\\file.jpg\" -out \"d:\\results\" -w 1024 -h 768 -aspect -notSmaller",
        L"2) %s -in \"c:\\in\\file.jpg\" -out \"d:\\results\" -aspect -outformat png -autorotate",
        L"3) %s -in \"c:\\in\\file.jpg\" -out \"d:\\results\" -aspect -w 800 -h 600 -cw 800 -ch 600 -cc #FFFFFF",
    };
    std::wstring text;
    for (std::size_t i = 0; i < kLines.size(); ++i) {
        if (i > 0) text += L"\r\n";
        // The program name is inserted, never used as a format itself.
        std::wstring line = kLines[i];
        // The search goes on behind the inserted name, so a name that itself holds %s is not
        // replaced again and the loop ends. An empty name just removes the placeholder.
        for (std::size_t at = line.find(L"%s"); at != std::wstring::npos; at = line.find(L"%s", at + program.size()))
            line.replace(at, 2, program);
        text += line;
    }
    return text;
}
