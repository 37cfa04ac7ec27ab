#pragma once
// The widget that shows the game world through its own map view: where in the
// widget the map is drawn (keeping the visible area's aspect ratio or filling the
// widget), how many tiles are shown (the zoom), conversions between screen points
// and map positions, and the map, light and text passes of the view. The client's
// draw hooks find the widget "gameMapPanel" and reach the view through it.
// Logic thread for scripts and geometry; draw runs on the frame's pool tasks and
// only reads.
#include <cstdint>
#include <memory>
#include <vector>

#include "game/map/mapview.h"
#include "ui/uiwidget.h"

class UIMap : public UIWidget, public MapViewHolder
{
public:
    UIMap();
    ~UIMap() override;

    // ---- MapViewHolder ----
    const MapViewPtr& getMapView() const override { return m_mapView; }
    Rect getMapArea() const override { return m_scaledMapRect; }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onHoverChange(bool hovered) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;

    // The view's pass of one pool: map 0, light 2, texts 3; nothing for the others.
    void draw(DrawPoolType type);

    void movePixels(int x, int y) { m_mapView->move(x, y); }
    bool setZoom(int zoom);
    bool zoomIn();
    bool zoomOut();
    void followCreature(const CreaturePtr& creature) { m_mapView->followCreature(creature); }
    void setCameraPosition(const Position& pos) { m_mapView->setCameraPosition(pos); }
    void setMaxZoomIn(int maxZoomIn) { m_maxZoomIn = static_cast<uint16_t>(maxZoomIn); }
    void setMaxZoomOut(int maxZoomOut) { m_maxZoomOut = static_cast<uint16_t>(maxZoomOut); }
    int getMaxZoomIn() const { return m_maxZoomIn; }
    int getMaxZoomOut() const { return m_maxZoomOut; }
    int getZoom() const { return m_zoom; }
    void lockVisibleFloor(int floor) { m_mapView->lockFirstVisibleFloor(static_cast<uint8_t>(floor)); }
    void unlockVisibleFloor() { m_mapView->unlockFirstVisibleFloor(); }
    void setVisibleDimension(const Size& dimension);
    Size getVisibleDimension() const { return m_mapView->getVisibleDimension(); }
    void setFloorViewMode(Vel::FloorViewMode mode) { m_mapView->setFloorViewMode(mode); }
    Vel::FloorViewMode getFloorViewMode() const { return m_mapView->getFloorViewMode(); }
    void setDrawNames(bool enable) { m_mapView->setDrawNames(enable); }
    bool isDrawingNames() const { return m_mapView->isDrawingNames(); }
    void setDrawHealthBars(bool enable) { m_mapView->setDrawHealthBars(enable); }
    bool isDrawingHealthBars() const { return m_mapView->isDrawingHealthBars(); }
    void setDrawManaBar(bool enable) { m_mapView->setDrawManaBar(enable); }
    bool isDrawingManaBar() const { return m_mapView->isDrawingManaBar(); }
    void setDrawHarmony(bool enable) { m_mapView->setDrawHarmony(enable); }
    void setDrawLights(bool enable) { m_mapView->setDrawLights(enable); }
    // The draw-lights flag and the light view's enabled flag.
    bool isDrawingLights() const;
    void setLimitVisibleDimension(bool limit);
    bool isLimitedVisibleDimension() const { return m_mapView->isLimitedVisibleDimension(); }
    void setLimitVisibleRange(bool limit);
    bool isLimitVisibleRangeEnabled() const { return m_limitVisibleRange; }
    void setKeepAspectRatio(bool enable);
    bool isKeepAspectRatioEnabled() const { return m_keepAspectRatio; }
    void setDrawViewportEdge(bool enable) override;
    void setShader(const std::string& name, float fadeIn, float fadeOut) { m_mapView->setShader(name, fadeIn, fadeOut); }
    PainterShaderProgramPtr getMapShader() const { return m_mapView->getShader(); }
    PainterShaderProgramPtr getNextShader() const { return m_mapView->getNextShader(); }
    bool isSwitchingShader() const { return m_mapView->isSwitchingShader(); }
    void setMinimumAmbientLight(float intensity) { m_mapView->setMinimumAmbientLight(intensity); }
    float getMinimumAmbientLight() const { return m_mapView->getMinimumAmbientLight(); }
    void setShadowFloorIntensity(float intensity) { m_mapView->setShadowFloorIntensity(intensity); }
    void setFloorFading(uint16_t millis) { m_mapView->setFloorFading(millis); }
    void setDrawHighlightTarget(bool enable) { m_mapView->setDrawHighlightTarget(enable); }
    void setCursorAnimations(bool enable) { m_mapView->setCursorAnimations(enable); }
    void setAntiAliasingMode(Vel::AntialiasingMode mode) { m_mapView->setAntiAliasingMode(mode); }
    void setCrosshairTexture(const std::string& path) { m_mapView->setCrosshairTexture(path); }
    void clearTiles() { m_mapView->clearTilesWithText(); }
    bool isInRange(const Position& pos) const { return m_mapView->isInAwareRange(pos); }
    CreaturePtr getFollowingCreature() const { return m_mapView->getFollowingCreature(); }
    Position getCameraPosition() const { return m_mapView->getCameraPosition(); }
    Point getTilePoint(const Position& pos) const;
    Rect getTileRect(const Position& pos) const;
    Position getPosition(const Point& point) const { return m_mapView->getPosition(point); }
    TilePtr getTile(const Point& point) const { return m_mapView->getTopTile(m_mapView->getPosition(point)); }

    const Rect& getMapRect() const { return m_mapRect; }
    const Rect& getScaledMapRect() const { return m_scaledMapRect; }
    float getAspectRatio() const { return m_aspectRatio; }

    // Creatures around the camera: within the view's aware range, or within sight of it.
    std::vector<CreaturePtr> getSpectators(bool multiFloor) const;
    std::vector<CreaturePtr> getSightSpectators(bool multiFloor) const;

private:
    void updateVisibleDimension();
    void updateMapRect();
    void resetCursor();

    MapViewPtr m_mapView;
    Rect m_mapRect{Point(0, 0), Point(0, 0)};
    Rect m_scaledMapRect;
    float m_aspectRatio;
    bool m_keepAspectRatio = true;
    bool m_limitVisibleRange = false;
    uint16_t m_maxZoomIn = 3;
    uint16_t m_maxZoomOut = 513;
    uint16_t m_zoom;
};

using UIMapPtr = std::shared_ptr<UIMap>;
