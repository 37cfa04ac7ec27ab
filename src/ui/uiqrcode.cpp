/*
 * Turns a text into a QR texture and sets it as the widget's image. Style entries and the border
 * setter all go through setCode, which re-encodes each time.
 */
#include "ui/uiqrcode.h"

#include "core/qxmlnode.h"
#include "graphics/image.h"
#include "graphics/texture.h"

void UIQrCode::setCode(const std::string& code, int border)
{
    if (code.empty()) {
        setImageTexture(nullptr);
        m_code.clear();
        return;
    }
    m_code = code;
    const auto image = Image::fromQRCode(code, border);
    if (!image) {
        // Nothing to show: the previous code's image would mislead.
        setImageTexture(nullptr);
        return;
    }
    auto texture = std::make_shared<Texture>(image, false, false);
    setImageTexture(texture);
    // A valid rectangle is kept unless the image resizes it. Otherwise a missing side takes the
    // texture's size: width 0, height 40 and a 23 pixel texture give 23 by 40.
    if (m_rect.isValid() && !isImageAutoResize())
        return;
    const int width = m_rect.width() <= 0 || isImageAutoResize() ? texture->getWidth() : m_rect.width();
    const int height = m_rect.height() <= 0 || isImageAutoResize() ? texture->getHeight() : m_rect.height();
    setRect(Rect(m_rect.topLeft(), Size(width, height)));
}

void UIQrCode::setCodeBorder(int border)
{
    m_codeBorder = border;
    setCode(m_code, border);
}

void UIQrCode::parseCustomStyle(const std::shared_ptr<QXMLNode>& styleNode)
{
    for (const auto& node : styleNode->allChildren()) {
        if (!node || node->isNull())
            continue;
        if (node->tag() == "code") {
            setCode(node->value(), m_codeBorder);
        } else if (node->tag() == "code-border") {
            // Stored first, so "code" and "code-border" work in either order.
            m_codeBorder = node->value<int>();
            setCode(m_code, m_codeBorder);
        }
    }
}
