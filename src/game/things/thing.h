#pragma once
// Anything that stands on a map square or in a container: items, creatures,
// effects and missiles. Held by a shared pointer. Logic thread.
#include <cstdint>
#include <memory>

#include "game/things/attachableobject.h"
#include "game/things/position.h"

class Thing : public AttachableObject
{
public:
    LuaObjectPtr asLuaObject() override { return shared_from_this(); }
    bool isThing() const override { return true; }
    virtual bool isItem() const { return false; }

    // The thing-type id.
    virtual uint32_t getId() const { return m_clientId; }

    const Position& getPosition() const { return m_position; }
    // Stores the position and calls the position-change hook with the new and the
    // old one.
    void setPosition(const Position& position);
    virtual void onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/) {}

protected:
    uint16_t m_clientId = 0;
    Position m_position;
};

using ThingPtr = std::shared_ptr<Thing>;
