/*
 * Parses selector text into chains of steps and keeps the results by text. A selector is first cut
 * into compounds and combinators, then a compound is read into its tag, id, classes, attributes
 * and pseudo-classes, and finally the steps are reversed so that matching can start at the
 * rightmost one. Parsed chains live in one map shared by the lookup, trim and size functions; it
 * has no lock, so calls that touch it must not overlap. The formula test for positions stands
 * apart and uses no shared state.
 */
#include "html/cssselector.h"

#include <algorithm>
#include <unordered_map>

#include "html/asciitext.h"

namespace css {

namespace {

// Scripts may build selector texts from data ("#row" .. i); without a limit every
// distinct text would stay in memory for the rest of the run.
constexpr size_t MaxCachedChains = 4096;

// The map is created on first use, so it does not depend on the order in which static objects are
// set up.
std::unordered_map<std::string, SelectorChain>& chainCache()
{
    static std::unordered_map<std::string, SelectorChain> cache;
    return cache;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isNameChar(char c) { return htmltext::isAsciiAlnum(c) || c == '-' || c == '_'; }
bool isOperatorChar(char c) { return c == '=' || c == '~' || c == '^' || c == '$' || c == '*' || c == '|'; }

AttributeOperator operatorFor(std::string_view text)
{
    if (text == "=") return AttributeOperator::Equals;
    if (text == "~=") return AttributeOperator::Includes;
    if (text == "^=") return AttributeOperator::Prefix;
    if (text == "$=") return AttributeOperator::Suffix;
    if (text == "*=") return AttributeOperator::Substring;
    if (text == "|=") return AttributeOperator::DashMatch;
    // Reached for an empty or unknown operator; the attribute then only has to be present.
    return AttributeOperator::Exists;
}

// Optional sign, then digits; the rest is ignored. False without a digit or
// outside the signed 32-bit range.
bool readInteger(std::string_view text, int64_t& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || !htmltext::isAsciiDigit(text[i]))
        return false;
    int64_t magnitude = 0;
    for (; i < text.size() && htmltext::isAsciiDigit(text[i]); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Testing inside the loop stops a long run of digits before the 64-bit value can overflow.
        // One more than INT32_MAX is let through so that -2147483648 can be read; the range check
        // at the end rejects the same number without its minus.
        if (magnitude > int64_t(INT32_MAX) + 1)
            return false;
    }
    value = negative ? -magnitude : magnitude;
    return value >= INT32_MIN && value <= INT32_MAX;
}

} // namespace

// Splits at commas outside parentheses and square brackets and leaves out empty pieces. Blanks
// around a piece are kept, since tokenizeSelector drops them anyway.
std::vector<std::string> splitSelectorList(std::string_view text)
{
    std::vector<std::string> pieces;
    std::string piece;
    int parens = 0, brackets = 0;
    for (const char c : text) {
        if (c == '(') ++parens;
        else if (c == ')') --parens;
        else if (c == '[') ++brackets;
        else if (c == ']') --brackets;
        else if (c == ',' && parens == 0 && brackets == 0) {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            piece.clear();
            continue;
        }
        piece += c;
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

// "ul > li.a" gives "ul", ">" and "li.a". Blanks only separate, so two compounds next to each
// other in the result stand for a descendant relation.
std::vector<std::string> tokenizeSelector(std::string_view text)
{
    std::vector<std::string> tokens;
    std::string token;
    int parens = 0, brackets = 0;
    const auto flush = [&tokens, &token]() {
        if (!token.empty())
            tokens.push_back(std::move(token));
        token.clear();
    };
    for (const char c : text) {
        if (c == '(') ++parens;
        else if (c == ')') --parens;
        else if (c == '[') ++brackets;
        else if (c == ']') --brackets;
        // The depth is already updated, so an opening bracket lands here, while its closing one is
        // back at depth 0 and is appended by the last branch. Inside brackets "~", "+" and blanks
        // are plain text, which keeps "[a~=b]" and ":nth-child(2n + 1)" whole.
        if (parens != 0 || brackets != 0) {
            token += c;
        } else if (c == '+' || c == '>' || c == '~') {
            flush();
            tokens.emplace_back(1, c);
        } else if (isSpace(c)) {
            flush();
        } else {
            token += c;
        }
    }
    flush();
    return tokens;
}

CompoundSelector parseCompoundSelector(std::string_view token)
{
    CompoundSelector compound;
    const size_t size = token.size();
    size_t i = 0;
    if (size == 0)
        return compound;
    // A star leaves the tag empty, the same as a compound that names no tag, such as ".a".
    if (token[0] == '*') {
        i = 1;
    } else if (htmltext::isAsciiLetter(token[0])) {
        while (i < size && isNameChar(token[i]))
            ++i;
        // Tag and attribute names are lower-cased; classes and ids keep the case they were written
        // in.
        compound.tag = htmltext::lowerAscii(token.substr(0, i));
    }
    const auto readName = [&]() {
        const size_t start = i;
        while (i < size && isNameChar(token[i]))
            ++i;
        return std::string(token.substr(start, i - start));
    };
    const auto skipSpace = [&]() {
        while (i < size && isSpace(token[i]))
            ++i;
    };
    while (i < size) {
        const char c = token[i++];
        if (c == '.') {
            std::string name = readName();
            if (!name.empty())
                compound.classes.push_back(std::move(name));
        } else if (c == '#') {
            compound.id = readName();
        } else if (c == ':') {
            const size_t next = token.find(':', i);
            const size_t end = next == std::string_view::npos ? size : next;
            compound.pseudoClasses.emplace_back(token.substr(i, end - i));
            i = end;
        } else if (c == '[') {
            AttributeSelector attribute;
            skipSpace();
            const size_t nameStart = i;
            while (i < size && !isSpace(token[i]) && token[i] != ']' && !isOperatorChar(token[i]))
                ++i;
            attribute.name = htmltext::lowerAscii(token.substr(nameStart, i - nameStart));
            skipSpace();
            if (i < size && isOperatorChar(token[i])) {
                std::string_view operatorText;
                // The two-character form is tried first, so "~=" is taken as a whole; a lone "="
                // is handled by the other branch.
                if (i + 1 < size && token[i + 1] == '=') {
                    operatorText = token.substr(i, 2);
                    i += 2;
                } else if (token[i] == '=') {
                    operatorText = token.substr(i, 1);
                    ++i;
                }
                attribute.op = operatorFor(operatorText);
                skipSpace();
                if (i < size && (token[i] == '"' || token[i] == '\'')) {
                    const char quote = token[i++];
                    const size_t close = token.find(quote, i);
                    // A quoted value may hold blanks and "]". Without a closing quote it runs to
                    // the end of the token.
                    const size_t end = close == std::string_view::npos ? size : close;
                    attribute.value = token.substr(i, end - i);
                    i = close == std::string_view::npos ? size : close + 1;
                } else {
                    const size_t close = token.find(']', i);
                    const size_t end = close == std::string_view::npos ? size : close;
                    std::string_view value = token.substr(i, end - i);
                    // Blanks before the bracket are no part of an unquoted value: "[a = b ]" gives
                    // "b".
                    while (!value.empty() && isSpace(value.back()))
                        value.remove_suffix(1);
                    attribute.value = value;
                    i = end;
                }
            }
            // Whatever stands between the value and the "]" is skipped, and a missing bracket ends
            // the token.
            const size_t close = token.find(']', i);
            i = close == std::string_view::npos ? size : close + 1;
            compound.attributes.push_back(std::move(attribute));
        }
        // any other character is skipped
    }
    return compound;
}

// A combinator is stored on the step to its right and tells how that step relates to the one on
// its left. "a > b c" becomes c (Descendant), b (Child), a (Descendant); the value on the last one
// has no partner.
SelectorChain parseSelectorChain(std::string_view text)
{
    SelectorChain chain;
    char pending = ' ';
    for (const std::string& token : tokenizeSelector(text)) {
        if (token == ">" || token == "+" || token == "~") {
            pending = token[0];
            continue;
        }
        // Too many steps give an empty chain and not a shortened one, which would select other
        // nodes than the text asks for.
        if (chain.size() >= MaxChainSteps)
            return {};
        SelectorStep step;
        step.compound = parseCompoundSelector(token);
        switch (pending) {
        case '>': step.combinator = Combinator::Child; break;
        case '+': step.combinator = Combinator::NextSibling; break;
        case '~': step.combinator = Combinator::SubsequentSibling; break;
        default: step.combinator = Combinator::Descendant; break;
        }
        chain.push_back(std::move(step));
        // Back to the default, so a combinator applies to just the next compound.
        pending = ' ';
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// The reference points into the map. It survives later insertions, since unordered_map does not
// move its elements, but not trimSelectorCache. The key is the raw text, so "a>b" and "a > b" are
// parsed and stored separately; an over-long selector is remembered too, as an empty chain.
const SelectorChain& getSelectorChain(const std::string& text)
{
    auto& cache = chainCache();
    const auto it = cache.find(text);
    if (it != cache.end())
        return it->second;
    return cache.emplace(text, parseSelectorChain(text)).first->second;
}

// Clears the whole map once it holds more than the limit; exactly 4096 entries stay. Call it only
// while no chain from getSelectorChain is in use. The lookup itself drops nothing, which keeps its
// references valid between calls.
void trimSelectorCache()
{
    auto& cache = chainCache();
    if (cache.size() > MaxCachedChains)
        cache.clear();
}

size_t selectorCacheSize() { return chainCache().size(); }

// Tests a position against "odd", "even", a plain number or the form an+b. Blanks are removed and
// letters lower-cased first, so "2N + 1" reads as "2n+1".
bool matchNth(int64_t position, std::string_view expression)
{
    std::string text;
    text.reserve(expression.size());
    for (const char c : expression)
        if (!isSpace(c))
            text += htmltext::lowerAscii(c);
    if (text == "odd")
        return position % 2 == 1;
    // Has to come before the search for "n", because "even" contains that letter.
    if (text == "even")
        return position % 2 == 0;
    const size_t n = text.find('n');
    if (n == std::string::npos) {
        int64_t value = 0;
        return readInteger(text, value) && position == value;
    }
    // For "2n+1" before is "2" and after is "+1", whose sign readInteger takes in. A missing
    // number or a bare sign in front of the "n" means 1 or -1.
    const std::string_view before = std::string_view(text).substr(0, n);
    const std::string_view after = std::string_view(text).substr(n + 1);
    int64_t a = 0;
    int64_t b = 0;
    if (before.empty() || before == "+")
        a = 1;
    else if (before == "-")
        a = -1;
    else if (!readInteger(before, a))
        return false;
    if (!after.empty() && !readInteger(after, b))
        return false;
    // Also guards the division below: "0n+3" matches position 3 alone.
    if (a == 0)
        return position == b;
    const int64_t offset = position - b;
    // The position must be reached with a count of zero or more. For "-n+3" position 2 gives
    // offset -1 and count 1, a match; position 4 gives offset 1 and count -1, no match.
    return offset % a == 0 && offset / a >= 0;
}

} // namespace css
