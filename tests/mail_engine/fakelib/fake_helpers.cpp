#include "fake_helpers.h"

#include "mail_engine/libpff_api.h"
#include "mail_engine/mail_utils.h"

#include "test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace fake_test {

void InstallArchive(fakepff::Archive* archive) {
    std::wstring path;
    std::string error;
    ASSERT_TRUE(tallowgate::LoadLibpff(path, error)) << error;
    void* module = ::dlopen(tallowgate::WideToUtf8(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto install = reinterpret_cast<void (*)(fakepff::Archive*)>(::dlsym(module, "fakepff_install"));
    ASSERT_NE(install, nullptr) << "not the fake library: " << tallowgate::WideToUtf8(path);
    install(archive);
    ::dlclose(module);
}

fakepff::Node Mail(const std::string& subject, std::uint32_t id) {
    fakepff::Node n;
    n.type = 11;
    n.id = id;
    n.props.strings[0x0037] = subject;
    n.props.strings[0x0C1A] = "Sender " + subject;
    n.props.strings[0x0C1F] = "sender@example.org";
    n.props.strings[0x0E04] = "Reader";
    n.props.u32[0x0E08] = 1000;
    n.props.times[0x0E06] = 132000000000000000ULL;
    n.plain = "Body of " + subject;
    return n;
}

fakepff::Node Folder(const std::string& name, std::uint32_t id) {
    fakepff::Node n;
    n.type = 14;
    n.name = name;
    n.id = id;
    return n;
}

std::filesystem::path DummyArchiveFile(const std::filesystem::path& folder) {
    const auto p = folder / "fake.pst";
    vt_test::WriteFile(p, "!BDN fake archive" + std::string(65536, '\0'));
    return p;
}

}  // namespace fake_test
