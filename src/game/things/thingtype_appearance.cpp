// Thing types from the appearances of an asset directory, and the per-type
// overrides of a QXML document.
#include <algorithm>

#include "game/things/proto/appearances.pb.h"

#include "core/qxmlnode.h"
#include "core/stdext/exception.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spriteappearances.h"
#include "game/things/thingtype.h"

namespace appearances = velmora::protobuf::appearances;

namespace {
// While this feature is on, loadFromAppearance takes just the names and flags and leaves the
// sprite layout alone. It also changes how the market name is chosen.
constexpr size_t FeatureMixedAppearances = 100;
// Without this feature a proficiency in the message is ignored, and neither the id nor the flag is
// set.
constexpr size_t FeatureProficiencies = 135;

// The ITEM_CATEGORY number of a weapon family.
uint32_t weaponCategory(int weaponType)
{
    // Bow, crossbow and throwing weapons share one category, so the mapping cannot be turned back
    // into a weapon type.
    switch (weaponType) {
    case appearances::WEAPON_TYPE_SWORD:
        return 20;
    case appearances::WEAPON_TYPE_AXE:
        return 17;
    case appearances::WEAPON_TYPE_CLUB:
        return 18;
    case appearances::WEAPON_TYPE_FIST:
        return 27;
    case appearances::WEAPON_TYPE_BOW:
    case appearances::WEAPON_TYPE_CROSSBOW:
    case appearances::WEAPON_TYPE_THROW:
        return 19;
    case appearances::WEAPON_TYPE_WAND_ROD:
        return 21;
    default:
        // A weapon type with no case of its own ends up as 0 in m_weaponType.
        return 0;
    }
}

// Copies the animation message into a plain struct, so that PhaseAnimation gets its timings
// without the message. The phases keep the order of the message.
SpriteAnimationData toAnimationData(const appearances::SpriteAnimation& animation)
{
    SpriteAnimationData data;
    data.defaultStartPhase = animation.default_start_phase();
    data.synchronized = animation.synchronized();
    data.loopCount = animation.loop_count();
    // Without the field, loopType keeps the default of the struct instead of the default of the
    // message.
    if (animation.has_loop_type())
        data.loopType = animation.loop_type();
    data.phases.reserve(static_cast<size_t>(animation.sprite_phase_size()));
    for (const auto& phase : animation.sprite_phase())
        data.phases.push_back({phase.duration_min(), phase.duration_max()});
    return data;
}
} // namespace

// Returns a copy of the path, empty when none was ever set. buildPhase calls this, possibly on a
// pool thread, while another thread may be setting a new path.
std::string ThingType::getCustomImage() const
{
    // One load into a local pointer keeps the string alive while it is copied, even if
    // setCustomImage swaps in another one meanwhile.
    const auto path = m_customImage.load();
    return path ? *path : std::string();
}

// Swaps in a new immutable string instead of editing the old one, so concurrent readers see either
// path whole. A phase 0 texture that already exists is not touched: the path takes effect when
// phase 0 is next built. An empty path means that sprites are used.
void ThingType::setCustomImage(std::string path)
{
    m_customImage.store(std::make_shared<const std::string>(std::move(path)));
}

// Turns the flags of the message into flag bits and fields. Bits are set here but not cleared, so
// a flag that is missing leaves its bit as it was. Sale data and vocation limits are appended to
// their lists, so a second call on the same object adds them again.
void ThingType::applyAppearanceFlags(const appearances::AppearanceFlags& flags)
{
    const auto set = [this](ThingFlag flag) { setFlag(flag, true); };
    // For plain boolean fields an explicit false has the same effect as a missing field.
    const auto setWhen = [&](bool has, bool value, ThingFlag flag) {
        if (has && value)
            set(flag);
    };

    // The presence of the bank makes the thing a ground, even with a speed of 0. The speed keeps
    // its low 16 bits: 65536 would become 0.
    if (flags.has_bank()) {
        m_groundSpeed = static_cast<uint16_t>(flags.bank().waypoints());
        set(ThingFlagGround);
    }
    setWhen(flags.has_clip(), flags.clip(), ThingFlagGroundBorder);
    if (flags.has_bottom())
        set(ThingFlagOnBottom);
    if (flags.has_top())
        set(ThingFlagOnTop);
    setWhen(flags.has_container(), flags.container(), ThingFlagContainer);
    setWhen(flags.has_cumulative(), flags.cumulative(), ThingFlagStackable);
    setWhen(flags.has_usable(), flags.usable(), ThingFlagUsable);
    setWhen(flags.has_forceuse(), flags.forceuse(), ThingFlagForceUse);
    setWhen(flags.has_multiuse(), flags.multiuse(), ThingFlagMultiUse);
    // Both kinds of writable thing share m_maxTextLength. When a message has both, write_once is
    // read later and its length stays.
    if (flags.has_write()) {
        set(ThingFlagWritable);
        m_maxTextLength = static_cast<uint16_t>(flags.write().max_text_length());
    }
    if (flags.has_write_once()) {
        set(ThingFlagWritableOnce);
        m_maxTextLength = static_cast<uint16_t>(flags.write_once().max_text_length_once());
    }
    setWhen(flags.has_liquidpool(), flags.liquidpool(), ThingFlagSplash);
    setWhen(flags.has_unpass(), flags.unpass(), ThingFlagNotWalkable);
    setWhen(flags.has_unmove(), flags.unmove(), ThingFlagNotMoveable);
    setWhen(flags.has_unsight(), flags.unsight(), ThingFlagBlockProjectile);
    setWhen(flags.has_avoid(), flags.avoid(), ThingFlagNotPathable);
    setWhen(flags.has_take(), flags.take(), ThingFlagPickupable);
    setWhen(flags.has_liquidcontainer(), flags.liquidcontainer(), ThingFlagFluidContainer);
    setWhen(flags.has_hang(), flags.hang(), ThingFlagHangable);
    if (flags.has_hook()) {
        const auto& hook = flags.hook();
        // The stored value decides the side, not the field it came from: a south field holding
        // HOOK_TYPE_EAST sets the east flag. Both fields go through the same test, so one thing
        // can get both flags.
        for (const auto& [present, value] : {std::pair{hook.has_south(), static_cast<int>(hook.south())},
                                             std::pair{hook.has_east(), static_cast<int>(hook.east())}}) {
            if (!present)
                continue;
            if (value == appearances::HOOK_TYPE_SOUTH)
                set(ThingFlagHookSouth);
            else if (value == appearances::HOOK_TYPE_EAST)
                set(ThingFlagHookEast);
        }
    }
    setWhen(flags.has_rotate(), flags.rotate(), ThingFlagRotateable);
    if (flags.has_light()) {
        set(ThingFlagLight);
        // Brightness and colour keep their low 8 bits, so a brightness of 300 would be stored as
        // 44.
        m_light.intensity = static_cast<uint8_t>(flags.light().brightness());
        m_light.color = static_cast<uint8_t>(flags.light().color());
    }
    setWhen(flags.has_dont_hide(), flags.dont_hide(), ThingFlagDontHide);
    setWhen(flags.has_translucent(), flags.translucent(), ThingFlagTranslucent);
    // The shift is in pixels before scaling. draw subtracts it, so positive values move the
    // picture left and up.
    if (flags.has_shift()) {
        m_displacement = Point(static_cast<int>(flags.shift().x()), static_cast<int>(flags.shift().y()));
        set(ThingFlagDisplacement);
    }
    if (flags.has_height()) {
        m_elevation = static_cast<uint8_t>(flags.height().elevation());
        set(ThingFlagElevation);
    }
    setWhen(flags.has_lying_object(), flags.lying_object(), ThingFlagLyingCorpse);
    setWhen(flags.has_animate_always(), flags.animate_always(), ThingFlagAnimateAlways);
    if (flags.has_automap()) {
        m_minimapColor = static_cast<uint8_t>(flags.automap().color());
        set(ThingFlagMinimapColor);
    }
    if (flags.has_lenshelp()) {
        m_lensHelp = static_cast<uint8_t>(flags.lenshelp().id());
        set(ThingFlagLensHelp);
    }
    setWhen(flags.has_fullbank(), flags.fullbank(), ThingFlagFullGround);
    setWhen(flags.has_ignore_look(), flags.ignore_look(), ThingFlagIgnoreLook);
    if (flags.has_clothes()) {
        m_clothSlot = static_cast<uint8_t>(flags.clothes().slot());
        set(ThingFlagCloth);
    }
    // No flag goes with this value, so m_defaultAction is the sole trace of it.
    if (flags.has_default_action())
        m_defaultAction = static_cast<uint8_t>(flags.default_action().action());
    if (flags.has_market()) {
        const auto& market = flags.market();
        m_marketData.category = static_cast<uint8_t>(market.category());
        m_marketData.tradeAs = static_cast<uint16_t>(market.trade_as_object_id());
        m_marketData.showAs = static_cast<uint16_t>(market.show_as_object_id());
        m_marketData.requiredLevel = static_cast<uint16_t>(market.minimum_level());
        // Packs the professions into a bit mask, with profession n in bit n - 1. Professions 1 and
        // 4 give 1 | 8 = 9.
        uint32_t vocations = 0;
        for (const int profession : market.restrict_to_profession()) {
            // Numbers outside 1 to 16 have no bit in the 16-bit mask and are skipped. The test
            // also keeps the shift from getting a negative count.
            if (profession >= 1 && profession <= 16)
                vocations |= 1u << (profession - 1);
        }
        m_marketData.restrictVocation = static_cast<uint16_t>(m_marketData.restrictVocation | vocations);
        // Without mixed appearances the market shows the thing's own name, so m_name must be set
        // before this method runs. With them, a market name already present is kept, and the one
        // in the message just fills an empty one.
        if (!g_game.getFeature(FeatureMixedAppearances))
            m_marketData.name = m_name;
        else if (m_marketData.name.empty() && !market.name().empty())
            m_marketData.name = market.name();
        set(ThingFlagMarket);
    }
    setWhen(flags.has_wrap(), flags.wrap(), ThingFlagWrapable);
    setWhen(flags.has_unwrap(), flags.unwrap(), ThingFlagUnwrapable);
    setWhen(flags.has_topeffect(), flags.topeffect(), ThingFlagTopEffect);
    for (const auto& npc : flags.npcsaledata()) {
        m_npcData.push_back({npc.name(), npc.location(), npc.sale_price(), npc.buy_price(),
                             npc.currency_object_type_id(), npc.currency_quest_flag_display_name()});
    }
    // One flag covers the whole list, and it is set after the entries are in place.
    if (flags.npcsaledata_size() > 0)
        set(ThingFlagNpcSaleData);
    if (flags.has_cyclopediaitem())
        m_cyclopediaType = flags.cyclopediaitem().cyclopedia_type();
    setWhen(flags.has_ammo(), flags.ammo(), ThingFlagAmmo);
    setWhen(flags.has_show_off_socket(), flags.show_off_socket(), ThingFlagPodium);
    if (flags.has_upgradeclassification())
        m_classification = static_cast<uint16_t>(flags.upgradeclassification().upgrade_classification());
    setWhen(flags.has_wearout(), flags.wearout(), ThingFlagWearOut);
    setWhen(flags.has_clockexpire(), flags.clockexpire(), ThingFlagClockExpire);
    setWhen(flags.has_expire(), flags.expire(), ThingFlagExpire);
    setWhen(flags.has_expirestop(), flags.expirestop(), ThingFlagExpireStop);
    setWhen(flags.has_deco_kit(), flags.deco_kit(), ThingFlagDecoKit);
    if (flags.has_skillwheel_gem()) {
        m_skillWheelGemQualityId = flags.skillwheel_gem().gem_quality_id();
        m_skillWheelGemVocationId = flags.skillwheel_gem().vocation_id();
        set(ThingFlagSkillWheelGem);
    }
    setWhen(flags.has_dual_wielding(), flags.dual_wielding(), ThingFlagDualWield);
    if (flags.has_imbueable()) {
        m_imbueSlots = flags.imbueable().slot_count();
        set(ThingFlagImbueable);
    }
    // Both conditions are needed, so code that tests the flag need not ask for the feature again.
    if (flags.has_proficiency() && g_game.getFeature(FeatureProficiencies)) {
        m_proficiencyId = flags.proficiency().proficiency_id();
        set(ThingFlagWeaponProficiency);
    }
    // These vocations stay a list of plain numbers, unlike the market restriction above, which is
    // a bit mask.
    for (const int vocation : flags.restrict_to_vocation())
        m_restrictVocation.push_back(static_cast<uint32_t>(vocation));
    if (flags.has_minimum_level())
        m_minimumLevel = flags.minimum_level();
    // m_weaponType holds the category number and not the enum of the message: a sword is stored as
    // 20.
    if (flags.has_weapon_type())
        m_weaponType = weaponCategory(flags.weapon_type());
}

// Fills the type from one message: identity first, then flags, then the sprite layout that
// buildPhase reads. The frame groups are laid end to end in m_spritesIndex, and their phases are
// numbered through, so later code sees one long animation. Exceeding a limit throws and leaves the
// handling to the caller.
void ThingType::loadFromAppearance(uint16_t id, ThingCategory category, const appearances::Appearance& appearance)
{
    m_null = false;
    m_id = id;
    m_category = category;
    // The name has to come before applyAppearanceFlags, which may copy it into the market data.
    m_name = appearance.name();
    m_description = appearance.description();
    applyAppearanceFlags(appearance.flags());

    // The sprite layout, the animators and m_phaseTextures stay as they were in this case.
    if (g_game.getFeature(FeatureMixedAppearances))
        return;

    // At least 1, because sheet sizes are divided by it below.
    const int spriteSize = std::max<int>(1, g_gameConfig.getSpriteSize());
    struct Group
    {
        size_t start;
        uint32_t x, y, z, layers, phases;
    };
    // Remembers where the sprites of a group start and the counts they were stored with, in case
    // the groups must be brought to a common layout afterwards.
    std::vector<Group> groups;
    groups.reserve(static_cast<size_t>(appearance.frame_group_size()));
    // The groups add to this count, so it has to start from 0 on a repeated load.
    m_animationPhases = 0;
    uint64_t total = 0;

    for (const auto& group : appearance.frame_group()) {
        const auto& info = group.sprite_info();
        // Counts are kept in 8 bits; a count of 0 counts as 1, so that every group
        // has at least one frame.
        const auto count8 = [](uint32_t value) { return std::max<uint8_t>(1, static_cast<uint8_t>(value)); };
        // The cast comes before the maximum: 300 becomes 44, and 256 becomes 0 and then 1. These
        // fields are overwritten by each group, which is harmless because groups that differ are
        // given common counts after the loop.
        m_numPatternX = count8(info.pattern_width());
        m_numPatternY = count8(info.pattern_height());
        m_numPatternZ = count8(info.pattern_depth());
        m_layers = count8(info.layers());
        setOpaque(info.is_opaque() ? 1 : 0);

        const auto& animation = info.animation();
        // A group without an animation still occupies one phase.
        const uint32_t phases = static_cast<uint32_t>(std::max(1, animation.sprite_phase_size()));
        // The sum is checked in 32 bits before it is narrowed: 200 phases plus 56 more throws,
        // where the 8-bit field would wrap to 0.
        if (m_animationPhases + phases > 255)
            throw stdext::exception("a thing type has more than 255 animation phases");
        m_animationPhases = static_cast<uint8_t>(m_animationPhases + phases);

        // The first sprite stands for the whole group when the size is measured. Without one, or
        // without its sheet, m_size keeps its value.
        const uint32_t firstSprite = info.sprite_id_size() > 0 ? info.sprite_id(0) : 0;
        if (firstSprite != 0) {
            bool loading = false;
            if (const auto sheet = g_spriteAppearances.findSheet(static_cast<int32_t>(firstSprite), loading, false)) {
                const Size pixels = sheet->getSpriteSize();
                // Converts pixels to tiles: sprites of 64x32 pixels with a sprite size of 32 give
                // 2x1.
                m_size = Size(pixels.width() / spriteSize, pixels.height() / spriteSize);
            }
        }

        // A single phase has nothing to animate. The moving group fills m_animator and the idle or
        // initial group fills m_idleAnimator; an animator of another kind of group is dropped
        // here.
        if (animation.sprite_phase_size() >= 2) {
            auto animator = std::make_unique<PhaseAnimation>();
            animator->readFromAppearance(toAnimationData(animation));
            if (group.fixed_frame_group() == appearances::FIXED_FRAME_GROUP_OUTFIT_MOVING)
                m_animator = std::move(animator);
            else if (group.fixed_frame_group() == appearances::FIXED_FRAME_GROUP_OUTFIT_IDLE ||
                     group.fixed_frame_group() == appearances::FIXED_FRAME_GROUP_OBJECT_INITIAL)
                m_idleAnimator = std::move(animator);
        }

        // The counts as stored (8 bits each); the product is taken in 64 bits.
        const uint64_t count =
            uint64_t{m_numPatternX} * m_numPatternY * m_layers * m_numPatternZ * phases;
        // The sprites of this group follow those of the groups before it. With 8 frames in the
        // first group and 64 in the second, the starts are 0 and 8 and the total is 72.
        const size_t start = static_cast<size_t>(total);
        total += count;
        // Checked before the resize, so a message with huge counts cannot cause a huge allocation.
        if (total > MaxSprites)
            throw stdext::exception("a thing type has more than 4096 sprites");
        // A group listing more ids than frames keeps what fits; fewer are padded with 0.
        m_spritesIndex.resize(static_cast<size_t>(total), 0);
        const size_t listed = std::min<size_t>(static_cast<size_t>(info.sprite_id_size()), static_cast<size_t>(count));
        for (size_t i = 0; i < listed; ++i)
            m_spritesIndex[start + i] = info.sprite_id(static_cast<int>(i));
        groups.push_back({start, m_numPatternX, m_numPatternY, m_numPatternZ, m_layers, phases});
    }

    // buildPhase computes sprite positions with one set of counts for all phases. Groups with
    // different counts are therefore rewritten to the largest count in each dimension.
    if (groups.size() >= 2) {
        uint32_t X = 1, Y = 1, Z = 1, L = 1;
        for (const auto& g : groups) {
            X = std::max(X, g.x);
            Y = std::max(Y, g.y);
            Z = std::max(Z, g.z);
            L = std::max(L, g.layers);
        }
        const bool differs = std::any_of(groups.begin(), groups.end(), [&](const Group& g) {
            return g.x != X || g.y != Y || g.z != Z || g.layers != L;
        });
        if (differs) {
            // The common layout can be much larger than the stored one, so the limit is checked
            // again. A group of 4 columns and 1 phase and one of 2 layers and 8 phases hold 4 + 16
            // = 20 sprites, but need 4 * 2 * 9 = 72.
            const uint64_t rebuiltCount = uint64_t{X} * Y * Z * L * m_animationPhases;
            if (rebuiltCount > MaxSprites)
                throw stdext::exception("a thing type has more than 4096 sprites");
            std::vector<uint32_t> rebuilt;
            rebuilt.reserve(static_cast<size_t>(rebuiltCount));
            for (const auto& g : groups) {
                // A group with a count of 0 repeats as if it had one of each.
                const uint64_t gx = std::max(1u, g.x), gy = std::max(1u, g.y), gz = std::max(1u, g.z),
                               gl = std::max(1u, g.layers);
                // The nesting order is the storage order: layers change fastest, then x, y, z and
                // the phase. It must match the index formula in buildPhase.
                for (uint64_t ph = 0; ph < g.phases; ++ph)
                    for (uint64_t z = 0; z < Z; ++z)
                        for (uint64_t y = 0; y < Y; ++y)
                            for (uint64_t x = 0; x < X; ++x)
                                for (uint64_t l = 0; l < L; ++l) {
                                    // A position past the group's own counts repeats its last one.
                                    // With start 8, 2 layers and a count of 1 in x, y and z, the
                                    // sprite for x 3, layer 1, phase 2 is at 8 + 1 + 2 * (0 + 2) =
                                    // 13, the same as for x 0.
                                    const uint64_t at =
                                        g.start + std::min(l, gl - 1) +
                                        gl * (std::min(x, gx - 1) +
                                              gx * (std::min(y, gy - 1) + gy * (std::min(z, gz - 1) + gz * ph)));
                                    rebuilt.push_back(at < m_spritesIndex.size() ? m_spritesIndex[at] : 0);
                                }
            }
            // Replaced after all groups are copied, because the loops above still read the old
            // list.
            m_spritesIndex = std::move(rebuilt);
            // The maxima come from 8-bit counts, so these casts lose nothing.
            m_numPatternX = static_cast<uint8_t>(X);
            m_numPatternY = static_cast<uint8_t>(Y);
            m_numPatternZ = static_cast<uint8_t>(Z);
            m_layers = static_cast<uint8_t>(L);
        }
    }

    // One slot per phase over all groups. acquireTexture uses this size as its range check and
    // fills the slots on demand.
    m_phaseTextures.resize(m_animationPhases);
}

// Applies the overrides found among the direct children of the node. Unknown tags are skipped,
// settings without a tag keep their value, and of repeated tags the last one wins.
void ThingType::loadFromQxml(const QXMLNode& node)
{
    for (const auto& child : node.children()) {
        const std::string& tag = child->tag();
        if (tag == "opacity") {
            // draw reads the opacity on each call, while buildPhase uses it to mark the atlas as
            // transparent.
            setOpacity(child->value<float>());
        } else if (tag == "image") {
            setCustomImage(child->value());
        } else if (tag == "full-ground") {
            // "true" clears the full-ground bit and "false" sets it, as the override
            // files in use expect.
            setFlag(ThingFlagFullGround, !child->value<bool>());
        }
    }
}
