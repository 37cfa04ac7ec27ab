// The splash animation file: every check of its header, records and sound at its
// boundaries, and frames applied bit for bit.
#include <gtest/gtest.h>

#include <fstream>

#include "launcher/animacao.h"
#include "launcher/datwriter.h"
#include "support/tempdir.h"

using namespace dattest;

namespace {

// One frame without a rectangle or data: the smallest valid file (36 bytes).
std::vector<uint8_t> minimal(const Header& header = {}) { return file(header, {Record{}}); }

// Each call gets a fresh Animacao, so no state from an earlier check can change the answer. The
// bytes are taken by value and moved into validar, which leaves the caller's vector untouched for
// the next case.
bool accepts(std::vector<uint8_t> bytes)
{
    Animacao animacao;
    return animacao.validar(std::move(bytes));
}

} // namespace

TEST(AnimacaoTest, FileSizeLimits)
{
    // Both limits are inclusive: 24 and 400000000 bytes pass, one less or one more fails.
    EXPECT_FALSE(Animacao::tamanhoAceito(23));
    EXPECT_TRUE(Animacao::tamanhoAceito(24));
    EXPECT_TRUE(Animacao::tamanhoAceito(400000000));
    EXPECT_FALSE(Animacao::tamanhoAceito(400000001));
}

TEST(AnimacaoTest, HeaderFieldsAtTheirBoundaries)
{
    struct Case
    {
        const char* what;
        // Lambdas without captures convert to this plain function pointer. A case that needs to
        // capture something would not compile here.
        void (*change)(Header&);
        bool valid;
    };
    const Case cases[] = {
        {"as written", [](Header&) {}, true},
        {"magic", [](Header& h) { h.magic[3] = 'B'; }, false},
        {"version 2", [](Header& h) { h.version = 2; }, false},
        {"version 0", [](Header& h) { h.version = 0; }, false},
        {"width 0", [](Header& h) { h.width = 0; }, false},
        {"width 4001", [](Header& h) { h.width = 4001; }, false},
        {"width 4000", [](Header& h) { h.width = 4000; }, true},
        {"height 0", [](Header& h) { h.height = 0; }, false},
        {"height 4001", [](Header& h) { h.height = 4001; }, false},
        {"height 4000", [](Header& h) { h.height = 4000; }, true},
        {"fps 0", [](Header& h) { h.fps = 0; }, false},
        {"fps 121", [](Header& h) { h.fps = 121; }, false},
        {"fps 120", [](Header& h) { h.fps = 120; }, true},
        {"no frames", [](Header& h) { h.frames = 0; }, false},
    };
    for (const auto& c : cases) {
        // Every case starts again from a valid header and changes one field, so a rejection can
        // only come from that field. The single record has no rectangle, so changing the canvas
        // size cannot make the record itself fail. In the "no frames" case the record is still
        // written, and only the count is wrong.
        Header header;
        c.change(header);
        EXPECT_EQ(accepts(minimal(header)), c.valid) << c.what;
    }
}

TEST(AnimacaoTest, FilesShorterThanTheFirstRecordAreRejected)
{
    const std::vector<uint8_t> whole = minimal();
    ASSERT_EQ(whole.size(), 36u);
    EXPECT_TRUE(accepts(whole));
    // Sizes 24 to 35 pass the size limit tested above, yet they cut the first record short, so the
    // record check has to reject them. Size 23 fails already at the limit.
    for (size_t size = 23; size < 36; ++size)
        EXPECT_FALSE(accepts(std::vector<uint8_t>(whole.begin(), whole.begin() + long(size)))) << size << " bytes";
    // The header promises a second frame that is not there.
    Header two;
    two.frames = 2;
    // The file still holds one record, so its 36 bytes end where the second record should begin.
    EXPECT_FALSE(accepts(minimal(two)));
}

TEST(AnimacaoTest, RectanglesMayEndAtTheCanvasEdgeAndNoFurther)
{
    Header header; // 8 x 4
    struct Case
    {
        uint16_t x, y, w, h;
        bool valid;
    };
    // The sums x + w and y + h may equal the canvas size: 5 + 3 = 8 is accepted, 5 + 4 = 9 is not.
    // An empty rectangle may stand on the corner (8, 4), but x = 9 is rejected even with no width.
    // The accepted rectangles carry no data, so validar does not compare the amount of data with
    // the area.
    const Case cases[] = {
        {0, 0, 8, 4, true}, {5, 0, 3, 1, true}, {5, 0, 4, 1, false},
        {0, 3, 1, 1, true}, {0, 3, 1, 2, false}, {8, 4, 0, 0, true}, {9, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        Record record;
        record.x = c.x;
        record.y = c.y;
        record.w = c.w;
        record.h = c.h;
        EXPECT_EQ(accepts(file(header, {record})), c.valid) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST(AnimacaoTest, FrameDataMustEndInsideTheFile)
{
    Header header;
    Record record;
    // These four bytes are no zlib stream, and the file is still accepted: validar checks where
    // the data lies, and only aplicar inflates it.
    record.data = {1, 2, 3, 4};
    EXPECT_TRUE(accepts(file(header, {record})));
    record.length = 5; // one byte past the end
    EXPECT_FALSE(accepts(file(header, {record})));
    // Guards against overflow: the data starts at byte 36, and 36 + 0xFFFFFFFF in 32-bit
    // arithmetic wraps to 35, which would look like an end inside the file.
    record.length = 0xFFFFFFFF;
    EXPECT_FALSE(accepts(file(header, {record})));
}

TEST(AnimacaoTest, SoundIsTakenOnlyWhenItFitsAndNeverRejectsTheFile)
{
    Header header;
    header.sound = 10;
    const std::vector<uint8_t> sound(10, 7);
    {
        Animacao animacao;
        ASSERT_TRUE(animacao.validar(file(header, {Record{}}, sound)));
        ASSERT_NE(animacao.som(), nullptr);
        EXPECT_EQ(animacao.tamanhoDoSom(), 10u);
        EXPECT_EQ(animacao.som()[9], 7);
    }
    {
        Animacao animacao;
        // One byte fewer than the header promises: the animation stays usable and only the sound
        // is dropped, so callers must test som() for null.
        ASSERT_TRUE(animacao.validar(file(header, {Record{}}, std::vector<uint8_t>(9, 7))));
        EXPECT_EQ(animacao.som(), nullptr);
    }
    {
        // Bytes after the sound are ignored.
        std::vector<uint8_t> longer = sound;
        longer.push_back(0);
        Animacao animacao;
        ASSERT_TRUE(animacao.validar(file(header, {Record{}}, longer)));
        // The length comes from the header, not from what is left of the file, which is 11 bytes
        // here.
        EXPECT_EQ(animacao.tamanhoDoSom(), 10u);
    }
}

TEST(AnimacaoTest, LoadsFromDiskAndRejectsMissingOrShortFiles)
{
    testsupport::TempDir dir;
    Animacao animacao;
    // The same object loads a good file further down, so a failed load must not spoil a later one.
    EXPECT_FALSE(animacao.carregar((dir / "zirevadi.dat").string()));

    Builder builder(8, 4);
    Header header;
    header.frames = 1;
    const std::vector<uint8_t> bytes = file(header, {builder.frame(builder.canvas(0xFF0000FF), 0, 0, 8, 4)});
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before carregar reads it.
    std::ofstream((dir / "zirevadi.dat").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    ASSERT_TRUE(animacao.carregar((dir / "zirevadi.dat").string()));
    EXPECT_EQ(animacao.largura(), 8);
    EXPECT_EQ(animacao.altura(), 4);
    EXPECT_EQ(animacao.fps(), 10);
    ASSERT_EQ(animacao.quadros().size(), 1u);

    // These are 23 bytes, one below the smallest accepted size, although the magic is right.
    std::ofstream((dir / "short.dat").string(), std::ios::binary).write("BRVA0123456789012345678", 23);
    EXPECT_FALSE(animacao.carregar((dir / "short.dat").string()));
    EXPECT_FALSE(animacao.carregar(dir.path().string())) << "a directory";
}

TEST(AnimacaoTest, FramesApplyBitExactAndEmptyOnesOnlyMoveTheWindow)
{
    const int W = 16, H = 8;
    Builder builder(W, H);
    Header header;
    header.width = W;
    header.height = H;
    // Frame 0 paints the whole picture; frame 1 changes a box; frame 2 is all-zero
    // XOR data that only moves the window; frame 3 has no rectangle at all.
    const auto picture = builder.canvas(0x80402010);
    // Frames hold the XOR against the canvas before them, so they must be built in the order in
    // which they will be played.
    std::vector<Record> records = {builder.frame(picture, 0, 0, W, H)};
    const auto boxed = builder.canvas(0x80402010, 13, 5, 3, 3, 0xFFFFFFFF);
    // The box ends exactly at the lower right corner (13 + 3 = 16, 5 + 3 = 8), so a wrong row
    // stride or edge would show up in the comparison.
    records.push_back(builder.frame(boxed, 13, 5, 3, 3, 2, -3));
    // The canvas is the same as before, so the XOR data inflates to 4 x 4 x 4 = 64 zero bytes.
    records.push_back(builder.frame(boxed, 0, 0, 4, 4, -7, 9));
    Record move;
    move.dx = 5;
    records.push_back(move);
    header.frames = uint16_t(records.size());

    Animacao animacao;
    ASSERT_TRUE(animacao.validar(file(header, records)));
    // The canvas has to exist before the first aplicar and has to start as all zeros, since XOR
    // onto anything else would not give the picture.
    ASSERT_TRUE(animacao.criarTela());
    const auto& q = animacao.quadros();
    const std::vector<uint8_t> empty(size_t(W) * H * 4, 0);
    EXPECT_EQ(std::vector<uint8_t>(animacao.pixels(), animacao.pixels() + animacao.tamanhoDaTela()), empty);

    ASSERT_TRUE(animacao.aplicar(q[0]));
    EXPECT_EQ(std::vector<uint8_t>(animacao.pixels(), animacao.pixels() + animacao.tamanhoDaTela()), picture);
    ASSERT_TRUE(animacao.aplicar(q[1]));
    EXPECT_EQ(std::vector<uint8_t>(animacao.pixels(), animacao.pixels() + animacao.tamanhoDaTela()), boxed);
    EXPECT_EQ(q[1].dx, 2);
    EXPECT_EQ(q[1].dy, -3);
    ASSERT_TRUE(animacao.aplicar(q[2]));
    // Frame 2 goes through inflating and XOR without effect, while frame 3 has nothing to inflate.
    // Both must report success, because a false would mean a broken frame.
    ASSERT_TRUE(animacao.aplicar(q[3]));
    EXPECT_EQ(std::vector<uint8_t>(animacao.pixels(), animacao.pixels() + animacao.tamanhoDaTela()), boxed);
    EXPECT_EQ(q[2].dx, -7);
    EXPECT_EQ(q[3].dx, 5);
}

TEST(AnimacaoTest, DataThatDoesNotInflateToTheRectangleLeavesTheCanvasAlone)
{
    const int W = 4, H = 2;
    Builder builder(W, H);
    Header header;
    header.width = W;
    header.height = H;
    // The rectangle needs exactly 4 x 2 x 4 = 32 bytes. The first two cases below inflate to 31
    // and 33.
    const std::vector<uint8_t> raw(size_t(W) * H * 4, 0x5A);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> corrupt = deflate(raw);
    corrupt[corrupt.size() / 2] ^= 0xFF;
    corrupt[2] ^= 0x06; // block type 3 does not exist
    const Case cases[] = {
        {"one byte short", deflate(std::vector<uint8_t>(raw.begin(), raw.end() - 1))},
        {"one byte long", deflate([&] { auto r = raw; r.push_back(1); return r; }())},
        {"corrupt stream", corrupt},
        {"raw deflate without the zlib header", std::vector<uint8_t>(raw.begin(), raw.end())},
    };
    for (const auto& c : cases) {
        Record record;
        record.w = W;
        record.h = H;
        record.data = c.data;
        Animacao animacao;
        // The bad data passes validation, so it is noticed only when the frame is applied.
        ASSERT_TRUE(animacao.validar(file(header, {record}))) << c.what;
        ASSERT_TRUE(animacao.criarTela());
        EXPECT_FALSE(animacao.aplicar(animacao.quadros()[0])) << c.what;
        // Nothing may be drawn before the whole stream is known to be good. In the "one byte long"
        // case the first 32 bytes are right, and XORing them in while inflating would already have
        // changed the canvas.
        EXPECT_EQ(std::vector<uint8_t>(animacao.pixels(), animacao.pixels() + animacao.tamanhoDaTela()),
                  std::vector<uint8_t>(raw.size(), 0))
            << c.what;
    }
}
