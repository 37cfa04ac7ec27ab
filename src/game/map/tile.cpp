/*
 * Keeps the ordered stack of one map square, together with what is derived from it: flags,
 * creature range, draw elevation and highlighted thing. Adding a thing finds its index, merges its
 * flags, trims an overfull stack, renumbers the things and only then tells the thing and the
 * scripts. Removal follows the same path but rebuilds the flags from the stack, because a merged
 * bit cannot be traced back to one thing. Effects and walking creatures sit in separate lists and
 * touch the stack's state only through the flags. The selection reads the flags and the stored
 * stack positions, so both must be current before it is updated.
 */
#include "game/map/tile.h"

#include <algorithm>

#include "core/eventdispatcher.h"
#include "core/graphicalapplication.h"
#include "game/map/map.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "game/things/effect.h"
#include "game/things/item.h"
#include "script/luacallouts.h"

namespace {
// From this client version on, a thing of priority 4 joins the end of its group in addThing; below
// it, it goes to the front unless stackPos is -2.
constexpr uint16_t CreaturesAboveVersion = 854;
constexpr size_t LyingCorpseFeature = 81;
const Color SelectedColor(1.0f, 1.0f, 0.0f, 1.0f);
// Lets getEffects return a reference even for a tile that has never had an effect and so has no
// list.
const std::vector<EffectPtr> NoEffects;

// Leaves the thing alone when it already has the colour, and accepts a null pointer.
void setMarkIfDifferent(const ThingPtr& thing, const Color& color)
{
    if (thing && thing->getMarkedColor().rgba() != color.rgba())
        thing->setMarkColor(color);
}
} // namespace

// Relaxed order is enough, as the counter is a plain tally and publishes no other data between
// threads.
Tile::Tile(const Position& position) : m_position(position) { s_liveCount.fetch_add(1, std::memory_order_relaxed); }

Tile::~Tile() { s_liveCount.fetch_sub(1, std::memory_order_relaxed); }

// Without a list the reference is to the shared empty vector, so a caller that keeps it does not
// see effects added later.
const std::vector<EffectPtr>& Tile::getEffects() const
{
    return m_effects ? *m_effects : NoEffects;
}

// Returns whether the callback was made; with the callbacks switched off in the game, the tile
// changes silently.
bool Tile::raiseTileEvent(const char* field, const ThingPtr& thing)
{
    if (!g_game.isTileThingLuaCallbackEnabled())
        return false;
    callLuaField(field, thing);
    return true;
}

void Tile::addThing(const ThingPtr& thing, int stackPos)
{
    if (!thing)
        return;
    if (thing->isEffect()) {
        addEffect(std::static_pointer_cast<Effect>(thing));
        return;
    }

    const auto n = static_cast<uint8_t>(m_things.size());
    size_t p = n;
    // An explicit position past the end is clamped: 9 on a stack of three things becomes 3.
    // Negative values and 255 go by priority instead.
    if (stackPos >= 0 && stackPos != 255) {
        p = std::min<size_t>(static_cast<size_t>(stackPos), n);
    } else {
        const int q = thing->getStackPriority();
        // Appending places the thing behind those of equal priority, not appending places it in
        // front of them. Priorities up to 3 append, higher ones go to the front of their group,
        // apart from the version rule for 4.
        bool append = q <= 3 || (q == 4 && g_game.getClientVersion() >= CreaturesAboveVersion);
        if (stackPos == -2)
            append = true;
        // With priorities 0, 2, 5, 5 on the tile, a new 5 goes in at index 2, or at 4 when
        // stackPos is -2; a new 2 appends and also lands at index 2. If no thing stops the search,
        // p stays at the end.
        for (size_t i = 0; i < n; ++i) {
            const int priority = m_things[i]->getStackPriority();
            if (append ? priority > q : priority >= q) {
                p = i;
                break;
            }
        }
    }

    // Must come before the insertion, while m_selectedIndex still points at the marked thing.
    whiteOutSelected();
    m_things.insert(m_things.begin() + static_cast<std::ptrdiff_t>(p), thing);

    // The range moves up first, then widens for a new creature. With one creature at 2 and another
    // inserted at 2, both ends become 3, then the first drops back to 2, giving 2 to 3.
    const auto pos = static_cast<int16_t>(p);
    if (m_firstCreature != -1 && m_firstCreature >= pos)
        ++m_firstCreature;
    if (m_lastCreature != -1 && m_lastCreature >= pos)
        ++m_lastCreature;
    if (thing->isCreature()) {
        if (m_firstCreature == -1 || m_firstCreature > pos)
            m_firstCreature = pos;
        if (m_lastCreature < pos)
            m_lastCreature = pos;
    }
    mergeThingFlags(thing);

    const size_t maxThings = g_gameConfig.getTileMaxThings();
    // n is the count before the insertion: with a maximum of 10, an eleventh thing stays, while a
    // twelfth pushes out the one at index 10.
    if (n > maxThings && maxThings < m_things.size()) {
        const ThingPtr dropped = m_things[maxThings];
        removeThing(dropped);
        // The new thing itself may be the one dropped: it is not on the tile, so
        // it gets no position, no appearance and no event.
        if (dropped == thing)
            return;
    }

    // Needed before the selection update below, which takes its index from the things' stored
    // stack positions.
    refreshStackPositions();
    thing->setPosition(m_position);
    thing->onAppear();
    if (const ThingType* type = thing->getThingType(); type && type->hasElevation())
        addElevation(*thing);
    updateSelectedThing(TileSelectType::Filtered);
    raiseTileEvent("onAddThing", thing);
}

// The sum is capped at each step: with a maximum of 24, two things of 16 give 24. What the cap
// cuts off is lost, so removeThing adds the heights up again from zero instead of subtracting.
void Tile::addElevation(const Thing& thing)
{
    const ThingType* type = thing.getThingType();
    m_drawElevation = static_cast<uint8_t>(
        std::min<int>(g_gameConfig.getTileMaxElevation(), m_drawElevation + type->getElevation()));
}

// Compares the new effect with each drawable earlier one, which may be hidden, may make the new
// one wait, or may cause it to be dropped before it enters the list.
void Tile::addEffect(const EffectPtr& effect)
{
    if (!m_effects)
        m_effects = std::make_unique<std::vector<EffectPtr>>();

    // When optimising, effects of different ids compete too, and a larger one hides a smaller one;
    // otherwise only effects with the same id affect each other.
    const bool optimise = g_app.mustOptimize() || g_app.isForcedEffectOptimization();
    const ThingType* newType = effect->getThingType();
    // A missing type counts as size -1, so such an effect hides no other, but is itself hidden by
    // a larger typed one when optimising.
    const int newWidth = newType ? newType->getWidth() : -1;
    const int newHeight = newType ? newType->getHeight() : -1;

    for (const EffectPtr& earlier : *m_effects) {
        if (!earlier->isDrawable())
            continue;
        if (optimise) {
            const ThingType* type = earlier->getThingType();
            const int width = type ? type->getWidth() : -1;
            const int height = type ? type->getHeight() : -1;
            if (width < newWidth || height < newHeight) {
                earlier->setDrawable(false);
                continue;
            }
        } else if (earlier->getId() != effect->getId()) {
            continue;
        }
        // The waiting rule: too soon after an earlier one drops the new effect,
        // otherwise it starts a part of the earlier one's duration later.
        const int64_t elapsed = earlier->getAnimationTimer().ticksElapsed();
        // The configured frame time is the fallback; an idle animator with phases supplies its
        // shortest minimum phase time instead.
        int64_t frame = g_gameConfig.getEffectTicksPerFrame();
        if (const PhaseAnimation* idle = newType ? newType->getIdleAnimator() : nullptr) {
            const auto& durations = idle->getPhaseDurations();
            if (!durations.empty()) {
                frame = std::min_element(durations.begin(), durations.end(), [](const auto& a, const auto& b) {
                            return a.minimum < b.minimum;
                        })->minimum;
            }
        }
        // The minimum gap is a third of the phases, at least one, times the frame time. With 9
        // phases of 100 ticks it is 300: an effect arriving 250 ticks after the earlier one is
        // dropped, one arriving after 350 is kept.
        int phases = static_cast<uint8_t>((newType ? newType->getAnimationPhases() : 0) / 3);
        phases = std::max(phases, 1);
        if (elapsed <= static_cast<uint16_t>(phases * frame))
            return;
        // For an earlier effect lasting 900 ticks, 350 of them gone, optimising gives 600 - 350 =
        // 250 ticks of delay; otherwise 300 - 350 is negative and becomes 0. If several earlier
        // effects match, the last one compared sets the delay.
        const float share = optimise ? 2.0f / 3.0f : 1.0f / 3.0f;
        const int64_t delay = static_cast<int64_t>(earlier->getDuration() * share) - elapsed;
        effect->setStartDelay(static_cast<uint16_t>(std::max<int64_t>(0, delay)));
    }

    // Top effects go to the back of the list and all others to the front, so the top ones stay
    // together at the end.
    if (newType && newType->isTopEffect())
        m_effects->push_back(effect);
    else
        m_effects->insert(m_effects->begin(), effect);
    mergeThingFlags(effect);
    effect->setPosition(m_position);
    effect->onAppear();
}

// The pointer is taken by value on purpose: clean passes a reference into m_things, and the copy
// keeps the thing alive and reachable after the erase.
bool Tile::removeThing(ThingPtr thing)
{
    if (!thing)
        return false;
    // Effects have no stack position, so taking one out needs no renumbering and no new selection.
    if (thing->isEffect()) {
        if (!m_effects)
            return false;
        const auto it = std::find(m_effects->begin(), m_effects->end(), thing);
        if (it == m_effects->end())
            return false;
        m_effects->erase(it);
        return true;
    }

    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    if (it == m_things.end())
        return false;
    whiteOutSelected();
    m_things.erase(it);
    // The old index would now name a different thing; updateSelectedThing below picks again once
    // the flags and positions are rebuilt.
    m_selectedIndex = -1;
    thing->setStackPos(-1);
    setMarkIfDifferent(thing, Color::white);
    recomputeFlags();
    refreshStackPositions();
    updateSelectedThing(TileSelectType::Filtered);
    if (const ThingType* type = thing->getThingType(); type && type->hasElevation()) {
        m_drawElevation = 0;
        for (const ThingPtr& other : m_things)
            if (const ThingType* t = other->getThingType(); t && t->hasElevation())
                addElevation(*other);
    }
    // Comes last, so that the thing and the scripts find the tile already consistent without it.
    thing->onDisappear();
    raiseTileEvent("onRemoveThing", thing);
    return true;
}

void Tile::clean()
{
    // The map view's list of tiles with texts follows with the tile texts.
    if (m_tileText || m_timerText)
        scheduleTextRegistration(false);
    if (!getAttachedWidgets().empty())
        clearAttachedWidgets();
    m_selectedIndex = -1;
    // Each thing leaves through removeThing, so it gets its own onDisappear and script event.
    while (!m_things.empty())
        removeThing(m_things.front());
    m_redrawTiles.reset();
    // Matters when the stack was already empty: the loop then does not run, yet effects or walking
    // creatures may have left bits set.
    m_flags = 0;
    m_firstCreature = m_lastCreature = -1;
}

ThingPtr Tile::getThing(int stackPos) const
{
    if (stackPos < 0 || stackPos >= static_cast<int>(m_things.size()))
        return nullptr;
    return m_things[static_cast<size_t>(stackPos)];
}

int Tile::getThingStackPos(const ThingPtr& thing) const
{
    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    return it == m_things.end() ? -1 : static_cast<int>(it - m_things.begin());
}

std::vector<ItemPtr> Tile::getItems() const
{
    std::vector<ItemPtr> items;
    for (const ThingPtr& thing : m_things)
        if (thing->isItem())
            items.push_back(std::static_pointer_cast<Item>(thing));
    return items;
}

// The ground can only be the lowest thing, and it must also be an item; otherwise the result is
// null.
ItemPtr Tile::getGround() const
{
    if (m_things.empty() || !m_things.front()->isGround() || !m_things.front()->isItem())
        return nullptr;
    return std::static_pointer_cast<Item>(m_things.front());
}

// Runs from the lowest creature to the highest, the reverse of appendCreatures.
std::vector<CreaturePtr> Tile::getCreatures() const
{
    std::vector<CreaturePtr> creatures;
    if (!hasCreatures())
        return creatures;
    for (const ThingPtr& thing : m_things)
        if (thing->isCreature())
            creatures.push_back(std::static_pointer_cast<Creature>(thing));
    return creatures;
}

void Tile::appendCreatures(std::vector<CreaturePtr>& out) const
{
    // The flag alone is not enough: a walking creature sets it too, while the stack may hold no
    // creature and m_lastCreature is -1.
    if (!hasCreatures() || m_lastCreature == -1)
        return;
    // Other things may lie between the first and the last creature, so each entry is still tested.
    for (int i = m_lastCreature; i >= m_firstCreature && i >= 0; --i)
        if (m_things[static_cast<size_t>(i)]->isCreature())
            out.push_back(std::static_pointer_cast<Creature>(m_things[static_cast<size_t>(i)]));
}

void Tile::addWalkingCreature(const CreaturePtr& creature)
{
    // A creature passes over a tile once, however often its step is announced.
    if (!creature || std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature) != m_walkingCreatures.end())
        return;
    m_walkingCreatures.push_back(creature);
    mergeThingFlags(creature);
}

void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    const auto it = std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature);
    if (it == m_walkingCreatures.end())
        return;
    m_walkingCreatures.erase(it);
    recomputeFlags();
}

// Only ever sets bits and counts elevated items, so merging the same thing twice would count it
// twice. recomputeFlags clears the flags and the count before merging again.
void Tile::mergeThingFlags(const ThingPtr& thing)
{
    if (thing->hasLight())
        m_flags |= TileFlag::HasLight;
    const ThingType* type = thing->getThingType();
    if (type && type->hasDisplacement())
        m_flags |= TileFlag::HasDisplacement;
    // An effect contributes light and displacement only; the remaining flags describe things that
    // stand on the square.
    if (thing->isEffect())
        return;

    if (thing->isOrdinaryItem())
        m_flags |= TileFlag::HasOrdinaryItem;
    if (thing->isOnTop())
        m_flags |= TileFlag::HasTopItem;
    if (thing->isCreature())
        m_flags |= TileFlag::HasCreature;
    if (thing->isOneTileGroundBorder())
        m_flags |= TileFlag::HasOneTileGroundBorder;
    // A sum of 4 matches a 2 x 2 border, and also 1 x 3 or 3 x 1.
    if (!thing->isCreature() && type && type->isGroundBorder() && type->getWidth() + type->getHeight() == 4)
        m_flags |= TileFlag::HasTopGroundBorder;
    if (type && type->isLyingCorpse() && !g_game.getFeature(LyingCorpseFeature))
        m_flags |= TileFlag::HasLyingCorpse;
    if (thing->isOnBottom()) {
        m_flags |= TileFlag::HasBottomItem;
        if (type->isHookSouth())
            m_flags |= TileFlag::HookSouth;
        if (type->isHookEast())
            m_flags |= TileFlag::HookEast;
    }
    if (m_elevatedCount >= 1)
        m_flags |= TileFlag::HasElevation;
    if (type && type->isIgnoreLook())
        m_flags |= TileFlag::HasIgnoreLook;
    // A thing without a type is treated as not fitting a single plain square.
    if (!type || type->getWidth() * type->getHeight() != 1 || type->hasElevation() || type->hasDisplacement())
        m_flags |= TileFlag::NotSingleDimension;
    if (type) {
        if (type->getHeight() > 1)
            m_flags |= TileFlag::HeightAboveOne;
        if (type->getWidth() > 1)
            m_flags |= TileFlag::WidthAboveOne;
        if (type->getHeight() > 2)
            m_flags |= TileFlag::HeightAboveTwo;
        if (type->getWidth() > 2)
            m_flags |= TileFlag::WidthAboveTwo;
    }
    // The flags for walking, paths, projectiles and full ground come from items only; creatures do
    // not set them.
    if (!thing->isItem() || !type)
        return;
    if (type->getWidth() > 1 && type->getHeight() > 1)
        m_flags |= TileFlag::LargeItem;
    if (type->isNotWalkable())
        m_flags |= TileFlag::NotWalkable;
    if (type->isNotPathable())
        m_flags |= TileFlag::NotPathable;
    if (type->blockProjectile())
        m_flags |= TileFlag::BlockProjectile;
    if (type->isFullGround())
        m_flags |= TileFlag::FullGround;
    if (type->hasElevation())
        ++m_elevatedCount;
}

// Rebuilds the flags, the elevated count and the creature range from the stack alone. The draw
// elevation is not part of it; removeThing handles that separately.
void Tile::recomputeFlags()
{
    m_flags = 0;
    m_elevatedCount = 0;
    m_firstCreature = m_lastCreature = -1;
    for (size_t i = 0; i < m_things.size(); ++i) {
        if (m_things[i]->isCreature()) {
            if (m_firstCreature == -1)
                m_firstCreature = static_cast<int16_t>(i);
            m_lastCreature = static_cast<int16_t>(i);
        }
        mergeThingFlags(m_things[i]);
    }
}

void Tile::refreshStackPositions()
{
    for (size_t i = 0; i < m_things.size(); ++i)
        m_things[i]->setStackPos(static_cast<int8_t>(i));
}

bool Tile::hasFloorChange() const
{
    return std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) {
        const ThingType* type = thing->getThingType();
        return type && type->hasFloorChange();
    });
}

// The flag is tested first, which spares the scan of the stack on full ground.
bool Tile::isFullyOpaque() const
{
    return isFullGround() || std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) {
               const ThingType* type = thing->getThingType();
               return type && type->getOpaque() == 1;
           });
}

// A square without ground gives 100, while ground without a type gives 0.
uint16_t Tile::getGroundSpeed() const
{
    const ItemPtr ground = getGround();
    if (!ground)
        return 100;
    const ThingType* type = ground->getThingType();
    return type ? type->getGroundSpeed() : 0;
}

// ---- Selection ----

void Tile::whiteOutSelected()
{
    if (m_selectedIndex >= 0 && m_selectedIndex < static_cast<int>(m_things.size()))
        setMarkIfDifferent(m_things[static_cast<size_t>(m_selectedIndex)], Color::white);
}

// Colours only while the tile is selected, so the index can be kept up to date on other tiles
// without showing.
void Tile::markSelectedThing()
{
    if (m_selectType != TileSelectType::None && m_selectedIndex >= 0 && m_selectedIndex < static_cast<int>(m_things.size()))
        setMarkIfDifferent(m_things[static_cast<size_t>(m_selectedIndex)], SelectedColor);
}

// Picks a creature first, then ordinary items, bottom items and top items. It does not whiten the
// previous mark, so addThing and removeThing do that before calling it.
bool Tile::updateSelectedThing(TileSelectType type)
{
    m_selectedIndex = -1;
    if (const CreaturePtr creature = getTopCreature(false)) {
        m_selectedIndex = static_cast<int8_t>(creature->getStackPos());
        return true;
    }
    const bool noFilter = type == TileSelectType::NoFilter;
    const int count = static_cast<int>(m_things.size());
    ThingPtr found;
    if (hasFlag(TileFlag::HasOrdinaryItem)) {
        for (const ThingPtr& thing : m_things) {
            if (!thing->isOrdinaryItem() || !thing->isDrawable())
                continue;
            const ThingType* t = thing->getThingType();
            // An item marked to be ignored when looking still counts if it is usable or gives
            // light.
            if (noFilter || !t->isIgnoreLook() || t->isUsable() || thing->hasLight()) {
                found = thing;
                break;
            }
        }
    }
    if (!found && hasFlag(TileFlag::HasBottomItem)) {
        // Searched from the highest index down, so the uppermost bottom item wins; the ordinary
        // items above are searched from the lowest up.
        for (int i = count - 1; i >= 0; --i) {
            const ThingPtr& thing = m_things[static_cast<size_t>(i)];
            if (!thing->isOnBottom())
                continue;
            if (!thing->isDrawable())
                continue;
            const ThingType* t = thing->getThingType();
            if (noFilter || (!t->isIgnoreLook() && !t->isFluidContainer())) {
                found = thing;
                break;
            }
        }
    }
    if (!found && hasFlag(TileFlag::HasTopItem)) {
        for (int i = count - 1; i >= 0; --i) {
            const ThingPtr& thing = m_things[static_cast<size_t>(i)];
            // Top items are looked for only as an unbroken run at the end of the stack, so the
            // first other thing ends the search.
            if (!thing->isOnTop())
                break;
            if (!thing->isDrawable())
                continue;
            const ThingType* t = thing->getThingType();
            if (noFilter || (!t->isIgnoreLook() && t->hasLensHelp())) {
                found = thing;
                break;
            }
        }
    }
    if (found)
        m_selectedIndex = static_cast<int8_t>(found->getStackPos());
    else if (noFilter && count > 0)
        m_selectedIndex = static_cast<int8_t>(count - 1);
    if (m_selectedIndex == -1)
        return false;
    markSelectedThing();
    return true;
}

// A filtered selection relies on the index that addThing and removeThing keep current; only the
// unfiltered one searches again here.
void Tile::select(TileSelectType type)
{
    m_selectType = type;
    if (type == TileSelectType::NoFilter && !m_things.empty())
        updateSelectedThing(TileSelectType::NoFilter);
    // Also covers a creature, which updateSelectedThing records without colouring it.
    if (m_selectedIndex >= 0 && m_selectedIndex < static_cast<int>(m_things.size()))
        setMarkIfDifferent(m_things[static_cast<size_t>(m_selectedIndex)], SelectedColor);
}

void Tile::unselect()
{
    // Only the colour and the type are reset; the index stays for a later filtered selection.
    whiteOutSelected();
    m_selectType = TileSelectType::None;
}
