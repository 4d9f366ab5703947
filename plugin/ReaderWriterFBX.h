#pragma once
// The FBX reader/writer registered with the host's registry for the
// extension "fbx": option handling, the read and write procedures, the
// axis-system correction of imported scenes and the authoring-tool
// detection. The document-model and conversion steps are reached through
// the protected importFile / exportFile stages.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "koru/Matrixd.h"
#include "koru/Node.h"
#include "koru/ref_ptr.h"
#include "koruDB/Options.h"
#include "koruDB/ReaderWriter.h"

namespace koruAnimation {
class BasicAnimationManager;
}

namespace fbx {
class KFbxSdkManager;
class KFbxScene;
}  // namespace fbx

namespace pluginfbx {

using ReadResult = koruDB::ReaderWriter::ReadResult;
using WriteResult = koruDB::ReaderWriter::WriteResult;

// The option words, matched exactly (case-sensitive).
inline constexpr const char* kOptionEmbedded = "Embedded";
inline constexpr const char* kOptionUseFbxRoot = "UseFbxRoot";
inline constexpr const char* kOptionLightmapTextures = "LightmapTextures";
inline constexpr const char* kOptionTessellatePolygons = "TessellatePolygons";

// Flags a read request takes from the option string ("Embedded" has no
// effect on reading).
struct ReadOptionFlags {
    bool useFbxRoot = false;
    bool lightmapTextures = false;
    bool tessellatePolygons = false;
};

// Flags a write request takes from the option string.
struct WriteOptionFlags {
    bool embedded = false;
    bool useFbxRoot = false;
};

// The option string split into words by white space; unknown words are ignored.
ReadOptionFlags parseReadOptions(const std::string& optionString);
WriteOptionFlags parseWriteOptions(const std::string& optionString);

// Application that saved the file, from its "LastSaved|ApplicationName" text.
enum AuthoringTool { AUTHORING_TOOL_UNKNOWN = 0, AUTHORING_TOOL_KORU = 1, AUTHORING_TOOL_3DS_MAX = 2 };

// Compares the start of the name, ignoring letter case, with "Koru" and then
// "3ds Max"; the first candidate that the name begins with wins.
AuthoringTool detectAuthoringTool(std::string_view applicationName);

// The authoring tool of an imported scene, from the "LastSaved|ApplicationName"
// of its document information; unknown when the scene has none.
AuthoringTool detectAuthoringTool(const fbx::KFbxScene& scene);

// Records this writer in the scene's document information (made and attached
// when the scene has none): "LastSaved|ApplicationName" "Koru" and
// "LastSaved|ApplicationVersion" the host's version text.
void recordWriterInfo(fbx::KFbxScene& scene);

// Matrix (row vectors, p' = p * M) that turns a scene with the given up axis
// (1 X, 2 Y, 3 Z), up sign (negative for a negative up direction) and
// handedness into the Y-up right-handed frame of the host.
koru::Matrixd axisCorrectionMatrix(int upAxis, int upSign, bool leftHanded);

// True for a group that adds nothing when its children are moved to its
// parent: a plain group, or an identity transform of the two known kinds,
// without state or with a state set equal to an empty one.
bool isPlainRootGroup(const koru::Node* node);

// Everything the read procedure needs to finish the converted graph.
struct ImportFinish {
    // Set when the file's axis system is not the host's (Y up, right-handed).
    bool correctAxes = false;
    int upAxis = 2;
    int upSign = 1;
    bool leftHanded = false;
    bool useFbxRoot = false;
    // The animation manager made by the conversion, if any.
    koruAnimation::BasicAnimationManager* animationManager = nullptr;
};

// Fills the axis fields of `finish` from the scene's global settings: the
// correction is needed unless the file is Y up (positive) and right-handed,
// whatever its front axis (the correction matrix is then the identity).
// A scene without global settings needs none.
void setAxisCorrection(ImportFinish& finish, fbx::KFbxScene& scene);

// Final steps of an import after a successful node conversion: switches
// normal rescaling and normalisation on at the converted root, installs the
// animation manager as update callback (under a new group when the root has
// one already), applies the axis correction and names the resulting root
// after the file name as the caller gave it. Returns the new root.
koru::ref_ptr<koru::Node> finishImportedGraph(koru::Node* convertedRoot, const ImportFinish& finish,
                                              const std::string& fileName);

// Folder where a written graph's images are expected: the folder of the
// node's name when it has one (an imported graph is named after its file),
// else the folder of the output file.
std::string exportSourceDirectory(const koru::Node& node, const std::string& fileName);

// Creates the folders leading to the output file. On failure writes a
// notice and returns false; the writer is tried all the same.
bool prepareOutputDirectory(const std::string& fileName);

// Runs a read; any exception becomes the warning
// `Exception thrown while importing "<file>"` and status 5.
ReadResult guardRead(const std::string& fileName, const std::function<ReadResult()>& body);

// Runs a write; a text exception (character string or string object)
// becomes the result message, any other exception status 3.
WriteResult guardWrite(const std::function<WriteResult()>& body);

}  // namespace pluginfbx

class ReaderWriterFBX : public koruDB::ReaderWriter {
public:
    ReaderWriterFBX();

    const char* className() const override { return "FBX reader/writer"; }

    ReadResult readNode(const std::string& fileName, const koruDB::Options* options) const override;
    WriteResult writeNode(const koru::Node& node, const std::string& fileName,
                          const koruDB::Options* options) const override;

protected:
    ~ReaderWriterFBX() override;

    // The read from the creation of the document-model manager on, for a
    // file whose extension was accepted and that the data-file search found
    // at resolvedPath. fileName is the name as the caller gave it. Creates
    // the manager, its "IOSRoot" settings, the scene and the importer, imports
    // every take, makes the active animation stack current and hands the
    // scene to convertScene. The manager, and with it every document-model
    // object, is destroyed before it returns, whatever the outcome.
    virtual ReadResult importFile(const std::string& resolvedPath, const std::string& fileName,
                                  const koruDB::Options* options) const;

    // The write from the creation of the document-model manager on, for a
    // file whose extension was accepted: manager and settings ("Embedded"
    // applied), scene, buildScene, writer information, OpenGL axes, the
    // output folder and the exporter. The manager is destroyed before it
    // returns.
    virtual WriteResult exportFile(const koru::Node& node, const std::string& fileName,
                                   const koruDB::Options* options) const;

    // The manager of one request; nothing when it cannot be made.
    virtual fbx::KFbxSdkManager* createManager() const;

    // Turns the imported scene, whose root node exists, into the host graph
    // (node, mesh, camera, light, material and animation converters) and
    // finishes it: transparency correction, skin binding, animation manager,
    // axis correction and the root's name. Status 5 when a converter fails.
    // documentDisposable: the caller destroys the document right after and
    // lets the conversion release mesh data it has converted (importFile);
    // false leaves the document untouched.
    virtual ReadResult convertScene(fbx::KFbxSdkManager& manager, fbx::KFbxScene& scene,
                                    const std::string& resolvedPath, const std::string& fileName,
                                    const koruDB::Options* options, bool documentDisposable) const;

    // Fills the empty scene from the graph below `node` (the export
    // traversal). Nothing when the scene is ready for the exporter, else the
    // result that ends the write. The default runs the export traversal
    // (pluginfbx::WriterNodeVisitor), with the children of a plain root group
    // put directly under the FBX root when useFbxRoot is set; faults of the
    // graph that no file can hold are thrown as texts.
    virtual std::optional<WriteResult> buildScene(const koru::Node& node, fbx::KFbxSdkManager& manager,
                                                  fbx::KFbxScene& scene, const std::string& fileName,
                                                  const koruDB::Options* options, bool useFbxRoot) const;
};
