#include "ui/ui_text.h"

#include <gtest/gtest.h>

// A language text is never a format: only its first "%d" takes the number.
TEST(PutNumberInText, FillsTheFirstSlotOrAppends) {
    const struct {
        const wchar_t* text;
        int number;
        const wchar_t* expected;
    } cases[] = {
        {L"Found: %d items", 5, L"Found: 5 items"},
        {L"Total", 5, L"Total 5"},
        {L"%d of %d", 2, L"2 of %d"},
        {L"%s %n %d %%", 3, L"%s %n 3 %%"},
        {L"", -1, L" -1"},
    };
    for (const auto& c : cases) EXPECT_EQ(vt_ui::PutNumberInText(c.text, c.number), c.expected) << c.text;
}
