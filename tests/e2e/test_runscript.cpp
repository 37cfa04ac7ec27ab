// The README's run command builds what the README says it does: every program the
// README lists in build/bin/ is a target of scripts/run.sh, or one of the two
// links the launcher's target leaves beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "e2e/clientprocess.h"

TEST(RunScript, BuildsEveryProgramTheReadmeLists)
{
    const std::filesystem::path source = std::filesystem::path(VELMORA_SAMPLE_WORKDIR).parent_path();
    const std::string readme = readText((source / "README.md").string());
    const std::string script = readText((source / "scripts/run.sh").string());
    const size_t list = readme.find("The build leaves these programs in `build/bin/`");
    ASSERT_NE(list, std::string::npos) << "the README lists the programs of build/bin/";

    // The targets named after --target, up to the end of that command.
    std::set<std::string> targets;
    const size_t build = script.find("--target");
    ASSERT_NE(build, std::string::npos) << script;
    const std::string command = script.substr(build + 8, script.find("\ncd ", build) - build - 8);
    const std::regex word(R"([A-Za-z0-9_-]+)");
    for (auto it = std::sregex_iterator(command.begin(), command.end(), word); it != std::sregex_iterator(); ++it)
        targets.insert(it->str());
    const std::set<std::string> launcherLinks = {"Brevant", "DirectX-Brevant"};

    // Names in backquotes without a folder or an extension are programs.
    const std::string text = readme.substr(list);
    const std::regex program("`([A-Za-z0-9_-]+)`");
    int named = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), program); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        ++named;
        if (launcherLinks.count(name)) {
            EXPECT_TRUE(targets.count("zirevadi")) << name << " comes with the launcher";
            continue;
        }
        EXPECT_TRUE(targets.count(name)) << "scripts/run.sh does not build " << name;
    }
    EXPECT_GE(named, 7) << text;
}
