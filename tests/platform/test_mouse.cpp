// Mouse cursors: the cursor set and its animation, the cursors file and the
// cursor stack of g_mouse's class, on a window without a display.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "graphics/apngloader.h"
#include "graphics/image.h"
#include "platform/cursorset.h"
#include "platform/headless/headlesswindow.h"
#include "platform/mouse.h"
#include "support/tempdir.h"

namespace {

// Looks only at messages logged from index `from` on. Callers take the history size just before
// the action they test, so the same text logged by an earlier step cannot satisfy the check.
bool loggedSince(size_t from, const std::string& text)
{
    // `auto` makes this a copy, so the loop runs over one fixed snapshot even if more is logged
    // meanwhile.
    const auto history = g_logger.getHistory();
    for (size_t i = from; i < history.size(); ++i) {
        if (history[i].text.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// Times are passed in as plain numbers, so the test decides exactly when a frame is due and never
// waits. `animate` returns a handle only when the shown frame changes, and an empty result
// otherwise.
TEST(CursorSetTest, AnimatesEachFrameForItsDelay)
{
    CursorSet cursors;
    EXPECT_EQ(cursors.add({10}, {0}), 0);
    EXPECT_EQ(cursors.add({20, 21, 22, 23}, {100, 100, 100, 100}), 1);

    EXPECT_FALSE(cursors.select(-1, 0).has_value());
    EXPECT_FALSE(cursors.select(2, 0).has_value());
    EXPECT_EQ(cursors.currentIndex(), -1) << "an unknown id changes nothing";

    // Frame 20 is shown from 1000 with a delay of 100: at 1099 only 99 have passed and nothing
    // changes, while 1100 is the first time at which frame 21 is due.
    ASSERT_EQ(cursors.select(1, 1000), CursorSet::Handle(20));
    EXPECT_FALSE(cursors.animate(1099).has_value());
    EXPECT_EQ(cursors.animate(1100), CursorSet::Handle(21));
    // Only 50 of frame 21's delay have passed, as each delay counts from the previous change.
    EXPECT_FALSE(cursors.animate(1150).has_value());
    EXPECT_EQ(cursors.animate(1200), CursorSet::Handle(22));
    EXPECT_EQ(cursors.animate(1300), CursorSet::Handle(23));
    // Four delays of 100 after the selection at 1000 lead back to the first frame.
    EXPECT_EQ(cursors.animate(1400), CursorSet::Handle(20)) << "the animation wraps";
    EXPECT_EQ(cursors.frameIndex(), 0);

    // A cursor of one frame does not animate, and neither does a deselected one.
    ASSERT_EQ(cursors.select(0, 2000), CursorSet::Handle(10));
    EXPECT_FALSE(cursors.animate(99999).has_value());
    // Makes the animated cursor current again, so that `deselect` has running frames to drop.
    cursors.select(1, 3000);
    cursors.deselect();
    EXPECT_FALSE(cursors.animate(99999).has_value()) << "the old frames do not come back";

    const auto handles = cursors.clear();
    // `clear` hands back the handles of both cursors in the order they were added, frame by frame,
    // and leaves the set empty.
    EXPECT_EQ(handles, (std::vector<CursorSet::Handle>{10, 20, 21, 22, 23}));
    EXPECT_EQ(cursors.count(), 0);
}

TEST(CursorSetTest, LoadingFromAnotherThreadWhileAnimating)
{
    // Scripts load cursors on the logic thread while the main thread animates.
    CursorSet cursors;
    // With delays of 1 a frame can fall due at each step of the loop below, which makes `animate`
    // meet `add` as often as possible.
    cursors.add({1, 2}, {1, 1});
    cursors.select(0, 0);
    std::thread loader([&] {
        for (int i = 0; i < 2000; ++i)
            cursors.add({CursorSet::Handle(i), CursorSet::Handle(i + 1)}, {1, 1});
    });
    for (int64_t now = 1; now < 4000; ++now) {
        cursors.animate(now);
        // The loader may add cursors between `count` and `select`. The id stays valid all the
        // same, because nothing is removed while both threads run.
        cursors.select(cursors.count() - 1, now);
    }
    // The join must come before the count is read, or some of the loader's cursors could still be
    // outstanding. The total is the one added first plus 2000 from the loader.
    loader.join();
    EXPECT_EQ(cursors.count(), 2001);
}

// Gives each test a window without a display and a mouse bound to it. Images and cursors files are
// written to a temporary root that is also a search path, so a file written as "c.png" is loaded
// as "/c.png".
class MouseTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // without its files being reachable.
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
    }

    void writeImage(const std::string& name, int width, int height)
    {
        // Four bytes per pixel, all set to 200: an 8 by 8 image takes 256 bytes. The tests need an
        // image that decodes, not any particular picture.
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 200);
        std::ostringstream out;
        writePng(out, uint32_t(width), uint32_t(height), pixels.data());
        testsupport::writeFile(m_root / name, out.str());
    }

    // The cursor id shown, or -1 for the arrow.
    int shownId() const { return window.getShownCursor() < 0 ? -1 : int(window.getShownCursor() / 1000); }

    // Must be declared before `mouse`, which is built with a reference to it. Members are
    // destroyed in reverse order, so the window also outlives the mouse.
    HeadlessWindow window;
    Mouse mouse{window};
};

TEST_F(MouseTest, CursorsFileRegistersEveryCursorAndShowsDefault)
{
    writeImage("cursors/arrow.png", 32, 32);
    writeImage("cursors/hand.png", 16, 16);
    writeImage("shared/text.png", 8, 16);
    // The three entries name their images in three ways: "arrow" without an extension and
    // "hand.png" with one, both found beside the cursors file, and "/shared/text.png" from the
    // root. The unknown "unused" node must not stop the load.
    testsupport::writeFile(m_root / "cursors/cursors.qxml",
                           "Cursors\n"
                           "  default\n"
                           "    image: arrow\n"
                           "    hot-spot: 3 5\n"
                           "  pointer\n"
                           "    image: hand.png\n"
                           "    hot-spot: 0 0\n"
                           "    unused: anything\n"
                           "  text\n"
                           "    image: /shared/text.png\n"
                           "    hot-spot: 4 8\n");

    mouse.loadCursors("/cursors/cursors");
    // Ids follow the order of the entries in the file, starting at 0.
    EXPECT_EQ(mouse.getCursorId("default"), 0);
    EXPECT_EQ(mouse.getCursorId("pointer"), 1);
    EXPECT_EQ(mouse.getCursorId("text"), 2);
    EXPECT_EQ(mouse.getCursorId("missing"), -1);
    EXPECT_EQ(shownId(), 0) << "\"default\" is shown once loaded";
    // Showing "default" does not count as a change, since nothing was pushed on the cursor stack.
    EXPECT_FALSE(mouse.isCursorChanged());
}

TEST_F(MouseTest, CursorsFileStopsAtABrokenEntry)
{
    writeImage("a.png", 8, 8);
    // "second" has no hot spot, which ends the load there. "default" is complete, but comes after
    // the failure and so is never reached.
    testsupport::writeFile(m_root / "broken.qxml",
                           "Cursors\n"
                           "  first\n"
                           "    image: a\n"
                           "    hot-spot: 1 1\n"
                           "  second\n"
                           "    image: a\n"
                           "  default\n"
                           "    image: a\n"
                           "    hot-spot: 1 1\n");
    const size_t from = g_logger.getHistory().size();
    mouse.loadCursors("/broken.qxml");
    EXPECT_EQ(mouse.getCursorId("first"), 0) << "cursors before the failure stay registered";
    EXPECT_EQ(mouse.getCursorId("second"), -1);
    EXPECT_EQ(mouse.getCursorId("default"), -1);
    EXPECT_EQ(shownId(), -1) << "\"default\" is not shown";
    EXPECT_TRUE(loggedSince(from, "Unable to load cursors file: "));

    // A missing file, a missing "Cursors" node and a hot spot that is no point.
    for (const std::string& text : {std::string("Other\n  x\n"), std::string("Cursors\n  x\n    image: a\n    hot-spot: 1\n")}) {
        testsupport::writeFile(m_root / "bad.qxml", text);
        // A fresh mark for each text, as the message of the previous failure would otherwise
        // satisfy the check.
        const size_t mark = g_logger.getHistory().size();
        mouse.loadCursors("/bad");
        EXPECT_TRUE(loggedSince(mark, "Unable to load cursors file: ")) << text;
    }
    const size_t mark = g_logger.getHistory().size();
    mouse.loadCursors("/none");
    EXPECT_TRUE(loggedSince(mark, "Unable to load cursors file: "));
}

TEST_F(MouseTest, UnloadableImagesAreNotRegistered)
{
    // This file exists but does not decode, unlike "/nothing.png" below, which is not there at
    // all. Both must end without a registered name.
    testsupport::writeFile(m_root / "junk.png", "not an image");
    testsupport::writeFile(m_root / "c.qxml", "Cursors\n  junk\n    image: junk\n    hot-spot: 0 0\n");
    const size_t from = g_logger.getHistory().size();
    mouse.loadCursors("/c");
    EXPECT_EQ(mouse.getCursorId("junk"), -1);
    EXPECT_TRUE(loggedSince(from, "unable to load cursor image file /junk"));
    EXPECT_TRUE(loggedSince(from, "Unable to load cursor junk"));

    mouse.addCursor("gone", "/nothing.png", Point(0, 0));
    EXPECT_EQ(mouse.getCursorId("gone"), -1);
    // Neither failure leaves an entry in the window's cursor set, so no id is used up.
    EXPECT_EQ(window.getCursors().count(), 0);
}

TEST_F(MouseTest, StackPushesAndPopsByName)
{
    writeImage("c.png", 8, 8);
    mouse.addCursor("a", "/c.png", Point(1, 1));
    // The same image under a second name gets an id of its own, and the path works without its
    // extension too.
    mouse.addCursor("b", "/c", Point(1, 1));
    ASSERT_EQ(mouse.getCursorId("a"), 0);
    ASSERT_EQ(mouse.getCursorId("b"), 1);

    EXPECT_FALSE(mouse.pushCursor("unknown"));
    EXPECT_EQ(shownId(), -1) << "an unregistered push changes nothing";
    EXPECT_FALSE(mouse.isCursorChanged());

    EXPECT_TRUE(mouse.pushCursor("a"));
    EXPECT_TRUE(mouse.pushCursor("b"));
    EXPECT_EQ(shownId(), 1);
    // The stack goes from a, b to just b. Removing an entry below the top must not alter the
    // cursor shown.
    mouse.popCursor("a");
    EXPECT_EQ(mouse.getCursorStackSize(), 1u) << "\"a\" leaves from below \"b\"";
    EXPECT_EQ(shownId(), 1);

    // A registered name not on the stack pops nothing.
    mouse.popCursor("a");
    EXPECT_EQ(mouse.getCursorStackSize(), 1u);

    // An unregistered name pops the top; the last pop shows the arrow without "default".
    mouse.pushCursor("a");
    // The stack is b, a at this point. The unregistered name removes the top entry, a, and b is
    // shown again.
    mouse.popCursor("nobody");
    EXPECT_EQ(shownId(), 1);
    mouse.popCursor("");
    EXPECT_FALSE(mouse.isCursorChanged());
    EXPECT_EQ(shownId(), -1);
    mouse.popCursor(""); // an empty stack: nothing
    EXPECT_EQ(shownId(), -1);

    // With "default" registered the last pop shows it.
    mouse.addCursor("default", "/c", Point(0, 0));
    // "default" was the third name registered, hence id 2 once "b" has left the stack.
    mouse.pushCursor("b");
    mouse.popCursor("b");
    EXPECT_EQ(shownId(), 2);
}

TEST_F(MouseTest, PressedButtonsComeFromTheWindow)
{
    WindowMessage press;
    press.kind = WindowMessage::ButtonDown;
    press.button = Fw::MouseRightButton;
    // The mouse is never told of the press directly: it is bound to the window, and its answers
    // below follow from the message dispatched there.
    window.dispatchMessage(press);
    EXPECT_TRUE(mouse.isPressed(Fw::MouseRightButton));
    // `MouseNoButton` reads as pressed while the right button is down, although no message named
    // it.
    EXPECT_TRUE(mouse.isPressed(Fw::MouseNoButton));
    EXPECT_FALSE(mouse.isPressed(Fw::MouseLeftButton));

    mouse.setUseNativeCursor(true);
    EXPECT_TRUE(mouse.isUsingNativeCursor());
}

TEST_F(MouseTest, WindowCursorOperations)
{
    // An animated image: each frame a cursor frame with its delay.
    auto image = std::make_shared<Image>(Size(4, 4));
    for (int i = 0; i < 4; ++i)
        image->addFrame(std::make_shared<Image>(Size(4, 4)), 100);
    // Pins the clock, so that frames advance only by the amounts added below.
    g_clock.setMicrosForTesting(5'000'000);
    const int id = window.internalLoadMouseCursor(image, Point(1, 1));
    ASSERT_EQ(window.getCursors().frameCount(id), 4);

    window.setMouseCursor(id);
    EXPECT_EQ(window.getShownCursor(), id * 1000);
    // Each step adds 100,000 microseconds, exactly one frame delay of 100 ms, and `poll` then
    // moves on by one frame. The final 0 is the wrap. A handle is the id times 1000 plus the
    // frame, which is also what `shownId` relies on.
    for (int frame : {1, 2, 3, 0}) {
        g_clock.setMicrosForTesting(g_clock.micros() + 100'000);
        window.poll();
        EXPECT_EQ(window.getShownCursor(), id * 1000 + frame);
    }

    window.setMouseCursor(-1);
    window.setMouseCursor(id + 1);
    EXPECT_EQ(window.getShownCursor() / 1000, id) << "ids outside the list change nothing";

    window.setSystemCursor("hand");
    EXPECT_EQ(window.getSystemCursor(), "hand");
    // One second is ten frame delays, so an animation still running would show up at the next
    // `poll`.
    g_clock.setMicrosForTesting(g_clock.micros() + 1'000'000);
    window.poll();
    EXPECT_EQ(window.getShownCursor(), -1) << "the animation does not bring its frames back";

    window.setMouseCursor(id);
    // Restoring the arrow must stop the animation just as a system cursor does, hence the same
    // jump of the clock afterwards.
    window.restoreMouseCursor();
    EXPECT_EQ(window.getShownCursor(), -1);
    g_clock.setMicrosForTesting(g_clock.micros() + 1'000'000);
    window.poll();
    EXPECT_EQ(window.getShownCursor(), -1);
}

} // namespace
