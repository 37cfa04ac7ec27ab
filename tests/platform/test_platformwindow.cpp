/*
 * Feeds size messages to a headless window and checks what it keeps and what it reports. A message
 * goes through processSizeMessage, which settles visibility and the maximised flag, clamps the
 * size and decides whether the resize callback runs. The fixture's callback stores the reported
 * sizes in a vector. A test brings the window into a known state, clears the vector where earlier
 * reports would get in the way, and then looks at what the next message adds.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headlesswindow.h"

namespace {

using SizeMessage = PlatformWindow::SizeMessage;

struct WindowFixture : ::testing::Test
{
    WindowFixture()
    {
        window.setOnResize([this](const Size& size) { resizes.push_back(size); });
    }

    HeadlessWindow window;
    std::vector<Size> resizes;
};

TEST(PlatformWindowTest, StartsHiddenAtDefaultSize)
{
    HeadlessWindow window;
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.getSize(), Size(600, 480));
    EXPECT_FLOAT_EQ(window.getDisplayDensity(), 1.0f);
    EXPECT_FALSE(window.isVerticalSync());
}

TEST(PlatformWindowTest, ClientSizeIsClampedToLimits)
{
    struct Case
    {
        int width, height;
        Size expected;
    };
    // The two axes are clamped separately, width to 32..7680 and height to 32..4320. The pairs sit
    // on and just past the limits: 31 rises to 32, 7681 falls to 7680, and the negative height -5
    // becomes 32 too.
    const Case cases[] = {
        {31, 31, Size(32, 32)},       {32, 32, Size(32, 32)},       {0, -5, Size(32, 32)},
        {7680, 4320, Size(7680, 4320)}, {7681, 4321, Size(7680, 4320)}, {65535, 65535, Size(7680, 4320)},
        {800, 600, Size(800, 600)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlatformWindow::clampClientSize(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST_F(WindowFixture, MinimiseHidesWithoutResizing)
{
    window.processSizeMessage(SizeMessage::Restored, 800, 600);
    // The restore above has itself reported 800x600; left in place, it would fail the check for an
    // empty vector.
    resizes.clear();

    window.processSizeMessage(SizeMessage::Minimized, 0, 0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(resizes.empty());
    EXPECT_EQ(window.getSize(), Size(800, 600)) << "a minimised window keeps its last size";
}

TEST_F(WindowFixture, RestoreShowsAndAlwaysReportsTheSize)
{
    window.processSizeMessage(SizeMessage::Restored, 600, 480);
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(resizes.size(), 1u) << "a restore is forced even when the size is unchanged";
    EXPECT_EQ(resizes[0], Size(600, 480));

    window.processSizeMessage(SizeMessage::Restored, 600, 480);
    EXPECT_EQ(resizes.size(), 2u);
}

TEST_F(WindowFixture, MaximiseShowsAndReportsTheClampedSize)
{
    // One message breaks both limits: 9000 is cut to 7680 and 10 is raised to 32.
    window.processSizeMessage(SizeMessage::Maximized, 9000, 10);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMaximized());
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0], Size(7680, 32));
    EXPECT_EQ(window.getSize(), Size(7680, 32));

    window.processSizeMessage(SizeMessage::Restored, 700, 500);
    EXPECT_FALSE(window.isMaximized());
}

TEST_F(WindowFixture, OtherMessagesReportOnlyChanges)
{
    window.processSizeMessage(SizeMessage::Restored, 640, 480);
    resizes.clear();

    window.processSizeMessage(SizeMessage::Other, 640, 480);
    EXPECT_TRUE(resizes.empty()) << "an unchanged size is not reported";

    window.processSizeMessage(SizeMessage::Other, 1024, 768);
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0], Size(1024, 768));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(WindowFixture, HiddenWindowIgnoresSizes)
{
    window.processSizeMessage(SizeMessage::Other, 1024, 768);
    EXPECT_FALSE(window.isVisible()) << "only restore and maximise make the window visible";
    EXPECT_TRUE(resizes.empty());
    EXPECT_EQ(window.getSize(), Size(600, 480));
}

TEST_F(WindowFixture, HeadlessShowAndHideActAsRestoreAndMinimise)
{
    window.init();
    // Hiding a window that was not shown yet must add no report, so the single entry counted later
    // comes from show.
    window.hide();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(resizes.empty());

    window.show();
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0], Size(600, 480));
    window.terminate();
}

} // namespace
