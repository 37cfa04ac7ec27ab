/*
 * Decodes a record of the thing-type file into a type's flags, values, frame geometry and sprite
 * ids. The record is a plain byte sequence without field lengths, so attributes are read first and
 * frame groups second, and each read has to match the client version and features exactly or
 * everything after it is misread. Groups of different sizes are then padded to one common frame
 * size. The phase total found on the way fixes the number of texture entries, which are filled and
 * emptied later while the entries themselves stay.
 */
#include "game/things/thingtype.h"

#include <algorithm>

#include "core/clock.h"
#include "core/filestream.h"
#include "core/stdext/exception.h"
#include "game/session/game.h"

namespace {
// Game features that shape the thing-type file.
constexpr size_t FeatureSpritesU32 = 18;
constexpr size_t FeatureIdleAnimations = 59;
constexpr size_t FeatureFrameGroups = 71;
constexpr size_t FeatureNegativeOffset = 116;

enum FrameGroupType : uint8_t
{
    FrameGroupIdle = 0,
    FrameGroupMoving = 1
};
} // namespace

// Stamped with the current time, so a type not drawn yet counts as used at its creation rather
// than at clock zero.
ThingType::ThingType() : m_lastUse(g_clock.millis()) {}

int ThingType::getAnimationPhases() const
{
    // With an idle group of 1 phase and an animated moving group of 8, this answers 8 while the
    // stored total is 9.
    if (m_animator)
        return m_animator->getPhaseCount();
    return m_animationPhases;
}

int ThingType::getMeanPrice() const
{
    switch (m_id) {
    case 3043:
        return 10000;
    case 3031:
        return 1;
    case 3035:
        return 100;
    default:
        break;
    }
    if (m_npcData.empty())
        return 0;
    // Summed in 64 bits so that many high prices do not overflow; the division drops the fraction,
    // so 10 and 15 give 12.
    uint64_t sum = 0;
    for (const auto& npc : m_npcData)
        sum += npc.buyPrice;
    return static_cast<int>(sum / m_npcData.size());
}

void ThingType::setFlag(ThingFlag flag, bool on)
{
    // The one is widened to 64 bits before the shift because flag numbers go beyond 31, up to 52.
    if (on)
        m_flags |= uint64_t{1} << flag;
    else
        m_flags &= ~(uint64_t{1} << flag);
}

bool ThingType::hasTexture() const
{
    // A type without phases has no entry to look at, hence the empty check first. The acquire load
    // makes what was written before a releasing store of the texture visible here.
    return !m_phaseTextures.empty() && m_phaseTextures.front().texture.load(std::memory_order_acquire) != nullptr;
}

void ThingType::unload()
{
    // Only the texture pointers are cleared. The vector keeps its size and each entry its frames,
    // so references to entries stay valid.
    for (auto& phase : m_phaseTextures)
        phase.texture.store(nullptr, std::memory_order_release);
}

// Expects a fresh type: flags are added to those already set, and sprite ids are appended to the
// existing list. The id and category are set before the reading starts because the error messages
// use both and the group layout depends on the category.
void ThingType::loadFromDat(uint16_t id, ThingCategory category, FileStream& stream)
{
    m_null = false;
    m_id = id;
    m_category = category;
    readDatAttributes(stream);
    readDatFrameGroups(stream);
}

void ThingType::readDatAttributes(FileStream& stream)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    int count = 0;
    uint8_t lastAttr = 0;
    for (;;) {
        // Checked before the next code is read, so 254 codes followed by the terminator pass,
        // while a 255th code is still handled and the throw comes on the following turn.
        if (count > MaxAttributes)
            throw stdext::exception("corrupt data (id: {}, category: {}, count: {}, lastAttr: {})", m_id,
                                    static_cast<int>(m_category), count, static_cast<int>(lastAttr));
        const uint8_t code = stream.getU8();
        // Compared before translation, since the shift for some versions would turn 255 into 254,
        // the chargeable attribute.
        if (code == ThingAttrLast)
            return;
        ++count;
        const uint8_t attr = thingattr::translateDatAttr(code, clientVersion);
        lastAttr = attr;
        // An attribute without a flag bit has mask 0 and changes nothing here, though it may still
        // carry a value below.
        m_flags |= thingattr::flagMask(attr);

        // Each case must consume exactly the bytes its attribute carries, and the default case
        // consumes none. Many values are kept in 8 bits but stored in 16, so the full 16 are read
        // and then cut down.
        switch (attr) {
        case ThingAttrGround:
            m_groundSpeed = stream.getU16();
            break;
        case ThingAttrWritable:
        case ThingAttrWritableOnce:
            m_maxTextLength = stream.getU16();
            break;
        case ThingAttrLight:
            m_light.intensity = static_cast<uint8_t>(stream.getU16());
            m_light.color = static_cast<uint8_t>(stream.getU16());
            break;
        case ThingAttrDisplacement:
            // Older files carry no offset with this attribute, so nothing may be read for it.
            if (clientVersion < 755) {
                m_displacement = Point(8, 8);
            } else {
                const uint16_t x = stream.getU16();
                const uint16_t y = stream.getU16();
                // The same 16 bits read two ways: 65528 becomes -8 with the feature and stays
                // 65528 without it.
                if (g_game.getFeature(FeatureNegativeOffset))
                    m_displacement = Point(static_cast<int16_t>(x), static_cast<int16_t>(y));
                else
                    m_displacement = Point(x, y);
            }
            break;
        case ThingAttrElevation:
            m_elevation = static_cast<uint8_t>(stream.getU16());
            break;
        case ThingAttrMinimapColor:
            m_minimapColor = static_cast<uint8_t>(stream.getU16());
            break;
        case ThingAttrLensHelp:
            m_lensHelp = static_cast<uint8_t>(stream.getU16());
            break;
        case ThingAttrCloth:
            m_clothSlot = static_cast<uint8_t>(stream.getU16());
            break;
        case ThingAttrMarket:
            m_marketData.category = static_cast<uint8_t>(stream.getU16());
            m_marketData.tradeAs = stream.getU16();
            m_marketData.showAs = stream.getU16();
            m_marketData.name = stream.getString();
            m_marketData.restrictVocation = stream.getU16();
            m_marketData.requiredLevel = stream.getU16();
            break;
        case ThingAttrDefaultAction:
            m_defaultAction = static_cast<uint8_t>(stream.getU16());
            break;
        default:
            break;
        }
    }
}

void ThingType::readDatFrameGroups(FileStream& stream)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    const bool hasGroupTypes = m_category == ThingCategoryCreature && g_game.getFeature(FeatureFrameGroups);
    const bool readsAnimations = g_game.getFeature(FeatureIdleAnimations);
    const bool wideIds = g_game.getFeature(FeatureSpritesU32);
    // Without group types there is neither a count byte nor a type byte, and the record holds
    // exactly one group.
    const int groupCount = hasGroupTypes ? stream.getU8() : 1;

    struct Group
    {
        Size size;
        uint64_t spriteCount;
    };
    std::vector<Group> groups;
    groups.reserve(static_cast<size_t>(groupCount));
    m_animationPhases = 0;
    uint64_t totalSprites = 0;

    for (int i = 0; i < groupCount; ++i) {
        // A record without group types counts as idle, so its animation lands in the idle
        // animator, and getAnimationPhases falls back to the phase total.
        const uint8_t groupType = hasGroupTypes ? stream.getU8() : uint8_t{FrameGroupIdle};
        const uint8_t width = stream.getU8();
        const uint8_t height = stream.getU8();
        // Sprites are laid out per frame of width x height; an empty frame has no layout.
        if (width == 0 || height == 0)
            throw stdext::exception("a frame group has a width or height of 0 (id: {}, category: {})", m_id,
                                    static_cast<int>(m_category));
        // Size, layers and patterns are overwritten by each group, so the last group's values
        // remain; the size alone is corrected below when groups differ.
        m_size = Size(width, height);
        // The extra byte is present only for frames larger than one tile. The largest value over
        // the groups is kept.
        if (width > 1 || height > 1)
            m_realSize = std::max(m_realSize, stream.getU8());

        m_layers = stream.getU8();
        m_numPatternX = stream.getU8();
        m_numPatternY = stream.getU8();
        m_numPatternZ = clientVersion >= 755 ? stream.getU8() : 1;
        const uint8_t phases = stream.getU8();
        m_animationPhases = static_cast<uint8_t>(m_animationPhases + phases);

        // The animation data lies between the phase count and the sprite ids, so it has to be read
        // before them.
        if (phases > 1 && readsAnimations) {
            auto animation = std::make_unique<PhaseAnimation>();
            animation->readFromDat(phases, stream);
            // A group of another type has its animation read, to move the stream on, and then
            // dropped.
            if (groupType == FrameGroupMoving)
                m_animator = std::move(animation);
            else if (groupType == FrameGroupIdle)
                m_idleAnimator = std::move(animation);
        }

        // Up to 255^7 sprites: the product is taken in 64 bits before the limit check.
        const uint64_t count =
            uint64_t{width} * height * m_layers * m_numPatternX * m_numPatternY * m_numPatternZ * phases;
        totalSprites += count;
        // Checked before the resize below, so a corrupt record cannot ask for a huge list; exactly
        // 4096 sprites still pass.
        if (totalSprites > MaxSprites)
            throw stdext::exception("a thing type has more than 4096 sprites");
        groups.push_back({Size(width, height), count});

        // The ids of this group follow those of the groups before it, and the loop fills just the
        // new tail.
        const size_t first = m_spritesIndex.size();
        m_spritesIndex.resize(static_cast<size_t>(totalSprites));
        for (size_t s = first; s < m_spritesIndex.size(); ++s)
            m_spritesIndex[s] = wideIds ? stream.getU32() : stream.getU16();
    }

    if (groups.size() > 1) {
        const bool sameSize =
            std::all_of(groups.begin(), groups.end(), [&](const Group& g) { return g.size == groups.front().size; });
        // One frame size has to serve all groups, so it becomes the largest width and the largest
        // height, taken separately: groups of 1x2 and 2x1 give 2x2.
        if (!sameSize) {
            int width = 0;
            int height = 0;
            for (const auto& group : groups) {
                width = std::max(width, group.size.width());
                height = std::max(height, group.size.height());
            }
            m_size = Size(width, height);
            // The id count if every phase had the merged size. With 4 x patterns and one of
            // everything else, a 1x1 idle group of 1 phase and a 2x2 moving group of 2 phases hold
            // 4 + 32 = 36 ids, while 2 * 2 * 4 * 3 = 48 are expected, so the list is rebuilt.
            const uint64_t expected =
                uint64_t(width) * height * m_layers * m_numPatternX * m_numPatternY * m_numPatternZ * m_animationPhases;
            if (m_spritesIndex.size() != expected) {
                std::vector<uint32_t> rebuilt;
                size_t next = 0;
                for (const auto& group : groups) {
                    // A group that already has the merged size is copied unchanged.
                    if (group.size == m_size) {
                        rebuilt.insert(rebuilt.end(), m_spritesIndex.begin() + static_cast<long>(next),
                                       m_spritesIndex.begin() + static_cast<long>(next + group.spriteCount));
                        next += group.spriteCount;
                        continue;
                    }
                    const int groupWidth = group.size.width();
                    const int groupHeight = group.size.height();
                    // Counts frames over all layers, patterns and phases together; the idle group
                    // above has 4 / 1 = 4.
                    const uint64_t frames = group.spriteCount / (uint64_t(groupWidth) * groupHeight);
                    for (uint64_t f = 0; f < frames; ++f) {
                        for (int h = 0; h < height; ++h) {
                            for (int w = 0; w < width; ++w) {
                                // Ids are taken in their stored order, row by row, and cells
                                // outside the smaller frame get 0. Each 1x1 frame above becomes
                                // its id followed by three zeros, so 4 ids grow to 16 and the
                                // total reaches 48.
                                if (w < groupWidth && h < groupHeight)
                                    rebuilt.push_back(m_spritesIndex[next++]);
                                else
                                    rebuilt.push_back(0);
                            }
                        }
                    }
                }
                m_spritesIndex = std::move(rebuilt);
            }
        }
    }

    // Done last, when the phase total over all groups is final; each phase gets one entry, still
    // without a texture.
    m_phaseTextures.resize(m_animationPhases);
}
