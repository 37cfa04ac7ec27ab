// The atlases of a thing type's animation phases, and drawing its frames.
#include <algorithm>
#include <mutex>
#include <thread>

#include <absl/container/flat_hash_set.h>

#include "core/applicationdrawevents.h"
#include "core/clock.h"
#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "core/threadpool.h"
#include "game/map/lightview.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spriteappearances.h"
#include "game/things/spritemanager.h"
#include "game/things/thingtype.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "graphics/paintershaderprogram.h"

namespace {
// Counts pool builds over all thing types. Builds made directly on a drawing thread are not
// included.
std::atomic<int> s_runningBuilds{0};

// Sprite ids whose fetch failure was logged. Builds run on pool threads.
std::mutex s_reportedSpritesMutex;
// Limits the log to one error per sprite id, since a failed build is tried again on later
// requests. Access needs the mutex above.
absl::flat_hash_set<uint32_t> s_reportedSprites;

// True the first time a sprite id fails.
bool firstFailureOf(uint32_t spriteId)
{
    const std::lock_guard lock(s_reportedSpritesMutex);
    // The second member of the result is false when the id was already in the set.
    return s_reportedSprites.insert(spriteId).second;
}

// One shared entry for requests that cannot be served, so that a reference can be returned in
// those cases too. Callers recognise the case by the null texture pointer.
const ThingType::PhaseTexture& emptyPhase()
{
    static const ThingType::PhaseTexture empty;
    return empty;
}

const char* categoryName(ThingCategory category)
{
    switch (category) {
    case ThingCategoryItem:
        return "item";
    case ThingCategoryCreature:
        return "creature";
    case ThingCategoryEffect:
        return "effect";
    case ThingCategoryMissile:
        return "missile";
    default:
        return "unknown";
    }
}

// Rounds up to a power of two: 3 gives 4, 4 stays 4, and 0 or less gives 1. The cap at 1 << 20
// ends the loop before the shift could overflow.
int nextPowerOfTwo(int value)
{
    int p = 1;
    while (p < value && p < (1 << 20))
        p <<= 1;
    return p;
}

// Mask colours of the creature layer frames 1 to 4.
Color maskColor(int frameLayer)
{
    switch (frameLayer) {
    case 1:
        return Color(1.0f, 0.0f, 0.0f, 1.0f);
    case 2:
        return Color(0.0f, 1.0f, 0.0f, 1.0f);
    case 3:
        return Color(0.0f, 0.0f, 1.0f, 1.0f);
    default:
        return Color(1.0f, 1.0f, 0.0f, 1.0f);
    }
}

// The box of the cell's pixels whose alpha is not 0; inverted when there is none.
Rect visibleBox(const Image& atlas, const Rect& cell)
{
    // Starts with the edges swapped, so the first visible pixel sets all four. If none is found, a
    // cell of 32 pixels yields a width of 0 - 31 + 1 = -30, which draw takes as nothing to show.
    int left = cell.right(), top = cell.bottom(), right = cell.left(), bottom = cell.top();
    const int width = atlas.getWidth();
    const int height = atlas.getHeight();
    const uint8_t* pixels = atlas.getPixelData();
    const int bpp = atlas.getBpp();
    // Other pixel formats are not scanned, and their box stays inverted.
    if (bpp == 4) {
        // The cell is cut to the image, because a custom image has its own size and need not cover
        // the computed cells.
        for (int y = std::max(0, cell.top()); y <= std::min(height - 1, cell.bottom()); ++y) {
            const uint8_t* row = pixels + (size_t(y) * width) * 4;
            for (int x = std::max(0, cell.left()); x <= std::min(width - 1, cell.right()); ++x) {
                if (row[size_t(x) * 4 + 3] == 0)
                    continue;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    return Rect::fromCorners(left, top, right, bottom);
}
} // namespace

// Tells the two sprite layouts apart: with protobuf assets one id stands for a whole frame layer,
// otherwise one id stands for a single tile.
bool ThingType::usesAppearanceSprites()
{
    return g_game.isUsingProtobuf();
}

int ThingType::getRunningBuilds()
{
    return s_runningBuilds.load(std::memory_order_acquire);
}

void ThingType::forgetReportedSpriteFailures()
{
    const std::lock_guard lock(s_reportedSpritesMutex);
    s_reportedSprites.clear();
}

// Blocks until no pool build is counted. It does not stop new builds from starting, so the caller
// has to see to that itself.
void ThingType::waitForBuilds()
{
    while (s_runningBuilds.load(std::memory_order_acquire) > 0)
        std::this_thread::yield();
}

// The texture reference held here ends with the call. A caller that must keep the texture alive
// while using it needs acquireTexture.
const ThingType::PhaseTexture& ThingType::getTexture(int phase)
{
    TexturePtr texture;
    return acquireTexture(phase, texture);
}

// Returns the entry of a phase and puts its texture in the second argument, starting a build if
// there is none yet. A null texture means not available now: the phase is out of range, the build
// is still running, or it failed. Callers must test the texture, then may ask again later.
const ThingType::PhaseTexture& ThingType::acquireTexture(int phase, TexturePtr& texture)
{
    if (m_null || phase < 0 || static_cast<size_t>(phase) >= m_phaseTextures.size())
        return emptyPhase();

    // The time is noted even when no texture exists yet. Relaxed order is enough, as no other data
    // depends on it.
    m_lastUse.store(g_clock.millis(), std::memory_order_relaxed);
    PhaseTexture& entry = m_phaseTextures[static_cast<size_t>(phase)];
    // The caller's pointer keeps the texture alive even if the entry drops it during the draw. The
    // acquire pairs with the release in buildPhase, so the frames are complete once the texture is
    // seen.
    texture = entry.texture.load(std::memory_order_acquire);
    if (texture)
        return entry;

    const auto& events = g_app.getDrawEvents();
    const bool protobufAssets = events && events->usesProtobufAssets();
    bool async = g_app.isLoadingAsyncTexture() || protobufAssets;
    // The foreground with protobuf assets is built on the spot, so its pictures can be there in
    // the same call. This overrides the general setting for asynchronous loading.
    if (protobufAssets && g_drawPools.getCurrentType() == DrawPoolType::FOREGROUND)
        async = false;
    if (async && !g_threadPool)
        async = false;

    // A build of another drawing thread ends soon and gives this caller what it came
    // for (or, for another phase, frees the flag); a build on the pool may queue
    // behind the very task this thread runs, so it is never waited for, and a caller
    // that builds on the pool waits for nothing.
    constexpr int MaxWaits = 8;
    // Tries to take the build flag of this thing, which covers all its phases. After 8 waits
    // without success the caller gets the empty entry.
    for (int waits = 0;; ++waits) {
        // Reset on each turn, since a failed exchange overwrites it with the state it found.
        uint8_t running = NotBuilding;
        if (m_building.compare_exchange_strong(running, async ? BuildingOnPool : BuildingHere,
                                               std::memory_order_acq_rel))
            break;
        if (async || running != BuildingHere || waits == MaxWaits)
            return emptyPhase();
        // Returns once the state is no longer BuildingHere. If a pool build has taken over by
        // then, the next exchange fails and the loop ends with the empty entry.
        m_building.wait(BuildingHere, std::memory_order_acquire);
        // Checked before trying for the flag again, as the other thread may have built this very
        // phase.
        texture = entry.texture.load(std::memory_order_acquire);
        if (texture)
            return entry;
    }

    if (!async) {
        // Cleared however the build ends: waiting threads must not wait forever.
        struct Clear
        {
            std::atomic<uint8_t>& building;
            ~Clear()
            {
                building.store(NotBuilding, std::memory_order_release);
                // Wakes the threads waiting in the loop above. By then the texture is stored, so
                // they find it.
                building.notify_all();
            }
        };
        {
            const Clear clear{m_building};
            assemble(phase, true);
        }
        // Still null if the build failed, which the caller has to handle.
        texture = entry.texture.load(std::memory_order_acquire);
        return entry;
    }

    // Raised before the task is queued, so that waitForBuilds cannot see 0 while a build is
    // waiting to start.
    s_runningBuilds.fetch_add(1, std::memory_order_acq_rel);
    // The task owns a reference, so the thing type outlives the build even if everyone else lets
    // go of it.
    auto self = std::static_pointer_cast<ThingType>(shared_from_this());
    try {
        g_threadPool->detach([self] {
            // The pool builds all phases and not just the requested one, so an animation does not
            // come back here for each new phase. Phases that already have a texture are skipped in
            // assemble.
            for (int p = 0; p < self->m_animationPhases; ++p)
                self->assemble(p, false);
            // Cleared last, so that a load waiting for builds sees them all finished.
            self->m_building.store(NotBuilding, std::memory_order_release);
            self->m_building.notify_all();
            s_runningBuilds.fetch_sub(1, std::memory_order_acq_rel);
        });
    } catch (const std::exception& e) {
        // The pool is shutting down: no build, and the next request tries again.
        s_runningBuilds.fetch_sub(1, std::memory_order_acq_rel);
        m_building.store(NotBuilding, std::memory_order_release);
        m_building.notify_all();
        g_logger.debug("Texture build of thing {} not started: {}", m_id, e.what());
    }
    return emptyPhase();
}

// Builds one phase in the calling thread without waiting for a busy sprite reader. The outcome
// shows only in the texture of the entry.
void ThingType::assembleTexture(int phase)
{
    assemble(phase, false);
}

void ThingType::assemble(int phase, bool waitForSprites)
{
    if (phase < 0 || static_cast<size_t>(phase) >= m_phaseTextures.size())
        return;
    // Keeps a finished texture, which makes repeated calls cheap.
    if (m_phaseTextures[static_cast<size_t>(phase)].texture.load(std::memory_order_acquire))
        return;
    // Exceptions must end here: on the pool they would skip the lines that clear the build flag
    // and lower the counter, and later waits would not end. The result of buildPhase is not
    // needed, since a phase without a texture is tried again.
    try {
        buildPhase(phase, waitForSprites);
    } catch (const std::exception& e) {
        g_logger.error("Failed to build the texture of thing {} ({}, {}) phase {}: {}", m_name, m_id,
                       categoryName(m_category), phase, e.what());
    }
}

// Composes all frames of a phase into one atlas image, measures the visible part of each frame and
// publishes both. A return of false leaves the entry without a new texture, so the next request
// starts over.
bool ThingType::buildPhase(int phase, bool waitForSprites)
{
    PhaseTexture& entry = m_phaseTextures[static_cast<size_t>(phase)];
    // The counts are raised to at least 1, so that the divisions and loops below also work for a
    // type with zeros.
    const int S = std::max<int>(1, g_gameConfig.getSpriteSize());
    const int width = std::max(1, m_size.width());
    const int height = std::max(1, m_size.height());
    const int px = std::max<int>(1, m_numPatternX);
    const int py = std::max<int>(1, m_numPatternY);
    const int pz = std::max<int>(1, m_numPatternZ);
    const int layers = std::max<int>(1, m_layers);
    // For creatures with a second layer, that layer is a mask rather than a picture to lay over
    // the first.
    const bool creatureMasks = m_category == ThingCategoryCreature && m_layers >= 2;
    // Frame layer 0 is the picture, and layers 1 to 4 are the mask reduced to one colour each, so
    // the draw code can tint the parts separately. Other things merge their layers into a single
    // frame.
    const int L = creatureMasks ? 5 : layers;
    const int D = creatureMasks ? 5 : 1;
    // A creature with masks and 4 by 3 by 2 patterns needs 2 * 3 * 4 * 5 = 120 frames per phase.
    const int frameCount = pz * py * px * D;

    // A custom image replaces phase 0, and the other phases are still built from sprites.
    const std::string customImage = phase == 0 ? getCustomImage() : std::string();
    const bool useCustom = !customImage.empty();

    // The smallest atlas, in tiles, whose power-of-two cells hold every frame.
    const int w2 = nextPowerOfTwo(width);
    const int h2 = nextPowerOfTwo(height);
    // Counts tiles in 64 bits, with each frame taking a power-of-two cell. The search tries sides
    // up to S tiles, that is S * S pixels.
    const int64_t needed = int64_t{w2} * h2 * frameCount;
    int bestW = S, bestH = S;
    bool fits = false;
    for (int cw = w2; cw <= S; cw *= 2) {
        for (int ch = h2; ch <= S; ch *= 2) {
            if (int64_t{cw} * ch < needed)
                continue;
            const int64_t area = int64_t{cw} * ch;
            const int64_t bestArea = int64_t{bestW} * bestH;
            // The smaller area wins, and at equal area the smaller sum of sides. Four frames of
            // 2x1 tiles need 8: 2x4 is found first, 4x2 has the same sum and does not replace it,
            // and 8x1 has a larger one.
            if (!fits || area < bestArea || (area == bestArea && cw + ch < bestW + bestH)) {
                bestW = cw;
                bestH = ch;
                fits = true;
            }
        }
    }
    if (!fits) {
        g_logger.error("Frames of thing {} ({}, {}) phase {} do not fit into one atlas ({} frames of {}x{} tiles)",
                       m_name, m_id, categoryName(m_category), phase, frameCount, width, height);
        return false;
    }

    ImagePtr atlas;
    if (useCustom) {
        atlas = Image::load(customImage);
        if (!atlas || atlas->getBpp() != 4) {
            g_logger.error("Failed to load the image '{}' of thing {} ({}, {})", customImage, m_name, m_id,
                           categoryName(m_category));
            return false;
        }
    } else {
        atlas = std::make_shared<Image>(Size(bestW * S, bestH * S));
    }

    const bool appearanceForm = usesAppearanceSprites();
    // Cells are packed by the real frame width. In the 2x4 example a row holds 2 / 2 = 1 frame, so
    // frame 3 starts at y = 3 * S.
    const int cellsPerRow = std::max(1, bestW / width);
    std::vector<FrameRect> frames(static_cast<size_t>(frameCount));

    // A position past the end counts as 0, which stands for no sprite and leaves that part of the
    // atlas blank.
    const auto spriteAt = [this](uint64_t index) -> uint32_t {
        return index < m_spritesIndex.size() ? m_spritesIndex[static_cast<size_t>(index)] : 0;
    };

    for (int z = 0; z < pz; ++z) {
        for (int y = 0; y < py; ++y) {
            for (int x = 0; x < px; ++x) {
                for (int l = 0; l < L; ++l) {
                    const bool masked = creatureMasks && l >= 1;
                    // The four mask frames all read sprite layer 1 and differ just in the colour
                    // kept.
                    const int spriteLayer = masked ? 1 : l;
                    // Layers are outermost in the frame list, and draw computes the same index.
                    // With D = 1 the layer term is 0, so all layers land in one cell.
                    const int i = (((l % D) * pz + z) * py + y) * px + x;
                    const int cellLeft = (i % cellsPerRow) * width * S;
                    const int cellTop = (i / cellsPerRow) * height * S;

                    if (!useCustom) {
                        // Layers are innermost in the sprite list, unlike in the frame list. Phase
                        // 1, x 2, layer 1 with 4 columns and 2 layers gives (1 * 4 + 2) * 2 + 1 =
                        // 13.
                        const uint64_t base =
                            ((((uint64_t(phase) * pz + z) * py + y) * px + x) * layers + spriteLayer);
                        if (appearanceForm) {
                            const uint32_t spriteId = spriteAt(base);
                            if (spriteId != 0) {
                                bool busy = false;
                                ImagePtr image = g_sprites.readSpriteImage(spriteId, busy);
                                // In this form waitForSprites plays no part: a busy read gives up
                                // the phase, and nothing has been published yet.
                                if (busy)
                                    return false;
                                if (!image) {
                                    // The build fails on each attempt while the sprite is missing,
                                    // but the message appears once per id.
                                    if (firstFailureOf(spriteId)) {
                                        g_logger.error("Failed to fetch sprite id {} for thing {} ({}, {}), layer {}, "
                                                       "pattern {}x{}x{}, frame {}",
                                                       spriteId, m_name, m_id, categoryName(m_category), l, x, y, z,
                                                       phase);
                                    }
                                    return false;
                                }
                                if (image->hasTransparentPixel())
                                    atlas->setTransparentPixel(true);
                                if (masked)
                                    image->overwriteMask(maskColor(l));
                                // Aligns a sprite smaller than the cell to the bottom right. A
                                // sprite one tile wide in a cell two tiles wide moves right by S
                                // pixels.
                                const Point at(cellLeft + (width - image->getWidth() / S) * S,
                                               cellTop + (height - image->getHeight() / S) * S);
                                atlas->blit(at, image);
                            }
                        } else {
                            for (int h = 0; h < height; ++h) {
                                for (int w = 0; w < width; ++w) {
                                    // Each layer is stored as height * width tiles, with w
                                    // changing fastest.
                                    const uint32_t spriteId = spriteAt((base * height + h) * width + w);
                                    if (spriteId == 0)
                                        continue;
                                    // Drawing threads building at once share one stream.
                                    bool busy = false;
                                    ImagePtr image = g_sprites.readSpriteImage(spriteId, busy);
                                    // A caller drawing right now waits for the shared stream,
                                    // while a pool build gives up and leaves the phase to a later
                                    // request.
                                    while (busy && waitForSprites) {
                                        std::this_thread::yield();
                                        busy = false;
                                        image = g_sprites.readSpriteImage(spriteId, busy);
                                    }
                                    if (busy)
                                        return false;
                                    // A tile that cannot be read leaves a gap, and the rest of the
                                    // frame is still built.
                                    if (!image)
                                        continue;
                                    if (w == 0 && h == 0 && image->hasTransparentPixel())
                                        atlas->setTransparentPixel(true);
                                    if (masked)
                                        image->overwriteMask(maskColor(l));
                                    // Tiles are stored from the bottom right corner: in a 2x2
                                    // frame, w 0 and h 0 goes to the offset (S, S) in the cell.
                                    atlas->blit(Point(cellLeft + (width - w - 1) * S, cellTop + (height - h - 1) * S),
                                                image);
                                }
                            }
                        }
                    }

                    // Layers sharing a cell are measured once, after the last of them.
                    if (D == 1 && l != L - 1)
                        continue;
                    // Corners are inclusive, hence the - 1.
                    const Rect cell = Rect::fromCorners(cellLeft, cellTop, cellLeft + width * S - 1,
                                                        cellTop + height * S - 1);
                    const Rect visible = visibleBox(*atlas, cell);
                    // The offset tells how far the visible part sits inside its cell. draw adds it
                    // back, since it copies just the visible part.
                    frames[static_cast<size_t>(i)] = {visible, cell,
                                                      Point(visible.left() - cell.left(), visible.top() - cell.top())};
                }
            }
        }
    }

    // An opacity below 1 makes even a solid picture see-through.
    if (getOpacity() < 1.0f)
        atlas->setTransparentPixel(true);
    // 255 stands for not yet known. The exchange changes nothing if a value is already there, so
    // the first phase built decides it and later ones do not.
    uint8_t unknown = 255;
    m_opaque.compare_exchange_strong(unknown, atlas->hasTransparentPixel() ? 0 : 1, std::memory_order_relaxed);

    // The frames are published before the texture that readers check first. A
    // rebuild after the texture was dropped copies into the same storage.
    entry.frames = frames;
    auto texture = std::make_shared<Texture>(atlas, true, false);
    texture->allowAtlasCache();
    entry.texture.store(std::move(texture), std::memory_order_release);
    return true;
}

// Draws one frame with its tile at dest, and adds its light if a light view is given. Without a
// texture neither happens in this call.
void ThingType::draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase,
                     const Color& color, bool drawThings, LightView* lightView)
{
    if (m_null || m_animationPhases == 0)
        return;
    DrawPool* pool = g_drawPools.getCurrentPool();
    if (!pool)
        return;

    // Maps any phase into range, negative ones included: with 3 phases, -1 becomes (-1 + 3) % 3 =
    // 2.
    const int phase = ((animationPhase % m_animationPhases) + m_animationPhases) % m_animationPhases;
    TexturePtr texture;
    const PhaseTexture& entry = acquireTexture(phase, texture);
    const int64_t frameIndex =
        ((int64_t{layer} * m_numPatternZ + zPattern) * m_numPatternY + yPattern) * m_numPatternX + xPattern;
    // Things whose layers were merged have frames for layer 0 alone, so a higher layer falls out
    // of range here and draws nothing.
    if (!texture || frameIndex < 0 || static_cast<size_t>(frameIndex) >= entry.frames.size()) {
        pool->restoreOnceState();
        return;
    }

    const FrameRect& frame = entry.frames[static_cast<size_t>(frameIndex)];
    const int S = g_gameConfig.getSpriteSize();
    const float k = pool->getScaleFactor();
    // Edges are inclusive. An inverted box of a blank frame gives a size of 0 or less, which is
    // tested before drawing.
    const int vw = frame.visible.right() - frame.visible.left() + 1;
    const int vh = frame.visible.bottom() - frame.visible.top() + 1;
    const int sw = static_cast<int>(vw * k);
    const int sh = static_cast<int>(vh * k);
    // dest is the bottom right tile, so larger things extend left and up. Two tiles wide with S =
    // 32, an offset of 4, a displacement of 8 and scale 1 gives 4 - 8 - 32 = -36.
    const Point shift(static_cast<int>((frame.offset.x - m_displacement.x - (m_size.width() - 1) * S) * k),
                      static_cast<int>((frame.offset.y - m_displacement.y - (m_size.height() - 1) * S) * k));
    const Rect screen(dest + shift, Size(sw, sh));

    Color drawColor = color;
    const float opacity = getOpacity();
    // Replaces the alpha of the passed colour instead of multiplying it.
    if (opacity < 1.0f)
        drawColor.setAlpha(opacity);

    if (!drawThings || vw <= 0 || vh <= 0) {
        // Nothing to show (the light pass, or a fully transparent frame).
        pool->restoreOnceState();
    } else {
        const PainterShaderProgram* shader = pool->getCurrentState().shaderProgram;
        if (shader && shader->isUseFramebuffer()) {
            // A square of at least two tiles leaves room around the picture for shaders that draw
            // past its edges. A 1x1 thing with S = 32 and scale 1 gets 64 pixels, and its 32-pixel
            // picture starts at 16.
            const int n = static_cast<int>(std::max(m_size.width() * m_size.height(), 2) * S * k);
            const Point inside(static_cast<int>((n - sw) * 0.5f), static_cast<int>((n - sh) * 0.5f));
            g_drawPools.bindFrameBuffer(Size(n, n));
            g_drawPools.addTexturedRect(Rect(inside, Size(sw, sh)), texture, frame.visible, drawColor);
            // Moving back by the inner margin puts the picture where the direct path would have
            // drawn it.
            g_drawPools.releaseFrameBuffer(Rect(screen.topLeft() - inside, Size(n, n)));
            g_drawPools.resetShaderProgram();
        } else {
            g_drawPools.addTexturedRect(screen, texture, frame.visible, drawColor);
        }
    }

    if (lightView && hasLight()) {
        // The middle of the drawn rectangle in whole pixels: a left edge of 10 and a width of 32
        // give (20 - 1 + 32) / 2 = 25. This also runs when drawThings is false, which is why the
        // light pass needs the texture's frames too.
        lightView->addLightSource(Point((2 * screen.left() - 1 + sw) / 2, (2 * screen.top() - 1 + sh) / 2), m_light);
    }
}

// Measures from the first visible pixel to the end of the cell and returns the larger of both
// directions. It gives 0 while the texture is not available, so a 0 may change later. Unlike in
// draw, the phase is not wrapped: one out of range gives 0.
int ThingType::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    if (m_null)
        return 0;
    TexturePtr texture;
    const PhaseTexture& entry = acquireTexture(animationPhase, texture);
    if (!texture || entry.frames.empty())
        return 0;
    const int64_t wanted =
        ((int64_t{layer} * m_numPatternZ + zPattern) * m_numPatternY + yPattern) * m_numPatternX + xPattern;
    // An index out of range is moved to the nearest frame instead of being refused. The list is
    // known not to be empty here, so the upper bound is at least 0.
    const size_t index = static_cast<size_t>(std::clamp<int64_t>(wanted, 0, int64_t(entry.frames.size()) - 1));
    const FrameRect& frame = entry.frames[index];
    // For a cell of 64x64 pixels and an offset of (10, 20) this is max(54, 44) = 54. Blank space
    // to the right and below still counts.
    return std::max(frame.cell.right() - frame.cell.left() + 1 - frame.offset.x,
                    frame.cell.bottom() - frame.cell.top() + 1 - frame.offset.y);
}
