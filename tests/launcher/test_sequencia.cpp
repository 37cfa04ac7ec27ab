// The splash's timing with an injected clock, sleep and screen: every due frame is
// applied in order, the last of a batch shown; skip, quit and a failing frame end
// the animation at the right frame; the fade-out steps and their alphas; the
// window procedure's keys and buttons.
#include <gtest/gtest.h>

#include <functional>

#include "launcher/animacao.h"
#include "launcher/datwriter.h"
#include "launcher/mensagem.h"
#include "launcher/relogio.h"
#include "launcher/sequencia.h"
#include "launcher/tela.h"

using namespace dattest;

namespace {

// Time passes only while sleeping.
class FakeClock : public Relogio
{
public:
    uint32_t now = 0;
    std::vector<int> sleeps;
    uint32_t milissegundos() override { return now; }
    void dormir(int ms) override
    {
        sleeps.push_back(ms);
        now += static_cast<uint32_t>(ms);
    }
};

struct Shown
{
    int dx, dy, alpha;
    bool operator==(const Shown& o) const { return dx == o.dx && dy == o.dy && alpha == o.alpha; }
};

class FakeScreen : public Tela
{
public:
    std::vector<Shown> shown;
    int pumps = 0;
    // Called at each pump with its number (from 1); answers false for a quit message.
    std::function<bool(int)> onPump;
    void mostrar(int dx, int dy, uint8_t alpha) override { shown.push_back({dx, dy, alpha}); }
    void exibir() override {}
    bool bombearMensagens() override { return onPump ? onPump(++pumps) : (++pumps, true); }
};

// Frames 0..count-1: frame i sets pixel i of a count x 1 canvas and stands at dx = i.
// A frame listed in `bad` carries data that does not inflate to its rectangle.
std::vector<uint8_t> countingFile(int count, int fps, std::vector<int> bad = {})
{
    Builder builder(count, 1);
    Header header;
    header.width = uint16_t(count);
    header.height = 1;
    header.fps = uint16_t(fps);
    header.frames = uint16_t(count);
    std::vector<Record> records;
    std::vector<uint8_t> canvas(size_t(count) * 4, 0);
    for (int i = 0; i < count; ++i) {
        canvas[size_t(i) * 4 + 3] = 0xFF;
        Record r = builder.frame(canvas, i, 0, 1, 1, i, -i);
        if (std::find(bad.begin(), bad.end(), i) != bad.end())
            r.data = deflate({1, 2, 3});
        records.push_back(r);
    }
    return file(header, records);
}

int opaquePixels(const Animacao& animacao)
{
    int n = 0;
    for (size_t i = 3; i < animacao.tamanhoDaTela(); i += 4)
        n += animacao.pixels()[i] == 0xFF;
    return n;
}

struct Playback
{
    Animacao animacao;
    FakeClock clock;
    FakeScreen screen;
    bool pular = false;

    explicit Playback(std::vector<uint8_t> bytes)
    {
        EXPECT_TRUE(animacao.validar(std::move(bytes)));
        EXPECT_TRUE(animacao.criarTela());
    }
    int animate()
    {
        const bool ok0 = animacao.aplicar(animacao.quadros()[0]);
        return sequencia::animar(animacao, screen, clock, pular, ok0, clock.now);
    }
};

} // namespace

TEST(SequenciaTest, RunsToTheEndApplyingEveryFrameAndShowingEachAsItFallsDue)
{
    Playback run(countingFile(6, 50)); // a frame every 20 ms
    EXPECT_EQ(run.animate(), 6);
    EXPECT_EQ(opaquePixels(run.animacao), 6);
    // Polled every 4 ms: every frame is shown once, at its own offset.
    const std::vector<Shown> expected = {{1, -1, 255}, {2, -2, 255}, {3, -3, 255}, {4, -4, 255}, {5, -5, 255}};
    EXPECT_EQ(run.screen.shown, expected);
    for (int ms : run.clock.sleeps)
        EXPECT_EQ(ms, 4);
    EXPECT_EQ(run.clock.now, 104u); // the last frame at 100 ms, then one more sleep
}

TEST(SequenciaTest, ASlowPassAppliesEveryDueFrameAndShowsOnlyTheLast)
{
    Playback run(countingFile(10, 100)); // a frame every 10 ms
    // The first pass finds 65 ms gone: frames 1 to 6 are due at once.
    run.screen.onPump = [&](int pump) {
        if (pump == 1)
            run.clock.now += 65;
        return true;
    };
    EXPECT_EQ(run.animate(), 10);
    ASSERT_FALSE(run.screen.shown.empty());
    EXPECT_EQ(run.screen.shown.front(), (Shown{6, -6, 255}));
    EXPECT_EQ(opaquePixels(run.animacao), 10);
}

TEST(SequenciaTest, TheFrameRateDividesTheWrappedTickDifference)
{
    Playback run(countingFile(4, 1)); // a frame a second
    run.clock.now = 0xFFFFFF00u; // the tick count wraps during the animation
    EXPECT_EQ(run.animate(), 4);
    EXPECT_EQ(run.screen.shown.size(), 3u);
    EXPECT_EQ(run.clock.now - 0xFFFFFF00u, 3004u);
}

TEST(SequenciaTest, SkipQuitAndFailuresEndTheAnimationAtTheirFrame)
{
    {
        // A click while frame 2 shows (skip is read at the top of the next pass).
        Playback run(countingFile(8, 50));
        run.screen.onPump = [&](int) {
            if (run.screen.shown.size() == 2)
                run.pular = true;
            return true;
        };
        EXPECT_EQ(run.animate(), 3);
        EXPECT_EQ(opaquePixels(run.animacao), 3);
    }
    {
        // A quit message on the first pass, before anything after frame 0.
        Playback run(countingFile(8, 50));
        run.screen.onPump = [](int) { return false; };
        EXPECT_EQ(run.animate(), 1);
        EXPECT_TRUE(run.screen.shown.empty());
    }
    {
        // Frame 3 cannot be applied: it is shown with what frames 0..2 drew.
        Playback run(countingFile(8, 50, {3}));
        EXPECT_EQ(run.animate(), 4);
        EXPECT_EQ(opaquePixels(run.animacao), 3);
        EXPECT_EQ(run.screen.shown.back(), (Shown{3, -3, 255}));
    }
    {
        // Frame 0 fails: the animation ends at once, with frame number 1.
        Playback run(countingFile(8, 50, {0}));
        EXPECT_EQ(run.animate(), 1);
        EXPECT_EQ(run.screen.pumps, 0);
        EXPECT_EQ(opaquePixels(run.animacao), 0);
    }
    {
        Playback run(countingFile(1, 50));
        EXPECT_EQ(run.animate(), 1);
        EXPECT_TRUE(run.screen.shown.empty());
    }
}

TEST(SequenciaTest, FadeOutSteps)
{
    struct Case
    {
        bool skipped;
        std::vector<int> alphas;
    };
    const Case cases[] = {
        {true, {223, 191, 159, 127, 95, 63, 31, 0}},
        {false, {236, 218, 200, 182, 163, 145, 127, 109, 91, 72, 54, 36, 18, 0}},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        FakeScreen screen;
        // A quit message during the fade stops only that draining.
        screen.onPump = [](int pump) { return pump != 2; };
        sequencia::desvanecer(screen, clock, c.skipped);
        ASSERT_EQ(screen.shown.size(), c.alphas.size());
        for (size_t i = 0; i < c.alphas.size(); ++i)
            EXPECT_EQ(screen.shown[i], (Shown{0, 0, c.alphas[i]})) << i;
        EXPECT_EQ(screen.pumps, int(c.alphas.size()));
        EXPECT_EQ(clock.sleeps, std::vector<int>(c.alphas.size(), 25));
    }
}

TEST(SequenciaTest, WindowProcedureSkipsOnTheThreeKeysCloseAndBothButtons)
{
    struct Case
    {
        Mensagem message;
        bool skips;
        Resposta answer;
    };
    const Case cases[] = {
        {{Mensagem::Tecla, 13}, true, Resposta::Tratada},
        {{Mensagem::Tecla, 27}, true, Resposta::Tratada},
        {{Mensagem::Tecla, 32}, true, Resposta::Tratada},
        {{Mensagem::Tecla, 65}, false, Resposta::Tratada},
        {{Mensagem::Tecla, 0}, false, Resposta::Tratada},
        {{Mensagem::Fechar, 0}, true, Resposta::Tratada},
        {{Mensagem::BotaoEsquerdo, 0}, true, Resposta::Tratada},
        {{Mensagem::BotaoDireito, 0}, true, Resposta::Tratada},
        {{Mensagem::Cursor, 0}, false, Resposta::CursorMao},
        {{Mensagem::Outra, 0}, false, Resposta::Padrao},
    };
    for (const auto& c : cases) {
        bool pular = false;
        EXPECT_EQ(proc(c.message, pular), c.answer) << int(c.message.tipo) << " " << c.message.tecla;
        EXPECT_EQ(pular, c.skips) << int(c.message.tipo) << " " << c.message.tecla;
    }
}
