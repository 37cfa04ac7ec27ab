#pragma once
// An "Effect" node of a particle file: its name, description and a private copy of
// the node, from which every effect of the type builds its systems.
#include <memory>
#include <string>

#include "script/luaobject.h"

class QXMLNode;

class ParticleEffectType : public LuaObject
{
public:
    // Copies the node and reads "name" and "description".
    void load(const std::shared_ptr<QXMLNode>& node);

    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const std::shared_ptr<QXMLNode>& getNode() const { return m_node; }

private:
    std::string m_name;
    std::string m_description;
    std::shared_ptr<QXMLNode> m_node;
};

using ParticleEffectTypePtr = std::shared_ptr<ParticleEffectType>;
