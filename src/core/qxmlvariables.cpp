#include "core/qxmlvariables.h"

#include <unordered_set>

#include "core/logger.h"
#include "core/qxmldocument.h"
#include "core/qxmltext.h"

namespace qxml {

namespace {

// The name a reference text names: after the "$", without one leading "&", trimmed.
std::string referenceName(std::string_view text)
{
    std::string_view name = text.substr(1);
    if (!name.empty() && name.front() == '&')
        name.remove_prefix(1);
    return trim(name);
}

// Follows the chain of references one name at a time, never by recursion: a file
// may chain thousands of variables. Each name is looked up once per resolution, so a
// chain costs time linear in its length; one met again is a cycle.
std::optional<std::string> resolveName(std::string name, const QXMLVariables& scope)
{
    std::unordered_set<std::string> inProgress;
    for (;;) {
        if (name.empty()) {
            g_logger.error("Undefined QXML variable: {}", name);
            return std::nullopt;
        }
        if (inProgress.contains(name)) {
            g_logger.error("Circular QXML variable reference: {}", name);
            return std::nullopt;
        }
        const auto it = scope.find(name);
        if (it == scope.end()) {
            g_logger.error("Undefined QXML variable: {}", name);
            return std::nullopt;
        }
        std::string text = unquoteVariable(it->second);
        if (text.empty() || text.front() != '$')
            return text;
        inProgress.insert(std::move(name));
        name = referenceName(text);
    }
}

} // namespace

VariableReference resolveVariableReference(std::string_view text, const QXMLVariables& scope)
{
    VariableReference reference;
    const std::string_view trimmed = trimView(text);
    if (trimmed.empty() || trimmed.front() != '$')
        return reference;
    const std::string name = referenceName(trimmed);
    if (name.empty())
        return reference;
    reference.isReference = true;
    if (!scope.contains(name)) {
        g_logger.error("Undefined QXML variable: {}", name);
        return reference;
    }
    reference.resolved = resolveName(name, scope);
    return reference;
}

} // namespace qxml

void applyQXMLVariables(const QXMLNodePtr& node, const QXMLVariables& scope, QXMLDocument* document)
{
    if (!node)
        return;
    // The tree's shape does not change here, so the list is walked in place.
    const QXMLNodeList& children = node->allChildren();

    // The given scope is copied only once this level defines something.
    std::optional<QXMLVariables> local;
    auto current = [&]() -> const QXMLVariables& { return local ? *local : scope; };
    auto record = [&](const std::string& name, const std::string& text) {
        if (!local)
            local = scope;
        (*local)[name] = text;
    };

    for (const auto& definition : children) {
        const std::string& tag = definition->tag();
        if (definition->isNull() || tag.empty() || tag.front() != '&')
            continue;
        const std::string name = qxml::trim(std::string_view(tag).substr(1));
        if (name.empty()) {
            g_logger.error("Malformed QXML variable: {}", tag);
            definition->setUnique(true);
            continue;
        }
        std::string text = qxml::unquoteVariable(definition->rawValue());
        const qxml::VariableReference reference = qxml::resolveVariableReference(text, current());
        definition->setUnique(true);
        if (reference.isReference && !reference.resolved) {
            record(name, text);
            continue;
        }
        if (reference.resolved)
            text = *reference.resolved;
        record(name, text);
        if (document) {
            auto& globals = document->globalVariables();
            if (globals.contains(name))
                g_logger.warning("Overriding global QXML variable: {}", name);
            globals[name] = text;
        }
    }

    for (const auto& child : children) {
        if (child->isNull())
            continue;
        const std::string& tag = child->tag();
        if (tag.empty() || tag.front() != '&') {
            const qxml::VariableReference reference = qxml::resolveVariableReference(child->rawValue(), current());
            if (reference.resolved)
                child->setValue(qxml::unquoteVariable(*reference.resolved));
        }
        applyQXMLVariables(child, current(), nullptr);
    }
}
