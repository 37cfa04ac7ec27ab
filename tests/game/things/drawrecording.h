#pragma once
// Draw pools without GL for the tests of things that draw: every textured rectangle
// a frame records, with its draw order and state, read back before the frame is
// committed. Also a PNG in a fresh virtual file system for image effects.
#include <functional>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/rect.h"
#include "core/resourcemanager.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "support/tempdir.h"

namespace drawrecording {

struct Drawn
{
    DrawOrder order;
    Rect rect;
    float opacity;
    const Texture* texture;
};

inline void setMillis(int64_t millis)
{
    g_clock.setMicrosForTesting(millis * 1000);
}

// The map, light and foreground pools of g_drawPools, plain (no frame buffers).
class DrawTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        setMillis(100'000);
        for (const DrawPoolType type : {DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND})
            g_drawPools.setPool(type, std::make_unique<DrawPool>(type));
        std::filesystem::create_directories(m_root / "data");
        ASSERT_TRUE(g_resources.setWriteDir((m_root / "data").generic_string()));
        ASSERT_TRUE(g_resources.addSearchPath((m_root / "data").generic_string()));
        Image(Size(16, 8), 4).savePNG("glow.png");
        g_dispatcher.init();
    }

    void TearDown() override
    {
        g_dispatcher.poll();
        g_drawPools.terminate();
        setMillis(0);
        VirtualFileSystemTest::TearDown();
    }

    // Records one frame of the pool and answers its textured rectangles, one per quad.
    static std::vector<Drawn> record(DrawPoolType type, const std::function<void()>& draw)
    {
        std::vector<Drawn> drawn;
        DrawPool* pool = g_drawPools.get(type);
        g_drawPools.preDraw(type, [&] {
            draw();
            for (size_t order = 0; order < DrawPool::DrawOrderCount; ++order) {
                for (const auto& object : pool->getObjects(static_cast<DrawOrder>(order))) {
                    if (!object.coords || !object.state.texture)
                        continue;
                    const auto& v = object.coords->getVertexArray().data();
                    for (size_t q = 0; q + 12 <= v.size(); q += 12) {
                        float left = v[q], top = v[q + 1], right = v[q], bottom = v[q + 1];
                        for (size_t i = q; i < q + 12; i += 2) {
                            left = std::min(left, v[i]);
                            right = std::max(right, v[i]);
                            top = std::min(top, v[i + 1]);
                            bottom = std::max(bottom, v[i + 1]);
                        }
                        drawn.push_back({static_cast<DrawOrder>(order),
                                         Rect(Point(int(left), int(top)), Point(int(right) - 1, int(bottom) - 1)),
                                         object.state.opacity, object.state.texture.get()});
                    }
                }
            }
        });
        pool->takeFrame();
        return drawn;
    }
};

} // namespace drawrecording
