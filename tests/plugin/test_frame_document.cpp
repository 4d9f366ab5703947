// The read and write procedures as far as they reach the document model:
// manager, settings, scene, importer and exporter, and how their errors
// come back as results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/scene/KFbxNode.h"
#include "koru/Group.h"
#include "koru/MatrixTransform.h"
#include "koru/Notify.h"
#include "koru/Version.h"
#include "plugin/ReaderWriterFBX.h"
#include "frame_test_util.h"

namespace {

using frametest::ReadResult;
using frametest::TempDir;
using frametest::WriteResult;

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, which the caller catches through its size check.
std::string readAll(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- a small FBX 7 file made with the record writer -------------------------

void block(fbx::KFbx& f, const char* name, const std::function<void()>& body)
{
    // Writes a named record with a nested block. The body runs between the begin and end calls,
    // before this function returns, so the lambdas below can safely capture locals by reference.
    f.FieldWriteBegin(name);
    f.FieldWriteBlockBegin();
    body();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}

// A property record holds its name, two type strings, a flags string and then the value;
// intProperty writes the same five fields with an integer at the end. The reader goes by position,
// so the empty strings must stay.
void stringProperty(fbx::KFbx& f, const char* name, const char* value)
{
    f.FieldWriteBegin("P");
    f.FieldWriteS(name);
    f.FieldWriteS("KString");
    f.FieldWriteS("");
    f.FieldWriteS("");
    f.FieldWriteS(value);
    f.FieldWriteEnd();
}

void intProperty(fbx::KFbx& f, const char* name, int value)
{
    f.FieldWriteBegin("P");
    f.FieldWriteS(name);
    f.FieldWriteS("int");
    f.FieldWriteS("Integer");
    f.FieldWriteS("");
    f.FieldWriteI(value);
    f.FieldWriteEnd();
}

void object(fbx::KFbx& f, const char* type, long long id, const std::string& name, const char* subtype)
{
    // The identifier comes first because connections refer to it. The name is stored with its type
    // in front, "Model::Box" for example, and the block is written although it has no content.
    f.FieldWriteBegin(type);
    f.FieldWriteLL(id);
    f.FieldWriteS((std::string(type) + "::" + name).c_str());
    f.FieldWriteS(subtype);
    f.FieldWriteBlockBegin();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}

// Declares how many objects of one type follow; the counts must agree with what the Objects
// section writes.
void objectType(fbx::KFbx& f, const char* type, int count)
{
    f.FieldWriteBegin("ObjectType");
    f.FieldWriteS(type);
    f.FieldWriteBlockBegin();
    f.FieldWriteI("Count", count);
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}

void connect(fbx::KFbx& f, long long source, long long destination)
{
    // "OO" joins two objects, the child first and its parent second: connect(f, 20, 0) puts object
    // 20 under the root node, whose identifier is 0.
    f.FieldWriteBegin("C");
    f.FieldWriteS("OO");
    f.FieldWriteLL(source);
    f.FieldWriteLL(destination);
    f.FieldWriteEnd();
}

// A binary FBX 7.4 scene, Z up and right-handed: one null node "Box" under
// the root and one animation stack "Take 001"; the document names
// `activeStack` as active.
std::string writeSmallFbx(const std::string& file, const char* activeStack)
{
    fbx::KFbx f;
    // Set before the project is created, since the file is then opened as version 7400. A failure
    // to create, to write the header or to close returns an empty string, so callers assert that
    // the name is not empty before using it.
    f.SetFbx7Support(true);
    if (!f.ProjectCreate(file.c_str(), false, 7400, true) || !f.ProjectWriteHeader(nullptr)) return "";
    block(f, "GlobalSettings", [&] {
        f.FieldWriteI("Version", 1000);
        block(f, "Properties70", [&] {
            // The axis numbers in the file count from 0, so 2 is Z. ImportFinish counts from 1,
            // which is why the read test expects upAxis 3 for this file.
            intProperty(f, "UpAxis", 2);
            intProperty(f, "UpAxisSign", 1);
            intProperty(f, "FrontAxis", 1);
            intProperty(f, "FrontAxisSign", -1);
            intProperty(f, "CoordAxis", 0);
            intProperty(f, "CoordAxisSign", 1);
        });
    });
    block(f, "Documents", [&] {
        f.FieldWriteI("Count", 1);
        f.FieldWriteBegin("Document");
        f.FieldWriteLL(1000);
        f.FieldWriteS("Scene");
        f.FieldWriteS("Scene");
        f.FieldWriteBlockBegin();
        // The name is written as given, without a check that such a stack exists. A caller can
        // therefore make a file whose active stack is missing.
        block(f, "Properties70", [&] { stringProperty(f, "ActiveAnimStackName", activeStack); });
        f.FieldWriteLL("RootNode", 0);
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
    });
    block(f, "Definitions", [&] {
        f.FieldWriteI("Version", 100);
        // The total of the two types below, one Model and one AnimationStack. Adding an object
        // means changing this number, its ObjectType count and the Objects section together.
        f.FieldWriteI("Count", 2);
        objectType(f, "Model", 1);
        objectType(f, "AnimationStack", 1);
    });
    block(f, "Objects", [&] {
        object(f, "Model", 20, "Box", "Null");
        object(f, "AnimationStack", 30, "Take 001", "");
    });
    // Without this link "Box" would be in the file but not a child of the root. The stack has no
    // connection and is found by its name.
    block(f, "Connections", [&] { connect(f, 20, 0); });
    return f.ProjectClose() ? file : "";
}

// The importer's own answer for a file, for comparison with the read result.
std::string importerError(const std::string& file)
{
    // Uses a manager of its own, so it does not count in a spy's managersMade. The message is
    // copied into a string before Destroy, which also frees the importer and the scene; an empty
    // answer means that the file was accepted.
    fbx::KFbxSdkManager* manager = fbx::KFbxSdkManager::Create();
    fbx::KFbxImporter* importer = fbx::KFbxImporter::Create(manager, "");
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(manager, "");
    std::string error;
    // The format number -1 leaves it to the importer to detect the format. Import is skipped when
    // Initialize fails, so the message belongs to the first step that went wrong.
    if (!importer->Initialize(file.c_str(), -1) || !importer->Import(scene)) error = importer->GetLastErrorString();
    manager->Destroy();
    return error;
}

// --- a reader-writer that watches the document-model stages ------------------

struct SceneSeen {
    // Copies of what a hook saw, kept because the document is gone by the time a test looks.
    // rootChildren starts at -1, which tells a scene that was not looked at from one whose root
    // has no children.
    bool reached = false;
    int rootChildren = -1;
    std::string firstChild;
    std::string currentStack;  // name of the current stack object, "" for none
    std::string activeStackName;
    pluginfbx::ImportFinish axes;
    bool embedded = false;
    bool useFbxRoot = false;
    bool documentDisposable = false;
};

// Overrides the stages where the reader-writer meets the document model, notes what arrives and
// passes the call on to the real code. The hooks are const, so what they record has to be mutable.
class DocumentSpy : public ReaderWriterFBX {
public:
    mutable int managersMade = 0;
    bool failManager = false;
    bool buildNode = false;  // let buildScene succeed with one node "Box"
    mutable SceneSeen seen;

protected:
    fbx::KFbxSdkManager* createManager() const override
    {
        // A refused manager is not counted, so managersMade is the number of times the real
        // creation was called.
        if (failManager) return nullptr;
        ++managersMade;
        return ReaderWriterFBX::createManager();
    }
    ReadResult convertScene(fbx::KFbxSdkManager& manager, fbx::KFbxScene& scene, const std::string& resolvedPath,
                            const std::string& fileName, const koruDB::Options* options,
                            bool documentDisposable) const override
    {
        seen.reached = true;
        fbx::KFbxNode* root = scene.GetRootNode();
        seen.rootChildren = root->GetChildCount();
        if (seen.rootChildren > 0) seen.firstChild = root->GetChild(0)->GetName();
        // The object is null when the active name matches no stack, and currentStack then stays
        // empty. The name alone is stored separately below, so a test can tell a missing stack
        // from a missing name.
        if (fbx::KFbxObject* stack = scene.GetCurrentAnimationStackObject()) seen.currentStack = stack->GetName();
        seen.activeStackName = scene.GetCurrentAnimationStack();
        // Fills the spy's own ImportFinish; the real conversion called below works out its result
        // independently of this copy.
        pluginfbx::setAxisCorrection(seen.axes, scene);
        seen.documentDisposable = documentDisposable;
        return ReaderWriterFBX::convertScene(manager, scene, resolvedPath, fileName, options, documentDisposable);
    }
    std::optional<WriteResult> buildScene(const koru::Node& node, fbx::KFbxSdkManager& manager, fbx::KFbxScene& scene,
                                          const std::string& fileName, const koruDB::Options* options,
                                          bool useFbxRoot) const override
    {
        seen.reached = true;
        seen.useFbxRoot = useFbxRoot;
        // The default false is returned if the property is absent, so true shows that the option
        // word reached the settings before the scene was built.
        seen.embedded = manager.GetIOSettings()->GetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", false);
        // Without buildNode the real traversal runs. With it, the graph is ignored and a fixed
        // scene with one node is made, so the export can be tested apart from the traversal.
        if (!buildNode) return ReaderWriterFBX::buildScene(node, manager, scene, fileName, options, useFbxRoot);
        scene.GetRootNode()->AddChild(fbx::KFbxNode::Create(&manager, "Box"));
        // Axes other than the host's: the writer must still store OpenGL axes.
        scene.GetGlobalSettings()->SetAxisSystem(fbx::KFbxAxisSystem::MayaZUp);
        // An empty optional means that building raised no error, and the writer goes on to the
        // exporter.
        return std::nullopt;
    }
};

// Redirects the notify stream into text for the lifetime of the object. The old level is saved in
// the initialiser, before the body changes it.
class CapturedNotify {
public:
    explicit CapturedNotify(koru::NotifySeverity level) : _level(koru::getNotifyLevel())
    {
        koru::setNotifyLevel(level);
        koru::setNotifyStream(&text);
    }
    ~CapturedNotify()
    {
        // The stream must be detached here, because text is destroyed right after this body and a
        // notice written later would go to a dead stream.
        koru::setNotifyStream(nullptr);
        koru::setNotifyLevel(_level);
    }
    std::ostringstream text;

private:
    koru::NotifySeverity _level;
};

// --- read ---------------------------------------------------------------------

TEST(FrameDocumentRead, NoManagerIsMadeForRejectedOrMissingFiles)
{
    TempDir tmp;
    koru::ref_ptr<DocumentSpy> rw = new DocumentSpy();
    tmp.write("model.obj", "v 0 0 0\n");
    // The file exists, so it is refused for its extension. The missing one ends in upper-case FBX
    // and gets as far as FILE_NOT_FOUND, which shows that the extension is matched without regard
    // to case.
    EXPECT_EQ(rw->readNode(tmp.path + "/model.obj", nullptr).status(), ReadResult::FILE_NOT_HANDLED);
    EXPECT_EQ(rw->readNode(tmp.path + "/missing.FBX", nullptr).status(), ReadResult::FILE_NOT_FOUND);
    EXPECT_EQ(rw->managersMade, 0);

    // An existing file does reach the manager.
    const std::string file = tmp.write("present.fbx", "x");
    // The content is no FBX file and the read result is ignored; the point is that the manager is
    // made before the content is looked at.
    rw->readNode(file, nullptr);
    EXPECT_EQ(rw->managersMade, 1);
}

TEST(FrameDocumentRead, ManagerThatCannotBeMadeGivesStatusFive)
{
    TempDir tmp;
    // A valid file is used so that the refused manager is the one thing that can fail.
    const std::string file = writeSmallFbx(tmp.path + "/scene.fbx", "Take 001");
    ASSERT_FALSE(file.empty());
    koru::ref_ptr<DocumentSpy> rw = new DocumentSpy();
    rw->failManager = true;
    const ReadResult r = rw->readNode(file, nullptr);
    EXPECT_EQ(r.status(), ReadResult::ERROR_IN_READING_FILE);
    EXPECT_FALSE(rw->seen.reached);
}

TEST(FrameDocumentRead, FilesTheImporterRefusesGiveItsMessage)
{
    TempDir tmp;
    const std::string good = writeSmallFbx(tmp.path + "/good.fbx", "Take 001");
    ASSERT_FALSE(good.empty());
    const std::string bytes = readAll(good);
    // Guarantees that the cuts below fall inside the file: the first 27 bytes, the first 40, and
    // half of the file, which is then at least 100 bytes.
    ASSERT_GT(bytes.size(), 200u);

    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"plain text", "this is plain text, not an FBX file\n"},
        {"empty file", ""},
        {"binary header only", bytes.substr(0, 27)},
        {"truncated in the records", bytes.substr(0, bytes.size() / 2)},
        {"records overwritten", bytes.substr(0, 40) + std::string(bytes.size() - 40, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = tmp.write("bad.fbx", c.content);
        // The expected text comes from the importer itself, so the test does not depend on its
        // wording. The assertion below stops a case that the importer would accept from being
        // tested as a refusal.
        const std::string expected = importerError(file);
        ASSERT_FALSE(expected.empty()) << "the importer accepts this file";
        koru::ref_ptr<DocumentSpy> rw = new DocumentSpy();
        const ReadResult r = rw->readNode(file, nullptr);
        EXPECT_EQ(r.status(), ReadResult::ERROR_IN_READING_FILE);
        EXPECT_FALSE(r.validNode());
        EXPECT_EQ(r.message(), expected);
        EXPECT_FALSE(rw->seen.reached);
    }
}

TEST(FrameDocumentRead, ValidFileIsImportedConvertedAndCorrected)
{
    TempDir tmp;
    const std::string file = writeSmallFbx(tmp.path + "/Scene.fbx", "Take 001");
    ASSERT_FALSE(file.empty());
    // Checks the hand-written sample first, so a fault in the writer above is not mistaken for one
    // in the reader.
    ASSERT_EQ(importerError(file), "") << "the importer refuses the sample file";

    koru::ref_ptr<DocumentSpy> rw = new DocumentSpy();
    const ReadResult r = rw->readNode(file, nullptr);
    EXPECT_TRUE(rw->seen.reached);
    EXPECT_EQ(rw->seen.rootChildren, 1);
    EXPECT_EQ(rw->seen.firstChild, "Box");
    EXPECT_EQ(rw->seen.currentStack, "Take 001");
    EXPECT_EQ(rw->managersMade, 1);
    // The request owns its document and destroys it after the conversion.
    EXPECT_TRUE(rw->seen.documentDisposable);
    // The file's Z-up axes are what the correction is made from.
    EXPECT_TRUE(rw->seen.axes.correctAxes);
    EXPECT_EQ(rw->seen.axes.upAxis, 3);
    EXPECT_EQ(rw->seen.axes.upSign, 1);
    EXPECT_FALSE(rw->seen.axes.leftHanded);

    // The converted graph under the Z-up correction, named after the file.
    ASSERT_EQ(r.status(), ReadResult::FILE_LOADED) << r.message();
    ASSERT_TRUE(r.validNode());
    const koru::MatrixTransform* root = r.getNode()->asMatrixTransform();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getName(), file);
    // The expected graph has three levels: the correction transform with the file's name, the
    // converted group below it, and "Box" below that. The group keeps its place because UseFbxRoot
    // was not given.
    EXPECT_EQ(root->getMatrix(), pluginfbx::axisCorrectionMatrix(3, 1, false));
    ASSERT_EQ(root->getNumChildren(), 1u);
    const koru::Group* converted = root->getChild(0)->asGroup();
    ASSERT_NE(converted, nullptr);
    ASSERT_EQ(converted->getNumChildren(), 1u);
    EXPECT_EQ(converted->getChild(0)->getName(), "Box");

    // The plain reader-writer answers the same way.
    koru::ref_ptr<ReaderWriterFBX> plain = new ReaderWriterFBX();
    const ReadResult p = plain->readNode(file, nullptr);
    EXPECT_EQ(p.status(), ReadResult::FILE_LOADED);
    ASSERT_TRUE(p.validNode());
    EXPECT_EQ(p.getNode()->getName(), file);
}

TEST(FrameDocumentRead, ActiveStackThatDoesNotExistIsNotAnError)
{
    TempDir tmp;
    const std::string file = writeSmallFbx(tmp.path + "/other.fbx", "No such take");
    ASSERT_FALSE(file.empty());
    koru::ref_ptr<DocumentSpy> rw = new DocumentSpy();
    // The status is not looked at; reaching the conversion is the proof that the missing stack did
    // not stop the import. The name is kept as the file gives it while the lookup of the object
    // finds nothing.
    rw->readNode(file, nullptr);
    EXPECT_TRUE(rw->seen.reached);
    EXPECT_EQ(rw->seen.activeStackName, "No such take");
    EXPECT_EQ(rw->seen.currentStack, "");
}

TEST(FrameDocumentRead, AuthoringToolOfAnImportedScene)
{
    fbx::KFbxSdkManager* manager = fbx::KFbxSdkManager::Create();
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(manager, "");
    EXPECT_EQ(pluginfbx::detectAuthoringTool(*scene), pluginfbx::AUTHORING_TOOL_UNKNOWN);  // no document information
    // Document information without an application name is treated like no information at all.
    scene->SetDocumentInfo(fbx::KFbxDocumentInfo::Create(manager, "SceneInfo"));
    EXPECT_EQ(pluginfbx::detectAuthoringTool(*scene), pluginfbx::AUTHORING_TOOL_UNKNOWN);
    scene->GetDocumentInfo()->LastSaved_ApplicationName().Set(std::string("3DS max 2011"));
    EXPECT_EQ(pluginfbx::detectAuthoringTool(*scene), pluginfbx::AUTHORING_TOOL_3DS_MAX);
    // A scene this writer recorded reads back as written by Koru.
    pluginfbx::recordWriterInfo(*scene);
    EXPECT_EQ(pluginfbx::detectAuthoringTool(*scene), pluginfbx::AUTHORING_TOOL_KORU);
    manager->Destroy();
}

TEST(FrameDocumentRead, AxisCorrectionFollowsTheSceneAxisSystem)
{
    // The first argument of an axis system is the up axis with its sign, so -2 means Y down and
    // must come out as axis 2 with sign -1. No correction is expected for Y up and right-handed,
    // whatever the front axis; the DirectX system has Y up as well but needs one because it is
    // left-handed.
    const struct {
        const char* what;
        fbx::KFbxAxisSystem axes;
        bool correct;
        int upAxis;
        int upSign;
        bool leftHanded;
    } cases[] = {
        {"OpenGL", fbx::KFbxAxisSystem::OpenGL, false, 2, 1, false},
        {"Y up, right-handed, other front axis", fbx::KFbxAxisSystem(2, 1, fbx::KFbxAxisSystem::RightHanded), false,
         2, 1, false},
        {"Maya Z up", fbx::KFbxAxisSystem::MayaZUp, true, 3, 1, false},
        {"DirectX", fbx::KFbxAxisSystem::DirectX, true, 2, 1, true},
        {"Y down", fbx::KFbxAxisSystem(-2, 2, fbx::KFbxAxisSystem::RightHanded), true, 2, -1, false},
        {"X up, left-handed", fbx::KFbxAxisSystem(1, 2, fbx::KFbxAxisSystem::LeftHanded), true, 1, 1, true},
        {"Z down, left-handed", fbx::KFbxAxisSystem(-3, 1, fbx::KFbxAxisSystem::LeftHanded), true, 3, -1, true},
    };
    fbx::KFbxSdkManager* manager = fbx::KFbxSdkManager::Create();
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(manager, "");
    ASSERT_NE(scene->GetGlobalSettings(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scene->GetGlobalSettings()->SetAxisSystem(c.axes);
        pluginfbx::ImportFinish finish;
        // Starts with the opposite of the expected answer, so a function that left the field
        // untouched would fail in each case.
        finish.correctAxes = !c.correct;  // must be overwritten
        pluginfbx::setAxisCorrection(finish, *scene);
        EXPECT_EQ(finish.correctAxes, c.correct);
        EXPECT_EQ(finish.upAxis, c.upAxis);
        EXPECT_EQ(finish.upSign, c.upSign);
        EXPECT_EQ(finish.leftHanded, c.leftHanded);
        // Whatever needs no correction would get the identity.
        if (!c.correct) {
            EXPECT_TRUE(pluginfbx::axisCorrectionMatrix(finish.upAxis, finish.upSign, finish.leftHanded).isIdentity());
        }
    }
    manager->Destroy();
}

// --- write --------------------------------------------------------------------

TEST(FrameDocumentWrite, WriterInformationIsRecordedInANewOrTheExistingDocumentInfo)
{
    fbx::KFbxSdkManager* manager = fbx::KFbxSdkManager::Create();
    fbx::KFbxScene* fresh = fbx::KFbxScene::Create(manager, "");
    // Removes whatever information the new scene may have come with, so that recordWriterInfo has
    // to create it.
    fresh->SetDocumentInfo(nullptr);
    ASSERT_EQ(fresh->GetDocumentInfo(), nullptr);
    pluginfbx::recordWriterInfo(*fresh);
    ASSERT_NE(fresh->GetDocumentInfo(), nullptr);
    EXPECT_EQ(fresh->GetDocumentInfo()->LastSaved_ApplicationName().Get<std::string>(), "Koru");
    EXPECT_EQ(fresh->GetDocumentInfo()->LastSaved_ApplicationVersion().Get<std::string>(), koruGetVersion());

    fbx::KFbxScene* kept = fbx::KFbxScene::Create(manager, "");
    fbx::KFbxDocumentInfo* info = fbx::KFbxDocumentInfo::Create(manager, "SceneInfo");
    info->mTitle = "kept";
    kept->SetDocumentInfo(info);
    pluginfbx::recordWriterInfo(*kept);
    // The same object must still be attached: the writer's fields are added to it, and the title
    // set before is left alone.
    EXPECT_EQ(kept->GetDocumentInfo(), info);
    EXPECT_EQ(info->mTitle, "kept");
    EXPECT_EQ(info->LastSaved_ApplicationName().Get<std::string>(), "Koru");
    manager->Destroy();
}

TEST(FrameDocumentWrite, OptionWordsReachTheSettingsAndTheTraversal)
{
    TempDir tmp;
    koru::ref_ptr<koru::Group> graph = new koru::Group();
    // The words are independent of their order, but "embedded" in lower case does not switch
    // embedding on, so the match depends on letter case. The first two rows set a null options
    // object apart from an empty option string.
    const struct {
        const char* options;  // nullptr: no options object
        bool embedded;
        bool useFbxRoot;
    } cases[] = {
        {nullptr, false, false},
        {"", false, false},
        {"Embedded", true, false},
        {"embedded UseFbxRoot", false, true},
        {"UseFbxRoot Embedded", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options ? c.options : "(no options)");
        koru::ref_ptr<koruDB::Options> options = new koruDB::Options();
        if (c.options) options->setOptionString(c.options);
        koru::ref_ptr<DocumentSpy> rw = new DocumentSpy();
        const WriteResult w = rw->writeNode(*graph, tmp.path + "/out.fbx", c.options ? options.get() : nullptr);
        ASSERT_TRUE(rw->seen.reached);
        EXPECT_EQ(rw->seen.embedded, c.embedded);
        EXPECT_EQ(rw->seen.useFbxRoot, c.useFbxRoot);
        // The traversal of the (empty) graph succeeds and the file is written.
        EXPECT_EQ(w.status(), WriteResult::FILE_SAVED) << w.message();
        EXPECT_TRUE(std::filesystem::is_regular_file(tmp.path + "/out.fbx"));
        // Without this the file left by one case would satisfy the next case's check even if
        // nothing had been written.
        std::filesystem::remove(tmp.path + "/out.fbx");
    }
}

TEST(FrameDocumentWrite, ManagerThatCannotBeMadeGivesStatusThree)
{
    TempDir tmp;
    koru::ref_ptr<koru::Group> graph = new koru::Group();
    koru::ref_ptr<DocumentSpy> rw = new DocumentSpy();
    rw->failManager = true;
    const WriteResult w = rw->writeNode(*graph, tmp.path + "/out.fbx", nullptr);
    EXPECT_EQ(w.status(), WriteResult::ERROR_IN_WRITING_FILE);
    // No document was made that could supply an error text, so the status comes back without a
    // message.
    EXPECT_TRUE(w.message().empty());
    EXPECT_FALSE(rw->seen.reached);
}

TEST(FrameDocumentWrite, BuiltSceneGoesThroughTheExporter)
{
    TempDir tmp;
    koru::ref_ptr<koru::Group> graph = new koru::Group();
    koru::ref_ptr<DocumentSpy> rw = new DocumentSpy();
    rw->buildNode = true;
    // Neither "sub" nor "dir" exists yet, so the writer has to make two levels of folders.
    const std::string file = tmp.path + "/sub/dir/out.fbx";
    const WriteResult w = rw->writeNode(*graph, file, nullptr);
    ASSERT_TRUE(rw->seen.reached);
    // The folders leading to the file were made before the exporter ran.
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path + "/sub/dir"));
    ASSERT_EQ(w.status(), WriteResult::FILE_SAVED) << w.message();
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    // Read back: the node, the writer information and the OpenGL axes.
    fbx::KFbxSdkManager* manager = fbx::KFbxSdkManager::Create();
    // Reads the file with a plain importer instead of the reader-writer, so a mistake shared by
    // its read and write sides cannot hide.
    fbx::KFbxImporter* importer = fbx::KFbxImporter::Create(manager, "");
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(manager, "");
    ASSERT_TRUE(importer->Initialize(file.c_str(), -1)) << importer->GetLastErrorString();
    ASSERT_TRUE(importer->Import(scene)) << importer->GetLastErrorString();
    ASSERT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    EXPECT_STREQ(scene->GetRootNode()->GetChild(0)->GetName(), "Box");
    EXPECT_EQ(pluginfbx::detectAuthoringTool(*scene), pluginfbx::AUTHORING_TOOL_KORU);
    ASSERT_NE(scene->GetDocumentInfo(), nullptr);
    EXPECT_EQ(scene->GetDocumentInfo()->LastSaved_ApplicationVersion().Get<std::string>(), koruGetVersion());
    ASSERT_NE(scene->GetGlobalSettings(), nullptr);
    // The spy set Maya's Z-up axes on the scene, so finding OpenGL axes here proves that the
    // writer sets them after buildScene.
    EXPECT_TRUE(scene->GetGlobalSettings()->GetAxisSystem() == fbx::KFbxAxisSystem::OpenGL);
    manager->Destroy();
}

TEST(FrameDocumentWrite, ExporterFailureGivesItsMessageAfterTheDirectoryNotice)
{
    TempDir tmp;
    const std::string blocker = tmp.write("file", "x");
    // Uses a regular file as if it were a folder, so neither the directory nor the output can be
    // created, whatever the user's rights.
    const std::string file = blocker + "/out.fbx";

    // What the exporter itself says about this path.
    std::string expected;
    {
        fbx::KFbxSdkManager* manager = fbx::KFbxSdkManager::Create();
        fbx::KFbxScene* scene = fbx::KFbxScene::Create(manager, "");
        fbx::KFbxExporter* exporter = fbx::KFbxExporter::Create(manager, "");
        // An empty scene is enough, since the failure comes from the path. As in importerError,
        // the message is copied before the manager is destroyed.
        if (!exporter->Initialize(file.c_str(), -1) || !exporter->Export(scene))
            expected = exporter->GetLastErrorString();
        manager->Destroy();
    }
    ASSERT_FALSE(expected.empty());

    koru::ref_ptr<koru::Group> graph = new koru::Group();
    koru::ref_ptr<DocumentSpy> rw = new DocumentSpy();
    rw->buildNode = true;
    // Created after the direct exporter run, so the text holds what writeNode reports and nothing
    // from that run.
    CapturedNotify notify(koru::NOTICE);
    const WriteResult w = rw->writeNode(*graph, file, nullptr);
    EXPECT_EQ(w.status(), WriteResult::ERROR_IN_WRITING_FILE);
    EXPECT_EQ(w.message(), expected);
    // Failing to make the folder is just a notice: the export is still attempted, and the
    // exporter's own message is what the result carries.
    EXPECT_NE(notify.text.str().find("Can't create directory for file '" + file + "'"), std::string::npos);
}

}  // namespace
