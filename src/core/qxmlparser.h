#pragma once
// Reads QXML text into a document: one node per line, nesting by two spaces per
// level, "key: value", "- item", "[a, b]" lists, "|", "|-" and "|+" blocks, "~"
// for null, whole-line comments ("//", "#"). Each parse keeps its own state only.
#include <istream>
#include <string>
#include <vector>

#include "core/qxmlnode.h"

class QXMLParser
{
public:
    QXMLParser(QXMLDocumentPtr document, std::istream& in, const QXMLVariables& scope);

    // Fills the document, then resolves its variables; throws QXMLException.
    void parse();

private:
    bool getNextLine(std::string& line);
    int getLineDepth(const std::string& line, bool insideBlock = false) const;
    void parseLine(const std::string& line);
    void parseNode(std::string_view text);
    std::string readBlock();

    [[noreturn]] void fail(std::string_view message) const;

    QXMLDocumentPtr m_document;
    std::istream& m_in;
    const QXMLVariables& m_scope;
    int m_currentDepth = 0;
    int m_currentLine = 0;
    // The ancestors of the node that receives the next node, the document first.
    std::vector<QXMLNodePtr> m_parents;
    QXMLNodePtr m_previousNode;
};
