/*
 * Checks the string helpers with literal inputs: splitting with optional conversion of the pieces,
 * trimming, lower-casing, joining and replacing. Splitting and joining return new values, while
 * the others change their argument in place, so their tests compare the variable after the call.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/color.h"
#include "core/stdext/string.h"

namespace {

using Pieces = std::vector<std::string>;

TEST(StdextString, SplitLeavesOutEmptyPieces)
{
    const struct
    {
        const char* text;
        // Each character separates by itself: ";," cuts "a;b,c" at both marks.
        const char* separators;
        Pieces expected;
    } cases[] = {
        {",a,,b,", ",", {"a", "b"}},
        {"a;b,c", ";,", {"a", "b", "c"}},
        {"one two", " ", {"one", "two"}},
        {"a b", "", {"a b"}}, // no separators: one piece
        {"", ",", {}},
        {"", "", {}},
        {",,,", ",", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::split(c.text, c.separators), c.expected) << '"' << c.text << '"';
}

TEST(StdextString, SplitIntegersThrowsOnFirstBadPiece)
{
    // The empty piece between the two commas is dropped before conversion, so it does not count as
    // a bad number.
    EXPECT_EQ(stdext::split<int>("1,2,,-3", ","), (std::vector<int>{1, 2, -3}));
    EXPECT_THROW(stdext::split<int>("1,x,3", ","), stdext::cast_exception);
    // The second number exceeds a 32-bit int and must throw rather than wrap.
    EXPECT_THROW(stdext::split<int>("1,99999999999", ","), stdext::cast_exception);
}

TEST(StdextString, SplitColours)
{
    const auto colours = stdext::split<Color>("red;#00ff00;rgb(0,0,255)", ";");
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[0], Color::red);
    EXPECT_EQ(colours[1], Color(0, 255, 0));
    EXPECT_EQ(colours[2], Color(0, 0, 255));
    EXPECT_THROW(stdext::split<Color>("red;nocolour", ";"), stdext::cast_exception);
    EXPECT_THROW(stdext::split<Color>("red;#zz0000", ";"), stdext::cast_exception);
    EXPECT_THROW(stdext::split<Color>("rgb(x,0,0)", ";"), stdext::cast_exception);
}

TEST(StdextString, TrimFamily)
{
    const struct
    {
        std::string text;
        std::string trimmed, left, right, noSpace;
    } cases[] = {
        {" \t a b \r\n", "a b", "a b \r\n", " \t a b", "ab"},
        {"ab", "ab", "ab", "ab", "ab"},
        {" \v\f ", "", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        // Every helper edits its argument, so each gets a fresh copy of the input.
        std::string t = c.text, l = c.text, r = c.text, e = c.text;
        stdext::trim(t);
        stdext::ltrim(l);
        stdext::rtrim(r);
        stdext::erase_whitespace(e);
        EXPECT_EQ(t, c.trimmed);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(r, c.right);
        EXPECT_EQ(e, c.noSpace);
    }
}

TEST(StdextString, TolowerLeavesOtherBytes)
{
    // The last two bytes are the UTF-8 form of U+00C9, a capital letter; changing either byte
    // alone could break the sequence.
    std::string text = "AbC-Z\xC3\x89";
    stdext::tolower(text);
    EXPECT_EQ(text, "abc-z\xC3\x89");
}

TEST(StdextString, JoinAndReplaceAll)
{
    EXPECT_EQ(stdext::join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(stdext::join({}, ","), "");
    std::string text = "a//b//c";
    stdext::replace_all(text, "//", "/");
    EXPECT_EQ(text, "a/b/c");
    text = "aaa";
    stdext::replace_all(text, "a", "aa"); // replacement is not rescanned
    EXPECT_EQ(text, "aaaaaa");
    // An empty search text leaves the string alone, although find() would match it at every
    // position.
    stdext::replace_all(text, "", "x");
    EXPECT_EQ(text, "aaaaaa");
}

} // namespace
