#include "mail_engine/embedded_message.h"

#include "archive_guarded.h"
#include "archive_internal.h"
#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/partial.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace tallowgate {

using detail::Api;
using detail::ItemRef;
using detail::LibError;

namespace {

std::atomic<EmbeddedMessageWriter> g_writer{nullptr};
std::atomic<bool> g_noWriterLogged{false};

// Nesting of attached messages being converted on this thread.
thread_local int t_embeddedDepth = 0;

constexpr std::size_t kMaxNameBytes = 120;

bool IsNameBreaker(unsigned char c) {
    switch (c) {
        case '"': case '\\': case '/': case ':': case '*': case '?': case '<': case '>': case '|':
            return true;
        default:
            return c < 32;
    }
}

}  // namespace

void SetEmbeddedMessageWriter(EmbeddedMessageWriter writer) { g_writer.store(writer); }

EmbeddedMessageWriter GetEmbeddedMessageWriter() { return g_writer.load(); }

std::string EmbeddedMessageFileName(const std::string& subject) {
    std::string name = subject.empty() ? std::string("Attached message") : subject;
    for (char& c : name) {
        if (IsNameBreaker(static_cast<unsigned char>(c))) c = '_';
    }
    if (name.size() > kMaxNameBytes) {
        std::size_t cut = kMaxNameBytes;
        // Never half a character: back off over UTF-8 continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name + ".eml";
}

bool PstArchive::EmbeddedMessageToEml(LibpffItem* attachment, XfaAttachment& out, std::uint32_t* damageFlags) {
    if (t_embeddedDepth >= kMaxEmbeddedDepth) {
        LogEvent("embedded_message", "attached message nested too deep - not converted");
        return false;
    }
    const LibpffApi& api = Api();
    if (attachment == nullptr || api.attachment_get_item == nullptr) return false;
    const EmbeddedMessageWriter writer = GetEmbeddedMessageWriter();
    if (writer == nullptr) {
        if (!g_noWriterLogged.exchange(true)) {
            LogEvent("embedded_message", "no mail-file writer installed - attached messages are marked, not kept");
        }
        return false;
    }
    ItemRef itemRef;
    {
        LibError e;
        if (api.attachment_get_item(attachment, &itemRef.item, &e) != 1 || itemRef.item == nullptr) {
            itemRef.item = nullptr;
            LogEvent("embedded_message", "the message inside an attachment could not be opened");
            return false;
        }
    }
    PstMessage message;
    message.folderIndex = -1;
    message.ordinal = -1;
    message.damageFlags = archiveFlags;
    bool ok = false;
    {
        // The depth returns to its value however the read ends (a fault,
        // or an exception carried across the guard).
        struct DepthScope {
            DepthScope() { ++t_embeddedDepth; }
            ~DepthScope() { --t_embeddedDepth; }
        } depth;
        ok = Guarded("embedded_message", [&] { ReadMessageRecord(itemRef.item, message); });
    }
    if (!ok || faulted.load()) {
        itemRef.item = nullptr;  // not handed back to a library that faulted
        return false;
    }
    std::string eml;
    if (!writer(message, eml) || eml.empty()) {
        LogEvent("embedded_message", "the attached message could not be written as a mail file");
        return false;
    }
    if (damageFlags != nullptr) *damageFlags |= message.damageFlags & kPartialMarkMask;
    out = XfaAttachment();
    out.fileName = EmbeddedMessageFileName(message.subject);
    out.mimeType = "message/rfc822";
    out.data = std::move(eml);
    return true;
}

bool PstArchive::AttachedMessageToEml(LibpffItem* attachment, std::uint64_t sourceSize, XfaAttachment& out,
                                      bool& faulted) {
    // A closed archive object reads the item: it holds no file, so it
    // counts no zero-filled blocks, and it closes nothing afterwards.
    PstArchive reader;
    reader.fileSize = std::min<std::uint64_t>(sourceSize, std::uint64_t{1} << 40);
    const bool ok = reader.EmbeddedMessageToEml(attachment, out, nullptr);
    faulted = reader.faulted.load();
    return ok;
}

void PstArchive::ListAttachedMessages(LibpffItem* item, std::vector<std::string>& names) {
    const LibpffApi& api = Api();
    if (!api.HasAttachments() || api.attachment_get_type == nullptr || api.attachment_get_item == nullptr) return;
    int count = 0;
    {
        LibError e;
        if (api.message_get_number_of_attachments(item, &count, &e) != 1 || count <= 0) return;
    }
    for (int i = 0; i < count && !faulted.load(); ++i) {
        ItemRef attachment;
        {
            LibError e;
            if (api.message_get_attachment(item, i, &attachment.item, &e) != 1 || attachment.item == nullptr) {
                attachment.item = nullptr;
                continue;
            }
        }
        int kind = 0;
        {
            LibError e;
            if (api.attachment_get_type(attachment.item, &kind, &e) != 1 || kind != 'i') continue;
        }
        ItemRef inner;
        LibError e;
        if (api.attachment_get_item(attachment.item, &inner.item, &e) != 1 || inner.item == nullptr) {
            inner.item = nullptr;
            continue;
        }
        names.push_back(EmbeddedMessageFileName(StripSubjectPrefix(GetMessageString(inner.item, 0x0037))));
    }
}

}  // namespace tallowgate
