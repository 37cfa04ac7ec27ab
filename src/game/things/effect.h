#pragma once
// A magic effect shown on a map square for the length of its animation (or for
// ever when permanent). The tile starts it when it takes it; a dispatcher event
// holding it takes it off the map when its time is over. Logic thread.
#include <cstdint>
#include <memory>

#include "core/scheduledevent.h"
#include "game/things/thing.h"

class Effect;
using EffectPtr = std::shared_ptr<Effect>;

class Effect : public Thing
{
public:
    // The feature under which effects follow their idle animation.
    static constexpr size_t IdleAnimationFeature = 59;

    bool isEffect() const override { return true; }
    // Only ids 1 to the number of effect types - 1 are taken; others are ignored.
    void setId(uint32_t id) override;
    ThingType* getThingType() const override;
    // Nothing for id 0; else the position and the patterns from it.
    void setPosition(const Position& position, uint8_t stackPos = 0) override;
    // Computes the lifetime, restarts the animation and, unless permanent,
    // schedules the removal from the map.
    void onAppear() override;
    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;

    void setPermanent(bool permanent) { m_permanent = permanent; }
    bool isPermanent() const { return m_permanent; }
    uint16_t getDuration() const { return m_duration; }
    uint16_t getStartDelay() const { return m_startDelay; }
    void setStartDelay(uint16_t delay) { m_startDelay = delay; }
    uint8_t getSource() const { return m_source; }
    void setSource(uint8_t source) { m_source = source; }
    const AnimationTimer& getAnimationTimer() const { return m_animationTimer; }
    // The phase to draw now; -1 when the effect shows nothing.
    int getCurrentPhase();

private:
    AnimationTimer m_animationTimer;
    uint16_t m_duration = 0;
    uint16_t m_startDelay = 0;
    uint8_t m_source = 0;
    bool m_permanent = false;
};
