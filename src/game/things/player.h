#pragma once
// A creature that is a player character. The session needs only that it is one;
// the rest of a player's state joins with the creatures.
#include <memory>

#include "game/things/creature.h"

class Player : public Creature
{
public:
    Player() = default;
    explicit Player(uint32_t id) : Creature(id) {}

    bool isPlayer() const override { return true; }
};

using PlayerPtr = std::shared_ptr<Player>;
