#pragma once
// The attached-effect templates by id (g_attachedEffects). Scripts and the server
// messages that attach effects by id take fresh copies. Logic thread.
#include <cstdint>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "game/things/attachedeffect.h"

class AttachedEffectManager
{
public:
    // A template drawing a thing type (the id is not checked here); null (logged)
    // when the id is taken.
    AttachedEffectPtr registerByThing(uint16_t id, const std::string& name, uint16_t thingId, ThingCategory category);
    // A template drawing an image ("png" when the path has no type); null (logged)
    // when the id is taken or the file does not exist. The texture is loaded by
    // the copies only.
    AttachedEffectPtr registerByImage(uint16_t id, const std::string& name, const std::string& path, bool smooth);
    // A copy of the template, or null (logged) when there is none or its thing id
    // is beyond its category's table.
    AttachedEffectPtr getById(uint16_t id);

    // Effects already handed out live on with their holders.
    void remove(uint16_t id) { m_effects.erase(id); }
    void clear() { m_effects.clear(); }
    size_t getCount() const { return m_effects.size(); }

private:
    absl::flat_hash_map<uint16_t, AttachedEffectPtr> m_effects;
};

extern AttachedEffectManager g_attachedEffects;
