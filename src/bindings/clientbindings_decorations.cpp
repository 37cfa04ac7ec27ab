// g_attachedEffects and g_paperdolls, and the classes of what things carry and hold:
// AttachableObject, AttachedEffect, Paperdoll and Container.
#include "bindings/clientbindings.h"
#include "game/things/attachableobject.h"
#include "game/things/attachedeffectmanager.h"
#include "game/things/container.h"
#include "game/things/paperdollmanager.h"
#include "script/luabinder.h"
#include "script/luavaluecasts_game.h"
#include "ui/uiwidget.h"

namespace clientbindings {

// Makes the attached effect and paperdoll managers, and the objects they deal with, callable from
// Lua. Each function first registers a table or class and then hangs C++ methods on it, so
// registration stays ahead of the bindings that name it. Manager functions carry the address of
// one global object and are called on the table, while class functions act on the object the
// script calls them on. The quoted names are the contract with scripts: a renamed C++ method fails
// to compile here, but a changed string goes unnoticed until a script calls it.
void registerAttachedEffectsTable()
{
    g_lua.registerGlobalTable("g_attachedEffects");
    // A pointer to a member function needs an object to run on, so the manager's address is passed
    // along with it. The script then writes g_attachedEffects.getById(...) with a dot and supplies
    // no object of its own.
    g_lua.bindSingletonFunction("g_attachedEffects", "getById", &AttachedEffectManager::getById, &g_attachedEffects);
    // A Lua table holds one value per key, so the two ways of registering an effect need two
    // script names. Since the C++ methods are named apart as well, neither binding needs a cast to
    // choose an overload.
    g_lua.bindSingletonFunction("g_attachedEffects", "registerByThing", &AttachedEffectManager::registerByThing,
                                &g_attachedEffects);
    g_lua.bindSingletonFunction("g_attachedEffects", "registerByImage", &AttachedEffectManager::registerByImage,
                                &g_attachedEffects);
    // Called on the shared manager. To take an effect off one particular object, scripts use the
    // detach functions bound to AttachableObject instead.
    g_lua.bindSingletonFunction("g_attachedEffects", "remove", &AttachedEffectManager::remove, &g_attachedEffects);
    g_lua.bindSingletonFunction("g_attachedEffects", "clear", &AttachedEffectManager::clear, &g_attachedEffects);
}

// Follows the same pattern as the attached effects table, but bound to g_paperdolls. The table is
// registered first because the four bindings after it refer to it by name, and a misspelt table
// name in one of them would still compile.
void registerPaperdollsTable()
{
    g_lua.registerGlobalTable("g_paperdolls");
    g_lua.bindSingletonFunction("g_paperdolls", "getById", &PaperdollManager::getById, &g_paperdolls);
    // The script name and the method name differ because register is a reserved word in C++ and
    // cannot name a method, while Lua has no such restriction.
    g_lua.bindSingletonFunction("g_paperdolls", "register", &PaperdollManager::registerPaperdoll, &g_paperdolls);
    g_lua.bindSingletonFunction("g_paperdolls", "remove", &PaperdollManager::remove, &g_paperdolls);
    g_lua.bindSingletonFunction("g_paperdolls", "clear", &PaperdollManager::clear, &g_paperdolls);
}

// Gives scripts a set of queries on a container. No create and no setters are bound, so opening,
// closing and refreshing go through the g_game functions open, close and refreshContainer rather
// than through the container object.
void registerContainerClass()
{
    g_lua.registerClass<Container>("Container");
    // The class is spelled out as a template argument instead of being left to the pointer. In C++
    // the address of an inherited member has the base class's type even when written through the
    // derived class, so the pointer alone would not reliably tell which script class should
    // receive the function.
    g_lua.bindClassMemberFunction<Container>("getItem", &Container::getItem);
    g_lua.bindClassMemberFunction<Container>("getItems", &Container::getItems);
    // The item count, the capacity and the size are bound to three separate methods, so a script
    // should not treat one as an alias for another.
    g_lua.bindClassMemberFunction<Container>("getItemsCount", &Container::getItemsCount);
    g_lua.bindClassMemberFunction<Container>("getSlotPosition", &Container::getSlotPosition);
    g_lua.bindClassMemberFunction<Container>("getId", &Container::getId);
    g_lua.bindClassMemberFunction<Container>("getCapacity", &Container::getCapacity);
    g_lua.bindClassMemberFunction<Container>("getSize", &Container::getSize);
    g_lua.bindClassMemberFunction<Container>("getFirstIndex", &Container::getFirstIndex);
    g_lua.bindClassMemberFunction<Container>("getName", &Container::getName);
    g_lua.bindClassMemberFunction<Container>("getContainerItem", &Container::getContainerItem);
    g_lua.bindClassMemberFunction<Container>("hasParent", &Container::hasParent);
    g_lua.bindClassMemberFunction<Container>("isClosed", &Container::isClosed);
    g_lua.bindClassMemberFunction<Container>("isUnlocked", &Container::isUnlocked);
    g_lua.bindClassMemberFunction<Container>("hasPages", &Container::hasPages);
}

// Binds three parallel families to one class: effects, particle effects and widgets. Each has its
// own attach and detach names, so something attached through one family is to be removed through
// the same one. No base class is named in the registration.
void registerAttachableObjectClass()
{
    g_lua.registerClass<AttachableObject>("AttachableObject");
    g_lua.bindClassMemberFunction<AttachableObject>("getAttachedEffects", &AttachableObject::getAttachedEffects);
    g_lua.bindClassMemberFunction<AttachableObject>("attachEffect", &AttachableObject::attachEffect);
    // Takes the effect itself, where its neighbour works from an id. They are separate script
    // names rather than one function that inspects its argument, and the widget functions further
    // down are split the same way.
    g_lua.bindClassMemberFunction<AttachableObject>("detachEffect", &AttachableObject::detachEffect);
    g_lua.bindClassMemberFunction<AttachableObject>("detachEffectById", &AttachableObject::detachEffectById);
    g_lua.bindClassMemberFunction<AttachableObject>("getAttachedEffectById", &AttachableObject::getAttachedEffectById);
    // Belongs to the effect family; particle effects have their own clear function below. No such
    // function is bound for widgets, which scripts detach one by one, by widget or by id.
    g_lua.bindClassMemberFunction<AttachableObject>("clearAttachedEffects", &AttachableObject::clearAttachedEffects);
    g_lua.bindClassMemberFunction<AttachableObject>("detachParticleEffectByName",
                                                    &AttachableObject::detachParticleEffectByName);
    g_lua.bindClassMemberFunction<AttachableObject>("detachWidgetById", &AttachableObject::detachWidgetById);
    g_lua.bindClassMemberFunction<AttachableObject>("clearAttachedParticlesEffect",
                                                    &AttachableObject::clearAttachedParticlesEffect);
    g_lua.bindClassMemberFunction<AttachableObject>("getAttachedWidgets", &AttachableObject::getAttachedWidgets);
    g_lua.bindClassMemberFunction<AttachableObject>("attachWidget", &AttachableObject::attachWidget);
    g_lua.bindClassMemberFunction<AttachableObject>("detachWidget", &AttachableObject::detachWidget);
    g_lua.bindClassMemberFunction<AttachableObject>("getAttachedWidgetById", &AttachableObject::getAttachedWidgetById);
    // The cast picks the overload that takes just a string. Without it the address of an
    // overloaded member is ambiguous and the template cannot deduce its type. The same would
    // happen to any uncast binding here once its method gained an overload, and the cure would be
    // a cast like this one.
    g_lua.bindClassMemberFunction<AttachableObject>(
        "attachParticleEffect", static_cast<void (AttachableObject::*)(const std::string&)>(&AttachableObject::attachParticleEffect));
}

// Exposes effects mostly as objects to configure: there are many setters and few readers. Id,
// duration, speed, direction, permanence, drawing on the UI and following the owner can be read
// back; values such as opacity, loop, size or draw order cannot be, so a script that needs them
// later has to remember what it set.
void registerAttachedEffectClass()
{
    g_lua.registerClass<AttachedEffect>("AttachedEffect");
    // A static member has an ordinary function pointer and no object behind it, hence the separate
    // bind call. Scripts call it on the class, as AttachedEffect.create(...), with the parameters
    // of the C++ method, whereas clone is called on an effect that already exists.
    g_lua.bindClassStaticFunction<AttachedEffect>("create", &AttachedEffect::create);
    g_lua.bindClassMemberFunction<AttachedEffect>("clone", &AttachedEffect::clone);
    g_lua.bindClassMemberFunction<AttachedEffect>("getId", &AttachedEffect::getId);
    g_lua.bindClassMemberFunction<AttachedEffect>("getDuration", &AttachedEffect::getDuration);
    g_lua.bindClassMemberFunction<AttachedEffect>("getSpeed", &AttachedEffect::getSpeed);
    g_lua.bindClassMemberFunction<AttachedEffect>("setOnTop", &AttachedEffect::setOnTop);
    g_lua.bindClassMemberFunction<AttachedEffect>("setDisableWalkAnimation", &AttachedEffect::setDisableWalkAnimation);
    g_lua.bindClassMemberFunction<AttachedEffect>("setHideOwner", &AttachedEffect::setHideOwner);
    g_lua.bindClassMemberFunction<AttachedEffect>("setPermanent", &AttachedEffect::setPermanent);
    g_lua.bindClassMemberFunction<AttachedEffect>("setTransform", &AttachedEffect::setTransform);
    g_lua.bindClassMemberFunction<AttachedEffect>("setCanDrawOnUI", &AttachedEffect::setCanDrawOnUI);
    g_lua.bindClassMemberFunction<AttachedEffect>("setFollowOwner", &AttachedEffect::setFollowOwner);
    g_lua.bindClassMemberFunction<AttachedEffect>("setSpeed", &AttachedEffect::setSpeed);
    g_lua.bindClassMemberFunction<AttachedEffect>("setOpacity", &AttachedEffect::setOpacity);
    g_lua.bindClassMemberFunction<AttachedEffect>("setDuration", &AttachedEffect::setDuration);
    g_lua.bindClassMemberFunction<AttachedEffect>("setLoop", &AttachedEffect::setLoop);
    // The readers of these flags do not follow the get prefix: setPermanent pairs with
    // isPermanent, setCanDrawOnUI with canDrawOnUI, and setFollowOwner with isFollowingOwner.
    g_lua.bindClassMemberFunction<AttachedEffect>("isPermanent", &AttachedEffect::isPermanent);
    g_lua.bindClassMemberFunction<AttachedEffect>("canDrawOnUI", &AttachedEffect::canDrawOnUI);
    g_lua.bindClassMemberFunction<AttachedEffect>("isFollowingOwner", &AttachedEffect::isFollowingOwner);
    // The plain offset and the offset by direction are two separate methods, and so are setOnTop
    // and setOnTopByDir. Scripts choose between them by name, not by the number of arguments.
    g_lua.bindClassMemberFunction<AttachedEffect>("setOffset", &AttachedEffect::setOffset);
    g_lua.bindClassMemberFunction<AttachedEffect>("setDirOffset", &AttachedEffect::setDirOffset);
    g_lua.bindClassMemberFunction<AttachedEffect>("setOnTopByDir", &AttachedEffect::setOnTopByDir);
    g_lua.bindClassMemberFunction<AttachedEffect>("setShader", &AttachedEffect::setShader);
    g_lua.bindClassMemberFunction<AttachedEffect>("setSize", &AttachedEffect::setSize);
    // Has the same script name as the function on AttachableObject but is bound to this class, so
    // an effect can be given an effect too. No detach counterpart is bound to AttachedEffect.
    g_lua.bindClassMemberFunction<AttachedEffect>("attachEffect", &AttachedEffect::attachEffect);
    g_lua.bindClassMemberFunction<AttachedEffect>("setDrawOrder", &AttachedEffect::setDrawOrder);
    g_lua.bindClassMemberFunction<AttachedEffect>("setLight", &AttachedEffect::setLight);
    g_lua.bindClassMemberFunction<AttachedEffect>("setBounce", &AttachedEffect::setBounce);
    g_lua.bindClassMemberFunction<AttachedEffect>("setPulse", &AttachedEffect::setPulse);
    g_lua.bindClassMemberFunction<AttachedEffect>("setFade", &AttachedEffect::setFade);
    g_lua.bindClassMemberFunction<AttachedEffect>("setDirection", &AttachedEffect::setDirection);
    g_lua.bindClassMemberFunction<AttachedEffect>("getDirection", &AttachedEffect::getDirection);
    g_lua.bindClassMemberFunction<AttachedEffect>("move", &AttachedEffect::move);
}

// Resembles the effect class but shares nothing with it in these registrations: neither names a
// base, so a function added to one does not appear on the other. No create is bound here, unlike
// for AttachedEffect; a script starts from what g_paperdolls hands out, or from a clone of a
// paperdoll it already has.
void registerPaperdollClass()
{
    g_lua.registerClass<Paperdoll>("Paperdoll");
    g_lua.bindClassMemberFunction<Paperdoll>("clone", &Paperdoll::clone);
    g_lua.bindClassMemberFunction<Paperdoll>("getId", &Paperdoll::getId);
    g_lua.bindClassMemberFunction<Paperdoll>("getSpeed", &Paperdoll::getSpeed);
    g_lua.bindClassMemberFunction<Paperdoll>("setOnTop", &Paperdoll::setOnTop);
    g_lua.bindClassMemberFunction<Paperdoll>("setCanDrawOnUI", &Paperdoll::setCanDrawOnUI);
    g_lua.bindClassMemberFunction<Paperdoll>("setOnlyAddon", &Paperdoll::setOnlyAddon);
    g_lua.bindClassMemberFunction<Paperdoll>("setUseMountPattern", &Paperdoll::setUseMountPattern);
    g_lua.bindClassMemberFunction<Paperdoll>("setShowOnMount", &Paperdoll::setShowOnMount);
    g_lua.bindClassMemberFunction<Paperdoll>("setSpeed", &Paperdoll::setSpeed);
    g_lua.bindClassMemberFunction<Paperdoll>("setOpacity", &Paperdoll::setOpacity);
    g_lua.bindClassMemberFunction<Paperdoll>("setSizeFactor", &Paperdoll::setSizeFactor);
    g_lua.bindClassMemberFunction<Paperdoll>("setOffset", &Paperdoll::setOffset);
    // Offset, offset by direction and on-top by direction each come in a plain and a mount
    // version, bound to separate methods. The simple setOnTop has no mount version, so mounted
    // ordering is set by direction.
    g_lua.bindClassMemberFunction<Paperdoll>("setMountOffset", &Paperdoll::setMountOffset);
    g_lua.bindClassMemberFunction<Paperdoll>("setDirOffset", &Paperdoll::setDirOffset);
    g_lua.bindClassMemberFunction<Paperdoll>("setMountDirOffset", &Paperdoll::setMountDirOffset);
    g_lua.bindClassMemberFunction<Paperdoll>("setOnTopByDir", &Paperdoll::setOnTopByDir);
    g_lua.bindClassMemberFunction<Paperdoll>("setMountOnTopByDir", &Paperdoll::setMountOnTopByDir);
    g_lua.bindClassMemberFunction<Paperdoll>("setShader", &Paperdoll::setShader);
    g_lua.bindClassMemberFunction<Paperdoll>("setPriority", &Paperdoll::setPriority);
    // Head, body, legs and feet colours each have a matching getter at the end of the list. This
    // general setter and setColorByOutfit have none, so scripts read colours back part by part.
    g_lua.bindClassMemberFunction<Paperdoll>("setColor", &Paperdoll::setColor);
    g_lua.bindClassMemberFunction<Paperdoll>("setHeadColor", &Paperdoll::setHeadColor);
    g_lua.bindClassMemberFunction<Paperdoll>("setBodyColor", &Paperdoll::setBodyColor);
    g_lua.bindClassMemberFunction<Paperdoll>("setLegsColor", &Paperdoll::setLegsColor);
    g_lua.bindClassMemberFunction<Paperdoll>("setFeetColor", &Paperdoll::setFeetColor);
    g_lua.bindClassMemberFunction<Paperdoll>("canDrawOnUI", &Paperdoll::canDrawOnUI);
    // setAddons and setAddon differ by one letter yet reach different methods, so mixing them up
    // in a script raises no missing-function error. The addon state is read through hasAddon; no
    // getter for the whole set is bound.
    g_lua.bindClassMemberFunction<Paperdoll>("setAddons", &Paperdoll::setAddons);
    g_lua.bindClassMemberFunction<Paperdoll>("setAddon", &Paperdoll::setAddon);
    g_lua.bindClassMemberFunction<Paperdoll>("removeAddon", &Paperdoll::removeAddon);
    g_lua.bindClassMemberFunction<Paperdoll>("hasAddon", &Paperdoll::hasAddon);
    g_lua.bindClassMemberFunction<Paperdoll>("reset", &Paperdoll::reset);
    g_lua.bindClassMemberFunction<Paperdoll>("getHeadColor", &Paperdoll::getHeadColor);
    g_lua.bindClassMemberFunction<Paperdoll>("getBodyColor", &Paperdoll::getBodyColor);
    g_lua.bindClassMemberFunction<Paperdoll>("getLegsColor", &Paperdoll::getLegsColor);
    g_lua.bindClassMemberFunction<Paperdoll>("getFeetColor", &Paperdoll::getFeetColor);
    g_lua.bindClassMemberFunction<Paperdoll>("setColorByOutfit", &Paperdoll::setColorByOutfit);
}

} // namespace clientbindings
