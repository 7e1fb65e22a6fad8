#pragma once
// One promotional offer from the maker's offers endpoint: its id, rich text,
// button text, picture and link; whether it may be shown (the user can
// refuse an offer for good, "blockedPromos"), and its picture in the
// program's private cache folder.
//
// The offer record is plain text, fields separated by "|": id, rich text,
// button text, picture address, link. Consecutive separators count as one,
// so the field after an empty one moves up; text after the fifth field is
// ignored. A record whose id is 0 is no offer: it could never be blocked.
//
// A picture is cached only after it was checked and decoded
// (DecodeOfferPicture), under a name of our own: "qmpromo<id>.png".

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CPromo {
public:
    CPromo();
    virtual ~CPromo();
    CPromo(const CPromo&) = default;
    CPromo& operator=(const CPromo&) = default;

    /// The defaults: not ready, id 0, no addresses, the texts of
    /// "WERECOMMENT" + "CLICKTODOWNLOAD" and "DOWNLODANDINSTALL".
    void Reset();

    /// Downloads and parses one offer record; true when a record was taken
    /// (the fields change only then). Never changes `m_ready`.
    bool Fetch();

    /// Fetches the offer and makes sure its picture is in the cache; true
    /// when the offer is ready to be shown. Starts from the defaults when
    /// the offer was ready. Never throws.
    bool DownloadImage();

    /// True when an offer could be fetched and is not blocked. Never throws.
    bool IsAvailable();

    /// True when the offer's id is in `blockedPromos` (fetches first when
    /// the offer is not ready).
    bool IsBlocked();

    /// Adds the offer's id to `blockedPromos` (saved) and deletes its
    /// picture; nothing when the offer is not ready; an id already blocked
    /// keeps its picture; a full list stores nothing but still deletes it.
    void Block();

    /// Where offer pictures are kept: the private temporary folder; empty
    /// when it cannot be made safely.
    static std::filesystem::path CacheFolder();

    bool m_ready = false;
    std::int32_t m_id = 0;
    std::wstring m_text;
    std::wstring m_buttonText;
    std::wstring m_imageUrl;
    std::wstring m_imagePath;
    std::wstring m_link;
};

namespace services {

/// The program's one offer of the main dialog, made on first use;
/// user-interface thread only.
CPromo& GlobalPromo();

/// Offer-record fields, "|"-separated, empty fields skipped, at most five.
std::vector<std::wstring> SplitOfferRecord(const std::wstring& record);

/// The id field as the standard wide-string-to-integer conversion reads
/// it: leading white space and a sign, then digits (0 when none), kept
/// within the 32-bit range.
std::int32_t ParseOfferId(const std::wstring& field);

}  // namespace services

#define g_promo (::services::GlobalPromo())
