#pragma once
// The game layer's draw hooks (g_client): which draw pools the logic loop may
// record now, what it draws into them, and the alphas of effects and missiles.
// preLoad and draw(0) run on the logic thread, draw(2), draw(3) and draw(4) on the
// pool tasks it joins, so the cached map panel is copied and replaced under a lock.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/applicationdrawevents.h"

class UIWidget;
class MapView;

class Client : public ApplicationDrawEvents
{
public:
    static constexpr size_t EffectSourceCount = 5;

    // Binds the game layer's script API (bindings/clientbindings.cpp).
    static void registerLuaFunctions();

    void preLoad() override;
    void draw(DrawPoolType type) override;
    bool canDraw(DrawPoolType type) const override;
    bool usesProtobufAssets() const override;
    bool forcesAsyncTextureLoading() const override;
    void onAsyncTextureLoadingChange(bool value) override;
    void doMapScreenshot(std::string fileName) override;

    // The viewport edge of the game map panel's view; without a panel nothing is
    // changed and the edge is not drawn.
    void setDrawViewportEdge(bool enable);
    bool isDrawingViewportEdge() const;

    // Shutdown drops the cached game map panel.
    void clearMapPanel();
    std::shared_ptr<UIWidget> getMapPanel() const;
    // The cached panel's map view, or empty.
    std::shared_ptr<MapView> getMapView() const;
    // Caches the panel (the pool-0 draw looks it up by id); tests and tools.
    void setMapPanel(const std::shared_ptr<UIWidget>& panel);

    // Kinds beyond the table draw at full alpha.
    float getEffectAlpha(size_t sourceKind) const
    {
        return sourceKind < EffectSourceCount ? m_effectAlphas[sourceKind].load(std::memory_order_relaxed) : 1.0f;
    }
    float getMissileAlpha() const { return m_missileAlpha.load(std::memory_order_relaxed); }

    // Alphas by the effect's source kind: 1 own spells (both names set it), 2 other
    // players' spells, 3 creatures' spells, 4 boss area creatures; missiles of kind 0.
    void setEffectAlpha(float alpha) { m_effectAlphas[1].store(alpha, std::memory_order_relaxed); }
    void setOwnSpellEffectAlpha(float alpha) { m_effectAlphas[1].store(alpha, std::memory_order_relaxed); }
    void setOtherPlayerSpellEffectAlpha(float alpha) { m_effectAlphas[2].store(alpha, std::memory_order_relaxed); }
    void setCreatureSpellEffectAlpha(float alpha) { m_effectAlphas[3].store(alpha, std::memory_order_relaxed); }
    void setBossAreaCreatureEffectAlpha(float alpha) { m_effectAlphas[4].store(alpha, std::memory_order_relaxed); }
    void setMissileAlpha(float alpha) { m_missileAlpha.store(alpha, std::memory_order_relaxed); }

private:
    // The cached panel, dropped when destroyed; with lookUp, found by id when none is cached.
    std::shared_ptr<UIWidget> currentMapPanel(bool lookUp);

    mutable std::mutex m_mapPanelMutex;
    std::shared_ptr<UIWidget> m_mapPanel;
    // Set by scripts on the logic thread, read by the draw tasks.
    std::array<std::atomic<float>, EffectSourceCount> m_effectAlphas = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::atomic<float> m_missileAlpha{1.0f};
};

extern Client g_client;
