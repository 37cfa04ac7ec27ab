/*
 * Checks the conversions from text to numbers and geometry types in stdext, mostly through tables
 * of input and expected result. Two rule sets appear: int32 and double go by a strict check of
 * characters, while int16, the geometry types and cast_or_default follow stream reading, which
 * skips leading white space but refuses leftovers. to_rounded_int and parse_hex are looser and
 * accept text that is only partly a number. Failure shows as false, a default value or an
 * exception, depending on the function.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/stdext/cast.h"

namespace {

struct IntCase
{
    const char* text;
    std::optional<int32_t> expected; // nullopt: the cast fails
};

// A minus counts only as the first character, and a plus sign or white space is refused. Empty
// text and a lone minus succeed with 0, unlike in the int16 test below.
TEST(StdextCast, Int32DigitsWithLeadingMinusOnly)
{
    const IntCase cases[] = {
        {"12", 12},
        {"-12", -12},
        {"007", 7},
        {"", 0},  // nothing to read reads as 0
        {"-", 0},
        {"2147483647", std::numeric_limits<int32_t>::max()},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"1-2", std::nullopt},
        {"--1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        // Out of 32 bits: refused instead of wrapping into another number.
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        // No row expects -777, so finding it after a failed cast proves that the output was left
        // alone.
        int32_t value = -777;
        const bool ok = stdext::try_cast(c.text, value);
        EXPECT_EQ(ok, c.expected.has_value()) << '"' << c.text << '"';
        // The value is compared only when success was both expected and reported; otherwise the
        // check above has already failed, or there is no value to compare.
        if (c.expected && ok) {
            EXPECT_EQ(value, *c.expected) << '"' << c.text << '"';
        }
        if (!c.expected) {
            EXPECT_EQ(value, -777) << "failed cast changed the value for " << c.text;
        }
    }
}

// The point may be neither the first nor the last character. That is why ".5" and "5." fail while
// "-.5" passes, its point being second. Exponents are not read, so "1e5" fails.
TEST(StdextCast, DoubleWithOnePointInside)
{
    const struct
    {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"1.5", 1.5},   {"-0.25", -0.25}, {"-.5", -0.5},         {"42", 42.0},          {"", 0.0},
        {".5", std::nullopt}, {"5.", std::nullopt}, {"1.2.3", std::nullopt}, {"1..2", std::nullopt},
        {"1-2", std::nullopt}, {"1e5", std::nullopt}, {" 1", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& c : cases) {
        double value = -777.0;
        const bool ok = stdext::try_cast(c.text, value);
        EXPECT_EQ(ok, c.expected.has_value()) << '"' << c.text << '"';
        if (c.expected && ok) {
            EXPECT_DOUBLE_EQ(value, *c.expected) << '"' << c.text << '"';
        }
    }
}

// Differs from the int32 rules: a plus sign and leading white space pass, and empty text fails.
// Numbers beyond 16 bits are refused, so 70000 does not wrap to 4464.
TEST(StdextCast, Int16ByStreamRule)
{
    const struct
    {
        const char* text;
        std::optional<int16_t> expected;
    } cases[] = {
        {"123", 123},         {" 123", 123},  // leading white space is skipped
        {"+5", 5},            {"-32768", -32768},
        {"32767", 32767},     {"123 ", std::nullopt}, // trailing white space fails
        {"32768", std::nullopt}, {"-32769", std::nullopt}, {"70000", std::nullopt},
        {"", std::nullopt},   {"12x", std::nullopt},  {"1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        int16_t value = 0;
        const bool ok = stdext::try_cast(c.text, value);
        EXPECT_EQ(ok, c.expected.has_value()) << '"' << c.text << '"';
        if (c.expected && ok) {
            EXPECT_EQ(value, *c.expected) << '"' << c.text << '"';
        }
    }
}

TEST(StdextCast, SizeAndPointByStreamRule)
{
    Size size;
    // A space or a tab may separate the two numbers, but both must be there and nothing may
    // follow, not even a trailing space.
    EXPECT_TRUE(stdext::try_cast("10 20", size));
    EXPECT_EQ(size, Size(10, 20));
    EXPECT_TRUE(stdext::try_cast("3\t4", size));
    EXPECT_EQ(size, Size(3, 4));
    EXPECT_FALSE(stdext::try_cast("10 20 ", size));
    EXPECT_FALSE(stdext::try_cast("10", size));
    EXPECT_FALSE(stdext::try_cast("10 x", size));

    Point point;
    EXPECT_TRUE(stdext::try_cast("3 -4", point));
    EXPECT_EQ(point, Point(3, -4));
    EXPECT_FALSE(stdext::try_cast("3", point));
    EXPECT_FALSE(stdext::try_cast("3 4 5", point));

    PointF pointF;
    EXPECT_TRUE(stdext::try_cast("1.5 -2.25", pointF));
    EXPECT_EQ(pointF, PointF(1.5f, -2.25f));
}

TEST(StdextCast, ParseRectTakesPositionAndSize)
{
    Rect rect;
    // The four numbers are x, y, width and height, and the far edges are inclusive: right is 0 +
    // 10 - 1 = 9. For "5 6 3 2" they are 5 + 3 - 1 = 7 and 6 + 2 - 1 = 7.
    ASSERT_TRUE(stdext::parse_rect("0 0 10 10", rect));
    EXPECT_EQ(rect.right(), 9);
    EXPECT_EQ(rect.bottom(), 9);
    ASSERT_TRUE(stdext::parse_rect("5 6 3 2", rect));
    EXPECT_EQ(rect, Rect::fromCorners(5, 6, 7, 7));
    EXPECT_FALSE(stdext::parse_rect("1 2 3", rect));
    EXPECT_FALSE(stdext::parse_rect("1 2 3 4 ", rect));
    EXPECT_TRUE(stdext::try_cast("1 2 3 4", rect));
    EXPECT_EQ(rect.size(), Size(3, 4));
}

TEST(StdextCast, CastOrDefaultUsesStreamRule)
{
    // The type of the default selects the target, here int. Even so, " -42" is read and "" falls
    // back to 7, where try_cast to int32 refuses a leading space and reads empty text as 0.
    EXPECT_EQ(stdext::cast_or_default("42", 7), 42);
    EXPECT_EQ(stdext::cast_or_default(" -42", 7), -42);
    EXPECT_EQ(stdext::cast_or_default("42 ", 7), 7);
    EXPECT_EQ(stdext::cast_or_default("x", 7), 7);
    EXPECT_EQ(stdext::cast_or_default("", 7), 7);
    EXPECT_EQ(stdext::cast_or_default("99999999999", 7), 7);
}

TEST(StdextCast, CastThrowsCastException)
{
    EXPECT_EQ(stdext::cast<int>("15"), 15);
    // Caught by hand because the message is checked as well as the type; FAIL ends the test if
    // nothing is thrown.
    try {
        stdext::cast<int>("1x");
        FAIL() << "no exception";
    } catch (const stdext::cast_exception& e) {
        EXPECT_STREQ(e.what(), "failed to cast value");
    }
    EXPECT_THROW(stdext::cast<Size>("1"), stdext::cast_exception);
}

// Other characters are skipped, so "a7b" is 7, and a minus after the first digit is ignored, so
// "1-2" is 12. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, while 2.49 stays 2.
// Numbers that are too large stop at the 64-bit maximum or at its negation, which is one above the
// 64-bit minimum.
TEST(StdextCast, ToRoundedIntReadsAnyText)
{
    const struct
    {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"2.5", 3},     {"-2.5", -3}, {"2.05", 2},  {"2.49", 2},  {"0.5", 1},  {"a7b", 7},
        {"", 0},        {"abc", 0},   {"-", 0},     {"1-2", 12},  {"x-1.9y", -2}, {"12.3.9", 12},
        {"999999999999999999999999", std::numeric_limits<int64_t>::max()},
        {"-999999999999999999999999.9", -std::numeric_limits<int64_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::to_rounded_int(c.text), c.expected) << '"' << c.text << '"';
}

TEST(StdextCast, ParseHexReadsLeadingDigits)
{
    // Reading stops at the first character that is not a hex digit: "1fgh" ends before the "g" and
    // gives 1 x 16 + 15 = 31.
    EXPECT_EQ(stdext::parse_hex("1F"), 31u);
    EXPECT_EQ(stdext::parse_hex("1fgh"), 31u);
    EXPECT_EQ(stdext::parse_hex("00ff"), 255u);
    EXPECT_EQ(stdext::parse_hex("ffffffffffffffff"), std::numeric_limits<uint64_t>::max());
    // Text that does not start with a hex digit and a number of 17 digits, too big for 64 bits,
    // raise the same error; sixteen digits of "f" still fit.
    for (const char* bad : {"", "g1", " 1", "10000000000000000"}) {
        try {
            stdext::parse_hex(bad);
            // Not fatal, so the remaining inputs are still tried after one fails to throw.
            ADD_FAILURE() << "no exception for \"" << bad << '"';
        } catch (const stdext::string_error& e) {
            EXPECT_STREQ(e.what(), "Invalid hexadecimal input");
        }
    }
}

} // namespace
