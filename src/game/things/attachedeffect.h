#pragma once
// A decoration carried by a thing or tile: a thing-type sprite or an image drawn
// around its owner, animated, offset per direction, bouncing, pulsing or fading,
// with its own light and child effects. Always held by a shared pointer.
// Logic thread. The light task draws effects in light-only mode at the same time as
// the map draw; it only reads: the phase, loop and timer bookkeeping belongs to the
// map draw, and the fields it changes there are atomic.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/point.h"
#include "core/size.h"
#include "core/timer.h"
#include "game/things/animationtimer.h"
#include "game/things/light.h"
#include "game/things/outfit.h"
#include "game/things/position.h"
#include "game/things/thingtype.h"
#include "graphics/drawpool.h"
#include "script/luaobject.h"

class AttachedEffect;
class LightView;
class PainterShaderProgram;
class Texture;
using AttachedEffectPtr = std::shared_ptr<AttachedEffect>;

// Whole percentages kept in one byte: the factor times 100, truncated, low 8 bits.
uint8_t percentByte(float factor);

class AttachedEffect : public LuaObject
{
public:
    struct DirectionEntry
    {
        bool onTop = false;
        int32_t x = 0;
        int32_t y = 0;
    };

    // A triangle wave that rises from minimum to minimum + height and falls back.
    struct Wave
    {
        uint8_t minimum = 0;
        uint8_t height = 0;
        uint16_t speed = 0;
        AnimationTimer timer;

        bool isActive() const { return height > 0 && speed > 0; }
        // The wave's value now at a pool scale factor.
        int value(float scaleFactor) const;
    };

    AttachedEffect();

    // A new effect drawing a thing type; null (logged) for an invalid category, id 0
    // or an id beyond the category's table.
    static AttachedEffectPtr create(uint16_t thingId, ThingCategory category);
    // A copy with its timers restarted and its image texture fetched again.
    AttachedEffectPtr clone();

    // Draws the effect and its children at dest in the current pool. Without
    // drawThings only its lights are added to the light view, and nothing of the
    // effect's own state changes.
    void draw(const Point& dest, bool isOnTop, LightView* lightView, bool drawThings = true);

    uint16_t getId() const { return m_id; }
    void setId(uint16_t id) { m_id = id; }
    const std::string& getName() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    float getSpeed() const { return m_speed / 100.0f; }
    void setSpeed(float speed) { m_speed = percentByte(speed); }
    float getOpacity() const { return m_opacity / 100.0f; }
    void setOpacity(float opacity) { m_opacity = percentByte(opacity); }
    uint16_t getDuration() const { return m_duration; }
    void setDuration(uint16_t duration) { m_duration = duration; }
    int8_t getLoop() const { return m_loop.load(std::memory_order_relaxed); }
    void setLoop(int8_t loop) { m_loop.store(loop, std::memory_order_relaxed); }

    bool isHidingOwner() const { return m_hideOwner; }
    void setHideOwner(bool hide) { m_hideOwner = hide; }
    bool isTransform() const { return m_transform; }
    void setTransform(bool transform) { m_transform = transform; }
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimation; }
    void setDisableWalkAnimation(bool disable) { m_disableWalkAnimation = disable; }
    bool isPermanent() const { return m_permanent; }
    void setPermanent(bool permanent) { m_permanent = permanent; }
    bool canDrawOnUI() const { return m_canDrawOnUI; }
    void setCanDrawOnUI(bool can) { m_canDrawOnUI = can; }
    bool isFollowingOwner() const { return m_followOwner; }
    void setFollowOwner(bool follow) { m_followOwner = follow; }

    // On-top and offset of all eight direction entries, or of one (directions
    // beyond 7 are ignored).
    void setOnTop(bool onTop);
    void setOffset(int16_t x, int16_t y);
    void setOnTopByDir(Vel::Direction direction, bool onTop);
    void setDirOffset(Vel::Direction direction, int8_t x, int8_t y, bool onTop = false);
    const DirectionEntry& getDirectionEntry(Vel::Direction direction) const;

    Vel::Direction getDirection() const { return m_direction; }
    // Values above 7 become 7.
    void setDirection(Vel::Direction direction);

    const Size& getSize() const { return m_size; }
    void setSize(const Size& size) { m_size = size; }
    // An unknown shader name clears the shader.
    void setShader(const std::string& name);
    const std::shared_ptr<PainterShaderProgram>& getShader() const { return m_shader; }
    DrawOrder getDrawOrder() const { return m_drawOrder; }
    void setDrawOrder(DrawOrder order) { m_drawOrder = order; }
    const Light& getLight() const { return m_light; }
    void setLight(const Light& light) { m_light = light; }

    void setBounce(uint8_t minimum, uint8_t height, uint16_t speed) { setWave(m_bounce, minimum, height, speed); }
    void setPulse(uint8_t minimum, uint8_t height, uint16_t speed) { setWave(m_pulse, minimum, height, speed); }
    void setFade(uint8_t minimum, uint8_t height, uint16_t speed) { setWave(m_fade, minimum, height, speed); }
    const Wave& getBounce() const { return m_bounce; }
    const Wave& getPulse() const { return m_pulse; }
    const Wave& getFade() const { return m_fade; }

    // Appends a child drawn with this effect; no check, no event.
    void attachEffect(const AttachedEffectPtr& child) { m_children.push_back(child); }
    const std::vector<AttachedEffectPtr>& getChildren() const { return m_children; }

    // Moves the effect by the distance between two squares over its duration.
    void move(const Position& from, const Position& to);
    const Point& getMoveOffset() const { return m_moveOffset; }

    uint16_t getThingId() const { return m_thingId; }
    ThingCategory getCategory() const { return m_category; }
    void setThing(uint16_t thingId, ThingCategory category)
    {
        m_thingId = thingId;
        m_category = category;
    }
    const std::string& getImagePath() const { return m_imagePath; }
    void setImage(std::string path, bool smooth)
    {
        m_imagePath = std::move(path);
        m_smooth = smooth;
    }
    bool isSmooth() const { return m_smooth; }
    const std::shared_ptr<Texture>& getTexture() const { return m_texture; }
    // The outfit a transforming effect saved from its creature.
    const Outfit& getOutfit() const { return m_outfit; }
    void setOutfit(const Outfit& outfit) { m_outfit = outfit; }
    const AnimationTimer& getAnimationTimer() const { return m_animationTimer; }
    uint8_t getLastPhase() const { return m_lastPhase.load(std::memory_order_relaxed); }

private:
    void setWave(Wave& wave, uint8_t minimum, uint8_t height, uint16_t speed);
    // The animation phase now; the map draw's bookkeeping (frame index, timers).
    uint16_t stepPhase(const ThingType* type, int phaseCount);
    void drawChildren(const Point& dest, bool isOnTop, LightView* lightView);

    std::atomic<int8_t> m_loop{-1};
    uint8_t m_speed = 100;
    uint8_t m_opacity = 100;
    std::atomic<uint8_t> m_lastPhase{0};
    DrawOrder m_drawOrder = DrawOrder::THIRD;
    uint16_t m_id = 0;
    uint16_t m_duration = 0;
    uint32_t m_frameIndex = 0;
    bool m_hideOwner = false;
    bool m_transform = false;
    bool m_canDrawOnUI = true;
    bool m_disableWalkAnimation = false;
    bool m_permanent = false;
    bool m_smooth = true;
    bool m_followOwner = false;
    Outfit m_outfit;
    Light m_light;
    uint16_t m_thingId = 0;
    ThingCategory m_category = ThingInvalidCategory;
    Size m_size{-1, -1};
    AnimationTimer m_animationTimer;
    // Frames of an animated image texture step on the steady clock.
    Timer m_frameTimer;
    Vel::Direction m_direction = Vel::North;
    std::array<DirectionEntry, 8> m_directions{};
    std::string m_imagePath;
    Wave m_bounce;
    Wave m_pulse;
    Wave m_fade;
    std::shared_ptr<PainterShaderProgram> m_shader;
    std::shared_ptr<Texture> m_texture;
    std::string m_name;
    std::vector<AttachedEffectPtr> m_children;
    Point m_moveOffset;
};
