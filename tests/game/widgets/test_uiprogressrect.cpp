// The progress rectangle: the 100 ms timer on g_dispatcher under a hand-set clock,
// its events and time texts, start with no duration, the end of a destroyed
// widget's progress, and the clock wipe's triangles in both modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/widgets/uiprogressrect.h"
#include "widgettest.h"

namespace {

using namespace widgettest;

class UIProgressRectTest : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        progress = make<UIProgressRect>("p");
        run("listen(p, 'onProgressUpdate', 'onProgressFinish')");
    }

    // Moves the clock on in 100 ms steps, running what falls due.
    void advance(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            m_now += 100;
            g_clock.setMicrosForTesting(m_now * 1000);
            g_dispatcher.poll();
        }
    }

    int64_t m_now = 100'000;
    UIProgressRectPtr progress;
};

TEST_F(UIProgressRectTest, ATimedProgressUpdatesEveryTenthOfASecondAndFinishesOnce)
{
    progress->setDuration(2000);
    progress->start();
    EXPECT_EQ(takeEvents(), "onProgressUpdate 0 2000 0") << "the first update at once";
    EXPECT_EQ(progress->getText(), "2.0s");
    advance(5);
    EXPECT_EQ(takeEvents(), "onProgressUpdate 5 1900 100|onProgressUpdate 10 1800 200|onProgressUpdate 15 1700 300"
                            "|onProgressUpdate 20 1600 400|onProgressUpdate 25 1500 500");
    EXPECT_EQ(progress->getTimeElapsed(), 500u);
    advance(15);
    const std::string events = takeEvents();
    EXPECT_NE(events.find("onProgressUpdate 100 0 2000|onProgressFinish"), std::string::npos) << events;
    EXPECT_EQ(progress->getText(), "") << "0 ms left: no text";
    EXPECT_FALSE(progress->isRunning());
    advance(5);
    EXPECT_EQ(takeEvents(), "") << "nothing after the finish";

    // Stop keeps the percent and the elapsed time.
    progress->start();
    advance(3);
    progress->stop();
    takeEvents();
    advance(3);
    EXPECT_EQ(takeEvents(), "");
    EXPECT_FLOAT_EQ(progress->getPercent(), 15.0f);
    EXPECT_EQ(progress->getTimeElapsed(), 300u);
}

TEST_F(UIProgressRectTest, NoDurationFinishesAtOnceAndTimeTextsReadAsSeconds)
{
    progress->start();
    EXPECT_EQ(takeEvents(), "onProgressUpdate 100 0 0|onProgressFinish");
    EXPECT_FALSE(progress->hasPendingUpdate());

    const std::pair<int, const char*> texts[] = {{15000, "15s"}, {10000, "10s"}, {9500, "9.5s"}, {1000, "1.0s"},
                                                 {500, "0.50s"}, {5, "0.01s"}, {0, ""}};
    for (const auto& [millis, text] : texts)
        EXPECT_EQ(UIProgressRect::timeText(millis), text) << millis;

    progress->setPercent(150);
    EXPECT_FLOAT_EQ(progress->getPercent(), 100.0f);
    progress->setPercent(-5);
    EXPECT_FLOAT_EQ(progress->getPercent(), 0.0f);
    progress->setPercent(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(progress->getPercent(), 0.0f);

    // Hiding the time clears the text; showing it while running writes it again.
    progress->setDuration(9500);
    progress->start();
    progress->showTime(false);
    EXPECT_EQ(progress->getText(), "");
    progress->showTime(true);
    EXPECT_EQ(progress->getText(), "9.5s");
}

TEST_F(UIProgressRectTest, DestroyingTheWidgetEndsItsProgress)
{
    progress->setDuration(2000);
    progress->start();
    takeEvents();
    ASSERT_TRUE(progress->hasPendingUpdate());
    // The test still holds the widget: the destroy is what ends its progress.
    progress->destroy();
    EXPECT_FALSE(progress->hasPendingUpdate());
    advance(25);
    EXPECT_EQ(takeEvents(), "") << "no onProgressUpdate after the destroy";

    // And the last holder going away frees it (checked by the sanitizer build).
    const std::weak_ptr<UIProgressRect> weak = progress;
    progress.reset();
    run("p = nil collectgarbage() collectgarbage()");
}

TEST_F(UIProgressRectTest, APendingUpdateDoesNotKeepAWidgetNobodyHolds)
{
    auto orphan = std::make_shared<UIProgressRect>();
    orphan->setDuration(2000);
    orphan->start();
    ASSERT_TRUE(orphan->hasPendingUpdate());
    const std::weak_ptr<UIProgressRect> weak = orphan;
    orphan.reset();
    g_dispatcher.poll(); // what its start posted, short of the update itself
    g_lua.collectFully(); // the events raised on it pushed it to the scripts
    EXPECT_TRUE(weak.expired()) << "the widget and its pending event would keep each other";
    advance(25); // the update falls due and finds nothing to run
}

TEST_F(UIProgressRectTest, TheWipeCoversWhatIsLeftOrWhatIsSwept)
{
    // Padding rectangle 0..100 x 0..60: C = (50, 30), W = 100, H = 60, hw = 50.
    progress->setRect(Rect(0, 0, 101, 61));
    progress->setBackgroundColor(Color(0, 0, 255));
    const auto triangles = [&] {
        std::vector<std::vector<int>> result;
        const Frame frame = record([&] { progress->drawSelf(DrawPoolType::FOREGROUND); });
        for (const auto& shape : frame.shapes) {
            EXPECT_EQ(shape.rgba, Color(0, 0, 255).rgba());
            for (size_t i = 0; i + 6 <= shape.vertices.size(); i += 6)
                result.push_back({int(shape.vertices[i]), int(shape.vertices[i + 1]), int(shape.vertices[i + 2]),
                                  int(shape.vertices[i + 3]), int(shape.vertices[i + 4]), int(shape.vertices[i + 5])});
        }
        return result;
    };

    // 50 % left: the bottom edge from 101 - int(12 * 100 * 0.04) = 53, the left
    // edge whole, the top-left half whole.
    progress->setPercent(50);
    EXPECT_EQ(triangles(), (std::vector<std::vector<int>>{{50, 30, 0, 61, 53, 61}, {50, 30, 0, 0, 0, 61},
                                                          {50, 30, 50, 0, 0, 0}}));
    // Reverse: the swept half, 0 to 50.
    progress->setPercentReverse(true);
    EXPECT_EQ(triangles(), (std::vector<std::vector<int>>{{50, 30, 101, 0, 50, 0}, {50, 30, 101, 61, 101, 0},
                                                          {50, 30, 51, 61, 101, 61}}));
    // A third of a segment: 20 % swept ends 25 % along the right edge.
    progress->setPercent(20);
    EXPECT_EQ(triangles(), (std::vector<std::vector<int>>{{50, 30, 101, 0, 50, 0}, {50, 30, 101, 18, 101, 0}}));
    progress->showProgress(false);
    EXPECT_TRUE(triangles().empty());
}

} // namespace
