/*
 * Runs RepairAddressList and its helpers over sound and broken address lists, comparing the exact
 * text and the found flag. Results for further broken lists then go to
 * platform::mime::ParseMailboxList, which must accept them.
 */
#include "mail_export/address_repair.h"

#include <gtest/gtest.h>

#include "mail_export/charset_decoding.h"
#include "platform_mime/message.h"

using namespace tallowgate;

namespace {

TEST(AddressRepair, ListsAndTheirItems) {
    // An item without a usable address keeps its name and gets ph after it: "Fay <>" becomes "Fay
    // " plus ph, and found is false.
    const std::string ph = std::string("<") + UnknownSenderAddress + ">";
    const struct {
        const char* in;
        std::string out;
        bool found;
    } cases[] = {
        {"Ann Lee <ann@a.example>", "Ann Lee <ann@a.example>", true},
        {"bob@b.example", "<bob@b.example>", true},
        {"Carl Jones", "Carl Jones " + ph, false},
        {"Dee dee@d.example", EncodeWordUtf8B("Dee dee@d.example") + " " + ph, false},
        {"<SMTP:eve@e.example>", "<eve@e.example>", true},
        {"\"Doe, Jane\" <jane@j.example>", EncodeWordUtf8B("Doe, Jane") + " <jane@j.example>", true},
        {"=?UTF-8?Q?R=C3=A9mi_(x)?= <r@r.example>", "=?UTF-8?Q?R=C3=A9mi_(x)?= <r@r.example>", true},
        {" , ;, ", "", false},
        {"a@a.example; b@b.example", "<a@a.example>, <b@b.example>", true},
        {"Fay <>", "Fay " + ph, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        bool found = false;
        EXPECT_EQ(RepairAddressList(c.in, found), c.out);
        EXPECT_EQ(found, c.found);
    }
    // 310 and the 10 characters of "@y.example" make 320, which is accepted. One more x makes 321,
    // and the whole text then counts as a name.
    const std::string longAddress = std::string(310, 'x') + "@y.example";
    ASSERT_EQ(longAddress.size(), 320u);
    EXPECT_TRUE(IsValidAddrSpec(longAddress));
    bool found = false;
    EXPECT_EQ(RepairAddressList("<x" + longAddress + ">", found), EncodeWordUtf8B("x" + longAddress) + " " + ph);
    EXPECT_FALSE(found);
}

TEST(AddressRepair, EveryRepairedListParsesStrictly) {
    const char* inputs[] = {"Ann <>", "\"/o=Org/cn=ann\"@dunmarrow.invalid", "Jo>hn <j@j.example>", "Gus",
                            "\"Gus <g@g.example>", "h@h.example (Hal", "Caf\xE9 <c@c.example>", "undisclosed-recipients:;",
                            "<@route:a@b.example>", "x@y@z", "a@b.example, , Bob <b"};
    for (const char* in : inputs) {
        SCOPED_TRACE(in);
        bool found = false;
        const std::string repaired = RepairAddressList(in, found);
        // The parser reports bad syntax by throwing; what the repaired text says is not compared
        // here.
        EXPECT_NO_THROW(platform::mime::ParseMailboxList(repaired)) << repaired;
    }
}

TEST(AddressRepair, SplitAndNames) {
    // Commas inside quotes or angle brackets do not split, and the semicolon does.
    EXPECT_EQ(SplitAddressList("\"a, b\" <x@y>, <p,q@r>; z"), (std::vector<std::string>{"\"a, b\" <x@y>", "<p,q@r>", "z"}));
    EXPECT_EQ(NormalizeDisplayName("  \" Plain Name. \" "), "Plain Name.");
    // The apostrophe is enough to get a name encoded, while the full stop above is not.
    EXPECT_EQ(NormalizeDisplayName("O'Brien"), EncodeWordUtf8B("O'Brien"));
    // The bytes are no valid UTF-8 and are converted before encoding: E9 becomes C3 A9.
    EXPECT_EQ(NormalizeDisplayName("\xE9t\xE9"), EncodeWordUtf8B("\xC3\xA9t\xC3\xA9"));
    EXPECT_FALSE(IsValidAddrSpec("@a"));
    EXPECT_FALSE(IsValidAddrSpec("a@"));
    EXPECT_FALSE(IsValidAddrSpec("a@b@c"));
    // Dots may stand first, doubled or last.
    EXPECT_TRUE(IsValidAddrSpec(".a..b@c."));
}

}  // namespace
