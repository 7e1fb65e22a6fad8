// The update and offer dialogs in real windows, against a loopback maker site.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui_helpers.h"
#include "maker_test_env.h"
#include "pictures/converter_settings.h"
#include "platform/settings_store.h"
#include "platform/strings.h"
#include "platform_ui/browser.h"
#include "platform_ui/prompter.h"
#include "services/promo.h"
#include "services/web_links.h"
#include "ui/control_ids.h"
#include "ui/maker_commands.h"
#include "ui/offer_dialogs.h"
#include "ui/rich_content.h"
#include "ui/update_dialog.h"

namespace fs = std::filesystem;

namespace {

using namespace vt_ui;

std::string Narrow(const std::wstring& s) { return platform::WideToUtf8(s); }

// The launched browser pages and the shown message boxes.
struct Seams {
    // Both lists keep the order of the calls, so a test can match index 0 with the first page
    // opened or the first box shown.
    std::vector<std::wstring> opened;
    std::vector<std::wstring> boxes;
    // Both hooks capture `this`, so a Seams object has to stay at one address while they are
    // installed. The message box hook keeps the text and drops the second string and the box kind.
    Seams() {
        platform_ui::SetBrowserHook([this](const std::wstring& url) {
            opened.push_back(url);
            return true;
        });
        platform_ui::SetMessageBoxHook([this](const std::wstring& text, const std::wstring&,
                                              platform_ui::BoxKind) { boxes.push_back(text); });
    }
    // The hooks have to go before the two vectors do, otherwise a later browser or message box
    // call would write into destroyed members.
    ~Seams() {
        platform_ui::SetBrowserHook({});
        platform_ui::SetMessageBoxHook({});
    }
};

// Member order matters here. Members are destroyed in reverse, so the hooks are cleared first,
// then the site goes, and the environment that was pointed at the site goes last.
struct DialogFixture {
    vt_test::MakerTestEnvironment env;
    vt_test::MakerSite site;
    Seams seams;
    // A failed toolkit start is reported with EXPECT because a fatal ASSERT returns from its
    // function and cannot be used in a constructor.
    DialogFixture() {
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        // A toolkit error goes to the test's output, not into a modal box.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        env.UseSite(site);
    }
    void Offer(int id, const std::string& link, const std::string& picture) {
        site.SetOfferText(std::to_string(id) + "|<b>A better viewer</b><br>for every mailbox|Get it|" +
                          site.Base() + "/pic.png|" + link);
        vt_test::HttpReply reply;
        reply.body = picture;
        site.SetPicture(reply);
    }
};

// The first shown top-level window of type T, or null.
template <typename T>
T* Shown() {
    // A hidden dialog stays in the toolkit's window list until it is destroyed, so the type match
    // alone is not enough and IsShown is checked too.
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsShown()) return d;
    return nullptr;
}

// Runs `step` inside the modal loop once a T shows (gives up at `deadline`).
template <typename T>
void PollFor(std::function<void(T&)> step, std::chrono::steady_clock::time_point deadline) {
    // Each pass is a single queued call, so it is run by whichever event loop is active, which is
    // the dialog's own loop once ShowModal has started. Past the deadline the polling just stops
    // without a failure; a test that must know its step ran sets a flag in the step and checks it
    // afterwards.
    if (T* d = Shown<T>()) {
        step(*d);
    } else if (std::chrono::steady_clock::now() < deadline) {
        // The short sleep keeps the loop from spinning, because every pass that finds nothing
        // queues the next one at once.
        wxMilliSleep(20);
        wxTheApp->CallAfter([step, deadline] { PollFor<T>(step, deadline); });
    }
}

// Call this before the code that shows the dialog, since that code blocks until the dialog ends.
// The step is copied into the queued call, but whatever the step captures by reference has to live
// until it has run.
template <typename T>
void WhenShown(std::function<void(T&)> step) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    wxTheApp->CallAfter([step, deadline] { PollFor<T>(step, deadline); });
}

// Hands a made-up button event straight to the handler of `dialog` and returns after it was
// processed, so effects such as an opened page can be checked on the next line. No mouse or focus
// is involved.
void Click(wxWindow& dialog, int id) {
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog.FindWindow(id));
    dialog.GetEventHandler()->ProcessEvent(click);
}

std::string ScreenshotPath(const std::string& name) {
    const fs::path dir = fs::path(VT_BINARY_DIR) / "tests" / "ui" / "dialogs";
    fs::create_directories(dir);
    return (dir / name).string();
}

// Follows an offer from download to click. The picture is downloaded first, a step is queued, and
// ShowOfferDialog then blocks while the step checks the layout and ends the dialog through the
// picture. The opened page is checked after the return.
TEST(OfferDialogGui, OfferWithItsPictureShowsAndOpensItsLink) {
    DialogFixture f;
    f.Offer(7, "https://example.invalid/offer?id=7", vt_test::MakePng(1000, 250));
    CPromo promo;
    ASSERT_TRUE(promo.DownloadImage());
    bool checked = false;
    WhenShown<CDlgPromo>([&](CDlgPromo& d) {
        // Gives the dialog time to paint before the screenshot is taken.
        vt_gui::Pump(400);
        EXPECT_TRUE(vt_gui::Screenshot(ScreenshotPath("offer_dialog.png")));
        const PromoLayout& l = d.Layout();
        EXPECT_EQ(l.pictureWidth, 1000);
        EXPECT_EQ(l.pictureHeight, 250);
        EXPECT_TRUE(l.remindShown);
        EXPECT_EQ(d.GetClientSize(), wxSize(l.clientWidth, l.clientHeight));
        EXPECT_EQ(d.GetTitle(), "Get it");
        EXPECT_EQ(d.FindWindow(wxID_OK)->GetLabel(), "Get it");
        EXPECT_EQ(d.FindWindow(kIdRemindLater)->GetLabel(), "Remind me letter");
        EXPECT_EQ(d.FindWindow(kIdNoThanks)->GetLabel(), "No, thanks");
        EXPECT_TRUE(d.FindWindow(kIdRemindLater)->IsShown());
        EXPECT_FALSE(d.FindWindow(wxID_CANCEL)->IsShown());
        EXPECT_FALSE(d.FindWindow(kIdOfferCheck)->IsShown());
        // The 1000 x 250 picture is expected at its own size, not scaled to the window.
        EXPECT_EQ(d.FindWindow(kIdOfferPicture)->GetSize(), wxSize(1000, 250));
        EXPECT_NE(d.RichContent()->ToText().Find("A better viewer"), wxNOT_FOUND);
        checked = true;
        // A click on the picture does what the action button does.
        wxMouseEvent up(wxEVT_LEFT_UP);
        d.FindWindow(kIdOfferPicture)->GetEventHandler()->ProcessEvent(up);
    });
    EXPECT_TRUE(ShowOfferDialog(nullptr, promo));
    EXPECT_TRUE(checked);
    ASSERT_EQ(f.seams.opened.size(), 1u);
    EXPECT_EQ(f.seams.opened[0], L"https://example.invalid/offer?id=7");
}

// Refusing an offer has three effects that are checked here: its id lands in the first blocked
// slot, its cached picture is deleted and no page opens.
TEST(OfferDialogGui, NoThanksBlocksAndABlockedOfferDoesNotShow) {
    DialogFixture f;
    f.Offer(12, "https://example.invalid/offer", vt_test::MakePng(600, 200));
    CPromo promo;
    ASSERT_TRUE(promo.DownloadImage());
    const fs::path picture(Narrow(promo.m_imagePath));
    WhenShown<CDlgPromo>([&](CDlgPromo& d) { Click(d, kIdNoThanks); });
    // The result is true although the offer was refused: it tells that the dialog was shown, not
    // that the user accepted.
    EXPECT_TRUE(ShowOfferDialog(nullptr, promo));
    EXPECT_TRUE(f.seams.opened.empty());
    EXPECT_EQ(g_settings.blockedPromos[0], 12u);
    EXPECT_FALSE(fs::exists(picture));

    // The same offer again: ready, but blocked, so no dialog.
    CPromo again;
    // The download still succeeds for a blocked id, so the block takes effect when the dialog
    // would be shown, not when the offer is fetched.
    ASSERT_TRUE(again.DownloadImage());
    EXPECT_FALSE(ShowOfferDialog(nullptr, again));
    EXPECT_EQ(Shown<CDlgPromo>(), nullptr);
    // Nor an offer that is not ready.
    EXPECT_FALSE(ShowOfferDialog(nullptr, CPromo()));
}

// Covers two moments of failure: a picture that is bad on arrival stops the offer, while one that
// goes bad after the download still leads to a dialog, only with a substitute picture.
TEST(OfferDialogGui, BrokenPicturesAreRefusedOrReplaced) {
    DialogFixture f;
    // A picture that does not decode is never cached, so the offer is not ready.
    f.Offer(31, "https://example.invalid/offer", "GIF89a broken");
    CPromo broken;
    EXPECT_FALSE(broken.DownloadImage());
    EXPECT_FALSE(ShowOfferDialog(nullptr, broken));

    // A cached picture spoiled afterwards: the default picture, no remind button.
    f.Offer(32, "file:///etc/passwd", vt_test::MakePng(500, 100));
    CPromo promo;
    ASSERT_TRUE(promo.DownloadImage());
    // The file is overwritten after the download succeeded, so the offer still counts as ready. It
    // keeps the PNG signature but has no image data behind it, and decoding fails only when the
    // dialog loads it.
    vt_test::WriteFile(Narrow(promo.m_imagePath), "\x89PNG\r\n\x1a\n spoiled");
    WhenShown<CDlgPromo>([&](CDlgPromo& d) {
        // The served picture was 500 x 100, so a size of 860 x 264 can only come from the default
        // picture.
        EXPECT_EQ(d.Layout().pictureWidth, 860);
        EXPECT_EQ(d.Layout().pictureHeight, 264);
        EXPECT_FALSE(d.FindWindow(kIdRemindLater)->IsShown());
        // With the remind button hidden, the refusing button moves up next to the action button
        // with a gap of 40 in all. An action button 100 wide puts it at x = 140.
        EXPECT_EQ(d.FindWindow(kIdNoThanks)->GetPosition().x, d.FindWindow(wxID_OK)->GetSize().x + 40);
        Click(d, wxID_OK);
    });
    EXPECT_TRUE(ShowOfferDialog(nullptr, promo));
    EXPECT_TRUE(f.seams.opened.empty());  // not a web address: the button only closes
}

// The partner values have to be set before the dialog is created, as they end up in its text and
// its links. Off 30 becomes "Save 30%", and the code "acme" appears as the coupon "ACME" but stays
// in lower case in the address, as "a_aid=acme&off=30".
TEST(OfferDialogGui, DailyDealPlacesItsButtonsAndOpensTheirPages) {
    DialogFixture f;
    g_settings.partnerId = 5;
    g_settings.partnerOff = 30;
    g_settings.partnerCode = L"acme";
    g_settings.partnerName = L"Acme";
    bool checked = false;
    WhenShown<CDlgGOTD>([&](CDlgGOTD& d) {
        vt_gui::Pump(400);
        EXPECT_TRUE(vt_gui::Screenshot(ScreenshotPath("daily_deal_dialog.png")));
        const wxString text = d.RichContent()->ToText();
        EXPECT_NE(text.Find("Save 30%"), wxNOT_FOUND) << text;
        EXPECT_NE(text.Find("Coupon: ACME"), wxNOT_FOUND) << text;
        EXPECT_EQ(text.Find("margin"), wxNOT_FOUND) << "style text shown";
        EXPECT_EQ(d.RichContent()->RefusedLoads(), 0);
        EXPECT_TRUE(HasRichPicture(L"boxes.bmp"));
        // The two buttons are real controls placed inside the page, so their rectangles come from
        // the page layout and are looked up by the names the page gives them.
        const wxRect order = d.RichContent()->InlineControlRect(L"push_button");
        const wxRect deal = d.RichContent()->InlineControlRect(L"push_button2");
        EXPECT_FALSE(order.IsEmpty());
        EXPECT_GT(deal.y, order.y);
        // GetBottom is the last row inside the rectangle, hence the + 1. Two button heights are
        // left free below: a button at y 400 with height 30 ends at 430, so the client height is
        // 490.
        EXPECT_EQ(d.GetClientSize().y, deal.GetBottom() + 1 + 2 * deal.height);
        EXPECT_NE(d.OrderButton()->GetId(), d.DealButton()->GetId());
        EXPECT_EQ(d.OrderButton()->GetLabel(), "Buy Now!");
        EXPECT_EQ(d.DealButton()->GetLabel(), "Get Now");
        // The event is sent to the button itself, whose FindWindow also matches its own id. Being
        // a command event, it then travels up to the parents, so a handler on the dialog sees it
        // too.
        Click(*d.OrderButton(), kIdOrderButton);
        Click(*d.DealButton(), kIdDealButton);
        checked = true;
        // The step ends the dialog itself, because ShowDailyDealDialog returns only when the modal
        // loop is over.
        d.EndModal(wxID_CANCEL);
    });
    ShowDailyDealDialog(nullptr);
    EXPECT_TRUE(checked);
    ASSERT_EQ(f.seams.opened.size(), 2u);
    // The expected addresses come from the same builders the program has, so these two lines check
    // which button leads to which page. The literal check below covers the partner part of the
    // address.
    EXPECT_EQ(f.seams.opened[0], services::BuildOrderUrl(L"gotd_order_button", nullptr));
    EXPECT_EQ(f.seams.opened[1], services::BuildPromoUrl(L"gotd_promos"));
    EXPECT_NE(f.seams.opened[1].find(L"?a_aid=acme&off=30&"), std::wstring::npos);
}

// The host dialog is never shown; setting the page is enough to trigger the loads. It lives on the
// stack and deletes its child, the content window, when the test ends.
TEST(OfferDialogGui, RichContentLoadsNothingFromOutside) {
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    wxDialog host(nullptr, wxID_ANY, "host");
    auto* rich = new CRichContentWindow(&host, wxID_ANY, wxPoint(0, 0), wxSize(400, 300));
    rich->SetPage(
        "<p>x<img src='http://127.0.0.1:9/track.png'><img src='file:///etc/hostname'>"
        "<img src='unknown.bmp'><script>document.write('s')</script></p>");
    // The three refusals are the web picture, the local file and the picture name that is not
    // known. The script adds nothing to the count, and its source must not turn up as text either.
    EXPECT_EQ(rich->RefusedLoads(), 3);
    EXPECT_EQ(rich->ToText().Find("document"), wxNOT_FOUND);
}

// Runs the dialog once for each way of closing it. A ticked box counts even when the dialog is
// cancelled or closed, so the setting must not depend on the modal result.
TEST(UpdateDialogGui, TheBoxSwitchesChecksOffWithEitherButton) {
    struct Case {
        bool tick;
        int button;
        int result;
    };
    // Button 0: the close box.
    for (const Case c : {Case{true, wxID_CANCEL, wxID_CANCEL}, Case{true, kIdUpdateButton, wxID_OK},
                         Case{true, 0, wxID_CANCEL}, Case{false, wxID_CANCEL, wxID_CANCEL},
                         Case{false, kIdUpdateButton, wxID_OK}}) {
        SCOPED_TRACE(c.tick);
        SCOPED_TRACE(c.button);
        // Built anew for every case, because the cases with a clear box follow those with a ticked
        // one and expect the setting at 0 and nothing stored.
        DialogFixture f;
        WhenShown<CDlgUpdate>([&](CDlgUpdate& d) {
            EXPECT_TRUE(d.DontUpdateBox()->IsShown());
            d.DontUpdateBox()->SetValue(c.tick);
            if (c.button == 0)
                d.Close();
            else
                Click(d, c.button);
        });
        CDlgUpdate dialog(L"3.9", nullptr);
        EXPECT_EQ(dialog.ShowModal(), c.result);
        EXPECT_EQ(g_settings.disableUpdates, c.tick ? 1 : 0);
        const auto stored =
            platform::SettingsStore::ForCurrentUser().QueryValue(platform::kSettingsKey, L"disableUpdates");
        EXPECT_EQ(stored.has_value(), c.tick);  // nothing is saved with the box clear
    }
}

TEST(UpdateDialogGui, ManualCheckSaysNoUpdatesOrOffersThePage) {
    struct Case {
        const char* page;
        bool dialog;
        const wchar_t* opened;  // prefix of the page opened after OK
    };
    // The table expects a differing version, not just a higher one, to bring up the dialog: "3.1"
    // does so like "3.5", while "3.2" and an empty reply end in the message box. Both 3.x versions
    // lead to the product page, and "4.0" leads to the order page.
    const Case cases[] = {
        {"3.2", false, nullptr},
        {"", false, nullptr},
        {"3.5", true, L"https://www.quillmarsh.com/vellumtide/"},
        {"3.1", true, L"https://www.quillmarsh.com/vellumtide/"},
        {"4.0", true, L"https://store.quillmarsh.com/order/?id=99&"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        DialogFixture f;
        f.site.SetVersionText(c.page);
        bool shown = false;
        // The step is queued only when a dialog is expected. Otherwise its polling would go on
        // into the next case, with references to `shown` and `c` from a case that is over.
        if (c.dialog) {
            WhenShown<CDlgUpdate>([&](CDlgUpdate& d) {
                shown = true;
                vt_gui::Pump(300);
                EXPECT_TRUE(
                    vt_gui::Screenshot(ScreenshotPath(std::string("update_dialog_") + c.page + ".png")));
                Click(d, kIdUpdateButton);
            });
        }
        ManualUpdateCheck(nullptr);
        EXPECT_EQ(shown, c.dialog);
        // The user gets exactly one answer, either the dialog or the box.
        EXPECT_EQ(f.seams.boxes.size(), c.dialog ? 0u : 1u);
        if (!c.dialog) {
            EXPECT_EQ(f.seams.boxes[0], L"No Updates Found");
        }
        // The check time is stored whenever a version came.
        EXPECT_EQ(f.env.StoredLastUpdate() != 0, std::string(c.page) != "");
        if (c.opened == nullptr) {
            EXPECT_TRUE(f.seams.opened.empty());
        } else {
            ASSERT_EQ(f.seams.opened.size(), 1u);
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(f.seams.opened[0].rfind(c.opened, 0), 0u) << Narrow(f.seams.opened[0]);
        }
        if (std::string(c.page) == "4.0") {
            EXPECT_NE(f.seams.opened[0].find(L"&coupon=&COUPON=update"), std::wstring::npos);
        }
    }
}

// Checks the menu change on two bars, then that each maker command opens its own page.
TEST(MakerCommandsGui, HelpMenuAndCommandPages) {
    DialogFixture f;
    wxMenuBar bar;
    bar.Append(new wxMenu, "&File");
    bar.Append(new wxMenu, "&Maker");
    auto* help = new wxMenu;
    help->Append(1, "&Contents");
    help->Append(2, "&Send log to support");
    help->Append(3, "&About");
    bar.Append(help, "&Help");
    SetupHelpMenu(&bar);
    // Three menus become two: the maker menu is gone and its neighbours keep their order. The menu
    // bar owns the appended menus, and `help` stays usable because its menu is kept.
    ASSERT_EQ(bar.GetMenuCount(), 2u);
    EXPECT_EQ(bar.GetMenuLabelText(0), "File");
    EXPECT_EQ(bar.GetMenuLabelText(1), "Help");
    ASSERT_EQ(help->GetMenuItemCount(), 4u);
    EXPECT_EQ(help->FindItemByPosition(1)->GetId(), MenuId(services::kCmdCheckNewVersion));
    EXPECT_EQ(help->FindItemByPosition(1)->GetItemLabelText(), "Check new version");

    wxMenuBar single;
    auto* only = new wxMenu;
    only->Append(1, "&About");
    single.Append(only, "&Help");
    SetupHelpMenu(&single);
    EXPECT_EQ(single.GetMenuCount(), 1u);
    // With a single entry in the menu, position 1 is the end, so the new item comes after it. A
    // bar that has only the help menu keeps it.
    EXPECT_EQ(only->FindItemByPosition(1)->GetId(), MenuId(services::kCmdCheckNewVersion));

    QuillmarshHandler handler;
    handler.OnOrderOnline();
    handler.OnSoftwareDeals();
    handler.OnTodayOffer();
    handler.OnNewsletter();
    handler.OnProducts();
    handler.OnSupport();
    // The order has to match the handler calls above, as the pages are compared index by index.
    const int commands[] = {services::kCmdOrderOnline, services::kCmdSoftwareDeals, services::kCmdTodayOffer,
                            services::kCmdNewsletter,  services::kCmdProducts,      services::kCmdSupport};
    ASSERT_EQ(f.seams.opened.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(f.seams.opened[i], services::MakerCommandAddress(commands[i]));
    // Only web addresses reach the browser.
    EXPECT_FALSE(platform_ui::OpenInBrowser(L"file:///etc/passwd"));
    EXPECT_FALSE(platform_ui::OpenInBrowser(L"/usr/bin/xterm"));
    // A count still at 6 shows that the refused addresses were stopped before the browser hook was
    // called.
    EXPECT_EQ(f.seams.opened.size(), 6u);
}

}  // namespace
