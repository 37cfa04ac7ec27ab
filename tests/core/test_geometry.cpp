/*
 * Pins down the arithmetic of the value types Point, Size and Rect. A Rect is built from a
 * position and a size but has inclusive corners, so its right edge is x + width - 1, and most
 * expected numbers here follow from that. Null, empty and valid are separate states, and the tests
 * fix how each operation treats them.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "core/rect.h"

namespace {

TEST(Geometry, Defaults)
{
    EXPECT_EQ(Point(), Point(0, 0));
    EXPECT_EQ(Size().width(), -1);
    EXPECT_EQ(Size().height(), -1);
    EXPECT_FALSE(Size().isValid());
    const Rect rect;
    // With inclusive corners, a right edge of -1 and a left edge of 0 give a width of 0, so a
    // default Rect is null, while a default Size holds -1 on each side.
    EXPECT_EQ(rect, Rect::fromCorners(0, 0, -1, -1));
    EXPECT_TRUE(rect.isNull());
    EXPECT_FALSE(rect.isValid());
}

TEST(Geometry, RectFromPositionAndSizeHasInclusiveCorners)
{
    const Rect r(0, 0, 10, 10);
    EXPECT_EQ(r.right(), 9);
    EXPECT_EQ(r.bottom(), 9);
    EXPECT_EQ(r.width(), 10);
    EXPECT_EQ(r.height(), 10);
    EXPECT_EQ(Rect(Point(3, 4), Size(5, 6)), Rect(3, 4, 5, 6));
    // Two points are taken as inclusive corners: 7 - 3 + 1 = 5 wide and 9 - 4 + 1 = 6 high.
    EXPECT_EQ(Rect(Point(3, 4), Point(7, 9)).size(), Size(5, 6));

    EXPECT_TRUE(Rect(5, 5, 0, 0).isNull());
    EXPECT_TRUE(Rect(5, 5, 0, 0).isEmpty());
    // Only one side without extent: empty, but not null.
    EXPECT_FALSE(Rect(5, 5, 0, 3).isNull());
    EXPECT_TRUE(Rect(5, 5, 0, 3).isEmpty());
    EXPECT_TRUE(Rect(5, 5, 1, 1).isValid());
}

TEST(Geometry, KeepInside)
{
    const struct
    {
        // The rectangle is moved, never shrunk. One at x 40 and 20 wide ends at 59; the bounds end
        // at 49, so it moves 10 to the left, to x 30. When it cannot fit, the left and top edges
        // are the ones kept in line. A null rectangle or null bounds leave everything in place.
        Rect rect, bounds, expected;
    } cases[] = {
        {Rect(20, 30, 100, 100), Rect(0, 0, 50, 50), Rect(0, 0, 100, 100)},    // larger: top-left wins
        {Rect(10, 10, 20, 20), Rect(0, 0, 50, 50), Rect(10, 10, 20, 20)},       // already inside
        {Rect(40, 10, 20, 20), Rect(0, 0, 50, 50), Rect(30, 10, 20, 20)},       // over the right edge
        {Rect(10, 45, 20, 20), Rect(0, 0, 50, 50), Rect(10, 30, 20, 20)},       // over the bottom edge
        {Rect(-5, -7, 20, 20), Rect(0, 0, 50, 50), Rect(0, 0, 20, 20)},         // over top and left
        {Rect(-5, 10, 20, 20), Rect(10, 10, 50, 50), Rect(10, 10, 20, 20)},     // bounds not at origin
        {Rect(40, 10, 20, 20), Rect(), Rect(40, 10, 20, 20)},                   // null bounds
        {Rect(), Rect(10, 10, 5, 5), Rect()},                                   // null rectangle
        {Rect(60, 60, 0, 0), Rect(0, 0, 50, 50), Rect(60, 60, 0, 0)},           // null, not default
    };
    for (const auto& c : cases) {
        Rect r = c.rect;
        r.keepInside(c.bounds);
        EXPECT_EQ(r, c.expected) << c.rect << " in " << c.bounds << " gave " << r;
        EXPECT_EQ(r.size(), c.rect.size());
    }
}

TEST(Geometry, IntersectionUnionContainment)
{
    const Rect a(0, 0, 10, 10);
    const Rect b(5, 5, 10, 10);
    const Rect far(20, 20, 5, 5);
    const Rect touching(9, 9, 5, 5); // shares the corner pixel (9, 9)

    EXPECT_TRUE(a.intersects(b));
    EXPECT_EQ(a.intersection(b), Rect::fromCorners(5, 5, 9, 9));
    EXPECT_EQ(a & b, b & a);
    EXPECT_TRUE(a.intersects(touching));
    // Sharing a single pixel already counts as intersecting, because the corners are inclusive.
    EXPECT_EQ(a.intersection(touching), Rect(9, 9, 1, 1));
    EXPECT_FALSE(a.intersects(far));
    EXPECT_TRUE(a.intersection(far).isNull());
    EXPECT_FALSE(a.intersects(Rect()));

    // The far corner is that of b: 5 + 10 - 1 = 14.
    EXPECT_EQ(a.united(b), Rect::fromCorners(0, 0, 14, 14));
    // A null rectangle adds nothing to a union; it does not pull the result towards the origin.
    EXPECT_EQ(a | Rect(), a);
    EXPECT_EQ(Rect() | a, a);

    EXPECT_TRUE(a.contains(Point(0, 0)));
    EXPECT_TRUE(a.contains(Point(9, 9)));
    EXPECT_FALSE(a.contains(Point(10, 9)));
    // With true as second argument the border itself no longer counts: x 0 is on the left edge and
    // is refused, x 1 is accepted.
    EXPECT_FALSE(a.contains(Point(0, 5), true));
    EXPECT_TRUE(a.contains(Point(1, 5), true));
    EXPECT_TRUE(a.contains(Rect(2, 2, 8, 8)));
    EXPECT_FALSE(a.contains(b));
    EXPECT_FALSE(a.contains(Rect()));
}

TEST(Geometry, CentresMovesAndExpansion)
{
    Rect r(0, 0, 10, 10);
    EXPECT_EQ(r.center(), Point(4, 4)); // x1 + (x2 - x1) / 2
    r.moveCenter(Point(50, 60));
    // An even width has no middle pixel, so the centre lies 4 from the left edge; here the left
    // edge lands on 46.
    EXPECT_EQ(r.center(), Point(50, 60));
    EXPECT_EQ(r.size(), Size(10, 10));

    r.moveTo(1, 2);
    EXPECT_EQ(r, Rect(1, 2, 10, 10));
    r.moveBottomRight(Point(19, 19));
    EXPECT_EQ(r, Rect(10, 10, 10, 10));
    r.translate(Point(-10, 5));
    EXPECT_EQ(r, Rect(0, 15, 10, 10));

    EXPECT_EQ(Rect(10, 10, 10, 10).expanded(1), Rect(9, 9, 12, 12));
    // The four amounts go top, right, bottom, left: top 10 - 1 = 9, right 19 + 2 = 21, bottom 19 +
    // 3 = 22, left 10 - 4 = 6.
    EXPECT_EQ(Rect(10, 10, 10, 10).expanded(1, 2, 3, 4), Rect::fromCorners(6, 9, 21, 22));
    // Shrinking by half the size from each side crosses the edges (15 against 14), which is a
    // width and height of 0.
    EXPECT_EQ(Rect(10, 10, 10, 10).expanded(-5), Rect::fromCorners(15, 15, 14, 14));

    r = Rect(5, 5, 3, 3);
    r.resize(Size(7, 1));
    EXPECT_EQ(r, Rect(5, 5, 7, 1));
}

TEST(Geometry, PointAndSizeArithmetic)
{
    EXPECT_EQ(Point(1, 2) + Point(3, 4), Point(4, 6));
    EXPECT_EQ(Point(1, 2) - Point(3, 4), Point(-2, -2));
    EXPECT_EQ(Point(2, 3) * 2, Point(4, 6));
    EXPECT_EQ(-Point(2, -3), Point(-2, 3));
    EXPECT_EQ(Point(3, -4).manhattanLength(), 7);
    EXPECT_FLOAT_EQ(Point(3, 4).length(), 5.0f);
    EXPECT_EQ(PointF(Point(2, 3)), PointF(2.0f, 3.0f));

    EXPECT_EQ(Size(4, 6) / 2, Size(2, 3));
    EXPECT_EQ(Size(10, 10) * 1.5f, Size(15, 15));
    EXPECT_EQ(Size(3, 9).expandedTo(Size(5, 5)), Size(5, 9));
    EXPECT_EQ(Size(3, 9).boundedTo(Size(5, 5)), Size(3, 5));
    // Zero is a valid extent. One zero side makes a size empty; null needs both.
    EXPECT_TRUE(Size(0, 0).isValid());
    EXPECT_TRUE(Size(0, 5).isEmpty());
    EXPECT_FALSE(Size(0, 5).isNull());

    using Mode = Size::AspectMode;
    // Keep fits inside the target: 100 * 9 / 16 = 56.25, cut to 56. KeepByExpanding covers it: 100
    // * 16 / 9 = 177.8, cut to 177.
    EXPECT_EQ(Size(16, 9).scaled(Size(100, 100), Mode::Keep), Size(100, 56));
    EXPECT_EQ(Size(16, 9).scaled(Size(100, 100), Mode::KeepByExpanding), Size(177, 100));
    EXPECT_EQ(Size(16, 9).scaled(Size(100, 100), Mode::Ignore), Size(100, 100));
}

TEST(Geometry, TextFormsRoundTrip)
{
    std::ostringstream out;
    out << Rect(1, 2, 3, 4) << " | " << Point(5, 6) << " | " << Size(7, 8);
    EXPECT_EQ(out.str(), "1 2 3 4 | 5 6 | 7 8");

    std::istringstream in("1 2 3 4");
    Rect r;
    in >> r;
    EXPECT_EQ(r, Rect(1, 2, 3, 4));
    // A failed read leaves the value as it was.
    std::istringstream bad("1 x");
    Point p(9, 9);
    // The 1 is read before the x fails, so the point may only be assigned once both numbers are
    // there.
    bad >> p;
    EXPECT_EQ(p, Point(9, 9));
}

} // namespace
