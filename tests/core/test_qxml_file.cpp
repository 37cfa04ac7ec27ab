// QXML documents read from and saved to the virtual file system.
#include <gtest/gtest.h>

#include "core/logger.h"
#include "core/qxmldocument.h"
#include "core/qxmlexception.h"
#include "core/resourcemanager.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class QXMLFileTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // init.lua has to exist before discoverWorkDir looks for it, and "user" before setWriteDir
        // is called.
        writeFile(m_root / "work/init.lua", "");
        // "key" stands on the fourth line, which is where the ":4" in the source checked below
        // comes from.
        writeFile(m_root / "work/data/setup.qxml", "&v: 7\nvalue: $v\nnested:\n  key: \"quoted\"\n");
        writeFile(m_root / "work/data/empty.qxml", "");
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua", {(m_root / "work").generic_string() + "/"}));
        fs::create_directories(m_root / "user");
        ASSERT_TRUE(g_resources.setWriteDir((m_root / "user").generic_string() + "/"));
    }
};

TEST_F(QXMLFileTest, ParsesFromTheFileSystem)
{
    const QXMLDocumentPtr doc = QXMLDocument::parse("/data/setup.qxml", {});
    EXPECT_EQ(doc->source(), "/data/setup.qxml");
    // "$v" is replaced during the parse, so even the raw value shows 7 and not the reference.
    EXPECT_EQ(doc->at("value")->rawValue(), "7");
    EXPECT_EQ(doc->at("nested")->at("key")->value(), "quoted");
    EXPECT_EQ(doc->at("nested")->at("key")->source(), "/data/setup.qxml:4");
}

TEST_F(QXMLFileTest, UnreadableAndEmptyFilesThrow)
{
    EXPECT_THROW(QXMLDocument::parse("/data/missing.qxml"), stdext::exception);
    try {
        QXMLDocument::parse("/data/empty.qxml");
        FAIL();
    } catch (const QXMLException& e) {
        EXPECT_STREQ(e.what(), "QXML error in '/data/empty.qxml': cannot read from input stream");
    }
}

TEST_F(QXMLFileTest, SaveWritesIntoTheWriteDirectoryAndReadsBack)
{
    QXMLDocumentPtr doc = QXMLDocument::create();
    doc->setTag("doc");
    QXMLNodePtr motd = QXMLNode::create();
    motd->setTag("motd");
    motd->setUnique(true);
    motd->setValue("first\nsecond");
    doc->addChild(motd);
    // The leading backslash is accepted as a path separator for the write directory, while
    // source() keeps the path as it was passed.
    ASSERT_TRUE(doc->save("\\settings.qxml"));
    EXPECT_EQ(doc->source(), "\\settings.qxml");
    EXPECT_EQ(readFile(m_root / "user/settings.qxml"), "motd: |-\n  first\n  second\n");

    const QXMLDocumentPtr back = QXMLDocument::parse("/settings.qxml");
    EXPECT_EQ(back->at("motd")->value(), "first\nsecond");

    // An empty document is a single line feed.
    ASSERT_TRUE(QXMLDocument::create()->save("blank.qxml"));
    EXPECT_EQ(readFile(m_root / "user/blank.qxml"), "\n");
}

TEST_F(QXMLFileTest, SaveFailureIsReported)
{
    const QXMLDocumentPtr doc = QXMLDocument::create();
    // A missing directory makes save return false, without an exception, and it is not created on
    // the way.
    EXPECT_FALSE(doc->save("no-such-dir/settings.qxml"));
    EXPECT_FALSE(fs::exists(m_root / "user/no-such-dir"));
}

} // namespace
