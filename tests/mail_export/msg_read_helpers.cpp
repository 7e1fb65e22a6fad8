/*
 * Loads a compound file into an OleFile with libgsf and decodes the raw bytes that the message
 * tests look at. ReadOle opens the file and lets Walk fill the storages and streams; a test then
 * hands a property stream to ParseEntries, which reads through U32At, or a string stream to
 * Utf16ToUtf8.
 */
#include "msg_read.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

namespace mail_test {
namespace {

void Walk(GsfInfile* dir, const std::string& prefix, OleFile& out) {
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(dir, i);
        GsfInput* child = gsf_infile_child_by_index(dir, i);
        if (!child || !name) continue;
        const std::string path = prefix.empty() ? name : prefix + "/" + name;
        // The type check alone does not tell a storage from a stream: libgsf reports -1 children
        // for something that cannot have any, and 0 for an empty storage, which must still be
        // listed.
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            out.storages.insert(path);
            Walk(GSF_INFILE(child), path, out);
        } else {
            const gsf_off_t size = gsf_input_size(child);
            std::string data(static_cast<std::size_t>(size), '\0');
            if (size > 0) gsf_input_read(child, static_cast<std::size_t>(size), reinterpret_cast<guint8*>(data.data()));
            out.streams[path] = std::move(data);
        }
        g_object_unref(child);
    }
}

}  // namespace

bool ReadOle(const std::filesystem::path& file, OleFile& out) {
    gsf_init();
    out = OleFile{};
    GError* err = nullptr;
    GsfInput* input = gsf_input_stdio_new(file.c_str(), &err);
    if (!input) {
        if (err) g_error_free(err);
        return false;
    }
    GsfInfile* ole = gsf_infile_msole_new(input, &err);
    // The OLE reader keeps what it needs of the input, so this reference is dropped at once,
    // before the failure branch can return.
    g_object_unref(input);
    if (!ole) {
        if (err) g_error_free(err);
        return false;
    }
    gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole), out.rootClassId.data());
    Walk(ole, "", out);
    g_object_unref(ole);
    return true;
}

std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    // Goes from the highest byte down. at() throws when fewer than four bytes are left, so a short
    // stream fails the test instead of giving a made-up number.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i)));
    return v;
}

std::vector<PropertyEntry> ParseEntries(const std::string& stream, std::size_t headerSize) {
    std::vector<PropertyEntry> out;
    // A tail shorter than 16 bytes is ignored, so callers that care check the size themselves.
    for (std::size_t p = headerSize; p + 16 <= stream.size(); p += 16) {
        PropertyEntry e;
        // The type is the low half of the first value and the id the high half: 0x0037001F is
        // property 0x0037 of type 0x001F.
        e.type = static_cast<std::uint16_t>(U32At(stream, p) & 0xFFFF);
        e.id = static_cast<std::uint16_t>(U32At(stream, p) >> 16);
        e.flags = U32At(stream, p + 4);
        e.low = U32At(stream, p + 8);
        e.high = U32At(stream, p + 12);
        out.push_back(e);
    }
    return out;
}

std::string Utf16ToUtf8(const std::string& bytes) {
    std::string out;
    // Converts each 16-bit unit on its own and drops an odd last byte. The unit 0x00E9 becomes C3
    // A9.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned c = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace mail_test
