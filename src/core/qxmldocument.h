#pragma once
// A whole QXML file: the root of a parsed or newly built tree, with the table of
// the variables its top level defines.
#include <istream>
#include <string>

#include "core/qxmlnode.h"

class QXMLDocument : public QXMLNode
{
public:
    static QXMLDocumentPtr create();

    // Parses a file of the virtual file system (the resolved path is the source).
    // Throws QXMLException, or the resource manager's error for an unreadable file.
    static QXMLDocumentPtr parse(const std::string& fileName, const QXMLVariables& scope = {});
    // Parses text read from a stream; nodes take "<sourceName>:<line>" as source.
    // Throws QXMLException on a syntax error.
    static QXMLDocumentPtr parse(std::istream& in, const std::string& sourceName, const QXMLVariables& scope = {});

    // Writes the text into the write directory under this name, which becomes the
    // source; false (with the file system's error logged) when it cannot be written.
    bool save(const std::string& fileName);

    // The top-level nodes separated by line feeds, followed by one line feed.
    std::string emit() override;

    QXMLVariables& globalVariables() { return m_globalVariables; }
    const QXMLVariables& globalVariables() const { return m_globalVariables; }

private:
    QXMLVariables m_globalVariables;
};
