// The debug log only beside its marker, its line format, and the opener text read
// from a process tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <unistd.h>

#include "launcher/fakeclient.h"
#include "launcher/registro.h"
#include "support/tempdir.h"

TEST(RegistroTest, WrittenOnlyWhenTheMarkerFileIsThere)
{
    testsupport::TempDir dir;
    const auto home = dir / "home";
    std::filesystem::create_directories(home / "Desktop");
    const auto log = home / "Desktop/brevant-zirevadi.log";
    {
        Registro registro;
        registro.abrir(dir.path().string(), home.string());
        // Logging without an open log must be harmless, so callers need not test ativo() first.
        registro.logf("sem marcador");
        EXPECT_FALSE(registro.ativo());
    }
    std::filesystem::create_directory(dir / "zirevadi-debug.txt");
    {
        Registro registro;
        registro.abrir(dir.path().string(), home.string());
        EXPECT_FALSE(registro.ativo()) << "a directory is no marker";
    }
    // Checked after both attempts: without a valid marker, not even an empty log may be left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(log));
    std::filesystem::remove(dir / "zirevadi-debug.txt");
    std::ofstream((dir / "zirevadi-debug.txt").string()) << "content is not read";
    {
        Registro registro;
        registro.abrir(dir.path().string(), "");
        EXPECT_FALSE(registro.ativo()) << "no home folder";
        // The folder "nowhere" does not exist and is not created for the log. The same object is
        // opened a second time here and stays inactive.
        registro.abrir(dir.path().string(), (dir / "nowhere").string());
        EXPECT_FALSE(registro.ativo()) << "a log that cannot be opened";
    }
    // The second run has to append: the text compared below holds the lines of both runs, 42 and
    // then 43.
    for (int run = 0; run < 2; ++run) {
        Registro registro;
        registro.abrir(dir.path().string(), home.string());
        ASSERT_TRUE(registro.ativo());
        registro.logf("animacao: %dx%d, %d quadros", 800, 600, 42 + run);
    }
    const std::string text = launchertest::readFile(log);
    // regex_match covers the whole text, so an extra line or a missing time stamp fails. The time
    // has the form HH:MM:SS.mmm.
    EXPECT_TRUE(std::regex_match(text, std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d animacao: 800x600, 42 quadros\n"
                                                  "\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d animacao: 800x600, 43 quadros\n")))
        << text;
}

TEST(RegistroTest, OpenerFromTheProcessTree)
{
    testsupport::TempDir proc;
    // Builds a small copy of the /proc layout, creating the folders on the way, so the parent's
    // number and name can be chosen freely.
    auto write = [&](const std::string& relative, const std::string& text) {
        std::filesystem::create_directories((proc / relative).parent_path());
        std::ofstream((proc / relative).string()) << text;
    };
    EXPECT_EQ(textoDoAbridor(proc.path().string()), "?") << "no process list";
    // The name in the stat line may hold spaces and parentheses.
    write("self/stat", "77 (a (b) c) S 4242 77 77 0 -1\n");
    // The parent's number is the second field after the last closing parenthesis: "S", then 4242.
    // Splitting at blanks would give "c)" as the fourth field, and stopping at the first ")" would
    // take "S" for the number.
    EXPECT_EQ(textoDoAbridor(proc.path().string()), "? (pid 4242)") << "parent gone";
    write("4242/comm", "bash\n");
    EXPECT_EQ(textoDoAbridor(proc.path().string()), "bash (pid 4242)");
    // The link is preferred to comm, which Linux cuts to 15 characters; this name has 18. The name
    // is taken from the link's text, so the target need not exist.
    std::filesystem::create_symlink("/usr/bin/some-launcher-host", proc / "4242/exe");
    EXPECT_EQ(textoDoAbridor(proc.path().string()), "some-launcher-host (pid 4242)") << "the executable's own name";
    write("self/stat", "1 (init) S 0 1 1 0 -1\n");
    // Parent 0 has no folder in the tree, so the name stays unknown while the number is still
    // given.
    EXPECT_EQ(textoDoAbridor(proc.path().string()), "? (pid 0)");

    // This process's real parent.
    const std::string real = textoDoAbridor();
    // Without an argument the running system's process tree is read. The parent's name depends on
    // how the tests were started, so only the number is compared.
    EXPECT_NE(real.find(" (pid " + std::to_string(::getppid()) + ")"), std::string::npos) << real;
}
