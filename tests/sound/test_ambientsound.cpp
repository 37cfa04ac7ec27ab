/*
 * Checks the looping ambient sounds that counted map items cause around the local player. The
 * fixture writes a small soundbank, loads it and puts a player on the map; tests then place or
 * take items, or move the player, and read the streams' counts and sources from g_sounds. Item
 * changes are reported to g_sounds and take effect at the next poll, while a one-step move updates
 * the counts at once and a larger one leaves a rebuild pending until the poll. The random walks
 * compare this step-by-step state with a full recount.
 */
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "core/clock.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/things/item.h"
#include "game/things/localplayer.h"
#include "game/things/thingtypemanager.h"
#include "sound/soundmanager.h"
#include "sound/sounds.pb.h"
#include "sound/soundtest.h"
#include "support/oggwriter.h"

namespace {

namespace pb = velmora::protobuf::sounds;

constexpr uint16_t Torch = 2000;
constexpr uint16_t Fountain = 2001;
constexpr uint16_t Plain = 2002;

// Object streams: 1 counts torches within 8 tiles (sound 5 from one item, 6 from
// three); 2 counts torches and fountains within 4 tiles (sound 7). The local player
// stands at (100, 100, 7).
class AmbientSoundTest : public soundtest::SoundTest
{
protected:
    // The base set-up comes first, since it opens the sound device and mounts the folder that
    // addFile writes into. The bank and its catalog must both be written before loadClientFiles
    // reads them.
    void SetUp() override
    {
        SoundTest::SetUp();
        g_sounds.setVersionQueries([] { return 1; }, [] { return 1412; });
        g_things.init();
        // Items 2000 to 2002 need entries in the type table, so it is grown to 2100, filled with
        // the null type.
        g_things.getThingTypes(ThingCategoryItem).resize(2100, g_things.getNullThingType());
        g_map.setupFloors();
        const std::string tone = testsupport::toneOgg(1, 44100, 400000);
        pb::Sounds bank;
        for (uint32_t id : {5u, 6u, 7u}) {
            pb::Sound* sound = bank.add_sound();
            sound->set_id(id);
            sound->set_filename("loop" + std::to_string(id) + ".ogg");
            addFile("sounds/1/loop" + std::to_string(id) + ".ogg", tone);
        }
        pb::AmbienceObjectStream* torches = bank.add_ambience_object_stream();
        torches->set_id(1);
        torches->add_counted_appearance_types(Torch);
        torches->set_max_sound_distance(8);
        // Each pair is a lowest count and its sound: two torches still play 5, the third switches
        // to 6. The count of 0 does not mean that sound 5 plays with no torch around; a stream
        // without counted items has no source.
        for (auto [count, sound] : {std::pair{0u, 5u}, std::pair{3u, 6u}}) {
            auto* effect = torches->add_sound_effects();
            effect->set_count(count);
            effect->set_looping_sound_id(sound);
        }
        pb::AmbienceObjectStream* near = bank.add_ambience_object_stream();
        near->set_id(2);
        near->add_counted_appearance_types(Torch);
        near->add_counted_appearance_types(Fountain);
        near->set_max_sound_distance(4);
        auto* effect = near->add_sound_effects();
        effect->set_count(0);
        effect->set_looping_sound_id(7);
        addFile("assets/bank.dat", bank.SerializeAsString());
        addFile("assets/catalog-sound.json", R"([{"type": "sounds", "file": "bank.dat"}])");
        ASSERT_TRUE(g_sounds.loadClientFiles("/assets/"));

        m_player = std::make_shared<LocalPlayer>();
        m_player->setPosition(Position(100, 100, 7));
        g_game.setLocalPlayer(m_player);
    }
    // The player and map are cleared while the sound manager still runs, and the base tear-down,
    // which terminates it, comes last.
    void TearDown() override
    {
        g_sounds.stopAll();
        g_game.setLocalPlayer(nullptr);
        g_map.clearSessionState();
        g_things.terminate();
        g_sounds.setVersionQueries(nullptr, nullptr);
        SoundTest::TearDown();
    }

    // Puts the item on the map first and then reports the tile, so that the tile already holds the
    // item when it is counted. The sources follow only after a poll.
    static ItemPtr place(uint16_t id, const Position& position)
    {
        const ItemPtr item = Item::create(id);
        g_map.addThing(item, position, -1);
        g_sounds.onMapTileChanged(position);
        return item;
    }
    static void take(const ItemPtr& item)
    {
        // Read before the removal, so that the report below names the tile the item has left.
        const Position position = item->getPosition();
        g_map.removeThing(item);
        g_sounds.onMapTileChanged(position);
    }
    // Null when the stream plays nothing, so a test can check for silence without a separate
    // lookup.
    static SoundSourcePtr sourceOf(uint32_t stream)
    {
        const auto& sources = g_sounds.getAmbientSources();
        const auto it = sources.find(stream);
        return it == sources.end() ? nullptr : it->second.source;
    }
    static uint32_t fileOf(uint32_t stream)
    {
        const auto& sources = g_sounds.getAmbientSources();
        const auto it = sources.find(stream);
        // No sound in these banks has id 0, so 0 can stand for no source.
        return it == sources.end() ? 0 : it->second.audioFileId;
    }

    // Places items of every kind within `spread` tiles, then walks and edits at
    // random; after every change the state equals a fresh full recount.
    void walkAndCompare(int spread)
    {
        // The fixed seed makes a failing round come up again when the same build is run again.
        std::mt19937 random(1234);
        std::uniform_int_distribution<int> offset(-spread, spread);
        std::uniform_int_distribution<int> kind(0, 2);
        std::vector<ItemPtr> items;
        // Runs parallel to items: entry i tells whether items[i] is on the map now. A removed item
        // keeps its slot until a new one is placed there.
        std::vector<bool> onMap;
        const uint16_t ids[] = {Torch, Fountain, Plain};
        for (int i = 0; i < 120; ++i) {
            items.push_back(place(ids[kind(random)], Position(100 + offset(random), 100 + offset(random), 7)));
            onMap.push_back(true);
        }
        // Runs the rebuild still pending from the set-up; otherwise the first one-step move would
        // find it pending and fail the check in the loop.
        pollCycle();

        struct Snapshot
        {
            // Total and nearest distance (equally near tiles may be met in another order).
            std::map<uint32_t, std::pair<int32_t, double>> states;
            // Keyed by x and y alone, which is enough because the whole walk stays on floor 7.
            std::map<uint32_t, std::map<std::pair<int32_t, int32_t>, int32_t>> positions;
            size_t tiles = 0;
            bool operator==(const Snapshot&) const = default;
        };
        const auto capture = [] {
            Snapshot s;
            for (const auto& [stream, state] : g_sounds.getAmbientStates())
                s.states[stream] = {state.total, state.nearestDistance};
            for (const auto& [stream, tiles] : g_sounds.getAmbientPositions())
                for (const auto& [position, count] : tiles)
                    s.positions[stream][{position.x, position.y}] = count;
            s.tiles = g_sounds.getAmbientTiles().size();
            return s;
        };

        std::uniform_int_distribution<int> step(-1, 1);
        // Four equally likely values, of which 0 edits an item: about one round in four is an
        // edit, the others are moves.
        std::uniform_int_distribution<int> action(0, 3);
        int compared = 0;
        for (int round = 0; round < 150; ++round) {
            if (action(random) == 0) {
                const size_t index = std::uniform_int_distribution<size_t>(0, items.size() - 1)(random);
                const Position centre = m_player->getPosition();
                if (onMap[index]) {
                    const Position at = items[index]->getPosition();
                    g_map.removeThing(items[index]);
                    g_sounds.onMapTileChanged(at);
                } else {
                    // Placed around where the player is now, not around the start, so that counted
                    // items stay in reach as the walk drifts away.
                    items[index] = place(ids[kind(random)], Position(centre.x + offset(random), centre.y + offset(random), 7));
                }
                onMap[index] = !onMap[index];
                // An edit needs the poll to take effect. The move branch has none, because a step
                // must update the counts by itself, and a poll could hide a rebuild that should
                // not be pending.
                pollCycle();
            } else {
                const Position now = m_player->getPosition();
                m_player->setPosition(Position(now.x + step(random), now.y + step(random), 7));
                ASSERT_FALSE(g_sounds.isAmbientRebuildPending()) << "a one-step move";
            }
            // Must be taken before rebuildAmbient, which recounts everything. Each round then goes
            // on from the recounted state, so a difference shows in the round that caused it and
            // is not carried along.
            const Snapshot incremental = capture();
            g_sounds.rebuildAmbient();
            const Snapshot rebuilt = capture();
            ASSERT_EQ(incremental.states, rebuilt.states) << "round " << round;
            ASSERT_EQ(incremental.positions, rebuilt.positions) << "round " << round;
            ASSERT_EQ(incremental.tiles, rebuilt.tiles) << "round " << round;
            compared += !rebuilt.states.empty();
        }
        // Two empty states are equal too, so this makes sure that more than 100 of the 150 rounds
        // had something to compare.
        EXPECT_GT(compared, 100) << "the walk kept counted items around";
    }

    std::shared_ptr<LocalPlayer> m_player;
};

TEST_F(AmbientSoundTest, ThresholdsNearestTileGainAndPan)
{
    pollCycle(); // the rebuild the soundbank asked for
    EXPECT_TRUE(g_sounds.isAmbientActive());
    EXPECT_TRUE(g_sounds.getAmbientSources().empty());

    const ItemPtr first = place(Torch, Position(103, 100, 7));
    pollCycle();
    ASSERT_TRUE(sourceOf(1));
    EXPECT_EQ(fileOf(1), 5u);
    EXPECT_NEAR(sourceOf(1)->getGain(), 0.625f, 1e-5);
    EXPECT_EQ(sourceOf(1)->getPosition(), TPoint<int>(0, 0)) << "pan 0.375 truncates";
    EXPECT_TRUE(sourceOf(1)->isLooping());
    EXPECT_EQ(sourceOf(1)->getChannel(), 2);
    ASSERT_TRUE(sourceOf(2)) << "a torch counts for both streams";
    EXPECT_EQ(fileOf(2), 7u);
    EXPECT_NEAR(sourceOf(2)->getGain(), 0.25f, 1e-5);

    const SoundSourcePtr loop5 = sourceOf(1);
    // Exactly 8 tiles away, which still counts for stream 1. That makes two torches, one short of
    // the second threshold, and the nearest is still the first one.
    place(Torch, Position(108, 100, 7));
    pollCycle();
    EXPECT_EQ(sourceOf(1), loop5) << "the same file is re-aimed, not restarted";
    const ItemPtr third = place(Torch, Position(98, 100, 7));
    pollCycle();
    EXPECT_EQ(fileOf(1), 6u) << "three items reach the second threshold";
    EXPECT_NEAR(sourceOf(1)->getGain(), 0.75f, 1e-5) << "nearest now 2 tiles away";
    EXPECT_NEAR(sourceOf(2)->getGain(), 0.5f, 1e-5);

    // The nearest item goes: the next nearest takes over; at the edge gain 0.1, pan 1.
    take(third);
    take(first);
    pollCycle();
    EXPECT_EQ(fileOf(1), 5u);
    EXPECT_NEAR(sourceOf(1)->getGain(), 0.1f, 1e-5);
    EXPECT_EQ(sourceOf(1)->getPosition(), TPoint<int>(1, 0));
    EXPECT_FALSE(sourceOf(2)) << "the torch at 8 tiles is beyond stream 2";

    const SoundDebugSnapshot snapshot = g_sounds.getDebugSnapshot();
    ASSERT_EQ(snapshot.items.size(), 1u);
    EXPECT_EQ(snapshot.items[0].itemId, Torch);
    // The effect id is that of the stream, 1; the sound it plays is in audioFileId.
    EXPECT_EQ(snapshot.items[0].effectId, 1u);
    EXPECT_EQ(snapshot.items[0].audioFileId, 5u);
    EXPECT_EQ(snapshot.items[0].fileName, "loop5.ogg");
    EXPECT_EQ(snapshot.items[0].distance, 8.0f);
    EXPECT_EQ(snapshot.items[0].position, Position(108, 100, 7));
    ASSERT_FALSE(snapshot.sources.empty());
    EXPECT_EQ(snapshot.sources[0].kind, "item-ambient");

    // The Ambient channel off stops every ambient source at the next update.
    g_sounds.getChannel(2)->setEnabled(false);
    // The plain item counts for no stream. Reporting the torch's tile again, though nothing on it
    // changed, gives the poll an ambient update to carry out.
    place(Plain, Position(101, 101, 7));
    g_sounds.onMapTileChanged(Position(108, 100, 7));
    pollCycle();
    EXPECT_TRUE(g_sounds.getAmbientSources().empty());
    g_sounds.getChannel(2)->setEnabled(true);
}

TEST_F(AmbientSoundTest, MovesChooseBetweenOneStepAndRebuild)
{
    place(Torch, Position(104, 100, 7));
    pollCycle();
    ASSERT_TRUE(g_sounds.isAmbientActive());
    // From (100, 100) both axes change by one, which is still a single step. The torch is then 3
    // tiles away in x and 1 in y, so the distance is the root of 9 + 1 = 10.
    m_player->setPosition(Position(101, 101, 7)); // diagonal: one step
    EXPECT_FALSE(g_sounds.isAmbientRebuildPending());
    EXPECT_EQ(g_sounds.getAmbientPlayerPosition(), Position(101, 101, 7));
    EXPECT_NEAR(g_sounds.getAmbientStates().at(1).nearestDistance, std::sqrt(10.0), 1e-9);
    m_player->setPosition(Position(103, 101, 7)); // two tiles
    EXPECT_TRUE(g_sounds.isAmbientRebuildPending());
    // Clears the pending rebuild, so that the next check sees only what the floor change asks for.
    pollCycle();
    m_player->setPosition(Position(103, 101, 6)); // floor change
    EXPECT_TRUE(g_sounds.isAmbientRebuildPending());
    pollCycle();
    // The torch is on floor 7 and the player now on floor 6, so the recount finds nothing.
    EXPECT_TRUE(g_sounds.getAmbientStates().empty());
    m_player->setPosition(Position());
    EXPECT_FALSE(g_sounds.isAmbientActive()) << "an invalid position resets everything";
}

// Random walks and item edits: after every change the incremental state equals a
// fresh full recount.
TEST_F(AmbientSoundTest, IncrementalStateEqualsAFreshRebuild)
{
    // Wider than the largest stream distance of 8, so items start on both sides of the edge and
    // cross it during the walk.
    walkAndCompare(12);
}

// The same with a wider radius whose streams' distances differ from the default one.
TEST_F(AmbientSoundTest, IncrementalStateEqualsAFreshRebuildAtAWiderRadius)
{
    pb::Sounds bank;
    pb::Sound* sound = bank.add_sound();
    sound->set_id(5);
    sound->set_filename("loop5.ogg");
    // The radius follows the larger distance, 13, while stream 2 must still leave out torches and
    // fountains beyond 5 tiles.
    for (auto [id, distance] : {std::pair{1u, 13u}, std::pair{2u, 5u}}) {
        pb::AmbienceObjectStream* stream = bank.add_ambience_object_stream();
        stream->set_id(id);
        stream->add_counted_appearance_types(Torch);
        if (id == 2)
            stream->add_counted_appearance_types(Fountain);
        stream->set_max_sound_distance(distance);
        // The count is not set and reads as 0, so sound 5 plays from the first counted item.
        auto* effect = stream->add_sound_effects();
        effect->set_looping_sound_id(5);
    }
    // Replaces the bank of the set-up; the catalog written there still names bank.dat, and the
    // file of sound 5 is in place already.
    addFile("assets/bank.dat", bank.SerializeAsString());
    ASSERT_TRUE(g_sounds.loadClientFiles("/assets/"));
    ASSERT_EQ(g_sounds.getAmbientRadius(), 13);
    walkAndCompare(18);
}

} // namespace

namespace {

// The player's predicted steps move the ambient counts at once; the server's
// confirmation of a shown step changes nothing more, and a step the server's
// description drops brings the counts back to where the player stands.
TEST_F(AmbientSoundTest, PredictedStepsMoveTheAmbientCounts)
{
    place(Torch, Position(104, 100, 7));
    pollCycle();
    ASSERT_TRUE(g_sounds.isAmbientActive());

    // The torch starts 4 tiles away and the shown step brings it to 3. There is no poll from here
    // to the end of the test, so the calls themselves must update the counts.
    m_player->preWalk(Vel::East);
    EXPECT_FALSE(g_sounds.isAmbientRebuildPending()) << "a one-step move";
    EXPECT_EQ(g_sounds.getAmbientPlayerPosition(), Position(101, 100, 7));
    EXPECT_NEAR(g_sounds.getAmbientStates().at(1).nearestDistance, 3.0, 1e-9);

    // The server moves the player onto the shown square, which confirms the step.
    m_player->setPosition(Position(101, 100, 7));
    m_player->walk(Position(100, 100, 7), Position(101, 100, 7));
    EXPECT_FALSE(m_player->isPreWalking());
    EXPECT_FALSE(g_sounds.isAmbientRebuildPending());
    EXPECT_EQ(g_sounds.getAmbientPlayerPosition(), Position(101, 100, 7));

    // A second step, to x = 102, which the server does not confirm. Dropping it must return the
    // player to the confirmed x = 101, 3 tiles from the torch, and not to the start at x = 100.
    m_player->preWalk(Vel::East);
    EXPECT_EQ(g_sounds.getAmbientPlayerPosition(), Position(102, 100, 7));
    // The server describes the player's square again: the predicted step goes.
    m_player->dropPreWalks();
    EXPECT_FALSE(g_sounds.isAmbientRebuildPending());
    EXPECT_EQ(g_sounds.getAmbientPlayerPosition(), Position(101, 100, 7));
    EXPECT_NEAR(g_sounds.getAmbientStates().at(1).nearestDistance, 3.0, 1e-9);
}

} // namespace
