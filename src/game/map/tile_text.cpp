// A text, a countdown and a fill colour that scripts put on a map square. The
// texts are drawn by the game map view's text pass, which lists the tile once a
// text object is made.
#include <fmt/format.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "game/map/mapview.h"
#include "game/map/tile.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/things/statictext.h"

namespace {
// Five minutes. setTimer refuses a longer countdown with a warning and leaves a running one as it
// was.
constexpr int32_t MaxTimerMillis = 300000;
} // namespace

// Registers through the dispatcher one server beat later instead of at once. The captured pointer
// keeps the tile alive until then, and the view is looked up when the event runs, so a request
// without a view by that time is dropped.
void Tile::scheduleTextRegistration(bool add)
{
    // lock() gives null, where shared_from_this would throw, when no shared pointer owns the tile.
    auto self = std::static_pointer_cast<Tile>(weak_from_this().lock());
    if (!self)
        return;
    g_dispatcher.scheduleEvent(
        [self, add] {
            const MapViewPtr view = g_client.getMapView();
            if (!view)
                return;
            if (add)
                view->addTileWithText(self);
            else
                view->removeTileWithText(self);
        },
        g_game.getServerBeat());
}

void Tile::setText(const std::string& text, const Color& color)
{
    if (!m_tileText) {
        m_tileText = std::make_shared<StaticText>();
        scheduleTextRegistration(true);
    }
    if (text != m_tileText->getText())
        m_tileText->setText(text);
    m_tileText->setColor(color);
}

std::string Tile::getText() const
{
    return m_tileText ? m_tileText->getText() : std::string();
}

void Tile::setTimer(int32_t millis, const Color& color)
{
    if (millis > MaxTimerMillis) {
        g_logger.warning("Max tile timer value is 300000 (300s)!");
        return;
    }
    // Stored as an end time, so nothing has to count down. Zero or less ends at once but still
    // makes the text object.
    m_timerEnd = g_clock.millis() + millis;
    if (!m_timerText) {
        m_timerText = std::make_shared<StaticText>();
        scheduleTextRegistration(true);
    }
    m_timerText->setColor(color);
}

int32_t Tile::getTimer() const
{
    if (!m_timerText)
        return 0;
    const int64_t left = m_timerEnd - g_clock.millis();
    return left > 0 ? int32_t(left) : 0;
}

// The string is the one drawTexts last wrote, so it can lag behind getTimer and is not cleared
// when the countdown ends.
std::string Tile::getTimerText() const
{
    return m_timerText ? m_timerText->getText() : std::string();
}

void Tile::drawTexts(Point dest)
{
    const int64_t now = g_clock.millis();
    const bool hasText = m_tileText && !m_tileText->getText().empty();
    // With both texts at y = 100 the countdown goes to 92 and the text to 108; a countdown alone
    // stays at 100.
    if (m_timerText && now < m_timerEnd) {
        if (hasText)
            dest.y -= 8;
        // Seconds with one decimal: 12345 ms left gives 12.3.
        const std::string text = fmt::format("{:.1f}", double(m_timerEnd - now) * 0.001);
        if (text != m_timerText->getText())
            m_timerText->setText(text);
        m_timerText->drawText(dest, Rect::fromCorners(dest.x - 64, dest.y - 64, dest.x + 63, dest.y + 63));
        dest.y += 16;
    }
    if (hasText)
        m_tileText->drawText(dest, Rect::fromCorners(dest.x - 64, dest.y - 64, dest.x + 63, dest.y + 63));
}
