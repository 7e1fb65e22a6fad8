#pragma once
// The per-file batch routine: one picture file converted into the
// destination folder with the current settings. It works out the
// destination path (folder, folder structure, rename rules, output
// extension), asks what to do when that file exists (overwrite, skip or
// rename, each once or for all), decodes the source with the matching
// reader, runs the resize chain, and saves in the output format: multipage
// TIFF and animated GIF stay multipage, JPEG may be fitted to a target file
// size and carries the source's EXIF block (whose orientation becomes 1 only
// when the pixels were turned), and the source's file times are copied.
//
// Nothing is lost on the way: every output is put together in memory (or a
// private temporary file) and renamed over its destination only when
// complete, so a failure leaves an existing file as it was; the source is
// read whole, with its EXIF block and file times, before anything is
// written, so a source that is its own destination (only by an overwrite
// answer) is replaced only by its finished conversion.
//
// The window's controls are read once, on its thread, into a BatchContext;
// the prompt goes through an interface that the window implements. Several
// file threads may run at once on one CPictureBatch.

#include <cstdint>
#include <mutex>
#include <string>

#include "pictures/converter_settings.h"
#include "pictures/resize_chain.h"

class CxImage;

/// Answers of the overwrite prompt.
enum OverwriteAnswer : int {
    kOverwrite = 0,
    kOverwriteAll = 1,
    kRename = 2,
    kRenameAll = 3,
    kSkip = 4,  ///< also closing the prompt
    kSkipAll = 5,
};

/// Asks what to do with a destination that exists ("File Exists").
class IOverwritePrompter {
public:
    virtual ~IOverwritePrompter() = default;
    /// One of the OverwriteAnswer values for `destination`; any other value
    /// counts as skip. Called under the batch lock, one prompt at a time.
    virtual int AskOverwrite(const std::wstring& destination) = 0;
};

/// What the batch reads of the window, taken on the window's thread.
struct BatchContext {
    std::wstring destination;         ///< the destination box's text: a folder
    std::wstring overwriteOriginals;  ///< the text that stands for "next to the source" ("OVERWRITE_DIR")
    bool useFolderStructure = false;  ///< keep the source's folders below the destination
    std::wstring formatText;          ///< the output format box's text
    ResizeOptions resize;             ///< the resize page's check boxes
};

/// ".html" for 1, ".txt" for 2, ".pdf" for every other mail format.
const wchar_t* GetMailOutputExtension(int format);

/// True when anything exists at the path, readable or not (a link too), so
/// that no existing file is replaced without the prompt.
bool FileExists(const std::wstring& path);

/// Creates the folder and each missing parent; true when it exists then.
bool CreateOutputFolder(const std::wstring& path);

/// The first "<name>_new(n)<extension>" beside `path` (n = 1, 2, ...) at
/// which nothing exists.
std::wstring MakeUniqueOutputPath(const std::wstring& path);

/// A GIF going to JPEG: the picture laid over a white 24-bit picture of its
/// size (its transparent pixels come out white), which takes the settings'
/// output options.
void LayOverWhite(CxImage& image, const CConverterSettings& settings);

class CPictureBatch {
public:
    /// Keeps a copy of `settings` (with the page's smart-crop and
    /// do-not-enlarge boxes copied in) for every file of the batch.
    CPictureBatch(const CConverterSettings& settings, BatchContext context, IOverwritePrompter* prompter);

    /// Forgets an answer given for all files; a batch starts with it.
    void ResetAnswers();

    /// The destination path of a source: the destination folder (the
    /// source's own folder for "overwrite originals"; with the folder
    /// structure the source's folder below it, created), the prefix, the
    /// name, the suffix and the output extension (the format box's
    /// ".xxx" when it names a picture format, else the source's; mail
    /// archives get the mail format's). The rename case changes the file
    /// name only: the folders keep their case.
    std::wstring GetDestinationPath(const std::wstring& source) const;

    /// The output format id: that of "." and the format box's first three
    /// characters, else the source's; JPEG when that cannot be written.
    int GetOutputFormatId(const std::wstring& source) const;

    /// Converts `source` into `destination` (see the header comment). True
    /// only when the output was written.
    bool ProcessOneFile(const std::wstring& source, const std::wstring& destination);

    /// One file of the batch: the destination, the prompt when it exists,
    /// then the conversion. 0 when converted or skipped, 1 when it failed
    /// (an exception included).
    unsigned ProcessFile(const std::wstring& source);

    const CConverterSettings& Settings() const { return m_settings; }
    int OverwriteChoice() const;
    bool ApplyToAll() const;

private:
    CConverterSettings m_settings;
    BatchContext m_context;
    IOverwritePrompter* m_prompter;
    mutable std::mutex m_lock;  // the prompt, the stored answer, the choice of free names
    int m_overwriteChoice = kOverwrite;
    bool m_applyToAll = false;
};

/// One file of a batch, handed to its thread.
struct FileJob {
    std::wstring source;
    CPictureBatch* batch = nullptr;
};

/// Thread entry of one file: installs the terminate handler, then
/// CPictureBatch::ProcessFile. 0 converted or skipped, 1 failed.
unsigned ProcessFileThreadProc(FileJob job);
