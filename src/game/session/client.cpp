#include "game/session/client.h"

#include "game/session/game.h"
#include "game/things/spritemanager.h"
#include "graphics/drawpoolmanager.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

Client g_client;

namespace {
bool poolCanRepaint(DrawPoolType type)
{
    const DrawPool* pool = g_drawPools.get(type);
    return pool && pool->canRepaint();
}
} // namespace

// The map panel ("gameMapPanel") is found and drawn through its map view, which
// comes with the game widgets; until then no panel is cached and these hooks have
// nothing of the map to prepare or draw.
void Client::preLoad() {}

void Client::draw(DrawPoolType type)
{
    if (type == DrawPoolType::FOREGROUND) {
        g_ui.render(DrawPoolType::FOREGROUND);
        if (!g_game.isOnline())
            clearMapPanel();
        return;
    }
    if (!g_game.isOnline())
        clearMapPanel();
}

bool Client::canDraw(DrawPoolType type) const
{
    switch (type) {
    case DrawPoolType::MAP:
        return g_game.isOnline();
    case DrawPoolType::CREATURE_INFORMATION:
    case DrawPoolType::FOREGROUND_MAP:
        return g_game.isOnline() && poolCanRepaint(type);
    case DrawPoolType::LIGHT:
        // Needs a cached map panel whose map view draws lights; no map view exists yet.
        return false;
    case DrawPoolType::FOREGROUND:
        return poolCanRepaint(type);
    default:
        return false;
    }
}

bool Client::usesProtobufAssets() const
{
    return g_game.isUsingProtobuf();
}

bool Client::forcesAsyncTextureLoading() const
{
    return g_game.isUsingProtobuf();
}

void Client::onAsyncTextureLoadingChange(bool)
{
    if (g_sprites.isLoaded())
        g_sprites.openFileStreams();
}

// The edge state lives in the map view of the cached panel, which the map widget
// caches and forwards to; no panel is cached before that widget exists, so the
// asked-for state changes nothing and no edge is drawn.
void Client::setDrawViewportEdge(bool) {}

bool Client::isDrawingViewportEdge() const
{
    return false;
}

// Screenshots are taken of the cached map panel's frame buffer; without a panel
// there is nothing to take.
void Client::doMapScreenshot(std::string) {}

void Client::clearMapPanel()
{
    std::lock_guard lock(m_mapPanelMutex);
    m_mapPanel.reset();
}

std::shared_ptr<UIWidget> Client::getMapPanel() const
{
    std::lock_guard lock(m_mapPanelMutex);
    return m_mapPanel;
}
