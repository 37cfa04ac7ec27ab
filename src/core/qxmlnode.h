#pragma once
// A node of the QXML markup: tag, value as written, source, children and the unique
// and null flags. Trees carry no locks: one thread builds, changes and reads a tree
// at a time (as a rule the logic thread).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/color.h"
#include "core/point.h"
#include "core/rect.h"
#include "core/size.h"

class QXMLNode;
class QXMLDocument;
using QXMLNodePtr = std::shared_ptr<QXMLNode>;
using QXMLDocumentPtr = std::shared_ptr<QXMLDocument>;
using QXMLNodeList = std::vector<QXMLNodePtr>;
// Variable scope: name to value text.
using QXMLVariables = std::unordered_map<std::string, std::string>;

class QXMLNode : public std::enable_shared_from_this<QXMLNode>
{
public:
    QXMLNode() = default;
    QXMLNode(const QXMLNode&) = delete;
    QXMLNode& operator=(const QXMLNode&) = delete;
    virtual ~QXMLNode() = default;

    static QXMLNodePtr create();

    // The node's text and its subtree, starting at depth 0.
    virtual std::string emit();

    const std::string& tag() const { return m_tag; }
    void setTag(std::string tag) { m_tag = std::move(tag); }
    const std::string& source() const { return m_source; }
    void setSource(std::string source) { m_source = std::move(source); }

    // The value as written: quotes and backslash escapes kept.
    const std::string& rawValue() const { return m_value; }
    void setValue(std::string value) { m_value = std::move(value); }
    bool hasValue() const { return !m_value.empty(); }
    // The value without enclosing double quotes and with its escapes replaced.
    std::string value() const;
    // The raw value converted to T; a text that does not convert throws QXMLException.
    template<typename T>
    T value() const;

    bool isUnique() const { return m_unique; }
    void setUnique(bool unique) { m_unique = unique; }
    bool isNull() const { return m_null; }
    void setNull(bool null) { m_null = null; }

    // Children that are not null, in order.
    QXMLNodeList children() const;
    bool hasChildren() const;
    // Every child, null ones included.
    const QXMLNodeList& allChildren() const { return m_children; }
    size_t size() const { return m_children.size(); }

    // The first non-null child with exactly this tag, or empty.
    QXMLNodePtr get(std::string_view tag) const;
    // As get; a missing child throws QXMLException.
    QXMLNodePtr at(std::string_view tag) const;
    std::string childValueOr(std::string_view tag, std::string_view def) const;
    template<typename T>
    T childValueOr(std::string_view tag, const std::type_identity_t<T>& def) const
    {
        const QXMLNodePtr child = get(tag);
        return child ? child->value<T>() : def;
    }

    // Appends, or replaces/merges with a sibling of the same tag when either is unique.
    void addChild(const QXMLNodePtr& child);
    void appendValue(std::string rawValue);
    // Takes out this one child; false when it is not a child of this node.
    bool removeChild(const QXMLNodePtr& child);
    void clearChildren() { m_children.clear(); }

    // Clones of M's children are added by the addChild rules; then M's tag and source
    // are taken.
    void merge(const QXMLNodePtr& other);
    QXMLNodePtr clone() const;

protected:
    void copyFieldsTo(QXMLNode& target) const;

private:
    QXMLNodeList m_children;
    std::string m_tag;
    std::string m_value;
    std::string m_source;
    bool m_unique = false;
    bool m_null = false;
};

// Conversions of the raw value; the failure text names the type as listed in qxmlnode.cpp.
template<> int QXMLNode::value<int>() const;
template<> bool QXMLNode::value<bool>() const;
template<> double QXMLNode::value<double>() const;
template<> float QXMLNode::value<float>() const;
template<> uint16_t QXMLNode::value<uint16_t>() const;
template<> uint32_t QXMLNode::value<uint32_t>() const;
// Geometry and colour by the stream rule: leading white space allowed, nothing
// after the last number. A rectangle is written x, y, width, height.
template<> TSize<int> QXMLNode::value<TSize<int>>() const;
template<> TPoint<int> QXMLNode::value<TPoint<int>>() const;
template<> TPoint<float> QXMLNode::value<TPoint<float>>() const;
template<> TRect<int> QXMLNode::value<TRect<int>>() const;
// Errors raised inside the colour parser reach the caller unchanged.
template<> Color QXMLNode::value<Color>() const;
