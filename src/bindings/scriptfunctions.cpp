#include "bindings/scriptfunctions.h"

#include <arpa/inet.h>

#include <chrono>
#include <iterator>
#include <sstream>

#include <boost/regex.hpp>

#include "core/logger.h"
#include "core/stdext/exception.h"

namespace scriptfn {

namespace {
// Reads the values with formatted extraction; counts only when every read worked and
// nothing (not even white space) is left.
template<typename... T>
bool readAll(std::string_view text, T&... values)
{
    std::istringstream in{std::string(text)};
    ((in >> values), ...);
    return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

uint32_t toHostOrder(uint32_t address) { return ntohl(address); }
uint32_t toAddressForm(uint32_t host) { return htonl(host); }
} // namespace

TRect<int> torect(std::string_view text)
{
    int x = 0, y = 0, w = 0, h = 0;
    if (!readAll(text, x, y, w, h))
        return {};
    return {x, y, w, h};
}

TPoint<int> topoint(std::string_view text)
{
    int x = 0, y = 0;
    if (!readAll(text, x, y))
        return {};
    return {x, y};
}

TSize<int> tosize(std::string_view text)
{
    int w = 0, h = 0;
    if (!readAll(text, w, h))
        return {-1, -1};
    return {w, h};
}

Color tocolor(std::string_view text)
{
    try {
        Color color;
        if (readAll(text, color))
            return color;
    } catch (const std::exception&) {
        // A malformed hash notation: the default below.
    }
    return Color(255, 255, 255, 255);
}

std::string recttostring(const TRect<int>& rect)
{
    return std::to_string(rect.left()) + " " + std::to_string(rect.top()) + " " + std::to_string(rect.width()) + " " +
           std::to_string(rect.height());
}

std::string pointtostring(const TPoint<int>& point) { return std::to_string(point.x) + " " + std::to_string(point.y); }

std::string sizetostring(const TSize<int>& size)
{
    return std::to_string(size.width()) + " " + std::to_string(size.height());
}

std::string colortostring(const Color& color)
{
    static const char* const digits = "0123456789abcdef";
    std::string out = "#";
    for (const float channel : {color.rF(), color.gF(), color.bF(), color.aF()}) {
        const auto byte = static_cast<uint8_t>(static_cast<int>(channel * 255.0f) & 0xff);
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
    return out;
}

std::string iptostring(uint32_t address)
{
    in_addr addr{};
    addr.s_addr = address;
    char buffer[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &addr, buffer, sizeof(buffer)))
        return {};
    return buffer;
}

uint32_t stringtoip(std::string_view text)
{
    in_addr addr{};
    if (inet_pton(AF_INET, std::string(text).c_str(), &addr) != 1)
        throw stdext::exception("invalid IPv4 address '{}'", text);
    return addr.s_addr;
}

std::vector<uint32_t> listSubnetAddresses(uint32_t address, uint8_t maskBits)
{
    if (maskBits >= 32)
        return {address};
    if (maskBits < MinSubnetMaskBits)
        throw stdext::exception("subnet mask of {} bits is too wide (at least {} bits)", maskBits, MinSubnetMaskBits);
    const uint32_t hostMask = 0xFFFFFFFFu >> maskBits;
    const uint32_t network = toHostOrder(address) & ~hostMask;
    std::vector<uint32_t> result;
    result.reserve(hostMask + 1);
    for (uint64_t i = 0; i <= hostMask; ++i) {
        const uint32_t host = network | static_cast<uint32_t>(i);
        // Only the last octet is looked at, wherever it lies in the range.
        const uint32_t lastOctet = host & 0xff;
        if (lastOctet != 0 && lastOctet != 255)
            result.push_back(toAddressForm(host));
    }
    return result;
}

std::string ucwords(std::string text)
{
    bool wordStart = true;
    for (char& c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        if (wordStart && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        wordStart = space;
    }
    return text;
}

namespace {

// The text seen through a bidirectional iterator. Over random-access text the
// matcher allows a search a number of states that grows with the text's length
// times the square of the expression's (seconds to minutes for a long text and a
// pathological expression); over this one it allows a fixed number (1e8, about two
// seconds at worst).
class BidirectionalText
{
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    BidirectionalText() = default;
    explicit BidirectionalText(const char* at) : m_at(at) {}
    reference operator*() const { return *m_at; }
    pointer operator->() const { return m_at; }
    BidirectionalText& operator++()
    {
        ++m_at;
        return *this;
    }
    BidirectionalText operator++(int) { return BidirectionalText(m_at++); }
    BidirectionalText& operator--()
    {
        --m_at;
        return *this;
    }
    BidirectionalText operator--(int) { return BidirectionalText(m_at--); }
    bool operator==(const BidirectionalText& other) const { return m_at == other.m_at; }
    bool operator!=(const BidirectionalText& other) const { return m_at != other.m_at; }

private:
    const char* m_at = nullptr;
};

// The random-access bound is the smaller one while the expression's size squared
// times the text's length stays below the fixed bound.
constexpr double FixedStateBound = 1e8;

template <typename Iterator>
void collectMatches(Iterator from, Iterator end, const boost::regex& re, std::vector<std::vector<std::string>>& matches)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RegexMatchTimeBudgetMs);
    boost::match_results<Iterator> m;
    // Each search starts afresh on what follows the previous match, so "^" anchors
    // at the start of every remaining part.
    while (static_cast<int>(matches.size()) < RegexMatchLimit && boost::regex_search(from, end, m, re)) {
        std::vector<std::string> entry;
        entry.reserve(m.size());
        for (size_t i = 0; i < m.size(); ++i)
            entry.push_back(m[i].matched ? m[i].str() : std::string());
        matches.push_back(std::move(entry));
        from = m[0].second;
        if (m.length(0) == 0) {
            if (from == end)
                break;
            ++from;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            g_logger.warning("regexMatch: stopped after {} matches, the search took longer than {} ms", matches.size(),
                             RegexMatchTimeBudgetMs);
            break;
        }
    }
}

} // namespace

std::vector<std::vector<std::string>> regexMatch(const std::string& text, const std::string& expression)
{
    std::vector<std::vector<std::string>> matches;
    if (text.empty() || expression.empty())
        return matches;
    boost::regex re;
    try {
        // ECMAScript, where "^" and "$" are the ends of the text and "." matches no
        // line break.
        re.assign(expression, boost::regex::ECMAScript | boost::regex::no_mod_m | boost::regex::no_mod_s);
    } catch (const std::exception&) {
        return matches; // the expression is refused: no matches
    }
    try {
        const double size = static_cast<double>(re.size());
        if (size * size * static_cast<double>(text.size()) < FixedStateBound)
            collectMatches(text.cbegin(), text.cend(), re, matches);
        else
            collectMatches(BidirectionalText(text.data()), BidirectionalText(text.data() + text.size()), re, matches);
    } catch (const std::exception& e) {
        // Too many states or too much backtracking: what was found stands.
        g_logger.warning("regexMatch: stopped after {} matches: {}", matches.size(), e.what());
    }
    return matches;
}

} // namespace scriptfn
