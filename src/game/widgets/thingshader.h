#pragma once
// The shader rule of the widgets that show a thing: the widget does not shade
// itself, it hands the named shader to the thing it shows.
#include <string>

#include "game/things/thing.h"
#include "graphics/shadermanager.h"

namespace thingshader {

// The thing's shader id becomes the named program's, or 0 for an empty or unknown
// name.
inline void apply(Thing* thing, const std::string& name)
{
    if (thing)
        thing->setShader(name);
}

inline bool has(const Thing* thing)
{
    return thing && thing->getShaderId() != 0 && g_shaders.getShaderById(thing->getShaderId()) != nullptr;
}

} // namespace thingshader
