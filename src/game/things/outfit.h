#pragma once
// A creature's look: category, look type, aux id, mount, familiar, wings, aura,
// effect, shader name, four colour indexes with their palette colours cached, and the
// addons. A plain value: copies take every field, the cached colours included.
#include <cstdint>
#include <string>
#include <utility>

#include "core/color.h"

enum ThingCategory : uint8_t;

// The colour of an outfit palette index (7 rows of 19 colours); indexes of 133 and
// above, and negative ones, count as 0, which is white.
Color getOutfitColor(int index);

class Outfit
{
public:
    // Category not yet decided: holders decide it when they store the outfit.
    static constexpr uint8_t UndecidedCategory = 4;

    ThingCategory getCategory() const { return static_cast<ThingCategory>(m_category); }
    void setCategory(ThingCategory category) { m_category = static_cast<uint8_t>(category); }

    uint16_t getId() const { return m_id; }
    void setId(uint16_t id) { m_id = id; }
    uint16_t getAuxId() const { return m_auxId; }
    void setAuxId(uint16_t id) { m_auxId = id; }
    uint16_t getMount() const { return m_mount; }
    void setMount(uint16_t mount) { m_mount = mount; }
    uint16_t getFamiliar() const { return m_familiar; }
    void setFamiliar(uint16_t familiar) { m_familiar = familiar; }
    uint16_t getWings() const { return m_wings; }
    void setWings(uint16_t wings) { m_wings = wings; }
    uint16_t getAura() const { return m_aura; }
    void setAura(uint16_t aura) { m_aura = aura; }
    uint16_t getEffect() const { return m_effect; }
    void setEffect(uint16_t effect) { m_effect = effect; }
    const std::string& getShader() const { return m_shader; }
    void setShader(std::string shader) { m_shader = std::move(shader); }
    uint8_t getAddons() const { return m_addons; }
    void setAddons(uint8_t addons) { m_addons = addons; }

    // Set by a transforming attached effect; copied, never compared.
    bool isTemp() const { return m_temp; }
    void setTemp(bool temp) { m_temp = temp; }

    // Colour indexes; setting one recomputes its cached colour when it changes.
    uint8_t getHead() const { return m_head; }
    uint8_t getBody() const { return m_body; }
    uint8_t getLegs() const { return m_legs; }
    uint8_t getFeet() const { return m_feet; }
    void setHead(uint8_t index);
    void setBody(uint8_t index);
    void setLegs(uint8_t index);
    void setFeet(uint8_t index);
    const Color& getHeadColor() const { return m_headColor; }
    const Color& getBodyColor() const { return m_bodyColor; }
    const Color& getLegsColor() const { return m_legsColor; }
    const Color& getFeetColor() const { return m_feetColor; }

    // Compares category, look type, aux id, colour indexes, addons, mount, familiar,
    // wings, aura, effect and shader; the cached colours and the temp flag take no part.
    bool operator==(const Outfit& other) const;

private:
    uint8_t m_category = UndecidedCategory;
    bool m_temp = false;
    uint16_t m_id = 0;
    uint16_t m_auxId = 0;
    uint16_t m_mount = 0;
    uint16_t m_familiar = 0;
    uint16_t m_wings = 0;
    uint16_t m_aura = 0;
    uint16_t m_effect = 0;
    std::string m_shader;
    uint8_t m_head = 0;
    uint8_t m_body = 0;
    uint8_t m_legs = 0;
    uint8_t m_feet = 0;
    uint8_t m_addons = 0;
    Color m_headColor;
    Color m_bodyColor;
    Color m_legsColor;
    Color m_feetColor;
};
