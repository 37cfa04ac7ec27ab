#include "game/things/attachableobject.h"

#include <algorithm>
#include <string>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/exception.h"
#include "game/map/map.h"
#include "game/session/client.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/particleeffect.h"
#include "graphics/particlemanager.h"
#include "script/luacallouts.h"
#include "ui/uiwidget.h"

namespace {
const std::vector<AttachedEffectPtr> NoEffects;
const std::vector<UIWidgetPtr> NoWidgets;
const std::string AttachedWidgetDestroyCallback = "attached-widget-destroy";
} // namespace

AttachableObject::~AttachableObject()
{
    if (!m_data)
        return;
    clearAttachedEffects(true);
    m_data->particles.clear();
    clearAttachedWidgets(false);
    m_data.reset();
}

AttachableObject::Data& AttachableObject::data()
{
    if (!m_data)
        m_data = std::make_shared<Data>();
    return *m_data;
}

std::shared_ptr<AttachableObject> AttachableObject::self()
{
    auto owner = std::static_pointer_cast<AttachableObject>(weak_from_this().lock());
    if (!owner)
        throw stdext::exception("an attachable object must be held by a shared pointer");
    return owner;
}

// ---- Attached effects ----

void AttachableObject::attachEffect(const AttachedEffectPtr& effect)
{
    if (!effect)
        return;
    const auto owner = self();
    onEffectAttaching(effect);
    if (effect->isHidingOwner())
        ++m_ownerHidden;
    if (effect->getDuration() > 0)
        g_dispatcher.scheduleEvent([owner, effect] { owner->detachEffect(effect); }, effect->getDuration());
    data().effects.push_back(effect);
    g_dispatcher.addEvent([owner, effect] {
        owner->onEffectAttached(effect);
        effect->callLuaField("onAttach", owner->asLuaObject());
    });
}

void AttachableObject::onDetachEffect(const AttachedEffectPtr& effect, bool callEvent)
{
    if (effect->isHidingOwner() && m_ownerHidden > 0)
        --m_ownerHidden;
    onEffectDetaching(effect);
    if (callEvent)
        effect->callLuaField("onDetach", asLuaObject());
}

bool AttachableObject::detachEffect(const AttachedEffectPtr& effect)
{
    if (!m_data || !effect)
        return false;
    auto& effects = m_data->effects;
    if (std::find(effects.begin(), effects.end(), effect) == effects.end())
        return false;
    const auto owner = self();
    // The entry is taken out only after "onDetach": a handler that detaches the
    // same effect again finds it being detached and gets false, so the event fires
    // once. Nothing keeps an iterator across the handler.
    if (std::find(m_detaching.begin(), m_detaching.end(), effect) != m_detaching.end())
        return false;
    m_detaching.push_back(effect);
    onDetachEffect(effect, true);
    m_detaching.erase(std::find(m_detaching.begin(), m_detaching.end(), effect));
    if (const auto it = std::find(effects.begin(), effects.end(), effect); it != effects.end())
        effects.erase(it);
    return true;
}

bool AttachableObject::detachEffectById(uint16_t id)
{
    const AttachedEffectPtr effect = getAttachedEffectById(id);
    return effect && detachEffect(effect);
}

void AttachableObject::clearAttachedEffects(bool ignoreLuaEvent)
{
    if (!m_data || m_data->effects.empty())
        return;
    // Handlers may attach or detach while the events run: the effects of this
    // clear are the ones listed now, and only they leave the list.
    const std::vector<AttachedEffectPtr> cleared = m_data->effects;
    for (const auto& effect : cleared) {
        if (std::find(m_detaching.begin(), m_detaching.end(), effect) != m_detaching.end())
            continue;
        onDetachEffect(effect, !ignoreLuaEvent);
    }
    auto& effects = m_data->effects;
    for (const auto& effect : cleared) {
        if (const auto it = std::find(effects.begin(), effects.end(), effect); it != effects.end())
            effects.erase(it);
    }
}

const std::vector<AttachedEffectPtr>& AttachableObject::getAttachedEffects() const
{
    return m_data ? m_data->effects : NoEffects;
}

AttachedEffectPtr AttachableObject::getAttachedEffectById(uint16_t id) const
{
    for (const auto& effect : getAttachedEffects()) {
        if (effect->getId() == id)
            return effect;
    }
    return nullptr;
}

// ---- Attached particle effects ----

void AttachableObject::attachParticleEffect(const ParticleEffectPtr& effect, const std::string& name)
{
    if (effect)
        data().particles.push_back({effect, name});
}

void AttachableObject::attachParticleEffect(const std::string& name)
{
    attachParticleEffect(g_particles.createEffect(name), name);
}

void AttachableObject::drawAttachedParticles(const Point& dest) const
{
    if (!m_data || m_data->particles.empty())
        return;
    g_drawPools.pushTransformMatrix();
    g_drawPools.translate(dest);
    for (const auto& particle : m_data->particles)
        particle.effect->render();
    g_drawPools.popTransformMatrix();
}

bool AttachableObject::detachParticleEffectByName(const std::string& name)
{
    if (!m_data)
        return false;
    auto& particles = m_data->particles;
    const auto it = std::find_if(particles.begin(), particles.end(), [&](const auto& p) { return p.name == name; });
    if (it == particles.end())
        return false;
    particles.erase(it);
    return true;
}

void AttachableObject::clearAttachedParticlesEffect()
{
    if (m_data)
        m_data->particles.clear();
}

std::vector<ParticleEffectPtr> AttachableObject::getAttachedParticleEffects() const
{
    std::vector<ParticleEffectPtr> effects;
    if (m_data) {
        for (const auto& particle : m_data->particles)
            effects.push_back(particle.effect);
    }
    return effects;
}

// ---- Attached widgets ----

void AttachableObject::attachWidget(const UIWidgetPtr& widget)
{
    if (!widget)
        return;
    const auto& widgets = getAttachedWidgets();
    if (std::find(widgets.begin(), widgets.end(), widget) != widgets.end())
        return;
    if (g_map.isWidgetAttached(widget)) {
        g_logger.error("Failed to attach widget {}, this widget is already attached to map.", widget->getId());
        return;
    }
    const auto owner = self();
    // It follows its owner over the map: the user cannot drag it away.
    widget->setDraggable(false);
    if (const auto panel = g_client.getMapPanel())
        widget->setParent(panel);
    data().widgets.push_back(widget);
    g_map.addAttachedWidget(widget, this);
    widget->callLuaField("onAttached", owner->asLuaObject());
    // A widget destroyed on its own leaves its owner's list. Both are held weakly:
    // the owner holds the widget, and the widget holds its callbacks.
    widget->addOnDestroyCallback(AttachedWidgetDestroyCallback,
                                 [weakOwner = std::weak_ptr<AttachableObject>(owner),
                                  weakWidget = std::weak_ptr<UIWidget>(widget)] {
                                     const auto o = weakOwner.lock();
                                     const auto w = weakWidget.lock();
                                     if (o && w)
                                         o->detachWidget(w);
                                 });
}

bool AttachableObject::takeWidget(const UIWidgetPtr& widget)
{
    if (!m_data)
        return false;
    auto& widgets = m_data->widgets;
    const auto it = std::find(widgets.begin(), widgets.end(), widget);
    if (it == widgets.end())
        return false;
    widgets.erase(it);
    return true;
}

void AttachableObject::finishWidgetDetach(const UIWidgetPtr& widget, bool callEvent)
{
    // "onDetached" runs before the map destroys the widget: a destroyed widget has
    // no script fields left to call. The map then forgets and destroys it; a
    // handler that detaches it again finds it no longer listed.
    widget->removeOnDestroyCallback(AttachedWidgetDestroyCallback);
    if (callEvent)
        widget->callLuaField("onDetached", asLuaObject());
    g_map.removeAttachedWidget(widget);
}

bool AttachableObject::detachWidget(const UIWidgetPtr& widget)
{
    if (!widget)
        return false;
    const auto owner = self();
    // Out of the list first, so that every handler run from here on (the
    // widget's own "onDetached" and destroy handlers) sees it detached.
    if (!owner->takeWidget(widget))
        return false;
    widget->removeOnDestroyCallback(AttachedWidgetDestroyCallback);
    widget->callLuaField("onDetached", owner->asLuaObject());
    g_map.removeAttachedWidget(widget);
    return true;
}

bool AttachableObject::detachWidgetById(const std::string& id)
{
    const UIWidgetPtr widget = getAttachedWidgetById(id);
    if (!widget)
        return false;
    const auto owner = self();
    if (!owner->takeWidget(widget))
        return false;
    finishWidgetDetach(widget, true);
    return true;
}

const std::vector<UIWidgetPtr>& AttachableObject::getAttachedWidgets() const
{
    return m_data ? m_data->widgets : NoWidgets;
}

UIWidgetPtr AttachableObject::getAttachedWidgetById(const std::string& id) const
{
    for (const auto& widget : getAttachedWidgets()) {
        if (widget->getId() == id)
            return widget;
    }
    return nullptr;
}

void AttachableObject::clearAttachedWidgets(bool callEvent)
{
    if (!m_data || m_data->widgets.empty())
        return;
    const std::vector<UIWidgetPtr> widgets = std::move(m_data->widgets);
    m_data->widgets.clear();
    for (const auto& widget : widgets)
        finishWidgetDetach(widget, callEvent);
}

// ---- Drawing ----

void AttachableObject::drawAttachedEffect(const Point& dest, const Point& secondPoint, LightView* lightView, bool onTop)
{
    if (!m_data)
        return;
    const auto owner = self();
    // By index: drawing runs no script, yet the list must not be held by iterator.
    for (size_t i = 0; i < m_data->effects.size(); ++i) {
        const AttachedEffectPtr effect = m_data->effects[i];
        effect->draw(effect->isFollowingOwner() ? secondPoint : dest, onTop, lightView, true);
        if (effect->getLoop() == 0)
            g_dispatcher.addEvent([owner, effect] { owner->detachEffect(effect); });
    }
}

namespace {
void addEffectLights(const AttachedEffectPtr& effect, const Point& point, LightView* lightView)
{
    const bool onTop = effect->getDirectionEntry(effect->getDirection()).onTop;
    effect->draw(point, onTop, lightView, false);
    for (const auto& child : effect->getChildren())
        addEffectLights(child, point, lightView);
}
} // namespace

void AttachableObject::addAttachedLights(const Point& point, LightView* lightView) const
{
    if (!lightView || !m_data)
        return;
    for (const auto& effect : m_data->effects)
        addEffectLights(effect, point, lightView);
}

void AttachableObject::copyAttachmentsFrom(const AttachableObject& other)
{
    m_ownerHidden = other.m_ownerHidden;
    m_data.reset();
    if (other.m_data)
        m_data = std::make_shared<Data>(*other.m_data);
}

void AttachableObject::dropNonPermanentEffects()
{
    if (!m_data || m_data->effects.empty())
        return;
    // The list is settled first: handlers of the events below see the effects that
    // stay, and may attach or detach freely. An effect in the middle of its own
    // detach is left to it.
    const auto owner = self();
    std::vector<AttachedEffectPtr> dropped;
    std::vector<AttachedEffectPtr> kept;
    for (const auto& effect : m_data->effects) {
        const bool detaching = std::find(m_detaching.begin(), m_detaching.end(), effect) != m_detaching.end();
        (effect->isPermanent() || detaching ? kept : dropped).push_back(effect);
    }
    if (dropped.empty())
        return;
    m_data->effects = std::move(kept);
    for (const auto& effect : dropped)
        onDetachEffect(effect, true);
}
