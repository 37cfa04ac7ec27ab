#pragma once
// The light map of one map view: one cell per tile of the view's draw area, each
// coloured by the world's global light and the light sources around it, uploaded
// as a small smooth texture and laid over the drawn map with a multiplying blend.
// The light task of a frame clears it, adds the frame's sources and draws it; the
// cells are recomputed only when the frame's lights changed, into a back buffer
// that the main thread takes under the view's spin lock when the recorded action
// runs. The action holds the view, so it lives until every frame that refers to it
// was rendered or discarded.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/color.h"
#include "core/point.h"
#include "core/rect.h"
#include "core/size.h"
#include "core/spinlock.h"
#include "game/things/light.h"
#include "graphics/coordsbuffer.h"
#include "script/luaobject.h"

class Texture;
class DrawPool;

class LightView : public LuaObject
{
public:
    struct Source
    {
        Point pos;
        Light light;
    };

    explicit LightView(const Size& mapSize = Size(-1, -1));
    ~LightView() override;

    // The map size in cells and the tile size in pixels; both unchanged: nothing.
    void resize(const Size& size, uint16_t tileSize);
    // A light at a pixel point of the map frame buffer; only while dark and with intensity.
    void addLightSource(const Point& pos, const Light& light);
    // A new frame: no sources and every cell lit from the first source.
    void clear();
    // Recomputes the cells when the frame changed and records the action that uploads
    // and draws them over dest, one texel per tile of the frame buffer's source rect.
    void draw(const Rect& dest, const Rect& src);

    bool isDark() const { return m_isDark; }
    void setDark(bool dark) { m_isDark = dark; }
    const Color& getGlobalLight() const { return m_globalLightColor; }
    void setGlobalLight(const Color& color) { m_globalLightColor = color; }
    bool isEnabled() const;
    void setEnabled(bool enabled);

    const Size& getMapSize() const { return m_mapSize; }
    uint16_t getTileSize() const { return m_tileSize; }
    const std::vector<Source>& getSources() const { return m_sources; }
    size_t getSourceCount() const { return m_sources.size(); }
    // The first source index that may light cell i; an index outside the table is ignored.
    void markCell(size_t index, size_t firstSource)
    {
        if (index < m_cells.size())
            m_cells[index] = firstSource;
    }
    size_t getCellCount() const { return m_cells.size(); }

    // Main thread, just before the map picture is drawn onto the window in a pass:
    // when the light pool's list for the pass is this view's light alone and the names
    // and bars drawn between use the built-in programs only, the light texture is
    // brought up to date and set as the render context's map light, so that the map
    // picture and the names and bars take the light as they are drawn, and the light
    // pool's turn draws nothing more (true). Otherwise nothing changes and the light
    // is laid over them in its own pass as before (false).
    bool lightPassInPlace();
    // Whether the last render pass (DrawPoolManager::draw) took this light in place.
    bool isLitInPlaceThisPass() const;

    // The front pixels (RGBA per cell) for tests and tools: copied under the lock.
    std::vector<uint8_t> copyFrontPixels(bool* ready = nullptr) const;
    // How many times the cells were computed.
    uint64_t getComputeCount() const { return m_computeCount; }

    // The formula of one cell, for a cell centre (cx, cy) in pixels, starting from base.
    static void lightCell(uint8_t rgb[3], int cx, int cy, uint16_t tileSize, const Source* sources, size_t count);

private:
    DrawPool* pool() const;
    void computePixels();
    // Main thread, in the recorded action.
    void render(uint8_t slot);
    // Main thread: the texture made and given the newest pixels; false for an empty
    // size.
    bool prepareTexture(const Size& size);

    // What a recorded action renders, in a slot of the view, so that the action
    // itself is only the view and the slot (stored without an allocation). The
    // main thread renders the frame it took while the next is recorded: a slot is
    // written again only frames after the frame that used it was replaced.
    struct RenderSlot
    {
        Rect dest;
        Rect src;
        Size size;
        uint16_t tileSize = 0;
    };
    static constexpr uint8_t RenderSlots = 4;
    RenderSlot m_renderSlots[RenderSlots];
    uint8_t m_nextRenderSlot = 0;
    // The recorded action: found by its type in the light pool's list.
    struct RenderAction
    {
        LightView* view;
        uint8_t slot;
        void operator()() const { view->render(slot); }
    };
    // The pass (DrawPoolManager::getPassCount) and slot whose light the map picture
    // took in (lightPassInPlace); main thread.
    uint64_t m_inPlacePass = ~uint64_t(0);
    uint8_t m_inPlaceSlot = 0;

    bool m_isDark = false;
    Size m_mapSize;
    uint16_t m_tileSize = 32;
    Color m_globalLightColor = Color::white;
    Rect m_dest;
    Rect m_src;
    CoordsBuffer m_coords;
    std::shared_ptr<Texture> m_texture;
    std::vector<uint64_t> m_cells;
    std::vector<Source> m_sources;
    std::vector<uint8_t> m_pixels[2]; // 0 back (light task), 1 front (main thread)
    bool m_pixelsReady = false;
    uint64_t m_computeCount = 0;
    mutable SpinLock m_lock;
};

using LightViewPtr = std::shared_ptr<LightView>;
