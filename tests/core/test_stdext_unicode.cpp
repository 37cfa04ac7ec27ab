/*
 * Checks conversions between UTF-8, Latin-1 and UTF-16 on literal byte sequences, both well formed
 * and malformed. Failure is reported differently by function: utf8_to_latin1 and utf16_to_utf8
 * throw, while utf8_to_utf16 returns an empty string.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/stdext/unicode.h"

namespace {

TEST(StdextUnicode, Latin1ToUtf8EncodesEveryByte)
{
    EXPECT_EQ(stdext::latin1_to_utf8("A\xE9\xFF"), "A\xC3\xA9\xC3\xBF");
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    const std::string utf8 = stdext::latin1_to_utf8(all);
    // The 128 ASCII values take one byte each and the other 128 take two, 384 in all.
    EXPECT_EQ(utf8.size(), 128u + 2u * 128u);
    // Back again, only the control characters are gone.
    std::string expected;
    for (int c = 0; c < 256; ++c) {
        // This drops 29 low controls and 32 from 128 to 159, leaving 195 bytes; 127 stays.
        if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || (c >= 128 && c <= 159))
            continue;
        expected.push_back(static_cast<char>(c));
    }
    EXPECT_EQ(stdext::utf8_to_latin1(utf8), expected);
}

TEST(StdextUnicode, Utf8ToLatin1KeepsOnlyPrintableLatin1)
{
    const struct
    {
        const char* utf8;
        const char* latin1;
    } cases[] = {
        {"\xC3\xA9", "\xE9"},         // U+00E9
        {"\xE2\x82\xAC", ""},         // U+20AC has no Latin-1 form
        {"a\xF0\x9F\x98\x80z", "az"}, // U+1F600
        {"\t\n\r", "\t\n\r"},
        {"a\x01\x1F" "b", "ab"},
        {"\xC2\x85", ""},             // U+0085, a C1 control
        {"\x7F", "\x7F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::utf8_to_latin1(c.utf8), c.latin1);
}

TEST(StdextUnicode, Utf8ToLatin1ThrowsOnMalformedInput)
{
    // In order: a lead byte with nothing after it, a byte that UTF-8 does not use, a stray
    // continuation byte, and the surrogate U+D800 encoded as three bytes.
    for (const char* bad : {"\xC3", "\xFF", "a\x80", "\xED\xA0\x80"})
        EXPECT_THROW(stdext::utf8_to_latin1(bad), std::exception) << bad;
}

TEST(StdextUnicode, Utf8ToUtf16)
{
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(stdext::utf8_to_utf16("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
              (std::u16string{u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(stdext::utf8_to_utf16(""), u"");
    EXPECT_EQ(stdext::utf8_to_utf16("ok\xC3"), u""); // malformed: empty, no exception
    EXPECT_EQ(stdext::utf8_to_utf16("\xFF"), u"");
}

TEST(StdextUnicode, Utf16ToUtf8JoinsPairsAndRefusesLoneSurrogates)
{
    EXPECT_EQ(stdext::utf16_to_utf8(std::u16string{u'A', 0x00E9, 0xD83D, 0xDE00}), "A\xC3\xA9\xF0\x9F\x98\x80");
    const std::u16string bad[] = {
        {u'a', 0xD83D},          // lead at the end
        {0xD83D, u'a'},          // lead without a trail
        {0xDE00, u'a'},          // trail on its own
    };
    for (const auto& text : bad)
        EXPECT_THROW(stdext::utf16_to_utf8(text), std::exception);
}

} // namespace
