#pragma once
// Variables of the markup: children whose tag begins with "&" define a name for
// their siblings (those before them included) and all descendants; a value that is
// "$name" is replaced by the name's text. Problems are logged, never thrown, and
// the affected values stay as written.
#include <optional>
#include <string>
#include <string_view>

#include "core/qxmlnode.h"

// Resolves the variables of a tree against a scope. With a document, the
// definitions of this level are also kept in its globalVariables.
void applyQXMLVariables(const QXMLNodePtr& node, const QXMLVariables& scope, QXMLDocument* document = nullptr);

namespace qxml {

struct VariableReference
{
    bool isReference = false;            // the text has the form "$name"
    std::optional<std::string> resolved; // its value, when it could be resolved
};

// Reads a text as a reference against a scope and follows it through variables
// that themselves hold references; loops are refused.
VariableReference resolveVariableReference(std::string_view text, const QXMLVariables& scope);

} // namespace qxml
