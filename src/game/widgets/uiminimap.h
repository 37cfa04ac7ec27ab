#pragma once
// A small map around a camera position: the colour blocks of g_minimap or the
// pictures of g_satelliteMap, with its own camera and zoom, conversions between
// minimap pixels and map positions, and children glued to map positions by
// position anchors of its UIMapAnchorLayout. Logic thread; drawn by the interface
// pass, which never runs beside a script call.
#include <cstdint>
#include <memory>

#include "game/things/position.h"
#include "ui/uianchorlayout.h"
#include "ui/uiwidget.h"

class UIMinimap : public UIWidget
{
public:
    UIMinimap() = default;
    ~UIMinimap() override = default;

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode) override;
    virtual void onZoomChange(int zoom, int oldZoom);
    virtual void onCameraPositionChange(const Position& position, const Position& oldPosition);

    bool setZoom(int8_t zoom);
    bool zoomIn() { return setZoom(static_cast<int8_t>(m_zoom + 1)); }
    bool zoomOut() { return setZoom(static_cast<int8_t>(m_zoom - 1)); }
    void setMinZoom(int8_t zoom) { m_minZoom = zoom; }
    void setMaxZoom(int8_t zoom) { m_maxZoom = zoom; }
    int8_t getZoom() const { return m_zoom; }
    int8_t getMinZoom() const { return m_minZoom; }
    int8_t getMaxZoom() const { return m_maxZoom; }
    float getScale() const { return m_scale; }

    void setCameraPosition(const Position& position);
    const Position& getCameraPosition() const { return m_cameraPosition; }
    bool floorUp();
    bool floorDown();

    Point getTilePoint(const Position& position) const;
    Rect getTileRect(const Position& position) const;
    Position getTilePosition(const Point& point) const;

    // Only once the minimap has its map anchor layout (made at its first draw).
    void anchorPosition(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& hookedPosition,
                        Fw::AnchorEdge hookedEdge);
    void fillPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition);
    void centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition);

    void setSatelliteMode(bool enable);
    bool isSatelliteMode() const { return m_satelliteMode; }
    void setUseStaticMinimap(bool enable);
    bool isUseStaticMinimap() const { return m_useStaticMinimap; }
    void setFloorSeparatorOpacity(float opacity);
    float getFloorSeparatorOpacity() const { return m_floorSeparatorOpacity; }

private:
    // The first foreground draw gives the minimap its map anchor layout.
    void installMapAnchorLayout();

    Position m_cameraPosition;
    float m_scale = 1.0f;
    int8_t m_zoom = 0;
    int8_t m_minZoom = -5;
    int8_t m_maxZoom = 5;
    bool m_satelliteMode = false;
    bool m_useStaticMinimap = false;
    float m_floorSeparatorOpacity = 1.0f;
};

// An anchor hooked to the edge of a map position's tile rectangle on the minimap
// that is the anchored widget's parent.
class UIPositionAnchor : public UIAnchorHook
{
public:
    UIPositionAnchor(const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
        : m_hookedPosition(hookedPosition), m_hookedEdge(hookedEdge)
    {}

    // Always the parent (the minimap).
    UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parent) const override;
    // The hooked edge of the position's tile rectangle; 0 without one.
    int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parent) const override;
    const Position& getHookedPosition() const { return m_hookedPosition; }

private:
    Position m_hookedPosition;
    Fw::AnchorEdge m_hookedEdge;
};

// The anchor layout of the minimap: ordinary anchors, and position anchors.
class UIMapAnchorLayout : public UIAnchorLayout
{
public:
    using UIAnchorLayout::UIAnchorLayout;

    // Adds the position anchor of that edge, replacing the widget's anchor of the
    // same edge; nothing for an empty widget.
    void addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                           const Position& hookedPosition, Fw::AnchorEdge hookedEdge);
};

using UIMinimapPtr = std::shared_ptr<UIMinimap>;
using UIMapAnchorLayoutPtr = std::shared_ptr<UIMapAnchorLayout>;
