#pragma once
// The game layer's draw hooks (g_client): which draw pools the logic loop may
// record now, what it draws into them, and the alphas of effects and missiles.
// preLoad and draw(0) run on the logic thread, draw(2), draw(3) and draw(4) on the
// pool tasks it joins, so the cached map panel is copied and replaced under a lock.
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "core/applicationdrawevents.h"

class UIWidget;

class Client : public ApplicationDrawEvents
{
public:
    static constexpr size_t EffectSourceCount = 5;

    void preLoad() override;
    void draw(DrawPoolType type) override;
    bool canDraw(DrawPoolType type) const override;
    bool usesProtobufAssets() const override;
    bool forcesAsyncTextureLoading() const override;
    void onAsyncTextureLoadingChange(bool value) override;
    void doMapScreenshot(std::string fileName) override;

    // Shutdown drops the cached game map panel.
    void clearMapPanel();
    std::shared_ptr<UIWidget> getMapPanel() const;

    float getEffectAlpha(size_t sourceKind) const { return m_effectAlphas[sourceKind]; }
    float getMissileAlpha() const { return m_missileAlpha; }

private:
    mutable std::mutex m_mapPanelMutex;
    std::shared_ptr<UIWidget> m_mapPanel;
    std::array<float, EffectSourceCount> m_effectAlphas = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float m_missileAlpha = 1.0f;
};

extern Client g_client;
