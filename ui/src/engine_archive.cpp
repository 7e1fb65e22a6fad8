/*
 * Provides a ViewerArchive that is never open, so callers can run against the interface without a
 * reader behind it. Open and the reading calls fail with a text in error, while the queries report
 * an empty archive.
 */
#include "engine_archive.h"

namespace vt_ui {
namespace {

// Stands in until the engine's archive object is part of the build: every
// opening fails with a clear text.
class UnavailableArchive : public ViewerArchive {
public:
    bool Open(const std::wstring&, std::string& error) override {
        error = "The archive reader is not available in this build.";
        return false;
    }
    void Close() override {}
    bool IsOpen() const override { return false; }
    int FolderCount() const override { return 0; }
    ViewerFolder Folder(int) const override { return {}; }
    int GetFolderMessageCount(int) override { return 0; }
    bool LoadMessagePage(int, int start, int, int& next, std::vector<ViewerMessage>&, std::string& error) override {
        // Leaves the position where the caller began, so a failed page does not count as progress.
        next = start;
        error = "No archive is open.";
        return false;
    }
    // The messages passed in are dropped, and 0 tells the caller that none were added.
    int AppendFolderMessages(int, std::vector<ViewerMessage>, int) override { return 0; }
    // True for any index, so a caller that loads until a folder is complete has nothing to wait
    // for.
    bool IsFolderFullyLoaded(int) const override { return true; }
    int GetLoadedMessageCount(int) const override { return 0; }
    std::vector<int> GetFolderMessageIndices(int) const override { return {}; }
    void ReleaseCachedFolder() override {}
    // Null for any index, so callers have to test the result.
    const ViewerMessage* Message(int) const override { return nullptr; }
    int MessageCount() const override { return 0; }
    bool WritePreviewHtml(const ViewerMessage&, std::wstring&, std::wstring&, std::string& error) override {
        error = "No archive is open.";
        return false;
    }
    bool ReadMessage(const ViewerMessage&, tallowgate::PstMessage&, std::string& error) override {
        error = "No archive is open.";
        return false;
    }
    bool ReadAttachments(const ViewerMessage&, const std::function<void(const tallowgate::XfaAttachment&)>&,
                         std::string& error) override {
        error = "No archive is open.";
        return false;
    }
    void DeletePreviewFolder(const std::wstring&) override {}
};

}  // namespace

// Each call makes a new object, which the caller owns.
std::unique_ptr<ViewerArchive> MakeEngineArchive() { return std::make_unique<UnavailableArchive>(); }

}  // namespace vt_ui
