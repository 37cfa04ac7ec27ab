// What the map does for creatures on the move and for the floating texts over it.
#include "game/map/map.h"
#include "game/map/mapview.h"

#include <algorithm>
#include <atomic>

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
    // Kept whether listed or not (a text merged into another removes itself too):
    // it is made new only once nothing else holds it.
    if (!text)
        return;
    const std::lock_guard lock(m_keptTextsMutex);
    if (m_keptAnimatedTexts.capacity() < KeptAnimatedTexts)
        m_keptAnimatedTexts.reserve(KeptAnimatedTexts);
    if (m_keptAnimatedTexts.size() < KeptAnimatedTexts &&
        std::find(m_keptAnimatedTexts.begin(), m_keptAnimatedTexts.end(), text) == m_keptAnimatedTexts.end())
        m_keptAnimatedTexts.push_back(text);
}

std::shared_ptr<AnimatedText> Map::makeAnimatedText(const std::string& text, int colorIndex)
{
    AnimatedTextPtr reused;
    std::vector<AnimatedTextPtr> scriptHeld; // let go of outside the lock
    {
        const std::lock_guard lock(m_keptTextsMutex);
        for (size_t i = 0; i < m_keptAnimatedTexts.size();) {
            // Held by nothing but this list: no map list, draw list, queued event or
            // script reaches it, and none can take it again.
            if (m_keptAnimatedTexts[i].use_count() != 1) {
                ++i;
                continue;
            }
            AnimatedTextPtr kept = std::move(m_keptAnimatedTexts[i]);
            m_keptAnimatedTexts[i] = std::move(m_keptAnimatedTexts.back());
            m_keptAnimatedTexts.pop_back();
            // Fields a script gave it stay with that object: it is not made new.
            if (kept->hasFieldsTable()) {
                scriptHeld.push_back(std::move(kept));
                continue;
            }
            reused = std::move(kept);
            break;
        }
    }
    if (!reused)
        return std::make_shared<AnimatedText>(text, colorIndex);
    // The last other holder let go on another thread (the texts' task): what it
    // wrote is seen from here on.
    std::atomic_thread_fence(std::memory_order_acquire);
    reused->reuse(text, colorIndex);
    return reused;
}
