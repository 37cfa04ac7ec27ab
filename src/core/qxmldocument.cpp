#include "core/qxmldocument.h"

#include "core/qxmlemitter.h"
#include "core/qxmlparser.h"

QXMLDocumentPtr QXMLDocument::create()
{
    return std::make_shared<QXMLDocument>();
}

QXMLDocumentPtr QXMLDocument::parse(std::istream& in, const std::string& sourceName, const QXMLVariables& scope)
{
    QXMLDocumentPtr document = create();
    document->setSource(sourceName);
    QXMLParser parser(document, in, scope);
    parser.parse();
    return document;
}

std::string QXMLDocument::emit()
{
    std::string text = QXMLEmitter::emitNode(*this, -1);
    text += '\n';
    return text;
}
