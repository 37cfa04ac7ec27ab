/*
 * Turns HTML text into a tree of nodes in a single forward scan. run looks at the text at
 * m_position and hands over to readText, readEndTag or readStartTag; each step moves m_position
 * forward, which is what ends the loop. m_stack holds the open elements with the root at the
 * bottom, and its top is the parent of whatever comes next. Nodes enter the tree through
 * appendNode, except scripts and styles found inside another element: those wait in m_deferred
 * until hoistDeferred puts them under the root.
 */
#include "html/htmlparser.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "html/asciitext.h"
#include "html/htmlelements.h"

namespace {

using htmltext::isAsciiAlnum;

bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isTagNameChar(char c) { return isAsciiAlnum(c) || c == '-' || c == ':' || c == '_'; }
bool isAttributeNameChar(char c)
{
    if (isAsciiAlnum(c))
        return true;
    switch (c) {
    case '#': case '(': case ')': case '*': case '-': case '.': case ':': case '@': case '[': case ']': case '_':
        return true;
    default:
        return false;
    }
}

bool isOwnTextTag(std::string_view tag)
{
    static const std::unordered_set<std::string_view> tags = {"script", "style", "title", "textarea", "option"};
    return tags.contains(tag);
}

bool isAllSpace(std::string_view text)
{
    for (char c : text)
        if (!isSpace(c))
            return false;
    return true;
}

// Reads a number the way the C library's string-to-long does (leading white space,
// a sign, a "0x" prefix in base 16), limited to the signed 32-bit range. Returns
// false when there is no digit or the value is out of range.
bool readLong(std::string_view text, int base, int64_t& value)
{
    size_t i = 0;
    while (i < text.size() && (isSpace(text[i]) || text[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const auto digit = [base](char c) -> int {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            d = c - 'A' + 10;
        return d < base ? d : -1;
    };
    // The prefix is skipped only when a hex digit follows it. For "0xg" the scan therefore reads
    // the "0", stops at the "x" and succeeds with 0.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        digit(text[i + 2]) >= 0)
        i += 2;
    bool any = false;
    bool overflow = false;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int d = digit(text[i]);
        // What follows the digits is ignored: "65abc" reads as 65.
        if (d < 0)
            break;
        any = true;
        // Once over the limit the magnitude is left alone, so it cannot overflow 64 bits however
        // many digits follow. The limit is one above INT32_MAX because -2147483648 is valid; a
        // positive 2147483648 gets through here and is refused by the range test at the end.
        if (!overflow) {
            magnitude = magnitude * base + d;
            if (magnitude > int64_t(INT32_MAX) + 1)
                overflow = true;
        }
    }
    if (!any || overflow)
        return false;
    value = negative ? -magnitude : magnitude;
    return value >= INT32_MIN && value <= INT32_MAX;
}

// Expects a value of at most 0x10FFFF, which replaceReference checks first. Above 0x7F the high
// bits go into the lead byte and six bits into each following byte: 0x20AC takes the third branch
// and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The replacement of one reference name; false when it has none.
bool replaceReference(std::string_view name, std::string& out)
{
    if (name == "amp") { out += '&'; return true; }
    if (name == "lt") { out += '<'; return true; }
    if (name == "gt") { out += '>'; return true; }
    if (name == "quot") { out += '"'; return true; }
    if (name == "apos") { out += '\''; return true; }
    if (name == "nbsp") { out += '\xA0'; return true; }
    if (name.empty() || name[0] != '#')
        return false;
    int64_t value = 0;
    // "#x41" is read from its third character in base 16 and "#65" from its second in base 10;
    // both give 65, the letter A. A lone "#" leaves an empty text, in which readLong finds no
    // digit.
    const bool hex = name.size() >= 2 && (name[1] == 'x' || name[1] == 'X');
    if (!readLong(name.substr(hex ? 2 : 1), hex ? 16 : 10, value))
        return false;
    // Zero is refused, so a reference puts no null byte into the text; negative numbers, which
    // readLong accepts, fail here too.
    if (value < 1 || value > 0x10FFFF)
        return false;
    appendUtf8(out, static_cast<uint32_t>(value));
    return true;
}

} // namespace

std::string HtmlParser::decodeEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // The next ";" is found once and reused until the scan passes it, so text full
    // of "&" without ";" stays linear.
    size_t semicolon = 0;
    bool semicolonKnown = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c != '&') {
            // Copy the run up to the next "&" at once.
            const size_t next = text.find('&', i);
            const size_t end = next == std::string_view::npos ? text.size() : next;
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        // A new search is needed only when the known ";" is no longer ahead of this "&"; npos is
        // kept, since a later search could not find one either. In "a &b &lt;" the first "&" finds
        // the ";" at 8, the name "b &lt" is unknown and only the "&" is written; the second "&"
        // reuses 8, reads "lt", and the result is "a &b <".
        if (!semicolonKnown || (semicolon != std::string_view::npos && semicolon <= i)) {
            semicolon = text.find(';', i + 1);
            semicolonKnown = true;
        }
        if (semicolon == std::string_view::npos) {
            out += '&';
            ++i;
            continue;
        }
        if (replaceReference(text.substr(i + 1, semicolon - i - 1), out)) {
            i = semicolon + 1;
        } else {
            // Only the "&" is passed over, not the text up to the ";", because another reference
            // may begin in between.
            out += '&';
            ++i;
        }
    }
    return out;
}

void HtmlParser::parseAttributes(HtmlNode& node, std::string_view html, size_t& position)
{
    const size_t size = html.size();
    while (true) {
        while (position < size && isSpace(html[position]))
            ++position;
        // A "/" counts as the end only directly before ">"; elsewhere it is skipped below as a
        // byte that starts no name. readStartTag relies on this to recognise a self-closing tag.
        if (position >= size || html[position] == '>' ||
            (html[position] == '/' && position + 1 < size && html[position + 1] == '>'))
            return;
        const size_t nameStart = position;
        while (position < size && isAttributeNameChar(html[position]))
            ++position;
        if (position == nameStart) {
            ++position; // a byte that starts no name
            continue;
        }
        const std::string name = htmltext::lowerAscii(html.substr(nameStart, position - nameStart));
        while (position < size && isSpace(html[position]))
            ++position;
        std::string_view raw;
        if (position < size && html[position] == '=') {
            ++position;
            while (position < size && isSpace(html[position]))
                ++position;
            if (position < size && (html[position] == '"' || html[position] == '\'')) {
                const char quote = html[position++];
                // Inside quotes a ">" belongs to the value. With no closing quote the value takes
                // all the remaining input.
                const size_t close = html.find(quote, position);
                const size_t end = close == std::string_view::npos ? size : close;
                raw = html.substr(position, end - position);
                position = close == std::string_view::npos ? size : close + 1;
            } else {
                const size_t start = position;
                // An unquoted value ends before "/" as well, so "<br class=a/>" gives "a" and
                // leaves "/>" for the end test above.
                while (position < size && !isSpace(html[position]) && html[position] != '>' && html[position] != '/')
                    ++position;
                raw = html.substr(start, position - start);
            }
        }
        std::string value = decodeEntities(raw);
        if (name == "class") {
            size_t i = 0;
            while (i < value.size()) {
                while (i < value.size() && isSpace(value[i]))
                    ++i;
                const size_t start = i;
                while (i < value.size() && !isSpace(value[i]))
                    ++i;
                if (i > start)
                    node.classes.emplace_back(value.substr(start, i - start));
            }
        }
        // A repeated attribute replaces the earlier value here, whereas the classes of a repeated
        // "class" add up.
        node.attributes[name] = std::move(value);
    }
}

void HtmlParser::closeImpliedElements(std::string_view tag, std::vector<HtmlNodePtr>& stack)
{
    const auto closes = [tag](const std::string& open) {
        if (open == "p")
            return HtmlElements::isParagraphClosingTag(tag);
        if (open == "li")
            return tag == "li";
        if (open == "dt" || open == "dd")
            return tag == "dt" || tag == "dd";
        if (open == "tr")
            return tag == "tr" || tag == "tbody" || tag == "thead" || tag == "tfoot";
        if (open == "th" || open == "td")
            return tag == "th" || tag == "td";
        if (open == "option")
            return tag == "option" || tag == "optgroup";
        if (open == "optgroup")
            return tag == "optgroup";
        return false;
    };
    // Only the top of the stack is examined, so an open "div" inside an "li" keeps that "li" from
    // being closed. With select, optgroup and option open, a new "optgroup" pops option, then
    // optgroup, and stops at select. The size test keeps the root.
    for (int examined = 0; stack.size() > 1 && examined < 32; ++examined) {
        const HtmlNode& top = *stack.back();
        if (top.type != HtmlNodeType::Element || !closes(top.tag))
            return;
        stack.pop_back();
    }
}

HtmlParser::HtmlParser(std::string_view html) : m_html(html) {}

// Each call gets a fresh parser, since run relies on position 0 and empty lists. The nodes hold
// their own copies of the text, so html has to stay valid only during the call.
HtmlNodePtr HtmlParser::parse(std::string_view html) { return HtmlParser(html).run(); }

HtmlNodePtr HtmlParser::run()
{
    m_root = std::make_shared<HtmlNode>();
    m_root->tag = "root";
    m_stack.push_back(m_root);
    const size_t size = m_html.size();
    while (m_position < size) {
        if (m_html[m_position] != '<') {
            readText();
            continue;
        }
        const size_t remaining = size - m_position;
        // The comment test has to precede the "<!" test, which would match comments too and end
        // them at the first ">". The closing mark is searched after the four opening characters,
        // so "<!-->" does not close itself; an unclosed comment takes the rest of the input.
        if (remaining >= 4 && m_html.compare(m_position, 4, "<!--") == 0) {
            const size_t start = m_position + 4;
            const size_t close = m_html.find("-->", start);
            auto node = std::make_shared<HtmlNode>();
            node->type = HtmlNodeType::Comment;
            node->text = m_html.substr(start, (close == std::string_view::npos ? size : close) - start);
            appendNode(node);
            m_position = close == std::string_view::npos ? size : close + 3;
        } else if (remaining >= 3 && m_html[m_position + 1] == '!') {
            const size_t start = m_position + 2;
            const size_t close = m_html.find('>', start);
            auto node = std::make_shared<HtmlNode>();
            node->type = HtmlNodeType::Doctype;
            node->text = m_html.substr(start, (close == std::string_view::npos ? size : close) - start);
            appendNode(node);
            m_position = close == std::string_view::npos ? size : close + 1;
        } else if (remaining >= 2 && m_html[m_position + 1] == '/') {
            readEndTag();
        } else {
            readStartTag();
        }
    }
    // Elements left open are already in the tree, since they were appended when their start tag
    // was read; only the stack lets go of them.
    m_stack.resize(1);
    hoistDeferred();
    return m_root;
}

void HtmlParser::readText()
{
    const size_t size = m_html.size();
    const size_t close = m_html.find('<', m_position);
    const size_t end = close == std::string_view::npos ? size : close;
    const std::string_view run = m_html.substr(m_position, end - m_position);
    m_position = end;

    HtmlNode& parent = *m_stack.back();
    // Here "{{" has no meaning and stays as text. The text is added, not assigned, because a
    // comment can split it into several runs: "<title>a<!--x-->b</title>" ends with "ab".
    if (parent.type == HtmlNodeType::Element && isOwnTextTag(parent.tag)) {
        parent.text += decodeEntities(run);
        return;
    }
    // Expressions are found on the raw text and only the literal pieces are decoded,
    // so text escaped with character references never becomes an expression.
    size_t at = 0;
    while (at < run.size()) {
        // For "a {{ x }} b" this emits "a ", then the expression "x", and goes on at 9 with " b".
        // As the run ends at the first "<", a comparison inside the braces has to be written with
        // "&lt;".
        const size_t open = run.find("{{", at);
        if (open == std::string_view::npos) {
            emitText(decodeEntities(run.substr(at)));
            return;
        }
        if (open > at)
            emitText(decodeEntities(run.substr(at, open - at)));
        const size_t closing = run.find("}}", open + 2);
        if (closing == std::string_view::npos) {
            emitText(decodeEntities(run.substr(open)));
            return;
        }
        // The braces are found before decoding; what they hold is decoded like
        // any text ("a &amp;&amp; b" is "a && b"), then trimmed.
        const std::string decoded = decodeEntities(run.substr(open + 2, closing - open - 2));
        std::string_view expression = decoded;
        while (!expression.empty() && static_cast<unsigned char>(expression.front()) <= 0x20)
            expression.remove_prefix(1);
        while (!expression.empty() && static_cast<unsigned char>(expression.back()) <= 0x20)
            expression.remove_suffix(1);
        if (!expression.empty()) {
            auto node = std::make_shared<HtmlNode>();
            node->type = HtmlNodeType::Text;
            node->isExpression = true;
            node->text = expression;
            appendNode(node);
        }
        at = closing + 2;
    }
}

void HtmlParser::readEndTag()
{
    const size_t size = m_html.size();
    size_t at = m_position + 2;
    const size_t nameStart = at;
    while (at < size && isTagNameChar(m_html[at]))
        ++at;
    const std::string name = htmltext::lowerAscii(m_html.substr(nameStart, at - nameStart));
    const size_t close = m_html.find('>', at);
    m_position = close == std::string_view::npos ? size : close + 1;
    // Closes elements up to and including the nearest open one of that name: with div and b open,
    // "</div>" pops b, then div. If none matches, the pops end at the root, which the size test
    // keeps.
    while (m_stack.size() > 1) {
        const HtmlNodePtr top = m_stack.back();
        m_stack.pop_back();
        if (top->type == HtmlNodeType::Element && top->tag == name)
            break;
    }
}

void HtmlParser::readStartTag()
{
    const size_t size = m_html.size();
    size_t at = m_position + 1;
    const size_t nameStart = at;
    while (at < size && isTagNameChar(m_html[at]))
        ++at;
    const std::string name = htmltext::lowerAscii(m_html.substr(nameStart, at - nameStart));
    // Must come before the element is appended: it changes the top of the stack and with it the
    // parent, so that a second "li" becomes a sibling of the first and not its child.
    closeImpliedElements(name, m_stack);

    auto element = std::make_shared<HtmlNode>();
    element->tag = name;
    while (at < size && isSpace(m_html[at]))
        ++at;
    parseAttributes(*element, m_html, at);
    bool selfClosing = false;
    if (at < size && m_html[at] == '/') {
        selfClosing = true;
        ++at;
    }
    if (at < size && m_html[at] == '>')
        ++at;
    m_position = at;

    // Neither kind goes on the stack, so what follows becomes a sibling; this holds for any tag
    // written with "/>", even "<div/>".
    if (selfClosing || HtmlElements::isVoidTag(name)) {
        appendNode(element);
    } else if (name == "script" || name == "style") {
        // The content is taken raw, with no decoding and no search for tags, so "a<b" in a script
        // stays as it is. The end tag is consumed here too, because the element is not on the
        // stack for readEndTag to pop.
        const std::string endTag = "</" + name + ">";
        const size_t close = m_html.find(endTag, m_position);
        const size_t end = close == std::string_view::npos ? size : close;
        element->text = m_html.substr(m_position, end - m_position);
        m_position = close == std::string_view::npos ? size : close + endTag.size();
        // Directly under the root the element keeps its place; deeper down it leaves its parent
        // and waits for hoistDeferred, which also indexes it.
        if (m_stack.back() == m_root)
            appendNode(element);
        else
            m_deferred.push_back(element);
    } else {
        appendNode(element);
        m_stack.push_back(element);
    }
}

void HtmlParser::emitText(std::string piece)
{
    HtmlNode& parent = *m_stack.back();
    // Tested after decoding, so "&#32;" counts as space; an empty piece counts too and makes no
    // node. Blank text survives only as the tail of a literal text node: in "a{{}} " the space
    // joins "a", while between two elements it is dropped.
    if (isAllSpace(piece)) {
        if (!parent.children.empty()) {
            HtmlNode& last = *parent.children.back();
            if (last.type == HtmlNodeType::Text && !last.isExpression)
                last.text += piece;
        }
        return;
    }
    auto node = std::make_shared<HtmlNode>();
    node->type = HtmlNodeType::Text;
    node->text = std::move(piece);
    appendNode(node);
}

void HtmlParser::appendNode(const HtmlNodePtr& node)
{
    HtmlNode& parent = *m_stack.back();
    // Neighbouring literal texts become one node, and the new node is then discarded. Expressions
    // are not merged, so each keeps its own node.
    if (node->type == HtmlNodeType::Text && !node->isExpression && !parent.children.empty()) {
        HtmlNode& last = *parent.children.back();
        if (last.type == HtmlNodeType::Text && !last.isExpression) {
            last.text += node->text;
            return;
        }
    }
    if (!parent.children.empty()) {
        parent.children.back()->nextSibling = node;
        node->previousSibling = parent.children.back();
    }
    node->parent = m_stack.back();
    parent.children.push_back(node);
    if (node->type == HtmlNodeType::Element)
        m_root->indexElement(node);
}

void HtmlParser::hoistDeferred()
{
    if (m_deferred.empty())
        return;
    // The deferred elements go in front of the root's children in document order;
    // they are indexed from the last to the first.
    std::vector<HtmlNodePtr> children = std::move(m_deferred);
    for (const HtmlNodePtr& node : children) {
        node->previousSibling.reset();
        node->nextSibling.reset();
        node->parent = m_root;
    }
    children.insert(children.end(), m_root->children.begin(), m_root->children.end());
    for (size_t i = 0; i + 1 < children.size(); ++i) {
        children[i]->nextSibling = children[i + 1];
        children[i + 1]->previousSibling = children[i];
    }
    // Has to be counted before the root's list is replaced. With deferred s1 and s2 and one root
    // child r1 the list is s1, s2, r1, so 3 - 1 = 2 and the loop indexes s2, then s1. The old
    // children were indexed by appendNode already.
    const size_t hoisted = children.size() - m_root->children.size();
    m_root->children = std::move(children);
    for (size_t i = hoisted; i-- > 0;)
        m_root->indexElement(m_root->children[i]);
}
