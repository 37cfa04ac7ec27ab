// The item widget: ids and the item object it keeps, counts and sub types, the
// count, duration and charges texts as drawn, the frame and colour of the draw, the
// thing-shader rule and the style keys of an interface file.
#include <gtest/gtest.h>

#include "game/widgets/uiitem.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/shadermanager.h"
#include "widgettest.h"

namespace {

using namespace widgettest;

// Each test gets a fresh widget of 64 x 64 with a fixed font, backed by two installed item types:
// 5 can stack and 6 cannot. Drawing is checked through recorded frames, and item changes through
// the script events gathered since the last takeEvents call.
class UIItemTest : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        // 5 stackable, 6 plain; 7 item types in all.
        for (uint16_t id : {5, 6})
            thingtypes::install(thingtypes::make(id, ThingCategoryItem, thingtypes::Description{}));
        // The description written for both ids has no stackable attribute, so the flag is set by
        // hand, and only after the install, because the lookup goes through the installed table.
        g_things.getThingType(5, ThingCategoryItem)->setFlag(ThingFlagStackable, true);
        item = make<UIItem>("item");
        item->setFontPtr(fixedFont());
        item->setRect(Rect(10, 20, 64, 64));
        // The script finds the widget under the name given to make, so the widget has to exist
        // before this line.
        run("listen(item, 'onItemChange')");
    }

    UIItemPtr item;
};

TEST_F(UIItemTest, IdsKeepOneItemObjectAndRaiseTheirEvent)
{
    EXPECT_TRUE(item->isDraggable());
    item->setItemId(5);
    // Holding this pointer keeps the first object alive, so the later comparison can't be met by a
    // new object at a reused address.
    const ItemPtr first = item->getItem();
    ASSERT_TRUE(first);
    EXPECT_EQ(item->getItemId(), 5);
    item->setItemCount(40);
    EXPECT_EQ(item->getItemCount(), 40);
    EXPECT_EQ(item->getItemCountOrSubType(), 40);

    // An id beyond the item types: the same object, now id 0, keeping its count.
    item->setDisplayCount(3);
    // Installing id 6 grew the table to seven entries, so 900 lies past its end. The widget
    // remembers the requested 900 while the item object itself falls back to 0.
    item->setItemId(900);
    EXPECT_EQ(item->getItem(), first);
    EXPECT_EQ(item->getItemId(), 0);
    EXPECT_EQ(item->getStoredItemId(), 900);
    EXPECT_EQ(item->getItemCountOrSubType(), 40);
    EXPECT_EQ(item->getDisplayCount(), 0) << "setItemId resets the display count";

    item->setItemId(6);
    EXPECT_EQ(item->getItemCount(), 1) << "not stackable";
    item->clearItem();
    EXPECT_FALSE(item->getItem());
    EXPECT_EQ(item->getItemCount(), 0);
    item->setItemCount(3); // no item: only the event
    // The six events are setItemId with 5, 900 and 6, setItemCount with 40 and 3, and clearItem.
    // setDisplayCount raises none.
    EXPECT_EQ(takeEvents(), "onItemChange|onItemChange|onItemChange|onItemChange|onItemChange|onItemChange");

    // A handed-over item keeps its shader; setItemId hands the stored name on.
    run("other = Item.create(5) item:setItem(other)");
    EXPECT_EQ(item->getStoredItemId(), 5);
    EXPECT_EQ(eval<int>("item:getItemId()"), 5);
    EXPECT_TRUE(eval<bool>("item:getItem() == other"));
}

TEST_F(UIItemTest, TextsReadAsTheirRulesSay)
{
    struct Case
    {
        int count;
        const char* text; // empty: none
    };
    // Up to 9999 the number is written out with a comma. From 10000 on only whole thousands
    // remain, cut and not rounded: 12345 / 1000 gives 12K.
    const Case counts[] = {{1, ""}, {2, "2"}, {999, "999"}, {1000, "1,000"}, {1500, "1,500"},
                           {9999, "9,999"}, {10000, "10K"}, {12345, "12K"}, {25000, "25K"}};
    // Counts need the stackable type here, since a plain item reports 1 whatever was set.
    item->setItemId(5);
    for (const Case& c : counts) {
        item->setItemCount(c.count);
        const Frame frame = record([&] { item->drawSelf(DrawPoolType::FOREGROUND); });
        // An empty expected text means nothing may be drawn, and the loop must move on before
        // texts[0] is read.
        if (*c.text == 0) {
            EXPECT_TRUE(frame.texts.empty()) << c.count;
            continue;
        }
        ASSERT_EQ(frame.texts.size(), 1u) << c.count;
        EXPECT_EQ(frame.texts[0].text, c.text);
        EXPECT_EQ(frame.texts[0].rgba, Color(191, 191, 191).rgba());
        EXPECT_EQ(frame.texts[0].box.right(), item->getRect().right()) << "bottom-right";
        EXPECT_EQ(frame.texts[0].box.bottom(), item->getRect().bottom());
    }

    // Durations (white, bottom-left) and charges (white, top-left moved by 2, 2).
    const std::pair<uint32_t, const char*> durations[] = {
        {59, "59s"}, {60, "1m00"}, {3599, "59m59"}, {3600, "1h00m"}, {7260, "2h01m"}};
    // The plain type keeps a count text out of these frames, leaving the duration and the charges.
    item->setItemId(6);
    item->setShowDuration(true);
    item->setShowCharges(true);
    item->getItem()->setCharges(7);
    for (const auto& [seconds, text] : durations) {
        // Below an hour the text has minutes and two-digit seconds, from an hour on hours and
        // two-digit minutes: 7260 is 2 * 3600 + 60, so 2h01m.
        item->getItem()->setDurationTime(seconds);
        const Frame frame = record([&] { item->drawSelf(DrawPoolType::FOREGROUND); });
        const Text* duration = frame.find(text);
        ASSERT_TRUE(duration) << seconds;
        EXPECT_EQ(duration->rgba, Color::white.rgba());
        EXPECT_EQ(duration->box.left(), item->getRect().left());
        EXPECT_EQ(duration->box.bottom(), item->getRect().bottom());
        const Text* charges = frame.find("7");
        ASSERT_TRUE(charges);
        EXPECT_EQ(charges->box.topLeft(), item->getRect().topLeft() + Point(2, 2));
    }

    // A display count shows even on a plain item, and even 1; hidden count: none.
    item->getItem()->setDurationTime(0);
    item->setShowCharges(false);
    item->setDisplayCount(1);
    EXPECT_TRUE(record([&] { item->drawSelf(DrawPoolType::FOREGROUND); }).find("1"));
    item->setShowCount(false);
    EXPECT_TRUE(record([&] { item->drawSelf(DrawPoolType::FOREGROUND); }).texts.empty());

    // No font at all: no texts, and nothing drawn for other pools.
    item->setShowCount(true);
    // The display count of 1 is still set and shown again, so the absent font is the only reason
    // left for an empty frame.
    item->setFontPtr(nullptr);
    EXPECT_TRUE(record([&] { item->drawSelf(DrawPoolType::FOREGROUND); }).texts.empty());
    // The font returns first, so that the next frame is empty because of its pool and not for lack
    // of a font.
    item->setFontPtr(fixedFont());
    const Frame other = record([&] { item->drawSelf(DrawPoolType::MAP); });
    EXPECT_TRUE(other.texts.empty());
    EXPECT_EQ(other.actions, 0u);
}

TEST_F(UIItemTest, TheItemIsDrawnInItsFrameInTheWidgetsColourThenPulsed)
{
    // The recorder must exist before the first draw, and it gathers frames across draws until
    // cleared.
    thingtypes::FrameRecorder frames;
    item->setItemId(5);
    item->setColor(Color(255, 0, 0));
    Frame frame = record([&] { item->drawSelf(DrawPoolType::FOREGROUND); });
    ASSERT_EQ(frames.frames.size(), 1u);
    EXPECT_EQ(frames.frames[0].id, 5);
    EXPECT_EQ(frames.frames[0].frame.dest, Point(0, 0)) << "a 32 x 32 frame: frame - sprite size";
    EXPECT_EQ(frames.frames[0].frame.color.rgba(), Color(255, 0, 0).rgba());
    EXPECT_EQ(item->getItem()->getColor().rgba(), Color(255, 0, 0).rgba()) << "the item takes the colour";
    EXPECT_EQ(frame.actions, 2u) << "the frame buffer's bind and release";

    // Marked: drawn once more in the pulsing mark colour.
    frames.frames.clear();
    item->getItem()->setMarkColor(Color(0, 0, 255));
    record([&] { item->drawSelf(DrawPoolType::FOREGROUND); });
    ASSERT_EQ(frames.frames.size(), 2u);
    EXPECT_EQ(frames.frames[1].frame.color.rgba(), item->getItem()->getPulsingMarkColor().rgba());

    // Hidden item: no frame buffer at all.
    frames.frames.clear();
    item->setItemVisible(false);
    frame = record([&] { item->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_TRUE(frames.frames.empty());
    EXPECT_EQ(frame.actions, 0u);
}

TEST_F(UIItemTest, ShadersGoToTheItem)
{
    auto program = std::make_shared<PainterShaderProgram>();
    // The shader manager is global, so the name is registered before use and the manager is
    // terminated at the end of the test.
    ASSERT_TRUE(g_shaders.registerShader("glow", program));
    item->setShader("glow");
    EXPECT_FALSE(item->hasShader()) << "no item yet";
    item->setItemId(5);
    EXPECT_EQ(item->getItem()->getShaderId(), program->getId()) << "setItemId applies the stored name";
    EXPECT_TRUE(item->hasShader());
    EXPECT_FALSE(item->getShader()) << "the widget itself stays unshaded";
    item->setShader("unknown");
    // An unregistered name leaves shader id 0 on the item, which hasShader reports as no shader.
    EXPECT_EQ(item->getItem()->getShaderId(), 0);
    EXPECT_FALSE(item->hasShader());
    g_shaders.terminate();
}

TEST_F(UIItemTest, StyleKeysOfAnInterfaceFile)
{
    const auto built = g_ui.loadUIFromString("UIItem\n  id: styled\n  item-id: 5\n  item-count: 30\n  virtual: true\n"
                                             "  always-show-count: false\n  flip-direction: 2\n  item-visible: false\n",
                                             g_ui.getRootWidget());
    const auto styled = std::dynamic_pointer_cast<UIItem>(built);
    ASSERT_TRUE(styled) << "the interface file builds the class through its create";
    EXPECT_EQ(styled->getItemId(), 5);
    EXPECT_EQ(styled->getItemCount(), 30);
    EXPECT_TRUE(styled->isVirtual());
    EXPECT_EQ(styled->getFlipDirection(), 2);
    EXPECT_FALSE(styled->isItemVisible());

    testsupport::LogMarker log;
    const auto bad = g_ui.loadUIFromString("UIItem\n  id: bad\n  item-id: many\n", g_ui.getRootWidget());
    // The bad value must be logged exactly once. Whether a widget still comes back is left open,
    // hence the check before destroying it.
    EXPECT_EQ(log.count("failed to cast node value 'many' to type 'int'", Fw::LogError), 1);
    if (bad)
        bad->destroy();
    styled->destroy();
}

TEST_F(UIItemTest, CountAndDurationTextsAsFunctions)
{
    char buf[16];
    EXPECT_EQ(UIItem::countText(999999, buf), "999K");
    EXPECT_EQ(UIItem::countText(65535, buf), "65K");
    EXPECT_EQ(UIItem::durationText(0, buf), "0s");
    // The largest 32-bit value is 1193046 whole hours with 1695 seconds left, which is 28 full
    // minutes. That makes 11 characters, within the 16 of the buffer.
    EXPECT_EQ(UIItem::durationText(4294967295u, buf), "1193046h28m") << "fits the buffer";
}

} // namespace
