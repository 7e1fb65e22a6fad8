// The main window's picture commands: the picture area's background load of
// the current file, the preview command with its dialog, the thumbnail
// click, and the sizes the resize page converts between units.

#include <wx/choice.h>

#include <filesystem>

#include "pictures/converter_settings.h"
#include "pictures/format_ids.h"
#include "platform_imaging/cx_image.h"
#include "ui/control_ids.h"
#include "ui/dib_static.h"
#include "ui/main_dialog.h"
#include "ui/page_resize.h"
#include "ui/picture_preview.h"
#include "ui/preview_dialog.h"
#include "ui/thumbnail_buttons.h"
#include "ui/thumbs_list.h"
#include "ui/wide_path.h"

using namespace vt_ui;

namespace {
// The preview size without a picture.
constexpr int kNoPictureWidth = 1280, kNoPictureHeight = 1024;
}  // namespace

// Falls back to the fixed width while there is no picture area or it holds no valid image, so
// callers get a usable size before anything is loaded.
int CVellumtideDlg::GetPreviewImageWidth() const {
    return m_picture && m_picture->HeldImage().IsValid() ? m_picture->ImageWidth() : kNoPictureWidth;
}

int CVellumtideDlg::GetPreviewImageHeight() const {
    return m_picture && m_picture->HeldImage().IsValid() ? m_picture->ImageHeight() : kNoPictureHeight;
}

// Only percent is converted; with any other unit the number is returned as it stands. 50 percent
// of a picture 1999 wide gives 999, as the division cuts the fraction. Without a picture, percent
// gives the fixed width whatever the number. The product is formed in long long so that it cannot
// overflow int.
int CVellumtideDlg::GetWidthInPixels() {
    if (m_resizePage->WidthUnitCombo()->GetSelection() != kUnitPercent) return static_cast<int>(m_resizePage->m_width);
    if (!m_picture || !m_picture->HeldImage().IsValid()) return kNoPictureWidth;
    return static_cast<int>(static_cast<long long>(m_resizePage->m_width) * m_picture->ImageWidth() / 100);
}

// Follows the height's own unit box, so one side may be in percent and the other in pixels. 25
// percent of 1080 gives 270.
int CVellumtideDlg::GetHeightInPixels() {
    if (m_resizePage->HeightUnitCombo()->GetSelection() != kUnitPercent) return static_cast<int>(m_resizePage->m_height);
    if (!m_picture || !m_picture->HeldImage().IsValid()) return kNoPictureHeight;
    return static_cast<int>(static_cast<long long>(m_resizePage->m_height) * m_picture->ImageHeight() / 100);
}

void CVellumtideDlg::RefreshPicture() {
    if (m_picture) m_picture->Refresh();
}

void CVellumtideDlg::ReloadPicture() {
    if (m_picture && !m_currentFile.empty()) m_picture->LoadImageAsync(m_currentFile);
}

// The numbers and check marks come from the page's members but the units straight from the boxes,
// so OnPreview calls UpdateData(true) first to bring the members up to date.
ResizePageValues CVellumtideDlg::ReadResizePage() const {
    ResizePageValues page;
    page.width = m_resizePage->m_width;
    page.height = m_resizePage->m_height;
    page.widthUnit = m_resizePage->WidthUnitCombo()->GetSelection();
    page.heightUnit = m_resizePage->HeightUnitCombo()->GetSelection();
    page.options.keepAspect = m_resizePage->m_keepAspect != 0;
    page.options.smartCrop = m_resizePage->m_smartCrop != 0;
    page.options.switchSides = m_resizePage->m_switchSides != 0;
    page.options.doNotEnlarge = m_resizePage->m_doNotEnlarge != 0;
    page.options.heightPriority = m_resizePage->m_heightPriority != 0;
    return page;
}

// Thumbnails and large icons share one list style and differ only in the flag. A command outside
// the table changes nothing.
void CVellumtideDlg::OnViewMode(int command) {
    struct Mode {
        int command, style;
        bool thumbnails;
    };
    static constexpr Mode kModes[] = {{kIdViewThumbnails, CThumbsListCtrl::kViewIcon, true},
                                      {kIdViewLargeIcons, CThumbsListCtrl::kViewIcon, false},
                                      {kIdViewSmallIcons, CThumbsListCtrl::kViewSmallIcon, false},
                                      {kIdViewList, CThumbsListCtrl::kViewList, false},
                                      {kIdViewDetails, CThumbsListCtrl::kViewReport, false}};
    for (const Mode& m : kModes) {
        if (m.command != command || !m_list) continue;
        // Every view button flat, then the chosen one raised.
        ResetViewButtons();
        SetViewButtonFlat(command, false);
        m_list->SetViewMode(m.style, m.thumbnails);
    }
}

void CVellumtideDlg::PreviewCurrentFile() {
    // A file of unknown picture format stays the current file but is not loaded, so the picture
    // area keeps what it has.
    if (!m_currentFile.empty() && GetImageFormatId(std::wstring_view(m_currentFile)) != IMAGE_FORMAT_UNKNOWN && m_picture)
        m_picture->LoadImageAsync(m_currentFile);
}

void CVellumtideDlg::OnPreviewImageLoaded(bool loaded, std::uint32_t resolutions) {
    // A picture's own resolution is taken while the settings still hold
    // the default 100 on both sides.
    if (loaded && g_settings.xDpi == 100 && g_settings.yDpi == 100) {
        // The low 16 bits are the horizontal value and the high 16 the vertical: 0x012C0048 gives
        // 72 and 300. A zero half leaves that side at 100. Once either side differs from 100,
        // later pictures no longer change the settings.
        if (const auto x = static_cast<std::uint16_t>(resolutions & 0xFFFF); x != 0) g_settings.xDpi = x;
        if (const auto y = static_cast<std::uint16_t>(resolutions >> 16); y != 0) g_settings.yDpi = y;
    }
}

// The page's values must reach g_settings before the format is chosen and the picture made,
// because both steps read them from there.
void CVellumtideDlg::OnPreview() {
    Refresh();
    Update();
    m_resizePage->UpdateData(true);
    const ResizePageValues page = ReadResizePage();
    CopyResizePageToSettings(page, g_settings);
    // The convert page's format box lists mail formats only, so the output
    // keeps the source's picture format.
    const int format = PreviewOutputFormat(m_currentFile, L"", g_settings);
    // The member owns the picture and the dialog gets a plain pointer to it, so it must not be
    // replaced while the dialog is open.
    m_previewPicture = std::make_unique<CxImage>();
    if (m_currentFile.empty() || !MakePreviewPicture(m_currentFile, g_settings, page.options, format, *m_previewPicture))
        return;
    CPreviewDlg dialog(m_previewPicture.get());
    dialog.ShowModal();
}

void CVellumtideDlg::OnThumbnailClicked(const CThumbnailButton* button) {
    // A click on the file already current does not load it again.
    if (button == nullptr || button->GetPath() == m_currentFile) return;
    m_currentFile = button->GetPath();
    PreviewCurrentFile();
}

// Expects a quoted path and drops the first and last character without looking at them: "/a/b"
// with its quotes becomes /a/b. A text shorter than two characters cannot hold both quotes and is
// ignored.
void CVellumtideDlg::OnAddPathMessage(std::wstring& text) {
    if (text.size() < 2) return;
    // The enclosing quotes: the last is cut in the sender's text.
    text.pop_back();
    const std::wstring path = text.substr(1);
    std::error_code ec;
    if (std::filesystem::is_directory(WidePath(path), ec)) {
        StartFolderScan(path);
    } else if (IsArchivePath(path)) {
        // Only the first archive becomes the current file; later ones are just added to the list.
        if (m_currentFile.empty()) {
            m_currentFile = path;
            PreviewCurrentFile();
        }
        m_list->AddFile(path);
    }
}
