// What the map does for creatures on the move and for the floating texts over it.
#include "game/map/map.h"
#include "game/map/mapview.h"

#include <algorithm>

#include "core/eventdispatcher.h"
#include "core/graphicalapplication.h"
#include "game/things/animatedtext.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"

void Map::notifyCameraMove()
{
    for (const DrawPoolType type : {DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND_MAP})
        if (DrawPool* pool = g_drawPools.get(type))
            pool->repaint();
    for (const auto& view : m_mapViews)
        view->onCameraMove();
}

void Map::addAnimatedText(const std::shared_ptr<AnimatedText>& text, const Position& pos)
{
    if (!text || !g_app.isDrawingTexts())
        return;
    // A new text comes with an event of its own for this (queued holding the text);
    // one shown before posts a new one.
    if (const EventPtr handOver = text->takeHandOverEvent()) {
        text->setPosition(pos);
        g_mapDispatcher.repostEvent(
            handOver,
            [map = this, shown = text.get()] {
                map->showAnimatedText(std::static_pointer_cast<AnimatedText>(shown->shared_from_this()),
                                      shown->getPosition());
            },
            nullptr);
        return;
    }
    g_mapDispatcher.addEvent([this, text, pos] { showAnimatedText(text, pos); });
}

void Map::showAnimatedText(const std::shared_ptr<AnimatedText>& text, const Position& pos)
{
    {
        bool merged = false;
        AnimatedTextPtr last;
        for (const AnimatedTextPtr& listed : m_animatedTexts) {
            if (listed->getPosition() != pos)
                continue;
            if (listed->mergeWith(text)) {
                merged = true;
                break;
            }
            last = listed;
        }
        if (!merged) {
            if (last) {
                // Stacked above the last text there while that one is still young.
                const int64_t elapsed = last->getTimer().ticksElapsed();
                const int duration = AnimatedText::getDuration();
                int y = last->getOffset().y;
                if (elapsed < duration * 0.25)
                    y += static_cast<int>(12 - elapsed * 48.0 / duration);
                text->setOffset(Point(last->getOffset().x, std::min(y, 12)));
            }
            m_animatedTexts.push_back(text);
        }
        text->setPosition(pos);
        text->onAppear();
    }
}

void Map::removeAnimatedText(const std::shared_ptr<AnimatedText>& text)
{
    const auto it = std::find(m_animatedTexts.begin(), m_animatedTexts.end(), text);
    if (it != m_animatedTexts.end())
        m_animatedTexts.erase(it);
}
