#pragma once
// Base of the layouts that place a widget's children. A layout belongs to one parent
// widget (held weakly: the widget owns the layout) and updates at once, or once per
// dispatcher pass when asked during an update. Logic thread.
#include <cstdint>
#include <memory>
#include <string>

#include "core/rect.h"
#include "script/luaobject.h"

class UIWidget;
class QXMLNode;

class UILayout : public LuaObject
{
public:
    explicit UILayout(const std::shared_ptr<UIWidget>& parentWidget);
    ~UILayout() override = default;

    // Places the children now, then tells the parent widget ("onLayoutUpdate"):
    // nothing without a parent or while updates are disabled. A request made while
    // an update runs, its handler included, is deferred, never nested.
    void update();
    // One deferred update at the end of the dispatcher pass.
    void updateLater();

    // Updates of one layout that each ask for the next from inside themselves run
    // in the same dispatcher pass up to this many times; the next one waits for
    // the following dispatcher pass, so such a handler cannot hold the thread.
    static constexpr uint32_t MaxChainedUpdates = 100;

    virtual void applyStyle(const std::shared_ptr<QXMLNode>& styleNode) {}
    virtual void addWidget(const std::shared_ptr<UIWidget>& widget) {}
    virtual void removeWidget(const std::shared_ptr<UIWidget>& widget) {}
    virtual bool isUIAnchorLayout() const { return false; }
    virtual bool isUIBoxLayout() const { return false; }
    virtual bool isUIHorizontalLayout() const { return false; }
    virtual bool isUIVerticalLayout() const { return false; }
    virtual bool isUIGridLayout() const { return false; }

    // The layout a style's "layout" type names ("anchor", "horizontalBox",
    // "verticalBox", "grid") for the widget; empty for an unknown type.
    static std::shared_ptr<UILayout> createByType(const std::string& type, const std::shared_ptr<UIWidget>& parent);

    // The update-disable counter: a byte that never falls below zero.
    void disableUpdates() { ++m_updateDisabled; }
    void enableUpdates()
    {
        if (m_updateDisabled > 0)
            --m_updateDisabled;
    }
    bool isUpdateDisabled() const { return m_updateDisabled > 0; }
    uint8_t getUpdateDisabledCount() const { return m_updateDisabled; }
    bool isUpdating() const { return m_updating; }
    // Inside the placing step of an update (not its "onLayoutUpdate").
    bool isPlacing() const { return m_placing; }
    bool isUpdateScheduled() const { return m_updateScheduled; }

    void setParent(const std::shared_ptr<UIWidget>& parentWidget) { m_parentWidget = parentWidget; }
    std::shared_ptr<UIWidget> getParentWidget() const { return m_parentWidget.lock(); }

    // Completed updates, for tests and statistics.
    uint32_t getUpdateCount() const { return m_updateCount; }

    // Places the children; false when nothing moved.
    virtual bool internalUpdate() { return false; }

protected:
    // Sets the parent's rect one dispatcher pass later (fit-children resizes).
    static void deferParentRect(const std::shared_ptr<UIWidget>& parent, const Rect& rect);

private:
    std::weak_ptr<UIWidget> m_parentWidget;
    uint8_t m_updateDisabled = 0;
    void runDeferredUpdate();

    bool m_updating = false;
    bool m_placing = false;
    bool m_updateScheduled = false;
    bool m_inDeferredUpdate = false;
    bool m_chainWarned = false;
    uint32_t m_chainedUpdates = 0;
    uint32_t m_updateCount = 0;
};

using UILayoutPtr = std::shared_ptr<UILayout>;
