/*
 * Converts an OST or PST file by walking its folders into a JSON manifest and handing that to an
 * external writer program, one chunk of messages at a time. ConvertOstToPst opens the source,
 * finds the folder where mail starts and repeats the whole walk for each chunk; a running counter
 * decides which messages belong to it. The first chunk grows from the seed file, each later one
 * from the output so far. Library calls go through ost::Safe, whose per-thread fault flag ends the
 * walk, so Reset must come before a new conversion.
 */
#include "mail_export/ost_to_pst.h"

#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "mail_engine/records.h"
#include "mail_export/batch_export.h"
#include "mail_export/message_collection.h"
#include "mail_export/pst_writer_runner.h"
#include "ost_library.h"
#include "platform/replace_file.h"
#include "platform/strings.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tallowgate {

namespace ost {

void SetSourceSize(std::uint64_t size);  // ost_manifest.cpp

namespace {
// One flag per thread: a fault in one conversion does not stop another on a different thread, but
// all library calls of one conversion must stay on its thread.
thread_local bool t_faulted = false;
}  // namespace

bool Faulted() { return t_faulted; }
void Reset() { t_faulted = false; }

// The flag is set before reporting, so the library is already off limits while the report runs.
void NoteFault(const char* step, std::uint32_t code) {
    t_faulted = true;
    ReportStructuredException(step, code);
}

void MarkFaulted() { t_faulted = true; }

// After a fault Safe skips the call, so the item is abandoned instead of being freed by a library
// in an unknown state. The pointer is cleared in either case, which makes a second call harmless.
void FreeItem(LibpffItem*& item) {
    const LibpffApi& api = GetLibpffApi();
    if (item != nullptr && api.item_free != nullptr) {
        Safe("item_free", [&] {
            LibpffError* e = nullptr;
            api.item_free(&item, &e);
            FreeLibpffError(e);
        });
    }
    item = nullptr;
}

namespace {

// Gives 0 on an error. After a fault it returns 0 without calling the library, so loops over the
// count do not start.
template <typename Get>
int CountWith(Get get, LibpffItem* folder) {
    int count = 0;
    Safe("manifest_walk", [&] {
        LibpffError* e = nullptr;
        if (get(folder, &count, &e) != 1) count = 0;
        FreeLibpffError(e);
    });
    return count;
}

// The caller owns the returned child and has to free it, normally by putting it into an Item. Null
// stands for an error, a fault or a child that does not open.
template <typename Get>
LibpffItem* ChildWith(Get get, LibpffItem* folder, int index) {
    LibpffItem* child = nullptr;
    Safe("manifest_walk", [&] {
        LibpffError* e = nullptr;
        if (get(folder, index, &child, &e) != 1) child = nullptr;
        FreeLibpffError(e);
    });
    return child;
}

}  // namespace

int SubMessageCount(LibpffItem* f) { return CountWith(GetLibpffApi().folder_get_number_of_sub_messages, f); }
LibpffItem* SubMessage(LibpffItem* f, int i) { return ChildWith(GetLibpffApi().folder_get_sub_message, f, i); }

// Keeps positions instead of open items, so a long folder list holds no library objects. Each slot
// is opened again by SubFolderAt when its turn comes. A fault in the scan leaves the slots found
// so far, so callers check Faulted() in their loops.
std::vector<std::pair<int, bool>> SubFolderSlots(LibpffItem* f) {
    std::vector<std::pair<int, bool>> slots;
    Safe("manifest_walk", [&] {
        ScanSubFolders(f, [&](LibpffItem*, int ordinal, bool viaItemTree) {
            slots.emplace_back(ordinal, viaItemTree);
            return true;
        });
    });
    return slots;
}

// The flag selects the call because the two ordinals count different things: position in the item
// tree or in the sub-folder table. Mixing them would open the wrong folder.
LibpffItem* SubFolderAt(LibpffItem* f, const std::pair<int, bool>& slot) {
    const LibpffApi& api = GetLibpffApi();
    return slot.second ? ChildWith(api.item_get_sub_item, f, slot.first)
                       : ChildWith(api.folder_get_sub_folder, f, slot.first);
}

bool IsMail(LibpffItem* item) {
    std::uint8_t type = 0;
    bool ok = false;
    Safe("manifest_walk", [&] {
        LibpffError* e = nullptr;
        ok = GetLibpffApi().item_get_type(item, &type, &e) == 1;
        FreeLibpffError(e);
    });
    return ok && IsMailItemType(type);
}

}  // namespace ost

namespace {

namespace fs = std::filesystem;

constexpr char kFaultText[] = "ConvertOstToPst: the archive library failed on damaged data in the source.";

fs::path ToPath(const std::wstring& w) { return fs::path(platform::WideToUtf8(w)); }

// False also after a fault, so a folder that cannot be examined is not written.
bool HasMail(LibpffItem* folder) {
    bool mail = false;
    ost::Safe("manifest_walk", [&] { mail = FolderHasMail(folder); });
    return mail;
}

// Zero or a negative maxMessages means no limit. With a limit of 5 the walk stops once counter is
// 5, after messages 0 to 4.
bool LimitReached(int maxMessages, int counter) { return maxMessages > 0 && counter >= maxMessages; }

// The messages of one folder object ("messages" array content); returns
// how many were written.
int WriteFolderMessages(LibpffItem* folder, const std::wstring& attFolder, int& counter, std::ostream& out,
                        int maxMessages, bool includeImages, int chunkStart, int chunkEnd, const std::wstring& path,
                        const ManifestMessageFilter* filter) {
    int written = 0;
    bool first = true;
    const int count = ost::SubMessageCount(folder);
    for (int i = 0; i < count && !LimitReached(maxMessages, counter) && !ost::Faulted(); ++i) {
        ost::Item item(ost::SubMessage(folder, i));
        if (item.item == nullptr || !ost::IsMail(item.item)) continue;
        // The filter returns true for messages to leave out. It gets the library index, not the
        // running number, and it comes before the count, so a filtered message uses up neither a
        // number nor part of the limit.
        if (filter != nullptr && (*filter)(path, i)) continue;
        // Messages outside the chunk are counted too. That gives a message the same number in
        // every pass, and lets the caller compare the final counter with the end of the chunk. For
        // the chunk 100 to 200, messages 0 to 99 and those from 200 on only raise the counter.
        const int n = counter++;
        if (n < chunkStart || n >= chunkEnd) continue;
        if (!first) out << ",";
        first = false;
        WriteManifestMessage(item.item, attFolder, n, includeImages, out);
        ++written;
    }
    return written;
}

// Owns the library objects of one conversion, so each early return of ConvertOstToPst releases
// them. Items go before the file they came from, and the file is closed before it is freed.
struct Source {
    LibpffFile* file = nullptr;
    LibpffItem* root = nullptr;
    LibpffItem* extra = nullptr;

    ~Source() {
        const LibpffApi& api = GetLibpffApi();
        ost::FreeItem(extra);
        ost::FreeItem(root);
        if (file != nullptr) {
            ost::Safe("file_close", [&] {
                LibpffError* e = nullptr;
                api.file_close(file, &e);
                FreeLibpffError(e);
                api.file_free(&file, &e);
                FreeLibpffError(e);
            });
        }
    }
};

bool Fail(const std::string& text) {
    SetLastErrorText(text);
    return false;
}

}  // namespace

// Writes a folder and, by recursion, its sub-folders, and returns how many messages went into this
// chunk. counter is shared by the whole walk. A folder without mail writes nothing and leaves
// first alone, so no stray comma appears. A folder with mail is written even when its messages
// belong to another chunk.
int WriteManifestFolder(LibpffItem* folder, const std::wstring& attFolder, int& counter, std::ostream& out, bool& first,
                        int maxMessages, bool includeImages, int chunkStart, int chunkEnd,
                        const std::wstring& parentPath, const ManifestMessageFilter* filter) {
    std::wstring name;
    ost::Safe("manifest_walk", [&] { name = ChildFolderPath(std::wstring(), folder); });
    // The path serves the filter only; the manifest carries the plain name, as nesting already
    // shows the place. Folder B inside A gets A\B.
    const std::wstring path = parentPath.empty() ? name : parentPath + L"\\" + name;
    if (LimitReached(maxMessages, counter) || ost::Faulted() || !HasMail(folder)) return 0;
    if (!first) out << ",";
    first = false;
    out << "{\"name\":\"" << EscapeJson(WideToUtf8(name)) << "\",\"messages\":[";
    int written = WriteFolderMessages(folder, attFolder, counter, out, maxMessages, includeImages, chunkStart, chunkEnd,
                                      path, filter);
    out << "],\"folders\":[";
    bool firstChild = true;
    for (const auto& slot : ost::SubFolderSlots(folder)) {
        if (LimitReached(maxMessages, counter) || ost::Faulted()) break;
        // Freed at the end of each round, so only one sub-folder per level is open at a time.
        ost::Item sub(ost::SubFolderAt(folder, slot));
        if (sub.item == nullptr) continue;
        written += WriteManifestFolder(sub.item, attFolder, counter, out, firstChild, maxMessages, includeImages,
                                       chunkStart, chunkEnd, path, filter);
    }
    out << "]}";
    return written;
}

// Returns false with the reason in the last error text. If a later chunk fails, the output file
// still holds the chunks finished before it. Empty writerExe or seedPst arguments mean that the
// usual places are searched.
bool ConvertOstToPst(const wchar_t* sourcePath, const wchar_t* outputPath, const wchar_t* writerExe, const wchar_t* seedPst,
                     int maxMessages, bool includeImages, const ManifestMessageFilter* filter) {
    SetLastErrorText("");
    // Clears a fault left by an earlier conversion on this thread; with the flag set, each guarded
    // call below would be refused.
    ost::Reset();
    if (sourcePath == nullptr || *sourcePath == L'\0' || outputPath == nullptr || *outputPath == L'\0') {
        return Fail("ConvertOstToPst: null path argument");
    }
    std::wstring libraryPath;
    std::string loadError;
    if (!LoadLibpff(libraryPath, loadError)) {
        return Fail(loadError.empty() ? "ConvertOstToPst: libpff.dll not available" : loadError);
    }
    const LibpffApi& api = GetLibpffApi();
    const std::string source = WideToUtf8(sourcePath);
    const std::wstring output = outputPath;
    // The output is replaced before the writer runs: it must never be the
    // archive being read.
    {
        // Compares the files themselves, not the spelling, so a link or a relative path to the
        // source is caught too. An output that does not exist yet gives false, and the conversion
        // goes on.
        std::error_code ec;
        if (std::filesystem::equivalent(std::filesystem::path(source), std::filesystem::path(WideToUtf8(output)), ec)) {
            return Fail("ConvertOstToPst: the output file is the source file.");
        }
    }

    if (api.check_file_signature != nullptr) {
        // Only a clear 0 rejects the file. An error leaves -1 here, and file_open then decides.
        int signature = -1;
        ost::Safe("file_signature", [&] {
            LibpffError* e = nullptr;
            signature = api.check_file_signature(source.c_str(), &e);
            FreeLibpffError(e);
        });
        if (signature == 0) return Fail("ConvertOstToPst: not a valid OST/PST file (bad signature).");
    }
    Source src;
    bool ok = false;
    ost::Safe("file_initialize", [&] {
        LibpffError* e = nullptr;
        ok = api.file_initialize(&src.file, &e) == 1;
        FreeLibpffError(e);
    });
    if (!ok) return Fail("ConvertOstToPst: libpff_file_initialize failed.");
    std::string openError;
    ost::Safe("file_open", [&] {
        LibpffError* e = nullptr;
        ok = api.file_open(src.file, source.c_str(), api.get_access_flags_read(), &e) == 1;
        // The text must be taken before the error is freed.
        if (!ok && e != nullptr && api.error_sprint != nullptr) {
            char text[512] = {};
            if (api.error_sprint(e, text, sizeof text) > 0) openError = text;
        }
        FreeLibpffError(e);
        if (!ok) api.file_free(&src.file, &e);
        FreeLibpffError(e);
    });
    if (!ok) {
        // The handle was given up above; null keeps the destructor from closing a file that was
        // never opened.
        src.file = nullptr;
        return Fail(!openError.empty() ? openError : "ConvertOstToPst: cannot open source (unsupported/encrypted/corrupt).");
    }
    ost::Safe("root_folder", [&] {
        LibpffError* e = nullptr;
        if (api.file_get_root_folder(src.file, &src.root, &e) != 1) src.root = nullptr;
        FreeLibpffError(e);
    });
    if (src.root == nullptr) return Fail("ConvertOstToPst: no root folder in source.");
    struct stat st {};
    // Sets the bound for attachment sizes on this thread. If stat fails, the largest value
    // switches the bound off.
    ost::SetSourceSize(::stat(source.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : ~std::uint64_t{0});

    const std::wstring work = GetWorkFolder();
    const std::wstring folder = work.empty() ? std::wstring() : work + L"pellucine/";
    const std::wstring attFolder = folder + L"att/";
    const std::wstring manifestPath = folder + L"manifest.json";
    const std::wstring chunkPath = folder + L"chunk_out.pst";
    EnsureFolder(folder);
    EnsureFolder(attFolder);

    LibpffItem* start = src.root;
    // The start folder is not freed by itself: src owns root and extra, and must outlive the chunk
    // loop.
    ost::Safe("mail_root", [&] { start = FindMailRoot(src.root, src.extra); });
    if (ost::Faulted()) return Fail(kFaultText);

    const std::wstring writer = writerExe != nullptr && *writerExe != L'\0' ? std::wstring(writerExe) : FindPstWriterExe();
    const std::wstring seed = seedPst != nullptr && *seedPst != L'\0' ? std::wstring(seedPst) : FindSeedPst();
    std::string error;
    // A missing writer or seed ends the call here, before any message is read.
    if (!CheckPstWriterFiles(writer, seed, error)) {
        LogEventW(L"pst_writer_missing", DescribePstWriterCandidates().c_str());
        return Fail(error);
    }

    int converted = 0;
    // With a chunk size of 100 and 250 messages, the passes take 0 to 99, 100 to 199 and 200 to
    // 249, and the loop ends because 300 >= 250. With a limit of 150 the second end is cut to 150,
    // which ends it too.
    for (int chunkStart = 0, chunk = 0;; ++chunk) {
        const int chunkEnd = maxMessages > 0 ? std::min(chunkStart + kManifestChunkSize, maxMessages)
                                             : chunkStart + kManifestChunkSize;
        // Attachments of the previous chunk are already in the output, so their files go before
        // new ones are written.
        DeleteFolderTree(attFolder);
        EnsureFolder(attFolder);
        std::ofstream out(ToPath(manifestPath), std::ios::binary | std::ios::trunc);
        if (folder.empty() || !out) {
            error = "ConvertOstToPst: cannot create manifest.json";
            break;
        }
        out << "{\"compatibilityMode\":\"Outlook2010RTM\",\"root\":{\"messages\":[";
        int counter = 0;
        int chunkCount = WriteFolderMessages(start, attFolder, counter, out, maxMessages, includeImages, chunkStart,
                                             chunkEnd, std::wstring(), filter);
        out << "],\"folders\":[";
        bool first = true;
        for (const auto& slot : ost::SubFolderSlots(start)) {
            if (LimitReached(maxMessages, counter) || ost::Faulted()) break;
            ost::Item sub(ost::SubFolderAt(start, slot));
            if (sub.item == nullptr) continue;
            chunkCount += WriteManifestFolder(sub.item, attFolder, counter, out, first, maxMessages, includeImages,
                                              chunkStart, chunkEnd, std::wstring(), filter);
        }
        out << "]}}";
        // Buffered data may fail only at the flush or the close, for instance on a full disk, so
        // the stream is tested after both.
        out.flush();
        const bool written = static_cast<bool>(out);
        out.close();
        // A manifest cut short by a fault is still valid JSON, so the writer would accept it. This
        // check keeps it from being run.
        if (ost::Faulted()) {
            error = kFaultText;
            break;
        }
        if (!written || out.fail()) {
            error = "ConvertOstToPst: cannot write manifest.json";
            break;
        }
        if (chunk == 0) {
            char line[96];
            std::snprintf(line, sizeof line, "images=%d msgs=%d chunk=%d", includeImages ? 1 : 0, counter,
                          kManifestChunkSize);
            LogEvent("ost_manifest", line);
            if (const char* dump = std::getenv("QM_PST_DUMP_MANIFEST"); dump != nullptr && *dump != '\0') {
                CopyFileOverwrite(manifestPath, platform::Utf8ToWide(dump));
            }
        }
        if (chunkCount > 0) {
            // A later chunk reads the output as its seed, and RunPstWriter deletes its out file
            // before it starts. The two must therefore differ: the result goes to chunkPath and
            // replaces the output only after success.
            const PstWriterJob job{manifestPath, chunk == 0 ? seed : output, chunk == 0 ? output : chunkPath, writer};
            std::string writerOutput;
            if (!RunPstWriter(job, writerOutput, error)) {
                if (error.empty()) error = "ConvertOstToPst: pst_writer failed";
                break;
            }
            if (chunk > 0 && !platform::MoveFileReplacing(ToPath(chunkPath), ToPath(output))) {
                error = "ConvertOstToPst: cannot finalize output chunk";
                break;
            }
            converted += chunkCount;
        }
        if (chunkEnd >= counter || (maxMessages > 0 && chunkEnd >= maxMessages)) break;
        chunkStart = chunkEnd;
    }

    // Success and failure both arrive here from the loop, and an empty error text is what tells
    // them apart.
    DeleteFolderTree(folder);
    if (!error.empty()) return Fail(error);
    if (converted == 0) return Fail("ConvertOstToPst: source has no mail messages to convert.");
    return true;
}

}  // namespace tallowgate
