#pragma once
// The node of the interface tree, base of every widget class. Always held by a
// shared pointer; parent and children hold each other and destroy breaks the cycle.
// Logic thread; the foreground draw may read the tree from a pool task that the
// logic thread joins before it goes on.
//
// The operations are split by concern: uiwidget.cpp (construction, flags),
// uiwidget_tree.cpp (children, focus, locks, grabs, destroy), uiwidget_geometry.cpp
// (rectangle, layout hooks, anchors, properties, sounds), uiwidget_draw.cpp,
// uiwidget_queries.cpp, uiwidget_states.cpp (state bits, state styles) and
// uiwidget_events.cpp (virtual events, input delivery, move, shader).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/color.h"
#include "core/point.h"
#include "core/rect.h"
#include "core/size.h"
#include "core/timer.h"
#include "graphics/drawpooltype.h"
#include "graphics/textwrapoptions.h"
#include "platform/inputevent.h"
#include "script/luaobject.h"
#include "ui/uidefs.h"

class UIWidget;
namespace htmllayout {
struct LaneDigest;
}
class UILayout;
class UIAnchorLayout;
struct UIAnchorGroup;
class QXMLNode;
class HtmlNode;
class Texture;
class BitmapFont;
class CoordsBuffer;
class PainterShaderProgram;
struct AtlasRegion;

using UIWidgetPtr = std::shared_ptr<UIWidget>;
using UIWidgetList = std::deque<UIWidgetPtr>;
using UILayoutPtr = std::shared_ptr<UILayout>;
using UIAnchorLayoutPtr = std::shared_ptr<UIAnchorLayout>;

// Colours of a text by byte position: each (position, colour) applies up to the
// next run's position (the form the font's wrapping and quads take).
using TextColorRuns = std::vector<std::pair<int, Color>>;

// One marked piece of a widget's text that scripts hear clicks and hovers on.
struct TextEvent
{
    std::string text;
    size_t start = 0;
    size_t end = 0;
    bool noUnderline = false;
};

// The hit rectangle of one line of a text event as drawn.
struct TextEventArea
{
    Rect rect;
    std::string text;
};

// A millisecond timer of g_clock that can be stopped.
struct WidgetTimer
{
    int64_t start = 0;
    bool stopped = true;
};

class UIWidget : public LuaObject
{
public:
    // Bits of the flag word.
    enum Flag : uint64_t {
        FlagTextWrap = 0x1,
        FlagTextVerticalAutoResize = 0x2,
        FlagTextHorizontalAutoResize = 0x4,
        FlagTextUpperCase = 0x8,
        FlagEnabled = 0x10,
        FlagVisible = 0x20,
        FlagFocusable = 0x40,
        FlagFixedSize = 0x80,
        FlagPhantom = 0x100,
        FlagDraggable = 0x200,
        FlagDestroyed = 0x400,
        FlagClipping = 0x800,
        FlagIdSet = 0x1000,
        FlagGeometryPending = 0x2000,
        FlagMovePending = 0x4000,
        FlagApplyingStyle = 0x8000,
        FlagStyleUpdatePending = 0x10000,
        FlagFirstStylePending = 0x20000,
        FlagImageBordered = 0x40000,
        FlagImageFixedRatio = 0x80000,
        FlagImageRepeated = 0x100000,
        FlagImageSmooth = 0x200000,
        FlagImageAutoResize = 0x400000,
        FlagImageIndividualAnimation = 0x800000,
        FlagIndexStatesPending = 0x1000000,
        FlagUpdatesHeld = 0x2000000,
        FlagHtmlPositionPass = 0x4000000,
        FlagHtmlSizePass = 0x8000000,
    };

    // Interface sound kinds.
    enum SoundKind : int32_t { ClickSound = 1, DisplaySound = 2 };

    // The drawing layers' order bytes are stored as at most this value.
    static constexpr uint8_t MaxDrawOrder = 4;
    // Presses at most this far apart (milliseconds) make a double click.
    static constexpr int64_t DoubleClickInterval = 200;

    UIWidget();
    ~UIWidget() override;
    UIWidget(const UIWidget&) = delete;
    UIWidget& operator=(const UIWidget&) = delete;

    // ---- drawing (uiwidget_draw.cpp) ----
    virtual void drawSelf(DrawPoolType drawPane);
    virtual void draw(const Rect& visibleRect, DrawPoolType drawPane);
    virtual void drawChildren(const Rect& visibleRect, DrawPoolType drawPane);
    // The layers drawSelf records, in its order; the text and image layers are
    // filled in by the text and image code.
    void drawBackground(const Rect& screenCoords);
    void drawImage(const Rect& screenCoords);
    void drawIcon(const Rect& screenCoords);
    void drawText(const Rect& screenCoords);
    void drawBorder(const Rect& screenCoords);

    // ---- shader (uiwidget_events.cpp) ----
    virtual void setShader(const std::string& name);
    virtual bool hasShader() const { return m_shader != nullptr; }
    const std::shared_ptr<PainterShaderProgram>& getShader() const { return m_shader; }

    // ---- virtual events (uiwidget_events.cpp) ----
    virtual void onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode);
    virtual void onGeometryChange(const Rect& oldRect, const Rect& newRect);
    virtual void onLayoutUpdate();
    // Whether onLayoutUpdate may do anything: a script field that is not known to be
    // absent, or a subclass that reacts to it.
    virtual bool listensToLayoutUpdates() const;
    virtual void onFocusChange(bool focused, Fw::FocusReason reason);
    virtual void onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                    Fw::FocusReason reason);
    virtual void onHoverChange(bool hovered);
    virtual void onVisibilityChange(bool visible);
    virtual bool onDragEnter(const Point& mousePos);
    virtual bool onDragLeave(const UIWidgetPtr& droppedWidget, const Point& mousePos);
    virtual bool onDragMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onDrop(const UIWidgetPtr& draggedWidget, const Point& mousePos);
    virtual bool onKeyText(const std::string& keyText);
    virtual bool onKeyDown(uint8_t keyCode, int keyboardModifiers);
    virtual bool onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks);
    virtual bool onKeyUp(uint8_t keyCode, int keyboardModifiers);
    virtual bool onMousePress(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseRelease(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction);
    virtual bool onClick(const Point& mousePos);
    virtual bool onDoubleClick(const Point& mousePos);
    virtual void onTextHoverChange(const std::string& text, bool hovered);
    virtual void updateText();
    virtual bool isTextEdit() const { return false; }
    virtual void onTextChange(const std::string& text, const std::string& oldText);
    virtual void onFontChange(const std::string& font);
    virtual void parseCustomStyle(const std::shared_ptr<QXMLNode>& styleNode) {}

    // ---- input delivery (uiwidget_events.cpp) ----
    bool deliverKeyText(const std::string& keyText);
    bool deliverKeyDown(uint8_t keyCode, int keyboardModifiers);
    bool deliverKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks);
    bool deliverKeyUp(uint8_t keyCode, int keyboardModifiers);
    bool collectMouseTargets(const Point& mousePos, UIWidgetList& widgets, bool checkRect);
    bool collectMoveTargets(const Point& mousePos, const Point& mouseMoved, UIWidgetList& widgets);
    // Shifts the rectangle now; the full geometry pass runs once per dispatcher pass.
    void move(int x, int y);
    // Plays the interface sound registered for the kind, when there is one.
    void playSoundOf(int32_t kind);

    // ---- tree (uiwidget_tree.cpp) ----
    void addChild(const UIWidgetPtr& child);
    void insertChild(int32_t index, const UIWidgetPtr& child);
    void removeChild(const UIWidgetPtr& child);
    void removeChildByIndex(uint32_t index);
    void removeChildren();
    void destroyChildren();
    void moveChildToIndex(const UIWidgetPtr& child, int32_t index);
    // Accepts only a permutation of the current children.
    void reorderChildren(const std::vector<UIWidgetPtr>& childrens);
    void lowerChild(const UIWidgetPtr& child);
    void raiseChild(const UIWidgetPtr& child);
    void lower();
    void raise();
    void setParent(const UIWidgetPtr& parent);
    bool hasChild(const UIWidgetPtr& child) const;
    void setId(const std::string& id);
    void destroy();
    // Named callbacks run once when the widget is destroyed; a taken name is kept.
    void addOnDestroyCallback(const std::string& name, std::function<void()> callback);
    void removeOnDestroyCallback(const std::string& name);

    void focusChild(const UIWidgetPtr& child, Fw::FocusReason reason);
    void focusNextChild(Fw::FocusReason reason, bool rotate);
    void focusPreviousChild(Fw::FocusReason reason, bool rotate);
    void focus();
    void focusWithParents();
    void setFocusable(bool focusable);
    void setLastFocusReason(Fw::FocusReason reason) { m_lastFocusReason = reason; }
    void setAutoFocusPolicy(Fw::AutoFocusPolicy policy) { m_autoFocusPolicy = policy; }

    void lockChild(const UIWidgetPtr& child);
    void unlockChild(const UIWidgetPtr& child);
    bool isChildLocked(const UIWidgetPtr& child) const;
    void lock();
    void unlock();
    void grabMouse();
    void ungrabMouse();
    void grabKeyboard();
    void ungrabKeyboard();

    // ---- geometry and properties (uiwidget_geometry.cpp) ----
    bool setRect(const Rect& rect);
    bool resize(int width, int height);
    bool setSize(const Size& size) { return resize(size.width(), size.height()); }
    bool bindRectToParent();
    void setVirtualOffset(const Point& offset);
    void setX(int x) { move(x, getY()); }
    void setY(int y) { move(getX(), y); }
    void setPosition(const Point& pos) { move(pos.x, pos.y); }
    void setFixedSize(bool fixed);
    void setMinSize(const Size& size);
    void setMaxSize(const Size& size);
    void setLayout(const UILayoutPtr& layout);
    void updateLayout();
    void updateParentLayout();

    void addAnchor(Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge);
    void removeAnchor(Fw::AnchorEdge anchoredEdge);
    void centerIn(const std::string& hookedWidgetId);
    void fill(const std::string& hookedWidgetId);
    void breakAnchors();
    void clearAnchors();
    bool isAnchored() const;

    void setVisible(bool visible);
    void setEnabled(bool enabled);
    void setOn(bool on);
    void setChecked(bool checked);
    void setPhantom(bool phantom) { setFlag(FlagPhantom, phantom); }
    void setDraggable(bool draggable) { setFlag(FlagDraggable, draggable); }
    void setClipping(bool clipping) { setFlag(FlagClipping, clipping); }
    void hideChildren();
    void showChildren();
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    void setDisabled(bool disabled) { setEnabled(!disabled); }
    void setOpacity(float opacity);
    void setRotation(float degrees);
    void setBackgroundColor(const Color& color);
    void setAutoRepeatDelay(int delay) { m_autoRepeatDelay = static_cast<uint16_t>(delay); }

    void setClickSound(int32_t soundId) { addSound(ClickSound, soundId); }
    void addSound(int32_t kind, int32_t soundId);
    void removeSound(int32_t kind);
    int32_t getSound(int32_t kind) const;

    // ---- look: background, border, icon, colour (uiwidget_look.cpp) ----
    void setColor(const Color& color);
    void setBackgroundOffsetX(int x);
    void setBackgroundOffsetY(int y);
    void setBackgroundOffset(const Point& pos);
    void setBackgroundWidth(int width);
    void setBackgroundHeight(int height);
    void setBackgroundSize(const Size& size);
    void setBackgroundRect(const Rect& rect);
    void setIcon(const std::string& iconFile);
    void setIconColor(const Color& color);
    void setIconOffsetX(int x);
    void setIconOffsetY(int y);
    void setIconOffset(const Point& pos);
    void setIconWidth(int width);
    void setIconHeight(int height);
    void setIconSize(const Size& size);
    void setIconRect(const Rect& rect);
    void setIconClip(const Rect& rect);
    void setIconAlign(Fw::AlignmentFlag align);
    void setBorderWidth(int width);
    void setBorderWidthTop(int width);
    void setBorderWidthRight(int width);
    void setBorderWidthBottom(int width);
    void setBorderWidthLeft(int width);
    void setBorderColor(const Color& color);
    void setBorderColorTop(const Color& color);
    void setBorderColorRight(const Color& color);
    void setBorderColorBottom(const Color& color);
    void setBorderColorLeft(const Color& color);
    void setBackgroundDrawOrder(int order) { m_backgroundDrawOrder = clampDrawOrder(order); }
    void setImageDrawOrder(int order) { m_imageDrawOrder = clampDrawOrder(order); }
    void setIconDrawOrder(int order) { m_iconDrawOrder = clampDrawOrder(order); }
    void setBorderDrawOrder(int order) { m_borderDrawOrder = clampDrawOrder(order); }
    void setTextDrawOrder(int order) { m_textDrawOrder = clampDrawOrder(order); }
    void setMarginTop(int margin);
    void setMarginRight(int margin);
    void setMarginBottom(int margin);
    void setMarginLeft(int margin);
    void setMarginTopAuto();
    void setMarginRightAuto();
    void setMarginBottomAuto();
    void setMarginLeftAuto();
    void setMargin(int margin);
    void setMarginHorizontal(int margin);
    void setMarginVertical(int margin);
    void setPaddingTop(int padding);
    void setPaddingRight(int padding);
    void setPaddingBottom(int padding);
    void setPaddingLeft(int padding);
    void setPadding(int padding);
    void setPaddingHorizontal(int padding);
    void setPaddingVertical(int padding);
    void setMinWidth(int width) { setMinSize(Size(width, m_minSize.height())); }
    void setMaxWidth(int width) { setMaxSize(Size(width, m_maxSize.height())); }
    void setMinHeight(int height) { setMinSize(Size(m_minSize.width(), height)); }
    void setMaxHeight(int height) { setMaxSize(Size(m_maxSize.width(), height)); }
    void setWidth(const std::string& length);
    void setHeight(const std::string& length);
    void setDisplay(DisplayType display);
    // A placement keyword ("top-left", "center", ...); the HTML position pass reads it.
    void setPlacement(const std::string& placement);
    uint32_t getPlacement() const { return m_placement; }
    // The stored draw order of a layer: the low byte when below 5, else 4.
    static uint8_t clampDrawOrder(int order)
    {
        const auto low = static_cast<uint8_t>(order & 0xFF);
        return low <= MaxDrawOrder ? low : MaxDrawOrder;
    }

    // ---- image (uiwidget_image.cpp) ----
    void parseImageStyle(const std::shared_ptr<QXMLNode>& styleNode);
    // A file path, or with base64 the image file's bytes in Base64.
    void setImageSource(const std::string& source, bool base64 = false);
    void resetImageCache()
    {
        if (m_imageCachedScreenCoords.width() != 0 || m_imageCachedScreenCoords.height() != 0)
            m_imageCachedScreenCoords = Rect();
    }
    void setImageOffsetX(int x);
    void setImageOffsetY(int y);
    void setImageOffset(const Point& pos);
    void setImageWidth(int width);
    void setImageHeight(int height);
    void setImageSize(const Size& size);
    void setImageRect(const Rect& rect);
    void setImageClip(const Rect& rect);
    void setImageColor(const Color& color);
    void setImageFixedRatio(bool fixedRatio);
    void setImageRepeated(bool repeated);
    void setImageSmooth(bool smooth) { setFlag(FlagImageSmooth, smooth); }
    void setImageAutoResize(bool autoResize) { setFlag(FlagImageAutoResize, autoResize); }
    void setImageIndividualAnimation(bool individual) { setFlag(FlagImageIndividualAnimation, individual); }
    void setImageBorderTop(int border);
    void setImageBorderRight(int border);
    void setImageBorderBottom(int border);
    void setImageBorderLeft(int border);
    void setImageBorder(int border);
    const std::string& getImageSource() const { return m_imageSource; }
    const Rect& getImageRect() const { return m_imageRect; }
    const Rect& getImageClip() const { return m_imageClipRect; }
    Point getImageOffset() const { return m_imageRect.topLeft(); }
    int getImageOffsetX() const { return m_imageRect.x(); }
    int getImageOffsetY() const { return m_imageRect.y(); }
    Size getImageSize() const { return m_imageRect.size(); }
    int getImageWidth() const { return m_imageRect.width(); }
    int getImageHeight() const { return m_imageRect.height(); }
    const Color& getImageColor() const { return m_imageColor; }
    int getImageBorderTop() const { return m_imageBorder.top; }
    int getImageBorderRight() const { return m_imageBorder.right; }
    int getImageBorderBottom() const { return m_imageBorder.bottom; }
    int getImageBorderLeft() const { return m_imageBorder.left; }
    bool isImageFixedRatio() const { return hasFlag(FlagImageFixedRatio); }
    bool isImageSmooth() const { return hasFlag(FlagImageSmooth); }
    bool isImageAutoResize() const { return hasFlag(FlagImageAutoResize); }
    const std::shared_ptr<Texture>& getImageTexture() const { return m_imageTexture; }
    void setImageTexture(std::shared_ptr<Texture> texture);
    const std::shared_ptr<CoordsBuffer>& getImageCoords() const { return m_imageCoordsBuffer; }

    // ---- text (uiwidget_text.cpp) ----
    void setText(const std::string& text, bool dontFireLuaEvent = false);
    void clearText() { setText(""); }
    void resizeToText();
    void setTextAlign(Fw::AlignmentFlag align);
    void setTextOffset(const Point& offset);
    void setTextWrap(bool textWrap);
    void setTextAutoResize(bool textAutoResize);
    void setTextHorizontalAutoResize(bool textAutoResize);
    void setTextVerticalAutoResize(bool textAutoResize);
    void setTextOnlyUpperCase(bool upperCase);
    // Refuses a scale of 0, below 0 or not a number: drawing divides by it.
    void setFontScale(float scale);
    void setTextOverflowLength(uint16_t length);
    void setTextOverflowCharacter(const std::string& character);
    void setFont(const std::string& fontName);
    void setTTFFont(const std::string& file, int size, int strokeWidth, const Color& strokeColor);
    void setStroke(int width, const Color& color);
    std::string getFont() const;
    // The name a TrueType font file is registered under ("sans_14_s2_000000ff").
    static std::string ttfFontName(const std::string& file, int size, int strokeWidth, const Color& strokeColor);
    Fw::AlignmentFlag getTextAlign() const { return m_textAlign; }
    const Point& getTextOffset() const { return m_textOffset; }
    const Size& getTextSize() const { return m_textSize; }
    float getFontScale() const { return m_fontScale; }
    uint16_t getTextOverflowLength() const { return m_textOverflowLength; }
    const TextWrapOptions& getTextWrapOptions() const { return m_textWrapOptions; }
    const std::shared_ptr<BitmapFont>& getFontPtr() const { return m_font; }
    void setFontPtr(std::shared_ptr<BitmapFont> font);
    // Widgets built from HTML: the CSS white-space of the node turns the text just
    // set (blanks collapsed or kept, edge spaces) and the wrap and auto-resize
    // flags; then the natural size is measured again.
    void applyWhiteSpace();
    // Widgets built from HTML: the size of the text laid out top-left without
    // wrapping, which the HTML measure reads (kept as it was without a font).
    void updateTextNaturalSize();
    int getStrokeWidth() const { return m_strokeWidth; }
    const Color& getStrokeColor() const { return m_strokeColor; }

    // ---- coloured text and text events (uiwidget_textevents.cpp) ----
    void setColoredText(const std::string& coloredText, bool dontFireLuaEvent = false);
    void parseTextEvents();
    // Glyph rectangles and text event areas in screen space (font scale applied)
    // for the current rectangle; never resizes, so drawing may call it.
    void updateTextHitAreas();
    // The size the text auto-resize flags give the widget, with the font scale.
    Size textAutoSize() const;
    void buildTextEventAreas(const std::vector<Rect>& glyphRects);
    std::string getTextByPos(const Point& pos) const;
    const TextColorRuns& getTextColorRuns() const { return m_textColors; }
    const std::vector<TextEvent>& getTextEvents() const { return m_textEvents; }
    const std::shared_ptr<CoordsBuffer>& getTextUnderlineBuffer() const { return m_textUnderlineCoordsBuffer; }

    // ---- style parsers (uiwidget_basestyle.cpp, uiwidget_text.cpp) ----
    void parseBaseStyle(const std::shared_ptr<QXMLNode>& styleNode);
    void parseTextStyle(const std::shared_ptr<QXMLNode>& styleNode);

    // ---- states and styles (uiwidget_states.cpp) ----
    void updateState(Fw::WidgetState state, bool htmlStatus = false);
    void refreshAllStates();
    void updateChildrenIndexStates();
    void updateStyle();
    void disableUpdateTemporarily();
    // ---- style application (uiwidget_style.cpp) ----
    // Applies a style node over the widget ("onStyleApply" follows the native part).
    void applyStyle(const std::shared_ptr<QXMLNode>& styleNode);
    // Applies the node and merges it into the widget's style (its name and source kept).
    void mergeStyle(const std::shared_ptr<QXMLNode>& styleNode);
    // Applies a copy of the registered style and keeps the copy as the widget's style.
    void setStyle(const std::string& styleName);
    // Applies the node and keeps that very node as the widget's style.
    void setStyleFromNode(const std::shared_ptr<QXMLNode>& styleNode);
    bool hasState(Fw::WidgetState state) const { return state > 0 && (m_states & static_cast<uint32_t>(state)) != 0; }
    uint32_t getStates() const { return m_states; }

    // ---- queries (uiwidget_queries.cpp) ----
    UIWidgetPtr getChildById(const std::string& childId) const;
    UIWidgetPtr getChildByIndex(int index) const;
    UIWidgetPtr getChildByPos(const Point& childPos) const;
    UIWidgetPtr getChildByState(Fw::WidgetState state) const;
    UIWidgetPtr getChildByStyleName(const std::string& styleName) const;
    UIWidgetPtr getChildAfter(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr getChildBefore(const UIWidgetPtr& relativeChild) const;
    int getChildIndex(const UIWidgetPtr& child = nullptr) const;
    UIWidgetPtr getNearestChild(const Point& point) const;
    UIWidgetPtr getHoveredChild() const;
    UIWidgetPtr getFocusedChild() const { return m_focusedChild; }
    UIWidgetPtr getFirstChild() const { return getChildByIndex(1); }
    UIWidgetPtr getLastChild() const { return getChildByIndex(-1); }
    int getChildCount() const { return static_cast<int>(m_children.size()); }
    bool hasChildren() const { return !m_children.empty(); }
    UIWidgetPtr getRootParent() const;
    UIWidgetPtr getNextWidget() const;
    UIWidgetPtr getPrevWidget() const;
    UIWidgetPtr backwardsGetWidgetById(const std::string& id) const;
    UIWidgetPtr recursiveGetChildById(const std::string& id) const;
    UIWidgetPtr recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const;
    UIWidgetPtr recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const;
    UIWidgetList recursiveGetChildren() const;
    UIWidgetList recursiveGetChildrenByPos(const Point& childPos) const;
    UIWidgetList recursiveGetChildrenByMarginPos(const Point& childPos) const;
    UIWidgetList recursiveGetChildrenByState(Fw::WidgetState state) const;
    UIWidgetList recursiveGetChildrenByStyleName(const std::string& styleName) const;
    UIWidgetList getReverseChildren() const { return {m_children.rbegin(), m_children.rend()}; }
    UIAnchorLayoutPtr getAnchoredLayout() const;
    bool hasAnchoredLayout() const { return getAnchoredLayout() != nullptr; }
    std::vector<Fw::AnchorEdge> getAnchors() const;
    Fw::AnchorEdge getAnchorType(Fw::AnchorEdge anchorEdge) const;
    Rect getChildrenRect() const;
    std::string getStyleName() const;
    int getImageTextureWidth() const;
    int getImageTextureHeight() const;
    Rect getMarginRect() const;
    Rect getPaddingRect() const;
    bool containsPoint(const Point& point) const { return m_rect.contains(point); }
    bool containsPaddingPoint(const Point& point) const;
    bool containsMarginPoint(const Point& point) const { return getMarginRect().contains(point); }
    bool isClipping() const;

    // ---- plain accessors ----
    bool hasFlag(uint64_t mask) const { return (m_flags & mask) != 0; }
    void setFlag(uint64_t mask, bool on)
    {
        if (on)
            m_flags |= mask;
        else
            m_flags &= ~mask;
    }
    uint64_t getFlags() const { return m_flags; }

    const std::string& getId() const { return m_id; }
    const std::string& getSource() const { return m_source; }
    UIWidgetPtr getParent() const { return m_parent.lock(); }
    const UIWidgetList& getChildren() const { return m_children; }
    const UILayoutPtr& getLayout() const { return m_layout; }
    const std::shared_ptr<QXMLNode>& getStyle() const { return m_style; }
    const std::shared_ptr<QXMLNode>& getStateStyle() const { return m_stateStyle; }
    const std::shared_ptr<HtmlNode>& getHtmlNode() const { return m_htmlNode; }
    bool isOnHtml() const { return m_htmlNode != nullptr; }
    int32_t getHtmlInsertIndex() const { return m_htmlInsertIndex; }
    void setHtmlInsertIndex(int32_t index) { m_htmlInsertIndex = index; }
    // The node the widget was built from, and the document that built it.
    void setHtmlNode(const std::shared_ptr<HtmlNode>& node)
    {
        m_htmlNode = node;
        noteLayoutChange();
    }
    uint32_t getHtmlDocumentId() const { return m_htmlDocumentId; }
    const std::string& getHtmlId() const { return m_htmlId; }
    void setHtmlDocumentId(uint32_t id) { m_htmlDocumentId = id; }

    const Rect& getRect() const { return m_rect; }
    Point getPosition() const { return m_rect.topLeft(); }
    // The mid point of the corners, truncated toward zero (not the rectangle's
    // own centre, which rounds toward its left-top corner).
    Point getCenter() const
    {
        return {(m_rect.left() + m_rect.right()) / 2, (m_rect.top() + m_rect.bottom()) / 2};
    }
    Size getSize() const { return m_rect.size(); }
    int getX() const { return m_rect.x(); }
    int getY() const { return m_rect.y(); }
    int getWidth() const { return m_rect.width(); }
    int getHeight() const { return m_rect.height(); }
    const Point& getVirtualOffset() const { return m_virtualOffset; }
    const Size& getMinSize() const { return m_minSize; }
    const Size& getMaxSize() const { return m_maxSize; }
    int getMarginTop() const { return m_margin.top; }
    int getMarginRight() const { return m_margin.right; }
    int getMarginBottom() const { return m_margin.bottom; }
    int getMarginLeft() const { return m_margin.left; }
    int getPaddingTop() const { return m_padding.top; }
    int getPaddingRight() const { return m_padding.right; }
    int getPaddingBottom() const { return m_padding.bottom; }
    int getPaddingLeft() const { return m_padding.left; }
    // Plain stores used by layouts and tests until the style setters exist.
    void setMarginValues(int top, int right, int bottom, int left)
    {
        m_margin = {top, right, bottom, left};
        noteLayoutChange();
    }
    void setPaddingValues(int top, int right, int bottom, int left)
    {
        m_padding = {top, right, bottom, left};
        noteLayoutChange();
    }

    DisplayType getDisplay() const { return m_display; }
    void setDisplayType(DisplayType display)
    {
        if (display != m_display)
            siblingShapeChanged();
        m_display = display;
        noteLayoutChange();
    }
    OverflowType getOverflow() const { return m_overflow; }
    void setOverflowType(OverflowType overflow)
    {
        m_overflow = overflow;
        noteLayoutChange();
    }
    PositionType getPositionType() const { return m_positionType; }
    void setPositionType(PositionType type)
    {
        if (type != m_positionType)
            siblingShapeChanged();
        m_positionType = type;
        noteLayoutChange();
    }
    bool isFlexLayoutBusy() const { return m_flexLayoutBusy; }
    // An item its parent's flex layout places: in a flex box and not absolutely
    // positioned.
    bool isFlexItem() const;
    // Its flex layout settled, and nothing it reads has moved since: a layout
    // asked now returns at once (uiwidget_html_layout_flex.cpp).
    bool isFlexLayoutSettled() const;
    const FlexStyle& getFlexStyle() const { return m_flex; }
    // The "flex" shorthand: grow, shrink and basis; each written value updates the
    // parent's layout.
    void setFlex(const std::string& value);
    uint8_t getCssFloat() const { return m_cssFloat; }
    // CSS values the anchor layout reads for widgets built from pages (the page
    // builder sets them): insets by side (0 top, 1 right, 2 bottom, 3 left), the
    // computed line height and whether the widget takes part in the inline flow.
    const CssLength& getInset(int side) const
    {
        return side == 0 ? m_insetTop : side == 1 ? m_insetRight : side == 2 ? m_insetBottom : m_insetLeft;
    }
    void setInset(int side, const CssLength& inset)
    {
        (side == 0 ? m_insetTop : side == 1 ? m_insetRight : side == 2 ? m_insetBottom : m_insetLeft) = inset;
        noteLayoutChange();
    }
    const CssLength& getLineHeight() const { return m_lineHeight; }
    void setLineHeight(const CssLength& lineHeight)
    {
        m_lineHeight = lineHeight;
        noteLayoutChange();
    }
    void setCssFloatValue(uint8_t value)
    {
        if (value != m_cssFloat)
            siblingShapeChanged();
        m_cssFloat = value;
        noteLayoutChange();
    }
    void setJustifyItemsValue(uint8_t value)
    {
        m_justifyItems = value;
        noteLayoutChange();
    }
    bool isInHtmlFlow() const { return m_inHtmlFlow; }
    void setInHtmlFlow(bool inFlow)
    {
        if (inFlow != m_inHtmlFlow) {
            siblingShapeChanged();
            noteLayoutChange();
        }
        m_inHtmlFlow = inFlow;
    }
    uint8_t getCssClear() const { return m_cssClear; }
    uint8_t getJustifyItems() const { return m_justifyItems; }
    const CssLength& getCssWidth() const { return m_width; }
    const CssLength& getCssHeight() const { return m_height; }

    Fw::FocusReason getLastFocusReason() const { return m_lastFocusReason; }
    Fw::AutoFocusPolicy getAutoFocusPolicy() const { return m_autoFocusPolicy; }
    int getAutoRepeatDelay() const { return m_autoRepeatDelay; }
    const Point& getLastClickPosition() const { return m_lastClickPosition; }
    float getOpacity() const { return m_opacity; }
    float getRotation() const { return m_rotation; }
    const Color& getColor() const { return m_color; }
    const Color& getBackgroundColor() const { return m_backgroundColor; }
    const Color& getBorderTopColor() const { return m_borderColor.top; }
    const Color& getBorderRightColor() const { return m_borderColor.right; }
    const Color& getBorderBottomColor() const { return m_borderColor.bottom; }
    const Color& getBorderLeftColor() const { return m_borderColor.left; }
    int getBorderTopWidth() const { return m_borderWidth.top; }
    int getBorderRightWidth() const { return m_borderWidth.right; }
    int getBorderBottomWidth() const { return m_borderWidth.bottom; }
    int getBorderLeftWidth() const { return m_borderWidth.left; }
    const Rect& getBackgroundRect() const { return m_backgroundRect; }
    Point getBackgroundOffset() const { return m_backgroundRect.topLeft(); }
    int getBackgroundOffsetX() const { return m_backgroundRect.x(); }
    int getBackgroundOffsetY() const { return m_backgroundRect.y(); }
    Size getBackgroundSize() const { return m_backgroundRect.size(); }
    int getBackgroundWidth() const { return m_backgroundRect.width(); }
    int getBackgroundHeight() const { return m_backgroundRect.height(); }
    const Color& getIconColor() const { return m_iconColor; }
    const Rect& getIconRect() const { return m_iconRect; }
    const Rect& getIconClip() const { return m_iconClip; }
    const Point& getIconOffset() const { return m_iconOffset; }
    int getIconOffsetX() const { return m_iconOffset.x; }
    int getIconOffsetY() const { return m_iconOffset.y; }
    Size getIconSize() const { return m_iconRect.size(); }
    int getIconWidth() const { return m_iconRect.width(); }
    int getIconHeight() const { return m_iconRect.height(); }
    Fw::AlignmentFlag getIconAlign() const { return m_iconAlign; }
    const std::shared_ptr<Texture>& getIconTexture() const { return m_icon; }
    int getMinWidth() const { return m_minSize.width(); }
    int getMaxWidth() const { return m_maxSize.width(); }
    int getMinHeight() const { return m_minSize.height(); }
    int getMaxHeight() const { return m_maxSize.height(); }
    uint8_t getBackgroundDrawOrder() const { return m_backgroundDrawOrder; }
    bool isMarginAuto(int side) const;
    const std::string& getText() const { return m_text; }
    const std::string& getDrawText() const { return m_drawText; }
    const std::vector<TextEventArea>& getTextEventAreas() const { return m_textEventAreas; }
    void setTextEventAreas(std::vector<TextEventArea> areas) { m_textEventAreas = std::move(areas); }
    bool hasEventListener(uint8_t events) const { return (m_eventListeners & events) != 0; }
    void setEventListenerBits(uint8_t events) { m_eventListeners = events; }
    // Turning a text listener on builds the hit areas when there are none; turning
    // one off drops them and the underline.
    void setEventListener(uint8_t events);
    void removeEventListener(uint8_t events);
    bool isTextWrap() const { return hasFlag(FlagTextWrap); }
    int getTextWrapWidth() const { return m_textWrapWidth; }

    bool isDestroyed() const { return hasFlag(FlagDestroyed); }
    bool isVisible() const { return !hasState(Fw::HiddenState); }
    // False only for a widget both hidden and of CSS display none (as a page hides
    // it); a widget hidden some other way still answers true.
    bool isEffectivelyVisible() const;
    bool isHovered(bool includeChildren = false) const;
    bool isChildHovered() const;
    bool isActive() const { return hasState(Fw::ActiveState); }
    bool isEnabled() const { return !hasState(Fw::DisabledState); }
    bool isDisabled() const { return hasState(Fw::DisabledState); }
    bool isFocused() const { return hasState(Fw::FocusState); }
    bool isPressed() const { return hasState(Fw::PressedState); }
    bool isFirst() const { return hasState(Fw::FirstState); }
    bool isMiddle() const { return hasState(Fw::MiddleState); }
    bool isLast() const { return hasState(Fw::LastState); }
    bool isAlternate() const { return hasState(Fw::AlternateState); }
    bool isChecked() const { return hasState(Fw::CheckedState); }
    bool isOn() const { return hasState(Fw::OnState); }
    bool isDragging() const { return hasState(Fw::DraggingState); }
    bool isHidden() const { return hasState(Fw::HiddenState); }
    bool isExplicitlyEnabled() const { return hasFlag(FlagEnabled); }
    bool isExplicitlyVisible() const { return hasFlag(FlagVisible); }
    bool isFocusable() const { return hasFlag(FlagFocusable); }
    bool isPhantom() const { return hasFlag(FlagPhantom); }
    bool isDraggable() const { return hasFlag(FlagDraggable); }
    bool isFixedSize() const { return hasFlag(FlagFixedSize); }
    bool isFirstOnStyle() const { return hasFlag(FlagFirstStylePending); }

    // The mark of the statistics report, set and cleared on every live widget.
    uint8_t getVisitedMark() const { return m_visited; }
    void setVisitedMark(uint8_t mark) { m_visited = mark; }

    // ---- script accessors (uiwidget_properties.cpp) ----
    // Whether r overlaps the widget rectangle (bounds inclusive), as it is, grown
    // by the margins or shrunk by the paddings.
    bool intersects(const Rect& r) const;
    bool intersectsMargin(const Rect& r) const;
    bool intersectsPadding(const Rect& r) const;
    // CSS offsets in pixels of one side.
    void setTop(int value);
    void setRight(int value);
    void setBottom(int value);
    void setLeft(int value);
    // Hides the widget (display none) on false, restores the display it had on true.
    void setConditionIf(bool condition);
    // The CSS overflow word; "scroll" attaches a vertical scroll bar.
    void setOverflow(const std::string& overflow);

    // ---- HTML documents: ids, DOM operations, CSS setters, deferred passes (uiwidget_html*.cpp) ----
    // The CSS state a layout pass reads: m_display, m_overflow, m_positionType,
    // m_cssFloat, m_cssClear, m_justifyItems, m_placement, m_inHtmlFlow (true for
    // every widget, a script's own among page siblings too; false only for the scroll
    // bar of overflow scroll), the
    // lengths m_width, m_height, m_lineHeight and m_inset* and the flex values m_flex.
    // A CssLength reads: unit 0 auto, 1 fit-content, 2 px, 3 em (taken as pixels),
    // 4 percent; value = the number as applied (a fixed width or height of a page
    // widget includes its paddings); computed = the resolved pixels or -1; extra =
    // the flush generation that resolved it (0 forces a new resolution); flag = 1
    // while the size pass must resolve it again. Passes run only from the flush.
    void assignHtmlId();
    UIWidgetPtr querySelector(const std::string& selector);
    std::vector<UIWidgetPtr> querySelectorAll(const std::string& selector);
    // Positions are 1-based; the content is built by g_html into this widget's document.
    UIWidgetPtr insert(int32_t position, const std::string& html);
    UIWidgetPtr append(const std::string& html);
    UIWidgetPtr prepend(const std::string& html);
    UIWidgetPtr html(const std::string& html);
    uint64_t remove(const std::string& selector);
    // FlagHtmlSizePass and/or FlagHtmlPositionPass; other bits are ignored, as are
    // widgets not built from a page. One pending entry per widget.
    void scheduleHtmlUpdate(uint64_t passFlag);
    // A widget whose passes run more often than this in one pass of the logic
    // dispatcher (however many flushes re-arm each other in it) stops the layout
    // of its page, which keeps its last layout.
    static constexpr uint32_t MaxHtmlPassesPerWidget = 64;
    static void flushHtmlUpdates();
    static size_t pendingHtmlUpdates();
    static int32_t htmlFlushGeneration() { return s_htmlFlushGeneration; }
    // Observer of every pass the flush runs (tests, diagnostics); empty by default.
    using HtmlPassObserver = std::function<void(UIWidget& widget, uint64_t pass)>;
    static void setHtmlPassObserver(HtmlPassObserver observer);
    void updateFitContentParents(bool withSiblingPasses);
    void invalidateFitContentParents();
    // After a change of this widget's child list on a page: its own fit-content
    // sizes and those of the fit-content ancestors around it are measured again,
    // and every child is placed again.
    void htmlChildListChanged();
    // Hooks of the toolkit's setters: text or font changed (size pass, fit-content
    // ancestors), a margin changed (size pass inside a flex container).
    void htmlContentChanged();
    // The text or font of a page widget changed: its size pass, its fit-content
    // ancestors with its siblings placed again, and the widths that follow it.
    void htmlTextChanged();
    void htmlMarginChanged();
    // After a change of this widget's content (its text or its child list): this
    // box and the boxes above it whose width follows their content (a
    // fit-content box, a flex item of automatic width) and the boxes between,
    // which fill them, are marked to be measured again, top box first.
    void invalidateContentWidths();
    // The two passes of the HTML layout, run by the flush (size before position).
    void updateHtmlSize();
    void updateHtmlPosition();
    void setCssDimension(bool width, const std::string& length);
    void applyDimension(bool width, uint8_t unit, int32_t value);
    // Applies the stored width or height again (a fixed length by its given number,
    // so the paddings are not added twice).
    void reapplyDimension(bool width);
    void setCssOffset(const std::string& edge, const std::string& length);
    void setLineHeight(const std::string& length);
    void setFlexDirection(uint8_t direction);
    void setFlexWrap(uint8_t wrap);
    void setJustifyContent(uint8_t justify);
    void setAlignItems(uint8_t align);
    void setAlignContent(uint8_t align);
    void setRowGap(int gap);
    void setColumnGap(int gap);
    void setGap(int rowGap, int columnGap);
    void setFlexOrder(int order);
    void setFlexGrow(float grow);
    void setFlexShrink(float shrink);
    void setFlexBasis(const FlexBasis& basis);
    void setAlignSelf(uint8_t align);
    const std::weak_ptr<UIWidget>& getHtmlScrollBar() const { return m_htmlScrollBar; }

    // ---- inherited text style key (uiwidget_cssstyle.cpp) ----
    // "inherit-text" of a widget built from a page: the node's text becomes the
    // widget's, offered first to the scripts when the node binds it by expression;
    // the child widgets go.
    void inheritHtmlText();

    // ---- HTML layout passes (uiwidget_html_passes.cpp, uiwidget_html_layout*.cpp) ----
    // The block an absolutely positioned widget's insets refer to: the nearest
    // positioned ancestor, else the topmost ancestor; the parent for any other widget.
    UIWidgetPtr getContainingParent() const;
    // A record handed out for writing counts as written (see noteLayoutMarksChange()).
    CssLength& cssWidthRecord()
    {
        noteLayoutMarksChange();
        return m_width;
    }
    CssLength& cssHeightRecord()
    {
        noteLayoutMarksChange();
        return m_height;
    }
    // The last measure of this widget's content (htmllayout::measureHtmlContent)
    // that changed nothing, with what it depended on: the widget's versions, its
    // two records, the flush, the width it was given and whether it handed the
    // width out instead of setting it. It stands for a new measure while all of
    // that is the same, and the new one would reach no deeper than the bound.
    struct HtmlMeasureMemo
    {
        uint64_t version = 0;
        uint64_t descendantMarks = 0;
        CssLength width;
        CssLength height;
        int32_t generation = 0;
        int32_t available = 0;
        bool keepsWidth = false;
        bool valid = false;
        // Levels below this widget the measure went down to.
        int32_t reach = 0;
        int32_t widest = 0;
        int32_t total = 0;
        // The width handed out, or -1.
        int32_t keptWidth = -1;
    };
    HtmlMeasureMemo& htmlMeasureMemo() { return m_htmlMeasureMemo; }
    // A measure of this widget's content in the current flush kept by the values
    // it read (every box of the subtree with its rectangle and lengths, the width
    // given, where the width goes) with the values it left in the boxes it wrote.
    // The same measure asked again from the same values (a subtree marked stale
    // again and measured from the same rectangles holds them again) writes those
    // values instead of walking the subtree once more. Kept only for a measure
    // whose writes were its own sizes and lengths (no layout or text under it
    // changed anything).
    // A box's values as a layout or a measure left them, to be written again.
    struct HtmlSavedBox
    {
        std::weak_ptr<LuaObject> owner;
        UIWidget* widget = nullptr;
        Rect rect;
        CssLength width;
        CssLength height;
    };
    // The asks for something of a widget (a measure, a layout) counted flush by
    // flush: how many came in the flush of the last, and how many in the flush it
    // was asked in before (`asksBefore` until then).
    struct FlushAsks
    {
        int32_t generation = -1;
        int32_t asks = 0;
        int32_t asksBefore = 0;
        // Counts an ask in the flush `now`.
        void ask(int32_t now)
        {
            if (generation != now) {
                if (generation >= 0)
                    asksBefore = asks;
                generation = now;
                asks = 0;
            }
            ++asks;
        }
    };
    struct HtmlMeasureResult
    {
        using Saved = HtmlSavedBox;
        uint64_t key = 0;
        int32_t generation = -1;
        int32_t reach = 0;
        int32_t widest = 0;
        int32_t total = 0;
        int32_t keptWidth = -1;
        // The flush in which a measure of this widget was last found to do more
        // than that: its measures are not keyed for a while (rows of rows lay
        // their items out while measured, and would read every key for nothing).
        int32_t unkeptGeneration = -(1 << 30);
        // The asks for a measure of this widget that could be answered from a kept
        // one: the flush of the last, how many came in it, and how many came in the
        // flush it was asked in before (two until then: a measure is kept from its
        // first ask).
        FlushAsks asks{-1, 0, 2};
        // The widgets that had left a child list when the boxes were saved
        // (childListLosses()).
        uint64_t losses = 0;
        std::vector<Saved> saved;
    };
    // The key of a measure of this widget's content from what it reads now; false
    // where the subtree holds more than its boxes' values tell (boxes that are not
    // flex boxes or leaves, wrapping, positioned absolutely, being laid out).
    bool htmlMeasureKey(int32_t available, bool keepsWidth, uint64_t& key) const;
    HtmlMeasureResult& htmlMeasureResult() { return m_htmlMeasureResult; }
    // Keeps in result the values of the boxes under this widget (itself included)
    // that were written after versionBefore; false when there are too many.
    bool keepHtmlMeasure(HtmlMeasureResult& result, uint64_t versionBefore);
    // Writes the values kept; false, writing nothing, when one of the boxes is gone.
    bool replayHtmlMeasure(const HtmlMeasureResult& result);
    // Measures answered from a memo so far (diagnostics and benchmarks).
    static uint64_t htmlMeasureHits() { return s_htmlMeasureHits; }
    static void countHtmlMeasureHit() { ++s_htmlMeasureHits; }
    // Measures that walked the content (answered by no memo) so far.
    static uint64_t htmlMeasureWalks() { return s_htmlMeasureWalks; }
    static void countHtmlMeasureWalk() { ++s_htmlMeasureWalks; }
    // Flex layouts that ran through (not answered as settled or from a result
    // kept in the flush) so far: diagnostics, benchmarks and tests.
    static uint64_t flexLayoutRuns() { return s_flexLayoutRuns; }
    // Boxes read so far to tell whether a flex layout was asked for inputs it had
    // before in the flush (diagnostics, benchmarks and tests).
    static uint64_t flexKeyReads() { return s_flexKeyReads; }
    // Writes the record; one that already holds the value moves no version.
    void setCssRecord(bool width, const CssLength& value);
    // A record given a value for a while: the versions move when the value is set,
    // and go back to what they were at the end when the record is then as it was
    // found and nothing else has moved them since (what a reader saw before the
    // record changed is true again). A record left changed keeps the move.
    class TemporaryCssRecord
    {
    public:
        TemporaryCssRecord(UIWidget& widget, bool width, const CssLength& value);
        ~TemporaryCssRecord();
        TemporaryCssRecord(const TemporaryCssRecord&) = delete;
        TemporaryCssRecord& operator=(const TemporaryCssRecord&) = delete;
        const CssLength& saved() const { return m_saved; }
        // Writes made while the record is held (they count as changes if they stay).
        CssLength& record() { return m_record; }
        void restore() { m_record = m_saved; }

    private:
        // Ancestors whose versions are put back; those above keep the move.
        static constexpr int KeptLevels = 24;
        CssLength& m_record;
        UIWidget& m_widget;
        const CssLength m_saved;
        uint64_t m_version = 0;
        // Set for the first m_kept levels only (the walk writes them; nothing
        // reads past them): clearing both whole cost as much as the walk.
        uint64_t m_marksBefore[KeptLevels];
        uint64_t m_descendantMarksBefore[KeptLevels];
        int m_kept = 0;
    };
    // The size of the whole text laid out top-left without wrapping (0 by 0 without font).
    Size getNaturalTextSize() const;
    // A page box in the flow (not text) whose style set no width or height has
    // automatic ones from now on, as its own size pass would make them: whoever
    // reads it first reads the same lengths.
    void normalizeUnsetHtmlLengths();
    // The height of the content of this flex box from its items: stacked in a
    // column (with the gaps), the tallest in a row. An item that is itself a flex
    // box whose automatic height is still to be worked out counts with what its
    // own items make it, not with the height it has now: a box nested in columns
    // is often measured before its own size pass ran, and its stale height (0 on
    // a first layout) would be kept by the layouts that follow, which take a
    // flex item's height as given. `depth` counts the boxes read around it.
    int flexContentHeight(int depth) const;
    // Sizes an absolutely positioned box from its insets and containing parent.
    void sizeAbsoluteBox();
    // Marks every automatic or percent length under this widget to be resolved
    // again (displayed boxes only), moving the versions once for the whole walk.
    void markDescendantSizesStale();
    // Lays out the children of a flex container (uiwidget_html_layout_flex.cpp).
    void layoutFlex();
    // Lays out the rows and cells of a table and its column widths
    // (uiwidget_html_layout_table.cpp).
    void layoutTable();

    // ---- HTML table grid placement and once-per-flush table layout (uiwidget_html_layout_table.cpp) ----
    // Pixels of grid columns between a table cell and the cell before it in its row
    // (columns a rowspan from above covers); the anchor layout adds them to the
    // cell's left edge.
    int32_t getHtmlColumnSkip() const { return m_htmlColumnSkip; }
    void setHtmlColumnSkip(int32_t pixels) { m_htmlColumnSkip = pixels; }
    // The table layout asked for by the table's own size pass (with its column
    // widths) or by one of its parts; a part's request is skipped when the table
    // was laid out in this flush and nothing the layout reads has changed since.
    void layoutTableForPass(bool ownPass);

    // ---- layout change tracking (uiwidget_layoutversion.cpp) ----
    // Each change that can alter what a layout reads of a widget or of anything
    // under it gives the widget and every ancestor a version no widget had before:
    // a reader that kept a result with the version it saw may keep it while the
    // version stays. The marks version moves the same way, and only, for writes to
    // the css width and height records (their resolved pixels and stale marks); a
    // record's unit or value that changes for good moves the version too.
    uint64_t getSubtreeVersion() const { return m_subtreeVersion; }
    uint64_t getSubtreeMarksVersion() const
    {
        noteMarksVersionRead();
        return m_subtreeMarksVersion;
    }
    // Like the marks version, for the records under this widget alone (its own two
    // are left out: a reader that compares them itself need not see their writes).
    uint64_t getDescendantMarksVersion() const
    {
        noteMarksVersionRead();
        return m_descendantMarksVersion;
    }
    // Every read of a marks version ends the sharing of the last one (see
    // noteLayoutMarksChange()): a write after it is told apart from what was read.
    static void noteMarksVersionRead() { s_marksVersionShared = false; }
    void noteLayoutChange();
    void noteLayoutMarksChange();
    // Notes a write to this widget's records with `version`, taken for a run of
    // such writes with no other version taken between them: up to the first
    // ancestor an earlier write of the run reached.
    void noteMarksWrittenAt(uint64_t version);
    // While a flex layout of this widget runs, a version given below it goes up to
    // this widget and no further: what is read above it is read once it is done,
    // when its versions are handed on up (to the next widget holding them, or to
    // the root) in one walk. A nest of boxes laid out inside each other so costs
    // a walk per box, not one per write to the root and back.
    void holdLayoutVersions() { m_layoutVersionsHeld = true; }
    bool holdsLayoutVersions() const { return m_layoutVersionsHeld; }
    void releaseLayoutVersions();
    // Hands every version held between this widget and the root on up at once:
    // for a layout of an ancestor asked from below while layouts under it run.
    void handHeldLayoutVersionsUp();
    // Widgets given a new version so far, each counted once per time it is given
    // one (diagnostics, benchmarks and tests).
    static uint64_t layoutVersionSteps() { return s_layoutVersionSteps; }

protected:
    UIWidgetPtr self() { return std::static_pointer_cast<UIWidget>(shared_from_this()); }
    // The parent for reading without taking a reference: null once the parent has
    // gone. Anything that may run scripts or change the tree holds getParent().
    UIWidget* parentWidget() const { return m_parent.expired() ? nullptr : m_parentRaw; }
    void linkParent(const UIWidgetPtr& parent)
    {
        // A subtree moved elsewhere: the ancestors above it are not the ones its
        // versions were shared with.
        noteMarksVersionRead();
        m_parent = parent;
        m_parentRaw = parent.get();
    }

    // Four sides, in the order top, right, bottom, left.
    template<typename T>
    struct EdgeGroup
    {
        T top{};
        T right{};
        T bottom{};
        T left{};
    };

    // ---- node ----
    std::string m_id;
    std::string m_htmlId;
    uint32_t m_htmlDocumentId = 0;
    std::shared_ptr<QXMLNode> m_style;
    std::string m_source;
    // The parent's child list owns this widget; the link up is weak, so a subtree
    // taken out of the tree and dropped is freed without destroy(). m_parentRaw is
    // the same widget for plain reads (see parentWidget()).
    std::weak_ptr<UIWidget> m_parent;
    UIWidget* m_parentRaw = nullptr;
    UIWidgetList m_children;
    std::shared_ptr<HtmlNode> m_htmlNode;
    int16_t m_childIndex = -1;
    uint8_t m_eventListeners = EventNone;
    Rect m_rect;
    Point m_virtualOffset;
    Size m_minSize{-1, -1};
    Size m_maxSize{-1, -1};

    // ---- CSS values of the HTML layout ----
    DisplayType m_display = DisplayType::Inline;
    DisplayType m_conditionDisplay = DisplayType::Inline;
    uint8_t m_cssFloat = 0;
    uint8_t m_cssClear = 0;
    uint8_t m_justifyItems = 0;
    OverflowType m_overflow = OverflowType::Hidden;
    PositionType m_positionType = PositionType::Static;
    uint32_t m_htmlLayoutData = 0;
    bool m_flexLayoutBusy = false;
    bool m_inHtmlFlow = true;
    uint32_t m_placement = 0;
    CssLength m_width;
    CssLength m_height;

private:
    // Read for every box a stale walk passes (with the lengths above and the
    // child list), so kept together: layout change tracking (see
    // getSubtreeVersion()), versions given below stopping here (see
    // holdLayoutVersions()) and owed to the ancestors, the versions the last
    // walk left stale below (see staleBelowStands()) and where the box's records
    // and versions stand in the list the last replayed measure kept of the boxes
    // it wrote, as it found them (the replay that gave them: the version taken
    // when it began; see s_replayedFrom).
    uint64_t m_subtreeVersion = 0;
    uint64_t m_subtreeMarksVersion = 0;
    uint64_t m_descendantMarksVersion = 0;
    uint64_t m_staleBelowVersion = 0;
    uint64_t m_staleBelowMarks = 0;
    uint64_t m_replayedFrom = 0;
    uint32_t m_replayedIndex = 0;
    bool m_layoutVersionsHeld = false;
    bool m_layoutVersionsOwed = false;
    bool m_staleBelowKnown = false;
    // What the keys and measures of the flex layouts read of every box they pass
    // (with the versions above), kept next to them: the box's own layout version
    // and the digest of its own values kept at it (flexOwnValuesDigest()), what
    // it holds with its subtree for a key above it (flexSubtreeDigestIn()) and
    // the height of its content (flexContentHeight()).
    mutable bool m_flexOwnDigestKnown = false;
    uint64_t m_ownLayoutVersion = 0;
    mutable uint64_t m_flexOwnDigest = 0;
    mutable uint64_t m_flexOwnDigestVersion = 0;
    struct FlexDigestMemo
    {
        bool valid = false;
        bool usable = false;
        bool busy = false;
        int32_t generation = 0;
        uint64_t version = 0;
        uint64_t marks = 0;
        int32_t height = -1;
        uint32_t count = 0;
        uint64_t digest = 0;
    };
    mutable FlexDigestMemo m_flexDigestMemo;
    struct FlexContentMemo
    {
        bool valid = false;
        int32_t generation = 0;
        uint64_t version = 0;
        uint64_t marks = 0;
        int height = 0;
    };
    mutable FlexContentMemo m_flexContentMemo;

protected:
    // Read with them for most boxes a key or a measure passes.
    Size m_naturalTextSize{-1, -1};
    uint64_t m_flags = FlagEnabled | FlagVisible | FlagFocusable | FlagFirstStylePending;
    FlexStyle m_flex;

private:
    // Read for every child a measure asks about (with the versions and lengths
    // above).
    HtmlMeasureMemo m_htmlMeasureMemo;
    HtmlMeasureResult m_htmlMeasureResult;

protected:
    CssLength m_lineHeight;
    CssLength m_insetTop{0, 0, -1, 0, 0};
    CssLength m_insetRight{0, 0, -1, 0, 0};
    CssLength m_insetBottom{0, 0, -1, 0, 0};
    CssLength m_insetLeft{0, 0, -1, 0, 0};
    uint8_t m_tableFlag = 0;
    uint32_t m_tableData = 0;
    CssLength m_minWidthLength;
    CssLength m_minHeightLength;
    int64_t m_htmlLayoutData2 = 0;
    int64_t m_htmlLayoutData3 = 0;
    std::weak_ptr<UIWidget> m_htmlScrollBar; // the bar overflow scroll attached, at most one

    // ---- layout, locks, focus ----
    UILayoutPtr m_layout;
    UIWidgetList m_lockedChildren;
    UIWidgetPtr m_focusedChild;
    uint8_t m_htmlSizePassData = 1;
    absl::flat_hash_map<std::string, UIWidgetPtr> m_childrenById;
    absl::flat_hash_map<std::string, std::function<void()>> m_destroyCallbacks;
    int32_t m_htmlInsertIndex = -1;
    WidgetTimer m_clickTimer;
    Fw::FocusReason m_lastFocusReason = Fw::ActiveFocusReason;
    Fw::AutoFocusPolicy m_autoFocusPolicy = Fw::AutoFocusLast;
    std::shared_ptr<PainterShaderProgram> m_shader;

    // ---- look ----
    uint8_t m_backgroundDrawOrder = 0;
    uint8_t m_imageDrawOrder = 0;
    uint8_t m_iconDrawOrder = 0;
    uint8_t m_borderDrawOrder = 0;
    std::shared_ptr<QXMLNode> m_stateStyle;
    uint32_t m_states = 0;
    Color m_color = Color::white;
    Color m_backgroundColor = Color::alpha;
    Rect m_backgroundRect;
    std::shared_ptr<Texture> m_icon;
    Color m_iconColor = Color::white;
    Rect m_iconRect;
    Rect m_iconClip;
    Fw::AlignmentFlag m_iconAlign = Fw::AlignNone;
    EdgeGroup<Color> m_borderColor{Color::black, Color::black, Color::black, Color::black};
    EdgeGroup<int32_t> m_borderWidth;
    EdgeGroup<int32_t> m_margin;
    EdgeGroup<int32_t> m_padding;
    struct
    {
        bool top = false;
        bool bottom = false;
        bool left = false;
        bool right = false;
    } m_autoMargin;
    float m_opacity = 1.0f;
    float m_rotation = 0.0f;
    uint16_t m_autoRepeatDelay = 500;
    Point m_lastClickPosition;
    uint8_t m_reserved = 0;
    uint8_t m_textDrawOrder = 0;
    absl::flat_hash_map<int32_t, int32_t> m_sounds;

    // ---- image ----
    std::shared_ptr<CoordsBuffer> m_imageCoordsBuffer;
    Rect m_imageCachedScreenCoords;
    std::string m_imageSource;
    std::shared_ptr<Texture> m_imageTexture;
    Rect m_imageClipRect;
    Rect m_imageRect;
    Color m_imageColor = Color::white;
    Point m_iconOffset;
    Timer m_imageAnimatorTimer;
    uint32_t m_currentFrame = 0;
    AtlasRegion* m_imageAtlasRegion = nullptr;
    EdgeGroup<int32_t> m_imageBorder;

    // ---- text ----
    Rect m_textCachedScreenCoords;
    Size m_textSize{-1, -1};
    int32_t m_textWrapWidth = -1;
    TextWrapOptions m_textWrapOptions;
    std::string m_textLang;
    std::vector<Point> m_glyphsPositions;
    std::vector<Rect> m_glyphsRects;
    std::string m_text;
    // The text before the current one: setText writes a new text over the buffer of
    // the one before that, so a text changed often takes no new room.
    std::string m_previousText;
    std::string m_drawText;
    Fw::AlignmentFlag m_textAlign = Fw::AlignCenter;
    Point m_textOffset;
    std::string m_textOverflowCharacter = "...";
    std::shared_ptr<BitmapFont> m_font;
    TextColorRuns m_textColors;
    TextColorRuns m_drawTextColors;
    Color m_coloredTextDefaultColor = Color::white;
    std::shared_ptr<CoordsBuffer> m_textCoordsBuffer;
    std::vector<std::pair<Color, std::shared_ptr<CoordsBuffer>>> m_colorCoordsBuffer;
    std::vector<TextEventArea> m_textEventAreas;
    std::vector<TextEvent> m_textEvents;
    float m_fontScale = 1.0f;
    uint16_t m_textOverflowLength = 0;
    std::shared_ptr<CoordsBuffer> m_textUnderlineCoordsBuffer;
    int32_t m_strokeWidth = 0;
    Color m_strokeColor = Color::black;
    std::string m_ttfFile;
    std::string m_ttfName;
    int32_t m_ttfSize = 0;
    AtlasRegion* m_fontAtlasRegion = nullptr;

private:
    // Deferred halves (see uiwidget_geometry.cpp, uiwidget_states.cpp).
    void runGeometryEvent();
    // The own layout now, the parent's one dispatcher pass later unless told not to.
    void updateLayouts(bool parentToo);
    void releaseOnDestroy(bool notify);
    void applyMarginSide(const std::string& side, const std::string& value);
    void applyAnchorKey(const std::shared_ptr<QXMLNode>& node, const std::string& what);
    void setIdIndexField(const std::string& id, const UIWidgetPtr& value);
    bool scriptFieldIsTrue(const std::string& name);
    void renumberChildren(size_t from, size_t to);
    bool isFocusCandidate(const UIWidgetPtr& child) const;
    void applyLockEnabling();

    // HTML flex layout: what a settled layout of this container read, so that a
    // repeated call in the same flush over unchanged inputs costs nothing. "all"
    // covers every input; "shape" leaves out the marks by which the size pass
    // records that a length was resolved (flag, stamp, computed value).
    struct FlexLayoutInputs
    {
        uint64_t all = 0;
        uint64_t shape = 0;
    };
    // With what ownLengthsRead() gives now (in both digests).
    FlexLayoutInputs flexLayoutInputs(int ownLengths) const;
    // What the flex layout of this container reads of its own lengths (and text in
    // it of its width): the bits below.
    enum OwnLengthRead : int
    {
        OwnMainAutomatic = 1,    // sized to its content along the main axis
        OwnCrossAutomatic = 2,   // sized to its content across
        OwnWidthFitsContent = 4, // width fit-content
    };
    int ownLengthsRead() const;
    uint64_t m_flexSettledInputs = 0;
    int m_flexSettledOwnLengths = 0;
    bool m_flexSettled = false;

    uint8_t m_visited = 0;

    // The last widget a version walk from here reaches: the first one holding
    // versions (owed them from now on), else the root.
    bool endsVersionWalk()
    {
        if (!m_layoutVersionsHeld)
            return false;
        m_layoutVersionsOwed = true;
        return true;
    }
    // Raises this widget's versions to these where they are older (versions
    // handed on up from a widget that held them).
    void takeNewerLayoutVersions(uint64_t version, uint64_t marks)
    {
        m_subtreeVersion = std::max(m_subtreeVersion, version);
        m_subtreeMarksVersion = std::max(m_subtreeMarksVersion, marks);
        m_descendantMarksVersion = std::max(m_descendantMarksVersion, marks);
        ++s_layoutVersionSteps;
    }
    // The versions this widget had when markDescendantSizesStale() last left
    // every length below it to be worked out again: while they stand, a walk
    // there would change nothing.
    bool staleBelowStands() const
    {
        return m_staleBelowKnown && m_staleBelowVersion == m_subtreeVersion &&
               m_staleBelowMarks == m_descendantMarksVersion;
    }
    void noteStaleBelow()
    {
        m_staleBelowKnown = true;
        m_staleBelowVersion = m_subtreeVersion;
        m_staleBelowMarks = m_descendantMarksVersion;
    }
    // The version taken when the last replay's list began (0: none kept). Every write since
    // has a later one; a box whose versions are older holds what it held then.
    inline static uint64_t s_replayedFrom = 0;
    // Keeps the records and versions of these boxes as they are now, for a walk
    // marking them stale again that leaves them so (see markDescendantSizesStale());
    // false, keeping none, when one of them is gone. `owned`: every one of them is
    // known to be owned by the tree still (see replayHtmlMeasure()).
    static bool noteBoxesFound(const std::vector<HtmlSavedBox>& boxes, bool owned);
    // Widgets that left a child list so far (taken out, or let go of with their
    // parent's subtree when it was destroyed): while the count stands, every
    // widget in a list is in it still.
    inline static uint64_t s_childListLosses = 0;
    inline static uint64_t s_htmlMeasureHits = 0;
    inline static uint64_t s_htmlMeasureWalks = 0;
    inline static uint64_t s_flexLayoutRuns = 0;
    inline static uint64_t s_flexKeyReads = 0;
    inline static uint64_t s_layoutVersionSteps = 0;
    // Moves on at the end of each flush (read in every pass, many times a box).
    inline static int32_t s_htmlFlushGeneration = 1;
    // The last version given out went to marks writes alone (each walked to the
    // root) and no marks version was read since: a marks write may take it too.
    inline static bool s_marksVersionShared = false;
    // What a settled flex layout of this container saw just after it ran, besides
    // its inputs' digest: its versions, the flush, and the parent values it reads.
    struct FlexSettledSight
    {
        uint64_t version = 0;
        uint64_t marks = 0;
        uint64_t descendantMarks = 0; // moves with marks (not compared)
        int32_t generation = 0;
        int32_t parent[5] = {};
        bool operator==(const FlexSettledSight& other) const;
    };
    FlexSettledSight flexSettledSight() const;
    FlexSettledSight m_flexSettledSight;
    // Settled with these inputs, seen now.
    void noteFlexSettled(uint64_t inputs, int ownLengths);
    // The sight of the settled layout stands, or was moved only where its inputs
    // are known to stand (brought up to date then if asked). What ownLengthsRead()
    // gave goes to ownLengths where it was read.
    bool flexSettledSightStands(bool bringUp, int& ownLengths)
    {
        const FlexSettledSight sight = flexSettledSight();
        if (sight == m_flexSettledSight)
            return true;
        return sight.generation == m_flexSettledSight.generation &&
               flexOwnRecordsAloneMoved(sight, bringUp, ownLengths);
    }
    // The part of the test above past the flush: the sight moved only by writes
    // to the box's own records.
    bool flexOwnRecordsAloneMoved(const FlexSettledSight& sight, bool bringUp, int& ownLengths);
    // The settled layout's inputs stand (its sight brought up to date then if
    // asked).
    bool flexSettledStands(bool bringUp);

    // The results of this container's flex layouts in the current flush, by the
    // values of everything they read (this box, its parent's values, its whole
    // subtree): a layout asked again for inputs it already had gets the rectangles
    // and lengths it gave then, its subtree is not laid out again.
    struct FlexResult
    {
        using Saved = HtmlSavedBox;
        uint64_t key = 0;
        bool toldParent = false;
        bool settled = false;
        std::vector<Saved> saved;
    };
    std::vector<FlexResult> m_flexResults;
    // The list of a result of an earlier flush, for the next one saved.
    std::vector<FlexResult::Saved> m_flexSavedSpare;
    int32_t m_flexResultsGeneration = -1;
    // The asks for its layout: results are keyed and kept from its second ask in
    // a flush on (from its third where it was asked twice at most in the flush
    // before; three until then).
    FlushAsks m_flexAsks{-1, 0, 3};
    uint32_t m_flexResultsNext = 0;
    bool m_flexToldParent = false;
    // Its flex box's layout last crushed this item to 0 on an axis it had a size
    // on: that 0 is a size like any other, not one still to be found.
    bool m_flexCrushedByParent = false;
    // The last key worked out, with what it was worked out from: the subtree (by
    // its versions), the flush and the parent's values the key reads.
    struct FlexKeyMemo
    {
        bool valid = false;
        bool usable = false;
        uint64_t version = 0;
        uint64_t marks = 0;
        int32_t generation = 0;
        int32_t parent[10] = {};
        int32_t height = 0;
        uint64_t key = 0;
    };
    mutable FlexKeyMemo m_flexKeyMemo;
    // What a box below the one keyed holds, with its subtree, for the key of a
    // flex layout above it (flexResultKey), kept while its versions stand (the
    // memo is m_flexDigestMemo).
    const FlexDigestMemo& flexSubtreeDigest(int level) const;
    const FlexDigestMemo& flexSubtreeDigestIn(int level, int32_t generation) const;
    bool flexDigestStands(int32_t generation) const
    {
        const FlexDigestMemo& memo = m_flexDigestMemo;
        return memo.valid && memo.version == m_subtreeVersion && memo.marks == m_subtreeMarksVersion &&
               memo.generation == generation;
    }
    static void mixFlexKeyBox(htmllayout::LaneDigest& digest, const UIWidget& w, bool withLengths);
    // The part of a box's key values that moves its own layout version, kept at it.
    uint64_t flexOwnValuesDigest() const;
    void layoutFlexRun();
    // Saves into `saved` the values of this box and of the boxes under it written
    // after versionBefore (a subtree no write reached is left out); false, with
    // `saved` emptied, past `limit` boxes.
    bool saveWrittenBoxes(std::vector<HtmlSavedBox>& saved, uint64_t versionBefore, size_t limit);
    bool flexResultKey(uint64_t& key) const;
    void tellParentOfFlexResize();

    // Node tree in step with the child list (uiwidget_html_tree.cpp)
    void htmlChildInserted(const UIWidgetPtr& child, size_t position);
    void htmlChildRemoved(const UIWidgetPtr& child);
    void htmlChildMoved(const UIWidgetPtr& child, size_t position);
    void htmlChildrenReordered();

    // HTML table layout: cell column offset and what the last table layout of this
    // table read, with the flush it ran in.
    uint64_t tableLayoutInputs() const;
    uint64_t m_tableSettledInputs = 0;
    int32_t m_tableSettledGeneration = 0;
    int32_t m_htmlColumnSkip = 0;
    // HTML passes: the tests they make of the node's style, each answered from the
    // styles once and kept while the node's style version stays.
    enum HtmlStyleTest : uint8_t
    {
        StyleInheritsText = 1,        // "inherit-text: true"
        StyleCentresItems = 2,        // "align-items: center"
        StyleMiddleAlignment = 4,     // "vertical-align: middle"
        StyleWidthAuto = 8,           // no "width" given, or "width: auto"
        StyleHeightAuto = 16,         // no "height" given, or "height: auto"
    };
    bool htmlStyleIs(HtmlStyleTest test) const;
    bool inheritsHtmlText() const { return htmlStyleIs(StyleInheritsText); }
    mutable uint64_t m_htmlStyleVersion = 0;
    mutable uint8_t m_htmlStyleKnown = 0;
    mutable uint8_t m_htmlStyleAnswers = 0;
    // The flush generation of the last size pass.
    int32_t m_htmlSizedGeneration = 0;
    // Runs of this widget's passes since the flush was last idle (in that period).
    uint32_t m_htmlPassPeriod = 0;
    uint32_t m_htmlPassesInPeriod = 0;
    // The sizes the last text layout handed to the fit-content ancestors.
    Size m_textReportedSize{-1, -1};
    Size m_textReportedTextSize{-1, -1};

    // The deferred geometry event: the rectangle before the first change it reports
    // (one event is pending per widget at most).
    Rect m_geometryEventOldRect;

public:
    // ---- HTML position pass: what the earlier siblings give (uiwidget_html_passes.cpp) ----
    // What the children before the one at a 0-based index give to its position
    // pass: the indexes of the last in-flow box that does not float and of the last
    // left and right floats (-1: none), and the index where the run of inline boxes
    // that ends before that child begins.
    struct HtmlFlowMark
    {
        int32_t lastInFlow = -1;
        int32_t lastFloatLeft = -1;
        int32_t lastFloatRight = -1;
        int32_t lineStart = 0;
    };
    HtmlFlowMark htmlFlowMarkBefore(size_t index);
    // Counts the changes of any child list, of any child's id and of what puts a
    // box in the flow (display, float, position, flow membership): what was worked
    // out from the siblings at an earlier count may be stale.
    static uint64_t siblingShapeVersion() { return s_siblingShapeVersion; }
    static void siblingShapeChanged() { ++s_siblingShapeVersion; }

private:
    inline static uint64_t s_siblingShapeVersion = 1;
    // The marks before each child, worked out up to the last one asked for, at
    // m_htmlFlowMarksVersion of the count above.
    std::vector<HtmlFlowMark> m_htmlFlowMarks;
    uint64_t m_htmlFlowMarksVersion = 0;

public:
    // ---- where the parent's anchor layout keeps this widget's anchors (uianchorlayout.cpp) ----
    // The group in the anchor layout numbered layout (0: none known; a null group:
    // that layout has none for this widget). Only that layout reads or writes it.
    struct AnchorGroupSlot
    {
        uint64_t layout = 0;
        UIAnchorGroup* group = nullptr;
    };
    AnchorGroupSlot& anchorGroupSlot() const { return m_anchorGroupSlot; }
    // The version of the last change a layout reads of this widget's own values
    // (its rectangle among them), from the same count as the subtree versions;
    // layoutVersionNow is the last one given out.
    uint64_t getOwnLayoutVersion() const { return m_ownLayoutVersion; }
    static uint64_t layoutVersionNow();
    // A version given out to nothing else yet.
    static uint64_t takeLayoutVersion();

private:
    mutable AnchorGroupSlot m_anchorGroupSlot;
    // listensToLayoutUpdates as worked out at that stamp of the script field marks
    // (the answer for marks never changed: not known to be absent).
    mutable uint64_t m_layoutListenStamp = 0;
    mutable bool m_listensToLayoutUpdates = true;
};
