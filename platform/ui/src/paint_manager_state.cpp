// The kit's holder of the installed theme and its saved theme state.
//
// The state is one binary value "State" under
// "<registry key>\<profile>\PaintManager" of the settings store: the schema
// number (32 bits, little-endian), the length of the class name (16 bits)
// and the class name in ASCII.

#include <wx/gdicmn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/settings_store.h"
#include "platform_ui/paint_manager.h"
#include "platform_ui/paint_manager_themes.h"

namespace platform_ui {
namespace {

std::wstring StateKey(const std::wstring& registryKey, const std::wstring& profileName) {
    return registryKey + L"\\" + profileName + L"\\" + kPaintManagerStateKey;
}

constexpr std::size_t kMaxClassName = 255;

}  // namespace

CExtPaintManagerHolder g_PaintManager;

CExtPaintManagerHolder::CExtPaintManagerHolder() = default;
CExtPaintManagerHolder::~CExtPaintManagerHolder() = default;

// The first use installs the white theme, so callers do not get null here. The holder keeps
// ownership and the next install destroys the object, so the pointer must not be stored.
CExtPaintManager* CExtPaintManagerHolder::operator->() {
    if (!m_pm) InstallPaintManager(new CExtPaintManagerWhite);
    return m_pm.get();
}

// Takes ownership of pm and destroys the theme held before; null is refused and leaves the current
// theme in place. m_pm is set before the two refresh calls, so theme code that reaches back
// through operator-> meets the new theme.
bool CExtPaintManagerHolder::InstallPaintManager(CExtPaintManager* pm) {
    if (pm == nullptr) return false;
    m_pm.reset(pm);
    const wxSize ppi = wxGetDisplayPPI();
    m_dpiX = ppi.x > 0 ? ppi.x : 96;
    m_dpiY = ppi.y > 0 ? ppi.y : 96;
    m_pm->OnSysColorChange();
    m_pm->SyncSysFonts();
    return true;
}

bool CExtPaintManagerHolder::PaintManagerStateLoad(const std::wstring& registryKey, const std::wstring& profileName) {
    const auto value =
        platform::SettingsStore::ForCurrentUser().QueryValue(StateKey(registryKey, profileName), L"State");
    if (!value || value->type != platform::RegType::Binary || value->data.size() < 6) return false;
    const std::vector<std::uint8_t>& b = value->data;
    // Bytes 01 00 00 00 15 00 give schema 1 and length 21, which fits CExtPaintManagerWhite, so
    // that value needs 27 bytes. The top byte is widened to unsigned first because shifting 0x80
    // or more by 24 does not fit a signed int.
    const std::uint32_t schema = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    const std::size_t length = b[4] | (b[5] << 8);
    if (length == 0 || length > kMaxClassName || b.size() < 6 + length) return false;
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = b[6 + i];
        if (c < 0x20 || c > 0x7E) return false;
        name.push_back(static_cast<char>(c));
    }
    // The stored name can only pick among registered classes. A refusal here or earlier leaves the
    // current theme untouched.
    const KitRuntimeClass* cls = FindPaintManagerClass(name);
    if (cls == nullptr || cls->create == nullptr) return false;
    // A versionable class reads any schema of its own; another only its own.
    if ((cls->schema & VERSIONABLE_SCHEMA) == 0 && schema != cls->schema) return false;
    CExtPaintManager* pm = cls->create();
    return InstallPaintManager(pm);
}

bool CExtPaintManagerHolder::PaintManagerStateSave(const std::wstring& registryKey,
                                                   const std::wstring& profileName) const {
    // Saving does not create the default theme: before any install there is nothing to write.
    if (!m_pm) return false;
    const std::string name = m_pm->GetRuntimeClassName();
    // An unregistered class is not saved, since loading could not find it again.
    const KitRuntimeClass* cls = FindPaintManagerClass(name);
    if (cls == nullptr || name.size() > kMaxClassName) return false;
    // The flag is not stored: VERSIONABLE_SCHEMA | 1 is written as 1.
    const std::uint32_t schema = cls->schema & ~VERSIONABLE_SCHEMA;
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(schema), static_cast<std::uint8_t>(schema >> 8),
                                   static_cast<std::uint8_t>(schema >> 16), static_cast<std::uint8_t>(schema >> 24),
                                   static_cast<std::uint8_t>(name.size()),
                                   static_cast<std::uint8_t>(name.size() >> 8)};
    b.insert(b.end(), name.begin(), name.end());
    return platform::SettingsStore::ForCurrentUser().SetValue(StateKey(registryKey, profileName), L"State",
                                                             platform::RegValue::FromBinary(b.data(), b.size()));
}

}  // namespace platform_ui
