// The QR-code widget (image size, border rules, auto-resize, failed encodings) and
// the particles widget (effects from styles, replacing, clearing and destruction
// taking them out of the running list, drawing).
#include <gtest/gtest.h>

#include "bindings/luabindings.h"
#include "core/resourcemanager.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/particlemanager.h"
#include "graphics/texture.h"
#include "support/tempdir.h"
#include "ui/uiparticles.h"
#include "ui/uiqrcode.h"
#include "uitest.h"

namespace {

// Registers the script classes once the base fixture is up, since the tests create widgets by
// class name from styles and from script.
class WidgetKindsTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        luabindings::registerTextEditAndParticleClasses();
    }
    void TearDown() override
    {
        // Empties the global particle manager before the base fixture goes; a test stopped early
        // by a failed ASSERT would otherwise leave its effects running for the next one.
        g_particles.terminate();
        UITest::TearDown();
    }
};

// A "velmora" code is version 1 at medium correction: 21 modules a side.
constexpr int Modules = 21;

TEST_F(WidgetKindsTest, QrCodeSizesAndBorders)
{
    auto qr = std::make_shared<UIQrCode>();
    EXPECT_EQ(qr->getCode(), "");
    EXPECT_EQ(qr->getCodeBorder(), 1);

    qr->setCode("velmora", qr->getCodeBorder());
    ASSERT_TRUE(qr->getImageTexture());
    // The border counts on both sides: 21 + 2 * 1 = 23.
    EXPECT_EQ(qr->getSize(), Size(Modules + 2, Modules + 2)) << "no size: the image's";

    // Changing the border rebuilds the image at 21 + 2 * 4 = 29, while the widget keeps the 23 it
    // took from its first image.
    qr->setCodeBorder(4);
    EXPECT_EQ(qr->getCodeBorder(), 4);
    EXPECT_EQ(qr->getImageTexture()->getSize(), Size(Modules + 8, Modules + 8));
    EXPECT_EQ(qr->getSize(), Size(Modules + 2, Modules + 2)) << "a valid rect keeps its size";

    qr->setCode("velmora", 2);
    EXPECT_EQ(qr->getCodeBorder(), 4) << "the border given with the code is for that image only";
    EXPECT_EQ(qr->getImageTexture()->getSize(), Size(Modules + 4, Modules + 4));

    // From here the widget follows its image: border 0 gives exactly 21, down from 23.
    qr->setImageAutoResize(true);
    qr->setCode("velmora", 0);
    EXPECT_EQ(qr->getSize(), Size(Modules, Modules)) << "auto-resize follows every code";

    qr->setCode("", 1);
    EXPECT_FALSE(qr->getImageTexture());
    EXPECT_EQ(qr->getCode(), "");
    EXPECT_EQ(qr->getSize(), Size(Modules, Modules)) << "an empty code leaves the size";

    // A text no QR version holds: no texture is made from the missing image.
    qr->setCode("velmora", 1);
    // A working code is set just before, so the null texture proves that a failed encoding drops
    // the earlier image. QR codes hold at most 7089 digits, so 8000 cannot fit. The text itself is
    // still stored.
    qr->setCode(std::string(8000, '7'), 1);
    EXPECT_FALSE(qr->getImageTexture());
    EXPECT_EQ(qr->getCode().size(), 8000u);
}

TEST_F(WidgetKindsTest, QrCodeStyleKeys)
{
    // Style keys take effect in the order written, so both orders of border and code are tried: 21
    // + 2 * 3 = 27 here, and 21 + 0 below.
    const UIWidgetPtr before = g_ui.loadUIFromString("UIQrCode\n  id: a\n  code-border: 3\n  code: velmora\n",
                                                     g_ui.getRootWidget());
    auto a = std::dynamic_pointer_cast<UIQrCode>(before);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getImageTexture()->getSize(), Size(Modules + 6, Modules + 6)) << "a border before the code is used";
    auto b = std::dynamic_pointer_cast<UIQrCode>(
        g_ui.loadUIFromString("UIQrCode\n  id: b\n  code: velmora\n  code-border: 0\n", g_ui.getRootWidget()));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getImageTexture()->getSize(), Size(Modules, Modules)) << "a border after the code rebuilds it";
    EXPECT_EQ(eval<std::string>("UIQrCode.create():getCode()"), "");
}

TEST_F(WidgetKindsTest, ParticlesWidgetOwnsItsEffectsInTheRunningList)
{
    testsupport::TempDir dir;
    // The emitter with duration 0 never ends by itself, so only the widget can take the effect out
    // of the running list. Particles last 5, long enough to survive the 100 ms step below.
    testsupport::writeFile(dir / "sparks.qxps", R"(Particle
  name: spark
  duration: 5
  size: 2 2
Effect
  name: endless
  System
    Emitter
      duration: 0
      particle-type: spark
)");
    // Restarts the resource manager with the temporary directory on its search path, so that
    // "sparks" resolves to the file just written.
    g_resources.terminate();
    ASSERT_TRUE(g_resources.init(nullptr));
    ASSERT_TRUE(g_resources.addSearchPath(dir.dir()));
    ASSERT_TRUE(g_particles.importParticle("sparks"));

    auto w = std::dynamic_pointer_cast<UIParticles>(g_ui.loadUIFromString(
        "UIParticles\n  id: p\n  effect: endless\n  reference-pos: 0.5 1\n", g_ui.getRootWidget()));
    ASSERT_TRUE(w);
    w->addEffect("endless");
    // One effect comes from the style key and one from addEffect(); the widget and the manager
    // must agree on the count.
    EXPECT_EQ(w->getEffects().size(), 2u);
    EXPECT_EQ(w->getReferencePos(), TPoint<float>(0.5f, 1.0f));
    EXPECT_EQ(g_particles.getEffects().size(), 2u);

    w->setEffect("endless");
    EXPECT_EQ(w->getEffects().size(), 1u);
    EXPECT_EQ(g_particles.getEffects().size(), 1u) << "replaced effects leave the running list";
    // An unknown effect name adds nothing and leaves the current effect in place.
    w->addEffect("missing");
    EXPECT_EQ(w->getEffects().size(), 1u);

    // Drawn into the foreground pane only, once particles exist.
    g_drawPools.setPool(DrawPoolType::FOREGROUND, std::make_unique<DrawPool>(DrawPoolType::FOREGROUND));
    w->setRect(Rect(0, 0, 100, 100));
    // Moves the test clock on by 100 ms so that poll() sees time pass and emits; without particles
    // the draw would record no vertices.
    g_clock.setMicrosForTesting(g_clock.micros() + 100'000);
    g_particles.poll();
    ASSERT_FALSE(w->getEffects()[0]->getSystems()[0]->getParticles().empty());
    size_t vertices = 0;
    g_drawPools.preDraw(DrawPoolType::FOREGROUND, [&] { w->drawSelf(DrawPoolType::FOREGROUND); });
    // takeFrame() hands over what preDraw() recorded, so the vertices are counted only when it
    // reports a frame.
    if (DrawPool* pool = g_drawPools.get(DrawPoolType::FOREGROUND); pool->takeFrame())
        for (const auto& object : pool->getRenderingList())
            if (object.coords)
                vertices += object.coords->getVertexCount();
    EXPECT_GT(vertices, 0u);
    g_drawPools.terminate();

    // An endless emitter must not outlive its widget.
    w->destroy();
    // Drops the test's own reference as well, then pumps so that queued work is done before the
    // running list is checked.
    w.reset();
    pump();
    EXPECT_TRUE(g_particles.getEffects().empty());
    g_resources.terminate();
}

} // namespace
