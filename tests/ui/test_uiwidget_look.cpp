// Background, border and icon layers recorded into a pool, the colour re-tint of
// default-coloured text runs, and the base style keys.
#include <sstream>

#include "core/qxmldocument.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "ui/uianchorlayout.h"
#include "ui/uicssvalues.h"
#include "html/htmlnode.h"
#include "uitest.h"

namespace {

using Objects = DrawPool::DrawObjects;

// Reaches the members the text and image code fills, for setting up a case.
struct Probe : UIWidget
{
    using UIWidget::m_icon;
    using UIWidget::m_textColors;
};

// The fixture records drawing into a pool of its own and looks at the recorded objects, so the
// cases compare geometry and colours rather than rendered pixels.
class LookTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
        g_lua.registerClass<Probe, UIWidget>("UIProbe");
        w = make("w");
        w->setRect(Rect(0, 0, 100, 50));
    }
    void TearDown() override
    {
        // The pools go first and the base fixture last, the reverse of the set-up order.
        g_drawPools.terminate();
        UITest::TearDown();
    }

    // Runs the callback with the LIGHT pool selected, then takes what was recorded. The list is
    // also empty when the pool reports no frame to take, which is what the cases that expect
    // nothing drawn rely on.
    Objects frame(const std::function<void()>& draw)
    {
        g_drawPools.preDraw(DrawPoolType::LIGHT, draw);
        DrawPool* pool = g_drawPools.get(DrawPoolType::LIGHT);
        return pool->takeFrame() ? pool->getRenderingList() : Objects{};
    }

    // The bounding box of the triangles of one recorded object.
    static Rect boundsOf(const DrawPool::DrawObject& object)
    {
        // Vertices are x, y pairs, and the search starts from extremes that any real coordinate
        // replaces. The corners of a Rect are inclusive, hence the minus one: vertices from 0 to
        // 100 give corners 0 and 99, a width of 100. An object without vertices would give a
        // meaningless rectangle.
        const auto& coords = *object.coords;
        float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
        const float* v = coords.getVertexArray().vertices();
        for (size_t i = 0; i < coords.getVertexCount(); ++i) {
            x1 = std::min(x1, v[i * 2]);
            y1 = std::min(y1, v[i * 2 + 1]);
            x2 = std::max(x2, v[i * 2]);
            y2 = std::max(y2, v[i * 2 + 1]);
        }
        return Rect::fromCorners(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2) - 1,
                                 static_cast<int>(y2) - 1);
    }

    UIWidgetPtr w;
};

TEST_F(LookTest, BackgroundRectangles)
{
    EXPECT_TRUE(frame([&] { w->drawSelf(DrawPoolType::FOREGROUND); }).empty()) << "default background: nothing";
    w->setBackgroundColor(Color(255, 0, 0));
    // The offset shifts the rectangle without shrinking it, so the 100 by 50 background starts at
    // 5, 5 and runs past the widget's right and bottom edges.
    w->setBackgroundOffset(Point(5, 5));
    auto objects = frame([&] { w->drawBackground(w->getRect()); });
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(boundsOf(objects[0]), Rect(5, 5, 100, 50)) << "moved, widget-sized";
    // Corners 5 to 14 are inclusive and give a size of 10. The result starts at 5, 5 and not at
    // 10, 10, so the offset set earlier is not added on top of the rectangle.
    w->setBackgroundRect(Rect::fromCorners(5, 5, 14, 14));
    objects = frame([&] { w->drawBackground(w->getRect()); });
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(boundsOf(objects[0]), Rect(5, 5, 10, 10));
    // A fully transparent colour records no object at all, even with a rectangle set.
    w->setBackgroundColor(Color(255, 0, 0, 0));
    EXPECT_TRUE(frame([&] { w->drawBackground(w->getRect()); }).empty());
}

TEST_F(LookTest, BorderStripsInsideTheRect)
{
    w->setBorderWidthTop(2);
    w->setBorderWidthBottom(2);
    w->setBorderColorTop(Color(255, 0, 0));
    w->setBorderColorBottom(Color(0, 0, 255));
    const auto objects = frame([&] { w->drawBorder(w->getRect()); });
    // The left and right borders have no width and leave no object, so the list holds the top
    // strip and then the bottom one. The bottom strip lies inside the widget: 50 - 2 puts it at y
    // 48.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(boundsOf(objects[0]), Rect(0, 0, 100, 2));
    EXPECT_EQ(objects[0].state.color, Color(255, 0, 0));
    EXPECT_EQ(boundsOf(objects[1]), Rect(0, 48, 100, 2));
}

TEST_F(LookTest, IconPlacementByAlignment)
{
    auto image = std::make_shared<Image>(Size(16, 16), 4);
    auto texture = std::make_shared<Texture>(image);
    auto icon = std::make_shared<Probe>();
    icon->setRect(Rect(0, 0, 100, 50));
    // The texture is put straight into the member, which skips the deferred load. That load would
    // also have set the clip, so the clip is given by hand below.
    icon->m_icon = texture;
    UIWidgetPtr w = icon;
    struct Case
    {
        Fw::AlignmentFlag align;
        Rect dest;
    };
    w->setIconClip(Rect(0, 0, 16, 16));
    // A 16 by 16 icon in a 100 by 50 widget centres at (100 - 16) / 2 = 42 and (50 - 16) / 2 = 17,
    // and sits at 84 and 34 when pushed right and down. No alignment behaves as centred, while the
    // raw value 3 ends at the top left.
    for (const Case& c : std::vector<Case>{{Fw::AlignCenter, Rect::fromCorners(42, 17, 57, 32)},
                                           {Fw::AlignNone, Rect::fromCorners(42, 17, 57, 32)},
                                           {Fw::AlignTopLeft, Rect(0, 0, 16, 16)},
                                           {Fw::AlignBottomRight, Rect::fromCorners(84, 34, 99, 49)},
                                           {Fw::AlignRightCenter, Rect::fromCorners(84, 17, 99, 32)},
                                           {static_cast<Fw::AlignmentFlag>(3), Rect(0, 0, 16, 16)}}) {
        w->setIconAlign(c.align);
        const auto objects = frame([&] { w->drawIcon(w->getRect()); });
        ASSERT_EQ(objects.size(), 1u) << c.align;
        EXPECT_EQ(boundsOf(objects[0]), c.dest) << c.align;
    }
    w->setIconOffset(Point(1, 2));
    // An icon rectangle overrides the alignment and gives the size. Its place adds up as 100 + 10
    // + 1 = 111 across and 100 + 10 + 2 = 112 down.
    w->setIconRect(Rect(10, 10, 4, 4));
    const auto objects = frame([&] { w->drawIcon(Rect(100, 100, 100, 50)); });
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(boundsOf(objects[0]), Rect(111, 112, 4, 4)) << "rect relative to the widget, then the offset";
}

TEST_F(LookTest, SetIconIsDeferredAndKeepsAnExplicitClip)
{
    const auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(16, 8), 4));
    // The cache entry lets the path resolve without an image file on disk.
    g_textures.cacheTexture("/icons/a.png", texture);
    // The cache outlives the test, so a scope guard empties it however the test ends.
    struct Forget
    {
        ~Forget() { g_textures.clearCache(); }
    } forget;

    w->setIcon("/icons/a.png");
    EXPECT_EQ(w->getIconTexture(), nullptr) << "loaded when the dispatcher runs";
    pump();
    EXPECT_EQ(w->getIconTexture(), texture);
    EXPECT_EQ(w->getIconClip(), Rect(0, 0, 16, 8)) << "no clip: the whole texture";

    // Loads run in the order asked, the later winning; a clip set stays.
    w->setIconClip(Rect(1, 1, 2, 2));
    // An empty path clears the icon and is queued like any other load. Both orders are tried, so
    // clearing neither overtakes a later path nor gets lost behind an earlier one.
    w->setIcon("");
    w->setIcon("/icons/a.png");
    pump();
    EXPECT_EQ(w->getIconTexture(), texture);
    EXPECT_EQ(w->getIconClip(), Rect(1, 1, 2, 2));
    w->setIcon("/icons/a.png");
    w->setIcon("");
    pump();
    EXPECT_EQ(w->getIconTexture(), nullptr);

    // A widget destroyed before its icon loads gets none; the pending load keeps
    // the object until it has run.
    w->setIcon("/icons/a.png");
    w->destroy();
    pump();
    EXPECT_EQ(w->getIconTexture(), nullptr);
    auto other = std::make_shared<UIWidget>();
    // The weak pointer watches the lifetime without extending it. Once the local reference is
    // dropped and Lua has collected, the queued load is what keeps the object alive, and running
    // it must release the object.
    const std::weak_ptr<UIWidget> watched = other;
    other->setIcon("/icons/a.png");
    other->destroy();
    other.reset();
    g_lua.collectFully();
    EXPECT_FALSE(watched.expired());
    pump();
    g_lua.collectFully();
    EXPECT_TRUE(watched.expired());
}

TEST_F(LookTest, ColourChangeRetintsDefaultColouredRuns)
{
    auto probe = std::make_shared<Probe>();
    // Each run is a start position and a colour. The white runs at 0 and 6 follow the new widget
    // colour, and the green one at 3 between them shows that the change goes on past a run it must
    // skip.
    probe->m_textColors = {{0, Color::white}, {3, Color(0, 255, 0)}, {6, Color::white}};
    probe->setColor(Color(255, 0, 0));
    const auto& runs = probe->m_textColors;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].second, Color(255, 0, 0));
    EXPECT_EQ(runs[1].second, Color(0, 255, 0)) << "markup colours stay";
    EXPECT_EQ(runs[2].second, Color(255, 0, 0));
}

class BaseStyleTest : public UITest
{
protected:
    // Parses the text as a style document and returns its first top-level node. The text must hold
    // at least one node, since the first child is taken without a check.
    static QXMLNodePtr style(const std::string& text)
    {
        std::istringstream in(text);
        return QXMLDocument::parse(in, "/ui/style.qxui")->children().front();
    }
};

TEST_F(BaseStyleTest, KeysApplyThroughTheirSetters)
{
    auto parent = make("parent");
    // The anchors in the style name both the parent and a sibling called "other", so the widget
    // needs a parent and that sibling has to exist beside it.
    auto w = make("w", parent);
    make("other", parent);
    w->applyStyle(style(R"(Widget
  background-draw-order: 258
  icon-draw-order: 7
  size: 40 20
  color: #ff0000
  background: #00ff00
  border: solid 2 #0000ff #ffffff
  margin: 1 2 3
  padding: 4 5
  anchors.top: other.bottom
  anchors.centerIn: parent
  events: text-click bogus
  Opacity: 0.5
  opacity: 0.25
  phantom: true
  width: 70px
  flex-flow: column wrap-reverse
  gap: 10px
  &tag: 1 + 2
  &hash: #abc
  @onClick: return 'clicked'
)"));
    // The order is kept in eight bits: 258 - 256 leaves 2.
    EXPECT_EQ(w->getBackgroundDrawOrder(), 2);
    // Keys apply in document order, so the later width of 70px replaces the 40 from the size key
    // and the height of 20 stays.
    EXPECT_EQ(w->getSize(), Size(70, 20));
    EXPECT_EQ(w->getColor(), Color(255, 0, 0));
    EXPECT_EQ(w->getBackgroundColor(), Color(0, 255, 0));
    EXPECT_EQ(w->getBorderTopWidth(), 2);
    EXPECT_EQ(w->getBorderLeftColor(), Color(0, 0, 255)) << "the first colour wins";
    // Three margins mean top 1, both sides 2, bottom 3; two paddings mean 4 for top and bottom and
    // 5 for the sides.
    EXPECT_EQ(w->getMarginTop(), 1);
    EXPECT_EQ(w->getMarginRight(), 2);
    EXPECT_EQ(w->getMarginBottom(), 3);
    EXPECT_EQ(w->getMarginLeft(), 2);
    EXPECT_EQ(w->getPaddingTop(), 4);
    EXPECT_EQ(w->getPaddingLeft(), 5);
    // One anchor comes from the top edge and two from centring, which ties the horizontal and the
    // vertical centre separately.
    EXPECT_EQ(w->getAnchors().size(), 3u);
    EXPECT_TRUE(w->hasEventListener(EventTextClick));
    EXPECT_FLOAT_EQ(w->getOpacity(), 0.25f);
    EXPECT_TRUE(w->isPhantom());
    EXPECT_EQ(w->getFlexStyle().direction, 2);
    EXPECT_EQ(w->getFlexStyle().wrap, 2);
    EXPECT_EQ(w->getFlexStyle().columnGap, 10);
    // The value of a field key is evaluated as a Lua expression, so 1 + 2 arrives as the number 3.
    // A value such as #abc stays a string, although Lua would read the hash as its length
    // operator.
    EXPECT_EQ(eval<int>("w.tag"), 3);
    EXPECT_EQ(eval<std::string>("w.hash"), "#abc");
    EXPECT_EQ(eval<std::string>("w:onClick()"), "clicked");

    // "@" handlers compile on the first application only; "&" fields every time.
    run("w.onClick = nil; w.tag = nil");
    w->applyStyle(style("Widget\n  &tag: 5\n  @onClick: return 'again'\n"));
    EXPECT_EQ(eval<int>("w.tag"), 5);
    EXPECT_TRUE(eval<bool>("w.onClick == nil"));
}

TEST_F(BaseStyleTest, CssOffsetsLineHeightAndOverflowKeys)
{
    auto w = make("w");
    w->applyStyle(style("Widget\n  top: 12PX\n  left: 50%\n  right: auto\n  bottom: 2em\n"
                        "  line-height: 1.5EM\n  overflow: Hidden\n"));
    struct Inset
    {
        int side;
        uint8_t unit;
        int value;
    };
    // Sides are numbered 0 to 3 as top, right, bottom, left, so the rows are not in the order of
    // the style text. The unit codes here are 0 for auto, 2 for pixels, 3 for em and 4 for
    // percent, and 12PX shows that the case of a unit does not matter.
    for (const Inset& c : std::vector<Inset>{{0, 2, 12}, {1, 0, 0}, {2, 3, 2}, {3, 4, 50}}) {
        EXPECT_EQ(w->getInset(c.side).unit, c.unit) << c.side;
        EXPECT_EQ(w->getInset(c.side).value, c.value) << c.side;
        EXPECT_EQ(w->getInset(c.side).computed, -1) << "the other fields stay";
    }
    const CssLength& lineHeight = w->getLineHeight();
    EXPECT_EQ(lineHeight.unit, 3);
    // The stored value is a whole number, so 1.5 becomes 2.
    EXPECT_EQ(lineHeight.value, 2) << "rounded half away from zero";
    EXPECT_EQ(lineHeight.computed, 2) << "the bare number, whatever the unit";
    EXPECT_EQ(lineHeight.flag, 1);
    EXPECT_EQ(w->getOverflow(), OverflowType::Hidden);
    EXPECT_TRUE(w->isClipping());

    // The capital T makes the name match no edge, and the 12 from the style above has to survive.
    w->setCssOffset("Top", "7px");
    EXPECT_EQ(w->getInset(0).value, 12) << "edge names are exact";
}

// "inherit-text" takes the text of the widget's page node and drops the child
// widgets; it does nothing on a false value or a widget not built from a page.
TEST_F(BaseStyleTest, InheritTextTakesTheNodesTextOnlyForPageWidgets)
{
    auto plain = make("plain");
    make("kept", plain);
    plain->applyStyle(style("Widget\n  inherit-text: true\n"));
    EXPECT_EQ(plain->getChildCount(), 1);
    EXPECT_EQ(plain->getText(), "");

    auto page = make("page");
    auto node = std::make_shared<HtmlNode>();
    node->tag = "p";
    // The words sit in a text node under the paragraph, so the widget can get them only by
    // collecting the text below its own node.
    auto text = std::make_shared<HtmlNode>();
    text->type = HtmlNodeType::Text;
    text->text = "north gate";
    node->appendChild(text);
    page->setHtmlNode(node);
    make("inner", page);
    // The false value is tried first, while the child is still there to be lost.
    page->applyStyle(style("Widget\n  inherit-text: false\n"));
    EXPECT_EQ(page->getChildCount(), 1);
    page->applyStyle(style("Widget\n  inherit-text: true\n"));
    EXPECT_EQ(page->getText(), "north gate");
    EXPECT_EQ(page->getChildCount(), 0);
    page->setHtmlNode(nullptr);
}

TEST_F(BaseStyleTest, BadValuesStopTheNodeWithTheirMessage)
{
    auto parent = make("parent");
    auto w = make("w", parent);
    struct Case
    {
        const char* style;
        const char* message;
    };
    // Each row expects a message that no other row produces, because they all run on one widget
    // and are counted in one log. The display word is reported in lower case, as it is folded
    // before the lookup, and 70000 fails because an unsigned short ends at 65535.
    for (const Case& c : std::vector<Case>{
             {"Widget\n  border: solid #ff0000\n", "border param must include width and color"},
             {"Widget\n  display: Bogus\n", "Invalid display value 'bogus'"},
             {"Widget\n  layout: spiral\n", "cannot determine layout type"},
             {"Widget\n  anchors.top: parent\n", "invalid anchor description"},
             {"Widget\n  anchors.middle: parent.top\n", "invalid anchor edge"},
             {"Widget\n  anchors.top: parent.up\n", "invalid anchor target edge"},
             {"Widget\n  opacity: half\n", "failed to cast node value 'half' to type 'float'"},
             {"Widget\n  text-overflow-length: 70000\n", "to type 'unsigned short'"},
             {"Widget\n  @onClick: return (\n", "[@onClick]"}}) {
        w->applyStyle(style(c.style));
        EXPECT_EQ(countLogs(c.message, Fw::LogError), 1) << c.style;
    }
    // The bad rotation stands in the middle on purpose: display and opacity come before it and
    // phantom after it, which shows both that nothing is rolled back and that the rest is dropped.
    w->applyStyle(style("Widget\n  display: FLEX\n  opacity: 0.5\n  rotation: bad\n  phantom: true\n"));
    EXPECT_EQ(w->getDisplay(), DisplayType::Flex);
    EXPECT_FLOAT_EQ(w->getOpacity(), 0.5f) << "keys before the bad one stay";
    EXPECT_FALSE(w->isPhantom()) << "keys after it are not applied";

    auto orphan = make("orphan");
    orphan->applyStyle(style("Widget\n  anchors.top: parent.top\n"));
    EXPECT_EQ(countLogs("cannot create anchor, there is no parent widget!", Fw::LogError), 1);
}

} // namespace

namespace {

TEST(CssValues, WordsAndShorthands)
{
    EXPECT_EQ(uicss::parseAlignSelf("Bottom"), 3);
    // An unknown word falls back to 1 instead of raising an error.
    EXPECT_EQ(uicss::parseAlignSelf("weird"), 1);
    EXPECT_EQ(uicss::parseJustifyContent("right"), 1);
    EXPECT_EQ(uicss::parseAlignContent("space-evenly"), 6);
    EXPECT_EQ(uicss::parseGap("10px"), 10);
    EXPECT_EQ(uicss::parseGap("NORMAL"), 0);
    // A basis pairs a unit with a number: 1 for pixels, which a bare number also gets, and 2 for
    // percent. Surrounding spaces are ignored, and an unsupported unit such as em gives the same
    // 0, 0 that the rows below expect for auto.
    EXPECT_EQ(uicss::parseFlexBasis(" 50% "), (FlexBasis{2, 50.0f}));
    EXPECT_EQ(uicss::parseFlexBasis("12"), (FlexBasis{1, 12.0f}));
    EXPECT_EQ(uicss::parseFlexBasis("12em"), (FlexBasis{0, 0.0f}));

    auto placed = std::make_shared<UIWidget>();
    placed->setPlacement("Center-Left");
    EXPECT_EQ(placed->getPlacement(), 33u);
    // The leading space keeps the word from matching, yet the placement still changes from 33 to
    // 5, so bad input does not keep the old value.
    placed->setPlacement(" auto");
    EXPECT_EQ(placed->getPlacement(), 5u) << "placements are not trimmed";

    struct Case
    {
        const char* value;
        float grow, shrink;
        FlexBasis basis;
    };
    // With a number alone, shrink becomes 1 and the basis zero pixels. A second plain number is
    // the shrink, as in "2 3", but a second value with a percent sign is the basis, so "1 50%"
    // keeps a shrink of 1. A negative grow is raised to 0.
    for (const Case& c : std::vector<Case>{{"auto", 1, 1, {0, 0}},
                                           {"none", 0, 0, {0, 0}},
                                           {"2", 2, 1, {1, 0}},
                                           {"2 3", 2, 3, {1, 0}},
                                           {"1 1 auto", 1, 1, {0, 0}},
                                           {"1 50%", 1, 1, {2, 50}},
                                           {"-3", 0, 1, {1, 0}}}) {
        // A new widget for each row keeps a part that the shorthand failed to set from passing on
        // the value of the row before.
        auto w = std::make_shared<UIWidget>();
        w->setFlex(c.value);
        EXPECT_EQ(w->getFlexStyle().grow, c.grow) << c.value;
        EXPECT_EQ(w->getFlexStyle().shrink, c.shrink) << c.value;
        EXPECT_EQ(w->getFlexStyle().basis, c.basis) << c.value;
    }
}

} // namespace
