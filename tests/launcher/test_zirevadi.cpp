// Whole launcher runs in temporary folders, with a fake screen and clock: the log
// lines in order, the client started once from the launcher's folder, the skip,
// the one-frame animation, a missing animation file and a second launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "launcher/datwriter.h"
#include "launcher/fakeclient.h"
#include "launcher/instancia.h"
#include "launcher/relogio.h"
#include "launcher/tela.h"
#include "launcher/zirevadi.h"
#include "support/tempdir.h"

using namespace dattest;
using launchertest::readFile;
using launchertest::waitForRecord;

namespace {

// Time stands still except in dormir, which adds the requested milliseconds at once and records
// them. Waits therefore cost no real time and the tests can check them; code that polled
// milissegundos without sleeping would never see time pass.
class FakeClock : public Relogio
{
public:
    uint32_t now = 1000;
    std::vector<int> sleeps;
    uint32_t milissegundos() override { return now; }
    void dormir(int ms) override
    {
        sleeps.push_back(ms);
        now += static_cast<uint32_t>(ms);
    }
};

// Kept apart from the screen because the launcher owns the FakeScreen through a unique_ptr, while
// the fixture reads these results after run has returned.
struct ScreenLog
{
    bool created = false;
    bool shownWindow = false;
    std::vector<int> alphas;
    // Pumps count from 1, so the default of -1 never matches.
    int clickAtPump = -1; // a left click at that pump
};

class FakeScreen : public Tela
{
public:
    // pular is the launcher's own flag, handed over by the screen factory; bombearMensagens sets
    // it to pass a click on.
    FakeScreen(ScreenLog& log, bool& pular) : m_log(log), m_pular(pular) { log.created = true; }
    void mostrar(int, int, uint8_t alpha) override { m_log.alphas.push_back(alpha); }
    void exibir() override { m_log.shownWindow = true; }
    bool bombearMensagens() override
    {
        if (++m_pumps == m_log.clickAtPump)
            m_pular = true;
        return true;
    }

private:
    ScreenLog& m_log;
    bool& m_pular;
    int m_pumps = 0;
};

// A launcher folder with a fake client "Brevant", the debug marker and a home with
// a desktop.
class ZirevadiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sound goes to OpenAL's silent output.
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        launchertest::writeFakeClient(m_dir / "Brevant", record());
        std::ofstream((m_dir / "zirevadi-debug.txt").string()) << "";
        std::ofstream((m_dir / "zirevadi").string()) << "the launcher";
        // The log goes to home/Desktop and the instance lock to run.
        std::filesystem::create_directories(m_dir / "home/Desktop");
        std::filesystem::create_directories(m_dir / "run");
    }

    std::filesystem::path record() const { return m_dir / "record.txt"; }
    std::string folder() const { return m_dir.path().string(); }

    // Writes frames that each cover the whole 4x2 canvas, at 20 frames a second or 50 ms each. The
    // sound is 800 bytes of 8-bit mono at 8000 Hz, a tenth of a second; 128 is silence because
    // 8-bit WAVE samples are unsigned.
    void writeAnimation(int frames, bool withSound)
    {
        Builder builder(4, 2);
        Header header;
        header.width = 4;
        header.height = 2;
        header.fps = 20;
        header.frames = uint16_t(frames);
        std::vector<Record> records;
        for (int i = 0; i < frames; ++i)
            records.push_back(builder.frame(builder.canvas(0xFF000000u | uint32_t(i * 40)), 0, 0, 4, 2));
        std::vector<uint8_t> sound;
        if (withSound) {
            sound = wave(1, 8, 8000, std::vector<uint8_t>(800, 128));
            header.sound = uint32_t(sound.size());
        }
        const auto bytes = file(header, records, sound);
        std::ofstream((m_dir / "zirevadi.dat").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }

    // Runs a launcher with that argument; answers its exit code.
    int run(std::vector<std::string> args = {})
    {
        // The paths all lead into the temporary folder, and clock, screen and error box are
        // replaced before executar, so the run opens no window and leaves the user's own lock
        // alone.
        Ambiente ambiente;
        ambiente.executavel = folder() + "/zirevadi";
        ambiente.argumentos = args;
        ambiente.linhaDeComando = ambiente.executavel;
        for (const auto& a : args)
            ambiente.linhaDeComando += " " + a;
        ambiente.home = (m_dir / "home").string();
        ambiente.pastaDaTrava = (m_dir / "run").string();
        Zirevadi zirevadi(ambiente);
        zirevadi.usarRelogio(&m_clock);
        zirevadi.usarTela([this](int, int, const uint8_t*, bool& pular) -> std::unique_ptr<Tela> {
            return std::make_unique<FakeScreen>(m_screen, pular);
        });
        zirevadi.usarCaixaDeErro([this](const std::string&, const std::string& text) { m_boxes.push_back(text); });
        return zirevadi.executar();
    }

    // The log lines without their times.
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(readFile(m_dir / "home/Desktop/brevant-zirevadi.log"));
        // hh:mm:ss.mmm and a space make 13 characters, the length cut off below; a line without
        // the stamp fails the test but is still kept.
        const std::regex stamp("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ");
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(std::regex_search(line, stamp)) << line;
            lines.push_back(line.size() > 13 ? line.substr(13) : line);
        }
        return lines;
    }

    testsupport::TempDir m_dir;
    FakeClock m_clock;
    ScreenLog m_screen;
    std::vector<std::string> m_boxes;
};

} // namespace

TEST_F(ZirevadiTest, PlaysTheAnimationThenStartsTheClientAndFadesOut)
{
    writeAnimation(5, true);
    EXPECT_EQ(run({"Brevant"}), 0);
    // The client is a process of its own and may write its record after run has returned, hence
    // the wait.
    const std::string started = waitForRecord(record());
    EXPECT_EQ(started, folder() + "/Brevant|0||" + folder() + "\n");

    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 6u) << readFile(m_dir / "home/Desktop/brevant-zirevadi.log");
    // The part after "aberto por" depends on what started the test, so it is cut off before
    // comparing.
    EXPECT_EQ(lines[0].substr(0, lines[0].find(" | aberto por: ")), "inicio: " + folder() + "/zirevadi Brevant | jogo: Brevant");
    EXPECT_EQ(lines[1], "animacao: 4x2, 5 quadros");
    EXPECT_EQ(lines[2], "fim da animacao (quadro 5 de 5)");
    EXPECT_EQ(lines[3], "abrindo o jogo: " + folder() + "/Brevant");
    EXPECT_TRUE(std::regex_match(lines[4], std::regex("jogo aberto \\(pid [1-9][0-9]*\\)"))) << lines[4];
    EXPECT_EQ(lines[5], "saida");

    EXPECT_TRUE(m_screen.shownWindow);
    // Frame 0 and the four later frames at full alpha, then the 14-step fade.
    ASSERT_EQ(m_screen.alphas.size(), 5u + 14u);
    EXPECT_EQ(m_screen.alphas[4], 255);
    // 236 is 255 * 13 / 14 rounded down, the first of 14 equal steps to 0.
    EXPECT_EQ(m_screen.alphas[5], 236);
    EXPECT_EQ(m_screen.alphas.back(), 0);
    // With a sound and no skip, a last wait of 300 ms.
    ASSERT_FALSE(m_clock.sleeps.empty());
    EXPECT_EQ(m_clock.sleeps.back(), 300);
}

TEST_F(ZirevadiTest, AClickSkipsFadesInEightStepsWithoutTheLastWait)
{
    writeAnimation(50, true);
    // The click arrives at the first pump, when only frame 0 has been shown, so one full picture
    // precedes the fade.
    m_screen.clickAtPump = 1;
    EXPECT_EQ(run(), 0);
    waitForRecord(record());
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "fim da animacao (quadro 1 de 50), pulada");
    ASSERT_EQ(m_screen.alphas.size(), 1u + 8u);
    EXPECT_EQ(m_screen.alphas[1], 223);
    EXPECT_EQ(m_clock.sleeps.back(), 25);
}

TEST_F(ZirevadiTest, OneFrameEndsAtOnce)
{
    writeAnimation(1, false);
    EXPECT_EQ(run(), 0);
    waitForRecord(record());
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "fim da animacao (quadro 1 de 1)");
    // No sound: no last wait.
    EXPECT_EQ(m_clock.sleeps.back(), 25);
}

TEST_F(ZirevadiTest, WithoutAUsableAnimationTheClientStartsWithoutAWindow)
{
    // The file exists but is too short to hold an animation; the log treats it the same as a
    // missing one.
    std::ofstream((m_dir / "zirevadi.dat").string()) << "BRVA but nothing more";
    EXPECT_EQ(run({"../escape"}), 0);
    EXPECT_EQ(waitForRecord(record()), folder() + "/Brevant|0||" + folder() + "\n");
    EXPECT_FALSE(m_screen.created);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 4u);
    // "../escape" is part of the command line, so the bars around the name make sure that the
    // chosen client is what matches: a name with a path in it gives way to Brevant.
    EXPECT_NE(lines[0].find("| jogo: Brevant |"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "zirevadi.dat ausente ou invalido");
    EXPECT_EQ(lines[2], "abrindo o jogo: " + folder() + "/Brevant");
}

TEST_F(ZirevadiTest, ASecondLauncherStartsNothing)
{
    writeAnimation(3, false);
    // Holds the lock in the folder that run passes as pastaDaTrava. It must stay in scope until
    // the launcher has returned.
    InstanciaUnica running;
    ASSERT_TRUE(running.adquirir((m_dir / "run").string()));
    EXPECT_EQ(run(), 0);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "ja havia uma zirevadi rodando; saindo");
    EXPECT_FALSE(m_screen.created);
    // Gives a client started by mistake time to write its record; without the wait the check below
    // could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(record()));
}

TEST_F(ZirevadiTest, TheLauncherNamedAsItsClientStartsNothing)
{
    // Started as its own client, the launcher would open itself again. The refusal is logged, but
    // the run ends with code 0 and no error box.
    EXPECT_EQ(run({"zirevadi"}), 0);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "o jogo apontado e a propria zirevadi (" + folder() + "/zirevadi); nada a abrir");
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ZirevadiTest, NoLogWithoutTheMarker)
{
    std::filesystem::remove(m_dir / "zirevadi-debug.txt");
    writeAnimation(2, false);
    EXPECT_EQ(run(), 0);
    waitForRecord(record());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "home/Desktop/brevant-zirevadi.log"));
}
