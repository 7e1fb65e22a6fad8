#pragma once
// The manifest the writer takes: folders with their messages, each with
// subject, sender, recipients, date, read state, body and attachment files.
// Reading checks every key and value and every attachment file first, so
// that a bad manifest fails before anything is written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pstwriter {

/// A manifest that cannot be used; the text names the place ("root.folders[1]
/// .messages[0].date: ...", or a line and column for a JSON fault).
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class RecipientKind : std::uint8_t { kTo = 1, kCc = 2, kBcc = 3 };

struct ManifestRecipient {
    std::string name;
    std::string email;
    RecipientKind kind = RecipientKind::kTo;
};

struct ManifestAttachment {
    std::filesystem::path path;
    std::uint64_t size = 0;  ///< the file's size when the manifest was read
    std::string name;
    std::string contentId;
    std::string mimeType;
};

struct ManifestMessage {
    std::string subject;
    std::optional<std::string> bodyHtml;
    std::optional<std::string> bodyPlain;
    std::string fromName;
    std::string fromEmail;
    std::vector<ManifestRecipient> recipients;
    std::uint64_t date = 0;  ///< FILETIME; 0 when the manifest gives none
    bool read = true;
    std::vector<ManifestAttachment> attachments;
};

struct ManifestFolder {
    std::string name;
    std::vector<ManifestMessage> messages;
    std::vector<ManifestFolder> folders;
};

struct Manifest {
    std::string compatibilityMode;
    ManifestFolder root;  ///< the top of the mail folders; its name is unused
};

/// Parses and checks the manifest text. Throws ManifestError.
Manifest ParseManifest(const std::string& text);

/// Reads the manifest file and parses it. Throws ManifestError.
Manifest ReadManifestFile(const std::filesystem::path& path);

/// "2024-01-31T12:00:00Z" as a FILETIME; nullopt for any other text.
std::optional<std::uint64_t> ParseIsoDate(const std::string& text);

/// Messages in the folder and below it.
std::size_t CountMessages(const ManifestFolder& folder);

}  // namespace pstwriter
