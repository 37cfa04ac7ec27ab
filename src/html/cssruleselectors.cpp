/*
 * Splits the selector text of a rule in two: the part that can be matched against the tree, and
 * the states it names. Two scanners walk the same syntax, one gathering state names into a list,
 * the other rebuilding the text without them. Both step over quotes and attribute brackets with
 * the same helpers, and both descend into the arguments of logical pseudo-classes by splitting
 * them at commas and calling themselves on the pieces. The name tests at the end decide what is
 * recorded, kept or dropped.
 */
#include "html/cssruleselectors.h"

#include <unordered_set>

#include "html/asciitext.h"

namespace css::detail {

namespace {

// Logical pseudo-classes nest their arguments; deeper levels than this are dropped
// instead of recursing without bound on hostile text.
constexpr int MaxNesting = 32;

bool isNameChar(char c) { return htmltext::isAsciiAlnum(c) || c == '-' || c == '_'; }
bool isQuote(char c) { return c == '"' || c == '\''; }

// From an opening quote to just after its closing quote (or the end).
size_t skipQuoted(const std::string& text, size_t i)
{
    const char quote = text[i++];
    while (i < text.size()) {
        if (text[i] == '\\') {
            // This may step one past the end when the text stops at a backslash, which is why the
            // function returns the text size after the loop and not i.
            i += 2;
            continue;
        }
        if (text[i++] == quote)
            return i;
    }
    return text.size();
}

// From "[" to just after its matching "]" (or the end).
size_t skipAttribute(const std::string& text, size_t i)
{
    int depth = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A bracket inside a quoted value must not count: in [a="]"] only the last one closes the
        // attribute.
        if (isQuote(c)) {
            i = skipQuoted(text, i);
            continue;
        }
        ++i;
        if (c == '[')
            ++depth;
        else if (c == ']' && --depth == 0)
            return i;
    }
    return text.size();
}

// From "(" to its matching ")" (the index of it, or the end).
size_t findArgumentEnd(const std::string& text, size_t i)
{
    int depth = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (isQuote(c)) {
            i = skipQuoted(text, i);
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return i;
        // The step comes after the tests, so the result is the index of ")" itself, where
        // skipAttribute returns the one after. Callers rely on that: the argument is close - i - 1
        // bytes long, and they resume at close + 1.
        ++i;
    }
    return text.size();
}

// Moves the caller's index past the name. Lower-casing here lets ":HOVER" pass the name tests,
// which compare lower-case text.
std::string readName(const std::string& text, size_t& i)
{
    const size_t start = i;
    while (i < text.size() && isNameChar(text[i]))
        ++i;
    return htmltext::lowerAscii(std::string_view(text).substr(start, i - start));
}

bool isLogical(const std::string& name) { return name == "not" || name == "is" || name == "has" || name == "where"; }

// Appends to out in text order and keeps duplicates. Once negated is set it stays set further
// down, so ":not(:is(:hover))" and ":not(:not(:hover))" both record hover as negated.
void collect(const std::string& selector, bool negated, std::vector<PseudoState>& out, int depth)
{
    const size_t size = selector.size();
    size_t i = 0;
    while (i < size) {
        const char c = selector[i];
        if (isQuote(c)) {
            i = skipQuoted(selector, i);
        } else if (c == '[') {
            i = skipAttribute(selector, i);
        } else if (c == ':') {
            const bool element = i + 1 < size && selector[i + 1] == ':';
            i += element ? 2 : 1;
            const std::string name = readName(selector, i);
            if (element)
                continue;
            if (i < size && selector[i] == '(') {
                const size_t close = findArgumentEnd(selector, i);
                const std::string argument = selector.substr(i + 1, close - i - 1);
                if (isLogical(name)) {
                    if (depth < MaxNesting)
                        for (const std::string& piece : splitRuleSelectors(argument))
                            collect(piece, name == "not" ? true : negated, out, depth + 1);
                } else if (isStatePseudoClass(name)) {
                    out.push_back({name, negated});
                }
                i = close < size ? close + 1 : size;
            } else if (isStatePseudoClass(name)) {
                out.push_back({name, negated});
            }
        } else {
            ++i;
        }
    }
}

// Declared ahead because reduce and reduceList call each other.
std::string reduce(const std::string& selector, int depth);

std::string reduceList(const std::string& list, int depth)
{
    std::string out;
    for (const std::string& piece : splitRuleSelectors(list)) {
        std::string base = reduce(piece, depth);
        trim(base);
        // A piece that named only states has become "*" and is left out. So ":not(:hover)" yields
        // an empty list and the caller drops the whole pseudo-class; ":not(*)" would match
        // nothing.
        if (base == "*")
            continue;
        if (!out.empty())
            out += ',';
        out += base;
    }
    return out;
}

// Copies the selector and leaves out what the tree cannot answer: "a:hover > b:first-child"
// becomes "a > b:first-child".
std::string reduce(const std::string& selector, int depth)
{
    const size_t size = selector.size();
    std::string out;
    size_t i = 0;
    while (i < size) {
        const char c = selector[i];
        if (isQuote(c) || c == '[') {
            // Copied unread, so the colon in [href="a:b"] is not taken for the start of a
            // pseudo-class.
            const size_t end = isQuote(c) ? skipQuoted(selector, i) : skipAttribute(selector, i);
            out.append(selector, i, end - i);
            i = end;
        } else if (c == ':') {
            // Pseudo-elements are not supported and leave nothing behind.
            const bool element = i + 1 < size && selector[i + 1] == ':';
            i += element ? 2 : 1;
            const std::string name = readName(selector, i);
            if (i < size && selector[i] == '(') {
                const size_t close = findArgumentEnd(selector, i);
                const std::string argument = selector.substr(i + 1, close - i - 1);
                // The index moves on before the element check, so the argument of a pseudo-element
                // disappears together with its name.
                i = close < size ? close + 1 : size;
                if (element)
                    continue;
                if (isLogical(name)) {
                    // Past the nesting limit the result is empty, which removes the pseudo-class
                    // just as an argument made only of states does.
                    std::string reduced = depth < MaxNesting ? reduceList(argument, depth + 1) : std::string();
                    trim(reduced);
                    if (!reduced.empty())
                        out += ":" + name + "(" + reduced + ")";
                } else if (isNthPseudoClass(name)) {
                    // The argument is a formula and not a selector, so it is copied as written,
                    // spaces included.
                    out += ":" + name + "(" + argument + ")";
                }
            } else if (!element && isStructuralPseudoClass(name)) {
                out += ":" + name;
            }
        } else {
            out += c;
            ++i;
        }
    }
    trim(out);
    // A selector made only of states, such as ":hover", ends up empty here and turns into "*", so
    // the states still have nodes to apply to.
    return out.empty() ? "*" : out;
}

} // namespace

void trim(std::string& text)
{
    size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    size_t start = 0;
    // Bounded by end and not by the size, so a text of blanks only gives an empty string and no
    // negative length.
    while (start < end && static_cast<unsigned char>(text[start]) <= 32)
        ++start;
    text = text.substr(start, end - start);
}

// "a, :is(b, c)" gives "a" and ":is(b, c)", because the second comma stands at depth 1.
std::vector<std::string> splitRuleSelectors(const std::string& text)
{
    std::vector<std::string> out;
    std::string piece;
    int parens = 0, brackets = 0, braces = 0;
    char quote = 0;
    const auto finish = [&out, &piece]() {
        trim(piece);
        if (!piece.empty())
            out.push_back(std::move(piece));
        // A moved-from string has an unspecified value, so it is cleared before the next piece is
        // built.
        piece.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            piece += c;
            // The escaped character is taken along at once; otherwise an escaped quote would end
            // the string and a comma after it would split the selector.
            if (c == '\\' && i + 1 < text.size())
                piece += text[++i];
            else if (c == quote)
                quote = 0;
            continue;
        }
        switch (c) {
        case '"': case '\'': quote = c; break;
        case '(': ++parens; break;
        case ')': --parens; break;
        case '[': ++brackets; break;
        case ']': --brackets; break;
        case '{': ++braces; break;
        case '}': --braces; break;
        case ',':
            if (parens == 0 && brackets == 0 && braces == 0) {
                finish();
                // Skips the append below, which keeps the separating comma out of both pieces.
                // Quotes and brackets do reach it and stay in the text.
                continue;
            }
            break;
        default: break;
        }
        piece += c;
    }
    finish();
    return out;
}

void collectStates(const std::string& selector, bool negated, std::vector<PseudoState>& out)
{
    collect(selector, negated, out, 0);
}

std::string baseSelector(const std::string& selector) { return reduce(selector, 0); }

// Unlike baseSelector this can return an empty string, when no piece is left after the reduction.
std::string baseSelectorList(const std::string& list) { return reduceList(list, 0); }

bool isStatePseudoClass(std::string_view name)
{
    // The views point to string literals, which live as long as the program, so a lookup needs no
    // string copy.
    static const std::unordered_set<std::string_view> states = {
        "hover", "focus", "active", "focus-visible", "focus-within",
        "checked", "disabled", "enabled", "pressed", "dragging",
    };
    return states.contains(name);
}

// A prefix test, so it accepts a bare name as well as a text with its argument, such as
// "nth-child(2n+1)".
bool isNthPseudoClass(std::string_view name)
{
    return name.starts_with("nth-child") || name.starts_with("nth-last-child") || name.starts_with("nth-of-type") ||
           name.starts_with("nth-last-of-type");
}

bool isStructuralPseudoClass(std::string_view name)
{
    static const std::unordered_set<std::string_view> names = {
        "first-child", "last-child", "only-child", "only-of-type", "first-of-type",
        "last-of-type", "empty", "root", "scope",
    };
    return isNthPseudoClass(name) || names.contains(name);
}

} // namespace css::detail
