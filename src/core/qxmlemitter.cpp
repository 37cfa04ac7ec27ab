/*
 * Turns a node tree into indented text by recursion, two spaces per level. The string overload
 * reserves an estimated size, then one buffer passes through the whole tree and each node appends
 * its own line before its children. Line feeds are written in front of a line, not behind it.
 */
#include "core/qxmlemitter.h"

#include "core/qxmlnode.h"

namespace QXMLEmitter {

namespace {
void writeValue(std::string& out, const std::string& value, int depth)
{
    if (value.find('\n') == std::string::npos) {
        out += value;
        return;
    }
    // A multi-line value becomes a block whose marker keeps its trailing line feeds.
    if (value.size() >= 2 && value.ends_with("\n\n"))
        out += "|+";
    else if (value.ends_with('\n'))
        out += '|';
    else
        out += "|-";

    // Block lines sit one level below their node: at depth 0, "a\nb" becomes |- and then a and b
    // on lines of their own, each behind two spaces.
    const std::string indent(static_cast<size_t>(2 * (depth + 1)), ' ');
    size_t start = 0;
    while (start < value.size()) {
        size_t end = value.find('\n', start);
        if (end == std::string::npos)
            end = value.size();
        out += '\n';
        out += indent;
        out.append(value, start, end - start);
        start = end + 1;
    }
}
// Close to the written size, so the text grows into one allocation.
size_t estimateSize(const QXMLNode& node, int depth)
{
    size_t size = static_cast<size_t>(depth > 0 ? 2 * depth : 0) + node.tag().size() + node.rawValue().size() + 4;
    for (const auto& child : node.allChildren())
        size += estimateSize(*child, depth + 1);
    return size;
}
} // namespace

void emitNode(std::string& out, const QXMLNode& node, int depth)
{
    if (depth >= 0) {
        out.append(static_cast<size_t>(2 * depth), ' ');
        if (!node.tag().empty()) {
            out += node.tag();
            // A unique node keeps its colon even without a value, because the parser derives the
            // flag from it.
            if (!node.rawValue().empty() || node.isUnique() || node.isNull())
                out += ':';
        } else {
            out += '-';
        }
        if (node.isNull()) {
            out += " ~";
        } else if (!node.rawValue().empty()) {
            out += ' ';
            // value() has already turned a quoted \n escape into a line feed, so such text comes
            // out as a block.
            writeValue(out, node.value(), depth);
        }
    }
    bool first = true;
    for (const auto& child : node.allChildren()) {
        // At negative depth the first child starts the text, so no line feed goes before it.
        if (!(first && depth < 0))
            out += '\n';
        first = false;
        emitNode(out, *child, depth + 1);
    }
}

std::string emitNode(const QXMLNode& node, int depth)
{
    std::string out;
    out.reserve(estimateSize(node, depth) + 1);
    emitNode(out, node, depth);
    return out;
}

} // namespace QXMLEmitter
