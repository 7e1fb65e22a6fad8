/*
 * Keeps the converter's own settings on top of the base class's and moves them to and from the
 * per-user store. Load reads one snapshot, hands it to the base class and then replaces only the
 * fields whose stored values pass their checks. Save writes the base values first, then its own
 * list in one call. Instance supplies the single record shared by the process; it does not load
 * it.
 */
#include "pictures/converter_settings.h"

#include <cwchar>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/strings.h"

using platform::RegValue;
using platform::SettingsSnapshot;
using platform::SettingsStore;

namespace {

// The error code `Save` returns when the store cannot be written.
constexpr long kWriteFault = 29;

// wcsncpy leaves no terminator when the source fills the space, so the last element is set by
// hand. Longer text is cut to capacity - 1 characters; capacity must be at least 1.
void CopyText(wchar_t* dst, std::size_t capacity, const wchar_t* src) {
    std::wcsncpy(dst, src, capacity - 1);
    dst[capacity - 1] = 0;
}


}  // namespace

CConverterSettings::CConverterSettings() {
    FontSpec& f = textLayer.font;
    // By the LOGFONT convention a negative height means character height, not cell height. The 14
    // points below come to 14 * 96 / 72 = 18.7 pixels at 96 dpi.
    f.lfHeight = -19;
    f.lfWeight = 400;
    f.lfOutPrecision = 3;
    f.lfClipPrecision = 2;
    f.lfQuality = 1;
    f.lfPitchAndFamily = 0x22;
    CopyText(f.lfFaceName, std::size(f.lfFaceName), L"Arial");
    textLayer.pointSize = 14;
    textLayer.opacity = 70;
    textLayer.backColor = 0xFFFFFF;
    // Position 4 is the bottom left corner and 6, used for the image layer, the bottom right, as
    // ColumnOf and RowOf in the effects read them.
    textLayer.position = 4;
    imageLayer.opacity = 20;
    imageLayer.position = 6;
}

using converter_settings_detail::ReadFourBytes;

void CConverterSettings::Load() {
    // One read of the store serves the base values and these.
    const SettingsSnapshot store = SettingsStore::ForCurrentUser().Read();
    CFrameworkSettings::Load(store);
    // Without the key the fields keep what they hold, which on a new record is the defaults.
    if (!store.KeyExists(platform::kSettingsKey)) return;
    if (auto v = ReadFourBytes(store, L"pst_format")) pst_format = static_cast<std::int32_t>(*v);
    if (auto v = ReadFourBytes(store, L"pst_export_mode")) pst_export_mode = static_cast<std::int32_t>(*v);
    // Any nonzero number becomes 1, so the switches hold just 0 or 1 after loading.
    if (auto v = ReadFourBytes(store, L"pst_include_images")) pst_include_images = *v != 0 ? 1 : 0;
    if (auto v = ReadFourBytes(store, L"pst_merge_single")) pst_merge_single = *v != 0 ? 1 : 0;
    if (auto v = ReadFourBytes(store, L"mail_page_break")) mail_page_break = *v != 0 ? 1 : 0;
    // A stored 0 is ignored and the present limit stays.
    if (auto v = ReadFourBytes(store, L"max_picture_memory_mb"); v && *v != 0) maxPictureMemoryMB = *v;
    // A limit of 0 or one past any machine's cores is no limit worth keeping.
    if (auto v = ReadFourBytes(store, L"pst_max_renderers"); v && *v >= 1 && *v <= 64) {
        pst_max_renderers = static_cast<std::int32_t>(*v);
    }
}

long CConverterSettings::Save() {
    // Held over both writes, so that the base values and these come from the same Save when
    // threads save at once.
    std::lock_guard lock(SaveMutex());
    CFrameworkSettings::Save();
    SettingsStore store = SettingsStore::ForCurrentUser();
    const std::vector<std::pair<std::wstring, RegValue>> values = {
        // Decoded as UTF-8: the library's own conversion follows the locale
        // and throws for any non-ASCII folder name in the C locale.
        {L"path", RegValue::FromString(platform::Utf8ToWide(platform::ExecutablePath().string()))},
        {L"pst_format", RegValue::FromDword(static_cast<std::uint32_t>(pst_format))},
        {L"pst_export_mode", RegValue::FromDword(static_cast<std::uint32_t>(pst_export_mode))},
        {L"pst_include_images", RegValue::FromDword(pst_include_images != 0 ? 1 : 0)},
        {L"pst_merge_single", RegValue::FromDword(pst_merge_single != 0 ? 1 : 0)},
        {L"mail_page_break", RegValue::FromDword(mail_page_break != 0 ? 1 : 0)},
        {L"pst_max_renderers", RegValue::FromDword(static_cast<std::uint32_t>(pst_max_renderers))},
    };
    std::string why;
    if (store.SetValues(platform::kSettingsKey, values, &why)) return 0;
    QmLogReport::WriteLog(L"settings.save", platform::Utf8ToWide(why).c_str());
    return kWriteFault;
}

namespace converter_settings_detail {
// Builds the number with the lowest byte first: the bytes 2C 01 00 00 give 0x012C, or 300. Shorter
// data counts as having zero high bytes, and empty data gives 0. An absent value or one longer
// than four bytes gives nothing, so the caller keeps its field.
std::optional<std::uint32_t> ReadFourBytes(const SettingsSnapshot& store, const wchar_t* name) {
    std::optional<RegValue> v = store.QueryValue(platform::kSettingsKey, name);
    if (!v || v->data.size() > 4) return std::nullopt;
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < v->data.size(); ++i) n |= static_cast<std::uint32_t>(v->data[i]) << (8 * i);
    return n;
}

CConverterSettings& Instance() {
    // Built on the first call; the language guarantees that this happens once even when several
    // threads arrive together.
    static CConverterSettings settings;
    return settings;
}
}  // namespace converter_settings_detail
