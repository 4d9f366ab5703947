// fbxdump --json must print one valid JSON document whatever the number
// spellings of the input, with binary values named by their type codes.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "fbx/fieldfile/KFbx.h"

namespace {

namespace fs = std::filesystem;

// An exitCode of -1 means that the pipe could not be opened or the command did not exit normally,
// so a check for 0 fails in both cases.
struct DumpRun {
    int exitCode = -1;
    std::string out;
};

// The shell splits args as it stands, so paths in it must hold no blanks or special characters.
// Error output is discarded and out holds standard output alone.
DumpRun fbxdump(const std::string& args) {
    DumpRun run;
    const std::string command = std::string(KORU_BINARY_DIR) + "/bin/fbxdump " + args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // The loop has drained the pipe by now, so the child cannot be stuck on a full one while
    // pclose waits for it. The result is a wait status, which must be decoded before it means an
    // exit code.
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class FbxDump : public ::testing::Test {
protected:
    // A skip or a failed ASSERT here keeps the test body from running. dir is set only once
    // mkdtemp has filled in the pattern.
    void SetUp() override {
        if (!fs::exists(fs::path(KORU_BINARY_DIR) / "bin" / "fbxdump")) GTEST_SKIP() << "fbxdump not built";
        std::string pattern = (fs::temp_directory_path() / "koru-fbxdump-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // TearDown runs after a skip too, when dir is still empty and there is nothing to remove.
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    fs::path dir;
};

}  // namespace

// Text files spell numbers in ways JSON does not allow ("04" in the
// CreationTimeStamp of real files, "+1", ".5", "1.", "inf"): the JSON form
// carries the same value in JSON's own spelling.
TEST_F(FbxDump, AsciiNumbersPrintAsValidJson) {
    fs::path file = dir / "numbers.fbx";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // fbxdump opens it.
    std::ofstream(file) << "; FBX 7.4.0 project file\n"
                           "Month: 04\n"
                           "A: +1,.5,1.,-0.25e+2,inf,-inf,12345678901234567890,Y,\"s\"\n"
                           "B: *3 {\n a: 1,02,3\n}\n";
    DumpRun r = fbxdump("--json --arrays full " + file.string());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Version 7.4.0 appears as 7400.
    EXPECT_EQ(r.out.rfind("{\"encoding\": \"ascii\", \"version\": 7400, \"records\": [", 0), 0u) << r.out;
    // "-0.25e+2" is already valid JSON and stays as written, while ".5" becomes 0.5 and "02" in
    // the array becomes 2. JSON has no infinity, so it is printed as a string. The 20-digit
    // integer must keep every digit, which a double could not do.
    const char* expected[] = {
        "{\"name\": \"Month\", \"values\": [{\"N\": 4}]}",
        ("{\"name\": \"A\", \"values\": [{\"N\": 1}, {\"N\": 0.5}, {\"N\": 1}, {\"N\": -0.25e+2}, {\"N\": \"inf\"}, "
         "{\"N\": \"-inf\"}, {\"N\": 12345678901234567890}, {\"W\": \"Y\"}, {\"S\": \"s\"}]}"),
        "{\"name\": \"B\", \"values\": [{\"a\": [1, 2, 3]}]}",
    };
    for (const char* e : expected) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
    // The text form keeps the file's own spelling.
    DumpRun t = fbxdump(file.string());
    ASSERT_EQ(t.exitCode, 0);
    EXPECT_NE(t.out.find("Month: N 04"), std::string::npos) << t.out;
}

TEST_F(FbxDump, BinaryValuesAreNamedByTheirTypeCodes) {
    fs::path file = dir / "values.fbx";
    {
        // The writer lives in its own block and is closed there, so the file is finished before
        // the dump reads it.
        fbx::KFbx w;
        w.SetFbx7Support(true);
        ASSERT_TRUE(w.ProjectCreate(file.c_str(), false, 7100, true));
        ASSERT_TRUE(w.ProjectWriteHeader());
        w.FieldWriteBegin("V");
        w.FieldWriteS("Model::Cube");
        // A lone 0xff byte is not valid UTF-8. The dump is expected to print it as the character
        // U+00FF, the bytes c3 bf.
        w.FieldWriteS(std::string("a\xff", 2).c_str());
        w.FieldWriteD(std::numeric_limits<double>::quiet_NaN());
        w.FieldWriteD(-std::numeric_limits<double>::infinity());
        w.FieldWriteD(0.1);
        w.FieldWriteI(-7);
        w.FieldWriteEnd();
        std::vector<double> d = {0.1, 2.5};
        w.FieldWriteBegin("Arr");
        // The count must match the vector, as only a bare pointer is passed. Arrays of doubles
        // come out under a small "d", single values under "D".
        w.FieldWriteArrayD(2, d.data());
        w.FieldWriteEnd();
        ASSERT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
    }
    DumpRun r = fbxdump("--json --arrays full " + file.string());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.rfind("{\"encoding\": \"binary\", \"version\": 7100, \"records\": [", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("{\"name\": \"V\", \"values\": [{\"S\": \"Model::Cube\"}, {\"S\": \"a\xc3\xbf\"}, "
                         "{\"D\": \"nan\"}, {\"D\": \"-inf\"}, {\"D\": 0.1}, {\"I\": -7}]}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"name\": \"Arr\", \"values\": [{\"d\": [0.1, 2.5]}]}"), std::string::npos) << r.out;
}
