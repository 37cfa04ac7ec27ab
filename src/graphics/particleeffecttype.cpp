/*
 * Keeps a clone of an effect's node and picks out its name and description; a repeated key leaves
 * its last value.
 */
#include "graphics/particleeffecttype.h"

#include "core/qxmlnode.h"

void ParticleEffectType::load(const std::shared_ptr<QXMLNode>& node)
{
    m_node = node->clone();
    for (const auto& child : node->allChildren()) {
        if (!child || child->isNull())
            continue;
        if (child->tag() == "name")
            m_name = child->value();
        else if (child->tag() == "description")
            m_description = child->value();
    }
}
