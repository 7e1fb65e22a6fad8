// The viewer panel's side of the archive export: what is exported (the
// ticked folders or the selected rows), where to, the export call with its
// progress on the window, its log lines and the result message.

#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>

#include "foundation/log.h"
#include "mail_engine/engine_log.h"
#include "mail_export/batch_export.h"
#include "pictures/converter_settings.h"
#include "platform/strings.h"
#include "platform_ui/prompter.h"
#include "ui/control_ids.h"
#include "ui/thumbs_list.h"
#include "ui/ui_text.h"
#include "ui/viewer_panel.h"
#include "ui/wide_path.h"

using namespace vt_ui;

namespace {

namespace fs = std::filesystem;

void Warn(ViewerHost* owner, const wchar_t* key) {
    platform_ui::ShowMessageBox(owner->HostWindow(), KeyText(key), KeyText(L"WARING"), platform_ui::BoxKind::Warning);
}

std::wstring WithSlash(std::wstring folder) {
    if (folder.empty() || folder.back() != L'/') folder += L'/';
    return folder;
}

// The engine's English error text, with the engine log's place when it has one.
std::wstring ErrorWithLogHint(const std::string& engineError) {
    std::wstring text = platform::Utf8ToWide(engineError);
    const std::wstring log = tallowgate::GetLogFilePath();
    if (!log.empty()) text += L"\r\n\r\n" + KeyText(L"PST_LOG_HINT") + log;
    return text;
}

}  // namespace

void ExportProgressCallback(std::intptr_t user, int done, int total) {
    auto* host = reinterpret_cast<ViewerHost*>(user);
    if (host == nullptr || total <= 0) return;
    if (auto* bar = dynamic_cast<wxGauge*>(host->Control(kIdProgress))) {
        // Stopping the message loader ends its busy state, which hides the bar.
        if (!bar->IsShown()) bar->Show();
        bar->SetValue(std::clamp(done * 100 / total, 0, bar->GetRange()));
        bar->Update();
    }
    host->SetStatusLine(std::to_wstring(done + 1) + L" / " + std::to_wstring(total));
    // The export holds the thread: the two controls are drawn now.
    if (wxWindow* status = host->Control(kIdStatus)) status->Update();
}

int CViewerPanel::GetExportFormat() {
    const int format = g_settings.pst_format;
    return format == 1 || format == 2 ? format : 0;
}

std::vector<int> CViewerPanel::GetSelectedMessageIndices() const {
    std::vector<int> out;
    if (m_controller->CurrentFolder() < 0 || m_list == nullptr) return out;
    std::vector<long> rows = m_list->SelectedRows();
    if (rows.empty()) {
        const long focused = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
        if (focused >= 0) rows.push_back(focused);
    }
    for (long row : rows) {
        const long data = m_list->RowData(row);
        if (data >= 0) out.push_back(static_cast<int>(data));
    }
    return out;
}

std::vector<int> CViewerPanel::GetCheckedFolderMessageIndices(std::string* error) {
    wxBusyCursor wait;
    ViewerArchive& archive = m_controller->Archive();
    const int current = m_controller->CurrentFolder();
    bool currentGrew = false;
    std::vector<int> out;
    for (int i = 0; i < archive.FolderCount(); ++i) {
        if (!FolderTicked(i)) continue;
        const bool complete = archive.IsFolderFullyLoaded(i);
        std::string why;
        // A folder that cannot be read whole is named to the caller, so that
        // an export never leaves its messages out unsaid.
        if (!archive.LoadAllFolderMessages(i, why) && error != nullptr && error->empty())
            *error = why.empty() ? "Cannot read the messages of a ticked folder." : why;
        currentGrew |= i == current && !complete;
        const std::vector<int> indices = archive.GetFolderMessageIndices(i);
        out.insert(out.end(), indices.begin(), indices.end());
    }
    // The shown folder was read to its end here: its list shows every row.
    if (currentGrew) m_controller->ApplyFilter();
    return out;
}

void CViewerPanel::GetOutputFolder(std::wstring& folder, bool& usedArchiveFolder) const {
    usedArchiveFolder = false;
    const auto* combo = dynamic_cast<const wxComboBox*>(m_owner->Control(kIdDestination));
    const std::wstring text = combo != nullptr ? combo->GetValue().ToStdWstring() : std::wstring();
    std::error_code ec;
    if (text == KeyText(L"OVERWRITE_DIR")) {
        const std::wstring archivePath = m_controller->Archive().ArchivePath();
        folder.clear();
        if (archivePath.empty()) return;
        const fs::path full = fs::absolute(WidePath(archivePath), ec);
        if (ec) return;
        folder = WithSlash(PathWide(full.parent_path()));
        usedArchiveFolder = true;
        return;
    }
    if (text.empty()) {
        folder.clear();
        return;
    }
    const fs::path full = fs::absolute(WidePath(text), ec).lexically_normal();
    folder = ec ? std::wstring() : WithSlash(PathWide(full));
}

void CViewerPanel::ShowExportError(const std::string& engineError) {
    platform_ui::ShowMessageBox(m_owner->HostWindow(), ErrorWithLogHint(engineError), KeyText(L"WARING"),
                                platform_ui::BoxKind::Warning);
}

bool CViewerPanel::ExportSelected() {
    ViewerArchive& archive = m_controller->Archive();
    if (!archive.IsOpen()) return false;
    // No page is read while the export runs.
    m_controller->StopMessageLoading();

    std::wstring folder;
    bool usedArchiveFolder = false;
    GetOutputFolder(folder, usedArchiveFolder);
    std::error_code ec;
    if (folder.empty() || !fs::exists(WidePath(folder), ec)) {
        Warn(m_owner, L"ERR_NODEST");
        return false;
    }

    const bool folderMode = ViewerController::IsFolderMode();
    std::string loadError;
    // Collected for this export only.
    std::vector<int> indices = folderMode ? GetCheckedFolderMessageIndices(&loadError) : GetSelectedMessageIndices();
    if (!loadError.empty()) {
        ShowExportError(loadError);
        return false;
    }
    if (indices.empty()) {
        Warn(m_owner, folderMode ? L"PST_SELECT_FOLDER" : L"ERR_NOFILES");
        return false;
    }

    tallowgate::BatchExportOptions options;
    options.wkhtmltopdfPath = nullptr;  // the export finds the renderer itself
    options.format = static_cast<tallowgate::ExportFormat>(GetExportFormat());
    options.folderFilter = nullptr;
    options.indices = &indices;
    options.flat = usedArchiveFolder || !folderMode;
    options.merge = g_settings.pst_merge_single != 0;
    options.progress = ExportProgressCallback;
    options.user = reinterpret_cast<std::intptr_t>(m_owner);
    options.maxRenderers = g_settings.pst_max_renderers;
    const int count = static_cast<int>(indices.size());

    tallowgate::LogEventW(L"ui_start", folder.c_str());
    tallowgate::LogEventW(L"ui_count", std::to_wstring(count).c_str());
    tallowgate::LogEventW(L"ui_flat", options.flat ? L"1" : L"0");
    QmLogReport::WriteLogF(L"pst.export.start", L"messages=%d format=%d merge=%d folders_mode=%d flat=%d", count,
                           g_settings.pst_format, options.merge ? 1 : 0, folderMode ? 1 : 0, options.flat ? 1 : 0);
    int written = 0;
    const bool ok = archive.ExportMessages(folder, options, written);
    QmLogReport::WriteLogF(L"pst.export.done", L"ok=%d messages=%d", ok ? 1 : 0, count);
    if (!ok) {
        ShowExportError(tallowgate::GetLastErrorText());
        return false;
    }

    tallowgate::LogEventW(L"ui_done", folder.c_str());
    // Only a PDF export merges; the others wrote a file per message.
    const bool merged = options.merge && options.format == tallowgate::ExportFormat::Pdf;
    const wchar_t* key = merged ? L"PST_MERGE_DONE" : options.flat ? L"PST_EXPORT_DONE_FLAT" : L"PST_EXPORT_DONE";
    std::wstring text = FillText(KeyText(key), {std::to_wstring(written), folder});
    // Messages that were handed over but not written are not counted, and why is said.
    if (written < count) text += L"\r\n\r\n" + ErrorWithLogHint(tallowgate::GetLastErrorText());
    platform_ui::ShowMessageBox(m_owner->HostWindow(), text, KeyText(L"APP_NAME"), platform_ui::BoxKind::Info);
    return true;
}
