#pragma once
// The paperdoll templates by id (g_paperdolls): extra outfit layers that creatures
// wear. Callers that change a paperdoll for one creature clone the template first.
// Logic thread.
#include <cstdint>
#include <memory>

#include <absl/container/flat_hash_map.h>

#include "game/things/paperdoll.h"

class PaperdollManager
{
public:
    // A new template of a creature-category thing type; null (logged) when the id
    // is taken.
    PaperdollPtr registerPaperdoll(uint16_t id, uint16_t thingId);
    // The template itself with its thing type resolved; null (logged) when there
    // is none or its thing id is beyond the creature types.
    PaperdollPtr getById(uint16_t id);

    // Paperdolls worn by creatures live on.
    void remove(uint16_t id) { m_paperdolls.erase(id); }
    void clear() { m_paperdolls.clear(); }
    size_t getCount() const { return m_paperdolls.size(); }

private:
    absl::flat_hash_map<uint16_t, PaperdollPtr> m_paperdolls;
};

extern PaperdollManager g_paperdolls;
