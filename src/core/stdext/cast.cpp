/*
 * Turns text into numbers by two sets of rules. The 32-bit integer and double overloads check the
 * characters themselves and then use from_chars, while the other overloads and cast_or_default go
 * through stream_cast. Both leave the output untouched on failure. to_rounded_int and parse_hex
 * stand apart: the first accepts any text, the second stops at the first character that is not a
 * hexadecimal digit and reports errors by throwing.
 */
#include "core/stdext/cast.h"

#include <charconv>
#include <limits>

namespace stdext {

namespace {

bool onlyChars(std::string_view text, std::string_view allowed)
{
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// A '-' may only stand first, and only once.
bool minusOnlyFirst(std::string_view text)
{
    // The search starts at index 1 to pass over a leading sign; for an empty text it simply finds
    // nothing.
    return text.find('-', 1) == std::string_view::npos;
}

} // namespace

bool try_cast(std::string_view text, int32_t& out)
{
    if (!onlyChars(text, "-0123456789") || !minusOnlyFirst(text))
        return false;
    if (text.empty() || text == "-") {
        out = 0;
        return true;
    }
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range fails rather than wrapping into another number.
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    out = value;
    return true;
}

bool try_cast(std::string_view text, double& out)
{
    if (!onlyChars(text, "-0123456789.") || !minusOnlyFirst(text))
        return false;
    if (const auto dot = text.find('.'); dot != std::string_view::npos) {
        // Positions refer to the whole text, sign included: ".5", "5." and "1.2.3" fail, but "-.5"
        // reads as -0.5.
        if (dot == 0 || dot == text.size() - 1 || text.find('.', dot + 1) != std::string_view::npos)
            return false;
    }
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    // Reached for an empty text and also for a lone "-", whose sign has just been removed.
    if (digits.empty()) {
        out = 0.0;
        return true;
    }
    // from_chars does not depend on the process locale's decimal point.
    double value = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                           std::chars_format::fixed);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return false;
    out = negative ? -value : value;
    return true;
}

bool try_cast(std::string_view text, int16_t& out)
{
    // Under the stream rule an empty text fails, whereas the 32-bit overload above reads it as 0.
    return stream_cast(text, out);
}

bool try_cast(std::string_view text, TSize<int>& out)
{
    return stream_cast(text, out);
}

bool try_cast(std::string_view text, TPoint<int>& out)
{
    return stream_cast(text, out);
}

bool try_cast(std::string_view text, TRect<int>& out)
{
    return parse_rect(text, out);
}

int32_t cast_or_default(std::string_view text, int32_t defaultValue)
{
    int32_t value = 0;
    // Calls stream_cast directly because try_cast would turn an empty text into 0 instead of the
    // default.
    return stream_cast(text, value) ? value : defaultValue;
}

bool parse_rect(std::string_view text, TRect<int>& out)
{
    return stream_cast(text, out);
}

// For "-12.5" the integer part is 12, the first fraction digit 5 raises it to 13, and the sign
// makes it -13. Only that digit counts, so 12.49 gives 12.
int64_t to_rounded_int(std::string_view text)
{
    constexpr uint64_t limit = std::numeric_limits<int64_t>::max();
    uint64_t integer = 0;
    int firstFraction = -1;
    bool negative = false;
    bool anyDigit = false;
    bool inFraction = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            if (inFraction) {
                if (firstFraction < 0)
                    firstFraction = digit;
            } else {
                // Saturate instead of overflowing on absurdly long digit runs.
                integer = integer > (limit - digit) / 10 ? limit : integer * 10 + digit;
            }
            anyDigit = true;
        } else if (c == '-') {
            if (!anyDigit)
                negative = true;
        } else if (c == '.') {
            inFraction = true;
        }
    }
    if (!anyDigit)
        return 0;
    // A saturated value is not raised, since one more would no longer fit int64_t.
    if (firstFraction >= 5 && integer < limit)
        ++integer;
    const auto value = static_cast<int64_t>(integer);
    return negative ? -value : value;
}

uint64_t parse_hex(std::string_view text)
{
    uint64_t value = 0;
    std::size_t count = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Checked before the shift by one digit: a value above this bound would lose its top bits.
        // Leading zeros are harmless, but a 17th significant digit throws.
        if (value > (std::numeric_limits<uint64_t>::max() >> 4))
            throw string_error("Invalid hexadecimal input");
        value = value * 16 + static_cast<uint64_t>(digit);
        ++count;
    }
    // Reading stops at the first other character, so "1fz" gives 31 and "0x1f" gives 0, while "z"
    // has no digit and throws.
    if (count == 0)
        throw string_error("Invalid hexadecimal input");
    return value;
}

} // namespace stdext
