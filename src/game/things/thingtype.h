#pragma once
// The type of a thing looked up by id and category: an item, a creature look, an
// effect or a missile, with its geometry, sprite ids, attribute flags and values.
// Filled once by a loader of the thing-type manager on the logic thread; read by the
// logic thread and the draw tasks, whose texture use is tracked here.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/point.h"
#include "core/rect.h"
#include "core/size.h"
#include "game/things/light.h"
#include "game/things/marketdata.h"
#include "game/things/phaseanimation.h"
#include "game/things/thingattr.h"
#include "graphics/texture.h"
#include "script/luaobject.h"

class FileStream;
class LightView;
class QXMLNode;

namespace velmora::protobuf::appearances {
class Appearance;
class AppearanceFlags;
} // namespace velmora::protobuf::appearances

// What a click on the thing does by default.
enum PLAYER_ACTION : uint8_t
{
    PLAYER_ACTION_NONE = 0,
    PLAYER_ACTION_LOOK = 1,
    PLAYER_ACTION_USE = 2,
    PLAYER_ACTION_OPEN = 3,
    PLAYER_ACTION_AUTOWALK_HIGHLIGHT = 4,
};

class ThingType : public LuaObject
{
public:
    // Where one frame lies in its phase's atlas, in atlas pixels: the cell kept for
    // it, the box of its pixels whose alpha is not 0 (inverted while the cell is
    // fully transparent) and the box's top-left relative to the cell's.
    struct FrameRect
    {
        Rect visible;
        Rect cell;
        Point offset;
    };

    // The atlas texture of one animation phase and its frames. The texture is
    // stored by the builder, read by the drawing threads and dropped by the garbage
    // collection, each atomically; the frames are written only before a texture is
    // stored and stay when it is dropped.
    struct PhaseTexture
    {
        PhaseTexture() = default;
        PhaseTexture(TexturePtr t) : texture(std::move(t)) {}
        PhaseTexture(const PhaseTexture& other) : texture(other.texture.load()), frames(other.frames) {}
        PhaseTexture& operator=(const PhaseTexture& other)
        {
            texture.store(other.texture.load());
            frames = other.frames;
            return *this;
        }

        std::atomic<TexturePtr> texture;
        std::vector<FrameRect> frames;
    };

    // The most sprites one type may hold over all its frame groups.
    static constexpr uint64_t MaxSprites = 4096;
    // At most this many attribute codes precede the terminator.
    static constexpr int MaxAttributes = 254;

    ThingType();

    // Fills the type from its record of the thing-type file (the stream in memory
    // mode, at the record's first byte). Throws stdext::exception or the stream's
    // error on a bad record.
    void loadFromDat(uint16_t id, ThingCategory category, FileStream& stream);

    // Fills the type from an appearance of the asset directory. Throws
    // stdext::exception when its frame groups hold more than MaxSprites sprites.
    void loadFromAppearance(uint16_t id, ThingCategory category,
                            const velmora::protobuf::appearances::Appearance& appearance);
    // Sets the flags and values the message carries; never clears a flag.
    void applyAppearanceFlags(const velmora::protobuf::appearances::AppearanceFlags& flags);
    // Applies the override nodes of one type node (opacity, image, full-ground).
    // Throws QXMLException on a value that does not convert.
    void loadFromQxml(const QXMLNode& node);

    // ---- Textures and drawing ----

    // The phase's atlas, or a shared empty entry while it is not built (which may
    // start a build: at once, or as one pool task for every phase). A caller that
    // builds at once and finds another thread building at once waits for that build
    // instead: drawing threads record their frames side by side, and one of them
    // must not lose the thing from its frame because another got to it first.
    const PhaseTexture& getTexture(int phase);
    // Builds one phase's atlas and texture unless it has one.
    void assembleTexture(int phase);
    // Draws one frame with its bottom-right tile's top-left at dest into the current
    // draw pool, and adds the type's light to the light view when one is given.
    void draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase,
              const Color& color, bool drawThings = true, LightView* lightView = nullptr);
    // The extent of a frame from its first visible pixel to its cell's bottom-right
    // corner; 0 while its texture is not available.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0);
    // Whether sprites are stored one per frame (the asset directory) rather than one
    // per tile (the thing-type file).
    static bool usesAppearanceSprites();
    // Texture builds running on the pool; a load waits for them to end.
    static int getRunningBuilds();
    static void waitForBuilds();
    // A sprite that cannot be fetched is tried again at every draw but reported
    // once per sprite id; new sprite data reports them afresh.
    static void forgetReportedSpriteFailures();

    bool isNull() const { return m_null; }
    uint16_t getId() const { return m_id; }
    ThingCategory getCategory() const { return m_category; }
    // 255 until known; set by the texture builder when still unknown.
    uint8_t getOpaque() const { return m_opaque.load(std::memory_order_relaxed); }
    void setOpaque(uint8_t opaque) { m_opaque.store(opaque, std::memory_order_relaxed); }

    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    uint8_t getRealSize() const { return m_realSize; }
    uint8_t getLayers() const { return m_layers; }
    uint8_t getNumPatternX() const { return m_numPatternX; }
    uint8_t getNumPatternY() const { return m_numPatternY; }
    uint8_t getNumPatternZ() const { return m_numPatternZ; }
    // The phase count of the moving group's animator when there is one, else the
    // animation phase total.
    int getAnimationPhases() const;
    uint8_t getAnimationPhaseTotal() const { return m_animationPhases; }
    PhaseAnimation* getAnimator() const { return m_animator.get(); }
    PhaseAnimation* getIdleAnimator() const { return m_idleAnimator.get(); }

    const Point& getDisplacement() const { return m_displacement; }
    int getDisplacementX() const { return m_displacement.x; }
    int getDisplacementY() const { return m_displacement.y; }
    uint8_t getElevation() const { return m_elevation; }
    uint16_t getGroundSpeed() const { return m_groundSpeed; }
    uint16_t getMaxTextLength() const { return m_maxTextLength; }
    uint8_t getMinimapColor() const { return m_minimapColor; }
    uint8_t getLensHelp() const { return m_lensHelp; }
    uint8_t getClothSlot() const { return m_clothSlot; }
    uint16_t getClassification() const { return m_classification; }
    const Light& getLight() const { return m_light; }
    PLAYER_ACTION getDefaultAction() const { return static_cast<PLAYER_ACTION>(m_defaultAction); }
    const MarketData& getMarketData() const { return m_marketData; }
    const std::vector<NPCData>& getNpcSaleData() const { return m_npcData; }
    // Fixed prices for three ids, else the mean of the NPC buy prices (0 without).
    int getMeanPrice() const;
    const std::vector<uint32_t>& getSprites() const { return m_spritesIndex; }
    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    uint32_t getCyclopediaType() const { return m_cyclopediaType; }
    uint32_t getProficiencyId() const { return m_proficiencyId; }
    uint32_t getWeaponType() const { return m_weaponType; }
    uint32_t getMinimumLevel() const { return m_minimumLevel; }
    uint32_t getImbueSlots() const { return m_imbueSlots; }
    const std::vector<uint32_t>& getRestrictVocation() const { return m_restrictVocation; }
    uint32_t getSkillWheelGemQualityId() const { return m_skillWheelGemQualityId; }
    uint32_t getSkillWheelGemVocationId() const { return m_skillWheelGemVocationId; }
    // Overrides, changed on the logic thread while pool builds may read them.
    float getOpacity() const { return m_opacity.load(std::memory_order_relaxed); }
    void setOpacity(float opacity) { m_opacity.store(opacity, std::memory_order_relaxed); }
    std::string getCustomImage() const;
    void setCustomImage(std::string path);
    uint64_t getFlags() const { return m_flags; }

    // Whether the attribute's flag bit is set; an attribute without a bit never is.
    bool hasAttribute(uint8_t attr) const { return (m_flags & thingattr::flagMask(attr)) != 0; }
    bool hasFlag(ThingFlag flag) const { return (m_flags >> flag) & 1; }
    void setFlag(ThingFlag flag, bool on);
    // true clears the not-pathable bit, false sets it.
    void setPathable(bool pathable) { setFlag(ThingFlagNotPathable, !pathable); }

    bool isGround() const { return hasFlag(ThingFlagGround); }
    bool isGroundBorder() const { return hasFlag(ThingFlagGroundBorder); }
    bool isOnBottom() const { return hasFlag(ThingFlagOnBottom); }
    bool isOnTop() const { return hasFlag(ThingFlagOnTop); }
    bool isContainer() const { return hasFlag(ThingFlagContainer); }
    bool isStackable() const { return hasFlag(ThingFlagStackable); }
    bool isForceUse() const { return hasFlag(ThingFlagForceUse); }
    bool isMultiUse() const { return hasFlag(ThingFlagMultiUse); }
    bool isWritable() const { return hasFlag(ThingFlagWritable); }
    bool isChargeable() const { return hasFlag(ThingFlagChargeable); }
    bool isWritableOnce() const { return hasFlag(ThingFlagWritableOnce); }
    bool isFluidContainer() const { return hasFlag(ThingFlagFluidContainer); }
    bool isSplash() const { return hasFlag(ThingFlagSplash); }
    bool isNotWalkable() const { return hasFlag(ThingFlagNotWalkable); }
    bool isNotMoveable() const { return hasFlag(ThingFlagNotMoveable); }
    bool blockProjectile() const { return hasFlag(ThingFlagBlockProjectile); }
    bool isNotPathable() const { return hasFlag(ThingFlagNotPathable); }
    bool isPickupable() const { return hasFlag(ThingFlagPickupable); }
    bool isHangable() const { return hasFlag(ThingFlagHangable); }
    bool isHookSouth() const { return hasFlag(ThingFlagHookSouth); }
    bool isHookEast() const { return hasFlag(ThingFlagHookEast); }
    bool isRotateable() const { return hasFlag(ThingFlagRotateable); }
    bool hasLight() const { return hasFlag(ThingFlagLight); }
    bool isDontHide() const { return hasFlag(ThingFlagDontHide); }
    bool isTranslucent() const { return hasFlag(ThingFlagTranslucent); }
    bool hasDisplacement() const { return hasFlag(ThingFlagDisplacement); }
    bool hasElevation() const { return hasFlag(ThingFlagElevation); }
    bool isLyingCorpse() const { return hasFlag(ThingFlagLyingCorpse); }
    bool isAnimateAlways() const { return hasFlag(ThingFlagAnimateAlways); }
    bool hasMiniMapColor() const { return hasFlag(ThingFlagMinimapColor); }
    bool hasLensHelp() const { return hasFlag(ThingFlagLensHelp); }
    bool isFullGround() const { return hasFlag(ThingFlagFullGround); }
    bool isIgnoreLook() const { return hasFlag(ThingFlagIgnoreLook); }
    bool isCloth() const { return hasFlag(ThingFlagCloth); }
    bool isMarketable() const { return hasFlag(ThingFlagMarket); }
    bool isUsable() const { return hasFlag(ThingFlagUsable); }
    bool isWrapable() const { return hasFlag(ThingFlagWrapable); }
    bool isUnwrapable() const { return hasFlag(ThingFlagUnwrapable); }
    bool hasWearOut() const { return hasFlag(ThingFlagWearOut); }
    bool hasClockExpire() const { return hasFlag(ThingFlagClockExpire); }
    bool hasExpire() const { return hasFlag(ThingFlagExpire); }
    bool hasExpireStop() const { return hasFlag(ThingFlagExpireStop); }
    bool isPodium() const { return hasFlag(ThingFlagPodium); }
    bool isTopEffect() const { return hasFlag(ThingFlagTopEffect); }
    bool isAmmo() const { return hasFlag(ThingFlagAmmo); }
    bool hasFloorChange() const { return hasFlag(ThingFlagFloorChange); }
    bool isDualWield() const { return hasFlag(ThingFlagDualWield); }
    bool hasSkillWheelGem() const { return hasFlag(ThingFlagSkillWheelGem); }

    std::vector<PhaseTexture>& getPhaseTextures() { return m_phaseTextures; }
    const std::vector<PhaseTexture>& getPhaseTextures() const { return m_phaseTextures; }
    // Whether the texture of phase 0 is built.
    bool hasTexture() const;
    // Drops the textures of every phase; they are built again when next drawn.
    void unload();
    // Who builds the textures now: nobody, a drawing thread, or a pool task.
    enum Building : uint8_t { NotBuilding = 0, BuildingHere = 1, BuildingOnPool = 2 };
    std::atomic<uint8_t>& getBuilding() { return m_building; }

    // Clock milliseconds of the last draw of this type.
    int64_t getLastTimeUsage() const { return m_lastUse.load(std::memory_order_relaxed); }
    void setLastTimeUsage(int64_t millis) { m_lastUse.store(millis, std::memory_order_relaxed); }

private:
    // getTexture, also handing out the texture read from the entry (null without).
    const PhaseTexture& acquireTexture(int phase, TexturePtr& texture);
    // One phase's atlas built into its entry; false when the build gave up. A
    // waiting build waits for a sprite stream another thread is reading instead of
    // giving up.
    bool buildPhase(int phase, bool waitForSprites);
    // assembleTexture, the caller choosing whether a busy sprite stream is waited for.
    void assemble(int phase, bool waitForSprites);
    // Reads the attribute list up to its terminator.
    void readDatAttributes(FileStream& stream);
    // Reads the frame groups after the attribute list.
    void readDatFrameGroups(FileStream& stream);

    ThingCategory m_category = ThingInvalidCategory;
    bool m_null = true;
    std::atomic<uint8_t> m_opaque{255};
    Size m_size{-1, -1};
    Point m_displacement{0, 0};
    PhaseAnimationPtr m_animator;
    PhaseAnimationPtr m_idleAnimator;
    uint8_t m_animationPhases = 0;
    uint8_t m_realSize = 0;
    uint8_t m_numPatternX = 0;
    uint8_t m_numPatternY = 0;
    uint8_t m_numPatternZ = 0;
    uint8_t m_layers = 0;
    uint8_t m_minimapColor = 0;
    uint8_t m_clothSlot = 0;
    uint8_t m_lensHelp = 0;
    uint8_t m_elevation = 0;
    uint8_t m_defaultAction = 0;
    uint16_t m_id = 0;
    uint16_t m_groundSpeed = 0;
    uint16_t m_maxTextLength = 0;
    uint16_t m_classification = 0;
    uint32_t m_cyclopediaType = 0;
    uint32_t m_proficiencyId = 0;
    uint32_t m_weaponType = 0;
    uint32_t m_minimumLevel = 0;
    uint32_t m_imbueSlots = 0;
    std::vector<uint32_t> m_restrictVocation;
    uint64_t m_flags = 0;
    MarketData m_marketData;
    std::vector<NPCData> m_npcData;
    Light m_light;
    std::atomic<float> m_opacity{1.0f};
    std::atomic<std::shared_ptr<const std::string>> m_customImage;
    std::vector<uint32_t> m_spritesIndex;
    std::vector<PhaseTexture> m_phaseTextures;
    std::atomic<uint8_t> m_building{NotBuilding};
    std::atomic<int64_t> m_lastUse;
    std::string m_name;
    std::string m_description;
    uint32_t m_skillWheelGemQualityId = 0;
    uint32_t m_skillWheelGemVocationId = 0;
};

using ThingTypePtr = std::shared_ptr<ThingType>;
