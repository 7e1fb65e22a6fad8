/*
 * Follows an offer from the served record to the cached picture and the list of blocked offers.
 * Fetch reads and checks the record, DownloadImage fetches it by itself and then stores the
 * picture under a name built from the offer's id, and Block works only on an offer made ready that
 * way. The tests share the global settings record and a cache folder on disk, so each one starts
 * from a fresh fixture. Request counts and the files left in the cache show what happened behind
 * the returned values.
 */
#include "services/promo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maker_test_env.h"
#include "pictures/converter_settings.h"
#include "platform/settings_store.h"
#include "platform/strings.h"
#include "platform_imaging/cx_image.h"
#include "services/offer_picture.h"

namespace fs = std::filesystem;

namespace {

std::string Narrow(const std::wstring& s) { return platform::WideToUtf8(s); }

// The environment comes first because the site's address is written into its language file and
// store. It is also destroyed last, after the server has gone.
struct OfferFixture {
    vt_test::MakerTestEnvironment env;
    vt_test::MakerSite site;
    OfferFixture() { env.UseSite(site); }
    std::string Picture(const std::string& name = "pic.png") const { return site.Base() + "/" + name; }
    fs::path Cache() const { return CPromo::CacheFolder(); }
    std::vector<fs::path> CachedFiles() const {
        std::vector<fs::path> files;
        std::error_code ec;
        // With the error code a cache folder that does not exist yet gives an empty list instead
        // of an exception.
        for (const auto& e : fs::directory_iterator(Cache(), ec)) files.push_back(e.path().filename());
        return files;
    }
    void ServePicture(const std::string& bytes) {
        vt_test::HttpReply r;
        r.body = bytes;
        site.SetPicture(r);
    }
};

TEST(OfferRecord, FieldsSplitWithEmptyOnesSkipped) {
    struct Case {
        const wchar_t* record;
        std::vector<std::wstring> fields;
    };
    // Empty fields vanish instead of keeping their place, and fields after the fifth are dropped,
    // so a result holds between none and five.
    const Case cases[] = {
        {L"7|Text|Go|pic.png|page", {L"7", L"Text", L"Go", L"pic.png", L"page"}},
        {L"7||Go|pic.png|page", {L"7", L"Go", L"pic.png", L"page"}},
        {L"||7|a|", {L"7", L"a"}},
        {L"1|2|3|4|5|6|7", {L"1", L"2", L"3", L"4", L"5"}},
        {L"|", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(services::SplitOfferRecord(c.record), c.fields) << Narrow(c.record);

    // Leading blanks and a sign are accepted, reading stops at the first other character, text
    // without a number gives 0, and a number too large is held at 2147483647.
    const std::pair<const wchar_t*, std::int32_t> ids[] = {
        {L"7", 7},
        {L"  42abc", 42},
        {L"-3", -3},
        {L"+5", 5},
        {L"x7", 0},
        {L"", 0},
        {L"99999999999", 2147483647},
    };
    for (const auto& [text, id] : ids) EXPECT_EQ(services::ParseOfferId(text), id) << Narrow(text);
}

TEST(OfferRecord, FetchTakesARecordOrChangesNothing) {
    OfferFixture f;
    f.site.SetOfferText("7|Text|Go|pic.png|page");
    CPromo promo;
    ASSERT_TRUE(promo.Fetch());
    EXPECT_EQ(promo.m_id, 7);
    EXPECT_EQ(promo.m_text, L"Text");
    EXPECT_EQ(promo.m_buttonText, L"Go");
    EXPECT_EQ(promo.m_imageUrl, L"pic.png");
    EXPECT_EQ(promo.m_link, L"page");
    // Fetch alone never makes an offer ready; that takes the picture.
    EXPECT_FALSE(promo.m_ready);
    EXPECT_EQ(fs::path(Narrow(promo.m_imagePath)), f.Cache() / "qmpromo7.png");
    const std::string target = f.site.Requests().back().target;
    // The partner settings were cleared by the environment, so these are the values sent without a
    // partner. The comparison at position 0 fixes the order of the parameters too.
    EXPECT_EQ(target.rfind("/actions/promos.php?lang=english&pid=99&a_aid=quillmarsh&", 0), 0u) << target;
    EXPECT_NE(target.find("utm_content=action-load_promo,v-3.2,lang-english,days-0"), std::string::npos)
        << target;

    // An empty second field moves the later ones up.
    f.site.SetOfferText("8||Go|pic.png|page");
    CPromo shifted;
    ASSERT_TRUE(shifted.Fetch());
    EXPECT_EQ(shifted.m_text, L"Go");
    EXPECT_EQ(shifted.m_buttonText, L"pic.png");
    EXPECT_EQ(shifted.m_imageUrl, L"page");
    EXPECT_EQ(shifted.m_link, L"");

    // Refused replies leave the defaults.
    const CPromo defaults;
    // The refusals have three causes: no separator, a length of 10,000 or more ("5|" and 9,998
    // letters make exactly 10,000), and an id that reads as 0, whether written as 0 or as text.
    for (const std::string& reply :
         {std::string(), std::string("no separator"), std::string(10000, '|'), "5|" + std::string(9998, 'x'),
          std::string("x|Text|Go"), std::string("0|Text")}) {
        SCOPED_TRACE(reply.size());
        f.site.SetOfferText(reply);
        CPromo p;
        EXPECT_FALSE(p.Fetch());
        EXPECT_EQ(p.m_id, 0);
        EXPECT_EQ(p.m_text, defaults.m_text);
        EXPECT_EQ(p.m_buttonText, defaults.m_buttonText);
    }
    // 9,999 characters are still a record.
    f.site.SetOfferText("5|" + std::string(9997, 'x'));
    CPromo longest;
    EXPECT_TRUE(longest.Fetch());
}

TEST(OfferPicture, CheckedDecodedAndCachedUnderOurName) {
    OfferFixture f;
    f.site.SetOfferText("7|Text|Go|" + f.Picture("pic.png") + "|https://example.invalid/page");
    f.ServePicture(vt_test::MakePng(300, 200));
    CPromo promo;
    // No Fetch before it: the download reads the record itself.
    ASSERT_TRUE(promo.DownloadImage());
    EXPECT_TRUE(promo.m_ready);
    CxImage cached;
    std::string why;
    ASSERT_TRUE(services::LoadOfferPicture(Narrow(promo.m_imagePath), cached, why)) << why;
    EXPECT_EQ(cached.GetWidth(), 300u);
    EXPECT_EQ(cached.GetHeight(), 200u);
    // Exactly the owner's three rights, with none for group or others.
    EXPECT_EQ(fs::status(f.Cache()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A second offer of the same id reuses the cached picture.
    CPromo again;
    ASSERT_TRUE(again.DownloadImage());
    // The site counts over both offers, so 1 means that the second one asked for the record but
    // not for the picture.
    EXPECT_EQ(f.site.PictureRequests(), 1u);

    // An address that tries to name the file cannot: the name is ours.
    f.site.SetOfferText("9|Text|Go|" + f.Picture("pic.png/..%2F..%2Fevil.sh?file=../../x.sh") + "|page");
    CPromo hostile;
    ASSERT_TRUE(hostile.DownloadImage());
    EXPECT_EQ(fs::path(Narrow(hostile.m_imagePath)), f.Cache() / "qmpromo9.png");
    // qmpromo7.png from the first offer and qmpromo9.png from this one; nothing else was written
    // into the folder.
    EXPECT_EQ(f.CachedFiles().size(), 2u);
}

TEST(OfferPicture, BrokenOrHugePicturesAreRefused) {
    // A GIF whose one frame declares 60000 x 60000 pixels inside a small screen.
    std::string gif = std::string("GIF89a") + std::string("\x10\x00\x10\x00\x00\x00\x00", 7);
    // The explicit length is needed because the literal contains zero bytes, at which a plain
    // string conversion would stop.
    gif += std::string("\x2C\x00\x00\x00\x00\x60\xEA\x60\xEA\x00\x02\x02\x4C\x01\x00\x3B", 16);
    std::string jpeg =
        std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x0B\xB8\x0B\xB8\x03", 12) + std::string(64, '\0');
    const std::string png = vt_test::MakePng(50, 50);
    struct Case {
        const char* name;
        std::string bytes;
        // False for the oversized body: it starts with a complete, good picture, so the decoder is
        // not asked to refuse it and only the download has to.
        bool badPicture = true;  // else only its download is refused
    };
    // The last row shows that a side is limited by itself: 3000 x 2 is only 6,000 pixels, fewer
    // than the 60,000 of the 300 x 200 picture accepted above.
    const Case cases[] = {
        {"truncated", png.substr(0, png.size() / 2)},
        {"not a picture", "<html><script>alert(1)</script></html>"},
        {"empty", ""},
        {"declares 5000 x 5000", vt_test::PngHeaderOnly(5000, 5000)},
        {"declares 0 x 10", vt_test::PngHeaderOnly(0, 10)},
        {"frame larger than the screen", gif},
        {"jpeg of 3000 x 3000", jpeg},
        {"over the byte limit", png + std::string(5u << 20, '\0'), false},
        {"too wide but small", vt_test::MakePng(3000, 2)},
    };
    int id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfferFixture f;
        // The id is raised first, so the nine rows use 21 to 29 and no two rows share a cache
        // name.
        f.site.SetOfferText(std::to_string(++id) + "|Text|Go|" + f.Picture() + "|page");
        f.ServePicture(c.bytes);
        CPromo promo;
        EXPECT_FALSE(promo.DownloadImage());
        EXPECT_FALSE(promo.m_ready);
        // A refused picture must leave no file, because a later offer with the same id would take
        // it from the cache.
        EXPECT_TRUE(f.CachedFiles().empty());
        if (!c.badPicture) continue;
        CxImage image;
        std::string why;
        // Decoding the same bytes directly shows that the picture itself is at fault, not the way
        // it was fetched.
        EXPECT_FALSE(services::DecodeOfferPicture(c.bytes, image, why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(OfferBlocking, BlockedOffersAreNotAvailableAcrossRuns) {
    OfferFixture f;
    f.site.SetOfferText("7|Text|Go|" + f.Picture() + "|page");
    f.ServePicture(vt_test::MakePng(40, 30));
    CPromo promo;
    EXPECT_TRUE(promo.IsAvailable());
    ASSERT_TRUE(promo.DownloadImage());
    const fs::path picture(Narrow(promo.m_imagePath));
    ASSERT_TRUE(fs::exists(picture));
    promo.Block();
    EXPECT_FALSE(fs::exists(picture));
    // A slot of 0 is free, and Block writes the id into the first free one.
    EXPECT_EQ(g_settings.blockedPromos[0], 7u);
    EXPECT_TRUE(promo.IsBlocked());
    CPromo next;
    // A new object learns of the block only through the shared settings, not from `promo`.
    EXPECT_FALSE(next.IsAvailable());

    // The stored list is what the next run reads.
    CConverterSettings reloaded;
    // Load reads the store, so this fails if Block changes only the record in memory.
    reloaded.Load();
    EXPECT_EQ(reloaded.blockedPromos[0], 7u);
    EXPECT_EQ(reloaded.blockedPromos[1], 0u);
}

TEST(OfferBlocking, AlreadyBlockedKeepsThePictureAndAFullListStoresNothing) {
    OfferFixture f;
    f.site.SetOfferText("7|Text|Go|" + f.Picture() + "|page");
    f.ServePicture(vt_test::MakePng(40, 30));
    g_settings.blockedPromos[0] = 3;
    g_settings.blockedPromos[1] = 7;
    CPromo promo;
    ASSERT_TRUE(promo.DownloadImage());
    promo.Block();
    // An id already in the list ends Block early: the picture stays, and slot 2 shows that 7 was
    // not entered twice.
    EXPECT_TRUE(fs::exists(Narrow(promo.m_imagePath)));
    EXPECT_EQ(g_settings.blockedPromos[2], 0u);

    // No slot is 0 any more, so there is no room for offer 8.
    for (std::uint32_t& slot : g_settings.blockedPromos) slot = 1000;
    f.site.SetOfferText("8|Text|Go|" + f.Picture() + "|page");
    CPromo full;
    ASSERT_TRUE(full.DownloadImage());
    EXPECT_FALSE(full.IsBlocked());
    full.Block();
    // With a full list the picture is still removed, although the id is stored nowhere and no old
    // entry makes way for it.
    EXPECT_FALSE(fs::exists(Narrow(full.m_imagePath)));
    for (std::uint32_t slot : g_settings.blockedPromos) ASSERT_EQ(slot, 1000u);

    // Not ready: blocking does nothing.
    CPromo idle;
    idle.Block();
    EXPECT_EQ(g_settings.blockedPromos[0], 1000u);
}

}  // namespace
