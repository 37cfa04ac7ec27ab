/*
 * Turns the text of a style value into the small numeric codes and lengths that the flex and size
 * fields of a widget hold. The keyword parsers lower-case their own copy of the text and compare
 * it with the known words; a word they don't know gets a fallback code instead of an error, so a
 * caller can't tell a misspelt word from the default. Numbers are read in two ways: the
 * whole-number readers refuse text with anything left after the number, while the gap and length
 * parsers cut off a known unit and convert the rest leniently, bounded to a widget's range.
 */
#include "ui/uicssvalues.h"

#include <cstdlib>

#include "core/stdext/cast.h"
#include "core/stdext/string.h"
#include "ui/uibounds.h"

namespace uicss {
namespace {
std::string lowered(std::string text)
{
    stdext::tolower(text);
    return text;
}

bool endsWith(const std::string& text, std::string_view tail)
{
    // The size test must come first: with a text shorter than the tail the unsigned subtraction
    // would wrap and compare would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The leading decimal number of a text (0 when there is none).
float leadingNumber(const std::string& text) { return std::strtof(text.c_str(), nullptr); }
} // namespace

uint8_t parseFlexDirection(std::string text)
{
    text = lowered(std::move(text));
    return text == "row-reverse" ? 1 : text == "column" ? 2 : text == "column-reverse" ? 3 : 0;
}

uint8_t parseFlexWrap(std::string text)
{
    text = lowered(std::move(text));
    return text == "wrap" ? 1 : text == "wrap-reverse" ? 2 : 0;
}

uint8_t parseJustifyContent(std::string text)
{
    text = lowered(std::move(text));
    if (text == "flex-end" || text == "end" || text == "right")
        return 1;
    return text == "center" ? 2 : text == "space-between" ? 3 : text == "space-around" ? 4 : text == "space-evenly" ? 5 : 0;
}

// Stretch is 0 and also the fallback, so flex-start needs a code of its own here, unlike in
// parseJustifyContent, where it is the 0.
uint8_t parseAlignItems(std::string text)
{
    text = lowered(std::move(text));
    if (text == "flex-start" || text == "start" || text == "top")
        return 1;
    if (text == "flex-end" || text == "end" || text == "bottom")
        return 2;
    return text == "center" ? 3 : text == "baseline" ? 4 : 0;
}

uint8_t parseAlignContent(std::string text)
{
    text = lowered(std::move(text));
    if (text == "flex-start" || text == "start" || text == "top")
        return 1;
    if (text == "flex-end" || text == "end" || text == "bottom")
        return 2;
    return text == "center" ? 3 : text == "space-between" ? 4 : text == "space-around" ? 5 : text == "space-evenly" ? 6 : 0;
}

// Auto takes 0, which puts the other codes one above those of parseAlignItems: center is 3 there
// and 4 here. An unknown word gives 1 (stretch), not auto.
uint8_t parseAlignSelf(std::string text)
{
    text = lowered(std::move(text));
    if (text == "auto")
        return 0;
    if (text == "flex-start" || text == "start" || text == "top")
        return 2;
    if (text == "flex-end" || text == "end" || text == "bottom")
        return 3;
    return text == "center" ? 4 : text == "baseline" ? 5 : 1;
}

FlexBasis parseFlexBasis(std::string text)
{
    text = lowered(std::move(text));
    stdext::trim(text);
    if (text == "auto")
        return {0, 0.0f};
    if (text == "content")
        return {3, 0.0f};
    // The unit can stay on, since the number reading stops at it: "50%" gives {2, 50}.
    if (endsWith(text, "%"))
        return {2, leadingNumber(text)};
    if (endsWith(text, "px"))
        return {1, leadingNumber(text)};
    // A bare number counts as pixels, "12" giving {1, 12}; "12em" is not a whole number and ends
    // as auto.
    if (const auto number = readWholeDouble(text))
        return {1, static_cast<float>(*number)};
    return {0, 0.0f};
}

int parseGap(std::string text)
{
    text = lowered(std::move(text));
    stdext::trim(text);
    if (text == "normal")
        return 0;
    if (endsWith(text, "px"))
        text.resize(text.size() - 2);
    return uibounds::length(stdext::to_rounded_int(text));
}

std::optional<double> readWholeDouble(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The first test catches text with no number at all, the second anything left behind it: "12"
    // passes, "12x" and "12 " don't, though leading spaces are skipped.
    if (end == text.c_str() || *end != '\0')
        return std::nullopt;
    return value;
}

std::optional<int64_t> readWholeInteger(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    // Base 10 stops at a point, so "12.5" is refused; a value past 64 bits comes back as the
    // nearest limit.
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0')
        return std::nullopt;
    return value;
}

// The text is not trimmed here, so "12px " with a space at its end matches no unit and takes the
// last return.
std::pair<uint8_t, int> parseLength(std::string text)
{
    stdext::tolower(text);
    if (text == "auto")
        return {0, 0};
    if (text == "fit-content")
        return {1, 0};
    auto endsWith = [&](std::string_view tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    // A number past a widget's range saturates there instead of wrapping to the
    // other sign.
    const auto number = [&](size_t unitLength) {
        return uibounds::length(stdext::to_rounded_int(std::string_view(text).substr(0, text.size() - unitLength)));
    };
    if (endsWith("px"))
        return {2, number(2)};
    if (endsWith("em"))
        return {3, number(2)};
    if (endsWith("%"))
        return {4, number(1)};
    return {2, number(0)};
}

} // namespace uicss
