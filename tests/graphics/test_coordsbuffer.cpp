// Coords buffers: rectangles as two triangles, tiling, the pinwheel border and the
// conversion of draw methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/coordsbuffer.h"

namespace {

// Checks the geometry that coordinate buffers produce by reading their flat float arrays back as
// quads. Each test fills a CoordsBuffer or VertexArray through its add calls, and quadsOf turns
// the result into Quad values whose right and bottom are exclusive edges. Vertex and texture
// coordinates are read separately, because some shapes add only vertices. The border test goes
// further and paints the quads onto a pixel grid, so it depends on coverage and not on how the
// border is split.
struct Quad
{
    float left, top, right, bottom;
    bool operator==(const Quad&) const = default;
};

// The quads of an array, checking that each six vertices are the two triangles of
// one axis-aligned quad in the corner order top-left, top-right, bottom-left,
// bottom-left, top-right, bottom-right.
std::vector<Quad> quadsOf(const VertexArray& array)
{
    // Six vertices of two floats make 12 floats per quad. The size check does not stop the test,
    // so the loop bound also keeps a trailing partial quad from being read past the end.
    std::vector<Quad> quads;
    const auto& v = array.data();
    EXPECT_EQ(v.size() % 12, 0u);
    for (size_t i = 0; i + 12 <= v.size(); i += 12) {
        // The first vertex gives the top-left corner and the sixth, at offsets 10 and 11, the
        // bottom-right; the other four are then checked against these two.
        const Quad q{v[i], v[i + 1], v[i + 10], v[i + 11]};
        const std::vector<float> expected = {q.left, q.top, q.right, q.top, q.left, q.bottom,
                                             q.left, q.bottom, q.right, q.top, q.right, q.bottom};
        EXPECT_EQ(std::vector<float>(v.begin() + ptrdiff_t(i), v.begin() + ptrdiff_t(i + 12)), expected);
        quads.push_back(q);
    }
    return quads;
}

TEST(CoordsBufferTest, RectangleCoversItsInclusivePixels)
{
    CoordsBuffer coords;
    // Corners are inclusive pixels while quad edges are exclusive, so 0 to 9 becomes an edge at 10
    // and 0 to 31 one at 32.
    coords.addRect(Rect::fromCorners(0, 0, 9, 9), Rect::fromCorners(0, 0, 31, 31));
    EXPECT_EQ(quadsOf(coords.getVertexArray()), (std::vector<Quad>{Quad{0, 0, 10, 10}}));
    EXPECT_EQ(quadsOf(coords.getTextureCoordArray()), (std::vector<Quad>{Quad{0, 0, 32, 32}}));
    EXPECT_EQ(coords.getVertexCount(), 6u);

    // An invalid source adds the vertices only.
    coords.addRect(Rect::fromCorners(5, 6, 7, 8), Rect());
    EXPECT_EQ(coords.getVertexArray().size(), 24u);
    EXPECT_EQ(coords.getTextureCoordCount(), 6u);

    // The same one-unit extension applies to fractional corners: 2.5 becomes 3.5 and 3.5 becomes
    // 4.5.
    VertexArray floats;
    floats.addRect(RectF::fromCorners(0.5f, 1.5f, 2.5f, 3.5f));
    EXPECT_EQ(quadsOf(floats), (std::vector<Quad>{Quad{0.5f, 1.5f, 3.5f, 4.5f}}));

    coords.clear();
    EXPECT_EQ(coords.getVertexCount(), 0u);
    EXPECT_GE(coords.getVertexArray().data().capacity(), 24u) << "clearing keeps the capacity";
}

TEST(CoordsBufferTest, RepeatedRectanglesCutTheLastColumnAndRow)
{
    CoordsBuffer coords;
    // Columns start at 10, 42, 74 and 106 and the area ends at 110, leaving 4 pixels for the last.
    // Rows start at 20 and 52 and end at 60, leaving 8. Four columns by two rows give 8 quads, row
    // by row.
    coords.addRepeatedRects(Rect(10, 20, 100, 40), Rect(0, 0, 32, 32));
    const auto quads = quadsOf(coords.getVertexArray());
    const auto texture = quadsOf(coords.getTextureCoordArray());
    ASSERT_EQ(quads.size(), 8u);
    ASSERT_EQ(texture.size(), 8u);
    const std::vector<Quad> firstRow = {{10, 20, 42, 52}, {42, 20, 74, 52}, {74, 20, 106, 52}, {106, 20, 110, 52}};
    EXPECT_EQ(std::vector<Quad>(quads.begin(), quads.begin() + 4), firstRow);
    EXPECT_EQ(texture[3], (Quad{0, 0, 4, 32})) << "the last column is 4 pixels wide";
    EXPECT_EQ(quads[4], (Quad{10, 52, 42, 60})) << "the second row is 8 pixels high";
    EXPECT_EQ(texture[4], (Quad{0, 0, 32, 8}));
    EXPECT_EQ(texture[7], (Quad{0, 0, 4, 8}));

    CoordsBuffer exact;
    // 64 is exactly two tiles of 32, so no empty third column or row may appear. The source offset
    // of 5 carries into each tile, giving 5 to 37.
    exact.addRepeatedRects(Rect(0, 0, 64, 64), Rect(5, 5, 32, 32));
    const auto tiles = quadsOf(exact.getTextureCoordArray());
    ASSERT_EQ(tiles.size(), 4u);
    for (const auto& tile : tiles)
        EXPECT_EQ(tile, (Quad{5, 5, 37, 37}));

    CoordsBuffer none;
    // Both calls share one buffer, so the zero count proves that neither an empty destination nor
    // an empty source adds anything.
    none.addRepeatedRects(Rect(), Rect(0, 0, 8, 8));
    none.addRepeatedRects(Rect(0, 0, 8, 8), Rect());
    EXPECT_EQ(none.getVertexCount(), 0u);
}

TEST(CoordsBufferTest, BoundingRectangleCoversTheBorderOnce)
{
    struct Case
    {
        Rect dest;
        uint16_t width;
        int expectedPixels;
    };
    // Expected pixels are the outer area minus the inner: 100 - 64 = 36 for width 1, and 70 - 18 =
    // 52 for width 2.
    const Case cases[] = {{Rect::fromCorners(0, 0, 9, 9), 1, 36}, {Rect::fromCorners(2, 3, 11, 9), 2, 10 * 7 - 6 * 3}};
    for (const auto& c : cases) {
        DrawMethod method;
        method.type = DrawMethod::BoundingRectangle;
        method.dest = c.dest;
        method.innerLineWidth = c.width;
        CoordsBuffer coords;
        coords.addDrawMethod(method);
        EXPECT_EQ(coords.getTextureCoordCount(), 0u);
        // Counts how often each pixel is painted. The index is not range-checked, so case
        // rectangles must stay within 0 to 15 on both axes.
        std::vector<int> covered(16 * 16, 0);
        for (const auto& q : quadsOf(coords.getVertexArray()))
            for (int y = int(q.top); y < int(q.bottom); ++y)
                for (int x = int(q.left); x < int(q.right); ++x)
                    ++covered[size_t(y) * 16 + size_t(x)];
        int pixels = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const int n = covered[size_t(y) * 16 + size_t(x)];
                EXPECT_LE(n, 1) << "strips overlap at " << x << "," << y;
                const bool inside = c.dest.contains(Point(x, y));
                // Right and bottom are inclusive here: for the second case x runs from 4 to 9 and
                // y from 5 to 7, the 6 by 3 hole.
                const bool inner = x >= c.dest.left() + c.width && x <= c.dest.right() - c.width &&
                                   y >= c.dest.top() + c.width && y <= c.dest.bottom() - c.width;
                EXPECT_EQ(n == 1, inside && !inner) << x << "," << y;
                pixels += n;
            }
        }
        EXPECT_EQ(pixels, c.expectedPixels);
    }
}

TEST(CoordsBufferTest, TriangleAndAppend)
{
    DrawMethod triangle;
    triangle.type = DrawMethod::Triangle;
    triangle.a = Point(1, 2);
    triangle.b = Point(3, 4);
    triangle.c = Point(5, -6);
    CoordsBuffer coords;
    coords.addDrawMethod(triangle);
    EXPECT_EQ(coords.getVertexArray().data(), (std::vector<float>{1, 2, 3, 4, 5, -6}));
    EXPECT_EQ(coords.getTextureCoordCount(), 0u);

    DrawMethod rect;
    rect.dest = Rect(0, 0, 2, 2);
    rect.src = Rect(4, 4, 2, 2);
    CoordsBuffer textured;
    textured.addDrawMethod(rect);
    // The triangle's 3 vertices and the rectangle's 6 make 9, but only the rectangle brings
    // texture coordinates. The vertex array now holds 18 floats, which quadsOf would reject, so
    // only the texture array is read as quads.
    coords.append(textured);
    EXPECT_EQ(coords.getVertexCount(), 9u);
    EXPECT_EQ(quadsOf(coords.getTextureCoordArray()), (std::vector<Quad>{Quad{4, 4, 6, 6}}));
}

} // namespace
