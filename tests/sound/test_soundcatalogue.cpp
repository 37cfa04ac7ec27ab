/*
 * Writes soundbanks and a JSON catalogue into the asset directory, loads them with
 * loadClientFiles() and checks what the lookups then return. The catalogue is read first; its
 * entries of type "sounds" name the banks, and a bank supplies audio file names, effects and
 * ambience streams. Tests therefore write both before they load. The protocol version matters
 * later, when a path is asked for or a sound is played.
 */
#include <string>

#include "sound/soundmanager.h"
#include "sound/sounds.pb.h"
#include "sound/soundtest.h"

namespace {

namespace pb = velmora::protobuf::sounds;

class SoundCatalogueTest : public soundtest::SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // The first query reads the member at each call, so a test changes the version by
        // assigning it, with no new registration.
        g_sounds.setVersionQueries([this] { return m_protocolVersion; }, [] { return 1412; });
    }
    void TearDown() override
    {
        // The query holds a pointer to this fixture and must be gone before the object is
        // destroyed.
        g_sounds.setVersionQueries(nullptr, nullptr);
        SoundTest::TearDown();
    }

    void writeBank(const std::string& name, const pb::Sounds& bank) { addFile("assets/" + name, bank.SerializeAsString()); }

    // Appends without looking for the id, so a test can give a bank two entries with the same id
    // and leave the choice to the loader.
    static void addSound(pb::Sounds& bank, uint32_t id, const std::string& file)
    {
        pb::Sound* sound = bank.add_sound();
        sound->set_id(id);
        sound->set_filename(file);
    }
    static pb::NumericSoundEffect* addEffect(pb::Sounds& bank, uint32_t id, pb::ENumericSoundType type)
    {
        pb::NumericSoundEffect* effect = bank.add_numeric_sound_effect();
        effect->set_id(id);
        effect->set_numeric_sound_type(type);
        return effect;
    }

    // 0 gives plain names without a /sounds/ directory.
    int m_protocolVersion = 0;
};

TEST_F(SoundCatalogueTest, SoundbanksFillTheCatalogueWithTheirRules)
{
    pb::Sounds first;
    addSound(first, 3, "three-old.ogg");
    addSound(first, 4, "four.ogg");
    addSound(first, 3, "three.ogg"); // the later name wins
    addEffect(first, 10, pb::NUMERIC_SOUND_TYPE_UI)->mutable_simple_sound_effect()->set_sound_id(4);
    addEffect(first, 10, pb::NUMERIC_SOUND_TYPE_PARTY); // the first effect wins
    auto* both = addEffect(first, 11, pb::NUMERIC_SOUND_TYPE_SPELL_ATTACK);
    both->mutable_simple_sound_effect()->set_sound_id(3);
    both->mutable_random_sound_effect()->add_random_sound_id(7);
    both->mutable_random_sound_effect()->add_random_sound_id(8);
    addEffect(first, 12, pb::NUMERIC_SOUND_TYPE_EVENT);
    pb::AmbienceObjectStream* stream = first.add_ambience_object_stream();
    stream->set_id(1);
    stream->add_counted_appearance_types(2000);
    stream->add_counted_appearance_types(2001);
    auto* loop = stream->add_sound_effects();
    loop->set_count(3);
    loop->set_looping_sound_id(4);
    // Appearance 2000 is in both streams and 2001 in the first alone, so the reverse lookup has to
    // return two streams for one and a single stream for the other.
    pb::AmbienceObjectStream* far = first.add_ambience_object_stream();
    far->set_id(2);
    far->add_counted_appearance_types(2000);
    far->set_max_sound_distance(4000000000u);
    writeBank("first.dat", first);
    // Entries of another type, and one whose type is a number, are skipped without spoiling the
    // load.
    addFile("assets/catalog-sound.json", R"([{"type": "appearances", "file": "x.dat"}, {"type": 5},
        {"type": "sounds", "file": "first.dat"}])");

    EXPECT_TRUE(g_sounds.loadClientFiles("/assets/"));
    EXPECT_EQ(g_sounds.getAudioFileNameById(3), "three.ogg");
    EXPECT_EQ(g_sounds.getAudioFileNameById(4), "four.ogg");
    EXPECT_EQ(g_sounds.getAudioFileNameById(99), "");
    EXPECT_EQ(g_sounds.getSoundEffectType(10), 12);
    EXPECT_EQ(g_sounds.getRandomSoundIds(10), (std::vector<uint32_t>{4}));
    EXPECT_EQ(g_sounds.getRandomSoundIds(11), (std::vector<uint32_t>{7, 8})) << "the random group only";
    EXPECT_TRUE(g_sounds.getRandomSoundIds(12).empty());
    EXPECT_TRUE(g_sounds.getRandomSoundIds(500).empty());
    EXPECT_EQ(g_sounds.getSoundEffectType(500), 0);

    const auto& streams = g_sounds.getAmbienceObjectStreams();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams.at(1).maxDistance, 8u) << "0 in the file means 8";
    EXPECT_EQ(streams.at(2).maxDistance, SoundManager::MaxAmbientDistanceLimit) << "a huge distance is cut";
    // The overall distance is the largest of all streams, here the cut one over 8.
    EXPECT_EQ(g_sounds.getMaxAmbientDistance(), SoundManager::MaxAmbientDistanceLimit);
    EXPECT_EQ(g_sounds.getStreamsForAppearance(2000), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(g_sounds.getStreamsForAppearance(2001), (std::vector<uint32_t>{1}));
    EXPECT_EQ(streams.at(1).effects.at(0).countThreshold, 3u);
    EXPECT_TRUE(g_sounds.isAmbientRebuildPending());

    // A second bank replaces effects and streams; audio file names accumulate.
    pb::Sounds second;
    addSound(second, 5, "five.ogg");
    addEffect(second, 20, pb::NUMERIC_SOUND_TYPE_EVENT);
    writeBank("second.dat", second);
    addFile("assets/catalog-sound.json", R"([{"type": "sounds", "file": "second.dat"}])");
    EXPECT_TRUE(g_sounds.loadClientFiles("/assets/"));
    EXPECT_EQ(g_sounds.getAudioFileNameById(3), "three.ogg");
    EXPECT_EQ(g_sounds.getAudioFileNameById(5), "five.ogg");
    EXPECT_EQ(g_sounds.getSoundEffectType(10), 0);
    EXPECT_EQ(g_sounds.getSoundEffectType(20), 11);
    EXPECT_TRUE(g_sounds.getAmbienceObjectStreams().empty());
    // Follows the streams: with none left it returns to 0 and does not keep the first bank's
    // limit.
    EXPECT_EQ(g_sounds.getMaxAmbientDistance(), 0u);
}

// A catalogue that parses but offers nothing usable is still a success, and so is one naming a
// bank that does not exist. The load fails when the text is not JSON, an entry is not an object,
// or the file of a "sounds" entry is not a string. A missing catalogue, tried last, fails too.
TEST_F(SoundCatalogueTest, CatalogueShapesAndFailures)
{
    struct Case
    {
        const char* json;
        bool result;
        // Start of the one warning expected, or null when the case makes no claim about the log.
        const char* warning;
    };
    const Case cases[] = {
        {"null", true, nullptr},
        {"[]", true, nullptr},
        {R"([{"type": "sounds"}])", true, nullptr},           // no file: skipped
        {R"([{"file": "bank.dat"}])", true, nullptr},         // no type: skipped
        {R"([{"type": "sounds", "file": 7}])", false, "Failed to load '/assets/' (Sounds): "},
        {R"([3])", false, "Failed to load '/assets/' (Sounds): "},
        {R"([{"type": "sounds", "file": "missing.dat"}])", true, nullptr},
        {"{not json", false, "Failed to load '/assets/' (Sounds): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        addFile("assets/catalog-sound.json", c.json);
        // Several cases expect the same text, so the count has to start afresh with each one.
        m_log.mark();
        EXPECT_EQ(g_sounds.loadClientFiles("/assets/"), c.result);
        if (c.warning) {
            EXPECT_EQ(m_log.count(c.warning, Fw::LogWarning), 1);
        }
    }
    EXPECT_FALSE(g_sounds.loadClientFiles("/nowhere/"));
}

// The good bank comes first, which shows that a later failure neither undoes it nor turns the
// whole load into a failure.
TEST_F(SoundCatalogueTest, BrokenSoundbankKeepsWhatWasLoaded)
{
    pb::Sounds bank;
    addSound(bank, 1, "one.ogg");
    addEffect(bank, 2, pb::NUMERIC_SOUND_TYPE_UI);
    writeBank("good.dat", bank);
    addFile("assets/bad.dat", std::string("\xff\xff\xff\xff garbage", 12));
    addFile("assets/empty.dat", "");
    addFile("assets/catalog-sound.json",
            R"([{"type": "sounds", "file": "good.dat"}, {"type": "sounds", "file": "bad.dat"},
                {"type": "sounds", "file": "empty.dat"}])");
    EXPECT_TRUE(g_sounds.loadClientFiles("/assets/"));
    EXPECT_EQ(m_log.count("Failed to load soundbank 'bad.dat': ", Fw::LogError), 1);
    EXPECT_EQ(m_log.count("Failed to load soundbank 'empty.dat': ", Fw::LogError), 1);
    EXPECT_EQ(g_sounds.getAudioFileNameById(1), "one.ogg");
    EXPECT_EQ(g_sounds.getSoundEffectType(2), 12);
}

// A name is refused when it starts with a slash, holds a backslash or a zero byte, or has ".." as
// a whole path part. Two dots inside a longer part are accepted, so "a..b/c.ogg" passes.
TEST_F(SoundCatalogueTest, FileNamesStayInsideTheAssetDirectory)
{
    for (const char* name : {"../secret.dat", "/etc/passwd", "a\\b.dat", "x/../../y.dat", ".."})
        EXPECT_FALSE(isSafeSoundFileName(name)) << name;
    // Built with a length because a view made from the bare literal would end at the zero byte and
    // test only "a".
    EXPECT_FALSE(isSafeSoundFileName(std::string_view("a\0b", 3)));
    for (const char* name : {"bank.dat", "sub/bank.dat", "..bank.dat", "a..b/c.ogg"})
        EXPECT_TRUE(isSafeSoundFileName(name)) << name;

    pb::Sounds bank;
    addSound(bank, 901, "../../outside.ogg");
    addSound(bank, 902, "inside.ogg");
    writeBank("bank.dat", bank);
    // A valid bank really lies at the refused path, so its absence cannot be what keeps it out.
    addFile("outside.dat", bank.SerializeAsString());
    addFile("assets/catalog-sound.json",
            R"([{"type": "sounds", "file": "../outside.dat"}, {"type": "sounds", "file": "bank.dat"}])");
    EXPECT_TRUE(g_sounds.loadClientFiles("/assets/"));
    EXPECT_EQ(m_log.count("Refused soundbank file name '../outside.dat'", Fw::LogError), 1);
    // Exactly one refusal also proves that the outside bank was not read: it holds the same entry,
    // and reading both would log the line twice.
    EXPECT_EQ(m_log.count("Refused sound file name '../../outside.ogg'", Fw::LogError), 1);
    EXPECT_EQ(g_sounds.getAudioFileNameById(901), "");
    EXPECT_EQ(g_sounds.getAudioFileNameById(902), "inside.ogg");
}

TEST_F(SoundCatalogueTest, SoundPathFollowsTheProtocolVersion)
{
    EXPECT_EQ(g_sounds.getSoundPath("a.ogg"), "a.ogg");
    m_protocolVersion = 1412;
    EXPECT_EQ(g_sounds.getSoundPath("a.ogg"), "/sounds/1412/a.ogg");
    m_protocolVersion = 1500;
    EXPECT_EQ(g_sounds.getSoundPath("a.ogg"), "/sounds/1500/a.ogg");
}

TEST_F(SoundCatalogueTest, InterfaceSoundsPlayOnTheirChannel)
{
    pb::Sounds bank;
    addSound(bank, 40, "click.ogg");
    auto* group = addEffect(bank, 41, pb::NUMERIC_SOUND_TYPE_UI);
    group->mutable_random_sound_effect()->add_random_sound_id(40);
    writeBank("bank.dat", bank);
    addFile("assets/catalog-sound.json", R"([{"type": "sounds", "file": "bank.dat"}])");
    ASSERT_TRUE(g_sounds.loadClientFiles("/assets/"));
    // Set after loading: the directory is added to the bare name when a sound is played.
    m_protocolVersion = 1412;
    g_sounds.playUISound(40);
    g_sounds.playUISound(41); // no file of its own: the first of its random group
    ASSERT_EQ(g_sounds.getSources().size(), 2u);
    for (const auto& source : g_sounds.getSources()) {
        EXPECT_EQ(source->getName(), "/sounds/1412/click.ogg");
        EXPECT_EQ(source->getChannel(), SoundManager::UIChannel);
    }
}

} // namespace
