/*
 * Moves the dialog's choices between the per-user settings store and memory. Some live in the
 * caller's DialogValues, the others in the global g_settings, and both functions handle the two
 * together under the same value names. Loading changes only what the store supplies, so defaults
 * must be in place before the call. Saving gathers the values into one list and writes it with a
 * single call under the shared save mutex.
 */
#include "ui/dialog_settings.h"

#include <cwchar>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "pictures/converter_settings.h"
#include "platform/settings_store.h"
#include "platform/strings.h"

using platform::RegValue;
using platform::SettingsSnapshot;
using platform::SettingsStore;

namespace vt_ui {
namespace {

constexpr std::size_t kTextCapacity = 260;  // characters, terminator included

std::optional<std::uint32_t> ReadDword(const SettingsSnapshot& s, const wchar_t* name) {
    return converter_settings_detail::ReadFourBytes(s, name);
}

// Gives no value when the name is absent, which callers treat as "keep what you have"; a stored
// empty string comes back as an empty text.
std::optional<std::wstring> ReadText(const SettingsSnapshot& s, const wchar_t* name) {
    auto v = s.QueryValue(platform::kSettingsKey, name);
    if (!v) return std::nullopt;
    std::wstring text = platform::Utf16LeToWide(v->data.data(), v->data.size());
    // Text ends at the first NUL, so a stored terminator does not become part of it. What remains
    // is cut to 259 characters, which leaves room for the terminator in a 260-character array.
    if (auto nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
    if (text.size() > kTextCapacity - 1) text.resize(kTextCapacity - 1);
    return text;
}

// The target must hold kTextCapacity characters. The terminator is written at the end of the
// copied part, so an empty source gives an empty string and older characters after it no longer
// count.
void CopyText(wchar_t* dst, const std::wstring& src) {
    const std::size_t n = std::min(src.size(), kTextCapacity - 1);
    src.copy(dst, n);
    dst[n] = 0;
}

}  // namespace

void LoadDialogSettings(DialogValues& values, const std::wstring& overwriteText) {
    SettingsStore file = SettingsStore::ForCurrentUser();
    const SettingsSnapshot store = file.Read();
    if (!store.Problem().empty()) return;  // the record's own load logged why
    // A missing key is created here; the load gives up only if that fails.
    if (!store.KeyExists(platform::kSettingsKey) && !file.CreateKey(platform::kSettingsKey)) return;
    // overwriteText is a text that can stand in lastDir without being a folder to remember. It is
    // skipped here as well as on saving, so it never replaces the caller's folder.
    if (auto dir = ReadText(store, L"LastDir"); dir && !dir->empty() && *dir != overwriteText) values.lastDir = *dir;
    // Zero counts as "not set" for width and height and keeps the caller's number. The type and
    // format values below accept zero as a real choice.
    if (auto v = ReadDword(store, L"width"); v && *v != 0) values.width = static_cast<int>(*v);
    if (auto v = ReadDword(store, L"height"); v && *v != 0) values.height = static_cast<int>(*v);
    if (auto v = ReadDword(store, L"widthType")) values.widthType = static_cast<int>(*v);
    if (auto v = ReadDword(store, L"heightType")) values.heightType = static_cast<int>(*v);
    if (auto v = ReadDword(store, L"format")) values.format = static_cast<int>(*v);
    if (auto v = ReadDword(store, L"_case")) g_settings.renameCase = static_cast<std::int32_t>(*v);
    if (auto v = ReadDword(store, L"usePrefix")) g_settings.usePrefix = static_cast<std::int32_t>(*v);
    if (auto v = ReadDword(store, L"useSuffix")) g_settings.useSuffix = static_cast<std::int32_t>(*v);
    if (auto v = ReadDword(store, L"canvas.width")) g_settings.canvasWidth = static_cast<std::int32_t>(*v);
    if (auto v = ReadDword(store, L"canvas.height")) g_settings.canvasHeight = static_cast<std::int32_t>(*v);
    if (auto v = ReadDword(store, L"canvas.use")) g_settings.canvasUse = static_cast<std::int32_t>(*v);
    if (auto v = ReadDword(store, L"bgcolor")) g_settings.canvasColor = *v;
    if (auto v = ReadText(store, L"prefix")) CopyText(g_settings.prefix, *v);
    if (auto v = ReadText(store, L"suffix")) CopyText(g_settings.suffix, *v);
}

bool SaveDialogSettings(const DialogValues& values, const std::wstring& overwriteText) {
    // Signed numbers survive the round trip: -1 is stored as 0xFFFFFFFF, and the cast back to a
    // signed 32-bit type on loading gives -1 again.
    auto dword = [](auto v) { return RegValue::FromDword(static_cast<std::uint32_t>(v)); };
    std::vector<std::pair<std::wstring, RegValue>> list;
    if (values.lastDir != overwriteText) list.emplace_back(L"LastDir", RegValue::FromString(values.lastDir));
    list.emplace_back(L"width", dword(values.width));
    list.emplace_back(L"height", dword(values.height));
    list.emplace_back(L"widthType", dword(values.widthType));
    list.emplace_back(L"heightType", dword(values.heightType));
    list.emplace_back(L"format", dword(values.format));
    list.emplace_back(L"_case", dword(g_settings.renameCase));
    list.emplace_back(L"usePrefix", dword(g_settings.usePrefix));
    list.emplace_back(L"useSuffix", dword(g_settings.useSuffix));
    list.emplace_back(L"canvas.width", dword(g_settings.canvasWidth));
    list.emplace_back(L"canvas.height", dword(g_settings.canvasHeight));
    list.emplace_back(L"canvas.use", dword(g_settings.canvasUse));
    list.emplace_back(L"bgcolor", dword(g_settings.canvasColor));
    // The same limit of 259 characters as in ReadText, so a saved text is not shortened when it is
    // loaded again.
    list.emplace_back(L"prefix", RegValue::FromString(std::wstring(g_settings.prefix).substr(0, kTextCapacity - 1)));
    list.emplace_back(L"suffix", RegValue::FromString(std::wstring(g_settings.suffix).substr(0, kTextCapacity - 1)));
    // Held until the function returns, so that other savers using this mutex cannot write between
    // opening the store and setting the values.
    std::lock_guard lock(CFrameworkSettings::SaveMutex());
    SettingsStore store = SettingsStore::ForCurrentUser();
    std::string why;
    if (store.SetValues(platform::kSettingsKey, list, &why)) return true;
    QmLogReport::WriteLog(L"settings.save", platform::Utf8ToWide(why).c_str());
    return false;
}

}  // namespace vt_ui
