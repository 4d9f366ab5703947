/*
 * Runs the built command-line tools as separate processes and checks their exit codes, standard
 * output, error text and written files. Each test gets a fresh temporary folder, which holds the
 * files it makes and the one error file that the runs share. Because every run overwrites that
 * error file, its text has to be read before the next tool is started. Some tests chain tools,
 * feeding the file one program writes to another that reads it back.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Exit code -1 means the pipe could not be opened or the command did not end normally; real exit
// codes run from 0 to 255.
struct ToolRun {
    int exitCode = -1;
    std::string out;
};

// Runs a tool from the build's bin folder and collects its standard output
// (standard error goes to err.txt in the temp folder).
ToolRun runTool(const std::string& commandLine, const std::string& errFile)
{
    ToolRun run;
    // A shell interprets this line, so callers put single quotes around paths. The 2> empties
    // errFile at the start of each run, leaving only the latest run's messages.
    const std::string command = std::string(KORU_BINARY_DIR) + "/bin/" + commandLine + " 2>" + errFile;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.out.append(buffer, n);
    // Closed only after reading to the end: closing earlier could kill a tool that is still
    // writing, and its exit code would be lost.
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A file that cannot be opened reads as an empty string, so the comparison in the caller fails
// rather than this function.
std::string slurp(const std::string& file)
{
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ToolPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A value already in the environment wins. The variable is set in the test process because
        // the tools started through popen inherit it.
        if (!std::getenv("KORU_LIBRARY_PATH")) ::setenv("KORU_LIBRARY_PATH", KORU_BINARY_DIR "/lib", 1);
        std::string pattern = (std::filesystem::temp_directory_path() / "koru-tools-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
        // buffer and the X's must come last.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        err = dir + "/err.txt";
        // Skipping here, after the folder is made, still leaves it to TearDown, which runs for
        // skipped tests too.
        if (!std::filesystem::exists(std::string(KORU_BINARY_DIR) + "/bin/koruinfo") ||
            !std::filesystem::exists(std::string(KORU_BINARY_DIR) + "/bin/koruconv"))
            GTEST_SKIP() << "tools not built";
    }
    void TearDown() override
    {
        // With an error_code, remove_all reports a failed cleanup there instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir, err;
};

TEST_F(ToolPrograms, KoruinfoPrintsTheSampleAndFailsOnMissingFiles)
{
    const ToolRun tree = runTool("koruinfo --sample", err);
    EXPECT_EQ(tree.exitCode, 0);
    EXPECT_EQ(tree.out.rfind("koru::Group \"sample\"\n", 0), 0u) << tree.out;

    const ToolRun json = runTool("koruinfo --json --sample", err);
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out.rfind("{\"kind\":\"koru::Group\",\"name\":\"sample\"", 0), 0u) << json.out;

    const ToolRun missing = runTool("koruinfo '" + dir + "/missing.fbx'", err);
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.out.empty());
    EXPECT_NE(slurp(err).find("file not found"), std::string::npos) << slurp(err);

    EXPECT_NE(runTool("koruinfo", err).exitCode, 0);
    EXPECT_NE(runTool("koruinfo --sample extra.fbx", err).exitCode, 0);
}

TEST_F(ToolPrograms, KoruconvReadsAndWritesThroughTheRegistry)
{
    // The registry test module handles ".korutest" files: one line, the root's name.
    std::ofstream(dir + "/in.korutest") << "converted root\n";
    const ToolRun ok = runTool("koruconv '" + dir + "/in.korutest' '" + dir + "/out.korutest'", err);
    EXPECT_EQ(ok.exitCode, 0) << slurp(err);
    EXPECT_EQ(slurp(dir + "/out.korutest"), "converted root\n");

    // The upper-case name shows that the -O text reaches the reader: the file itself was just seen
    // to hold lower case.
    const ToolRun info = runTool("koruinfo -O upper '" + dir + "/out.korutest'", err);
    EXPECT_EQ(info.exitCode, 0) << slurp(err);
    EXPECT_EQ(info.out, "koru::Group \"CONVERTED ROOT\"\n");

    const ToolRun missing = runTool("koruconv '" + dir + "/none.korutest' '" + dir + "/x.korutest'", err);
    EXPECT_NE(missing.exitCode, 0);
    // A failed read must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.korutest"));

    // An output format nobody writes.
    const ToolRun noWriter = runTool("koruconv '" + dir + "/in.korutest' '" + dir + "/out.nosuchformat'", err);
    EXPECT_NE(noWriter.exitCode, 0);
    EXPECT_NE(slurp(err).find("cannot write"), std::string::npos) << slurp(err);

    EXPECT_NE(runTool("koruconv only-one-argument", err).exitCode, 0);
}

TEST_F(ToolPrograms, FbxinfoDiffSaysWhatDiffersBetweenTwoFiles)
{
    // SetUp looks only for koruinfo and koruconv, so this program needs its own check.
    if (!std::filesystem::exists(std::string(KORU_BINARY_DIR) + "/bin/fbxsample")) GTEST_SKIP() << "tools not built";
    const std::string bin = dir + "/s.fbx", ascii = dir + "/s_ascii.fbx", renamed = dir + "/renamed.fbx";
    ASSERT_EQ(runTool("fbxsample '" + bin + "'", err).exitCode, 0) << slurp(err);
    ASSERT_EQ(runTool("fbxsample '" + ascii + "' --ascii", err).exitCode, 0) << slurp(err);
    // The same content in both encodings: nothing to report.
    const ToolRun same = runTool("fbxinfo --diff '" + bin + "' '" + ascii + "'", err);
    EXPECT_EQ(same.exitCode, 0) << same.out << slurp(err);
    EXPECT_TRUE(same.out.empty()) << same.out;

    std::string text = slurp(ascii);
    const std::size_t at = text.find("\"Model::Cube\"");
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of the name with both quotes: 5 for Model, 2 for the colons, 4 for Cube, 2
    // quotes. The ASCII file is used since it can be edited as text.
    text.replace(at, 13, "\"Model::Cuba\"");
    std::ofstream(renamed) << text;
    // A rename shows up as two findings, one node missing on each side, and differences give exit
    // code 1.
    const ToolRun changed = runTool("fbxinfo --diff '" + ascii + "' '" + renamed + "'", err);
    EXPECT_EQ(changed.exitCode, 1) << slurp(err);
    EXPECT_NE(changed.out.find("KFbxNode \"Cube\": only in A"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("KFbxNode \"Cuba\": only in B"), std::string::npos) << changed.out;

    // Code 2 keeps a comparison that could not be made apart from one that found differences: a
    // file name left out, a file that is absent, a tolerance that is no number.
    EXPECT_EQ(runTool("fbxinfo --diff '" + ascii + "'", err).exitCode, 2);
    EXPECT_EQ(runTool("fbxinfo --diff '" + ascii + "' '" + dir + "/missing.fbx'", err).exitCode, 2);
    EXPECT_EQ(runTool("fbxinfo --diff '" + ascii + "' '" + bin + "' --tolerance x", err).exitCode, 2);
}

TEST_F(ToolPrograms, KoruconvWritesTheSampleSceneAsFbx)
{
    const std::string out = dir + "/sample.fbx";
    const ToolRun ok = runTool("koruconv --sample '" + out + "'", err);
    ASSERT_EQ(ok.exitCode, 0) << slurp(err);
    EXPECT_EQ(ok.out, "koruconv: wrote " + out + "\n");
    ASSERT_TRUE(std::filesystem::is_regular_file(out));

    // Read back through the registry: the sample's nodes are all there.
    const ToolRun info = runTool("koruinfo '" + out + "'", err);
    ASSERT_EQ(info.exitCode, 0) << slurp(err);
    // The quotes are part of the pattern, so "arm" cannot match inside a longer name.
    for (const char* name : {"\"sample\"", "\"offset\"", "\"triangle\"", "\"skeleton\"", "\"arm\"", "\"hand\""})
        EXPECT_NE(info.out.find(name), std::string::npos) << name << "\n" << info.out;

    // --sample names the output only.
    EXPECT_NE(runTool("koruconv --sample", err).exitCode, 0);
    EXPECT_NE(runTool("koruconv --sample in.fbx out.fbx", err).exitCode, 0);
}

}  // namespace

namespace {

// Counts matches that do not overlap, continuing after each one found. `what` must not be empty,
// or the search would stay in place.
std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

TEST_F(ToolPrograms, KoruinfoTimeWorldAndVertices)
{
    // The animated sample moves between time 0 and 0.5; no flag means time 0.
    const ToolRun at0 = runTool("koruinfo --sample --time 0", err);
    const ToolRun later = runTool("koruinfo --sample --time 0.5", err);
    const ToolRun plain = runTool("koruinfo --sample", err);
    ASSERT_EQ(at0.exitCode, 0);
    ASSERT_EQ(later.exitCode, 0);
    EXPECT_EQ(plain.out, at0.out);
    EXPECT_NE(later.out, at0.out);
    // Without --world or --vertices the word must not appear at all.
    EXPECT_EQ(countOf(at0.out, "world"), 0u);

    // The shipped file: every node gets "world", every geometry one world
    // position per vertex (the cube sits two units along X, one up).
    const std::string cube = std::string(KORU_SOURCE_DIR) + "/samples/cube.fbx";
    const ToolRun json = runTool("koruinfo --json --world --vertices '" + cube + "'", err);
    ASSERT_EQ(json.exitCode, 0) << slurp(err);
    EXPECT_NE(json.out.find("\"world\":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[2,1,0,1]]"), std::string::npos)
        << json.out.substr(0, 2000);
    const std::size_t at = json.out.find("\"world_vertices\":[");
    ASSERT_NE(at, std::string::npos);
    // Cuts from the key to the first "]]", where the last vertex and the list close together. What
    // is left has one bracket for the list and one per vertex, hence 1 + 36; 36 is 6 faces of 2
    // triangles with 3 corners.
    const std::string list = json.out.substr(at, json.out.find("]]", at) - at);
    EXPECT_EQ(countOf(list, "["), 1u + 36u);
    // The corner (1,1,1) moved by the matrix's last row (2,1,0) lands on (3,2,1).
    EXPECT_NE(list.find("[3,2,1]"), std::string::npos) << list;

    // In order: no value at all, not a number, a NaN, and a number beyond the range of double.
    // Each is a usage error, code 2.
    for (const char* bad : {"--time", "--time abc", "--time nan", "--time 1e999"}) {
        const ToolRun r = runTool(std::string("koruinfo --sample ") + bad, err);
        EXPECT_EQ(r.exitCode, 2) << bad;
    }
}

// --stack plays the animation of that name; a name no animation has is an
// error, and the played animation is the only one marked as playing.
TEST_F(ToolPrograms, KoruinfoStackChoosesTheAnimation)
{
    const ToolRun wave = runTool("koruinfo --json --stack wave --time 1 --sample", err);
    EXPECT_EQ(wave.exitCode, 0) << slurp(err);
    EXPECT_NE(wave.out.find("\"name\":\"wave\",\"duration\":1,\"playing\":true"), std::string::npos) << wave.out;
    EXPECT_NE(wave.out.find("\"keyCount\":2,\"bound\":true"), std::string::npos) << wave.out;
    // An unknown name is well-formed usage that fails on the scene's content, so the code is 1;
    // --stack without a name, below, gives 2.
    const ToolRun missing = runTool("koruinfo --stack run --sample", err);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(slurp(err).find("no animation named \"run\""), std::string::npos) << slurp(err);
    EXPECT_EQ(runTool("koruinfo --sample --stack", err).exitCode, 2);
}
