#pragma once
// The start-up context that main hands to the application: the sprite size the
// game configuration has before it is read, and the game layer's draw hooks.
#include <cstdint>
#include <memory>

#include "core/applicationdrawevents.h"

class ApplicationContext
{
public:
    virtual ~ApplicationContext() = default;
};

class GraphicalApplicationContext : public ApplicationContext
{
public:
    GraphicalApplicationContext(uint8_t spriteSize, std::shared_ptr<ApplicationDrawEvents> drawEvents)
        : m_spriteSize(spriteSize), m_drawEvents(std::move(drawEvents)) {}

    uint8_t getSpriteSize() const { return m_spriteSize; }
    const std::shared_ptr<ApplicationDrawEvents>& getDrawEvents() const { return m_drawEvents; }

private:
    uint8_t m_spriteSize;
    std::shared_ptr<ApplicationDrawEvents> m_drawEvents;
};
