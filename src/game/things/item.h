#pragma once
// An item: a thing of the item category, on a map square or in a container. Adds
// a count or sub type (the fluid of fluid containers and splashes), a duration,
// charges, a tier, a draw colour and a tooltip, and chooses its sprite pattern by
// stack size, wall hook, fluid or map position. Logic thread; drawn by the map
// pass and the interface pass.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/things/thing.h"

class Item;
using ItemPtr = std::shared_ptr<Item>;

class Item : public Thing
{
public:
    // A new item of that id; an id of 0 or outside the item types gives id 0.
    static ItemPtr create(int id);

    bool isItem() const override { return true; }
    // Ids outside the item types become 0.
    void setId(uint32_t id) override;
    ThingType* getThingType() const final;

    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    void drawLightSource(const Point& dest, LightView* lightView) override;
    // One frame of the type at the point; with replaceColor the colour paints the
    // item's shape (the mark and highlight pulse).
    void drawFrame(int phase, const Point& dest, const Color& color, bool drawThings, bool replaceColor,
                   LightView* lightView);
    int getAnimationPhase() const;
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int phase = 0) const override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;

    // Chooses the three patterns from the type, the count and the position.
    void updatePatterns();

    // A new item with this one's state and its own attachment lists.
    ItemPtr clone() const;

    void setCount(int count);
    int getCount() const;
    int getCountOrSubType() const { return m_countOrSubType; }
    void setCountOrSubType(uint16_t value) { m_countOrSubType = value; }
    int getSubType() const;

    // Seconds left: the stored duration, or the time to the end while decaying.
    uint32_t getDurationTime() const;
    void setDurationTime(uint32_t seconds) { m_duration = seconds; }
    // Starts the duration running (end = now + duration) or stops it (duration =
    // the seconds left, rounded up).
    void setDecaying(bool decaying);
    bool isDecaying() const { return m_decaying; }
    void setEndTime(int64_t millis) { m_endTime = millis; }
    uint32_t getCharges() const { return m_charges; }
    void setCharges(uint32_t charges) { m_charges = charges; }
    uint8_t getTier() const { return m_tier; }
    void setTier(uint8_t tier) { m_tier = tier; }
    const std::string& getTooltip() const { return m_tooltip; }
    void setTooltip(const std::string& tooltip) { m_tooltip = tooltip; }
    const Color& getColor() const { return m_color; }
    // Only a different packed value is written.
    void setColor(const Color& color);

    uint8_t getClothSlot() const;
    bool hasWearOut() const { return typeFlag(&ThingType::hasWearOut); }
    bool hasClockExpire() const { return typeFlag(&ThingType::hasClockExpire); }
    bool hasExpire() const { return typeFlag(&ThingType::hasExpire); }
    uint32_t getWeaponType() const;
    uint32_t getMinimumLevel() const;
    uint32_t getImbueSlots() const;
    std::vector<uint32_t> getRestrictVocation() const;

    // The fluid colour by fluid type; values above 20 give 0.
    static uint8_t fluidColor(uint16_t fluid);

private:
    uint16_t m_countOrSubType = 0;
    uint32_t m_duration = 0;
    int64_t m_endTime = 0;
    bool m_decaying = false;
    uint32_t m_charges = 0;
    uint8_t m_tier = 0;
    Color m_color = Color::white;
    std::string m_tooltip;
};
