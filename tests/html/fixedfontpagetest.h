#pragma once
// HtmlDocumentTest with the pages' fixed-metric font (every glyph 8 x 16) written
// as a ".qxfont" with its glyph sheet and made every new widget's font, and the
// interface style of page widgets, so that text lays out as the fixture pages'
// hand-worked rectangles say.
#include "graphics/fontmanager.h"
#include "graphics/image.h"
#include "graphics/texturemanager.h"
#include "htmldocumenttest.h"
#include "layoutfixtures.h"

class FixedFontPageTest : public HtmlDocumentTest
{
protected:
    void SetUp() override
    {
        HtmlDocumentTest::SetUp();
        ASSERT_TRUE(g_resources.setWriteDir(UIFilesTest::m_root.path().generic_string()));
        Image(Size(layoutfixtures::FixedFontSheetWidth, layoutfixtures::FixedFontSheetHeight), 4,
              layoutfixtures::fixedFontSheet())
            .savePNG("/fixed8x16.png");
        write("fixed8x16.qxfont", layoutfixtures::FixedFontDescription);
        ASSERT_TRUE(g_fonts.importFont("/fixed8x16"));
        g_fonts.setDefaultWidgetFont(g_fonts.getFont(layoutfixtures::FixedFontName));
        g_ui.importStyleFromQXML(node(layoutfixtures::TextStyle));
    }

    void TearDown() override
    {
        g_fonts.clearFonts();
        g_textures.clearCache();
        HtmlDocumentTest::TearDown();
    }
};
