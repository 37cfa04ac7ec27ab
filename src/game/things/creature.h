#pragma once
// A creature the server has described: a player, a monster or a non-player
// character. This is the part tiles and the map use: its id, name, whether it
// blocks a square, whether it can be seen, and its walking state. Logic thread.
#include <cstdint>
#include <memory>
#include <string>

#include "game/things/outfit.h"
#include "game/things/position.h"
#include "game/things/thing.h"

class UIWidget;

class Creature : public Thing
{
public:
    Creature() = default;
    explicit Creature(uint32_t id) : m_id(id) {}

    bool isCreature() const override { return true; }
    uint32_t getId() const override { return m_id; }
    void setId(uint32_t id) override { m_id = id; }

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    // Whether other creatures may walk through it (the server says so).
    bool isPassable() const { return m_passable; }
    void setPassable(bool passable) { m_passable = passable; }
    bool isInvisible() const { return m_invisible; }
    void setInvisible(bool invisible) { m_invisible = invisible; }
    // Not invisible, or a player.
    bool canBeSeen() const { return !m_invisible || isPlayer(); }

    // Whether the map took it off its square.
    bool isRemoved() const { return m_removed; }
    void onAppear() override { m_removed = false; }
    void onDisappear() override { m_removed = true; }

    // Walking state, kept by the walk.
    bool isWalking() const { return m_walking; }
    const Position& getLastStepFromPosition() const { return m_lastStepFrom; }
    float getStepProgress() const { return m_stepProgress; }
    void setWalkState(bool walking, const Position& from, float progress)
    {
        m_walking = walking;
        m_lastStepFrom = from;
        m_stepProgress = progress;
    }

    // What it wears and where it looks; plain values until creatures draw.
    const Outfit& getOutfit() const { return m_outfit; }
    void setOutfit(const Outfit& outfit) { m_outfit = outfit; }
    Vel::Direction getDirection() const { return m_direction; }
    void setDirection(Vel::Direction direction) { m_direction = direction; }

    void setWidgetInformation(const std::shared_ptr<UIWidget>& widget) { m_widgetInformation = widget; }
    const std::shared_ptr<UIWidget>& getWidgetInformation() const { return m_widgetInformation; }

private:
    uint32_t m_id = 0;
    std::string m_name;
    Position m_lastStepFrom;
    Outfit m_outfit;
    Vel::Direction m_direction = Vel::South;
    std::shared_ptr<UIWidget> m_widgetInformation;
    float m_stepProgress = 0;
    bool m_passable = false;
    bool m_invisible = false;
    bool m_removed = true;
    bool m_walking = false;
};

using CreaturePtr = std::shared_ptr<Creature>;
