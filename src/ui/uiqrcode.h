#pragma once
// A widget that shows a QR code of a text as its image: black modules on white,
// one pixel per module, with a quiet zone of the border's width.
#include <memory>
#include <string>

#include "ui/uiwidget.h"

class UIQrCode : public UIWidget
{
public:
    UIQrCode() = default;
    ~UIQrCode() override = default;

    // An empty code drops the image; otherwise the image is rebuilt with the border
    // (the stored border stays). A code that cannot be encoded makes no texture.
    void setCode(const std::string& code, int border);
    const std::string& getCode() const { return m_code; }
    void setCodeBorder(int border);
    int getCodeBorder() const { return m_codeBorder; }

    void parseCustomStyle(const std::shared_ptr<QXMLNode>& styleNode) override;

private:
    std::string m_code;
    int m_codeBorder = 1;
};

using UIQrCodePtr = std::shared_ptr<UIQrCode>;
