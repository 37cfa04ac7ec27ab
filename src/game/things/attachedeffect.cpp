/*
 * Builds, configures and draws the decorations an owner carries, each shown as a thing-type sprite
 * or an image. An effect comes from create or clone and is then tuned by the setters; the image
 * itself is loaded in clone, so setImage has to come before the clone that shows it. Every draw
 * runs the same path: layer and interface tests, animation phase and loop count, pulse and fade,
 * offsets, light, picture, children. One animation timer serves both the sprite phases and the
 * slide started by move, so restarting it affects both.
 */
#include "game/things/attachedeffect.h"

#include <algorithm>
#include <cmath>

#include "core/logger.h"
#include "game/map/lightview.h"
#include "game/session/gameconfig.h"
#include "game/things/thingframe.h"
#include "game/things/thingtypemanager.h"
#include "graphics/animatedtexture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"
#include "graphics/texturemanager.h"

uint8_t percentByte(float factor)
{
    // Whole percentages wrap at 256: a factor of 1.5 gives 150, 3.0 gives 300 and is stored as 44,
    // and -1.0 gives -100, stored as 156.
    const float percent = std::trunc(factor * 100.0f);
    // Converting NaN, infinity or a float beyond the int64_t range to an integer is undefined, so
    // such factors become 0 before the cast.
    if (!std::isfinite(percent) || std::fabs(percent) > 1e18f)
        return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(percent) & 0xFF);
}

// Divides by speed, so callers check isActive first. With minimum 5, height 10 and scale 1 the
// period is 20: k = 0 gives 5, k = 10 gives the peak of 15 and k = 19 gives 6. A larger speed
// makes the wave slower, since 100 advances k by one per tick and 200 by one every two ticks.
int AttachedEffect::Wave::value(float scaleFactor) const
{
    const float scaledHeight = height * scaleFactor;
    // A small height at a small scale truncates to 0, which the modulo below could not divide by.
    const int64_t period = std::max<int64_t>(1, static_cast<int64_t>(height * 2 * scaleFactor));
    const int64_t elapsed = timer.ticksElapsed();
    int64_t k = static_cast<int64_t>(static_cast<float>(elapsed) * (100.0f / speed)) % period;
    if (k < 0)
        k += period;
    return static_cast<int>(scaledHeight - std::fabs(scaledHeight - static_cast<float>(k)) + minimum * scaleFactor);
}

AttachedEffect::AttachedEffect() = default;

AttachedEffectPtr AttachedEffect::create(uint16_t thingId, ThingCategory category)
{
    // The category is tested first because the last test uses it to pick the table whose size
    // bounds the id.
    if (category >= ThingLastCategory || thingId == 0 || thingId >= g_things.getThingTypes(category).size()) {
        g_logger.error("AttachedEffectManager::getInstance({}, {}): invalid thing with id or category.", thingId,
                       static_cast<int>(category));
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->setThing(thingId, category);
    return effect;
}

// The atomic members rule out a default copy, so the fields are copied one by one and a new field
// has to be added here too.
AttachedEffectPtr AttachedEffect::clone()
{
    auto copy = std::make_shared<AttachedEffect>();
    static_cast<LuaObject&>(*copy) = static_cast<const LuaObject&>(*this);
    copy->m_loop.store(getLoop(), std::memory_order_relaxed);
    copy->m_speed = m_speed;
    copy->m_opacity = m_opacity;
    copy->m_lastPhase.store(getLastPhase(), std::memory_order_relaxed);
    copy->m_drawOrder = m_drawOrder;
    copy->m_id = m_id;
    copy->m_duration = m_duration;
    copy->m_hideOwner = m_hideOwner;
    copy->m_transform = m_transform;
    copy->m_canDrawOnUI = m_canDrawOnUI;
    copy->m_disableWalkAnimation = m_disableWalkAnimation;
    copy->m_permanent = m_permanent;
    copy->m_smooth = m_smooth;
    copy->m_followOwner = m_followOwner;
    copy->m_outfit = m_outfit;
    copy->m_light = m_light;
    copy->m_thingId = m_thingId;
    copy->m_category = m_category;
    copy->m_size = m_size;
    copy->m_direction = m_direction;
    copy->m_directions = m_directions;
    copy->m_imagePath = m_imagePath;
    copy->m_bounce = m_bounce;
    copy->m_pulse = m_pulse;
    copy->m_fade = m_fade;
    copy->m_shader = m_shader;
    copy->m_texture = m_texture;
    copy->m_name = m_name;
    // Copies the pointers, not the children: the original and the copy share each child along with
    // its loop count and timers.
    copy->m_children = m_children;
    copy->m_moveOffset = m_moveOffset;

    copy->m_frameIndex = 0;
    copy->m_animationTimer.restart();
    copy->m_frameTimer.restart();
    copy->m_bounce.timer.restart();
    copy->m_pulse.timer.restart();
    copy->m_fade.timer.restart();
    // Each copy has its own frame index and frame timer, so an animated texture
    // starts from its first frame.
    if (!m_imagePath.empty())
        copy->m_texture = g_textures.getTexture(m_imagePath, m_smooth);
    return copy;
}

void AttachedEffect::setOnTop(bool onTop)
{
    for (auto& entry : m_directions)
        entry.onTop = onTop;
}

void AttachedEffect::setOffset(int16_t x, int16_t y)
{
    for (auto& entry : m_directions) {
        entry.x = x;
        entry.y = y;
    }
}

void AttachedEffect::setOnTopByDir(Vel::Direction direction, bool onTop)
{
    if (direction < m_directions.size())
        m_directions[direction].onTop = onTop;
}

// Replaces the whole entry, so leaving out onTop puts that direction behind the owner even after
// setOnTop(true).
void AttachedEffect::setDirOffset(Vel::Direction direction, int8_t x, int8_t y, bool onTop)
{
    if (direction >= m_directions.size())
        return;
    m_directions[direction] = {onTop, x, y};
}

// Reading clamps a direction beyond the table to the last entry, whereas the setters ignore it.
const AttachedEffect::DirectionEntry& AttachedEffect::getDirectionEntry(Vel::Direction direction) const
{
    return m_directions[std::min<size_t>(direction, m_directions.size() - 1)];
}

// The clamp keeps m_direction a valid index, which draw relies on when it reads m_directions
// without a check.
void AttachedEffect::setDirection(Vel::Direction direction)
{
    m_direction = std::min(direction, Vel::NorthWest);
}

void AttachedEffect::setShader(const std::string& name)
{
    m_shader = g_shaders.getShader(name);
}

// The restarted timer makes the wave begin at its minimum.
void AttachedEffect::setWave(Wave& wave, uint8_t minimum, uint8_t height, uint16_t speed)
{
    wave.minimum = minimum;
    wave.height = height;
    wave.speed = speed;
    wave.timer.restart();
}

void AttachedEffect::move(const Position& from, const Position& to)
{
    // The subtraction is done in 64 bits so that a move to a smaller coordinate gives a negative
    // distance rather than wrapping.
    const int64_t size = g_gameConfig.getSpriteSize();
    m_moveOffset = Point(static_cast<int32_t>((int64_t{to.x} - from.x) * size),
                         static_cast<int32_t>((int64_t{to.y} - from.y) * size));
    m_animationTimer.restart();
}


// An image takes precedence over the thing type, and a sprite animation over the plain phase
// count.
uint16_t AttachedEffect::stepPhase(const ThingType* type, int phaseCount)
{
    if (m_texture) {
        // An animated image steps its own frame index.
        if (m_texture->isAnimatedTexture()) {
            static_cast<AnimatedTexture&>(*m_texture).getFrameTexture(m_frameIndex, m_frameTimer);
            return static_cast<uint16_t>(m_frameIndex);
        }
        return 0;
    }
    if (!type)
        return 0;
    if (const PhaseAnimation* animation = getSpriteAnimation(*type))
        return animation->getPhaseAt(m_animationTimer, getSpeed());
    if (phaseCount <= 0 || m_speed == 0)
        return 0;
    if (m_category == ThingCategoryEffect) {
        // Speed scales the frame time inversely: 100 ticks per frame become 50 at speed 200 and
        // 200 at speed 50. The floor of 1 keeps the division below valid.
        const int64_t ticks =
            std::max<int64_t>(1, static_cast<int64_t>(g_gameConfig.getEffectTicksPerFrame()) * 100 / m_speed);
        const int64_t phase = std::min<int64_t>(phaseCount - 1, m_animationTimer.ticksElapsed() / ticks);
        // Restarting on the last phase makes the cycle repeat. With 4 phases of 100 ticks, a draw
        // at 300 ticks or later returns 3, and the next one counts from 0 again, which draw sees
        // as a finished loop.
        if (phase == phaseCount - 1)
            m_animationTimer.restart();
        return static_cast<uint16_t>(std::max<int64_t>(0, phase));
    }
    if (m_category == ThingCategoryCreature && type->isAnimateAlways())
        return static_cast<uint16_t>(getClockPhase(phaseCount, getSpeed()));
    return 0;
}

// Children are placed at the owner's point, without the parent's offset, and test their own
// direction entry against the same isOnTop. Under a parent that has a picture, a child with a
// picture therefore shows only if both are on the same side of the owner.
void AttachedEffect::drawChildren(const Point& dest, bool isOnTop, LightView* lightView)
{
    for (const auto& child : m_children)
        child->draw(dest, isOnTop, lightView, true);
}

void AttachedEffect::draw(const Point& dest, bool isOnTop, LightView* lightView, bool drawThings)
{
    if (m_transform)
        return;

    const ThingType* type = m_thingId != 0 ? g_things.lookupThingType(m_thingId, m_category) : nullptr;
    // An effect with neither image nor type acts as a plain container and hands both layer calls
    // on to its children.
    if (!m_texture && !type) {
        if (drawThings)
            drawChildren(dest, isOnTop, lightView);
        return;
    }

    const DirectionEntry& entry = m_directions[m_direction];
    // The owner calls once per layer and only the matching call gets past this test, so the
    // animation steps once per frame. Keep it ahead of stepPhase.
    if (entry.onTop != isOnTop)
        return;
    if (!m_canDrawOnUI && g_drawPools.getCurrentType() == DrawPoolType::FOREGROUND)
        return;

    // The map draw steps the animation and counts the loops; the light pass only
    // reads, so that one frame never counts a loop twice.
    const int phaseCount = type ? type->getAnimationPhases() : 0;
    uint16_t phase = 0;
    if (drawThings) {
        if (getLoop() == 0)
            return;
        phase = stepPhase(type, phaseCount);
        int8_t loop = getLoop();
        // A negative loop count means endless and skips the bookkeeping. Otherwise a loop ends
        // when the phase returns to 0: with loop 2, the phases 0, 1, 2, 0 leave 1, and the next
        // return to 0 leaves 0 and draws nothing from then on.
        if (loop >= 0 && phase != getLastPhase()) {
            m_lastPhase.store(static_cast<uint8_t>(phase), std::memory_order_relaxed);
            if (phase == 0) {
                setLoop(--loop);
                if (loop == 0)
                    return;
            }
        }
    } else if (getLoop() == 0) {
        return;
    }

    // Past the earlier test, a missing texture implies that type is set, so it can be dereferenced
    // here and at the sprite draw.
    if (!m_texture && (type->isNull() || phaseCount == 0))
        return;

    DrawPool* pool = g_drawPools.getCurrentPool();
    if (!pool)
        return;

    const float savedScale = pool->getScaleFactor();
    const bool pulsing = drawThings && m_pulse.isActive();
    const bool fading = drawThings && m_fade.isActive();
    if (drawThings) {
        if (m_shader)
            g_drawPools.setShaderProgram(m_shader, true);
        if (m_opacity < 100)
            g_drawPools.setOpacity(m_opacity / 100.0f, true);
        // The pulse adds percentage points to the pool scale: a value of 20 at scale 1.0 gives
        // 1.2. The scale is read again below, so offsets and sizes grow with it.
        if (pulsing)
            pool->setScaleFactor(savedScale + m_pulse.value(savedScale) / 100.0f);
        if (fading)
            g_drawPools.setOpacity(std::clamp(m_fade.value(savedScale) / 100.0f, 0.0f, 1.0f));
    }

    const float f = pool->getScaleFactor();
    // Offsets are subtracted, so positive values move the picture left and up: x = 8 at scale 2
    // shifts it 16 pixels left.
    Point p = dest - Point(static_cast<int>(entry.x * f), static_cast<int>(entry.y * f));
    // A zero duration jumps straight to the full offset. With an offset of 32, a duration of 1000
    // and 250 ticks elapsed, progress is 0.25, giving 8 pixels, or 16 at scale 2.
    if (m_moveOffset != Point()) {
        const float progress =
            m_duration == 0 ? 1.0f
                            : std::min(1.0f, static_cast<float>(m_animationTimer.ticksElapsed()) / m_duration);
        p.x += static_cast<int>(static_cast<int>(m_moveOffset.x * progress) * f);
        p.y += static_cast<int>(static_cast<int>(m_moveOffset.y * progress) * f);
    }
    if (m_bounce.isActive()) {
        const int lift = m_bounce.value(f);
        p.x -= lift;
        p.y -= lift;
    }

    // The light sits at dest rather than p, so offset, slide and bounce do not move it.
    if (lightView && m_light.intensity > 0)
        lightView->addLightSource(dest, m_light);

    const DrawOrder savedOrder = pool->getDrawOrder();
    if (pool->getType() == DrawPoolType::MAP)
        pool->setDrawOrder(m_drawOrder);
    if (m_texture) {
        if (drawThings) {
            const Size textureSize = m_texture->getSize();
            // A size of (-1, -1) stands for the texture's own size.
            const Size base = m_size == Size(-1, -1) ? textureSize : m_size;
            const Size drawn(static_cast<int>(base.width() * f), static_cast<int>(base.height() * f));
            TexturePtr frame = m_texture;
            if (m_texture->isAnimatedTexture()) {
                const auto& animated = static_cast<const AnimatedTexture&>(*m_texture);
                // The count is checked first because count - 1 would wrap around for an animation
                // without frames.
                if (animated.getFrameCount() > 0)
                    frame = animated.getFrame(std::min<size_t>(m_frameIndex, animated.getFrameCount() - 1));
            }
            g_drawPools.addTexturedRect(Rect(p, drawn), frame, Rect(Point(), frame->getSize()), Color::white);
        }
    } else {
        drawThingFrame(*type, {p, 0, m_direction, 0, 0, phase, Color::white, drawThings, lightView});
    }
    pool->setDrawOrder(savedOrder);

    // The light pass stops here because drawChildren draws with drawThings set, which would step
    // the children's animation.
    if (!drawThings)
        return;
    // Scale and opacity are put back before the children are drawn, so the parent's pulse and fade
    // do not carry over to them or to later draws in the pool.
    if (pulsing)
        pool->setScaleFactor(savedScale);
    if (fading)
        g_drawPools.setOpacity(1.0f);

    drawChildren(dest, isOnTop, lightView);
}
