/*
 * Turns style text into rules through several passes over strings. The entry point strips
 * comments, cuts the text into pairs of prelude and body, and hands them to a recursive handler
 * that opens block at-rules by splitting their bodies again. An ordinary block has its prelude
 * split at top-level commas; the selector helpers then give a base selector and a list of states
 * for a piece, and the body is read as declarations. The counter and the sheet are locals of the
 * entry point, so calls share no state here.
 */
#include "html/cssparser.h"

#include <algorithm>
#include <functional>

#include "html/asciitext.h"

namespace css {

namespace {
// Block at-rules nested deeper than this are skipped whole: every level scans its
// body again, so hostile nesting would otherwise cost time quadratic in the text
// (and the handler recursion would follow the nesting).
constexpr int MaxAtRuleNesting = 32;
} // namespace

namespace detail {

namespace {

// The cast matters where char is signed: bytes of 128 and above, as in UTF-8 text, would be
// negative there and pass for blanks.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The index of the "}" that closes the block whose body starts at i (or the end).
size_t findBlockEnd(const std::string& text, size_t i)
{
    int depth = 1;
    char quote = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // The byte after a backslash is stepped over, so an escaped quote does not end the
            // string and expose the braces behind it.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '{')
            ++depth;
        else if (c == '}' && --depth == 0)
            return i;
    }
    return text.size();
}

} // namespace

std::string stripComments(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            // Searching from i + 2 keeps the star of the opening mark from also serving as the
            // closing one. Without a closing mark the rest of the text is dropped.
            const size_t close = text.find("*/", i + 2);
            if (close == std::string::npos)
                break;
            i = close + 2;
            continue;
        }
        out += text[i++];
    }
    return out;
}

std::vector<RawBlock> splitBlocks(const std::string& text)
{
    std::vector<RawBlock> blocks;
    size_t i = 0;
    const size_t size = text.size();
    while (true) {
        while (i < size && isBlank(text[i]))
            ++i;
        if (i >= size)
            break;
        size_t open;
        RawBlock block;
        if (text[i] == '@') {
            // Whichever comes first decides: in "@import x; a{}" the ";" ends a statement, in
            // "@media x { a{} }" the "{" opens a block.
            const size_t stop = text.find_first_of("{;", i);
            if (stop == std::string::npos)
                break;
            if (text[stop] == ';') {
                i = stop + 1;
                continue;
            }
            open = stop;
            block.isAtRule = true;
        } else {
            open = text.find('{', i);
            if (open == std::string::npos)
                break;
            block.selectorText = text.substr(i, open - i);
        }
        const size_t close = findBlockEnd(text, open + 1);
        // For "a{b}" open is 1 and close is 3, so one byte is taken from index 2. If the closing
        // brace is missing, close is the text size and the body runs to the end.
        block.body = text.substr(open + 1, close - open - 1);
        blocks.push_back(std::move(block));
        i = close < size ? close + 1 : size;
    }
    return blocks;
}

std::vector<Declaration> parseDeclarations(const std::string& body)
{
    std::vector<Declaration> out;
    const size_t size = body.size();
    size_t i = 0;
    while (true) {
        while (i < size && isBlank(body[i]))
            ++i;
        if (i >= size)
            break;
        const size_t nameEnd = body.find_first_of(":;{}", i);
        if (nameEnd == std::string::npos)
            break; // a name without an end is dropped
        std::string name = body.substr(i, nameEnd - i);
        trim(name);
        if (name.empty() || body[nameEnd] != ':') {
            // The search starts at nameEnd itself, so in "color; width:1px" only "color" is lost
            // and reading resumes right after its ";".
            const size_t next = body.find(';', nameEnd);
            if (next == std::string::npos)
                break;
            i = next + 1;
            continue;
        }
        name = htmltext::lowerAscii(name);

        size_t end = nameEnd + 1;
        int parens = 0, brackets = 0, braces = 0;
        char quote = 0;
        // A semicolon ends the value only outside quotes and brackets, so
        // "url(data:image/png;base64,AA)" stays in one piece.
        for (; end < size; ++end) {
            const char c = body[end];
            if (quote) {
                if (c == '\\')
                    ++end;
                else if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '(') ++parens;
            else if (c == ')') --parens;
            else if (c == '[') ++brackets;
            else if (c == ']') --brackets;
            else if (c == '{') ++braces;
            else if (c == '}') --braces;
            else if (c == ';' && parens == 0 && brackets == 0 && braces == 0)
                break;
        }
        // A backslash as the last byte of an open string moves end past the size; the clamp brings
        // it back before the length is computed.
        end = std::min(end, size);
        std::string value = body.substr(nameEnd + 1, end - nameEnd - 1);
        trim(value);
        bool important = false;
        if (value.size() >= 10 && htmltext::lowerAscii(std::string_view(value).substr(value.size() - 10)) == "!important") {
            important = true;
            value.resize(value.size() - 10);
            trim(value);
        }
        if (name.starts_with("--"))
            name.erase(0, 2);
        out.push_back({std::move(name), std::move(value), important});
        i = end + 1;
    }
    return out;
}

} // namespace detail

StyleSheet parse(const std::string& text)
{
    StyleSheet sheet;
    int32_t counter = 0;
    std::function<void(const std::vector<detail::RawBlock>&, int)> handle =
        [&](const std::vector<detail::RawBlock>& blocks, int nesting) {
            for (const detail::RawBlock& block : blocks) {
                if (block.isAtRule) {
                    // Nesting counts from 0, so 32 levels are opened. A body without inner braces,
                    // as in "@font-face", splits into no blocks and adds no rules.
                    if (nesting < MaxAtRuleNesting)
                        handle(detail::splitBlocks(block.body), nesting + 1);
                    continue;
                }
                const std::vector<std::string> selectors = detail::splitRuleSelectors(block.selectorText);
                if (selectors.empty())
                    continue;
                Rule rule;
                // Both lists grow together, so an index means the same selector in each: "a:hover,
                // b" gives the bases "a" and "b" with the states {hover} and {}.
                for (const std::string& selector : selectors) {
                    std::vector<PseudoState> states;
                    detail::collectStates(selector, false, states);
                    std::string base = detail::baseSelector(selector);
                    detail::trim(base);
                    rule.selectors.push_back(base.empty() ? "*" : std::move(base));
                    rule.states.push_back(std::move(states));
                }
                rule.declarations = detail::parseDeclarations(block.body);
                // The counter runs on through nested at-rules, so order follows the text; a block
                // skipped above uses up no number.
                rule.order = counter++;
                sheet.rules.push_back(std::move(rule));
            }
        };
    // Comments go first because a brace or quote inside one would mislead the block search.
    handle(detail::splitBlocks(detail::stripComments(text)), 0);
    return sheet;
}

} // namespace css
