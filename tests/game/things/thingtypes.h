#pragma once
// Thing types for the tests, read from records written here in the thing-type file
// format (one frame group, one sprite id per frame), and installed into g_things.
// Also a drawer that records the thing-type frames handed out for drawing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/filestream.h"
#include "game/session/game.h"
#include "game/things/thingframe.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpoolmanager.h"

namespace thingtypes {

// The file's feature for animation blocks in frame groups.
constexpr size_t FeatureIdleAnimations = 59;

struct Description
{
    uint8_t layers = 1;
    uint8_t patternX = 1;
    uint8_t patternY = 1;
    uint8_t phases = 1;
    bool animateAlways = false;
    // Light intensity and colour; no light attribute when intensity is 0.
    uint8_t lightIntensity = 0;
    uint8_t lightColor = 0;
    // Per-phase {minimum, maximum} of an animation block (read when phases > 1).
    std::vector<std::pair<uint32_t, uint32_t>> durations;
};

// The file code that stands for an attribute under the current client version.
inline uint8_t codeOf(uint8_t attr)
{
    for (int code = 0; code < 255; ++code) {
        if (thingattr::translateDatAttr(static_cast<uint8_t>(code), g_game.getClientVersion()) == attr)
            return static_cast<uint8_t>(code);
    }
    throw std::runtime_error("no code for attribute");
}

inline ThingTypePtr make(uint16_t id, ThingCategory category, const Description& d)
{
    std::string bytes;
    const auto u8 = [&](uint32_t v) { bytes.push_back(static_cast<char>(v)); };
    const auto u16 = [&](uint32_t v) { u8(v & 0xFF); u8((v >> 8) & 0xFF); };
    const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    if (d.animateAlways)
        u8(codeOf(ThingAttrAnimateAlways));
    if (d.lightIntensity) {
        u8(codeOf(ThingAttrLight));
        u16(d.lightIntensity);
        u16(d.lightColor);
    }
    u8(ThingAttrLast);
    u8(1); // width
    u8(1); // height
    u8(d.layers);
    u8(d.patternX);
    u8(d.patternY);
    if (g_game.getClientVersion() >= 755)
        u8(1); // pattern z
    u8(d.phases);
    const bool animated = d.phases > 1 && !d.durations.empty();
    g_game.setFeature(FeatureIdleAnimations, animated);
    if (animated) {
        u8(0); // asynchronous
        u32(0); // endless
        u8(0); // start phase
        for (const auto& [minimum, maximum] : d.durations) {
            u32(minimum);
            u32(maximum);
        }
    }
    const int frames = d.layers * d.patternX * d.patternY * d.phases;
    for (int i = 0; i < frames; ++i)
        u16(static_cast<uint32_t>(i + 1));

    FileStream stream("type.dat", bytes);
    auto type = std::make_shared<ThingType>();
    type->loadFromDat(id, category, stream);
    g_game.setFeature(FeatureIdleAnimations, false);
    return type;
}

// Puts a type into its category's table, growing the table with the null type.
inline void install(const ThingTypePtr& type)
{
    auto& list = g_things.getThingTypes(type->getCategory());
    if (list.size() <= type->getId())
        list.resize(type->getId() + 1u, g_things.getNullThingType());
    list[type->getId()] = type;
}

// Grows a category's table to a size with null types.
inline void reserve(ThingCategory category, size_t size)
{
    auto& list = g_things.getThingTypes(category);
    if (list.size() < size)
        list.resize(size, g_things.getNullThingType());
}

struct RecordedFrame
{
    uint16_t id;
    ThingFrame frame;
    // The current pool's scale factor when the frame was handed out.
    float scale;
    // The very type object drawn.
    const ThingType* type;
};

// Records every thing-type frame while it lives.
class FrameRecorder
{
public:
    FrameRecorder()
    {
        setThingFrameDrawer([this](const ThingType& type, const ThingFrame& frame) {
            frames.push_back({type.getId(), frame, g_drawPools.getScaleFactor(), &type});
        });
    }
    ~FrameRecorder() { setThingFrameDrawer(nullptr); }
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    std::vector<RecordedFrame> frames;
};

} // namespace thingtypes
