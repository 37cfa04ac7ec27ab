// The white-space rules of HTML text as a table of cases.
#include <gtest/gtest.h>

#include <vector>

#include "ui/uiwhitespace.h"

namespace {

TEST(WhiteSpace, Table)
{
    struct Case
    {
        const char* mode;
        const char* text;
        bool leading, trailing;
        const char* out;
        bool wrap, autoResize;
    };
    for (const Case& c : std::vector<Case>{
             {"normal", "  two   words \t", false, false, "two words", true, false},
             {"normal", "  two   words  ", true, false, " two words", true, false},
             {"normal", " \n\t ", false, true, " ", true, false},
             {"normal", " \n\t ", false, false, "", true, false},
             {"bogus", "a\nb", false, false, "a b", true, false},
             {"nowrap", " a  b ", false, false, "a b", false, true},
             {"pre", "\nline  one\n  two", true, true, "line  one\n  two", false, true},
             {"pre", "\r\nx", false, false, "x", false, true},
             {"pre-wrap", "\n a ", false, false, " a ", true, false},
             {"pre-line", "\nfirst\n  second  third ", false, false, "first\n second third", true, false},
         }) {
        const auto r = uiwhitespace::apply(c.text, c.mode, c.leading, c.trailing);
        EXPECT_EQ(r.text, c.out) << c.mode << " '" << c.text << "'";
        EXPECT_EQ(r.wrap, c.wrap) << c.mode;
        EXPECT_EQ(r.autoResize, c.autoResize) << c.mode;
    }
}

} // namespace
