// A frame-buffer pool's picture follows where its frames put it: a frame that only
// moves or resizes the picture (a map panel moved, the window resized) is committed
// although nothing drawn in it changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"

namespace {

TEST(FrameBufferPlaceTest, AFrameThatOnlyMovesThePictureIsCommitted)
{
    DrawPoolManager manager;
    auto owned = std::make_unique<DrawPool>(DrawPoolType::MAP);
    DrawPool* map = owned.get();
    const auto frameBuffer = std::make_shared<FrameBuffer>();
    frameBuffer->resize(Size(576, 448));
    map->setFrameBuffer(frameBuffer);
    manager.setPool(DrawPoolType::MAP, std::move(owned));

    // Records one frame with the same draws; answers the rectangle the picture is
    // drawn into once the main thread runs the frame, or none for a discarded frame.
    const auto show = [&](const Rect& dest, const Rect& src, const Color& clear) -> std::optional<Rect> {
        manager.preDraw(DrawPoolType::MAP, [&] { manager.addFilledRect(Rect(0, 0, 32, 32), Color::white); }, {},
                        dest, src, clear);
        if (!map->takeFrame())
            return std::nullopt;
        for (const auto& object : map->getRenderingList())
            if (object.action)
                object.action();
        const auto& v = frameBuffer->getCoords().getVertexArray().data();
        float left = v.at(0), top = v.at(1), right = v.at(0), bottom = v.at(1);
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            left = std::min(left, v[i]);
            right = std::max(right, v[i]);
            top = std::min(top, v[i + 1]);
            bottom = std::max(bottom, v[i + 1]);
        }
        return Rect(Point(int(left), int(top)), Point(int(right) - 1, int(bottom) - 1));
    };

    const Rect panel(4, 17, 369, 271), src(32, 32, 480, 352);
    EXPECT_EQ(show(panel, src, Color::black), panel);
    EXPECT_EQ(show(panel, src, Color::black), std::nullopt) << "an unchanged frame is discarded";

    const Rect wider(4, 42, 1009, 740);
    EXPECT_EQ(show(wider, src, Color::black), wider) << "the window grew";
    EXPECT_EQ(show(wider, src, Color::black), std::nullopt);
    EXPECT_EQ(show(wider, Rect(40, 32, 480, 352), Color::black), wider) << "the view moved in the picture";
    EXPECT_EQ(show(wider, Rect(40, 32, 480, 352), Color(39, 76, 165)), wider) << "another clear colour";
    manager.terminate();
}

} // namespace
