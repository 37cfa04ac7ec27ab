#pragma once
// The node of the interface tree, base of every widget class. Always held by a
// shared pointer; parent and children refer to each other and destroy breaks the
// cycle. Logic thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/rect.h"
#include "script/luaobject.h"

class UIWidget;
using UIWidgetPtr = std::shared_ptr<UIWidget>;
using UIWidgetList = std::deque<UIWidgetPtr>;

class UIWidget : public LuaObject
{
public:
    // The CSS position kind of a widget.
    enum PositionKind : uint8_t {
        PositionStatic = 0,
        PositionAbsolute = 1,
        PositionRelative = 2,
    };

    UIWidget();
    ~UIWidget() override;

    const std::string& getId() const { return m_id; }
    void setId(const std::string& id);
    // The script location that created the widget.
    std::string getSource() const { return m_source; }

    UIWidgetPtr getParent() const { return m_parent; }
    const UIWidgetList& getChildren() const { return m_children; }
    bool hasChild(const UIWidgetPtr& child) const;
    void addChild(const UIWidgetPtr& child);
    void removeChild(const UIWidgetPtr& child);

    const Rect& getRect() const { return m_rect; }
    // False when the rectangle is unchanged.
    bool setRect(const Rect& rect);

    PositionKind getPositionKind() const { return m_position; }
    void setPositionKind(PositionKind kind) { m_position = kind; }

    // Detaches the widget from its parent and releases its subtree.
    void destroy();
    bool isDestroyed() const { return m_destroyed; }

    // The mark of the statistics report, set and cleared on every live widget.
    uint8_t getVisitedMark() const { return m_visited; }
    void setVisitedMark(uint8_t mark) { m_visited = mark; }

private:
    UIWidgetPtr self() { return std::static_pointer_cast<UIWidget>(shared_from_this()); }
    void releaseSubtree();

    std::string m_id;
    UIWidgetPtr m_parent;
    UIWidgetList m_children;
    std::string m_source;
    int16_t m_childIndex = -1;
    Rect m_rect;
    PositionKind m_position = PositionStatic;
    bool m_destroyed = false;
    uint8_t m_visited = 0;
};
