#pragma once
// Anything that stands on a map square or in a container: items, creatures,
// effects and missiles. Knows its type id, position, place in its tile's stack,
// sprite pattern, mark and highlight colours, scale animation, shader and whether
// it animates; questions about its kind go to its thing type. Held by a shared
// pointer. Changed on the logic thread; drawn by the map pass and the interface
// pass, which read it only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/point.h"
#include "game/things/animationtimer.h"
#include "game/things/attachableobject.h"
#include "game/things/light.h"
#include "game/things/marketdata.h"
#include "game/things/position.h"
#include "game/things/thingtype.h"

class Container;
class LightView;
class Tile;

class Thing : public AttachableObject
{
public:
    // Every thing made and destroyed is counted in the statistics.
    Thing();
    Thing(const Thing&) = delete;
    Thing& operator=(const Thing&) = delete;
    ~Thing() override;

    LuaObjectPtr asLuaObject() override { return shared_from_this(); }
    bool isThing() const override { return true; }

    // Draws the thing at a map point; drawThings off adds only its light.
    virtual void draw(const Point& /*dest*/, bool /*drawThings*/ = true, LightView* /*lightView*/ = nullptr) {}
    virtual void drawLightSource(const Point& /*dest*/, LightView* /*lightView*/) {}

    // The thing-type id (creatures answer their creature id).
    virtual uint32_t getId() const { return m_clientId; }
    virtual void setId(uint32_t id) { m_clientId = static_cast<uint16_t>(id); }

    virtual Position getPosition() const { return m_position; }
    // Stores the position and calls the position-change hook with the new and the
    // old one; the same position changes nothing. The stack position, when given
    // (0 or more), is stored too.
    virtual void setPosition(const Position& position, uint8_t stackPos = 0);
    virtual void onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/) {}
    virtual void onAppear() {}
    virtual void onDisappear() {}

    // The index in its tile's stack, or the slot inside a container; -1 (with an
    // error line) while unknown.
    int getStackPos() const;
    void setStackPos(int8_t stackPos) { m_stackPos = stackPos; }
    int8_t getStackPosField() const { return m_stackPos; }
    // 0 ground (and old splashes), 1 border, 2 on-bottom, 3 on-top, 4 creature, 5 rest.
    int getStackPriority() const;

    std::shared_ptr<Tile> getTile() const;
    std::shared_ptr<Container> getParentContainer() const;

    virtual ThingType* getThingType() const { return nullptr; }

    virtual bool isItem() const { return false; }
    virtual bool isEffect() const { return false; }
    virtual bool isMissile() const { return false; }
    virtual bool isCreature() const { return false; }
    virtual bool isNpc() const { return false; }
    virtual bool isMonster() const { return false; }
    virtual bool isPlayer() const { return false; }
    virtual bool isLocalPlayer() const { return false; }

    // ---- Type questions: false or 0 without a type ----
    bool isGround() const;
    bool isGroundBorder() const;
    bool isOnBottom() const;
    bool isOnTop() const;
    // None of ground, border, on-bottom, on-top, and not a creature.
    bool isOrdinaryItem() const;
    bool isOneTileGround() const;
    bool isOneTileGroundBorder() const;
    bool isContainer() const { return typeFlag(&ThingType::isContainer); }
    bool isStackable() const { return typeFlag(&ThingType::isStackable); }
    bool isFluidContainer() const { return typeFlag(&ThingType::isFluidContainer); }
    bool isForceUse() const { return typeFlag(&ThingType::isForceUse); }
    bool isMultiUse() const { return typeFlag(&ThingType::isMultiUse); }
    bool isNotMoveable() const { return typeFlag(&ThingType::isNotMoveable); }
    bool isPickupable() const { return typeFlag(&ThingType::isPickupable); }
    bool isHookSouth() const { return typeFlag(&ThingType::isHookSouth); }
    bool isRotateable() const { return typeFlag(&ThingType::isRotateable); }
    bool isTranslucent() const { return typeFlag(&ThingType::isTranslucent); }
    bool isLyingCorpse() const { return typeFlag(&ThingType::isLyingCorpse); }
    bool isFullGround() const { return typeFlag(&ThingType::isFullGround); }
    bool isIgnoreLook() const { return typeFlag(&ThingType::isIgnoreLook); }
    bool isUsable() const { return typeFlag(&ThingType::isUsable); }
    bool isMarketable() const { return typeFlag(&ThingType::isMarketable); }
    bool isWrapable() const { return typeFlag(&ThingType::isWrapable); }
    bool isUnwrapable() const { return typeFlag(&ThingType::isUnwrapable); }
    bool isTopEffect() const { return typeFlag(&ThingType::isTopEffect); }
    bool isAmmo() const { return typeFlag(&ThingType::isAmmo); }
    bool isDualWield() const { return typeFlag(&ThingType::isDualWield); }
    bool hasExpireStop() const { return typeFlag(&ThingType::hasExpireStop); }
    bool hasWearout() const { return typeFlag(&ThingType::hasWearOut); }
    PLAYER_ACTION getDefaultAction() const;
    uint16_t getClassification() const;
    uint32_t getCyclopediaType() const;
    uint32_t getProficiencyId() const;
    const MarketData& getMarketData() const;
    const std::vector<NPCData>& getNpcSaleData() const;
    int getMeanPrice() const;
    uint16_t getAnimationPhases() const;

    virtual Point getDisplacement() const;
    virtual int getDisplacementX() const;
    virtual int getDisplacementY() const;
    virtual int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int phase = 0) const;
    virtual Light getLight() const;
    virtual bool hasLight() const;

    // A type, the drawable flag, a thing-type id (not a creature's server id), and
    // both the colour's and the type's opacity above 0.003.
    bool isDrawable(const Color& color = Color::white) const;
    void setDrawable(bool drawable) { m_drawable = drawable; }
    bool getDrawableFlag() const { return m_drawable; }

    // ---- Mark, highlight, scale, shader, animation ----
    void setMarkColor(const Color& color);
    void setMarked(const std::string& color) { setMarkColor(Color(color)); }
    bool isMarked() const { return m_markedColor.rgba() != Color::white.rgba(); }
    const Color& getMarkedColor() const { return m_markedColor; }
    void setHighlightColor(const Color& color);
    void setHighlight(const std::string& color) { setHighlightColor(Color(color)); }
    bool isHighlighted() const { return m_highlightColor.rgba() != Color::white.rgba(); }
    // The mark or highlight colour with a pulsing alpha (a one-second triangle);
    // opaque white when unset. Answers a copy: the stored colour is never written,
    // so the map pass and the interface pass may ask at once.
    Color getPulsingMarkColor() const { return pulsing(m_markedColor); }
    Color getPulsingHighlightColor() const { return pulsing(m_highlightColor); }

    float getScaleFactor() const;
    // Grows to the factor over the duration. The factor is kept in whole percent
    // of 16 bits: a negative or non-number factor is refused (logged, nothing
    // changes) and one above 655.35 is clamped to it.
    void setScaleFactor(float scale, uint16_t durationMs);
    void setShader(const std::string& name);
    uint8_t getShaderId() const { return m_shaderId; }
    void setAnimate(bool animate) { m_animate = animate; }
    bool canAnimate() const { return m_animate; }

    uint8_t getPatternX() const { return m_patternX; }
    uint8_t getPatternY() const { return m_patternY; }
    uint8_t getPatternZ() const { return m_patternZ; }

protected:
    template<typename F> bool typeFlag(F flag) const
    {
        const ThingType* type = getThingType();
        return type && (type->*flag)();
    }
    static Color pulsing(const Color& stored);
    // Copies the Thing part (everything but the attachment data) from another thing.
    void copyThingState(const Thing& other);

    Color m_markedColor = Color::white;
    Color m_highlightColor = Color::white;
    AnimationTimer m_scaleTimer;
    uint16_t m_scaleDuration = 0;
    uint16_t m_scaleFactor = 100;
    Position m_position;
    uint16_t m_clientId = 0;
    int8_t m_stackPos = -1;
    uint8_t m_patternX = 0;
    uint8_t m_patternY = 0;
    uint8_t m_patternZ = 0;
    uint8_t m_shaderId = 0;
    bool m_drawable = true;
    bool m_animate = true;
};

using ThingPtr = std::shared_ptr<Thing>;
