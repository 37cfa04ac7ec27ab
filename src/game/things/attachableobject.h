#pragma once
// The base of things and tiles that carry decorations the server does not describe:
// attached effects, attached particle effects and attached interface widgets, with
// their attach and detach rules and their drawing around the owner. The owner must
// be held by a shared pointer to attach or detach. Logic thread; the light task
// runs addAttachedLights at the same time as the map draw and only reads.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/point.h"
#include "game/things/attachedeffect.h"
#include "script/luaobject.h"

class LightView;
class ParticleEffect;
class UIWidget;
using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

class AttachableObject : public LuaObject
{
public:
    // The name of the destroy callback an attached widget carries.
    static constexpr const char* WidgetDestroyCallback = "attached-widget-destroy";

    AttachableObject() = default;
    ~AttachableObject() override;

    // The owner as the script object handed to events.
    virtual LuaObjectPtr asLuaObject() = 0;
    virtual bool isTile() const { return false; }
    virtual bool isThing() const { return false; }
    virtual void onEffectAttaching(const AttachedEffectPtr&) {}
    virtual void onEffectAttached(const AttachedEffectPtr&) {}
    virtual void onEffectDetaching(const AttachedEffectPtr&) {}

    // ---- Attached effects ----
    // Appends the effect; "onAttach" fires on the next dispatcher pass, and an
    // effect with a duration is detached when it runs out.
    void attachEffect(const AttachedEffectPtr& effect);
    // Detaches that effect ("onDetach" fires); false when it is not attached.
    bool detachEffect(const AttachedEffectPtr& effect);
    bool detachEffectById(uint16_t id);
    void clearAttachedEffects(bool ignoreLuaEvent = false);
    const std::vector<AttachedEffectPtr>& getAttachedEffects() const;
    AttachedEffectPtr getAttachedEffectById(uint16_t id) const;
    // Attached effects that hide their owner.
    uint8_t getHiddenOwnerCount() const { return m_ownerHidden; }
    bool isOwnerHidden() const { return m_ownerHidden > 0; }
    // Detaches every effect that is not permanent, in list order, each with its
    // events; the permanent ones stay in their order and raise nothing.
    void dropNonPermanentEffects();

    // ---- Attached particle effects ----
    void attachParticleEffect(const ParticleEffectPtr& effect, const std::string& name);
    // A new running effect of the registered type (g_particles advances it); an
    // unknown name is logged there and nothing is attached.
    void attachParticleEffect(const std::string& name);
    // Removes the first attached particle effect of that type name.
    bool detachParticleEffectByName(const std::string& name);
    void clearAttachedParticlesEffect();
    std::vector<ParticleEffectPtr> getAttachedParticleEffects() const;

    // ---- Attached widgets ----
    // Makes the widget a child of the game map widget and records it on the map;
    // a widget attached to any object already is refused.
    void attachWidget(const UIWidgetPtr& widget);
    bool detachWidget(const UIWidgetPtr& widget);
    bool detachWidgetById(const std::string& id);
    const std::vector<UIWidgetPtr>& getAttachedWidgets() const;
    UIWidgetPtr getAttachedWidgetById(const std::string& id) const;
    // Detaches every widget, with "onDetached" when callEvent is set.
    void clearAttachedWidgets(bool callEvent = true);

    // A copy's own attachment lists: the same effects, particles and widgets in new
    // lists (later attachments to either object do not show on the other), and the
    // owner-hiding count.
    void copyAttachmentsFrom(const AttachableObject& other);

    // ---- Drawing ----
    // Called twice per frame by the owner: before itself (onTop false) and after.
    void drawAttachedEffect(const Point& dest, const Point& secondPoint, LightView* lightView, bool onTop);
    // The attached particle effects, in attach order, moved to the point.
    void drawAttachedParticles(const Point& dest) const;
    // The light pass: only the lights of every effect and child.
    void addAttachedLights(const Point& point, LightView* lightView) const;

    // Draw path: false when nothing was ever attached, so that the three draw
    // calls above can be skipped.
    bool hasAttachments() const { return m_data != nullptr; }

private:
    struct AttachedParticle
    {
        ParticleEffectPtr effect;
        std::string name;
    };
    struct Data
    {
        std::vector<AttachedEffectPtr> effects;
        std::vector<AttachedParticle> particles;
        std::vector<UIWidgetPtr> widgets;
    };

    Data& data();
    // This owner as a shared pointer; throws when no shared pointer owns it.
    std::shared_ptr<AttachableObject> self();
    // Steps 1-3 of a detach; the caller removes the entry.
    void onDetachEffect(const AttachedEffectPtr& effect, bool callEvent);
    // Takes the widget out of the list; false when it was not listed.
    bool takeWidget(const UIWidgetPtr& widget);
    void finishWidgetDetach(const UIWidgetPtr& widget, bool callEvent);

    std::shared_ptr<Data> m_data;
    // Effects whose "onDetach" is running.
    std::vector<AttachedEffectPtr> m_detaching;
    uint8_t m_ownerHidden = 0;
};

using AttachableObjectPtr = std::shared_ptr<AttachableObject>;
