#pragma once
// Widgets that show an animated magic effect (UIEffect) or a missile (UIMissile)
// of a given type, drawn into a frame buffer of at least sprite size that is scaled
// into the padding rectangle. Logic thread.
#include <memory>
#include <string>

#include "game/things/effect.h"
#include "game/things/missile.h"
#include "ui/uiwidget.h"

class UIEffect : public UIWidget
{
public:
    UIEffect();
    ~UIEffect() override = default;

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(const std::string& name) override;
    bool hasShader() const override;
    void onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode) override;

    // 0 drops the effect; an id outside the effect types keeps the previous id.
    void setEffectId(int id);
    void setEffect(const EffectPtr& effect) { m_effect = effect; }
    void clearEffect() { m_effect.reset(); }
    int getEffectId() const { return m_effect ? m_effect->getId() : 0; }
    const EffectPtr& getEffect() const { return m_effect; }
    void setEffectVisible(bool visible) { m_visible = visible; }
    bool isEffectVisible() const { return m_visible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    bool isVirtual() const { return m_virtual; }

private:
    std::string m_shaderName;
    EffectPtr m_effect;
    bool m_virtual = false;
    bool m_visible = true;
};

class UIMissile : public UIWidget
{
public:
    UIMissile();
    ~UIMissile() override = default;

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(const std::string& name) override;
    bool hasShader() const override;
    void onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode) override;

    // 0 drops the missile; an id outside the missile types shows id 0. A missile
    // made or changed here faces south.
    void setMissileId(int id);
    void setMissile(const MissilePtr& missile) { m_missile = missile; }
    void clearMissile() { m_missile.reset(); }
    int getMissileId() const { return m_missile ? m_missile->getId() : 0; }
    const MissilePtr& getMissile() const { return m_missile; }
    void setMissileVisible(bool visible) { m_visible = visible; }
    bool isMissileVisible() const { return m_visible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    bool isVirtual() const { return m_virtual; }
    void setDirection(Vel::Direction direction);
    Vel::Direction getDirection() const;

private:
    std::string m_shaderName;
    MissilePtr m_missile;
    bool m_virtual = false;
    bool m_visible = true;
};

using UIEffectPtr = std::shared_ptr<UIEffect>;
using UIMissilePtr = std::shared_ptr<UIMissile>;
