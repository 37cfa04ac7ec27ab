#pragma once
// The owner of the interface tree (g_ui): the root widget and the widgets that
// receive the mouse and the keyboard, with the hovered, pressed and dragged
// widgets and the style registry. Logic thread, except render, which may run on
// the pool task the logic thread joins.
#include <deque>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "core/point.h"
#include "core/qxmlnode.h"
#include "graphics/drawpooltype.h"
#include "platform/inputevent.h"
#include "ui/uiwidget.h"

class QXMLNode;
class QXMLDocument;
class ScheduledEvent;
enum class DeviceType : int32_t;
enum class OperatingSystem : int32_t;

class UIManager
{
public:
    // Creates the root widget "root", positioned relative, as both receivers.
    void init();
    // Destroys the root and empties every widget reference and the style tables.
    void terminate();

    // Routes one input event to the widgets.
    void inputEvent(const InputEvent& event);
    // Records the interface into a draw pool (the foreground pool).
    void render(DrawPoolType type);

    // Releases a destroyed widget from every reference the manager holds.
    void onWidgetDestroy(const UIWidgetPtr& widget);

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    void setMouseReceiver(UIWidgetPtr widget) { m_mouseReceiver = std::move(widget); }
    void setKeyboardReceiver(UIWidgetPtr widget) { m_keyboardReceiver = std::move(widget); }
    const UIWidgetPtr& getDraggingWidget() const { return m_draggingWidget; }
    const UIWidgetPtr& getHoveredWidget() const { return m_hoveredWidget; }
    const UIWidgetPtr& getPressedWidget() const { return m_pressedWidget; }
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }
    void restoreMouseReceiver() { m_mouseReceiver = m_rootWidget; }
    void restoreKeyboardReceiver() { m_keyboardReceiver = m_rootWidget; }

    // The pointer position the hover passes use (the window's).
    Point getMousePosition() const;

    // The hover pass: the deepest enabled, non-phantom widget under the pointer
    // becomes the hovered widget. Now, or once at the end of the dispatcher pass.
    void updateHoveredWidget(bool now = false);
    // Deferred hover passes that each ask for the next run in one dispatcher pass
    // up to this many times; then the next waits for the following pass.
    static constexpr uint32_t MaxChainedHoverPasses = 100;
    void changeHoveredWidget();
    bool isHoverUpdateScheduled() const { return m_hoverUpdateScheduled; }
    // The hovered-text pass over the hovered widget's text-event areas.
    void updateHoveredText(bool now = false);
    void changeHoveredText();
    const std::string& getHoveredText() const { return m_hoveredText; }
    // A widget that appeared, moved or vanished under the pointer asks for both passes.
    void refreshHoverFor(const UIWidgetPtr& widget);

    bool isDrawingDebugBoxes() const { return m_drawingDebugBoxes; }
    void setDebugBoxesDrawing(bool enabled) { m_drawingDebugBoxes = enabled; }

    // The internal steps of input routing: a new pressed widget (the old one hears
    // its click when released inside it), the press chain of widgets built from
    // markup pages, and the dragged widget (answers whether a drop was accepted).
    void changePressedWidget(const UIWidgetPtr& newWidget, const Point& clickPos, bool fireClicks);
    void changePressedWidgets(const UIWidgetList& newWidgets, const Point& clickPos, bool fireClicks);
    bool changeDraggingWidget(const UIWidgetPtr& newWidget, const Point& clickPos);
    const UIWidgetList& getHoveredWidgets() const { return m_hoveredWidgets; }
    const UIWidgetList& getPressedWidgets() const { return m_pressedWidgets; }
    size_t getDestroyedWidgetCount() const { return m_destroyedWidgets.size(); }
    bool isLeakCheckScheduled() const;

    // ---- style registry and interface files (uimanager_styles.cpp) ----
    // Reads the style declarations of a ".qxui" file (false when it failed); with
    // device styles also the device's and the system's companion style files.
    bool importStyle(const std::string& fileName, bool checkDeviceStyles = false);
    // Registers one declaration "Name < Base" ("#Name" for a unique style); throws.
    void importStyleFromQXML(const QXMLNodePtr& styleNode);
    // The registered style, or a class style made on the fly for a name "UI...".
    QXMLNodePtr getStyle(const std::string& styleName);
    std::string getStyleName(const std::string& styleName);
    std::string getStyleClass(const std::string& styleName);
    void clearStyles();
    // Builds the main widget of an interface file under the parent (or none).
    UIWidgetPtr loadUI(const std::string& fileName, const UIWidgetPtr& parent);
    UIWidgetPtr displayUI(const std::string& fileName) { return loadUI(fileName, m_rootWidget); }
    UIWidgetPtr loadUIFromString(const std::string& data, const UIWidgetPtr& parent);
    // A widget of a named style; logs and answers empty on failure.
    UIWidgetPtr createWidget(const std::string& styleName, const UIWidgetPtr& parent);
    // A widget from a widget node over its named style, with its child widgets; throws.
    // Throws too past MaxCreationDepth widgets made inside one another (child nodes,
    // or scripts that create widgets while one is made), so a style that contains
    // itself fails instead of recursing without end.
    static constexpr int MaxCreationDepth = 100;
    UIWidgetPtr createWidgetFromQXML(const QXMLNodePtr& widgetNode, const UIWidgetPtr& parent);
    // The main widget node of the device's or the system's companion file; throws
    // when the companion does not exist.
    QXMLNodePtr loadDeviceUI(const std::string& fileName, DeviceType deviceType);
    QXMLNodePtr loadOsUI(const std::string& fileName, OperatingSystem os);
    void importStylesFromDocument(const std::shared_ptr<QXMLDocument>& doc);
    QXMLNodePtr findMainWidgetNode(const std::shared_ptr<QXMLDocument>& doc);
    // The companion names: "dir/name.<short>.qxui" for interface files and
    // "dir/<short>.name" for style files.
    static std::string companionUIName(const std::string& fileName, const std::string& shortName);
    static std::string companionStyleName(const std::string& fileName, const std::string& shortName);
    const QXMLVariables& getVariables() const { return m_variables; }
    bool hasStyleEntry(const std::string& name) const { return m_styles.contains(name); }

private:
    void registerStyle(const std::string& name, const QXMLNodePtr& node);
    // Whether the style, through the widgets it holds (and the styles of those, on
    // down), holds a widget of its own style: every use would build without end.
    bool styleHoldsItself(const std::string& styleName);
    // Walks the top-level nodes of an interface document: styles registered, the
    // main widget node returned (two throw), variables kept.
    QXMLNodePtr readInterfaceDocument(const std::shared_ptr<QXMLDocument>& doc);
    void keepVariables(const std::shared_ptr<QXMLDocument>& doc);
    void scheduleLeakCheck();

    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    UIWidgetList m_hoveredWidgets;
    UIWidgetList m_pressedWidgets;
    absl::flat_hash_map<std::string, std::shared_ptr<QXMLNode>> m_styles;
    // styleHoldsItself's answers while the registry stays as it is.
    absl::flat_hash_map<std::string, bool> m_selfHoldingStyles;
    QXMLVariables m_variables;
    bool m_hoverUpdateScheduled = false;
    bool m_inDeferredHoverPass = false;
    bool m_hoverChainWarned = false;
    uint32_t m_chainedHoverPasses = 0;
    bool m_drawingDebugBoxes = false;
    int m_creationDepth = 0; // createWidgetFromQXML calls under way
    bool m_hoveredTextUpdateScheduled = false;
    std::string m_hoveredText;
    std::deque<UIWidgetPtr> m_destroyedWidgets;
    std::shared_ptr<ScheduledEvent> m_checkEvent;
};

extern UIManager g_ui;
