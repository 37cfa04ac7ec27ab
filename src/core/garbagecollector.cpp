/*
 * Runs three clean-ups from one call, each behind its own interval timer, all judged against a
 * single clock reading. The thing-texture sweep is spread over many calls: s_sweep keeps the
 * category and index where the last step stopped, and the next step goes on from there.
 */
#include "core/garbagecollector.h"

#include <algorithm>

#include "core/clock.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "graphics/texturemanager.h"
#include "script/luainterface.h"

namespace {
constexpr int64_t ThingTextureInterval = 2000;
constexpr int64_t TextureCacheInterval = 30 * 60 * 1000;
constexpr int64_t ScriptCollectInterval = 15 * 60 * 1000;
constexpr int64_t ThingTextureIdle = 60000;
constexpr int64_t TextureCacheIdle = 25 * 60 * 1000;
constexpr uint64_t ThingTypesPerTick = 500;

// Started at clock time 0 during static construction, before the clock's first update.
struct IntervalTimer
{
    int64_t start = 0;
    bool due(int64_t now, int64_t interval)
    {
        if (now - start < interval)
            return false;
        // Counted again from now, so intervals missed during a pause give one run, not several.
        start = now;
        return true;
    }
};

IntervalTimer s_thingTextureTimer;
IntervalTimer s_textureCacheTimer;
IntervalTimer s_scriptTimer;
garbagecollector::SweepState s_sweep;
} // namespace

namespace garbagecollector {
SweepState& sweepState() { return s_sweep; }

void sweepThingTextures(int64_t now)
{
    if (s_sweep.category >= ThingLastCategory)
        s_sweep.category = ThingCategoryItem;

    auto& types = g_things.getThingTypes(static_cast<ThingCategory>(s_sweep.category));
    const uint64_t count = types.size();
    // A category of 1200 types takes three steps, ending at 500, 1000 and 1200; the last equals
    // count and moves on to the next category. An empty category uses up one step.
    const uint64_t end = std::min<uint64_t>(count, s_sweep.index + ThingTypesPerTick);
    for (; s_sweep.index < end; ++s_sweep.index) {
        const auto& type = types[s_sweep.index];
        // Entries may be null, and a type without a texture has nothing to unload.
        if (type && type->hasTexture() && now - type->getLastTimeUsage() > ThingTextureIdle)
            type->unload();
    }
    if (end == count) {
        s_sweep.index = 0;
        ++s_sweep.category;
    }
}
} // namespace garbagecollector

void collectGarbage()
{
    const int64_t now = g_clock.millis();
    if (s_thingTextureTimer.due(now, ThingTextureInterval))
        garbagecollector::sweepThingTextures(now);

    if (s_textureCacheTimer.due(now, TextureCacheInterval))
        {
        g_textures.sweepCache(now, TextureCacheIdle);
        g_textures.sweepAnimatedTextures(now, TextureCacheIdle);
    }

    if (s_scriptTimer.due(now, ScriptCollectInterval))
        g_lua.collectFully();
}
