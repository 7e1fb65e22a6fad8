// Duplicate-message keys: the body hash, subject normalising, the key's
// parts, and the grouping with its keeper rules.
#include "mail_engine/duplicate_keys.h"
#include "mail_engine/text_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace tallowgate;

namespace {

// Gives each compared field a value, so any single part chosen as the key has something to
// compare. Tests then change one field and know that the rest still matches.
CollectedPstMessage Message(const std::string& subject = "Budget", std::uint64_t time = 132000000000000000ULL) {
    CollectedPstMessage m;
    m.subject = subject;
    m.senderAddress = "Ann@Example.org";
    m.recipientsKey = "bob;carol";
    m.attachmentNamesKey = "a.pdf|b.txt";
    m.bodyHash = HashMessageBody("", "The numbers");
    m.time = time;
    return m;
}

// Takes a pointer to the option's member, so one helper can switch on any of the six parts; the
// other parts keep their default, which is off.
DuplicateKeyOptions Only(bool DuplicateKeyOptions::*part) {
    DuplicateKeyOptions o;
    o.*part = true;
    return o;
}

}  // namespace

TEST(HashMessageBody, HashesTheNormalisedText) {
    // An empty body has a fixed hash that is not zero. The body of blanks and line ends two lines
    // below is trimmed to nothing and must reach the same value.
    EXPECT_EQ(HashMessageBody("", ""), 14695981039346656037ULL);
    EXPECT_EQ(HashMessageBody("", "abc"), 0xE71FA2190541574BULL);
    EXPECT_EQ(HashMessageBody("", " \r\n\t \r\n"), HashMessageBody("", ""));
    // Tags count as blanks, runs of blanks shrink to one and case is folded, so the two paragraphs
    // become "hello world" and not "helloworld". In the next check the plain text decides, and the
    // HTML with "other" is left out of the hash.
    EXPECT_EQ(HashMessageBody("<p>Hello</p><p>World</p>", ""), HashText64("hello world"));
    EXPECT_EQ(HashMessageBody("<b>other</b>", "  Hello\r\n  WORLD "), HashText64("hello world"));
    // A ">" outside a tag is a blank as well.
    EXPECT_EQ(HashMessageBody("a>b", ""), HashText64("a b"));
}

TEST(NormalizeSubject, TrimsFoldsAndStripsPrefixesWhenAsked) {
    // The third column is the expected result. With strip on, "RE: Fwd[2]: Re :  Budget" loses
    // three prefixes in turn, including one with a counter and one with a blank before the colon.
    // "Reply:", "Re" without a colon, and brackets that are unclosed or hold no number are
    // ordinary text and stay. In the last row only the ASCII letter T is folded, while the
    // two-byte letters keep their case.
    const struct {
        const char* subject;
        bool strip;
        const char* normalised;
    } cases[] = {
        {"RE: Fwd[2]: Re :  Budget", true, "budget"},
        {"RE: Fwd[2]: Re :  Budget", false, "re: fwd[2]: re : budget"},
        {"Reply: Budget", true, "reply: budget"},
        {"Re Budget", true, "re budget"},
        {"  fw:\tFW: Plan  ", true, "plan"},
        {"Re[: Budget", true, "re[: budget"},
        {"Re[3 : Budget", true, "re[3 : budget"},
        {"Re:", true, ""},
        {"  Two   spaces\r\n", false, "two spaces"},
        {"\xC3\x89T\xC3\x89", false, "\xC3\x89t\xC3\x89"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeSubject(c.subject, c.strip), c.normalised) << c.subject;
    }
    // One call takes one prefix off in place and leaves the blank behind it. When there is no
    // prefix, the text is untouched and the result is false, which is what ends a loop over nested
    // prefixes.
    std::string s = "Fwd: x";
    EXPECT_TRUE(StripReplyPrefix(s));
    EXPECT_EQ(s, " x");
    EXPECT_FALSE(StripReplyPrefix(s));
    EXPECT_EQ(s, " x");
    // Only blanks, tabs, CR and LF are trimmed here.
    EXPECT_EQ(TrimKeyWhitespace("\r\n\t x \v"), "x \v");
}

// Pins the exact text of the key. Group identifiers are hashes of this text, so a change of
// letters, order or separator changes every identifier.
TEST(BuildDuplicateKey, JoinsTheSelectedPartsInOrder) {
    CollectedPstMessage m = Message("Re: Budget");
    m.bodyHash = HashMessageBody("", "abc");
    // All bits set, which the key prints as D=-1 because the time is written as a signed decimal
    // number.
    m.time = static_cast<std::uint64_t>(-1);
    DuplicateKeyOptions all;
    all.subject = all.sender = all.bodyHash = all.recipients = all.date = all.attachments = true;
    all.stripPrefixes = true;
    // Each part is a letter, an equals sign, the value and a closing \x1F, the last part included.
    // The literal is split after each \x1F on purpose: joined to the next piece, "\x1F" and "F="
    // would be read as the single escape \x1FF. The body hash appears as lower-case hex digits.
    EXPECT_EQ(BuildDuplicateKey(m, all),
              "S=budget\x1F"
              "F=ann@example.org\x1F"
              "B=e71fa2190541574b\x1F"
              "R=bob;carol\x1F"
              "D=-1\x1F"
              "A=a.pdf|b.txt\x1F");
    // A part that is not selected leaves neither its letter nor a separator, so with nothing
    // selected the key is empty.
    EXPECT_EQ(BuildDuplicateKey(m, Only(&DuplicateKeyOptions::bodyHash)), "B=e71fa2190541574b\x1F");
    EXPECT_EQ(BuildDuplicateKey(m, DuplicateKeyOptions{}), "");
}

// Runs ten changes against six parts, 60 pairs in all. The expected result is worked out from the
// case table, so a new field needs an entry in both cases and parts.
TEST(FindDuplicates, EachPartSeparatesOnlyWhatItCompares) {
    // Pairs that differ in one field: the part that compares that field
    // tells them apart, every other part groups them.
    struct Case {
        const char* field;
        // Applied to a fresh Message() to make the second of the pair; the first stays unchanged.
        std::function<void(CollectedPstMessage&)> change;
        // The part that looks at the changed field and is expected to tell the pair apart, unless
        // same is set.
        bool DuplicateKeyOptions::*part;
        // Goes into stripPrefixes. It turns "Re: Budget" from a different subject into the same
        // one, as the two reply prefix cases show.
        bool strip = false;
        bool same = false;  // the change does not matter to that part
    };
    const std::vector<Case> cases = {
        {"subject", [](CollectedPstMessage& m) { m.subject = "Budget 2"; }, &DuplicateKeyOptions::subject},
        {"subject case and spaces", [](CollectedPstMessage& m) { m.subject = "  BUDGET "; },
         &DuplicateKeyOptions::subject, false, true},
        {"reply prefix", [](CollectedPstMessage& m) { m.subject = "Re: Budget"; }, &DuplicateKeyOptions::subject},
        {"reply prefix stripped", [](CollectedPstMessage& m) { m.subject = "Re: Budget"; },
         &DuplicateKeyOptions::subject, true, true},
        {"sender", [](CollectedPstMessage& m) { m.senderAddress = "bob@example.org"; }, &DuplicateKeyOptions::sender},
        {"sender case", [](CollectedPstMessage& m) { m.senderAddress = "ANN@example.ORG"; },
         &DuplicateKeyOptions::sender, false, true},
        {"body", [](CollectedPstMessage& m) { m.bodyHash = HashMessageBody("", "Other numbers"); },
         &DuplicateKeyOptions::bodyHash},
        {"recipients", [](CollectedPstMessage& m) { m.recipientsKey = "bob"; }, &DuplicateKeyOptions::recipients},
        {"date", [](CollectedPstMessage& m) { m.time += 1; }, &DuplicateKeyOptions::date},
        {"attachments", [](CollectedPstMessage& m) { m.attachmentNamesKey = "a.pdf"; },
         &DuplicateKeyOptions::attachments},
    };
    bool DuplicateKeyOptions::*parts[] = {&DuplicateKeyOptions::subject,    &DuplicateKeyOptions::sender,
                                          &DuplicateKeyOptions::bodyHash,   &DuplicateKeyOptions::recipients,
                                          &DuplicateKeyOptions::date,       &DuplicateKeyOptions::attachments};
    for (const Case& c : cases) {
        CollectedPstMessage changed = Message();
        c.change(changed);
        const std::vector<CollectedPstMessage> pair = {Message(), changed};
        for (bool DuplicateKeyOptions::*part : parts) {
            SCOPED_TRACE(std::string(c.field) + ", part " + std::to_string(&part - parts));
            DuplicateKeyOptions options = Only(part);
            options.stripPrefixes = c.strip;
            const DuplicateResult r = FindDuplicates(pair, options);
            // For the date case, the date part expects no group and the other five parts expect
            // one. For "sender case", same is true and all six expect a group, as the address is
            // compared without regard to case.
            const bool grouped = part != c.part || c.same;
            EXPECT_EQ(r.groups, grouped ? 1 : 0);
            // Neither message has its own keep rule set here, so the first of the pair is kept and
            // the second marked. A message without a partner gets kDuplicateNone and not
            // kDuplicateKept.
            EXPECT_EQ(r.marks, grouped ? (std::vector<std::uint32_t>{kDuplicateKept, kDuplicateMarked})
                                       : (std::vector<std::uint32_t>{kDuplicateNone, kDuplicateNone}));
            if (grouped) {
                // The identifier is the hash of the key text, so it can be worked out again from
                // either message with the same options.
                EXPECT_EQ(r.groupIds[0], HashText64(BuildDuplicateKey(pair[0], options)));
                EXPECT_EQ(r.groupIds[1], r.groupIds[0]);
            }
        }
    }
}

TEST(FindDuplicates, KeepsTheOldestTheNewestOrTheFirst) {
    // One group with times 5, 3 and 3: the newest comes first, and the two oldest are tied so that
    // the tie rule shows.
    const std::vector<CollectedPstMessage> three = {Message("x", 5), Message("x", 3), Message("x", 3)};
    DuplicateKeyOptions options = Only(&DuplicateKeyOptions::subject);
    // keep 1 takes the oldest, and of the two messages with time 3 the earlier in the list wins,
    // index 1. keep 2 takes the newest, index 0. Other values, here 0 and 7, fall back to the
    // first in the list.
    const struct {
        int keep;
        std::vector<std::uint32_t> marks;
    } cases[] = {
        {1, {kDuplicateMarked, kDuplicateKept, kDuplicateMarked}},
        {2, {kDuplicateKept, kDuplicateMarked, kDuplicateMarked}},
        {0, {kDuplicateKept, kDuplicateMarked, kDuplicateMarked}},
        {7, {kDuplicateKept, kDuplicateMarked, kDuplicateMarked}},
    };
    for (const auto& c : cases) {
        options.keep = c.keep;
        const DuplicateResult r = FindDuplicates(three, options);
        EXPECT_EQ(r.marks, c.marks) << c.keep;
        // The keeper is not counted as a duplicate: 3 messages are 1 keeper and 2 duplicates.
        EXPECT_EQ(r.total, 3);
        EXPECT_EQ(r.groups, 1);
        EXPECT_EQ(r.keepers, 1);
        EXPECT_EQ(r.duplicates, 2);
    }
    // Times compare as signed numbers: a time with the top bit set is the
    // oldest.
    options.keep = 1;
    // As a signed number 0x8000000000000000 is the lowest there is, so it is older than 5 and the
    // second message is kept. An unsigned comparison would keep the first.
    const std::vector<CollectedPstMessage> signedTimes = {Message("x", 5), Message("x", 0x8000000000000000ULL)};
    EXPECT_EQ(FindDuplicates(signedTimes, options).marks,
              (std::vector<std::uint32_t>{kDuplicateMarked, kDuplicateKept}));
}

// Messages that agree only in having nothing to compare must not be called duplicates, or all
// blank items would fall into one group.
TEST(FindDuplicates, EmptyPartsMakeNoGroup) {
    CollectedPstMessage empty;
    // The hash of an empty body is not zero, so the grouping has to recognise this very value as
    // empty.
    empty.bodyHash = HashMessageBody("", "");
    const std::vector<CollectedPstMessage> two = {empty, empty};
    DuplicateKeyOptions all;
    all.subject = all.sender = all.bodyHash = all.recipients = all.date = all.attachments = true;
    EXPECT_EQ(FindDuplicates(two, all).groups, 0);
    EXPECT_EQ(FindDuplicates(two, all).marks, (std::vector<std::uint32_t>{0, 0}));
    // Nothing selected: one key for all, informative for none.
    EXPECT_EQ(FindDuplicates({Message(), Message()}, DuplicateKeyOptions{}).groups, 0);
    // One informative part is enough.
    std::vector<CollectedPstMessage> dated = two;
    // The two keys were equal before as well; what changes is that the date now says something,
    // and that lets the group count.
    dated[0].time = dated[1].time = 42;
    EXPECT_EQ(FindDuplicates(dated, all).groups, 1);
}

TEST(FindDuplicates, GroupsDoNotDependOnListOrder) {
    // Twenty messages in five groups of different sizes, and two singles.
    std::vector<CollectedPstMessage> messages;
    // Group g gets g + 1 messages with times 100 to 100 + g. That makes 1 + 2 + 3 + 4 + 5 = 15
    // messages, and "group 0" has one member and so counts as a single.
    for (int g = 0; g < 5; ++g) {
        for (int k = 0; k <= g; ++k) messages.push_back(Message("group " + std::to_string(g), 100 + k));
    }
    messages.push_back(Message("single a"));
    messages.push_back(Message("single b"));
    DuplicateKeyOptions options = Only(&DuplicateKeyOptions::subject);
    options.keep = 2;
    const DuplicateGroups groups = GroupByDuplicateKey(messages, options);
    // GroupByDuplicateKey also returns keys that have only one message: five groups and two
    // singles. FindDuplicates below reports only the 4 with two or more.
    EXPECT_EQ(groups.size(), 7u);
    // Index 0 is group 0 and indices 1 and 2 are group 1, so group 2 starts at 3. Indices come in
    // list order, which the rule of keeping the first depends on.
    EXPECT_EQ(groups.at(BuildDuplicateKey(messages[3], options)), (std::vector<unsigned>{3, 4, 5}));
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::vector<std::size_t> order(messages.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        std::vector<CollectedPstMessage> shuffled;
        for (std::size_t i : order) shuffled.push_back(messages[i]);
        const DuplicateResult r = FindDuplicates(shuffled, options);
        EXPECT_EQ(r.groups, 4);
        EXPECT_EQ(r.keepers, 4);
        // Groups of 2, 3, 4 and 5 messages keep one each and mark the rest.
        EXPECT_EQ(r.duplicates, 1 + 2 + 3 + 4);
        for (std::size_t i = 0; i < shuffled.size(); ++i) {
            const CollectedPstMessage& m = shuffled[i];
            // The last character of the subject is the group digit, which gives the size: "group
            // 3" has 4 messages and its newest has time 103. Times within a group are all
            // different, so the keeper does not hang on the shuffled order.
            const bool single = m.subject.rfind("single", 0) == 0 || m.subject == "group 0";
            // The newest of each group (time 100 + size - 1) is kept.
            const int size = single ? 1 : m.subject.back() - '0' + 1;
            const std::uint32_t expected =
                single ? kDuplicateNone
                       : (m.time == static_cast<std::uint64_t>(100 + size - 1) ? kDuplicateKept : kDuplicateMarked);
            EXPECT_EQ(r.marks[i], expected) << m.subject << " " << m.time;
        }
    }
}
