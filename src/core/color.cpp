/*
 * Turns text into colours and colours back into text. readColor is the one parser: a template that
 * runs over a StreamSource for operator>> and over a TextSource for the text constructor and
 * try_cast. It tries a hash first, then framework names, function notations and CSS keywords. The
 * parsing helpers answer malformed parts with an empty optional, except that a bad hash pair
 * throws. The setters and fromCubeIndex keep the float channels and the packed m_rgba in step.
 */
#include "core/color.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <optional>
#include <ostream>

#include <fmt/format.h>

#include "core/stdext/cast.h"

namespace {

// One row of the CSS table. Names must be in lower case, because findCssColor is given a lowered
// name and compares exactly.
struct NamedColor
{
    std::string_view name;
    uint32_t rgb; // 0xRRGGBB
};

// CSS Color Module Level 4 keywords, sorted by name for bisection.
constexpr NamedColor cssColors[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};
// Stops the build when an edit loses or doubles a row; two equal neighbours would pass the order
// check below.
static_assert(std::size(cssColors) == 148);
// The bisection in findCssColor relies on this order; a misplaced row could hide itself or its
// neighbours from the search.
static_assert(std::is_sorted(std::begin(cssColors), std::end(cssColors),
                             [](const NamedColor& a, const NamedColor& b) { return a.name < b.name; }));

// Refers to the Color constant by address instead of copying it. The address of a static object is
// known at compile time, so the table can be constexpr whether or not the colour's value is.
struct FrameworkColor
{
    std::string_view name;
    const Color* color;
};

// Matched before the CSS keywords and with exact case, so "darkRed" is the
// framework's (128, 0, 0) while "darkred" is CSS (139, 0, 0).
constexpr FrameworkColor frameworkColors[] = {
    {"alpha", &Color::alpha},         {"black", &Color::black},
    {"white", &Color::white},         {"red", &Color::red},
    {"darkRed", &Color::darkRed},     {"green", &Color::green},
    {"darkGreen", &Color::darkGreen}, {"blue", &Color::blue},
    {"darkBlue", &Color::darkBlue},   {"pink", &Color::pink},
    {"darkPink", &Color::darkPink},   {"yellow", &Color::yellow},
    {"darkYellow", &Color::darkYellow}, {"teal", &Color::teal},
    {"darkTeal", &Color::darkTeal},   {"gray", &Color::gray},
    {"darkGray", &Color::darkGray},   {"lightGray", &Color::lightGray},
    {"orange", &Color::orange},
};

using Bytes = std::array<int, 4>; // red, green, blue, alpha

// The six characters that count as white space in the C locale, compared directly so that the
// result does not depend on the current locale or on the sign of char.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal number at the start of the text (optional sign, digits, fraction,
// exponent). No number, or a value that is not finite, is nothing.
std::optional<double> leadingDecimal(std::string_view text)
{
    // std::from_chars takes a leading minus but no plus, so one plus is removed by hand. The check
    // after it keeps "+-5" from being read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", hence the finite test. Where the number ended is
    // not looked at, so "50%" gives 50 and "120deg" gives 120.
    if (ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The decimal integer at the start of the text (optional sign, digits). No digits,
// or a value outside 32 bits, is nothing: malformed colour text fails its parse.
std::optional<int32_t> leadingInteger(std::string_view text)
{
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value too large for 32 bits is an error as well: "4000000000" gives nothing, while "300"
    // is returned and left to clampByte. Text after the digits is ignored, so "12.9" gives 12.
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

// The nearest integer (halves away from zero), clamped to a byte.
int nearByte(double value)
{
    // Negated so that NaN gives 0 as well. Both ends are settled before the cast, which would be
    // undefined for a value that int cannot hold.
    if (!(value > 0.0))
        return 0;
    if (value >= 255.0)
        return 255;
    return static_cast<int>(std::round(value));
}

int clampByte(int32_t value)
{
    return std::clamp(value, 0, 255);
}

// Reads a percentage of 255 or a plain integer. "50%" is 127.5 and rounds to 128, "300" becomes
// 255 and "-5" becomes 0. Text without a leading number gives nothing, which makes the whole
// notation fail.
std::optional<int> readChannel(std::string_view part)
{
    if (part.ends_with('%')) {
        const auto percent = leadingDecimal(part);
        return percent ? std::optional(nearByte(*percent * 255.0 / 100.0)) : std::nullopt;
    }
    const auto value = leadingInteger(part);
    return value ? std::optional(clampByte(*value)) : std::nullopt;
}

// A fraction with a point or exponent is 0..1; a plain integer is a byte.
std::optional<int> readAlpha(std::string_view part)
{
    if (part.ends_with('%'))
        return readChannel(part);
    // "1.0" is therefore opaque (255), while "1" is the byte 1 and almost invisible. Percentages
    // have to be handled before this test, since "12.5%" contains a point too.
    if (part.find_first_of(".eE") != std::string_view::npos) {
        const auto fraction = leadingDecimal(part);
        return fraction ? std::optional(nearByte(std::clamp(*fraction, 0.0, 1.0) * 255.0)) : std::nullopt;
    }
    return readChannel(part);
}

// The comma-separated runs between the first "(" and the last ")"; empty runs are
// skipped. Exactly `count` parts are required.
bool functionParts(std::string_view notation, std::size_t count, std::array<std::string_view, 4>& parts)
{
    const auto open = notation.find('(');
    const auto close = notation.rfind(')');
    // Refuses empty parentheses and a ")" that stands before the "(". It also keeps the unsigned
    // length in the next statement from wrapping.
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1)
        return false;
    std::string_view inside = notation.substr(open + 1, close - open - 1);
    std::size_t found = 0;
    while (!inside.empty()) {
        const auto comma = inside.find(',');
        // Without a further comma the count is npos, and substr then takes everything that is
        // left.
        const std::string_view run = inside.substr(0, comma);
        if (!run.empty()) {
            // Tested before the write, so found cannot run past the four elements of parts. Since
            // empty runs do not count, "rgb(1,,2,3)" still has its three parts.
            if (found == count)
                return false;
            parts[found++] = run;
        }
        if (comma == std::string_view::npos)
            break;
        inside.remove_prefix(comma + 1);
    }
    return found == count;
}

// withAlpha decides both how many parts are required and whether a fourth is read, so
// "rgb(1,2,3,4)" and "rgba(1,2,3)" both give nothing. The parts are views into notation, which has
// to stay alive during the call.
std::optional<Bytes> parseRgb(std::string_view notation, bool withAlpha)
{
    std::array<std::string_view, 4> parts;
    if (!functionParts(notation, withAlpha ? 4 : 3, parts))
        return std::nullopt;
    Bytes bytes{0, 0, 0, 255};
    for (int i = 0; i < 3; ++i) {
        const auto channel = readChannel(parts[i]);
        if (!channel)
            return std::nullopt;
        bytes[i] = *channel;
    }
    if (withAlpha) {
        const auto alpha = readAlpha(parts[3]);
        if (!alpha)
            return std::nullopt;
        bytes[3] = *alpha;
    }
    return bytes;
}

// Gives one channel of an HSL colour, where t is a position on the hue circle in turns, p the
// lowest and q the highest level. The level climbs from p to q in the first sixth, stays at q
// until one half, falls back to p by two thirds and rests there. Callers shift the hue by at most
// a third of a turn, so a single wrap in either direction is enough.
double hueToChannel(double p, double q, double t)
{
    if (t < 0.0)
        t += 1.0;
    if (t > 1.0)
        t -= 1.0;
    if (t < 1.0 / 6.0)
        return p + (q - p) * 6.0 * t;
    if (t < 1.0 / 2.0)
        return q;
    if (t < 2.0 / 3.0)
        return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

std::optional<Bytes> parseHsl(std::string_view notation, bool withAlpha)
{
    std::array<std::string_view, 4> parts;
    if (!functionParts(notation, withAlpha ? 4 : 3, parts))
        return std::nullopt;
    const auto hue = leadingDecimal(parts[0]);
    const auto saturation = leadingDecimal(parts[1]);
    const auto lightness = leadingDecimal(parts[2]);
    if (!hue || !saturation || !lightness)
        return std::nullopt;
    // fmod keeps the sign of the hue: 450 becomes 90, but -90 stays negative and needs the added
    // turn to become 270.
    double h = std::fmod(*hue, 360.0);
    if (h < 0.0)
        h += 360.0;
    // Takes percentages and fractions alike: "50%" and "0.5" are both 0.5. A bare "50" counts as a
    // fraction and is clamped to 1.
    const auto unit = [](std::string_view part, double value) {
        return std::clamp(part.ends_with('%') ? value / 100.0 : value, 0.0, 1.0);
    };
    const double s = unit(parts[1], *saturation);
    const double l = unit(parts[2], *lightness);
    double red = l;
    double green = l;
    double blue = l;
    // Without saturation the three channels keep the lightness, which is a grey.
    if (s != 0.0) {
        // For hsl(120,100%,50%), s is 1 and l is 0.5, so q is 1, p is 0 and t is 1/3. Red is taken
        // at 2/3 and gives 0, green at 1/3 gives 1 and blue at 0 gives 0: the bytes are (0, 255,
        // 0).
        const double q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
        const double p = 2.0 * l - q;
        const double t = h / 360.0;
        red = hueToChannel(p, q, t + 1.0 / 3.0);
        green = hueToChannel(p, q, t);
        blue = hueToChannel(p, q, t - 1.0 / 3.0);
    }
    Bytes bytes{nearByte(red * 255.0), nearByte(green * 255.0), nearByte(blue * 255.0), 255};
    if (withAlpha) {
        const auto alpha = readAlpha(parts[3]);
        if (!alpha)
            return std::nullopt;
        bytes[3] = *alpha;
    }
    return bytes;
}

// The digits after "#": 3 or 4 are doubled, 6 or 8 are pairs. A pair that does not
// begin with a hex digit throws stdext::string_error; one that stops early (as
// "1z") keeps its leading digit.
std::optional<Bytes> parseHash(std::string_view token)
{
    // Room for four doubled digits. digits may view this buffer, so it has to live until the pairs
    // have been read.
    char expanded[8];
    std::string_view digits = token;
    if (token.size() == 3 || token.size() == 4) {
        // "f80" becomes "ff8800", so short and long forms share the pair reading below.
        for (std::size_t i = 0; i < token.size(); ++i)
            expanded[2 * i] = expanded[2 * i + 1] = token[i];
        digits = std::string_view(expanded, token.size() * 2);
    } else if (token.size() != 6 && token.size() != 8) {
        // A wrong length is reported as nothing, which readColor turns into a rejected read,
        // whereas a bad digit throws.
        return std::nullopt;
    }
    const auto pair = [&](std::size_t i) { return static_cast<int>(stdext::parse_hex(digits.substr(i, 2))); };
    return Bytes{pair(0), pair(2), pair(4), digits.size() == 8 ? pair(6) : 255};
}

// A linear scan, because this table is not sorted by name. nullptr means the token is no framework
// name and readColor goes on to the other notations.
const Color* findFrameworkColor(std::string_view name)
{
    for (const FrameworkColor& entry : frameworkColors) {
        if (entry.name == name)
            return entry.color;
    }
    return nullptr;
}

std::optional<uint32_t> findCssColor(std::string_view lowerName)
{
    const auto it = std::lower_bound(std::begin(cssColors), std::end(cssColors), lowerName,
                                     [](const NamedColor& entry, std::string_view name) { return entry.name < name; });
    // lower_bound finds the first entry not less than the name, which can be the end or a
    // different keyword: "blu" lands on "blue" and has to be refused.
    if (it == std::end(cssColors) || it->name != lowerName)
        return std::nullopt;
    return it->rgb;
}

// Reads from a std::istream with its own formatted input.
class StreamSource
{
public:
    // Only a reference is kept. Position and failure flags stay in the caller's stream, so
    // operator>> hands it back just as readColor left it.
    explicit StreamSource(std::istream& in) : m_in(in) {}

    int peek() { return m_in.peek(); }
    void skipOne() { m_in.get(); }
    std::streampos mark() { return m_in.tellg(); }
    // At the end of the text there is nothing to skip; std::ws on a stream that has
    // already met its end would fail it and lose the colour just read.
    void skipSpace()
    {
        if (!m_in.eof())
            m_in >> std::ws;
    }
    bool token(std::string& out) { return static_cast<bool>(m_in >> out); }
    void appendThroughParen(std::string& out)
    {
        if (m_in.eof())
            return;
        std::string rest;
        // getline removes the ")" without storing it. Reaching the end of the stream is the sign
        // that none was found; otherwise it is added back below.
        std::getline(m_in, rest, ')');
        const bool found = !m_in.eof();
        // getline sets failbit when it extracts nothing, which would spoil a token that was read
        // successfully. The other flags are kept.
        m_in.clear(m_in.rdstate() & ~std::ios::failbit);
        out += rest;
        if (found)
            out += ')';
    }
    // Back to a mark, failing the read.
    void reject(std::streampos at)
    {
        // tellg answers -1 when it cannot report a position; there is then nowhere to go back to
        // and only the failure is set.
        if (at != std::streampos(-1)) {
            // seekg does nothing on a failed stream, so the flags are cleared first, except
            // badbit. failbit is set after the seek for the same reason.
            m_in.clear(m_in.rdstate() & std::ios::badbit);
            m_in.seekg(at);
        }
        m_in.setstate(std::ios::failbit);
    }

private:
    std::istream& m_in;
};

// Reads from a text exactly as a string stream over it would, without building one.
class TextSource
{
public:
    // Holds a view, so the text must outlive the source.
    explicit TextSource(std::string_view text) : m_text(text) {}

    // The cast to unsigned char keeps a byte such as 0xFF from being mistaken for EOF.
    int peek() const { return m_pos < m_text.size() ? static_cast<unsigned char>(m_text[m_pos]) : EOF; }
    // Does not check for the end; readColor calls it only after peek has shown a "#".
    void skipOne() { ++m_pos; }
    std::size_t mark() const { return m_pos; }
    void skipSpace()
    {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
    }
    bool token(std::string& out)
    {
        // Formatted stream input skips leading blanks before a word, and so does this. As a result
        // "# fff" is read like "#fff" from either source.
        skipSpace();
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !isSpace(m_text[m_pos]))
            ++m_pos;
        if (m_pos == start) {
            m_failed = true;
            return false;
        }
        out.assign(m_text.substr(start, m_pos - start));
        return true;
    }
    void appendThroughParen(std::string& out)
    {
        const auto close = m_text.find(')', m_pos);
        // The ")" is included when there is one; otherwise everything up to the end is taken, as
        // StreamSource does.
        const std::size_t end = close == std::string_view::npos ? m_text.size() : close + 1;
        out.append(m_text.substr(m_pos, end - m_pos));
        m_pos = end;
    }
    void reject(std::size_t at)
    {
        m_pos = at;
        m_failed = true;
    }
    // The stream rule: nothing failed and the whole text was read.
    bool consumedAll() const { return !m_failed && m_pos == m_text.size(); }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// Matches lower case only and needs the "(" directly after the name, so a token like "RGB(1," is
// not completed up to its ")".
bool startsWithFunction(std::string_view text)
{
    return text.starts_with("rgb(") || text.starts_with("rgba(") || text.starts_with("hsl(") ||
           text.starts_with("hsla(");
}

// One colour notation from the source into color, which changes only on success.
template<typename Source>
void readColor(Source& in, Color& color)
{
    if (in.peek() == '#') {
        const auto start = in.mark();
        in.skipOne();
        std::string digits;
        // A missing or wrongly sized hash falls through to reject, which puts the source back on
        // the "#". A bad pair leaves by exception instead, without that step.
        if (in.token(digits)) {
            if (const auto bytes = parseHash(digits)) {
                color = Color((*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]);
                return;
            }
        }
        in.reject(start);
        return;
    }

    in.skipSpace();
    const auto start = in.mark();
    std::string token;
    // No reject is needed: token has already marked the source as failed, and color is untouched.
    if (!in.token(token))
        return;
    // "rgba(255, 0, 0, 0.5)" arrives cut at the first blank; take the rest whole.
    if (startsWithFunction(token) && token.find(')') == std::string::npos)
        in.appendThroughParen(token);

    if (const Color* constant = findFrameworkColor(token)) {
        color = *constant;
        return;
    }

    // from_chars skips no blanks, so "rgb(1, 2, 3)" has to become "rgb(1,2,3)" before its parts
    // are read. The names further down are still looked up with the token as written.
    std::string notation = token;
    std::erase_if(notation, isSpace);
    std::optional<Bytes> bytes;
    if (notation.starts_with("rgb("))
        bytes = parseRgb(notation, false);
    else if (notation.starts_with("rgba("))
        bytes = parseRgb(notation, true);
    else if (notation.starts_with("hsl("))
        bytes = parseHsl(notation, false);
    else if (notation.starts_with("hsla("))
        bytes = parseHsl(notation, true);
    // A function notation that could not be parsed is not refused here. It goes on to the keyword
    // lookup, matches nothing there and ends in the reject at the bottom.
    if (bytes) {
        color = Color((*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]);
        // Blanks after a function notation are consumed, so TextSource::consumedAll accepts
        // "rgb(1,2,3) ", while it refuses "red ", whose blank stays unread.
        in.skipSpace();
        return;
    }

    // From here on case no longer matters: "DarkRed" is not the framework's "darkRed", so it ends
    // up as the CSS keyword "darkred". Only ASCII letters are lowered, which is enough for the
    // table.
    std::string lower = token;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "transparent") {
        color = Color::alpha;
        return;
    }
    if (const auto rgb = findCssColor(lower)) {
        // Splits 0xRRGGBB: "coral" is 0xff7f50 and gives (255, 127, 80). Red needs no mask, as
        // nothing lies above it.
        color = Color(static_cast<int>(*rgb >> 16), static_cast<int>((*rgb >> 8) & 0xff),
                      static_cast<int>(*rgb & 0xff), 255);
        return;
    }
    // Goes back to the start of the word, behind the blanks already skipped, and leaves color as
    // it was.
    in.reject(start);
}

} // namespace

// Unreadable text leaves the members at their initial values. Text after the colour is not
// checked, unlike in try_cast, and a hash pair that is not hexadecimal throws out of the
// constructor.
Color::Color(std::string_view text)
{
    TextSource in(text);
    readColor(in, *this);
    // Brings the packed value in line with the float channels, also when readColor assigned
    // nothing.
    repack();
}

// Reads the index as three base-6 digits for red, green and blue, each step worth 51, so that the
// top step 5 gives 255. Index 180 is 5, 0, 0: (255, 0, 0) at brightness 1 and, cut to whole bytes,
// (127, 0, 0) at 0.5. Index 0 gives Color::alpha, not black, as does anything above 215.
Color Color::fromCubeIndex(unsigned index, float brightness)
{
    if (index == 0 || index > 215)
        return Color::alpha;
    const auto scaled = [brightness](unsigned step) {
        const float value = static_cast<float>(step * 51) * brightness;
        // Callers pass 0..1; keep the conversion defined for anything else.
        return static_cast<int>(std::clamp(value, -1e9f, 1e9f));
    };
    const int red = scaled(index / 36 % 6);
    const int green = scaled(index / 6 % 6);
    const int blue = scaled(index % 6);
    Color color;
    color.m_r = static_cast<float>(red) * byteToFloat;
    color.m_g = static_cast<float>(green) * byteToFloat;
    color.m_b = static_cast<float>(blue) * byteToFloat;
    color.m_a = 1.0f;
    // Packed from the same integers as the floats above, so no rounding of a float can make the
    // two differ for a brightness within 0..1.
    color.m_rgba = pack(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue), 255);
    return color;
}

// The int overloads keep only the low eight bits, so 256 becomes 0, not 255. The changed channel
// is packed from the byte itself, the other three from their floats.
void Color::setRed(int byte)
{
    m_r = static_cast<uint8_t>(byte) * byteToFloat;
    m_rgba = pack(static_cast<uint8_t>(byte), floatToByte(m_g), floatToByte(m_b), floatToByte(m_a));
}

void Color::setGreen(int byte)
{
    m_g = static_cast<uint8_t>(byte) * byteToFloat;
    m_rgba = pack(floatToByte(m_r), static_cast<uint8_t>(byte), floatToByte(m_b), floatToByte(m_a));
}

void Color::setBlue(int byte)
{
    m_b = static_cast<uint8_t>(byte) * byteToFloat;
    m_rgba = pack(floatToByte(m_r), floatToByte(m_g), static_cast<uint8_t>(byte), floatToByte(m_a));
}

void Color::setAlpha(int byte)
{
    m_a = static_cast<uint8_t>(byte) * byteToFloat;
    m_rgba = pack(floatToByte(m_r), floatToByte(m_g), floatToByte(m_b), static_cast<uint8_t>(byte));
}

// The float overloads store the value unclamped and rebuild the packed form. The argument's type
// picks the overload: setRed(1) sets the byte 1, setRed(1.0f) full red.
void Color::setRed(float value)
{
    m_r = value;
    repack();
}

void Color::setGreen(float value)
{
    m_g = value;
    repack();
}

void Color::setBlue(float value)
{
    m_b = value;
    repack();
}

void Color::setAlpha(float value)
{
    m_a = value;
    repack();
}

// Writes eight digits with alpha last, so parseHash can read the result back: opaque red is
// "#ff0000ff".
std::string Color::toHex() const
{
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", floatToByte(m_r), floatToByte(m_g), floatToByte(m_b),
                       floatToByte(m_a));
}

std::ostream& operator<<(std::ostream& out, const Color& color)
{
    return out << color.toHex();
}

// Text that is no colour sets failbit and leaves color unchanged, as with other formatted input. A
// malformed hash pair throws instead.
std::istream& operator>>(std::istream& in, Color& color)
{
    StreamSource source(in);
    readColor(source, color);
    return in;
}

namespace stdext {

bool try_cast(std::string_view text, Color& out)
{
    // Parsing works on a copy, because a colour may be read successfully and still be refused for
    // the text after it, as in "red x". out changes only once everything has passed.
    Color color = out;
    TextSource in(text);
    try {
        readColor(in, color);
    } catch (const stdext::exception&) {
        return false; // a hash pair that is not hexadecimal
    }
    if (!in.consumedAll())
        return false;
    out = color;
    return true;
}

} // namespace stdext
