/*
 * Holds the fixed lists behind the dialogs' choices and turns a list position into the number kept
 * in the settings, or a number back into a position. The lists are function-local statics returned
 * by const reference, so a caller may keep the reference. Order matters: the options dialog, for
 * one, fills its TIFF choice in row order and reads the selection back as a row index.
 */
#include "ui/option_tables.h"

namespace vt_ui {

const std::array<TiffCompressionRow, 7>& TiffCompressionRows() {
    // A row has either a text key or a literal text, the other being null. Moving a row changes
    // its place in the choice but not the number that gets stored.
    static const std::array<TiffCompressionRow, 7> rows = {{
        {L"IDC_RADIO2", nullptr, 0},
        {L"IDC_RADIO3", nullptr, 1},
        {nullptr, L"LZW", 5},
        {nullptr, L"PackBits", 32773},
        {nullptr, L"JPEG", 7},
        {nullptr, L"Deflate", 32946},
        {nullptr, L"AdobeDeflate", 8},
    }};
    return rows;
}

// Searches by stored value: 32773 gives row 3. A value that is in no row gives -1 instead of a
// default row.
int TiffCompressionRowOf(std::uint16_t value) {
    const auto& rows = TiffCompressionRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].value == value) return static_cast<int>(i);
    return -1;
}

const std::array<const wchar_t*, 18>& InterpolationKeys() {
    static const std::array<const wchar_t*, 18> keys = {
        L"INTERPOL1",  L"INTERPOL2",  L"INTERPOL3",  L"INTERPOL4",  L"INTERPOL5",  L"INTERPOL6",
        L"INTERPOL7",  L"INTERPOL8",  L"INTERPOL9",  L"INTERPOL10", L"INTERPOL11", L"INTERPOL12",
        L"INTERPOL13", L"INTERPOL14", L"INTERPOL15", L"INTERPOL16", L"INTERPOL17", L"INTERPOL18"};
    return keys;
}

const std::array<FreeInterpolationRow, 7>& FreeInterpolationRows() {
    // The stored numbers are not the key numbers: the rotation's table.
    static const std::array<FreeInterpolationRow, 7> rows = {{
        {L"INTERPOL1", 1},
        {L"INTERPOL3", 2},
        {L"INTERPOL4", 4},
        {L"INTERPOL5", 5},
        {L"INTERPOL6", 3},
        {L"INTERPOL7", 6},
        {L"INTERPOL8", 8},
    }};
    return rows;
}

// Turns a position into the stored number: index 4 is the INTERPOL6 row and gives 3. An index
// outside the table, such as -1 for no selection, gives 1, the first row's value.
std::int32_t FreeInterpolationValue(int index) {
    const auto& rows = FreeInterpolationRows();
    if (index < 0 || index >= static_cast<int>(rows.size())) return 1;
    return rows[static_cast<std::size_t>(index)].value;
}

const std::array<const wchar_t*, 7>& OverflowKeys() {
    static const std::array<const wchar_t*, 7> keys = {L"OWERFLOW1", L"OWERFLOW2", L"OWERFLOW3", L"OWERFLOW4",
                                                       L"OWERFLOW5", L"OWERFLOW6", L"OWERFLOW7"};
    return keys;
}

// The first three positions share the value 2, so a stored number cannot always be turned back
// into one position. Index 6 gives 3, and an index outside 0 to 6 falls back to 2.
std::int32_t FreeOverflowValue(int index) {
    static constexpr std::int32_t kValues[] = {2, 2, 2, 4, 5, 6, 3};
    if (index < 0 || index >= 7) return 2;
    return kValues[index];
}

const std::array<CanvasPreset, 14>& CanvasPresets() {
    static const std::array<CanvasPreset, 14> presets = {{{100, 75},
                                                          {120, 90},
                                                          {160, 120},
                                                          {200, 150},
                                                          {320, 240},
                                                          {400, 300},
                                                          {640, 480},
                                                          {800, 600},
                                                          {1024, 768},
                                                          {1200, 900},
                                                          {1280, 1024},
                                                          {1440, 900},
                                                          {1600, 1200},
                                                          {1600, 1050}}};
    return presets;
}

std::wstring CanvasPresetText(const CanvasPreset& preset) {
    return std::to_wstring(preset.width) + L" x " + std::to_wstring(preset.height);
}

const std::array<const wchar_t*, 3>& RenameCaseKeys() {
    static const std::array<const wchar_t*, 3> keys = {L"OLDCASE", L"LOWERCASE", L"UPPERCASE"};
    return keys;
}

const std::array<const wchar_t*, 7>& WatermarkPositionKeys() {
    static const std::array<const wchar_t*, 7> keys = {L"TOP_LEFT",    L"TOP_CENTER",    L"TOP_RIGHT",   L"CENTER",
                                                       L"BOTTOM_LEFT", L"BOTTOM_CENTER", L"BOTTOM_RIGHT"};
    return keys;
}

// Plain baseline gives 1, and progressive with optimising gives 16 + 8 = 24.
// COptionsDlg::LoadValues tests the bits 16 and 8 to set its controls, so both places must change
// together.
std::uint16_t JpegOptionsFor(bool progressive, bool optimize) {
    return static_cast<std::uint16_t>((progressive ? 16 : 1) + (optimize ? 8 : 0));
}

}  // namespace vt_ui
