// The Creature class and its kinds without functions of their own (Npc, Monster),
// the animated texts, and the state of the local player that scripts read.
#include <memory>
#include <string>

#include "bindings/clientbindings.h"
#include "game/map/map.h"
#include "game/things/animatedtext.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"
#include "game/things/paperdoll.h"
#include "script/luabinder.h"
#include "script/luavaluecasts_game.h"
#include "ui/uiwidget.h"

namespace clientbindings {

// Thing has to be registered before this runs, since it is named as the script base. Npc and
// Monster are registered at the end, after Creature, for the same reason. The methods are bound by
// plain address, so giving one of them an overload in C++ makes its line ambiguous until a cast
// picks the version meant for scripts.
void registerCreatureClass()
{
    g_lua.registerClass<Creature, Thing>("Creature");
    // Scripts make a creature without arguments. It is created as a shared pointer, so it lives as
    // long as someone holds it.
    g_lua.bindClassStaticFunction<Creature>("create", [] { return std::make_shared<Creature>(); });
    // Called with the creature as a plain first argument: nil is answered, not touched.
    g_lua.bindClassStaticFunction<Creature>("setNameShader",
        [](const CreaturePtr& creature, const std::string& shader) {
            // With nil the call does nothing and raises no error, so a script may pass on a
            // creature it failed to find.
            if (creature)
                creature->setNameShader(shader);
        });
    g_lua.bindClassStaticFunction<Creature>("getNameShader", [](const CreaturePtr& creature) {
        // Nil gives an empty string, which a script cannot tell from a creature whose shader name
        // is empty. The explicit std::string also makes the lambda return by value, so no
        // reference into the creature leaves it.
        return creature ? creature->getNameShader() : std::string();
    });

    g_lua.bindClassMemberFunction<Creature>("getId", &Creature::getId);
    g_lua.bindClassMemberFunction<Creature>("getMasterId", &Creature::getMasterId);
    g_lua.bindClassMemberFunction<Creature>("getName", &Creature::getName);
    g_lua.bindClassMemberFunction<Creature>("getText", &Creature::getText);
    // Health is read-only among these functions, whereas the mana percentage and the vocation also
    // have setters further down.
    g_lua.bindClassMemberFunction<Creature>("getHealthPercent", &Creature::getHealthPercent);
    g_lua.bindClassMemberFunction<Creature>("getManaPercent", &Creature::getManaPercent);
    g_lua.bindClassMemberFunction<Creature>("getSkull", &Creature::getSkull);
    g_lua.bindClassMemberFunction<Creature>("getShield", &Creature::getShield);
    g_lua.bindClassMemberFunction<Creature>("getEmblem", &Creature::getEmblem);
    g_lua.bindClassMemberFunction<Creature>("getType", &Creature::getType);
    g_lua.bindClassMemberFunction<Creature>("getIcon", &Creature::getIcon);
    g_lua.bindClassMemberFunction<Creature>("getVocation", &Creature::getVocation);
    g_lua.bindClassMemberFunction<Creature>("getSpeed", &Creature::getSpeed);
    g_lua.bindClassMemberFunction<Creature>("getBaseSpeed", &Creature::getBaseSpeed);
    g_lua.bindClassMemberFunction<Creature>("getIcons", &Creature::getIcons);
    g_lua.bindClassMemberFunction<Creature>("setOutfit", &Creature::setOutfit);
    g_lua.bindClassMemberFunction<Creature>("getOutfit", &Creature::getOutfit);
    g_lua.bindClassMemberFunction<Creature>("getDirection", &Creature::getDirection);
    // The step and walk figures have getters only; this function binds no way for a script to set
    // them.
    g_lua.bindClassMemberFunction<Creature>("getStepDuration", &Creature::getStepDuration);
    g_lua.bindClassMemberFunction<Creature>("getStepProgress", &Creature::getStepProgress);
    g_lua.bindClassMemberFunction<Creature>("getStepTicksLeft", &Creature::getStepTicksLeft);
    g_lua.bindClassMemberFunction<Creature>("getWalkTicksElapsed", &Creature::getWalkTicksElapsed);
    g_lua.bindClassMemberFunction<Creature>("setDirection", &Creature::setDirection);
    // Skull, emblem, type, icon and shield follow one pattern: the value can be read through the
    // getters above but has no setter here, and a script supplies just the texture. A new mark of
    // this kind needs both entries.
    g_lua.bindClassMemberFunction<Creature>("setSkullTexture", &Creature::setSkullTexture);
    g_lua.bindClassMemberFunction<Creature>("setEmblemTexture", &Creature::setEmblemTexture);
    g_lua.bindClassMemberFunction<Creature>("setTypeTexture", &Creature::setTypeTexture);
    g_lua.bindClassMemberFunction<Creature>("setIconTexture", &Creature::setIconTexture);
    g_lua.bindClassMemberFunction<Creature>("setMountShader", &Creature::setMountShader);
    g_lua.bindClassMemberFunction<Creature>("setTypingIconTexture", &Creature::setTypingIconTexture);
    g_lua.bindClassMemberFunction<Creature>("setShieldTexture", &Creature::setShieldTexture);
    g_lua.bindClassMemberFunction<Creature>("setIconsTexture", &Creature::setIconsTexture);
    g_lua.bindClassMemberFunction<Creature>("setStaticWalking", &Creature::setStaticWalking);
    g_lua.bindClassMemberFunction<Creature>("setManaPercent", &Creature::setManaPercent);
    g_lua.bindClassMemberFunction<Creature>("setVocation", &Creature::setVocation);
    // Scripts can show and hide the static square. For the timed square they get only its
    // visibility and its colour, bound below.
    g_lua.bindClassMemberFunction<Creature>("showStaticSquare", &Creature::showStaticSquare);
    g_lua.bindClassMemberFunction<Creature>("hideStaticSquare", &Creature::hideStaticSquare);
    g_lua.bindClassMemberFunction<Creature>("sendTyping", &Creature::sendTyping);
    g_lua.bindClassMemberFunction<Creature>("clearPaperdolls", &Creature::clearPaperdolls);
    g_lua.bindClassMemberFunction<Creature>("clearText", &Creature::clearText);
    g_lua.bindClassMemberFunction<Creature>("isWalking", &Creature::isWalking);
    g_lua.bindClassMemberFunction<Creature>("isInvisible", &Creature::isInvisible);
    g_lua.bindClassMemberFunction<Creature>("isDead", &Creature::isDead);
    g_lua.bindClassMemberFunction<Creature>("isRemoved", &Creature::isRemoved);
    g_lua.bindClassMemberFunction<Creature>("canBeSeen", &Creature::canBeSeen);
    // The getter and its setter are not spelled alike: isDisabledWalkAnimation reads what
    // setDisableWalkAnimation is named for. Scripts use both spellings, so making one match the
    // other would break callers.
    g_lua.bindClassMemberFunction<Creature>("isDisabledWalkAnimation", &Creature::isDisabledWalkAnimation);
    g_lua.bindClassMemberFunction<Creature>("isTimedSquareVisible", &Creature::isTimedSquareVisible);
    g_lua.bindClassMemberFunction<Creature>("isStaticSquareVisible", &Creature::isStaticSquareVisible);
    // The one entry here whose script name differs from its C++ method: scripts call getTyping,
    // which pairs with setTyping, and reach isTyping. Binding it under the C++ name would leave
    // existing calls of getTyping without a function.
    g_lua.bindClassMemberFunction<Creature>("getTyping", &Creature::isTyping);
    g_lua.bindClassMemberFunction<Creature>("isFullHealth", &Creature::isFullHealth);
    g_lua.bindClassMemberFunction<Creature>("isCovered", &Creature::isCovered);
    g_lua.bindClassMemberFunction<Creature>("jump", &Creature::jump);
    g_lua.bindClassMemberFunction<Creature>("setDrawOutfitColor", &Creature::setDrawOutfitColor);
    g_lua.bindClassMemberFunction<Creature>("setDisableWalkAnimation", &Creature::setDisableWalkAnimation);
    g_lua.bindClassMemberFunction<Creature>("setTyping", &Creature::setTyping);
    g_lua.bindClassMemberFunction<Creature>("getTimedSquareColor", &Creature::getTimedSquareColor);
    g_lua.bindClassMemberFunction<Creature>("getStaticSquareColor", &Creature::getStaticSquareColor);
    g_lua.bindClassMemberFunction<Creature>("setBounce", &Creature::setBounce);
    g_lua.bindClassMemberFunction<Creature>("getWidgetInformation", &Creature::getWidgetInformation);
    g_lua.bindClassMemberFunction<Creature>("setWidgetInformation", &Creature::setWidgetInformation);
    g_lua.bindClassMemberFunction<Creature>("getPaperdolls", &Creature::getPaperdolls);
    g_lua.bindClassMemberFunction<Creature>("attachPaperdoll", &Creature::attachPaperdoll);
    g_lua.bindClassMemberFunction<Creature>("detachPaperdollById", &Creature::detachPaperdollById);
    g_lua.bindClassMemberFunction<Creature>("getPaperdollById", &Creature::getPaperdollById);
    g_lua.bindClassMemberFunction<Creature>("setText", &Creature::setText);
    g_lua.bindClassMemberFunction<Creature>("canShoot", &Creature::canShoot);

    // Kinds answered by the Creature functions; registered so that they reach scripts.
    g_lua.registerClass<Npc, Creature>("Npc");
    // Like Npc, it gets no functions of its own: with Creature as its script base, whatever is
    // bound above serves it too. A function meant for monsters alone would be bound after this
    // line.
    g_lua.registerClass<Monster, Creature>("Monster");
}

// Besides the class, this extends the g_map table, so registerMapTable must have run before it;
// Client::registerLuaFunctions keeps that order.
void registerAnimatedTextClass()
{
    // No script base is named, so the class offers just the three getters below. No create
    // function is bound for it here either.
    g_lua.registerClass<AnimatedText>("AnimatedText");
    g_lua.bindClassMemberFunction<AnimatedText>("getText", &AnimatedText::getText);
    g_lua.bindClassMemberFunction<AnimatedText>("getColor", &AnimatedText::getColor);
    g_lua.bindClassMemberFunction<AnimatedText>("getOffset", &AnimatedText::getOffset);
    // Bound to the global g_map and placed in its table, not in the AnimatedText class, so a
    // script calls it on g_map. It sits here to keep the script functions for animated texts
    // together.
    g_lua.bindSingletonFunction("g_map", "addAnimatedText", &Map::addAnimatedText, &g_map);
}

} // namespace clientbindings
