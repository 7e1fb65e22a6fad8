// The toolkit-free parts of the update and offer dialogs: their texts, the
// daily-deal page and the offer dialog's layout.

#include <gtest/gtest.h>

#include <string>

#include "maker_test_env.h"
#include "platform/strings.h"
#include "ui/offer_dialogs.h"
#include "ui/update_dialog.h"

namespace {

using namespace vt_ui;

bool Has(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

TEST(UpdateDialogTexts, MinorMajorAndNotANumber) {
    vt_test::MakerTestEnvironment env;
    struct Case {
        const wchar_t* version;
        bool onceMajor;
        bool major;
        const wchar_t* button;
        bool boxShown;
    };
    // The box is hidden in just one case, a major version with onceMajor false. A version that is
    // not a number counts as minor.
    const Case cases[] = {
        {L"3.9", false, false, L"Update", true}, {L"4.0", false, true, L"Buy Now!", false},
        {L"4.0", true, true, L"Buy Now!", true}, {L"abc", false, false, L"Update", true},
        {L"3.2", false, false, L"Update", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.version));
        const UpdateDialogTexts t = BuildUpdateDialogTexts(c.version, c.onceMajor);
        EXPECT_EQ(t.major, c.major);
        EXPECT_EQ(t.updateButton, c.button);
        EXPECT_EQ(t.checkBoxShown, c.boxShown);
        EXPECT_EQ(t.caption, L"Update");
        EXPECT_EQ(t.cancelButton, L"Cancel");
        EXPECT_EQ(t.checkBox, L"Do not check for updates.");
        EXPECT_EQ(t.header, std::wstring(L"Update - v") + c.version);
        EXPECT_TRUE(Has(t.body, std::wstring(L"A new version (") + c.version + L") of the program"));
        // Compares the presence of the offer with c.major, so it also fails when a minor update
        // shows the offer.
        EXPECT_EQ(Has(t.body, L"\r\n\r\nAs a registered user you are eligible to upgrade to 4.0 at 50% off"),
                  c.major);
    }
}

TEST(UpdateDialogTexts, TranslationsAreFilledNotFormatted) {
    vt_test::MakerTestEnvironment env;
    env.SetTexts(
        {{L"UPDATE_INFO", L"%s ist da %d %n %s %%"}, {L"MAJOR_UPDATE_INFO", L"%d%% Rabatt auf %s %x"}});
    const UpdateDialogTexts t = BuildUpdateDialogTexts(L"5.1", false);
    // Each text is filled by its own rules. In the first, both %s become the version while %d, %n
    // and %% stay as they are. In the second, %d%% becomes 50% and %s the version, while %x stays.
    // Version 5.1 counts as major, so both parts appear with a blank line between them.
    EXPECT_EQ(t.body, L"5.1 ist da %d %n 5.1 %%\r\n\r\n50% Rabatt auf 5.1 %x");
}

TEST(LanguageTextFormat, ConversionsFilledInOrderAndNothingElse) {
    // Values are used up from left to right by %s, %d, %i and %u, and %% gives one percent sign. A
    // conversion with no value left stays as text, as do %n, %x and a lone % at the end. In printf
    // a %n would write to memory, so a translation must never reach it as a format.
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> values;
        const wchar_t* result;
    } cases[] = {
        {L"Save %d%%", {L"30"}, L"Save 30%"},
        {L"Only for %s users", {L"Acme"}, L"Only for Acme users"},
        {L"%s and %s", {L"one"}, L"one and %s"},
        {L"%n %x %", {L"v"}, L"%n %x %"},
        {L"%d%% OFF, %i, %u", {L"1", L"2", L"3"}, L"1% OFF, 2, 3"},
        {L"", {L"x"}, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLanguageText(c.text, c.values), c.result) << platform::WideToUtf8(c.text);
}

TEST(DealPage, DiscountsCouponAndButtons) {
    vt_test::MakerTestEnvironment env;
    // The name carries markup of its own and has to arrive escaped, or it would change the page
    // around it.
    const std::wstring page = BuildDealPage(L"Acme <b>Tools</b> & Co", 30, L"acme-42\u00e9");
    EXPECT_TRUE(Has(page, L"Only for Acme &lt;b&gt;Tools&lt;/b&gt; &amp; Co users"));
    EXPECT_TRUE(Has(page, L"Save 30%</font>"));
    EXPECT_TRUE(Has(page, L"30% OFF for any software"));
    EXPECT_TRUE(Has(page, L"at 30% discount!"));
    EXPECT_TRUE(Has(page, L"Coupon: ACME-42\u00e9"));  // only a to z change
    EXPECT_TRUE(Has(page, L"TODAY ONLY!</span>"));
    EXPECT_TRUE(Has(page, L"<inline_control id=\"push_button\" >"));
    EXPECT_TRUE(Has(page, L"<inline_control id=\"push_button2\">"));
    EXPECT_TRUE(Has(page, L"<img src='boxes.bmp'"));

    // A translation with stray conversions still gives a page.
    env.SetTexts({{L"SAVEPERC", L"%s %s %d %n"}, {L"ONLYFORUSERS", L"%d %d"}});
    // Each text has one value to give: the first %s becomes 5 and the first %d becomes P, and the
    // conversions after them stay visible.
    const std::wstring odd = BuildDealPage(L"P", 5, L"a");
    EXPECT_TRUE(Has(odd, L"5 %s %d %n"));
    EXPECT_TRUE(Has(odd, L">P %d</div>"));
}

TEST(PromoLayout, PictureSizesAndButtonRow) {
    const wxSize button(150, 40);
    const int templateRich = 163;
    struct Case {
        int w, h;
        bool decoded, path;
        int pictureW, pictureH, richW, richH;
        bool remind;
    };
    // Pictures 860 px wide or more keep their size, and the 430 px one is doubled in both
    // directions to 860 by 400. Without a decoded picture the size is 860 by 264. The rich text is
    // 40 px narrower than the picture and takes the template's 163 px, or 264 px when there is no
    // path either.
    const Case cases[] = {
        {1200, 300, true, true, 1200, 300, 1160, 163, true}, {430, 200, true, true, 860, 400, 820, 163, true},
        {0, 0, false, false, 860, 264, 820, 264, false},     {0, 0, false, true, 860, 264, 820, 163, false},
        {860, 1, true, true, 860, 1, 820, 163, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const PromoLayout l = ComputePromoLayout(c.w, c.h, c.decoded, c.path, button, templateRich);
        EXPECT_EQ(l.pictureWidth, c.pictureW);
        EXPECT_EQ(l.pictureHeight, c.pictureH);
        EXPECT_EQ(l.richX, 10);
        EXPECT_EQ(l.richY, c.pictureH);
        EXPECT_EQ(l.richWidth, c.richW);
        EXPECT_EQ(l.richHeight, c.richH);
        // For the 1200 by 300 picture the row starts at 300 + 163 + 20 = 483 and the client is 563
        // px high.
        EXPECT_EQ(l.rowTop, c.pictureH + c.richH + 20);
        EXPECT_EQ(l.okX, 20);
        EXPECT_EQ(l.remindShown, c.remind);
        if (c.remind) {
            // Buttons 150 px wide stand 20 px apart: 20, 190, 360. Without the reminder button the
            // next one moves up into its place at 190.
            EXPECT_EQ(l.remindX, 190);
            EXPECT_EQ(l.noThanksX, 360);
        } else {
            EXPECT_EQ(l.noThanksX, 190);
        }
        // Cancel is placed from the right edge, its own 150 px plus a margin of 20.
        EXPECT_EQ(l.cancelX, c.pictureW - 170);
        EXPECT_EQ(l.clientWidth, c.pictureW);
        EXPECT_EQ(l.clientHeight, l.rowTop + 80);
    }
}

}  // namespace
