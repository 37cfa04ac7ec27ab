// Steps, angles and directions between map positions, validity and the text form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "game/things/position.h"

namespace {

TEST(PositionTest, StepsOneSquareInEachDirection)
{
    const Position from(5, 5, 7);
    struct Case
    {
        Vel::Direction direction;
        Position to;
    };
    // The y axis grows to the south, so a step north takes 1 from y. A value that names none of
    // the eight directions leaves the position as it is.
    const Case cases[] = {
        {Vel::North, {5, 4, 7}},     {Vel::East, {6, 5, 7}},      {Vel::South, {5, 6, 7}},
        {Vel::West, {4, 5, 7}},      {Vel::NorthEast, {6, 4, 7}}, {Vel::SouthEast, {6, 6, 7}},
        {Vel::SouthWest, {4, 6, 7}}, {Vel::NorthWest, {4, 4, 7}}, {Vel::InvalidDirection, {5, 5, 7}},
        {static_cast<Vel::Direction>(200), {5, 5, 7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(from.stepInDirection(c.direction), c.to) << int(c.direction);

    // x and y wrap as 32-bit integers; z never changes.
    const int32_t max = std::numeric_limits<int32_t>::max();
    // The expected x is one past the largest value, where plain signed addition would be undefined
    // behaviour.
    EXPECT_EQ(Position(max, 0, 3).stepInDirection(Vel::SouthEast), Position(std::numeric_limits<int32_t>::min(), 1, 3));
    EXPECT_FALSE(Vel::isDiagonal(Vel::West));
    EXPECT_TRUE(Vel::isDiagonal(Vel::NorthEast));
    EXPECT_TRUE(Vel::isDiagonal(Vel::NorthWest));
    EXPECT_FALSE(Vel::isDiagonal(Vel::InvalidDirection));
}

TEST(PositionTest, AnglesAndDirectionsBetweenPositions)
{
    constexpr double Pi = std::numbers::pi;
    struct Case
    {
        int dx, dy;
        double angle; // NAN: not checked
        Vel::Direction direction;
    };
    // Angles start at east and grow anticlockwise, with north at a quarter turn, although y grows
    // downwards. Each direction covers 45 degrees around its axis. The steep cases sit on either
    // side of a bound: the tangent of 22.5 degrees is about 0.4142, so 414 in 1000 is still east
    // and 415 is already northeast.
    const Case cases[] = {
        {1, 0, 0.0, Vel::East},
        {1, -1, Pi / 4, Vel::NorthEast},
        {0, -1, Pi / 2, Vel::North},
        {-1, -1, 3 * Pi / 4, Vel::NorthWest},
        {-1, 0, Pi, Vel::West},
        {-1, 1, 5 * Pi / 4, Vel::SouthWest},
        {0, 1, 3 * Pi / 2, Vel::South},
        {1, 1, 7 * Pi / 4, Vel::SouthEast},
        // Either side of the 22.5 and 337.5 degree bounds.
        {1000, -414, NAN, Vel::East},
        {1000, -415, NAN, Vel::NorthEast},
        {1000, 414, NAN, Vel::East},
        {1000, 415, NAN, Vel::SouthEast},
        {-1000, 415, NAN, Vel::SouthWest},
        {414, -1000, NAN, Vel::North},
        {415, -1000, NAN, Vel::NorthEast},
    };
    const Position from(100, 200, 7);
    for (const Case& c : cases) {
        const Position to(from.x + c.dx, from.y + c.dy, 7);
        const double angle = getAngleFromPos(from, to);
        // Real angles lie from 0 up to but not including a full turn, which leaves -1 free to mean
        // that there is no angle.
        EXPECT_GE(angle, 0.0);
        EXPECT_LT(angle, 2 * Pi);
        // NAN is unequal even to itself, so the cases without an expected angle can only be told
        // by isnan.
        if (!std::isnan(c.angle)) {
            EXPECT_NEAR(angle, c.angle, 1e-12) << c.dx << "," << c.dy;
        }
        EXPECT_EQ(getDirectionFromPos(from, to), c.direction) << c.dx << "," << c.dy;
    }

    // The same square, on the same floor or another one.
    EXPECT_EQ(getAngleFromPos(from, from), -1.0);
    // The direction cannot show that both squares are the same, since it answers East as for a
    // real step east. A caller that cares must look at the angle or compare the positions.
    EXPECT_EQ(getDirectionFromPos(from, from), Vel::East);
    // A difference in floor counts for equality, but neither for the angle nor for the direction.
    const Position below(100, 200, 8);
    EXPECT_EQ(getAngleFromPos(from, below), -1.0);
    EXPECT_EQ(getDirectionFromPos(from, below), Vel::East);
    EXPECT_NE(from, below);

    // Far apart positions do not overflow.
    const Position corner(std::numeric_limits<int32_t>::min(), 0, 7);
    // The x values are 4,294,967,295 apart. In 32 bits that difference would wrap to -1 and turn
    // East into West.
    const Position other(std::numeric_limits<int32_t>::max(), 0, 7);
    EXPECT_EQ(getDirectionFromPos(corner, other), Vel::East);
    EXPECT_EQ(getDirectionFromPos(other, corner), Vel::West);
}

TEST(PositionTest, ValidityAndText)
{
    // A default position is invalid. For x and y 65535 is already out of range and 65534 is the
    // last valid value; z runs from 0 to 15.
    EXPECT_FALSE(Position().isValid());
    EXPECT_FALSE(Position(65535, 0, 0).isValid());
    EXPECT_FALSE(Position(0, 65535, 0).isValid());
    EXPECT_FALSE(Position(-1, 0, 0).isValid());
    EXPECT_FALSE(Position(0, -1, 0).isValid());
    EXPECT_TRUE(Position(65534, 65534, 15).isValid());
    EXPECT_FALSE(Position(0, 0, 16).isValid());

    EXPECT_EQ(Position(0, 0, 0).toString(), "0,0,0");
    // The text form does not depend on validity: negative coordinates and a floor of 255 are
    // written as plain numbers.
    EXPECT_EQ(Position(100, -5, 7).toString(), "100,-5,7");
    EXPECT_EQ(Position(-1, -2, 255).toString(), "-1,-2,255");
}

} // namespace
