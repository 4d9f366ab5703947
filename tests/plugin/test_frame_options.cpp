/*
 * Checks the parts of the FBX plugin that need no file: what the reader-writer reports about
 * itself, which extensions it accepts, how option strings become read and write flags, and how an
 * application name maps to an authoring tool. The first two tests ask a ReaderWriterFBX object,
 * while the others call the pluginfbx functions directly. Those others each walk a table of inputs
 * and expected results, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugin/ReaderWriterFBX.h"

namespace {

TEST(FrameOptions, ClassNameExtensionAndOptionTable)
{
    koru::ref_ptr<ReaderWriterFBX> rw = new ReaderWriterFBX();
    EXPECT_STREQ(rw->className(), "FBX reader/writer");

    // ASSERT stops the test here if the count is wrong, because the next lines index element 0.
    ASSERT_EQ(rw->supportedExtensions().size(), 1u);
    EXPECT_EQ(rw->supportedExtensions()[0].first, "fbx");
    EXPECT_EQ(rw->supportedExtensions()[0].second, "FBX format");

    const koruDB::ReaderWriter::FeatureList expected = {
        {"Embedded", "(Write option) Embed textures in FBX file"},
        {"UseFbxRoot",
         "(Read/write option) If the source KORU root node is a simple group with no stateset, the writer will put "
         "its children directly under the FBX root, and vice-versa for reading"},
        {"LightmapTextures",
         "(Read option) Interpret texture maps as overriding the lighting. 3D Studio Max may export files that "
         "should be interpreted in this way."},
        {"TessellatePolygons",
         "(Read option) Tessellate mesh polygons. If the model contains concave polygons this may be necessary, "
         "however tessellating can be very slow and may erroneously produce triangle shards."},
    };
    // Compares the whole table at once, so a changed word in a description fails as surely as a
    // missing option.
    EXPECT_EQ(rw->supportedOptions(), expected);
}

TEST(FrameOptions, AcceptsTheExtensionInAnyCase)
{
    koru::ref_ptr<ReaderWriterFBX> rw = new ReaderWriterFBX();
    for (const char* ext : {"fbx", "FBX", "Fbx"}) EXPECT_TRUE(rw->acceptsExtension(ext)) << ext;
    // "fbx2" and "fb" rule out a prefix match in either direction, and an empty extension must be
    // refused too.
    for (const char* ext : {"obj", "fbx2", "", "fb"}) EXPECT_FALSE(rw->acceptsExtension(ext)) << ext;
}

TEST(FrameOptions, ReadWordsAreExactAndCaseSensitive)
{
    // Words are split at white space only. The fourth row has leading blanks, a tab and a final
    // newline around two words that both count, while "UseFbxRoot=1" is a different word and sets
    // nothing.
    const struct {
        const char* options;
        bool useFbxRoot;
        bool lightmap;
        bool tessellate;
    } cases[] = {
        {"", false, false, false},
        {"UseFbxRoot", true, false, false},
        {"Embedded UseFbxRoot", true, false, false},  // Embedded means nothing to a read
        {"  LightmapTextures\tTessellatePolygons\n", false, true, true},
        {"usefbxroot lightmaptextures TESSELLATEPOLYGONS", false, false, false},
        {"UseFbxRoot=1 UseFbxRootX xUseFbxRoot", false, false, false},
        {"Unknown UseFbxRoot Other", true, false, false},
        {"UseFbxRoot,LightmapTextures", false, false, false},  // one word, not two
    };
    for (const auto& c : cases) {
        // Adds the option string to a failure message, which would otherwise show just two
        // booleans.
        SCOPED_TRACE(c.options);
        const pluginfbx::ReadOptionFlags flags = pluginfbx::parseReadOptions(c.options);
        EXPECT_EQ(flags.useFbxRoot, c.useFbxRoot);
        EXPECT_EQ(flags.lightmapTextures, c.lightmap);
        EXPECT_EQ(flags.tessellatePolygons, c.tessellate);
    }
}

TEST(FrameOptions, WriteWordsAreExactAndCaseSensitive)
{
    // A word in the wrong case is skipped without stopping the parse: "EMBEDDED UseFbxRoot" still
    // sets useFbxRoot. The last row shows that words meant for reading do not disturb the write
    // flags.
    const struct {
        const char* options;
        bool embedded;
        bool useFbxRoot;
    } cases[] = {
        {"", false, false},
        {"Embedded", true, false},
        {"embedded", false, false},
        {"EMBEDDED UseFbxRoot", false, true},
        {"Embedded UseFbxRoot LightmapTextures TessellatePolygons", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const pluginfbx::WriteOptionFlags flags = pluginfbx::parseWriteOptions(c.options);
        EXPECT_EQ(flags.embedded, c.embedded);
        EXPECT_EQ(flags.useFbxRoot, c.useFbxRoot);
    }
}

TEST(FrameOptions, AuthoringToolFromApplicationName)
{
    // The match is on the start of the name, ignoring case, and needs no word break after it:
    // "KORUFBX" matches on its first four letters.
    const struct {
        const char* application;
        pluginfbx::AuthoringTool tool;
    } cases[] = {
        {"Koru", pluginfbx::AUTHORING_TOOL_KORU},
        {"koru 1.0.0", pluginfbx::AUTHORING_TOOL_KORU},
        {"KORUFBX", pluginfbx::AUTHORING_TOOL_KORU},
        {"3ds Max", pluginfbx::AUTHORING_TOOL_3DS_MAX},
        {"3DS MAX 2009", pluginfbx::AUTHORING_TOOL_3DS_MAX},
        {"3ds max", pluginfbx::AUTHORING_TOOL_3DS_MAX},
        {"3ds Ma", pluginfbx::AUTHORING_TOOL_UNKNOWN},  // shorter than the candidate
        {"Kor", pluginfbx::AUTHORING_TOOL_UNKNOWN},
        {"Studio 3ds Max", pluginfbx::AUTHORING_TOOL_UNKNOWN},  // the start must match
        {"Other Modeller", pluginfbx::AUTHORING_TOOL_UNKNOWN},
        {"", pluginfbx::AUTHORING_TOOL_UNKNOWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pluginfbx::detectAuthoringTool(c.application), c.tool) << '"' << c.application << '"';
    // Pins the numbers themselves, since reordering the enumerators would leave the table above
    // passing.
    EXPECT_EQ(static_cast<int>(pluginfbx::AUTHORING_TOOL_KORU), 1);
    EXPECT_EQ(static_cast<int>(pluginfbx::AUTHORING_TOOL_3DS_MAX), 2);
}

}  // namespace
