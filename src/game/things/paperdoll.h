#pragma once
// An extra outfit layer drawn on a creature: a creature-category thing type with
// its own addons, colours, offsets per direction, priority, opacity, size factor,
// shader and mount rules. Templates live in g_paperdolls; creatures wear copies.
// Logic thread; the creature's light pass draws it in light-only mode at the same
// time as the map draw and then changes nothing.
#include <array>
#include <cstdint>
#include <memory>

#include "core/color.h"
#include "core/point.h"
#include "game/things/animationtimer.h"
#include "game/things/outfit.h"
#include "game/things/position.h"
#include "script/luaobject.h"

class LightView;
class PainterShaderProgram;
class ThingType;
class Paperdoll;
using PaperdollPtr = std::shared_ptr<Paperdoll>;

class Paperdoll : public LuaObject
{
public:
    struct DirectionEntry
    {
        bool onTop = true;
        int32_t x = 0;
        int32_t y = 0;
    };

    Paperdoll() = default;
    Paperdoll(uint16_t id, uint16_t thingId) : m_id(id), m_thingId(thingId) {}

    // A copy of every field, resolved thing type, timer and direction included.
    PaperdollPtr clone() const;

    // Draws the paperdoll at dest in the current pool; without drawThings only its
    // thing type's light goes to the light view.
    void draw(const Point& dest, uint16_t animationPhase, bool mounted, bool onTop, bool drawThings,
              const Color& color, LightView* lightView);

    uint16_t getId() const { return m_id; }
    uint16_t getThingId() const { return m_thingId; }
    // The look resolved from the thing id. Held, so that loading the thing types
    // again never leaves the paperdoll with a destroyed type.
    const ThingType* getThingType() const { return m_thingType.get(); }
    void setThingType(std::shared_ptr<const ThingType> type) { m_thingType = std::move(type); }

    uint8_t getPriority() const { return m_priority; }
    void setPriority(uint8_t priority) { m_priority = priority; }
    float getSpeed() const { return m_speed / 100.0f; }
    void setSpeed(float speed);
    float getOpacity() const { return m_opacity / 100.0f; }
    void setOpacity(float opacity);
    float getSizeFactor() const { return m_sizeFactor; }
    void setSizeFactor(float factor) { m_sizeFactor = factor; }

    // On-top of all eight entries of both tables.
    void setOnTop(bool onTop);
    // Offsets of the four entries of the table, or of the mount table.
    void setOffset(int16_t x, int16_t y);
    void setMountOffset(int16_t x, int16_t y);
    // One entry; directions other than north, east, south and west do nothing.
    void setOnTopByDir(Vel::Direction direction, bool onTop);
    void setMountOnTopByDir(Vel::Direction direction, bool onTop);
    void setDirOffset(Vel::Direction direction, int8_t x, int8_t y, bool onTop = true);
    void setMountDirOffset(Vel::Direction direction, int8_t x, int8_t y, bool onTop = true);
    const DirectionEntry& getDirectionEntry(Vel::Direction direction, bool mounted) const;

    // An unknown shader name clears the shader.
    void setShader(const std::string& name);
    const std::shared_ptr<PainterShaderProgram>& getShader() const { return m_shader; }

    bool canDrawOnUI() const { return m_canDrawOnUI; }
    void setCanDrawOnUI(bool can) { m_canDrawOnUI = can; }
    bool isOnlyAddon() const { return m_onlyAddon; }
    void setOnlyAddon(bool only) { m_onlyAddon = only; }
    bool isUseMountPattern() const { return m_useMountPattern; }
    void setUseMountPattern(bool use) { m_useMountPattern = use; }
    bool isShowOnMount() const { return m_showOnMount; }
    void setShowOnMount(bool show) { m_showOnMount = show; }

    uint32_t getAddons() const { return m_addons; }
    void setAddons(uint32_t addons) { m_addons = addons; }
    void setAddon(uint32_t mask) { m_addons |= mask; }
    void removeAddon(uint32_t mask) { m_addons &= ~mask; }
    // 1 when every bit of the mask is set (a zero mask gives 1), else 0.
    uint32_t hasAddon(uint32_t mask) const { return (m_addons & mask) == mask ? 1 : 0; }

    // Back to the drawing defaults: no only-addon, drawable on the interface, no
    // addons, size factor 1 and every entry on top without offset. Colours, speed,
    // opacity, priority, shader and the mount flags stay.
    void reset();

    void setColor(uint8_t color);
    void setHeadColor(uint8_t color) { m_headColor = color; }
    void setBodyColor(uint8_t color) { m_bodyColor = color; }
    void setLegsColor(uint8_t color) { m_legsColor = color; }
    void setFeetColor(uint8_t color) { m_feetColor = color; }
    uint8_t getHeadColor() const { return m_headColor; }
    uint8_t getBodyColor() const { return m_bodyColor; }
    uint8_t getLegsColor() const { return m_legsColor; }
    uint8_t getFeetColor() const { return m_feetColor; }
    void setColorByOutfit(const Outfit& outfit);

    Vel::Direction getDirection() const { return m_direction; }
    void setDirection(Vel::Direction direction) { m_direction = direction; }
    AnimationTimer& getAnimationTimer() { return m_animationTimer; }

private:
    // The sprite phase when the creature gives none (map draw only).
    uint16_t currentPhase(const ThingType& type);
    // The type drawn: the resolved one while the store still holds it, else the
    // one that now holds the thing id (the types were loaded again); null when the
    // look is unresolved or the id no longer has a type.
    const ThingType* drawnType() const;

    uint8_t m_priority = 1;
    uint8_t m_headColor = 0;
    uint8_t m_bodyColor = 0;
    uint8_t m_legsColor = 0;
    uint8_t m_feetColor = 0;
    uint8_t m_speed = 100;
    uint8_t m_opacity = 100;
    uint16_t m_id = 0;
    uint16_t m_thingId = 0;
    uint32_t m_addons = 0;
    bool m_onlyAddon = false;
    bool m_canDrawOnUI = true;
    bool m_useMountPattern = false;
    bool m_showOnMount = true;
    std::shared_ptr<const ThingType> m_thingType;
    float m_sizeFactor = 1.0f;
    AnimationTimer m_animationTimer;
    Vel::Direction m_direction = Vel::North;
    std::array<DirectionEntry, 4> m_directions{};
    std::array<DirectionEntry, 4> m_mountDirections{};
    std::shared_ptr<PainterShaderProgram> m_shader;
};
