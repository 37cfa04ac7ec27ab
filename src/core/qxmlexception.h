#pragma once
// The error of the markup: lookups, typed values and syntax. Its text names the
// node's source, or the document and line, where they are known.
#include <memory>
#include <string_view>

#include "core/stdext/exception.h"

class QXMLNode;
class QXMLDocument;

class QXMLException : public stdext::exception
{
public:
    QXMLException(const QXMLNode& node, std::string_view message);
    QXMLException(const std::shared_ptr<const QXMLNode>& node, std::string_view message);
    // A negative line leaves the position out.
    QXMLException(const QXMLDocument* document, std::string_view message, int line);
};
