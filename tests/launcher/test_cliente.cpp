// Choosing and starting the client: the name from the argument, the two fallbacks,
// the refusal to start the launcher itself, one start per run from an argument
// vector in the launcher's folder, and the failure box.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/caixadeerro.h"
#include "launcher/cliente.h"
#include "launcher/fakeclient.h"
#include "launcher/registro.h"
#include "support/tempdir.h"

using launchertest::waitForRecord;
using launchertest::writeFakeClient;

TEST(ClienteTest, NameFromTheFirstArgument)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* name;
    };
    // Only the first argument counts. A name with a slash, a backslash or a colon is replaced by
    // the default as a whole, not cut down to its last part, so the result cannot lead out of the
    // launcher's folder.
    const Case cases[] = {
        {{}, "Brevant"},
        {{"Outro"}, "Outro"},
        {{"Outro", "--ignored"}, "Outro"},
        {{"pasta\\Outro"}, "Brevant"},
        {{"../Outro"}, "Brevant"},
        {{"/usr/bin/env"}, "Brevant"},
        {{"C:Outro"}, "Brevant"},
        {{"DirectX-Brevant"}, "DirectX-Brevant"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cliente::nomeDoCliente(c.args), c.name) << (c.args.empty() ? "(none)" : c.args.front());
}

TEST(ClienteTest, FallsBackToBrevantThenDirectXBrevant)
{
    testsupport::TempDir dir;
    // The files are added one at a time, weakest choice first, so each step shows the newly added
    // name winning over the ones below it. The order of the steps matters: with "Outro" written
    // first, the fallback to "Brevant" would not be seen.
    const std::string pasta = dir.path().string();
    const auto record = dir / "record.txt";
    // Nothing there: the last fallback is used without a check.
    EXPECT_EQ(Cliente::caminhoEscolhido(pasta, "Outro"), pasta + "/DirectX-Brevant");
    writeFakeClient(dir / "Brevant", record);
    EXPECT_EQ(Cliente::caminhoEscolhido(pasta, "Outro"), pasta + "/Brevant");
    writeFakeClient(dir / "Outro", record);
    EXPECT_EQ(Cliente::caminhoEscolhido(pasta, "Outro"), pasta + "/Outro");
    // A directory of the client's name does not count.
    std::filesystem::create_directory(dir / "Pasta");
    // Existence alone is not enough; the choice moves on to "Brevant", which was written above.
    EXPECT_EQ(Cliente::caminhoEscolhido(pasta, "Pasta"), pasta + "/Brevant");
    // An empty name names the folder itself.
    EXPECT_EQ(Cliente::caminhoEscolhido(pasta, ""), pasta + "/Brevant");
}

TEST(ClienteTest, NeverTheLauncherItself)
{
    testsupport::TempDir dir;
    const std::string self = (dir / "zirevadi").string();
    writeFakeClient(self, dir / "record.txt");
    EXPECT_TRUE(Cliente::ehOProprio(self, self));
    // No file of this name was written, so on a case-sensitive file system the match must come
    // from comparing the text of the paths.
    EXPECT_TRUE(Cliente::ehOProprio((dir / "ZIREVADI").string(), self)) << "letter case is ignored";
    std::filesystem::create_symlink(self, dir / "Brevant");
    // Here the names differ and only the link's target is the same, so comparing text cannot be
    // enough. The next check uses a path that does not exist, which must give false and not an
    // error.
    EXPECT_TRUE(Cliente::ehOProprio((dir / "Brevant").string(), self)) << "another name of the same file";
    EXPECT_FALSE(Cliente::ehOProprio((dir / "Outro").string(), self));

    // Started as its own client: logged, nothing started.
    std::filesystem::create_directories(dir / "home/Desktop");
    // Writing an empty string still creates the file, and its presence is what switches the log
    // on. It has to be there, along with the Desktop folder, before registro.abrir.
    std::ofstream((dir / "zirevadi-debug.txt").string()) << "";
    Registro registro;
    registro.abrir(dir.path().string(), (dir / "home").string());
    int boxes = 0;
    // The launcher's own file exists in this folder under the requested name, so it is the path
    // chosen and no fallback hides the refusal.
    Cliente cliente(dir.path().string(), "zirevadi", self, registro, [&](auto&, auto&) { ++boxes; });
    cliente.abrir();
    EXPECT_EQ(cliente.pid(), -1);
    // The refusal is not treated as a failed start: it leaves a log line but no box for the user.
    EXPECT_EQ(boxes, 0);
    // The Registro is still open at this point, so its lines must reach the file as they are
    // logged, not when it is destroyed.
    const std::string log = launchertest::readFile(dir / "home/Desktop/brevant-zirevadi.log");
    EXPECT_NE(log.find("o jogo apontado e a propria zirevadi (" + self + "); nada a abrir\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("abrindo"), std::string::npos) << log;
}

TEST(ClienteTest, StartsOnceFromAnArgumentVectorInTheLaunchersFolder)
{
    testsupport::TempDir dir;
    const auto record = dir / "record.txt";
    // A name a shell would act on is only ever a file name.
    const std::string name = "jogo $(touch injected); echo";
    writeFakeClient(dir / name, record);
    Registro registro;
    // The Registro was never opened, so a start must also work without a log. No failure callback
    // is given either.
    Cliente cliente(dir.path().string(), name, (dir / "zirevadi").string(), registro, nullptr);
    cliente.abrir();
    // The second call must do nothing, since the client was already started by the first.
    cliente.abrir();
    EXPECT_TRUE(cliente.jaAberto());
    EXPECT_GT(cliente.pid(), 0);
    // The client runs on its own after abrir returns, so its record is polled for and not read at
    // once.
    const std::string text = waitForRecord(record);
    // The fields are the full path as argv[0], a count of 0, an empty argument list and the
    // launcher's folder as working directory.
    EXPECT_EQ(text, (dir / name).string() + "|0||" + dir.path().string() + "\n");
    // Gives a wrongly started second client time to write its line; without the pause the next
    // check could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(launchertest::readFile(record), text) << "started once";
    EXPECT_FALSE(std::filesystem::exists(dir / "injected"));
}

TEST(ClienteTest, AFailedStartIsLoggedAndShownInTheBox)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "home/Desktop");
    std::ofstream((dir / "zirevadi-debug.txt").string()) << "";
    Registro registro;
    registro.abrir(dir.path().string(), (dir / "home").string());
    std::string title, text;
    Cliente cliente(dir.path().string(), "Outro", (dir / "zirevadi").string(), registro,
                    [&](const std::string& t, const std::string& x) {
                        title = t;
                        text = x;
                    });
    cliente.abrir();
    EXPECT_EQ(cliente.pid(), -1);
    // The folder holds no client at all, so the path tried is the last fallback and not the
    // "Outro" asked for. Both the box and the log must name the path really tried.
    const std::string path = (dir / "DirectX-Brevant").string();
    EXPECT_EQ(title, "Brevant");
    EXPECT_EQ(text, "N\xC3\xA3o foi poss\xC3\xADvel abrir o jogo:\n" + path);
    const std::string log = launchertest::readFile(dir / "home/Desktop/brevant-zirevadi.log");
    EXPECT_NE(log.find("abrindo o jogo: " + path + "\n"), std::string::npos) << log;
    // On Linux, error 2 is ENOENT, no such file. The child's failure therefore has to get back to
    // the launcher, where it also leaves pid() at -1.
    EXPECT_NE(log.find("falha ao abrir o jogo: erro 2\n"), std::string::npos) << log;
}

TEST(ClienteTest, FailureBoxIsOneStderrLineWithoutDialogs)
{
    ::setenv("VELMORA_NO_DIALOGS", "1", 1);
    testing::internal::CaptureStderr();
    // The line break inside the text comes out as a space, which keeps the message on one line of
    // stderr.
    mostrarCaixaDeErro("Brevant", "N\xC3\xA3o foi poss\xC3\xADvel abrir o jogo:\n/pasta/DirectX-Brevant");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Brevant: N\xC3\xA3o foi poss\xC3\xADvel abrir o jogo: /pasta/DirectX-Brevant\n");
}
