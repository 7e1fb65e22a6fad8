/*
 * Produces picture files on disk for the window tests and turns toolkit images into pictures that
 * can be compared with the scene they came from. One scene is first saved through the imaging kit,
 * and the PNG from that step is then the source for the external converters, so the first half
 * must run before the second. Each list entry carries flags that tell a test how closely its file
 * can match the scene.
 */
#include "ui_picture_helpers.h"

#include <wx/image.h>

#include <unistd.h>

#include "imaging_test_helpers.h"
#include "platform/gcc_warnings.h"

namespace ui_picture_test {

namespace {
// access() does not search PATH, so the tool has to be given with its full path.
bool Have(const char* tool) { return ::access(tool, X_OK) == 0; }
}  // namespace

std::vector<FormatFile> WriteEveryFormat(const std::filesystem::path& folder, std::uint32_t w, std::uint32_t h) {
    CxImage scene = Scene(w, h);
    std::vector<FormatFile> files;
    // Only a save that reports success is listed, so a failing encoder shortens the list instead
    // of leaving an entry without a file.
    const auto ours = [&](const char* format, const char* name, std::uint32_t type, bool coarse) {
        if (scene.Save(folder / name, type)) files.push_back({format, folder / name, false, coarse});
    };
    ours("BMP", "a.bmp", CX_FORMAT_BMP, false);
    ours("GIF", "a.gif", CX_FORMAT_GIF, true);
    ours("JPEG", "a.jpg", CX_FORMAT_JPG, true);
    ours("PNG", "a.png", CX_FORMAT_PNG, false);
    ours("TIFF", "a.tif", CX_FORMAT_TIF, false);
    ours("TGA", "a.tga", CX_FORMAT_TGA, false);
    ours("PCX", "a.pcx", CX_FORMAT_PCX, false);
    ours("PNM", "a.ppm", CX_FORMAT_PNM, false);
    const std::string src = (folder / "a.png").string();
    const auto tool = [&](const char* format, const char* name, std::vector<std::string> argv, bool grey, bool coarse) {
        if (!Have(argv[0].c_str())) return;
        // OUT is replaced only where it is the whole argument. The list was taken by value, so the
        // caller's strings stay as they were.
        for (std::string& a : argv)
            if (a == "OUT") a = (folder / name).string();
        // A successful exit is not enough: the file must also exist under the expected name.
        if (imaging_test::Run(argv) && std::filesystem::exists(folder / name)) files.push_back({format, folder / name, grey, coarse});
    };
    const std::string convert = "/usr/bin/convert";
    tool("ICO", "a.ico", {convert, src, "OUT"}, false, false);
    tool("WBMP", "a.wbmp", {convert, src, "OUT"}, true, true);
    tool("Sun raster", "a.ras", {convert, src, "OUT"}, false, false);
    tool("JPEG 2000", "a.jp2", {convert, src, "OUT"}, false, true);
    tool("JPEG 2000 code stream", "a.j2k", {convert, src, "OUT"}, false, true);
    tool("PGX", "a.pgx", {convert, src, "OUT"}, true, true);
    tool("MNG", "a.mng", {convert, src, "OUT"}, false, false);
    tool("PSD", "a.psd", {convert, src, "-depth", "8", "OUT"}, false, false);
    tool("HEIC", "a.heic", {"/usr/bin/heif-enc", "-q", "95", "-o", "OUT", src}, false, true);
    tool("AVIF", "a.avif", {"/usr/bin/avifenc", "-s", "10", src, "OUT"}, false, true);
    tool("WebP", "a.webp", {"/usr/bin/cwebp", "-quiet", "-q", "95", src, "-o", "OUT"}, false, true);
    CxImage preview = Scene(w / 2, h / 2);
    imaging_test::WriteDng(folder / "a.dng", scene, &preview);
    files.push_back({"RAW (DNG with a preview)", folder / "a.dng", false, true});
    return files;
}

CxImage FromWx(const wxImage& image) {
    CxImage picture;
    if (!image.IsOk()) return picture;
    const int w = image.GetWidth(), h = image.GetHeight();
    // Widening the width first makes the whole product a size_t, so it cannot overflow int.
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w) * h * 3);
    const unsigned char* rgb = image.GetData();
    // The toolkit stores red, green, blue and the picture wants blue, green, red: bytes 10, 20, 30
    // become 30, 20, 10.
    for (std::size_t i = 0; i < bgr.size(); i += 3) {
        bgr[i] = rgb[i + 2];
        bgr[i + 1] = rgb[i + 1];
        bgr[i + 2] = rgb[i];
    }
    // Rows are packed without padding, so a width of 5 gives 15 bytes a row. The last argument
    // flips the rows, because the toolkit's data starts at the top and a bitmap's at the bottom.
    picture.CreateFromArray(bgr.data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 24,
                            static_cast<std::uint32_t>(w) * 3, true);
    return picture;
}

CxImage ExpectedThumbnail(const CxImage& scene) {
    // Thumbnail works in place, so a copy keeps the caller's scene unchanged.
    CxImage t(scene);
    t.Thumbnail(120, 95, RGBQUAD{255, 255, 255, 0});
    return t;
}

std::filesystem::path Numbered(const std::filesystem::path& folder, const std::string& stem, int n,
                               const std::string& extension) {
    // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
    VT_STRING_WARNINGS_OFF
    return folder / (stem + std::to_string(n) + extension);
    VT_STRING_WARNINGS_ON
}

std::filesystem::path OutputFolder() {
    const std::filesystem::path dir = std::filesystem::path(VT_BINARY_DIR) / "tests" / "ui" / "pictures";
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace ui_picture_test
