#pragma once
// The draw pools of the game screen as the client makes them, for tests of the
// render pass: the map's buffer drawn opaque onto its panel, the names and bars
// beneath the interface, and the interface's buffer over the whole window.
#include <memory>

#include "core/size.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"

namespace testsupport {

inline void addGameScreenPools(DrawPoolManager& manager, const Size& mapBufferSize, const Size& windowSize)
{
    auto map = std::make_unique<DrawPool>(DrawPoolType::MAP);
    auto mapBuffer = std::make_shared<FrameBuffer>();
    mapBuffer->setResetStateOnBind(true);
    mapBuffer->setAlphaWriting(false);
    mapBuffer->setNoBlendingOnDraw(true);
    mapBuffer->resize(mapBufferSize);
    map->setFrameBuffer(mapBuffer);
    manager.setPool(DrawPoolType::MAP, std::move(map));
    manager.setPool(DrawPoolType::CREATURE_INFORMATION, std::make_unique<DrawPool>(DrawPoolType::CREATURE_INFORMATION));
    auto foreground = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND);
    foreground->resize(windowSize);
    manager.setPool(DrawPoolType::FOREGROUND, std::move(foreground));
}

} // namespace testsupport
