#include "game/things/thingtype.h"

#include "core/clock.h"

ThingType::ThingType() : m_lastUse(g_clock.millis()) {}

bool ThingType::hasTexture() const { return !m_phaseTextures.empty() && m_phaseTextures.front().texture != nullptr; }

void ThingType::unload()
{
    for (auto& phase : m_phaseTextures)
        phase.texture.reset();
}
