// An animated image shared by several widgets: a new image source starts the shared
// animation again for all of them, unless the widget animates it on its own.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/resourcemanager.h"
#include "graphics/animatedtexture.h"
#include "graphics/glcontext.h"
#include "graphics/graphics.h"
#include "graphics/texturemanager.h"
#include "support/tempdir.h"
#include "ui/uiwidget.h"

namespace {

// Puts one three-frame texture into the texture cache under the path that the widgets load, so
// that they hold the same object, and moves its time by hand. SetUp(), advance() and the test
// share the clock value in `now` and the texture. A test creates its widgets with showing(), steps
// the clock with advance() and then reads the frame from the texture itself.
class AnimatedImageTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // A skip leaves SetUp() here and the test body does not run, but TearDown() still does: it
        // then meets an empty widget list and a null texture.
        if (!gltest::prepareGraphics())
            GTEST_SKIP() << "no EGL context: " << gltest::contextFailure();
        setMillis(now);
        std::vector<ImagePtr> frames;
        for (uint8_t i = 0; i < 3; ++i)
            frames.push_back(gltest::GLTest::makeImage(Size(2, 2), {gltest::rgba(i, 0, 0)}));
        animation = std::make_shared<AnimatedTexture>(Size(2, 2), frames, std::vector<uint16_t>{100, 100, 100}, 0);
        animation->create();
        animation->updateAnimation();
        // The key is the resolved path, so setImageSource("/anim.png") finds this object; the
        // fixture writes no such file.
        g_textures.cacheTexture(g_resources.resolvePath("/anim.png"), animation);
    }
    void TearDown() override
    {
        for (const auto& widget : widgets)
            widget->destroy();
        widgets.clear();
        animation.reset();
        g_textures.clearCache();
        VirtualFileSystemTest::TearDown();
    }

    static void setMillis(int64_t millis) { g_clock.setMicrosForTesting(millis * 1000); }
    // The main loop's animation step after `millis` more milliseconds.
    void advance(int64_t millis)
    {
        now += millis;
        setMillis(now);
        animation->updateAnimation();
    }
    UIWidgetPtr showing(bool individual)
    {
        auto widget = std::make_shared<UIWidget>();
        widget->setRect(Rect(0, 0, 2, 2));
        // This must come before the source is set: setting the source is what restarts the shared
        // animation, so a later flag would come too late to prevent it.
        widget->setImageIndividualAnimation(individual);
        widget->setImageSource("/anim.png");
        widgets.push_back(widget);
        return widget;
    }

    int64_t now = 5'000'000;
    std::shared_ptr<AnimatedTexture> animation;
    std::vector<UIWidgetPtr> widgets;
};

TEST_F(AnimatedImageTest, ANewSourceRestartsTheSharedAnimationUnlessTheWidgetAnimatesAlone)
{
    const auto first = showing(false);
    showing(false);
    ASSERT_EQ(first->getImageTexture(), animation) << "the widgets share the cached texture";
    // Each frame lasts 100 ms, so the two steps lead from frame 0 over 1 to 2.
    advance(100);
    advance(100);
    ASSERT_EQ(animation->getCurrentFrame(), 2u);

    // A widget animating on its own leaves the shared animation where it is.
    showing(true);
    EXPECT_EQ(animation->getCurrentFrame(), 2u);

    first->setImageSource("/anim.png");
    EXPECT_EQ(animation->getCurrentFrame(), 0u) << "restarted for every widget showing it";
    EXPECT_EQ(animation->getId(), animation->getFrame(0)->getId()) << "the first frame shows at once";
    advance(99);
    EXPECT_EQ(animation->getCurrentFrame(), 0u) << "the first frame lasts its whole duration from the restart";
    advance(1);
    EXPECT_EQ(animation->getCurrentFrame(), 1u);
}

} // namespace
