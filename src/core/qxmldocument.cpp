/*
 * Connects the document tree to the parser, the emitter and the resource manager. Loading by name
 * resolves the path, reads the file into memory and goes on through the stream overload; saving
 * emits the whole text before it is written.
 */
#include "core/qxmldocument.h"

#include <sstream>

#include "core/qxmlemitter.h"
#include "core/qxmlparser.h"
#include "core/resourcemanager.h"

QXMLDocumentPtr QXMLDocument::create()
{
    return std::make_shared<QXMLDocument>();
}

QXMLDocumentPtr QXMLDocument::parse(std::istream& in, const std::string& sourceName, const QXMLVariables& scope)
{
    QXMLDocumentPtr document = create();
    // Set before parsing, since the parser builds node sources and error texts from it.
    document->setSource(sourceName);
    QXMLParser parser(document, in, scope);
    parser.parse();
    return document;
}

QXMLDocumentPtr QXMLDocument::parse(const std::string& fileName, const QXMLVariables& scope)
{
    const std::string path = g_resources.resolvePath(fileName);
    // A string stream can seek, which the parser needs to step back after a block.
    std::stringstream in;
    g_resources.readFileStream(path, in);
    return parse(in, path, scope);
}

bool QXMLDocument::save(const std::string& fileName)
{
    const std::string text = emit();
    setSource(fileName);
    // A short write or a failed close is a failure too, not a saved file.
    return g_resources.writeFileContents(fileName, text);
}

std::string QXMLDocument::emit()
{
    std::string text = QXMLEmitter::emitNode(*this, -1);
    text += '\n';
    return text;
}
