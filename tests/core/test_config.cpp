// Settings documents read, changed and saved through the virtual file system.
#include <gtest/gtest.h>

#include "core/config.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::lastLogLine;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Gives each test a work directory with an init.lua and a user directory that is both the write
// target and a search path. A document saved as "/settings.qxml" therefore lands in
// user/settings.qxml and can be loaded again under the same virtual name.
class ConfigTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        writeFile(m_root / "work/init.lua", "");
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs with only
        // part of the directories mounted.
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua", {(m_root / "work").generic_string() + "/"}));
        fs::create_directories(m_root / "user");
        ASSERT_TRUE(g_resources.setWriteDir((m_root / "user").generic_string() + "/"));
        ASSERT_TRUE(g_resources.addSearchPath((m_root / "user").generic_string() + "/", true));
    }

    // Maps a virtual name to the file on disk behind it: "settings.qxml" here is "/settings.qxml"
    // for Config. Tests use it to plant or inspect a file without going through the code under
    // test.
    fs::path userFile(const std::string& name) const { return m_root / "user" / name; }

    // Builds a detached node. Left without a value it serves as a container that the caller fills
    // with addChild.
    static QXMLNodePtr node(const std::string& tag, const std::string& value = {})
    {
        QXMLNodePtr n = QXMLNode::create();
        n->setTag(tag);
        n->setValue(value);
        n->setUnique(true);
        return n;
    }
};

// A new Config already owns an empty document, so values can be set before any load. Only the file
// name is missing, and that alone makes save() return false.
TEST_F(ConfigTest, NewConfigIsEmptyAndUnnamed)
{
    Config config;
    EXPECT_EQ(config.getFileName(), "");
    ASSERT_TRUE(config.getDocument());
    EXPECT_EQ(config.getDocument()->tag(), "doc");
    EXPECT_EQ(config.getDocument()->size(), 0u);
    EXPECT_FALSE(config.save()); // no file to save to
}

// The values are picked to strain the text form: a break inside, a break at the end, quotes around
// a colon, and nesting. The failed first load matters, because it supplies the name that save()
// writes to later.
TEST_F(ConfigTest, ValuesListsAndNestedNodesRoundTripThroughAFile)
{
    Config config;
    EXPECT_FALSE(config.load("/settings.qxml")); // not there yet: the name is still taken
    EXPECT_EQ(config.getFileName(), "/settings.qxml");

    config.setValue("volume", "80");
    config.setValue("motd", "first line\nsecond line");
    config.setValue("trailing", "ends in a break\n");
    config.setValue("quoted", "\"with: colon\"");
    config.setList("servers", {"alpha", "beta", "gamma"});
    QXMLNodePtr window = node("window");
    window->addChild(node("width", "800"));
    QXMLNodePtr pos = node("position");
    pos->addChild(node("x", "10"));
    pos->addChild(node("y", "20"));
    window->addChild(pos);
    config.setNode("window", window);
    ASSERT_TRUE(config.save());

    // Looking at the raw text shows that a value with line breaks is written as a block, which
    // reading it back through Config alone would not reveal.
    const std::string text = readFile(userFile("settings.qxml"));
    EXPECT_NE(text.find("motd: |"), std::string::npos) << text;

    Config reread;
    ASSERT_TRUE(reread.load("/settings.qxml"));
    EXPECT_EQ(reread.getValue("volume"), "80");
    EXPECT_EQ(reread.getValue("motd"), "first line\nsecond line");
    EXPECT_EQ(reread.getValue("trailing"), "ends in a break\n");
    // The surrounding quotes passed to setValue do not survive the round trip: "with: colon" goes
    // in with them and comes back without them.
    EXPECT_EQ(reread.getValue("quoted"), "with: colon");
    EXPECT_EQ(reread.getList("servers"), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    const QXMLNodePtr readWindow = reread.getNode("window");
    ASSERT_TRUE(readWindow);
    EXPECT_EQ(readWindow->at("width")->value(), "800");
    EXPECT_EQ(readWindow->at("position")->at("y")->value(), "20");
    // Only direct children count: width and position make 2, while x and y inside position are not
    // included.
    EXPECT_EQ(reread.getNodeSize("window"), 2);

    // Saving the reread document again gives the same text.
    ASSERT_TRUE(reread.save());
    // For this to hold, the value set with its own quotes and the value reread without them must
    // both be written as the same line.
    EXPECT_EQ(readFile(userFile("settings.qxml")), text);
}

// Setting an empty value or list is a removal, so an empty value is never held under a key.
// Reading the absent key then gives an empty string or list.
TEST_F(ConfigTest, EmptyValueOrListRemovesTheKey)
{
    Config config;
    config.setValue("a", "1");
    config.setList("l", {"x"});
    ASSERT_TRUE(config.exists("a"));
    ASSERT_TRUE(config.exists("l"));

    config.setValue("a", "");
    config.setList("l", {});
    EXPECT_FALSE(config.exists("a"));
    EXPECT_EQ(config.getValue("a"), "");
    EXPECT_FALSE(config.exists("l"));
    EXPECT_TRUE(config.getList("l").empty());
    EXPECT_EQ(config.getDocument()->size(), 0u);
}

// A second setValue on an existing key changes the node where it stands instead of appending, so
// the order of keys stays stable: a, b, then a again still gives a=3 before b=2.
TEST_F(ConfigTest, SetValueReplacesInPlace)
{
    Config config;
    config.setValue("a", "1");
    config.setValue("b", "2");
    config.setValue("a", "3");
    const auto& children = config.getDocument()->allChildren();
    // This has to be fatal, because the lines below index into the list.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->tag(), "a");
    EXPECT_EQ(children[0]->value(), "3");
    EXPECT_EQ(children[1]->tag(), "b");

    config.remove("a");
    EXPECT_FALSE(config.exists("a"));
    EXPECT_TRUE(config.exists("b"));
    config.remove("missing"); // nothing to take out
    EXPECT_EQ(config.getDocument()->size(), 1u);

    config.clear();
    EXPECT_EQ(config.getDocument()->size(), 0u);
}

TEST_F(ConfigTest, FileWithRepeatedKeysAndNullItems)
{
    writeFile(userFile("dup.qxml"), "a: 1\n"
                                    "group:\n  x: 1\n"
                                    "a: 2\n"
                                    "group:\n  y: 2\n"
                                    "list:\n  - one\n  - ~\n  - two\n");
    Config config;
    ASSERT_TRUE(config.load("/dup.qxml"));
    EXPECT_EQ(config.getValue("a"), "2");
    // A heading takes its place before its children are read: the later one wins.
    EXPECT_EQ(config.getNodeSize("group"), 1);
    EXPECT_EQ(config.getNode("group")->at("y")->value(), "2");
    // Five top-level entries leave three children: a, group and list. The second group replaces
    // the first instead of joining it, so x is gone and only y remains.
    EXPECT_EQ(config.getDocument()->size(), 3u);

    EXPECT_EQ(config.getNodeSize("list"), 3); // the null item counts
    // The list reader skips the null item, so its length of 2 differs from the node size of 3.
    // Code must not use one count to index the other.
    EXPECT_EQ(config.getList("list"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(config.getNodeSize("missing"), 0);
    EXPECT_EQ(config.getNode("missing"), nullptr);
}

// Contrasts the two ways to store a node under a key. Both take the key from the first argument,
// and the caller's node does not itself become part of the document.
TEST_F(ConfigTest, MergeNodeKeepsOtherChildrenWhileSetNodeReplaces)
{
    Config config;
    QXMLNodePtr first = node("ignored-tag");
    first->addChild(node("x", "1"));
    first->addChild(node("y", "2"));
    config.setNode("pos", first);
    // The key given to setNode overrides the tag that the node carried.
    EXPECT_EQ(config.getNode("pos")->tag(), "pos");
    EXPECT_NE(config.getNode("pos"), first); // the document holds a copy

    QXMLNodePtr second = node("pos");
    second->addChild(node("y", "5"));
    second->addChild(node("z", "6"));
    // Merging {y=5, z=6} into {x=1, y=2} gives {x=1, y=5, z=6}: equal tags take the new value, new
    // tags are added and the rest stays.
    config.mergeNode("pos", second);
    const QXMLNodePtr merged = config.getNode("pos");
    EXPECT_EQ(merged->at("x")->value(), "1");
    EXPECT_EQ(merged->at("y")->value(), "5");
    EXPECT_EQ(merged->at("z")->value(), "6");

    config.setNode("pos", second);
    // The same node stored with setNode leaves just its own y and z, so x is lost.
    EXPECT_EQ(config.getNodeSize("pos"), 2);
    EXPECT_FALSE(config.getNode("pos")->get("x"));

    config.setNode("pos", nullptr); // a missing node only removes
    EXPECT_FALSE(config.exists("pos"));
}

TEST_F(ConfigTest, GetOrCreateNodeAddsACopyAndSaves)
{
    Config config;
    // Expected to return false, as there is no such file yet. The call is made for the name, which
    // the implicit save further down needs.
    config.load("/made.qxml");
    QXMLNodePtr defaults = node("defaults");
    defaults->addChild(node("speed", "3"));

    const QXMLNodePtr created = config.getOrCreateNode("opts", defaults);
    // The returned node is not the one in the document on this path. Code that wants to work on
    // the stored node has to fetch it with getNode, as the next line does.
    EXPECT_EQ(created, defaults); // the caller's own node comes back
    const QXMLNodePtr held = config.getNode("opts");
    ASSERT_TRUE(held);
    EXPECT_NE(held, defaults);
    EXPECT_EQ(held->at("speed")->value(), "3");
    EXPECT_NE(readFile(userFile("made.qxml")).find("speed: 3"), std::string::npos);

    // Present now: the document's node, untouched by the new default.
    EXPECT_EQ(config.getOrCreateNode("opts", node("other", "x")), held);
    // Without a default there is nothing to copy, so the call gives null and leaves no empty entry
    // behind.
    EXPECT_EQ(config.getOrCreateNode("absent", nullptr), nullptr);
    EXPECT_FALSE(config.exists("absent"));
}

// A failed load changes the file name but leaves the earlier contents. The name is therefore no
// proof that a load succeeded; only the return value is.
TEST_F(ConfigTest, FailedLoadsKeepTheDocument)
{
    Config config;
    config.setValue("kept", "yes");

    EXPECT_FALSE(config.load("/nothing.qxml"));
    EXPECT_EQ(config.getFileName(), "/nothing.qxml");
    EXPECT_EQ(config.getValue("kept"), "yes");

    writeFile(userFile("broken.qxml"), "good: 1\n    badly: indented\n");
    EXPECT_FALSE(config.load("/broken.qxml"));
    EXPECT_EQ(config.getFileName(), "/broken.qxml");
    EXPECT_EQ(config.getValue("kept"), "yes");
    // Just the start of the message is compared, since what follows it is the detail of the parse
    // error.
    EXPECT_TRUE(lastLogLine().starts_with("Unable to parse configuration file '/broken.qxml': ")) << lastLogLine();
}

// A failed parse sets the unreadable state, save() refuses while it is set, and a successful load
// clears it. This keeps a hand-edited file with one mistake from being replaced by whatever is in
// memory.
TEST_F(ConfigTest, UnreadableFileIsNeverSavedOver)
{
    const std::string original = "volume: 80\n    badly: indented\n";
    writeFile(userFile("broken.qxml"), original);
    Config config;
    ASSERT_FALSE(config.load("/broken.qxml"));
    EXPECT_TRUE(config.isFileUnreadable());

    config.setValue("volume", "10");
    EXPECT_FALSE(config.save());
    EXPECT_EQ(lastLogLine(),
              "Configuration file '/broken.qxml' could not be read, so it is kept as it is and not saved over");
    config.getOrCreateNode("opts", node("opts", "1")); // saves by itself: refused as well
    EXPECT_EQ(readFile(userFile("broken.qxml")), original);

    // Once the user mends the file it loads, and saving works again.
    writeFile(userFile("broken.qxml"), "volume: 80\n");
    ASSERT_TRUE(config.load("/broken.qxml"));
    EXPECT_FALSE(config.isFileUnreadable());
    config.setValue("volume", "10");
    ASSERT_TRUE(config.save());
    // The text has no opts entry, although one was added in memory while the file was broken: the
    // successful load replaced the whole document. That is also why volume had to be set again.
    EXPECT_EQ(readFile(userFile("broken.qxml")), "volume: 10\n");
}

// An empty file fails to load just as a broken one does, but it holds nothing to lose, so it is
// not marked unreadable and the next save may fill it.
TEST_F(ConfigTest, EmptyFileFailsToLoadButMayBeWrittenAgain)
{
    writeFile(userFile("empty.qxml"), "");
    Config config;
    EXPECT_FALSE(config.load("/empty.qxml"));
    EXPECT_FALSE(config.isFileUnreadable());
    config.setValue("a", "1");
    ASSERT_TRUE(config.save());
    EXPECT_EQ(readFile(userFile("empty.qxml")), "a: 1\n");
}

// After unload the document pointer is null, unlike in a new Config, which has an empty document.
// The setters, getters, clear and save must all cope with that null.
TEST_F(ConfigTest, UnloadDropsTheDocumentAndLaterCallsAreHarmless)
{
    writeFile(userFile("s.qxml"), "a: 1\n");
    Config config;
    EXPECT_FALSE(config.unload()); // nothing loaded under a name
    ASSERT_TRUE(config.load("/s.qxml"));
    EXPECT_TRUE(config.unload());
    EXPECT_EQ(config.getFileName(), "");
    EXPECT_FALSE(config.getDocument());
    EXPECT_FALSE(config.unload());

    config.setValue("a", "2");
    config.setList("l", {"x"});
    config.mergeNode("n", node("n", "1"));
    config.clear();
    EXPECT_EQ(config.getValue("a"), "");
    EXPECT_FALSE(config.exists("a"));
    // With no document to add to, the result is null and not the default passed in.
    EXPECT_EQ(config.getOrCreateNode("n", node("n", "1")), nullptr);
    EXPECT_FALSE(config.save());
    EXPECT_EQ(readFile(userFile("s.qxml")), "a: 1\n");
}

} // namespace
