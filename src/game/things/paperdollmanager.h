#pragma once
// The paperdoll templates by id (g_paperdolls): extra outfit layers that creatures
// wear. Logic thread.
#include <cstdint>
#include <memory>

#include <absl/container/flat_hash_map.h>

class Paperdoll;

class PaperdollManager
{
public:
    // Forgets every template; paperdolls worn by creatures live on.
    void clear() { m_paperdolls.clear(); }
    size_t getCount() const { return m_paperdolls.size(); }

private:
    absl::flat_hash_map<uint16_t, std::shared_ptr<Paperdoll>> m_paperdolls;
};

extern PaperdollManager g_paperdolls;
