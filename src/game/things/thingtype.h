#pragma once
// The type of a thing looked up by id and category: an item, a creature look, an
// effect or a missile. Filled by the loaders of the thing-type manager; read by
// the logic thread and the draw tasks, whose texture use is tracked here.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/texture.h"
#include "script/luaobject.h"

enum ThingCategory : uint8_t {
    ThingCategoryItem = 0,
    ThingCategoryCreature = 1,
    ThingCategoryEffect = 2,
    ThingCategoryMissile = 3,
    ThingInvalidCategory = 4,
    ThingLastCategory = ThingInvalidCategory,
};

class ThingType : public LuaObject
{
public:
    // The texture of one animation phase; its frame rectangles come with the
    // texture builder.
    struct PhaseTexture
    {
        TexturePtr texture;
    };

    ThingType();

    ThingCategory getCategory() const { return m_category; }
    uint16_t getId() const { return m_id; }
    bool isNull() const { return m_null; }

    std::vector<PhaseTexture>& getPhaseTextures() { return m_phaseTextures; }
    // Whether the texture of phase 0 is built.
    bool hasTexture() const;
    // Drops the textures of every phase; they are built again when next drawn.
    void unload();

    // Clock milliseconds of the last draw of this type.
    int64_t getLastTimeUsage() const { return m_lastUse.load(std::memory_order_relaxed); }
    void setLastTimeUsage(int64_t millis) { m_lastUse.store(millis, std::memory_order_relaxed); }

private:
    ThingCategory m_category = ThingInvalidCategory;
    bool m_null = true;
    uint16_t m_id = 0;
    std::vector<PhaseTexture> m_phaseTextures;
    std::atomic<int64_t> m_lastUse;
};

using ThingTypePtr = std::shared_ptr<ThingType>;
