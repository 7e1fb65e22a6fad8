/*
 * Builds an OLE compound file in memory through libgsf and fills it with named streams and child
 * storages. The builder puts an OLE writer on top of a memory sink, and storages and streams are
 * made under the root it hands out. Children have to be closed before Finish, which closes the
 * root so that the directory reaches the sink, then copies the sink's bytes out.
 */
#include "compound_file.h"

#include "platform/strings.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <mutex>

namespace tallowgate::detail {
namespace {

constexpr const char* kCannotCreateStream = "cannot create a stream inside the .msg";
constexpr const char* kCannotWriteStream = "cannot write a stream inside the .msg";

void InitGsfOnce() {
    // Builders may start on several threads; call_once runs the library's setup a single time and
    // makes the others wait for it.
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

}  // namespace

CompoundFileBuilder::CompoundFileBuilder() {
    InitGsfOnce();
    m_sink = gsf_output_memory_new();
    if (m_sink) m_root = gsf_outfile_msole_new(m_sink);
}

CompoundFileBuilder::~CompoundFileBuilder() {
    // The root goes before the sink because closing it still writes into the sink. After Finish it
    // is already closed, so only the reference is dropped.
    if (m_root) {
        if (!gsf_output_is_closed(GSF_OUTPUT(m_root))) gsf_output_close(GSF_OUTPUT(m_root));
        g_object_unref(m_root);
    }
    if (m_sink) {
        if (!gsf_output_is_closed(m_sink)) gsf_output_close(m_sink);
        g_object_unref(m_sink);
    }
}

bool CompoundFileBuilder::SetClassId(const std::array<std::uint8_t, 16>& clsid) {
    return m_root && gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(m_root), clsid.data());
}

bool CompoundFileBuilder::Finish(std::string& bytes) {
    if (!m_root || !gsf_output_close(GSF_OUTPUT(m_root))) return false;
    const gsf_off_t size = gsf_output_size(m_sink);
    const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(m_sink));
    if (size < 0 || (size > 0 && !data)) return false;
    bytes.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    return true;
}

ChildStorage::ChildStorage(GsfOutfile* parent, const std::string& name) {
    if (!parent) return;
    // TRUE asks for a storage, where WriteStorageStream passes FALSE for a stream. If this fails
    // m_storage stays null and Close returns false.
    GsfOutput* child = gsf_outfile_new_child(parent, name.c_str(), TRUE);
    if (child) m_storage = GSF_OUTFILE(child);
}

ChildStorage::~ChildStorage() {
    if (!m_storage) return;
    Close();
    g_object_unref(m_storage);
}

bool ChildStorage::Close() {
    if (!m_storage || m_closed) return m_storage != nullptr;
    // Set before the attempt, so the destructor does not close a second time even when this close
    // fails.
    m_closed = true;
    return gsf_output_close(GSF_OUTPUT(m_storage));
}

bool WriteStorageStream(GsfOutfile* storage, const std::wstring& name, std::string_view data, std::string& error) {
    GsfOutput* stream = storage ? gsf_outfile_new_child(storage, platform::WideToUtf8(name).c_str(), FALSE) : nullptr;
    if (!stream) {
        error = kCannotCreateStream;
        return false;
    }
    bool ok = data.empty() || gsf_output_write(stream, data.size(), reinterpret_cast<const guint8*>(data.data()));
    // The close stands first in the expression so that it runs after a failed write too. Empty
    // data still leaves a stream of length zero.
    ok = gsf_output_close(stream) && ok;
    g_object_unref(stream);
    if (!ok) error = kCannotWriteStream;
    return ok;
}

bool WritePropertyStorage(GsfOutfile* storage, const MsgPropertySet& set, std::string_view header,
                          std::string& error) {
    std::string properties(header);
    properties += set.entries;
    if (!WriteStorageStream(storage, L"__properties_version1.0", properties, error)) return false;
    // Stops at the first failure; streams written before it stay in the storage.
    for (const MsgStream& s : set.streams) {
        if (!WriteStorageStream(storage, s.name, s.data, error)) return false;
    }
    return true;
}

}  // namespace tallowgate::detail
