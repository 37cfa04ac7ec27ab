// Presence marks of script fields: a repeated name is answered from the entries
// found last, which must never answer for another name or outlive a removal.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "script/luafieldpresence.h"

namespace {

TEST(LuaFieldPresence, RecentEntriesAnswerOnlyTheirOwnNameAndGoWithIt)
{
    LuaFieldPresence marks;
    marks["onWalk"] = true;
    marks["onTalk"] = false;
    marks["onLook"] = true;
    // Found, then found again from the recent entries; same length, other letters.
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(marks.find("onWalk"), nullptr);
        EXPECT_TRUE(*marks.find("onWalk"));
        ASSERT_NE(marks.find("onTalk"), nullptr);
        EXPECT_FALSE(*marks.find("onTalk"));
        EXPECT_EQ(marks.find("onBalk"), nullptr);
        EXPECT_EQ(marks.find("onWal"), nullptr);
    }
    // A name read from a buffer that is then rewritten is not mistaken for the old one.
    std::string buffer = "onWalk";
    EXPECT_TRUE(marks.at(buffer));
    buffer[2] = 'B';
    EXPECT_FALSE(marks.contains(buffer));

    // Removal and copies leave no stale answer behind.
    EXPECT_EQ(marks.erase("onWalk"), 1u);
    EXPECT_FALSE(marks.contains("onWalk"));
    EXPECT_THROW(marks.at("onWalk"), std::out_of_range);
    marks["onWalk"] = false;
    EXPECT_FALSE(marks.at("onWalk"));
    marks.markIfUnknown("onWalk", true);
    EXPECT_FALSE(marks.at("onWalk")) << "a known mark stays";

    LuaFieldPresence other;
    other["onLook"] = false;
    EXPECT_FALSE(other.at("onLook"));
    other = marks;
    EXPECT_TRUE(other.at("onLook"));
    EXPECT_EQ(other.size(), 3u);
}

// A reader keeps an answer while the stamp stays: every change must move it, and
// two sets of marks never show the same stamp after either changed.
TEST(LuaFieldPresence, EveryChangeMovesTheStampAndReadsDoNot)
{
    LuaFieldPresence marks;
    uint64_t seen = marks.stamp();
    auto moved = [&] {
        const bool changed = marks.stamp() != seen;
        seen = marks.stamp();
        return changed;
    };
    marks.markIfUnknown("onWalk", false);
    EXPECT_TRUE(moved()) << "marked";
    marks.markIfUnknown("onWalk", true);
    EXPECT_FALSE(moved()) << "a known mark stays";
    marks["onWalk"] = true;
    EXPECT_TRUE(moved()) << "written";
    (void)marks.find("onWalk");
    (void)marks.contains("onTalk");
    EXPECT_FALSE(moved()) << "read";
    EXPECT_EQ(marks.erase("onTalk"), 0u);
    EXPECT_FALSE(moved()) << "nothing removed";
    EXPECT_EQ(marks.erase("onWalk"), 1u);
    EXPECT_TRUE(moved()) << "removed";

    LuaFieldPresence copy(marks);
    EXPECT_NE(copy.stamp(), marks.stamp()) << "a copy changes on its own";
    LuaFieldPresence assigned;
    assigned = marks;
    EXPECT_NE(assigned.stamp(), marks.stamp());
    EXPECT_NE(assigned.stamp(), copy.stamp());
}

} // namespace
