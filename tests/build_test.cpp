// The build as a user meets it: what `cmake --install` puts in place, and a configuration with
// GoogleTest out of reach.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "render_check.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command line with its output in the file log; its exit status.
int shell(const std::string& command, const fs::path& log) {
    const int status = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In single quotes for the shell (built by appending: g++ 12 warns falsely on "'" + s + "'").
std::string quoted(const fs::path& p) {
    std::string q(1, '\'');
    q.append(p.string()).push_back('\'');
    return q;
}

// cmake --install of this build into prefix, its output in log; the exit status.
int installInto(const fs::path& prefix, const fs::path& log) {
    return shell(quoted(DLA_CMAKE_COMMAND) + " --install " + quoted(DLA_BUILD_DIR) + " --prefix " + quoted(prefix), log);
}

TEST(BuildInstall, PutsAWorkingDlaInThePrefix) {
    dla_test::scratch_dir prefix, run_dir;
    const fs::path log = prefix / "install.log";
    ASSERT_EQ(installInto(prefix.path, log), 0) << dla_test::readAll(log);
    const fs::path dla = prefix / "bin" / "dla";
    ASSERT_TRUE(fs::exists(dla)) << dla_test::readAll(log);
    EXPECT_TRUE(fs::exists(prefix / "bin" / "dla-render"));

    dla_test::writeAll(run_dir / "default.dla", dla_test::readAll(fs::path(DLA_SOURCE_DIR) / "default.dla"));
    const auto installed = dla_test::runProgram(dla.string(), {"default.dla"}, run_dir.path);
    dla_test::scratch_dir built_dir;
    dla_test::writeAll(built_dir / "default.dla", dla_test::readAll(fs::path(DLA_SOURCE_DIR) / "default.dla"));
    const auto built = dla_test::runProgram(DLA_BINARY, {"default.dla"}, built_dir.path);
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(installed.out, built.out);
    EXPECT_EQ(dla_test::readAll(run_dir / "output.pov"), dla_test::readAll(built_dir / "output.pov"));
    // The page's script is inside the program: the installed one writes the same page.
    const auto paged = dla_test::runProgram(dla.string(), {"-q", "--view", "run.html", "default.dla"}, run_dir.path);
    const auto built_page = dla_test::runProgram(DLA_BINARY, {"-q", "--view", "run.html", "default.dla"}, built_dir.path);
    EXPECT_EQ(paged.status, built_page.status) << paged.err;
    EXPECT_EQ(dla_test::readAll(run_dir / "run.html"), dla_test::readAll(built_dir / "run.html"));

    // The installed render frames a scene with the installed framing script, from any folder.
    EXPECT_TRUE(fs::exists(prefix / "bin" / "dla-fit-camera"));
    if (dla::povrayPath().empty() || std::system("python3 -c '' 2>/dev/null") != 0) {
        if (std::getenv("DLA_REQUIRE_POVRAY") != nullptr) ADD_FAILURE() << "povray or python3 is missing";
        GTEST_SKIP() << "povray or python3 is missing";
    }
    dla_test::writeAll(run_dir / "tiny.dla", "randomize 1 do 5 seed 0 0 0 outfile tiny.pov rule 1 s 0.5 0 pigment{color_Red}");
    ASSERT_EQ(dla_test::runProgram(dla.string(), {"-q", "tiny.dla"}, run_dir.path).status, 0);
    const fs::path render_log = run_dir / "render.log";
    EXPECT_EQ(shell("cd " + quoted(run_dir.path) + " && HOME=" + quoted(run_dir.path) + " " +
                        quoted(prefix / "bin" / "dla-render") + " --fit -s 64x32 -o tiny.png tiny.pov",
                    render_log),
              0)
        << dla_test::readAll(render_log);
    EXPECT_EQ(dla_test::readAll(run_dir / "tiny.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// Everything the install carries: each command's help under its installed name, the manual
// page, and the shared variable files, run from there by the installed program.
TEST(BuildInstall, CarriesHelpTheManualPageAndTheExamples) {
    dla_test::scratch_dir prefix, run_dir;
    const fs::path log = prefix / "install.log";
    ASSERT_EQ(installInto(prefix.path, log), 0) << dla_test::readAll(log);
    const bool python = std::system("python3 -c '' 2>/dev/null") == 0;
    for (const char* command : {"dla", "dla-render", "dla-fit-camera", "dla-colour-by-arrival"}) {
        if (!python && std::string(command) != "dla" && std::string(command) != "dla-render") continue;
        const auto r = dla_test::runProgram((prefix / "bin" / command).string(), {"--help"}, run_dir.path);
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        EXPECT_EQ(r.out.rfind(std::string("usage: ") + command + " ", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("scripts/"), std::string::npos) << command << " names the source tree:\n" << r.out;
    }
    // Its messages name it as installed.
    const auto sized = dla_test::runProgram((prefix / "bin" / "dla-render").string(), {"-s", "64", "x.pov"}, run_dir.path);
    EXPECT_EQ(sized.status, 2);
    EXPECT_EQ(sized.err, "dla-render: the size must be WIDTHxHEIGHT, e.g. 480x360, not \"64\"\n");
    const std::string page = dla_test::readAll(prefix / "share" / "man" / "man1" / "dla.1");
    EXPECT_EQ(page.rfind(".TH DLA 1 ", 0), 0u);
    if (std::system("man --version >/dev/null 2>&1") == 0) {
        const fs::path man_log = run_dir / "man.log";
        EXPECT_EQ(shell("MANWIDTH=100 MAN_KEEP_FORMATTING= man -l " + quoted(prefix / "share/man/man1/dla.1") + " | grep -q -- --threads",
                        man_log),
                  0)
            << dla_test::readAll(man_log);
    }

    // The docs the help points to, with the pages they link to.
    for (const char* doc : {"README.md", "CONTRIBUTING.md", "ARCHITECTURE.md", "docs/running.md", "docs/coral.png"})
        EXPECT_TRUE(fs::exists(prefix / "share" / "doc" / "dla" / doc)) << doc;

    // The Python package, found from this prefix with nothing but the installed files: dla-sweep
    // by itself, an import with the folder the docs name on PYTHONPATH.
    fs::path package;
    if (fs::is_directory(prefix / "lib"))  // a build without the module installs no lib/
        for (const auto& entry : fs::directory_iterator(prefix / "lib"))
            if (fs::exists(entry.path() / "dist-packages" / "dla" / "__init__.py")) package = entry.path() / "dist-packages";
    if (!package.empty()) {
        const auto sweep = dla_test::runProgram("/usr/bin/env", {"-i", "PATH=/usr/bin:/bin", (prefix / "bin" / "dla-sweep").string(), "--help"},
                                                run_dir.path);
        EXPECT_EQ(sweep.status, 0) << sweep.err;
        EXPECT_EQ(sweep.out.rfind("usage: dla-sweep ", 0), 0u) << sweep.out;
        const auto imported = dla_test::runProgram(
            "/usr/bin/env", {"-i", "PATH=/usr/bin:/bin", "PYTHONPATH=" + package.string(), "/usr/bin/python3", "-c",
                             "import dla, dla.sweep; print(dla.__file__); print(dla.grow(text='do 5 seed 0 0 0', overrides=['randomize=1']))"},
            run_dir.path);
        EXPECT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(imported.out.rfind((package / "dla" / "__init__.py").string() + "\n<dla.Cluster of 6 particles", 0), 0u)
            << imported.out;
    }

    const fs::path share = prefix / "share" / "dla";
    EXPECT_EQ(dla_test::readAll(share / "default.dla"), dla_test::readAll(fs::path(DLA_SOURCE_DIR) / "default.dla"));
    const fs::path coral = share / "examples" / "coral.dla";
    ASSERT_TRUE(fs::exists(coral));
    EXPECT_TRUE(fs::exists(share / "examples" / "large" / "large.dla"));
    const auto r = dla_test::runProgram((prefix / "bin" / "dla").string(), {"-q", coral.string()}, run_dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_GT(fs::file_size(run_dir / "coral.pov"), 10000u);
}

// Configured as on a machine without GoogleTest: with the tests on, configuring stops and names
// the option that turns them off; with them off, the program configures and builds. Node.js is
// left out too: the program builds without the page and refuses --view, naming what is missing.
TEST(BuildWithoutGoogleTest, ConfiguresAndBuildsWithTheTestsOff) {
    dla_test::scratch_dir dir;
    const std::string configure = quoted(DLA_CMAKE_COMMAND) + " -S " + quoted(DLA_SOURCE_DIR) +
                                  " -DCMAKE_CXX_COMPILER=" + quoted(DLA_CXX_COMPILER) +
                                  " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -B ";
    const fs::path refused_log = dir / "refused.log";
    EXPECT_NE(shell(configure + quoted(dir / "with-tests"), refused_log), 0);
    EXPECT_NE(dla_test::readAll(refused_log).find("-DDLA_TESTS=OFF"), std::string::npos)
        << dla_test::readAll(refused_log);

    const fs::path log = dir / "build.log";
    ASSERT_EQ(shell(configure + quoted(dir / "no-tests") + " -DDLA_TESTS=OFF -DDLA_NODE=OFF", log), 0)
        << dla_test::readAll(log);
    ASSERT_EQ(shell(quoted(DLA_CMAKE_COMMAND) + " --build " + quoted(dir / "no-tests") + " -j8 --target dla", log), 0)
        << dla_test::readAll(log);
    const auto version = dla_test::runProgram((dir / "no-tests" / "dla").string(), {"--version"}, dir.path);
    EXPECT_EQ(version.status, 0) << version.err;
    dla_test::writeAll(dir / "run.dla", "do 3 seed 0 0 0 rule 1 s 0.5 0 x outfile run.pov\n");
    const auto view = dla_test::runProgram((dir / "no-tests" / "dla").string(), {"--view", "run.html", "run.dla"}, dir.path);
    EXPECT_EQ(view.status, 5);
    EXPECT_EQ(view.err,
              "dla: --view cannot write \"run.html\": this dla was built without the page's script, since Node.js (node)"
              " was not found; install Node.js and npm (Debian: apt-get install nodejs npm) and build dla again\n");
    EXPECT_FALSE(fs::exists(dir / "run.html"));
    EXPECT_FALSE(fs::exists(dir / "run.pov"));
}

}  // namespace
