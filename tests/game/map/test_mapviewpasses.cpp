// The light view's cells and frames, the map view's passes (floor fading, mode-4
// opacities, the shadow floor, the crosshair), widgets over map objects, and the
// client's draw hooks and map screenshot.
#include <gtest/gtest.h>

#include "core/resourcemanager.h"
#include "game/allocationcount.h"
#include "graphics/bitmapfont.h"
#include "graphics/texture.h"
#include "game/map/lightview.h"
#include "game/map/mapview.h"
#include "game/session/client.h"
#include "game/things/animatedtext.h"
#include "game/things/thing.h"
#include "platform/platformwindow.h"
#include "support/fixedfont.h"
#include "support/logmarker.h"
#include "ui/uiwidget.h"
#include "worldfixture.h"

namespace {

using namespace world;

// ---- Light view ----

class LightViewTest : public drawrecording::DrawTest
{
protected:
    // A dark view of w x 1 cells of 32 pixels, unlit by the world.
    static std::shared_ptr<LightView> dark(int w)
    {
        auto view = std::make_shared<LightView>(Size(w, 1));
        view->resize(Size(w, 1), 32);
        view->setDark(true);
        view->setGlobalLight(Color(0u));
        return view;
    }
    static std::array<uint8_t, 3> cell(const LightView& view, int i)
    {
        const auto pixels = view.copyFrontPixels();
        return {pixels[size_t(i) * 4], pixels[size_t(i) * 4 + 1], pixels[size_t(i) * 4 + 2]};
    }
};

TEST_F(LightViewTest, CellsFollowThePixelFormula)
{
    struct Case
    {
        uint8_t intensity;
        uint8_t color;
        std::array<uint8_t, 3> centre; // the source's own cell
        std::array<uint8_t, 3> next;   // the cell one tile away
    };
    const Case cases[] = {
        {1, 215, {51, 51, 51}, {0, 0, 0}},       // factor 0.2, and nothing at 1 tile
        {5, 215, {255, 255, 255}, {204, 204, 204}}, // capped at 1.0; 0.8 a tile away
        {5, 0, {0, 0, 0}, {0, 0, 0}},            // black adds nothing
        {5, 180, {255, 0, 0}, {204, 0, 0}},      // index 180: red only
        {5, 250, {0, 0, 0}, {0, 0, 0}},          // beyond the cube: nothing
    };
    for (const Case& c : cases) {
        auto view = dark(2);
        view->addLightSource(Point(16, 16), {c.intensity, c.color});
        view->draw(Rect(0, 0, 64, 32), Rect(0, 0, 64, 32));
        EXPECT_EQ(cell(*view, 0), c.centre) << int(c.intensity) << "/" << int(c.color);
        EXPECT_EQ(cell(*view, 1), c.next) << int(c.intensity) << "/" << int(c.color);
    }

    // The global light is the floor of every cell.
    auto view = dark(1);
    view->setGlobalLight(Color(0xFF404040u));
    view->draw(Rect(0, 0, 32, 32), Rect(0, 0, 32, 32));
    EXPECT_EQ(cell(*view, 0), (std::array<uint8_t, 3>{0x40, 0x40, 0x40}));
}

TEST_F(LightViewTest, SourcesMergeAndMarkedCellsIgnoreEarlierOnes)
{
    auto view = dark(2);
    view->setDark(false);
    view->addLightSource(Point(16, 16), {5, 215});
    EXPECT_EQ(view->getSourceCount(), 0u) << "daylight collects nothing";
    view->setDark(true);
    view->addLightSource(Point(16, 16), {2, 215});
    view->addLightSource(Point(16, 16), {4, 215});
    view->addLightSource(Point(16, 16), {3, 215});
    ASSERT_EQ(view->getSourceCount(), 1u);
    EXPECT_EQ(view->getSources()[0].light.intensity, 4);
    view->addLightSource(Point(16, 16), {3, 180});
    EXPECT_EQ(view->getSourceCount(), 2u) << "another colour is another source";

    // An opaque tile above cell 1 marks it: the sources from below do not light it.
    view->markCell(1, view->getSourceCount());
    view->markCell(99, 0); // outside the table: ignored
    view->draw(Rect(0, 0, 64, 32), Rect(0, 0, 64, 32));
    EXPECT_NE(cell(*view, 0)[0], 0);
    EXPECT_EQ(cell(*view, 1), (std::array<uint8_t, 3>{0, 0, 0}));

    // Far points hash without overflow.
    view->addLightSource(Point(INT32_MAX, INT32_MIN), {1, 215});
    EXPECT_EQ(view->getSourceCount(), 3u);
}

TEST_F(LightViewTest, UnchangedFramesAreNotRecomputedAndTheActionHoldsTheView)
{
    auto view = dark(3);
    auto frame = [&](int x, const Rect& src) {
        record(DrawPoolType::LIGHT, [&] {
            view->clear();
            view->addLightSource(Point(x, 16), {3, 215});
            view->draw(Rect(0, 0, 96, 32), src);
        });
    };
    frame(16, Rect(0, 0, 96, 32));
    EXPECT_EQ(view->getComputeCount(), 1u);
    frame(16, Rect(0, 0, 96, 32));
    EXPECT_EQ(view->getComputeCount(), 1u) << "same sources, light and source origin";
    frame(48, Rect(0, 0, 96, 32));
    EXPECT_EQ(view->getComputeCount(), 2u);
    frame(48, Rect(1, 0, 96, 32));
    EXPECT_EQ(view->getComputeCount(), 3u) << "the source rectangle moved";
    bool ready = false;
    view->copyFrontPixels(&ready);
    EXPECT_TRUE(ready) << "waiting for the main thread's upload";

    // The recorded action keeps the view until its frame is rendered or dropped.
    std::weak_ptr<LightView> weak = view;
    view.reset();
    EXPECT_FALSE(weak.expired());
    g_drawPools.get(DrawPoolType::LIGHT)->discardFrame();
    g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
    EXPECT_TRUE(weak.expired());
}

// ---- Passes, widgets and hooks ----

class Panel : public UIWidget, public MapViewHolder
{
public:
    MapViewPtr view = std::make_shared<MapView>();
    Rect area{0, 0, 480, 352};
    const MapViewPtr& getMapView() const override { return view; }
    Rect getMapArea() const override { return area; }
};

// A thing that only gives light, at the centre of its square.
class Lamp : public Thing
{
public:
    void drawLightSource(const Point& dest, LightView* lightView) override
    {
        if (lightView)
            lightView->addLightSource(Point(dest.x + 16, dest.y + 16), {5, 215});
    }
};

// A widget whose move detaches another one, as a script may.
class Detacher : public UIWidget
{
public:
    std::shared_ptr<UIWidget> victim;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override
    {
        UIWidget::onGeometryChange(oldRect, newRect);
        if (victim)
            g_map.removeAttachedWidget(std::exchange(victim, nullptr));
    }
};

class PassesTest : public WorldTest
{
protected:
    // The allocations of one texts pass as the map widget runs it; the frame is then
    // taken as the main thread does.
    uint64_t textsPassAllocations(const Rect& area)
    {
        const uint64_t before = testalloc::threadCount();
        view->draw(DrawPoolType::FOREGROUND_MAP, area);
        const uint64_t made = testalloc::threadCount() - before;
        g_drawPools.get(DrawPoolType::FOREGROUND_MAP)->takeFrame();
        return made;
    }
    // A texts pool of its own and the view over the area around (100, 100, 7); the
    // fixed font for the texts shown.
    std::shared_ptr<BitmapFont> startTextsPass(const Rect& area)
    {
        g_drawPools.setPool(DrawPoolType::FOREGROUND_MAP, std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP));
        lookAt(Position(100, 100, 7), area);
        return testsupport::makeFixedFont("fixed", false);
    }
    void SetUp() override
    {
        WorldTest::SetUp();
        g_lua.registerClass<UIWidget>("UIWidget");
        g_lua.registerClass<Detacher, UIWidget>("Detacher");
        g_lua.registerClass<Panel, UIWidget>("Panel");
        view = std::make_shared<MapView>();
    }
    void TearDown() override
    {
        view.reset();
        g_window.setHUDScale(1.0f);
        WorldTest::TearDown();
    }
    TilePtr put(const Position& pos, std::initializer_list<uint16_t> items)
    {
        const TilePtr& tile = g_map.getOrCreateTile(pos);
        for (const uint16_t id : items)
            tile->addThing(item(id), -1);
        return tile;
    }
    void lookAt(const Position& pos, const Rect& area = Rect(0, 0, 480, 352))
    {
        view->setCameraPosition(pos);
        view->preLoad(area);
    }
    // Frames of one item type in a map pass.
    std::vector<Frame> framesOf(uint16_t id)
    {
        std::vector<Frame> out;
        for (const Frame& f : drawInMapPool([&] { view->drawFloor(); }))
            if (f.typeId == id)
                out.push_back(f);
        return out;
    }
    MapViewPtr view;
};

TEST_F(PassesTest, AFloorFadedOutStopsThePass)
{
    view->setFloorViewMode(Vel::FadeFloors);
    put(Position(100, 100, 6), {Ground});
    put(Position(102, 102, 7), {Ground});
    put(Position(104, 104, 5), {Coin, Table}); // shown once the view opens up
    lookAt(Position(100, 100, 7));
    g_map.cleanTile(Position(100, 100, 6));
    lookAt(Position(101, 101, 7));
    ASSERT_EQ(view->getFloorFadeFactor(6), 0.0f);
    EXPECT_EQ(framesOf(Table).size(), 0u) << "floor 6 is not shown yet, so neither is 5 above it";
    EXPECT_EQ(framesOf(Ground).size(), 1u) << "floor 7 is drawn";

    drawrecording::setMillis(100'250);
    const auto half = framesOf(Table);
    ASSERT_EQ(half.size(), 1u);
    EXPECT_FLOAT_EQ(half[0].opacity, 0.5f);
}

TEST_F(PassesTest, LightPassKeepsLightUnderOpaqueUpperFloors)
{
    g_map.setLight({0, 215});
    view->setFloorViewMode(Vel::AlwaysFloors);
    view->updateLight();
    g_map.getOrCreateTile(Position(100, 100, 7))->addThing(std::make_shared<Lamp>(), -1);
    put(Position(101, 101, 6), {Water}); // drawn over the lamp's square, opaque
    lookAt(Position(100, 100, 7));
    const auto& light = view->getLightView();
    ASSERT_EQ(light->getMapSize(), Size(18, 14));
    record(DrawPoolType::LIGHT, [&] {
        light->clear();
        view->drawLights();
        light->draw(Rect(0, 0, 480, 352), view->getFrameInfo().srcRect);
    });
    const auto pixels = light->copyFrontPixels();
    const auto red = [&](int x, int y) { return pixels[size_t(y * 18 + x) * 4]; };
    EXPECT_EQ(red(8, 6), 0) << "under the water: the lamp from below does not light it";
    EXPECT_EQ(red(9, 6), 204) << "beside it: 0.8 of the lamp";
}

TEST_F(PassesTest, TransparentFloorsShadowFloorAndCrosshair)
{
    view->setFloorViewMode(Vel::AlwaysWithTransparencyFloors);
    put(Position(100, 100, 7), {Ground});
    put(Position(101, 101, 6), {Table}); // over the camera: it limits the view to floor 7
    put(Position(106, 101, 6), {Coin});  // five squares away
    lookAt(Position(100, 100, 7));
    const auto near = framesOf(Table);
    const auto far = framesOf(Coin);
    ASSERT_EQ(near.size(), 1u);
    ASSERT_EQ(far.size(), 1u);
    EXPECT_FLOAT_EQ(near[0].opacity, 0.16f);
    EXPECT_FLOAT_EQ(far[0].opacity, 0.7f);

    // Underground the floor below the camera is shaded by a black rectangle.
    view->setFloorViewMode(Vel::NormalFloors);
    view->setShadowFloorIntensity(0.5f);
    put(Position(99, 99, 9), {Ground});
    lookAt(Position(100, 100, 8));
    size_t shades = 0;
    record(DrawPoolType::MAP, [&] {
        view->drawFloor();
        for (const auto& object : g_drawPools.getCurrentPool()->getFlushedObjects())
            if (!object.state.texture && object.coords && object.state.opacity == 0.5f)
                ++shades;
    });
    EXPECT_EQ(shades, 1u);

    // The crosshair covers the square under the mouse (the window's mouse is at 0, 0).
    view->setCrosshairTexture("glow.png");
    lookAt(Position(100, 100, 7));
    ASSERT_EQ(view->getMousePosition(), Position(93, 95, 7));
    const auto drawn = record(DrawPoolType::MAP, [&] { view->drawFloor(); });
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().rect, Rect(32, 32, 32, 32));

    // Outside the map area no crosshair, and the highlight goes.
    view->setDrawHighlightTarget(true);
    put(Position(93, 95, 7), {Ground});
    view->updateHighlightTile(Position(93, 95, 7));
    ASSERT_NE(view->getHighlightedTile(), nullptr);
    lookAt(Position(100, 100, 7), Rect(10, 10, 480, 352));
    EXPECT_TRUE(record(DrawPoolType::MAP, [&] { view->drawFloor(); }).empty());
    EXPECT_EQ(view->getHighlightedTile(), nullptr);
}

// The map's picture is drawn only where it is shown (with the pixel around it that
// smooth scaling reads) and where a map screenshot reads it.
TEST_F(PassesTest, TheMapPassDrawsOnlyTheShownPartOfThePicture)
{
    for (int x = 90; x <= 110; ++x)
        put(Position(x, 100, 7), {Ground});
    lookAt(Position(100, 100, 7));
    const int t = view->getTileSize();
    const Size whole(view->getDrawDimension().width() * t, view->getDrawDimension().height() * t);
    ASSERT_EQ(whole, Size(576, 448));
    const Rect src = view->getFrameInfo().srcRect;
    ASSERT_EQ(src, Rect(32, 32, 480, 352));
    const Rect expected = Rect(src.left() - 1, src.top() - 1, src.width() + 2, src.height() + 2)
                              .united(Rect(t - 1, t - 1, whole.width() - 3 * t + 2, whole.height() - 3 * t + 2));

    // The clip each square is drawn with, and the one left after the pass.
    std::vector<Rect> clips;
    setThingFrameDrawer([&](const ThingType&, const ThingFrame&) { clips.push_back(g_drawPools.getClipRect()); });
    Rect afterPass(1, 1, 1, 1);
    record(DrawPoolType::MAP, [&] {
        view->drawFloor();
        afterPass = g_drawPools.getClipRect();
    });
    setThingFrameDrawer(nullptr);
    ASSERT_GE(clips.size(), 15u);
    for (const Rect& clip : clips)
        EXPECT_EQ(clip, expected);
    EXPECT_FALSE(afterPass.isValid()) << "what is drawn after the pass is not clipped";
}

TEST_F(PassesTest, AttachedWidgetsFollowTheirObjects)
{
    const TilePtr tile = put(Position(100, 100, 7), {Ground});
    auto onTile = std::make_shared<UIWidget>();
    onTile->setRect(Rect(0, 0, 20, 10));
    g_map.addAttachedWidget(onTile, tile.get());
    lookAt(Position(100, 100, 7));
    // 32 x (8 + 0) less the source origin 32; the same for y with 6.
    EXPECT_EQ(onTile->getRect(), Rect(224, 160, 20, 10));

    g_window.setHUDScale(2.0f);
    view->preLoad(Rect(0, 0, 480, 352));
    EXPECT_EQ(onTile->getRect().topLeft(), Point(112, 80));
    g_window.setHUDScale(1.0f);

    // A hidden widget stays; a script detaching widgets while they move is safe.
    auto hidden = std::make_shared<UIWidget>();
    hidden->setRect(Rect(1, 1, 5, 5));
    hidden->setVisible(false);
    g_map.addAttachedWidget(hidden, tile.get());
    auto detacher = std::make_shared<Detacher>();
    auto other = std::make_shared<UIWidget>();
    detacher->victim = other;
    g_map.addAttachedWidget(detacher, tile.get());
    g_map.addAttachedWidget(other, tile.get());
    lookAt(Position(101, 100, 7));
    g_dispatcher.poll(); // the moved widgets' geometry events run their scripts
    lookAt(Position(102, 100, 7));
    EXPECT_EQ(hidden->getRect().topLeft(), Point(1, 1));
    EXPECT_EQ(onTile->getRect().topLeft(), Point(160, 160));
    EXPECT_FALSE(g_map.isWidgetAttached(other));
    EXPECT_TRUE(other->isDestroyed());
    g_map.removeAttachedWidget(onTile);
    g_map.removeAttachedWidget(hidden);
    g_map.removeAttachedWidget(detacher);
}

TEST_F(PassesTest, AWidgetOverACreatureFollowsItsStepAndInformationOffset)
{
    install(makeType(7, ThingCategoryCreature, {.px = 4, .phases = 3}));
    const auto beat = g_game.getServerBeat();
    g_game.setServerBeat(50);
    for (int x = 98; x <= 102; ++x)
        put(Position(x, 100, 7), {Ground});
    auto monster = std::make_shared<Monster>(0x40000001);
    Outfit look;
    look.setId(7);
    monster->setOutfit(look, false);
    monster->setSpeed(220);
    g_map.addThing(monster, Position(99, 100, 7));
    g_dispatcher.poll();
    // Removed and added next door in one pass: a step east, drawn from the old square.
    monster->setAllowAppearWalk(true);
    g_map.removeThing(monster);
    g_map.addThing(monster, Position(100, 100, 7));
    ASSERT_TRUE(monster->isWalking());

    auto label = std::make_shared<UIWidget>();
    label->setRect(Rect(0, 0, 20, 10));
    g_map.addAttachedWidget(label, monster.get());
    const auto at = [&](int64_t ms) {
        for (int64_t now = g_clock.millis(); now < 100'000 + ms;) {
            now = std::min<int64_t>(now + 16, 100'000 + ms);
            drawrecording::setMillis(now);
            g_dispatcher.poll();
        }
        lookAt(Position(100, 100, 7));
        return label->getRect().topLeft();
    };
    // The square's point (224, 160), plus (16, -2), plus the walk offset.
    EXPECT_EQ(at(0), Point(224 + 16 - 32, 158));
    int lastX = label->getRect().left();
    for (const int64_t ms : {176, 352, 528}) {
        const Point p = at(ms);
        EXPECT_EQ(p.x - 224 - 16, monster->getWalkOffset().x) << ms;
        EXPECT_GT(p.x, lastX) << "moves east with the creature, " << ms;
        lastX = p.x;
    }
    EXPECT_EQ(at(800), Point(240, 158)) << "over the new square once the step ends";

    monster->setInformationOffset(Point(5, -10));
    EXPECT_EQ(at(800), Point(245, 148));
    g_map.removeAttachedWidget(label);
    g_game.setServerBeat(beat);
}

TEST_F(PassesTest, TheTextPassDrawsTheAnimatedTextsOfTheCameraFloor)
{
    g_drawPools.setPool(DrawPoolType::FOREGROUND_MAP, std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP));
    auto font = testsupport::makeFixedFont("fixed", false);
    const auto text = [&](const std::string& value, const Position& pos) {
        auto made = std::make_shared<AnimatedText>(value, 18);
        made->setFont(font);
        g_map.addAnimatedText(made, pos);
        return made;
    };
    text("12", Position(101, 100, 7));
    text("345", Position(101, 100, 6)); // another floor: not drawn
    g_mapDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 2u);

    lookAt(Position(100, 100, 7), Rect(10, 20, 480, 352));
    const auto drawn = record(DrawPoolType::FOREGROUND_MAP, [&] { view->drawTexts(Rect(10, 20, 480, 352)); });
    std::vector<Rect> glyphs;
    for (const auto& d : drawn)
        glyphs.push_back(d.rect);
    // The square's point in the area: (10 + 9 x 32 - 32, 20 + 6 x 32 - 32) = (266, 180); the
    // text starts 24 - width / 2 to the right and 8 down, then rises.
    const std::vector<Rect> expected{Rect(266 + 24 - 6, 188, 6, 10), Rect(266 + 24, 188, 6, 10)};
    EXPECT_EQ(glyphs, expected);

    // Halfway through its life it has risen 24 pixels.
    drawrecording::setMillis(100'000 + AnimatedText::getDuration() / 2);
    const auto later = record(DrawPoolType::FOREGROUND_MAP, [&] { view->drawTexts(Rect(10, 20, 480, 352)); });
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].rect.top(), 188 - 24);
    g_drawPools.setPool(DrawPoolType::FOREGROUND_MAP, nullptr);
}

TEST_F(PassesTest, ASteadyTextPassAllocatesNothing)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // Once the pool recycles its buffers, a frame of the texts pass allocates
    // nothing: no copy of the lists it walks, no callback on the heap.
    g_drawPools.setPool(DrawPoolType::FOREGROUND_MAP, std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP));
    auto font = testsupport::makeFixedFont("fixed", false);
    for (int i = 0; i < 3; ++i) {
        auto text = std::make_shared<AnimatedText>(std::to_string(100 + i), 18);
        text->setFont(font);
        g_map.addAnimatedText(text, Position(99 + i, 100, 7));
    }
    g_mapDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 3u);
    const Rect area(10, 20, 480, 352);
    lookAt(Position(100, 100, 7), area);

    const auto frame = [&] { return textsPassAllocations(area); };
    EXPECT_GT(frame(), 0u) << "the first frames make the pool's buffers";
    for (int i = 0; i < 8; ++i)
        frame();
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(frame(), 0u);
    // And the pass still draws every glyph.
    EXPECT_EQ(record(DrawPoolType::FOREGROUND_MAP, [&] { view->drawTexts(area); }).size(), 9u);
    g_drawPools.setPool(DrawPoolType::FOREGROUND_MAP, nullptr);
}

TEST_F(PassesTest, ANewLongTextIsDrawnWithoutAllocatingOnTheTextsTask)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // A text takes the room for its glyphs' quads where it is made; the texts pass
    // that draws it first then only fills it.
    const Rect area(10, 20, 480, 352);
    const auto font = startTextsPass(area);
    const auto show = [&](const std::string& digits) {
        auto text = std::make_shared<AnimatedText>(digits, 18);
        text->setFont(font);
        g_map.addAnimatedText(text, Position(100, 100, 7));
        g_mapDispatcher.poll();
        return text;
    };
    const auto frame = [&] { return textsPassAllocations(area); };
    // The pool's own buffers grow to a frame of two such texts first.
    auto first = show("1234567890123456");
    for (int i = 0; i < 4; ++i)
        frame();
    auto second = show("6543210987654321");
    for (int i = 0; i < 4; ++i)
        frame();
    g_map.removeAnimatedText(second);
    g_mapDispatcher.poll();
    frame();
    auto third = show("1111111111111111");
    EXPECT_EQ(frame(), 0u) << "the third text's first frame";
    EXPECT_EQ(record(DrawPoolType::FOREGROUND_MAP, [&] { view->drawTexts(area); }).size(), 32u);
    g_drawPools.setPool(DrawPoolType::FOREGROUND_MAP, nullptr);
}

TEST_F(PassesTest, AnAnimatedTextComesAndGoesAllocatingNothingBeyondItself)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // The server sends texts many times a second: handing one to the text pass and
    // taking it off the map after its lifetime use events inside the text.
    int64_t now = 100'000;
    const auto showAndExpire = [&](const AnimatedTextPtr& text, uint64_t& allocations) {
        const uint64_t before = testalloc::threadCount();
        g_map.addAnimatedText(text, Position(100, 100, 7));
        g_mapDispatcher.poll();
        const size_t shown = g_map.getAnimatedTexts().size();
        drawrecording::setMillis(now += AnimatedText::getLifetime());
        g_mapDispatcher.poll();
        allocations = testalloc::threadCount() - before;
        return shown;
    };
    uint64_t allocations = 0;
    for (int i = 0; i < 3; ++i) // the dispatcher's and the list's room
        showAndExpire(std::make_shared<AnimatedText>("5", 18), allocations);
    auto text = std::make_shared<AnimatedText>("7", 18);
    const std::weak_ptr<AnimatedText> watch = text;
    EXPECT_EQ(showAndExpire(text, allocations), 1u) << "shown";
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(g_map.getAnimatedTexts().empty()) << "and gone after its lifetime";
    text.reset();
    EXPECT_EQ(watch.use_count(), 1) << "its events let go of it: only the map keeps it for the next text";

    // A text shown a second time still comes and goes.
    text = std::make_shared<AnimatedText>("9", 18);
    showAndExpire(text, allocations);
    EXPECT_EQ(showAndExpire(text, allocations), 1u);
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

TEST_F(PassesTest, TextsArrivingOneAfterAnotherAreMadeOfThoseThatRanTheirCourse)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // Thirty texts a second: a new one takes over one that has left the map and that
    // nothing holds any more, with the room of its glyphs and quads, so once a few
    // have come and gone a text arriving, shown, drawn and going allocates nothing.
    const Rect area(10, 20, 480, 352);
    const auto font = startTextsPass(area);
    int64_t now = 100'000;
    drawrecording::setMillis(now);
    const AnimatedText* last = nullptr;
    // One text's whole life, as the protocol, the map and the texts pass see it.
    const auto comeAndGo = [&](const std::string& digits, int colorIndex) {
        const uint64_t before = testalloc::threadCount();
        AnimatedTextPtr text = g_map.makeAnimatedText(digits, colorIndex);
        text->setFont(font);
        last = text.get();
        g_map.addAnimatedText(text, Position(101, 100, 7));
        text.reset();
        g_mapDispatcher.poll(); // handed over
        textsPassAllocations(area);
        drawrecording::setMillis(now += AnimatedText::getLifetime());
        g_mapDispatcher.poll(); // taken off the map
        textsPassAllocations(area);
        return testalloc::threadCount() - before;
    };
    for (int i = 0; i < 4; ++i)
        comeAndGo("888", 18);
    const AnimatedText* previous = last;
    EXPECT_EQ(comeAndGo("12", 180), 0u);
    EXPECT_EQ(last, previous) << "the text that went is the new one";
    EXPECT_EQ(comeAndGo("345", 18), 0u);
    EXPECT_EQ(comeAndGo("6", 200), 0u);
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());

    // Made new, it is what a new text is: the value, colour, unstacked and young.
    AnimatedTextPtr text = g_map.makeAnimatedText("42", 180);
    EXPECT_EQ(text.get(), previous);
    EXPECT_EQ(text->getText(), "42");
    EXPECT_EQ(text->getColor().rgba(), Color::fromCubeIndex(180).rgba());
    EXPECT_EQ(text->getOffset(), Point());
    EXPECT_EQ(text->getPosition(), Position());
    EXPECT_EQ(text->getTimer().ticksElapsed(), 0);
    // And drawn where a new one is: (10 + 9 x 32 - 32 + 24 - 6, 20 + 6 x 32 - 32 + 8).
    text->setFont(font);
    g_map.addAnimatedText(text, Position(101, 100, 7));
    g_mapDispatcher.poll();
    std::vector<Rect> glyphs;
    for (const auto& d : record(DrawPoolType::FOREGROUND_MAP, [&] { view->drawTexts(area); }))
        glyphs.push_back(d.rect);
    EXPECT_EQ(glyphs, (std::vector<Rect>{Rect(284, 188, 6, 10), Rect(290, 188, 6, 10)}));

    // One that something still holds is left alone.
    drawrecording::setMillis(now += AnimatedText::getLifetime());
    g_mapDispatcher.poll();
    textsPassAllocations(area);
    ASSERT_TRUE(g_map.getAnimatedTexts().empty());
    const AnimatedTextPtr another = g_map.makeAnimatedText("7", 18);
    EXPECT_NE(another, text) << "held here";
    text.reset();
    g_drawPools.setPool(DrawPoolType::FOREGROUND_MAP, nullptr);
}

TEST_F(PassesTest, TheMapPoolHooksDoNotKeepTheView)
{
    // The map pool's action installs the hooks when its frame is rendered (here by hand).
    lookAt(Position(100, 100, 7));
    DrawPool* pool = g_drawPools.get(DrawPoolType::MAP);
    g_drawPools.preDraw(DrawPoolType::MAP, [&] {
        view->registerEvents();
        for (size_t order = 0; order < DrawPool::DrawOrderCount; ++order)
            for (const auto& object : pool->getObjects(static_cast<DrawOrder>(order)))
                if (object.action)
                    object.action();
    });
    pool->takeFrame();
    ASSERT_TRUE(pool->getBeforeDraw());
    pool->getBeforeDraw()();

    // The widget lets go of its view: the view goes at once (with its tiles), and the
    // hooks left behind do nothing.
    std::weak_ptr<MapView> weak = view;
    view.reset();
    EXPECT_TRUE(weak.expired());
    pool->getBeforeDraw()();
    pool->getAfterDraw()();
}

TEST_F(PassesTest, ASteadyMapPassAndItsHooksAllocateNothing)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // Every map frame records the action that points the pool's hooks at the view and
    // its frame; the action is the view's link and a slot of its values, and the hooks
    // are installed once.
    for (int x = 98; x <= 102; ++x)
        put(Position(x, 100, 7), {Ground});
    const Rect area(0, 0, 480, 352);
    lookAt(Position(100, 100, 7), area);
    DrawPool* pool = g_drawPools.get(DrawPoolType::MAP);
    // The pass as the map widget runs it, then the frame as the main thread renders it.
    const auto frame = [&] {
        const uint64_t before = testalloc::threadCount();
        view->draw(DrawPoolType::MAP, area);
        pool->takeFrame();
        for (const auto& object : pool->getRenderingList())
            if (object.action)
                object.action();
        pool->getBeforeDraw()();
        pool->getAfterDraw()();
        return testalloc::threadCount() - before;
    };
    for (int i = 0; i < 8; ++i)
        frame();
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(frame(), 0u);
    ASSERT_TRUE(pool->getBeforeDraw());

    // The hooks still reach the view through the link and let it go.
    std::weak_ptr<MapView> weak = view;
    view.reset();
    EXPECT_TRUE(weak.expired());
    pool->getBeforeDraw()();
}

TEST_F(PassesTest, ClientHooksFindThePanelAndRouteThePools)
{
    testsupport::LogMarker marker("client hooks");
    auto panel = std::make_shared<Panel>();
    g_client.setMapPanel(panel);
    EXPECT_EQ(g_client.getMapView(), panel->view);

    ASSERT_FALSE(g_game.isOnline());
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::MAP));
    g_client.draw(DrawPoolType::MAP);
    EXPECT_EQ(g_client.getMapPanel(), nullptr) << "dropped while offline";

    g_game.processGameStart();
    g_client.setMapPanel(panel);
    EXPECT_TRUE(g_client.canDraw(DrawPoolType::MAP));
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::LIGHT)) << "daylight";
    g_map.setLight({0, 215});
    panel->view->updateLight();
    EXPECT_TRUE(g_client.canDraw(DrawPoolType::LIGHT));

    put(Position(100, 100, 7), {Ground});
    panel->view->setCameraPosition(Position(100, 100, 7));
    g_client.preLoad();
    EXPECT_EQ(panel->view->getFrameInfo().camera, Position(100, 100, 7));

    // Screenshots: plain names only, an empty one gets the default.
    g_client.doMapScreenshot("../escape.png");
    EXPECT_TRUE(marker.contains("Can't do map screenshot: '../escape.png' is not a plain file name", Fw::LogError));

    g_client.setDrawViewportEdge(true);
    EXPECT_TRUE(g_client.isDrawingViewportEdge());
    g_client.setDrawViewportEdge(false);

    panel->destroy();
    g_client.preLoad();
    EXPECT_EQ(g_client.getMapPanel(), nullptr) << "a destroyed panel is dropped";
    g_game.processGameEnd();
    g_client.clearMapPanel();
}

} // namespace
