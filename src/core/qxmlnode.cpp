/*
 * Stores and edits the markup tree and converts its values. The text is kept as written: value()
 * strips quotes and escapes, while the typed readers work on the raw text. Lookups pass over null
 * children, but addChild, merge and clone treat them like the others, so a null node can replace a
 * sibling. Clashes between equal tags are settled in addChild; merge and clone add their copies
 * through it, and it calls them in turn when two subtrees have to be joined.
 */
#include "core/qxmlnode.h"

#include <algorithm>
#include <charconv>

#include "core/qxmlemitter.h"
#include "core/qxmlexception.h"
#include "core/stdext/cast.h"

namespace {

// One escape pass: every occurrence of the two-character escape becomes the
// replacement, scanning on after each replacement.
std::string replaceEscape(const std::string& text, char escaped, char replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == escaped) {
            out += replacement;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Marked noreturn so that value<bool> can end in this call without a return.
[[noreturn]] void throwCastFailure(const QXMLNode& node, std::string_view typeName)
{
    throw QXMLException(node, fmt::format("failed to cast node value '{}' to type '{}'", node.rawValue(), typeName));
}

// Digits only, for the unsigned readers (the signed rule with no minus); empty
// reads as 0.
template<typename T>
bool readUnsigned(std::string_view text, T& out)
{
    // Covers the whole text, so signs, spaces and quotes are refused. For uint16_t, 65535 passes,
    // while 70000 gets past this test and fails in from_chars.
    if (text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    if (text.empty()) {
        out = 0;
        return true;
    }
    // Out-of-range numbers are refused rather than wrapped.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

QXMLNodePtr QXMLNode::create()
{
    return std::make_shared<QXMLNode>();
}

std::string QXMLNode::emit()
{
    return QXMLEmitter::emitNode(*this, 0);
}

std::string QXMLNode::value() const
{
    // Text without both quotes comes back unchanged, backslashes included. A lone quote character
    // is its own front and back, so it passes this test and the size check below makes it an empty
    // string.
    if (m_value.empty() || m_value.front() != '"' || m_value.back() != '"')
        return m_value;
    std::string text = m_value.size() >= 2 ? m_value.substr(1, m_value.size() - 2) : std::string();
    text = replaceEscape(text, '\\', '\\');
    text = replaceEscape(text, '"', '"');
    text = replaceEscape(text, 't', '\t');
    text = replaceEscape(text, 'n', '\n');
    text = replaceEscape(text, '\'', '\'');
    return text;
}

template<>
int QXMLNode::value<int>() const
{
    int32_t result = 0;
    if (!stdext::try_cast(m_value, result))
        throwCastFailure(*this, "int");
    return result;
}

template<>
uint16_t QXMLNode::value<uint16_t>() const
{
    uint16_t result = 0;
    if (!readUnsigned(m_value, result))
        throwCastFailure(*this, "unsigned short");
    return result;
}

template<>
uint32_t QXMLNode::value<uint32_t>() const
{
    uint32_t result = 0;
    if (!readUnsigned(m_value, result))
        throwCastFailure(*this, "unsigned int");
    return result;
}

template<>
bool QXMLNode::value<bool>() const
{
    if (m_value == "true")
        return true;
    if (m_value == "false")
        return false;
    throwCastFailure(*this, "bool");
}

template<>
double QXMLNode::value<double>() const
{
    double result = 0.0;
    if (!stdext::try_cast(m_value, result))
        throwCastFailure(*this, "double");
    return result;
}

template<>
float QXMLNode::value<float>() const
{
    double result = 0.0;
    if (!stdext::try_cast(m_value, result))
        throwCastFailure(*this, "float");
    return static_cast<float>(result);
}

template<>
TSize<int> QXMLNode::value<TSize<int>>() const
{
    TSize<int> result;
    if (!stdext::try_cast(m_value, result))
        throwCastFailure(*this, "class TSize<int>");
    return result;
}

template<>
TPoint<int> QXMLNode::value<TPoint<int>>() const
{
    TPoint<int> result;
    if (!stdext::try_cast(m_value, result))
        throwCastFailure(*this, "class TPoint<int>");
    return result;
}

template<>
TPoint<float> QXMLNode::value<TPoint<float>>() const
{
    TPoint<float> result;
    if (!stdext::stream_cast(m_value, result))
        throwCastFailure(*this, "class TPoint<float>");
    return result;
}

template<>
TRect<int> QXMLNode::value<TRect<int>>() const
{
    TRect<int> result;
    if (!stdext::parse_rect(m_value, result))
        throwCastFailure(*this, "class TRect<int>");
    return result;
}

template<>
Color QXMLNode::value<Color>() const
{
    // The stream form, not stdext::try_cast: the parser's own errors must reach the
    // caller.
    Color result;
    if (!stdext::stream_cast(m_value, result))
        throwCastFailure(*this, "class Color");
    return result;
}

QXMLNodeList QXMLNode::children() const
{
    // The list is a copy that shares the nodes, so a caller may add or remove children of this
    // node while walking it.
    QXMLNodeList list;
    list.reserve(m_children.size());
    for (const auto& child : m_children) {
        if (!child->m_null)
            list.push_back(child);
    }
    return list;
}

bool QXMLNode::hasChildren() const
{
    // Agrees with children(), not with size(): a node whose children are all null counts as having
    // none.
    return std::any_of(m_children.begin(), m_children.end(), [](const QXMLNodePtr& c) { return !c->m_null; });
}

QXMLNodePtr QXMLNode::get(std::string_view tag) const
{
    // Because null children are skipped, a tag set to ~ looks missing: at() throws and
    // childValueOr gives its default.
    for (const auto& child : m_children) {
        if (!child->m_null && child->m_tag == tag)
            return child;
    }
    return nullptr;
}

QXMLNodePtr QXMLNode::at(std::string_view tag) const
{
    QXMLNodePtr child = get(tag);
    if (!child)
        throw QXMLException(*this, fmt::format("child node with tag '{}' not found", tag));
    return child;
}

std::string QXMLNode::childValueOr(std::string_view tag, std::string_view def) const
{
    const QXMLNodePtr child = get(tag);
    // def stands in for a missing child only; a child with an empty value gives an empty string.
    return child ? child->value() : std::string(def);
}

void QXMLNode::addChild(const QXMLNodePtr& child)
{
    if (!child || child.get() == this)
        return;
    // Untagged nodes are list items and may repeat, so they are appended without a search.
    if (child->m_tag.empty()) {
        m_children.push_back(child);
        return;
    }

    // Two plain nodes of one tag stand side by side; the flag on either of them is enough to start
    // a replacement. Null siblings are searched too.
    const auto found = std::find_if(m_children.begin(), m_children.end(), [&](const QXMLNodePtr& e) {
        return e->m_tag == child->m_tag && (e->m_unique || child->m_unique);
    });
    if (found == m_children.end()) {
        m_children.push_back(child);
        return;
    }
    const QXMLNodePtr existing = *found;
    if (existing == child)
        return; // already in place: adding it again changes nothing

    child->m_unique = true;
    // If either side has no non-null children, the new node simply replaces the old one, whose
    // value and children go with it.
    if (existing->hasChildren() && child->hasChildren()) {
        // Both carry subtrees: the new node takes the old one's value and both sets
        // of children, its own replacing the old ones by the same rules.
        const QXMLNodePtr merged = existing->clone();
        // Works on a clone, so the old node stays intact for others that hold it. copyFieldsTo
        // then gives the caller's node the old value with the new tag and source.
        merged->merge(child);
        merged->copyFieldsTo(*child);
        QXMLNodeList mergedChildren = std::move(merged->m_children);
        child->m_children.clear();
        for (const auto& c : mergedChildren)
            child->addChild(c); // the merged children are fresh copies already
    }

    // The new node takes the place of the first match, and every other sibling with its tag goes,
    // unique or not: a, b, a plus a unique a leaves a, b.
    const size_t position = static_cast<size_t>(found - m_children.begin());
    QXMLNodeList result;
    result.reserve(m_children.size() + 1);
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (i == position)
            result.push_back(child);
        if (m_children[i]->m_tag != child->m_tag)
            result.push_back(m_children[i]);
    }
    m_children = std::move(result);
}

void QXMLNode::appendValue(std::string rawValue)
{
    QXMLNodePtr item = create();
    item->m_value = std::move(rawValue);
    addChild(item);
}

bool QXMLNode::removeChild(const QXMLNodePtr& child)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return false;
    m_children.erase(it);
    return true;
}

void QXMLNode::merge(const QXMLNodePtr& other)
{
    if (!other)
        return;
    const QXMLNodeList theirs = other->m_children; // a copy: other may be this node
    // Clones keep the two trees apart, so a later change in one does not reach the other. This
    // node's value and flags stay as they were.
    for (const auto& c : theirs)
        addChild(c->clone());
    m_tag = other->m_tag;
    m_source = other->m_source;
}

QXMLNodePtr QXMLNode::clone() const
{
    // Makes a plain QXMLNode even for a QXMLDocument, whose variable table is not copied.
    QXMLNodePtr copy = create();
    copyFieldsTo(*copy);
    for (const auto& c : m_children)
        copy->addChild(c->clone());
    return copy;
}

void QXMLNode::copyFieldsTo(QXMLNode& target) const
{
    // Children are left to the caller: clone adds copies, and addChild refills the list after its
    // merge.
    target.m_tag = m_tag;
    target.m_value = m_value;
    target.m_unique = m_unique;
    target.m_null = m_null;
    target.m_source = m_source;
}
