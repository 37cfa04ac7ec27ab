// A widget's image: the "image-" keys, file or Base64 sources, and the geometry
// (stretched, tiled, cropped to the destination's proportions, or nine-slice),
// built once per screen rectangle, atlas region or property change.
#include "core/crypt.h"
#include "core/qxmlnode.h"
#include "core/stdext/path.h"
#include "core/stdext/string.h"
#include "graphics/animatedtexture.h"
#include "graphics/atlasregion.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "ui/uibounds.h"
#include "ui/uiwidget.h"

// Runs over the style's children twice. Smoothing is set in the first pass because
// setImageSource() reads that flag when it asks for the texture; an "image-smooth" written after
// "image-source" would otherwise come too late. The second pass applies the other keys in the
// order they stand, so of two equal keys the later one wins.
void UIWidget::parseImageStyle(const QXMLNodePtr& styleNode)
{
    for (const QXMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "image-smooth")
            setImageSmooth(node->value<bool>());
    }
    for (const QXMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "image-source") {
            // Empty parts are dropped. "base64:QUJD" gives {"base64", "QUJD"} and is decoded;
            // "a.png" gives one part and is taken as a path; ":" leaves nothing and becomes
            // "none", which clears the image.
            std::vector<std::string> parts;
            for (const std::string& part : stdext::split(node->value(), ":"))
                if (!part.empty())
                    parts.push_back(part);
            if (parts.empty())
                parts.emplace_back("none");
            const bool base64 = parts.size() >= 2 && parts[0] == "base64";
            // With two or more parts the second is the data, whatever the first says; only a first
            // part of "base64" changes how it is read. A lone "base64" is therefore a path.
            const std::string& data = parts.size() >= 2 ? parts[1] : parts[0];
            if (data.empty() || data == "none")
                setImageSource("");
            else if (base64)
                setImageSource(data, true);
            else
                setImageSource(stdext::resolve_path(data, node->source()));
        } else if (tag == "image-offset-x")
            setImageOffsetX(node->value<int>());
        else if (tag == "image-offset-y")
            setImageOffsetY(node->value<int>());
        else if (tag == "image-offset")
            setImageOffset(node->value<Point>());
        else if (tag == "image-width")
            setImageWidth(node->value<int>());
        else if (tag == "image-height")
            setImageHeight(node->value<int>());
        else if (tag == "image-size")
            setImageSize(node->value<Size>());
        else if (tag == "image-rect")
            setImageRect(node->value<Rect>());
        else if (tag == "image-clip")
            setImageClip(node->value<Rect>());
        else if (tag == "image-fixed-ratio")
            setImageFixedRatio(node->value<bool>());
        else if (tag == "image-repeated")
            setImageRepeated(node->value<bool>());
        else if (tag == "image-color")
            setImageColor(node->value<Color>());
        else if (tag == "image-border-top")
            setImageBorderTop(node->value<int>());
        else if (tag == "image-border-right")
            setImageBorderRight(node->value<int>());
        else if (tag == "image-border-bottom")
            setImageBorderBottom(node->value<int>());
        else if (tag == "image-border-left")
            setImageBorderLeft(node->value<int>());
        else if (tag == "image-border")
            setImageBorder(node->value<int>());
        else if (tag == "image-auto-resize")
            setImageAutoResize(node->value<bool>());
        else if (tag == "image-individual-animation")
            setImageIndividualAnimation(node->value<bool>());
    }
}

// Replaces the texture, restarts its animation and, where the widget has no size of its own or
// auto-resize is on, sizes the widget to the image. An empty source removes the image and leaves
// the widget's rectangle alone.
void UIWidget::setImageSource(const std::string& source, bool base64)
{
    resetImageCache();
    if (source.empty()) {
        m_imageTexture = nullptr;
        m_imageSource.clear();
        return;
    }
    if (base64) {
        m_imageTexture = g_textures.loadTexture(Crypt::base64Decode(source));
    } else {
        m_imageSource = source;
        // The smoothing flag is read at this moment, so it has to be set before the source is.
        m_imageTexture = g_textures.getTexture(source, hasFlag(FlagImageSmooth));
    }
    // A failed load has already replaced the former texture with null: drawImage() then draws
    // nothing, and the widget keeps its size.
    if (!m_imageTexture)
        return;
    if (m_htmlNode) {
        updateFitContentParents(false);
        invalidateFitContentParents();
    }
    // An animated image starts again: the widget's own animation, or else the
    // texture's shared one for every widget that shows it.
    if (m_imageTexture->isAnimatedTexture()) {
        if (hasFlag(FlagImageIndividualAnimation)) {
            m_imageAnimatorTimer.restart();
            m_currentFrame = 0;
        } else {
            std::static_pointer_cast<AnimatedTexture>(m_imageTexture)->restart();
        }
    }
    if (m_rect.isValid() && !hasFlag(FlagImageAutoResize))
        return;
    // With auto-resize both sides come from the texture, otherwise only a side that is still
    // empty. Corners are inclusive, so right < left means no width: with left 10, right 9, top 0,
    // bottom 19 and a 64x32 texture, the widget becomes 64x20.
    const bool autoResize = hasFlag(FlagImageAutoResize);
    const int width = autoResize || m_rect.right() < m_rect.left() ? m_imageTexture->getWidth() : m_rect.width();
    const int height = autoResize || m_rect.bottom() < m_rect.top() ? m_imageTexture->getHeight() : m_rect.height();
    setRect(Rect(m_rect.topLeft(), width, height));
}

// Swaps the texture alone. Unlike setImageSource(), it does not itself touch m_imageSource, the
// animation's frame and timer or the widget's rectangle. A null texture makes drawImage() return
// at once.
void UIWidget::setImageTexture(std::shared_ptr<Texture> texture)
{
    m_imageTexture = std::move(texture);
    resetImageCache();
}

namespace {
// A source rectangle of the texture moved into its atlas layer.
Rect inAtlas(const Rect& src, const AtlasRegion* region)
{
    // Without a region the texture is drawn from itself, and its own pixel coordinates hold as
    // they are.
    return region ? src.translated(region->x, region->y) : src;
}

// Drops empty pieces, which the nine-slice code relies on: a border of 0 gives corners x1 to x1 -
// 1, an invalid rectangle, so callers need not test each side.
void addTiles(CoordsBuffer& coords, const Rect& dest, const Rect& src, const AtlasRegion* region)
{
    if (dest.isValid() && src.isValid())
        coords.addRepeatedRects(dest, inAtlas(src, region));
}
} // namespace

// Rebuilds the coordinates only when the screen rectangle or the atlas region differs from the
// last draw, then submits them with the current texture, colour and draw order. A property that
// shapes the geometry must therefore reset the cache when it changes.
void UIWidget::drawImage(const Rect& screenCoords)
{
    if (!m_imageTexture || !screenCoords.isValid())
        return;

    // Asked for at each draw because the cached coordinates include the region's offset: if the
    // region changed and they were kept, they would point at the wrong part of the atlas.
    AtlasRegion* region = g_drawPools.getAtlasRegion(*m_imageTexture);
    if (region != m_imageAtlasRegion) {
        m_imageAtlasRegion = region;
        // The empty rectangle cannot equal screenCoords, which was found valid above, so the
        // geometry is rebuilt below.
        m_imageCachedScreenCoords = Rect();
    }

    if (screenCoords != m_imageCachedScreenCoords) {
        m_imageCachedScreenCoords = screenCoords;
        CoordsBuffer& coords = *m_imageCoordsBuffer;
        coords.clear();

        const Rect& s = screenCoords;
        // m_imageRect is relative to the widget's top-left corner. While it is not valid it serves
        // as an offset alone, and the image keeps the widget's size. Once valid it sets the size
        // too: a widget at (100, 50) with an image rectangle from (4, 6) to (19, 21) draws from
        // (104, 56) to (119, 71).
        Rect dest = s.translated(m_imageRect.x(), m_imageRect.y());
        if (m_imageRect.isValid())
            dest.setBottomRight(Point(s.x() + m_imageRect.right(), s.y() + m_imageRect.bottom()));
        const int tw = m_imageTexture->getWidth();
        const int th = m_imageTexture->getHeight();
        // The clip is in the texture's own pixels; the atlas offset is added only when a piece
        // goes into the buffer.
        Rect clip = m_imageClipRect.isValid() ? m_imageClipRect : Rect(0, 0, tw, th);

        // Borders take precedence: in this branch the fixed-ratio and repeated flags are not
        // looked at.
        if (hasFlag(FlagImageBordered)) {
            const int t = m_imageBorder.top, r = m_imageBorder.right, b = m_imageBorder.bottom, l = m_imageBorder.left;
            const Rect& d = dest;
            const Rect& c = clip;
            // The room left between the borders. A destination from 0 to 99 with l = 10 and r = 20
            // has cw = 70: the left column is 0 to 9, the middle 10 to 79, the right 80 to 99. A
            // clip from 0 to 63 splits into 0 to 9, 10 to 43 and 44 to 63.
            const int cw = d.width() - l - r;
            const int ch = d.height() - t - b;
            // The product is also positive when both are negative; the centre rectangle is then
            // invalid and addTiles() drops it.
            if (cw * ch > 0) {
                addTiles(coords, Rect::fromCorners(d.left() + l, d.top() + t, d.right() - r, d.bottom() - b),
                         Rect::fromCorners(c.left() + l, c.top() + t, c.right() - r, c.bottom() - b), region);
            }
            const int x1 = d.left(), y1 = d.top();
            // top-left, top, top-right
            addTiles(coords, Rect::fromCorners(x1, y1, x1 + l - 1, y1 + t - 1),
                     Rect::fromCorners(c.left(), c.top(), c.left() + l - 1, c.top() + t - 1), region);
            addTiles(coords, Rect::fromCorners(x1 + l, y1, x1 + l + cw - 1, y1 + t - 1),
                     Rect::fromCorners(c.left() + l, c.top(), c.right() - r, c.top() + t - 1), region);
            // x1 + l + cw equals d.right() - r + 1, so the right column stays on the right edge
            // even when cw is negative. In a destination 20 wide with borders of 15, it starts at
            // x1 + 5 and overlaps the left one.
            addTiles(coords, Rect::fromCorners(x1 + l + cw, y1, x1 + l + cw + r - 1, y1 + t - 1),
                     Rect::fromCorners(c.right() - r + 1, c.top(), c.right(), c.top() + t - 1), region);
            // left, right
            addTiles(coords, Rect::fromCorners(x1, y1 + t, x1 + l - 1, d.bottom() - b),
                     Rect::fromCorners(c.left(), c.top() + t, c.left() + l - 1, c.bottom() - b), region);
            addTiles(coords, Rect::fromCorners(x1 + l + cw, y1 + t, x1 + l + cw + r - 1, d.bottom() - b),
                     Rect::fromCorners(c.right() - r + 1, c.top() + t, c.right(), c.bottom() - b), region);
            // bottom-left, bottom, bottom-right
            addTiles(coords, Rect::fromCorners(x1, y1 + t + ch, x1 + l - 1, y1 + t + ch + b - 1),
                     Rect::fromCorners(c.left(), c.bottom() - b + 1, c.left() + l - 1, c.bottom()), region);
            addTiles(coords, Rect::fromCorners(x1 + l, y1 + t + ch, x1 + l + cw - 1, y1 + t + ch + b - 1),
                     Rect::fromCorners(c.left() + l, c.bottom() - b + 1, c.right() - r, c.bottom()), region);
            addTiles(coords, Rect::fromCorners(x1 + l + cw, y1 + t + ch, x1 + l + cw + r - 1, y1 + t + ch + b - 1),
                     Rect::fromCorners(c.right() - r + 1, c.bottom() - b + 1, c.right(), c.bottom()), region);
        } else {
            // Cuts the largest centred part with the destination's proportions out of the whole
            // texture, replacing a clip set before. For a 60x60 destination, a 100x50 texture
            // gives w = 50 and columns 25 to 74; a 50x100 texture gives w = 100, too wide, so h =
            // 50 and rows 25 to 74.
            if (hasFlag(FlagImageFixedRatio)) {
                const int dw = dest.width();
                const int dh = dest.height();
                // Keeps the divisions below from dividing by zero.
                if (dw == 0 || dh == 0) {
                    clip = Rect(0, 0, tw, th);
                } else if (const int w = th * dw / dh; w <= tw) {
                    const int x0 = (tw - w) / 2;
                    clip = Rect::fromCorners(x0, 0, x0 + w - 1, th - 1);
                } else if (const int h = tw * dh / dw; h < th) {
                    const int y0 = (th - h) / 2;
                    clip = Rect::fromCorners(0, y0, tw - 1, y0 + h - 1);
                } else {
                    clip = Rect::fromCorners(0, 0, tw - 1, h - 1);
                }
            }
            if (hasFlag(FlagImageRepeated))
                addTiles(coords, dest, clip, region);
            else if (dest.isValid() && clip.isValid())
                coords.addRect(dest, inAtlas(clip, region));
        }
    }

    // A local copy, so that choosing a frame for this draw does not replace the widget's animated
    // texture.
    std::shared_ptr<Texture> texture = m_imageTexture;
    if (texture->isAnimatedTexture() && hasFlag(FlagImageIndividualAnimation)) {
        // The widget's own frame and timer pick the picture; if no frame comes back, the animated
        // texture itself is submitted.
        if (auto frame = std::static_pointer_cast<AnimatedTexture>(texture)->getFrameTexture(m_currentFrame,
                                                                                            m_imageAnimatorTimer))
            texture = frame;
    }
    g_drawPools.setDrawOrder(static_cast<DrawOrder>(m_imageDrawOrder));
    g_drawPools.addTexturedCoordsBuffer(texture, m_imageCoordsBuffer, m_imageColor);
    // The order is state of the shared draw pools, so it is put back for whatever is drawn next.
    g_drawPools.setDrawOrder(DrawOrder::FIRST);
}

// ---- setters: each one rebuilds the geometry at the next draw ----

void UIWidget::setImageOffsetX(int x)
{
    // Coordinates, sizes and borders pass through uibounds before they are stored, here and in the
    // setters below; drawImage() uses them in plain int sums and products.
    m_imageRect.setLeft(uibounds::length(x));
    resetImageCache();
}

void UIWidget::setImageOffsetY(int y)
{
    m_imageRect.setTop(uibounds::length(y));
    resetImageCache();
}

void UIWidget::setImageOffset(const Point& pos)
{
    m_imageRect.moveTo(uibounds::point(pos));
    resetImageCache();
}

void UIWidget::setImageWidth(int width)
{
    m_imageRect.setWidth(uibounds::length(width));
    resetImageCache();
}

void UIWidget::setImageHeight(int height)
{
    m_imageRect.setHeight(uibounds::length(height));
    resetImageCache();
}

void UIWidget::setImageSize(const Size& size)
{
    m_imageRect.resize(uibounds::size(size));
    resetImageCache();
}

void UIWidget::setImageRect(const Rect& rect)
{
    m_imageRect = uibounds::rect(rect);
    resetImageCache();
}

void UIWidget::setImageClip(const Rect& rect)
{
    // An invalid rectangle selects the whole texture.
    m_imageClipRect = uibounds::rect(rect);
    resetImageCache();
}

void UIWidget::setImageColor(const Color& color)
{
    m_imageColor = color;
    resetImageCache();
}

void UIWidget::setImageFixedRatio(bool fixedRatio)
{
    // Takes effect only while the image has no borders, as does the repeated flag.
    setFlag(FlagImageFixedRatio, fixedRatio);
    resetImageCache();
}

void UIWidget::setImageRepeated(bool repeated)
{
    setFlag(FlagImageRepeated, repeated);
    resetImageCache();
}

void UIWidget::setImageBorderTop(int border)
{
    m_imageBorder.top = uibounds::length(border);
    // Set even for a border of 0, and no border setter clears it. With all four at 0, the centre
    // piece covers the whole destination and is tiled, not stretched.
    setFlag(FlagImageBordered, true);
    resetImageCache();
}

void UIWidget::setImageBorderRight(int border)
{
    m_imageBorder.right = uibounds::length(border);
    setFlag(FlagImageBordered, true);
    resetImageCache();
}

void UIWidget::setImageBorderBottom(int border)
{
    m_imageBorder.bottom = uibounds::length(border);
    setFlag(FlagImageBordered, true);
    resetImageCache();
}

void UIWidget::setImageBorderLeft(int border)
{
    m_imageBorder.left = uibounds::length(border);
    setFlag(FlagImageBordered, true);
    resetImageCache();
}

void UIWidget::setImageBorder(int border)
{
    border = uibounds::length(border);
    // All four sides are overwritten, including those set one by one before.
    m_imageBorder = {border, border, border, border};
    setFlag(FlagImageBordered, true);
    resetImageCache();
}
