#pragma once
// A projectile flying in a straight line from one square to another; it lives in
// the missile list of its floor, not on a tile, and a dispatcher event holding it
// takes it off the map when its flight is over. Logic thread.
#include <cstdint>
#include <memory>

#include "game/things/thing.h"

class Missile;
using MissilePtr = std::shared_ptr<Missile>;

class Missile : public Thing
{
public:
    bool isMissile() const override { return true; }
    // The id, or 0 when it is 0 or not below the number of missile types.
    void setId(uint32_t id) override;
    ThingType* getThingType() const override;
    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;

    // Starts the flight from one square to another and schedules the removal at
    // its end (at the next dispatcher pass when the squares are equal).
    void setPath(const Position& from, const Position& to);
    // Stores the direction and chooses the direction sprite.
    void setDirection(Vel::Direction direction);
    Vel::Direction getDirection() const { return m_direction; }
    float getDuration() const { return m_duration; }
    const Point& getDelta() const { return m_delta; }
    uint8_t getSource() const { return m_source; }
    void setSource(uint8_t source) { m_source = source; }
    // The flight's progress 0..1 now (1 without a duration).
    float getFraction() const;

private:
    AnimationTimer m_flightTimer;
    Point m_delta{0, 0};
    float m_duration = 0;
    Vel::Direction m_direction = Vel::InvalidDirection;
    uint8_t m_source = 0;
};
