// The settings document and further settings documents of the config manager.
#include <gtest/gtest.h>

#include "core/configmanager.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::lastLogLine;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Compared with the whole last log line after both loadSettings("") and load(""), so the two must
// log exactly this text.
constexpr const char* NoFileName = "Must provide a configuration file to load.";

// Uses the layout of a work directory plus a writable, searchable user directory, but drives its
// own manager instead of g_configs. init() is left to the tests, because some check the state
// before it and one must write config.ini first.
class ConfigManagerTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        writeFile(m_root / "work/init.lua", "");
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua", {(m_root / "work").generic_string() + "/"}));
        fs::create_directories(m_root / "user");
        ASSERT_TRUE(g_resources.setWriteDir((m_root / "user").generic_string() + "/"));
        ASSERT_TRUE(g_resources.addSearchPath((m_root / "user").generic_string() + "/", true));
    }

    void TearDown() override
    {
        // Must come before the base tear-down, because terminate() may still save the settings
        // into the user directory. It also runs after tests that have already called terminate()
        // or never called init(), so it has to bear both.
        m_configs.terminate();
        VirtualFileSystemTest::TearDown();
    }

    fs::path userFile(const std::string& name) const { return m_root / "user" / name; }

    // A manager of its own per test, so that no test sees another's documents.
    ConfigManager m_configs;
};

// Reads the global manager without a fixture, so it holds only while nothing earlier in the same
// process has initialised or changed g_configs.
TEST(ConfigManagerGlobal, StartsWithoutDocumentsAndWithBuiltInStartupValues)
{
    EXPECT_FALSE(g_configs.getSettings());
    EXPECT_TRUE(g_configs.getConfigs().empty());
    EXPECT_EQ(g_configs.getMaxAtlasSize(), 8192);
    EXPECT_EQ(g_configs.getMapAtlasSize(), 0);
    EXPECT_EQ(g_configs.getForegroundAtlasSize(), 2048);
    for (const std::string& font : g_configs.getStartupConfig().fonts)
        EXPECT_EQ(font, "");
}

// config.ini belongs in the work directory and must exist before init(), which reads it. The value
// 4096 shows that the file overrides the built-in maximum of 8192.
TEST_F(ConfigManagerTest, InitGivesAnEmptySettingsDocumentAndReadsConfigIni)
{
    writeFile(m_root / "work/config.ini", "[graphics]\nmaxAtlasSize = 4096\n[font]\nwidget = verdana\n");
    m_configs.init();
    const ConfigPtr settings = m_configs.getSettings();
    ASSERT_TRUE(settings);
    // init() creates the settings document without a name. It has no file to go to until
    // loadSettings supplies one.
    EXPECT_EQ(settings->getFileName(), "");
    EXPECT_EQ(settings->getDocument()->size(), 0u);
    EXPECT_EQ(m_configs.getMaxAtlasSize(), 4096);
    EXPECT_EQ(m_configs.getStartupConfig().font(StartupConfig::WidgetFont), "verdana");
}

TEST_F(ConfigManagerTest, LoadSettings)
{
    EXPECT_EQ(m_configs.loadSettings("/s.qxml"), nullptr); // before init: no settings document
    m_configs.init();
    // The pointer is taken once and compared later: loadSettings fills this same object instead of
    // making a new one, so code that holds it sees the loaded values.
    const ConfigPtr settings = m_configs.getSettings();

    EXPECT_EQ(m_configs.loadSettings(""), nullptr);
    EXPECT_EQ(lastLogLine(), NoFileName);

    // Null means that the file was not read, not that the call had no effect: the name is taken
    // over all the same.
    EXPECT_EQ(m_configs.loadSettings("/settings.qxml"), nullptr);
    EXPECT_EQ(settings->getFileName(), "/settings.qxml"); // kept for the save at exit

    writeFile(userFile("settings.qxml"), "volume: 80\n");
    EXPECT_EQ(m_configs.loadSettings("/settings.qxml"), settings);
    EXPECT_EQ(settings->getValue("volume"), "80");
    EXPECT_TRUE(m_configs.getConfigs().empty()); // the settings document is not one of the list
}

// Documents are kept by file name. Unlike loadSettings, a load that fails here leaves nothing
// behind, so the list stays empty after the missing file.
TEST_F(ConfigManagerTest, LoadReturnsTheSameDocumentAndUnloadForgetsIt)
{
    EXPECT_EQ(m_configs.load(""), nullptr);
    EXPECT_EQ(lastLogLine(), NoFileName);
    EXPECT_EQ(m_configs.load("/missing.qxml"), nullptr);
    EXPECT_TRUE(m_configs.getConfigs().empty());

    writeFile(userFile("a.qxml"), "k: 1\n");
    const ConfigPtr first = m_configs.load("/a.qxml");
    ASSERT_TRUE(first);
    // A repeated load hands back the document already held, and the list does not grow.
    EXPECT_EQ(m_configs.load("/a.qxml"), first);
    EXPECT_EQ(m_configs.get("/a.qxml"), first);
    EXPECT_EQ(m_configs.getConfigs().size(), 1u);

    EXPECT_TRUE(m_configs.unload("/a.qxml"));
    EXPECT_TRUE(m_configs.getConfigs().empty());
    // Unloading also empties the document object itself. A pointer kept by other code stays valid
    // but now refers to a Config without a name.
    EXPECT_EQ(first->getFileName(), "");
    EXPECT_FALSE(m_configs.unload("/a.qxml"));
    EXPECT_EQ(m_configs.get("/a.qxml"), nullptr);
}

// Where load gives null for a missing file, create writes one at once. An empty document is saved
// as a single line break.
TEST_F(ConfigManagerTest, CreateMakesMissingFilesAndReusesLoadedOnes)
{
    const ConfigPtr made = m_configs.create("/new.qxml");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getFileName(), "/new.qxml");
    EXPECT_EQ(readFile(userFile("new.qxml")), "\n");
    EXPECT_EQ(m_configs.getConfigs().size(), 1u);
    EXPECT_EQ(m_configs.create("/new.qxml"), made);

    // The file written for an empty document loads again.
    ASSERT_TRUE(m_configs.unload("/new.qxml"));
    // That line break matters: a file of one "\n" loads as an empty document, whereas a file of
    // zero bytes fails to load.
    const ConfigPtr reloaded = m_configs.load("/new.qxml");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->getDocument()->size(), 0u);

    writeFile(userFile("old.qxml"), "k: v\n");
    // An existing file is read and not overwritten, so its value is there straight after create.
    EXPECT_EQ(m_configs.create("/old.qxml")->getValue("k"), "v");
}

// The caller still gets a usable, registered document, but it starts empty and cannot be saved.
// Changes made to it live in memory only, and the file keeps its text.
TEST_F(ConfigManagerTest, CreateOverAnUnreadableFileKeepsTheFile)
{
    const std::string original = "k: v\n    bad: indent\n";
    writeFile(userFile("bad.qxml"), original);
    const ConfigPtr config = m_configs.create("/bad.qxml");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->getFileName(), "/bad.qxml");
    EXPECT_EQ(config->getDocument()->size(), 0u);
    EXPECT_EQ(m_configs.get("/bad.qxml"), config);

    config->setValue("k", "changed");
    EXPECT_FALSE(config->save());
    EXPECT_EQ(readFile(userFile("bad.qxml")), original);
}

// An empty name is no error here, unlike in load. The document joins the list, but no file appears
// for it.
TEST_F(ConfigManagerTest, CreateWithoutANameKeepsAnUnsavedDocument)
{
    const ConfigPtr config = m_configs.create("");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->getFileName(), "");
    EXPECT_EQ(m_configs.getConfigs().size(), 1u);
    EXPECT_TRUE(fs::is_empty(m_root / "user"));
}

TEST_F(ConfigManagerTest, SaveSettingsWritesOnlyANamedDocument)
{
    m_configs.saveSettings(); // before init: nothing to save
    m_configs.init();
    m_configs.getSettings()->setValue("a", "1");
    m_configs.saveSettings();
    EXPECT_TRUE(fs::is_empty(m_root / "user"));

    // The file does not exist, so this returns null, yet it names the document. That is the one
    // difference that lets the second saveSettings write.
    m_configs.loadSettings("/settings.qxml");
    m_configs.getSettings()->setValue("a", "1");
    m_configs.saveSettings();
    EXPECT_EQ(readFile(userFile("settings.qxml")), "a: 1\n");
}

// Only the settings document is saved at exit. Other documents are unloaded as they are: k is 2 in
// memory but stays 1 on disk, so whoever changes such a document must call save() before
// terminate().
TEST_F(ConfigManagerTest, TerminateSavesTheSettingsAndDropsTheRestUnsaved)
{
    writeFile(userFile("other.qxml"), "k: 1\n");
    m_configs.init();
    m_configs.loadSettings("/settings.qxml");
    m_configs.getSettings()->setValue("motd", "line one\nline two");
    const ConfigPtr other = m_configs.load("/other.qxml");
    other->setValue("k", "2");

    m_configs.terminate();
    EXPECT_FALSE(m_configs.getSettings());
    EXPECT_TRUE(m_configs.getConfigs().empty());
    EXPECT_EQ(other->getFileName(), "");
    EXPECT_EQ(readFile(userFile("other.qxml")), "k: 1\n");

    // Read through a separate Config, since the manager has let go of its documents by now.
    Config reread;
    ASSERT_TRUE(reread.load("/settings.qxml"));
    EXPECT_EQ(reread.getValue("motd"), "line one\nline two");
}

// Both the explicit saveSettings and the save inside terminate() meet the unreadable state, and
// neither may replace the user's text.
TEST_F(ConfigManagerTest, UnreadableSettingsFileSurvivesTheSessionAndExit)
{
    const std::string original = "volume: 80\nkeys:\n  - a\n     bad: indent\n";
    writeFile(userFile("settings.qxml"), original);
    m_configs.init();
    EXPECT_EQ(m_configs.loadSettings("/settings.qxml"), nullptr);
    EXPECT_TRUE(lastLogLine().starts_with("Unable to parse configuration file '/settings.qxml': ")) << lastLogLine();

    const ConfigPtr settings = m_configs.getSettings();
    EXPECT_EQ(settings->getFileName(), "/settings.qxml");
    settings->setValue("volume", "5");
    m_configs.saveSettings();
    m_configs.terminate();
    EXPECT_EQ(readFile(userFile("settings.qxml")), original);
}

} // namespace
