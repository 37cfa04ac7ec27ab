#pragma once
// Writes QXML text for a node tree so that the parser reads it back. Stateless.
#include <string>

class QXMLNode;

namespace QXMLEmitter {

// The node's own line (when depth >= 0) followed by its subtree; a negative depth
// writes only the children, at top level.
std::string emitNode(const QXMLNode& node, int depth);
void emitNode(std::string& out, const QXMLNode& node, int depth);

} // namespace QXMLEmitter
