#pragma once
// A widget that shows particle effects inside its padding rectangle, with their
// origin at a reference point of the widget. g_particles advances the effects;
// the widget holds references to them and draws them.
#include <memory>
#include <string>
#include <vector>

#include "core/point.h"
#include "graphics/particleeffect.h"
#include "ui/uiwidget.h"

class UIParticles : public UIWidget
{
public:
    UIParticles() = default;
    // Destroying or releasing the widget takes its effects out of the running
    // list: an endless emitter would otherwise run, unseen, until the client exits.
    ~UIParticles() override;

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode) override;

    void addEffect(const std::string& name);
    void setEffect(const std::string& name);
    void clearEffects();

    const std::vector<ParticleEffectPtr>& getEffects() const { return m_effects; }
    const TPoint<float>& getReferencePos() const { return m_referencePos; }
    void setReferencePos(const TPoint<float>& pos) { m_referencePos = pos; }

private:
    std::vector<ParticleEffectPtr> m_effects;
    TPoint<float> m_referencePos{-1.0f, -1.0f};
};

using UIParticlesPtr = std::shared_ptr<UIParticles>;
