/*
 * Composes error texts of the form QXML error in 'source': message. The node constructors build
 * the text first and pass it to the base class, while the document constructor writes m_what
 * itself and can add a line number.
 */
#include "core/qxmlexception.h"

#include "core/qxmldocument.h"
#include "core/qxmlnode.h"

namespace {
std::string composeNodeMessage(const QXMLNode* node, std::string_view message)
{
    std::string text = "QXML error";
    if (node && !node->source().empty()) {
        text += " in '";
        text += node->source();
        text += "'";
    }
    text += ": ";
    text += message;
    return text;
}
} // namespace

QXMLException::QXMLException(const QXMLNode& node, std::string_view message)
    : stdext::exception(composeNodeMessage(&node, message))
{
}

QXMLException::QXMLException(const std::shared_ptr<const QXMLNode>& node, std::string_view message)
    : stdext::exception(composeNodeMessage(node.get(), message))
{
}

QXMLException::QXMLException(const QXMLDocument* document, std::string_view message, int line)
{
    m_what = "QXML error";
    if (document && !document->source().empty()) {
        m_what += " in '";
        m_what += document->source();
        m_what += "'";
        // Given only next to a source name. Node errors need no line of their own, since the
        // parser stores name and line together in a node's source.
        if (line >= 0)
            m_what += " at line " + std::to_string(line);
    }
    m_what += ": ";
    m_what += message;
}
