/*
 * Holds the state side of a creature: setters compare with the stored value, update what is
 * derived from it, and then raise a script event with new and old values. The outfit is the
 * centre, since getThingType resolves it to the type from which size, displacement and light are
 * read. Attached effects may borrow the outfit and give it back through setOutfit. Delayed work
 * goes through the dispatcher with a shared pointer to the creature, so those methods need an
 * object already owned by one.
 */
#include "game/things/creature.h"

#include <algorithm>
#include <cmath>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stats.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/things/localplayer.h"
#include "game/session/gameconfig.h"
#include "game/things/attachedeffect.h"
#include "game/things/paperdoll.h"
#include "game/things/thingtypemanager.h"
#include "graphics/texturemanager.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_game.h"
#include "ui/uiwidget.h"

namespace {

constexpr size_t SpeedLawFeature = 36;
constexpr size_t OutfitDecorationsResetFeature = 118;
constexpr uint16_t InvisibleAuxId = 13;

// The server's speed law, shared by every creature; the login message sets it.
double g_speedA = 0;
double g_speedB = 0;
double g_speedC = 0;

// The thing type an attached effect shows, or null.
const ThingType* effectType(const AttachedEffect& effect)
{
    const ThingCategory category = effect.getCategory();
    // The category must be tested before it is used to choose a table, and the id before it
    // indexes that table.
    if (category >= ThingInvalidCategory || effect.getThingId() >= g_things.getThingTypes(category).size())
        return nullptr;
    const ThingType* type = g_things.getThingTypes(category)[effect.getThingId()].get();
    return type && !type->isNull() ? type : nullptr;
}

// Creature and missile looks have direction patterns.
bool turnsWithOwner(const AttachedEffect& effect)
{
    const ThingType* type = effectType(effect);
    return type && (type->getCategory() == ThingCategoryCreature || type->getCategory() == ThingCategoryMissile);
}

Vel::Direction straightDirection(Vel::Direction direction)
{
    if (direction == Vel::NorthEast || direction == Vel::SouthEast)
        return Vel::East;
    if (direction == Vel::SouthWest || direction == Vel::NorthWest)
        return Vel::West;
    return direction;
}

} // namespace

Creature::Creature()
{
    // Balanced by removeCreature in the destructor; the constructor taking an id delegates here,
    // so it counts once too.
    g_stats.addCreature();
    m_nameText.setFont(g_gameConfig.getCreatureNameFont());
    m_nameText.setAlign(Fw::AlignTopCenter);
    m_nameText.update();
    m_iconCountText.setFont(g_gameConfig.getStaticTextFont());
    m_iconCountText.setAlign(Fw::AlignCenter);
    m_iconCountText.update();
}

Creature::Creature(uint32_t id) : Creature()
{
    m_id = id;
}

Creature::~Creature()
{
    // The widget is left in the map's table otherwise, owned by nothing.
    if (m_widgetInformation && !m_widgetInformation->isDestroyed()) {
        g_map.removeAttachedWidget(m_widgetInformation);
        m_widgetInformation->destroy();
    }
    g_stats.removeCreature();
}

void Creature::setName(const std::string& name)
{
    if (name == m_name)
        return;
    const std::string old = m_name;
    m_name = name;
    m_nameText.setText(name);
    callLuaField("onChangeName", name, old);
}

// Each bound belongs to the higher band: 93 gets the first colour, 92 the second. The value 101,
// used while the health is unknown, would also fall in the first band.
Color Creature::healthColor(uint8_t percent)
{
    if (percent >= 93)
        return Color(0, 188, 0);
    if (percent >= 61)
        return Color(80, 161, 80);
    if (percent >= 31)
        return Color(161, 161, 0);
    if (percent >= 9)
        return Color(191, 10, 10);
    if (percent >= 4)
        return Color(145, 15, 15);
    return Color(133, 12, 12);
}

void Creature::setHealthPercent(uint8_t percent)
{
    // The stored value starts at 101, so the first real percent passes this test, even 100. It
    // also keeps a repeated 0 from raising onDeath again.
    if (percent == m_healthPercent)
        return;
    const uint8_t old = m_healthPercent;
    m_healthPercent = percent;
    m_informationColor = healthColor(percent);
    callLuaField("onHealthPercentChange", percent, old);
    if (percent == 0)
        callLuaField("onDeath");
}

void Creature::setSpeedFormula(double a, double b, double c)
{
    // Set the law before the speeds that depend on it: nothing is recomputed here, and setSpeed
    // returns early when the speed is unchanged.
    g_speedA = a;
    g_speedB = b;
    g_speedC = c;
}

double Creature::getSpeedFormula(int which)
{
    return which == 0 ? g_speedA : which == 1 ? g_speedB : g_speedC;
}

uint16_t Creature::computeStepSpeed(uint16_t speed)
{
    const double s = static_cast<uint16_t>(speed * 2);
    // Written as a negation so that a NaN in g_speedB also ends here.
    if (!(s > -g_speedB))
        return 1;
    const double argument = s * 0.5 + g_speedB;
    // s > -b keeps the argument above 0 for exact numbers; rounding must not
    // reach the logarithm of 0 or of a negative number either.
    if (!(argument > 0))
        return 1;
    // Adding 0.5 before the floor rounds to the nearest whole number. With a = 100, b = 100, c = 0
    // and speed 100, s is 200, the argument 200, and 100 * ln(200) = 529.8 gives 530.
    const double value = std::floor(g_speedA * std::log(argument) + g_speedC + 0.5);
    if (!(value >= 1)) // also catches NaN
        return 1;
    // Capped before the cast, because converting a double beyond the range of uint16_t is
    // undefined behaviour.
    return static_cast<uint16_t>(std::min(value, 65535.0));
}

void Creature::setSpeed(uint16_t speed)
{
    if (speed == m_speed)
        return;
    const uint16_t old = m_speed;
    m_speed = speed;
    // A 0 in any of the three numbers means the law is not known, and m_stepSpeed then keeps its
    // former value.
    if (g_game.getFeature(SpeedLawFeature) && g_speedA != 0 && g_speedB != 0 && g_speedC != 0)
        m_stepSpeed = computeStepSpeed(speed);
    if (isLocalPlayer())
        static_cast<LocalPlayer*>(this)->registerAdjustInvalidPosEvent();
    // A running step goes on at the new pace.
    if (m_walking)
        nextWalkUpdate();
    callLuaField("onSpeedChange", speed, old);
}

void Creature::setBaseSpeed(uint16_t baseSpeed)
{
    if (baseSpeed == m_baseSpeed)
        return;
    const uint16_t old = m_baseSpeed;
    m_baseSpeed = baseSpeed;
    callLuaField("onBaseSpeedChange", baseSpeed, old);
}

void Creature::setOutfit(const Outfit& outfit, bool fireEvent)
{
    if (outfit == m_outfit)
        return;
    // Kept for two uses: to go back when the new look has no type, and as the old value of the
    // event.
    const Outfit old = m_outfit;
    m_outfit = outfit;
    // An outfit without a category gets one from its aux id: 0 makes it a creature look, anything
    // else an item look. getThingType needs this settled, as it returns null for the invalid
    // category.
    if (m_outfit.getCategory() == ThingInvalidCategory)
        m_outfit.setCategory(m_outfit.getAuxId() == 0 ? ThingCategoryCreature : ThingCategoryItem);

    m_patternZ = 0;
    // The cached size belongs to the old look; 0 makes getExactSize measure again.
    m_exactSizeCache = 0;
    // A creature walking in place keeps its current frame through the change; otherwise it goes
    // back to frame 0.
    if (m_staticWalkSpeed == 0)
        m_walkAnimationPhase = 0;

    // getThingType reads m_outfit, so the new outfit has to be stored before it can be checked.
    ThingType* type = getThingType();
    if (!type) {
        g_logger.error("Creature::setOutfit - Invalid thing type for creature {}.", m_id);
        m_outfit = old;
        return;
    }
    m_clientId = type->getId();
    // A mounted creature uses z pattern 1 when the type has it. With a single z pattern, or none,
    // the result is 0, and the max keeps it from going negative.
    if (m_outfit.getMount() > 0)
        m_patternZ = type->getNumPatternZ() >= 2 ? 1 : static_cast<uint8_t>(std::max(0, type->getNumPatternZ() - 1));

    // Done before the event, so scripts receive the outfit with its decorations already cleared.
    if (g_game.getFeature(OutfitDecorationsResetFeature)) {
        m_outfit.setWings(0);
        m_outfit.setAura(0);
        m_outfit.setEffect(0);
        m_outfit.setShader("Outfit - Default");
    }
    if (const TilePtr& tile = g_map.getTile(getPosition()))
        tile->updateSelectedThing(TileSelectType::Filtered);
    if (fireEvent)
        callLuaField("onOutfitChange", m_outfit, old);
}

ThingType* Creature::getThingType() const
{
    const ThingCategory category = m_outfit.getCategory();
    if (category >= ThingInvalidCategory)
        return nullptr;
    // Creature looks are numbered by the outfit id, the other categories by the aux id. An id past
    // the end of the table gives null, which is how setOutfit learns that a look does not exist.
    const uint16_t id = category == ThingCategoryCreature ? m_outfit.getId() : m_outfit.getAuxId();
    if (id >= g_things.getThingTypes(category).size())
        return nullptr;
    return g_things.lookupThingType(id, category);
}

Point Creature::getDisplacement() const
{
    if (m_outfit.getCategory() == ThingCategoryEffect)
        return Point(8, 8);
    if (m_outfit.getCategory() == ThingCategoryItem)
        return Point(0, 0);
    const ThingType* type = getThingType();
    return type ? type->getDisplacement() : Point(0, 0);
}

int Creature::getDisplacementX() const
{
    if (m_outfit.getCategory() == ThingCategoryEffect)
        return 8;
    if (m_outfit.getCategory() == ThingCategoryItem)
        return 0;
    // A mount's displacement takes the place of the rider's. Mount 0 means none, and a mount id
    // beyond the table falls through to the creature's own type.
    if (m_outfit.getMount() > 0 && m_outfit.getMount() < g_things.getThingTypes(ThingCategoryCreature).size())
        if (const ThingType* mount = g_things.lookupThingType(m_outfit.getMount(), ThingCategoryCreature))
            return mount->getDisplacementX();
    const ThingType* type = getThingType();
    return type ? type->getDisplacementX() : 0;
}

int Creature::getDisplacementY() const
{
    if (m_outfit.getCategory() == ThingCategoryEffect)
        return 8;
    if (m_outfit.getCategory() == ThingCategoryItem)
        return 0;
    if (m_outfit.getMount() > 0 && m_outfit.getMount() < g_things.getThingTypes(ThingCategoryCreature).size())
        if (const ThingType* mount = g_things.lookupThingType(m_outfit.getMount(), ThingCategoryCreature))
            return mount->getDisplacementY();
    const ThingType* type = getThingType();
    return type ? type->getDisplacementY() : 0;
}

int Creature::getExactSize(int, int, int yPattern, int, int) const
{
    // One size is kept for the whole outfit, with 0 meaning not measured yet; setOutfit clears it.
    if (m_exactSizeCache != 0)
        return m_exactSizeCache;
    ThingType* type = getThingType();
    int size = 0;
    if (type) {
        if (m_outfit.getCategory() == ThingCategoryCreature) {
            // A y pattern the type does not have has no size: answer the sprite size,
            // and keep nothing for the valid questions that follow.
            if (yPattern < 0 || yPattern >= type->getNumPatternY())
                return g_gameConfig.getSpriteSize();
            // Follows the mount rule of setOutfit: 1 when mounted and the type has a second z
            // pattern, else 0. A type with no z patterns would give -1 here, which the max in the
            // loop lifts to 0.
            const int zPattern = m_outfit.getMount() > 0 ? std::min(1, type->getNumPatternZ() - 1) : 0;
            for (int layer = 0; layer < type->getLayers(); ++layer)
                size = std::max(size, type->getExactSize(layer, 0, yPattern, std::max(0, zPattern), 0));
        } else {
            size = type->getExactSize();
        }
    }
    // The size is never below one sprite, also when there is no type at all.
    size = std::max(size, static_cast<int>(g_gameConfig.getSpriteSize()));
    // The cache is one byte wide, so 300 is held as 255 rather than wrapping to 44.
    m_exactSizeCache = static_cast<uint8_t>(std::min(size, 255));
    return m_exactSizeCache;
}

Light Creature::getLight() const
{
    const ThingType* type = getThingType();
    const Light typeLight = type ? type->getLight() : Light{};
    // The creature's own light needs a colour and at least the type's intensity. At 5 against 7
    // the type's light is used; at 7 against 7 the creature's own.
    if (m_light.color != 0 && m_light.intensity >= typeLight.intensity)
        return m_light;
    return typeLight;
}

bool Creature::hasLight() const
{
    const ThingType* type = getThingType();
    return (type && type->hasLight()) || getLight().intensity > 0;
}

void Creature::setDirection(Vel::Direction direction)
{
    if (direction == Vel::InvalidDirection)
        return;
    m_direction = direction;
    // m_direction keeps the diagonal while the sprite pattern gets a straight direction: facing
    // NorthEast draws the East pattern.
    const Vel::Direction straight = straightDirection(direction);
    m_patternX = straight;
    for (const auto& effect : getAttachedEffects())
        if (turnsWithOwner(*effect))
            effect->setDirection(straight);
    for (const auto& paperdoll : m_paperdolls)
        if (paperdoll->getThingType())
            paperdoll->setDirection(straight);
}

void Creature::setIcons(const std::vector<Icon>& icons)
{
    // Cleared before the events, so that textures a handler adds through setIconsTexture for the
    // new icons are kept.
    m_iconTextures.clear();
    m_icons = icons;
    for (const auto& [a, b, count] : m_icons)
        callLuaField("onIconsChange", a, b, count);
}

void Creature::setSkullTexture(const std::string& path) { m_skullTexture = g_textures.getTexture(path); }
void Creature::setEmblemTexture(const std::string& path) { m_emblemTexture = g_textures.getTexture(path); }
void Creature::setTypeTexture(const std::string& path) { m_typeTexture = g_textures.getTexture(path); }
void Creature::setIconTexture(const std::string& path) { m_iconTexture = g_textures.getTexture(path); }
void Creature::setTypingIconTexture(const std::string& path) { m_typingIconTexture = g_textures.getTexture(path); }

void Creature::setShieldTexture(const std::string& path, bool blink)
{
    m_shieldTexture = g_textures.getTexture(path);
    m_showShieldTexture = true;
    // Starts a cycle only when the flag was off; a repeated call while blinking would otherwise
    // run a second cycle beside the first. The flag must therefore be stored after this test.
    if (blink && !m_shieldBlink) {
        auto self = std::static_pointer_cast<Creature>(shared_from_this());
        g_dispatcher.scheduleEvent([self] { self->updateShield(); }, g_gameConfig.getShieldBlinkTicks());
    }
    m_shieldBlink = blink;
}

void Creature::updateShield()
{
    m_showShieldTexture = !m_showShieldTexture;
    // Each run flips the visibility and posts the next one while there is a shield and blinking is
    // on. Once blinking is turned off, the last pending run leaves the shield shown, whichever
    // half of the cycle it was in.
    if (m_shield != 0 && m_shieldBlink) {
        auto self = std::static_pointer_cast<Creature>(shared_from_this());
        g_dispatcher.scheduleEvent([self] { self->updateShield(); }, g_gameConfig.getShieldBlinkTicks());
    } else if (!m_shieldBlink) {
        m_showShieldTexture = true;
    }
}

void Creature::addTimedSquare(uint8_t color)
{
    m_timedSquareVisible = true;
    m_timedSquareColor = Color::fromCubeIndex(color != 0 ? color : 1);
    // The posted event shares ownership, so the creature still exists when the square is hidden.
    auto self = std::static_pointer_cast<Creature>(shared_from_this());
    g_dispatcher.scheduleEvent([self] { self->hideTimedSquare(); }, g_gameConfig.getVolatileSquareDuration());
}

void Creature::showStaticSquare(const Color& color)
{
    m_staticSquareVisible = true;
    m_staticSquareColor = color;
}

bool Creature::isInvisible() const
{
    return m_invisible || (m_outfit.getCategory() == ThingCategoryEffect && m_outfit.getAuxId() == InvisibleAuxId);
}

void Creature::onPositionChange(const Position& newPos, const Position& oldPos)
{
    callLuaField("onPositionChange", newPos, oldPos);
}

void Creature::setWidgetInformation(const std::shared_ptr<UIWidget>& widget)
{
    if (widget == m_widgetInformation)
        return;
    // The map's entry goes before the widget is destroyed, as in the destructor. A null argument
    // passes through here as well and simply takes the old widget away.
    if (m_widgetInformation && !m_widgetInformation->isDestroyed()) {
        g_map.removeAttachedWidget(m_widgetInformation);
        m_widgetInformation->destroy();
    }
    m_widgetInformation = widget;
    if (widget) {
        widget->setDraggable(false);
        // A widget the map already lists keeps the owner recorded there.
        if (!g_map.getAttachedWidgetOwner(widget))
            g_map.addAttachedWidget(widget, this);
    }
}

bool Creature::canShoot(int distance) const
{
    // A creature that is on no tile cannot shoot.
    const auto tile = getTile();
    return tile && tile->canShoot(distance);
}

void Creature::attachPaperdoll(const std::shared_ptr<Paperdoll>& paperdoll)
{
    if (!paperdoll)
        return;
    paperdoll->setDirection(m_direction);
    // Finds the first paperdoll with a higher priority, so equal ones stay in attach order. With
    // priorities 1, 3, 3, a new 2 goes to index 1 and a new 3 to the end.
    const auto at = std::upper_bound(m_paperdolls.begin(), m_paperdolls.end(), paperdoll->getPriority(),
                                     [](uint8_t priority, const auto& other) { return priority < other->getPriority(); });
    m_paperdolls.insert(at, paperdoll);
    auto self = std::static_pointer_cast<Creature>(shared_from_this());
    // The event captures both objects, so both outlive the wait even if the paperdoll is detached
    // before then.
    g_dispatcher.addEvent([self, paperdoll] { paperdoll->callLuaField("onAttach", self->asLuaObject()); });
}

bool Creature::detachPaperdollById(uint16_t id)
{
    const auto it = std::find_if(m_paperdolls.begin(), m_paperdolls.end(),
                                 [id](const auto& paperdoll) { return paperdoll->getId() == id; });
    if (it == m_paperdolls.end())
        return false;
    // This hands over a reference into m_paperdolls itself, which is why detachPaperdoll must take
    // its own copy before a script can change the list.
    return detachPaperdoll(*it);
}

bool Creature::detachPaperdoll(const std::shared_ptr<Paperdoll>& paperdoll)
{
    if (!paperdoll || std::find(m_paperdolls.begin(), m_paperdolls.end(), paperdoll) == m_paperdolls.end())
        return false;
    // Held here: the script may change the list; removed by identity afterwards.
    const std::shared_ptr<Paperdoll> held = paperdoll;
    held->callLuaField("onDetach", asLuaObject());
    // Searches the list anew, since iterators from before the script call may no longer hold. If
    // the script already removed the paperdoll, nothing is erased.
    std::erase(m_paperdolls, held);
    return true;
}

void Creature::clearPaperdolls()
{
    // Loops over a copy, because an onDetach handler may change m_paperdolls and invalidate its
    // iterators.
    const auto paperdolls = m_paperdolls;
    for (const auto& paperdoll : paperdolls)
        paperdoll->callLuaField("onDetach", asLuaObject());
    m_paperdolls.clear();
}

std::shared_ptr<Paperdoll> Creature::getPaperdollById(uint16_t id) const
{
    for (const auto& paperdoll : m_paperdolls)
        if (paperdoll->getId() == id)
            return paperdoll;
    return nullptr;
}

// ---- Attached effects ----

void Creature::onEffectAttaching(const std::shared_ptr<AttachedEffect>& effect)
{
    // onEffectDetaching makes the opposite call under the same condition, so the effect's flag
    // should not change while it is attached.
    if (effect->isDisabledWalkAnimation())
        setDisableWalkAnimation(true);
    if (turnsWithOwner(*effect))
        effect->setDirection(m_direction);
}

void Creature::onEffectAttached(const std::shared_ptr<AttachedEffect>& effect)
{
    const ThingType* type = effectType(*effect);
    // A temporary outfit is already borrowed from another effect. Refusing it here means that only
    // the creature's real outfit is ever saved in an effect.
    if (!effect->isTransform() || !type || m_outfit.isTemp())
        return;
    // The creature takes the effect's look until the effect goes.
    effect->setOutfit(m_outfit);
    // Starts from the current outfit, so only the temporary mark, the category and the matching id
    // differ. The id goes into the field that getThingType reads for that category.
    Outfit look = m_outfit;
    look.setTemp(true);
    look.setCategory(type->getCategory());
    if (type->getCategory() == ThingCategoryCreature)
        look.setId(effect->getThingId());
    else
        look.setAuxId(effect->getThingId());
    setOutfit(look, true);
}

void Creature::onEffectDetaching(const std::shared_ptr<AttachedEffect>& effect)
{
    if (effect->isDisabledWalkAnimation())
        setDisableWalkAnimation(false);
    // An effect that saved no outfit has nothing to give back, and the category test leaves the
    // current look alone then. A saved outfit is not marked temporary, so restoring it lets
    // another effect transform the creature.
    if (effect->isTransform() && effect->getOutfit().getCategory() != ThingInvalidCategory)
        setOutfit(effect->getOutfit(), true);
}
