#pragma once
// A creature that is a player character.
#include <memory>

#include "game/things/creature.h"

class Player : public Creature
{
public:
    Player() = default;
    explicit Player(uint32_t id) : Creature(id) {}

    bool isPlayer() const override { return true; }

    // The player's own vocation, which the server's player messages send; apart
    // from the creature's vocation number.
    uint8_t getVocation() const { return m_playerVocation; }
    void setVocation(uint8_t vocation) { m_playerVocation = vocation; }

private:
    uint8_t m_playerVocation = 0;
};

using PlayerPtr = std::shared_ptr<Player>;
