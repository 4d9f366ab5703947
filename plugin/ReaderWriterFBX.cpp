/*
 * Reads FBX files into koru graphs and writes koru graphs to FBX. A read goes from readNode
 * through importFile, which loads the document, to convertScene, which runs the converters and
 * leaves skin binding, axis correction and naming for the end. A write goes from writeNode through
 * exportFile, which has buildScene fill an empty scene before the output folder or file is
 * touched. Each request creates its own manager, held by a ManagerHolder that outlives the
 * conversion, so no document object may be used after importFile or exportFile returns. Failures
 * travel as result values or as exceptions, which guardRead and guardWrite turn into results.
 */
#include "plugin/ReaderWriterFBX.h"

#include <memory>
#include <sstream>
#include <vector>

#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxAxisSystem.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/scene/KFbxNode.h"

#include "koru/GLEnums.h"
#include "koru/Group.h"
#include "koru/MatrixTransform.h"
#include "koru/Notify.h"
#include "koru/PositionAttitudeTransform.h"
#include "koru/StateSet.h"
#include "koru/Version.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruDB/FileNameUtils.h"
#include "koruDB/FileUtils.h"
#include "plugin/export/WriterNodeVisitor.h"
#include "plugin/import/MaterialConverter.h"
#include "plugin/import/SceneReader.h"

namespace pluginfbx {

namespace {

// Calls visit once per word, in order. Runs of white space count as one separator and an empty
// string gives no calls. A repeated word is visited again, which does no harm to the two parsers
// because they only ever switch flags on.
template <class Visit>
void forEachOptionWord(const std::string& optionString, Visit visit)
{
    std::istringstream words(optionString);
    std::string word;
    while (words >> word) visit(word);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    // The length test comes first so that a shorter text, such as "Kor" against "Koru", is refused
    // before any part of it is compared.
    return text.size() >= prefix.size() && koruDB::equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// Destroys a request's manager, and every document-model object with it, on
// every way out of the request (exceptions included).
struct ManagerDestroyer {
    // unique_ptr does not call its deleter for a null pointer, so the test below only matters if
    // the functor is called directly.
    void operator()(fbx::KFbxSdkManager* manager) const
    {
        if (manager) manager->Destroy();
    }
};
using ManagerHolder = std::unique_ptr<fbx::KFbxSdkManager, ManagerDestroyer>;

// The settings object every request installs on its manager.
fbx::KFbxIOSettings* installSettings(fbx::KFbxSdkManager& manager)
{
    // The settings are created under the manager and go away with it, so callers must not destroy
    // the returned pointer. Null means creation failed; the manager is then left without new
    // settings, and both callers end the request.
    fbx::KFbxIOSettings* settings = fbx::KFbxIOSettings::Create(&manager, "IOSRoot");
    if (settings) manager.SetIOSettings(settings);
    return settings;
}

// Returns a copy rather than the SDK's pointer, because the message ends up in a result that
// outlives the importer or exporter and its manager. The fallback covers both a null and an empty
// error text, so a failure does not reach the user without an explanation.
std::string lastErrorText(const fbx::KFbxIO& io, const char* fallback)
{
    const char* text = io.GetLastErrorString();
    return text && *text ? std::string(text) : std::string(fallback);
}

}  // namespace

ReadOptionFlags parseReadOptions(const std::string& optionString)
{
    ReadOptionFlags flags;
    forEachOptionWord(optionString, [&flags](const std::string& word) {
        // Compares contents, not pointers, since the left side is a std::string. The match must
        // cover the whole word: "usefbxroot" or "UseFbxRoot=1" leaves the flag off.
        if (word == kOptionUseFbxRoot) flags.useFbxRoot = true;
        else if (word == kOptionLightmapTextures) flags.lightmapTextures = true;
        else if (word == kOptionTessellatePolygons) flags.tessellatePolygons = true;
    });
    return flags;
}

WriteOptionFlags parseWriteOptions(const std::string& optionString)
{
    WriteOptionFlags flags;
    forEachOptionWord(optionString, [&flags](const std::string& word) {
        if (word == kOptionEmbedded) flags.embedded = true;
        else if (word == kOptionUseFbxRoot) flags.useFbxRoot = true;
    });
    return flags;
}

// Only the beginning of the name counts, so "3DS MAX 2012" gives AUTHORING_TOOL_3DS_MAX, while a
// name with any text ahead of "3ds Max" gives AUTHORING_TOOL_UNKNOWN.
AuthoringTool detectAuthoringTool(std::string_view applicationName)
{
    if (startsWithIgnoringCase(applicationName, "Koru")) return AUTHORING_TOOL_KORU;
    if (startsWithIgnoringCase(applicationName, "3ds Max")) return AUTHORING_TOOL_3DS_MAX;
    return AUTHORING_TOOL_UNKNOWN;
}

AuthoringTool detectAuthoringTool(const fbx::KFbxScene& scene)
{
    const fbx::KFbxDocumentInfo* info = scene.GetDocumentInfo();
    if (!info) return AUTHORING_TOOL_UNKNOWN;
    const fbx::KFbxProperty name = info->LastSaved_ApplicationName();
    if (!name.IsValid()) return AUTHORING_TOOL_UNKNOWN;
    // The temporary string lives until the end of this return statement, long enough for the
    // string_view overload that reads it. Storing the view for later use would leave it dangling.
    return detectAuthoringTool(name.Get<std::string>());
}

void recordWriterInfo(fbx::KFbxScene& scene)
{
    fbx::KFbxDocumentInfo* info = scene.GetDocumentInfo();
    if (!info) {
        info = fbx::KFbxDocumentInfo::Create(scene.GetFbxSdkManager(), "");
        // Without document information the export still goes on; the file merely lacks the
        // writer's name and version.
        if (!info) return;
        scene.SetDocumentInfo(info);
    }
    info->LastSaved_ApplicationName().Set(std::string("Koru"));
    info->LastSaved_ApplicationVersion().Set(std::string(koruGetVersion()));
    // A document saved for the first time was also made here: tools that
    // show the originating application find it filled in.
    fbx::KFbxProperty original = info->Original_ApplicationName();
    // Name and version of the originating application are filled in as a pair, and only when the
    // name is empty. A document that already names its origin keeps both values.
    if (original.IsValid() && original.Get<std::string>().empty()) {
        original.Set(std::string("Koru"));
        info->Original_ApplicationVersion().Set(std::string(koruGetVersion()));
    }
}

// Starts from the identity and overwrites only the cells that differ. With row vectors, row i is
// the image of axis i, so the row of the up axis must hold s in the Y column. The determinant
// equals z in all three cases: 1, a pure rotation, for right-handed input and -1, a mirroring, for
// left-handed input.
koru::Matrixd axisCorrectionMatrix(int upAxis, int upSign, bool leftHanded)
{
    const double s = upSign < 0 ? -1.0 : 1.0;
    const double z = leftHanded ? -1.0 : 1.0;
    koru::Matrixd m;  // identity
    switch (upAxis) {
    case 1:  // X up
        // Example with s = 1: the up vector (1, 0, 0) becomes (0, 1, 0), and (0, 1, 0) becomes
        // (-1, 0, 0). With s = -1 it is (-1, 0, 0) that ends up as (0, 1, 0).
        m(0, 0) = 0; m(0, 1) = s;
        m(1, 0) = -s; m(1, 1) = 0;
        m(2, 2) = z;
        break;
    case 3:  // Z up
        // Example with s = 1 and z = 1: the up vector (0, 0, 1) becomes (0, 1, 0), and (0, 1, 0)
        // becomes (0, 0, -1), a quarter turn about X. A left-handed file has z = -1, which sends
        // (0, 1, 0) to (0, 0, 1) instead.
        m(1, 1) = 0; m(1, 2) = -s * z;
        m(2, 1) = s; m(2, 2) = 0;
        break;
    default:  // Y up
        // Any axis number other than 1 and 3 lands here. Up sign -1 in a right-handed file gives
        // the diagonal (1, -1, -1), a half turn about X; negating Y alone would mirror the model.
        // Left-handed with positive up gives (1, 1, -1).
        m(1, 1) = s;
        m(2, 2) = s * z;
        break;
    }
    return m;
}

// Tests only the node's kind, its transform and its state. Name and update callback are not looked
// at, so a caller that dissolves the group has to carry them over itself if they matter, as
// finishImportedGraph does.
bool isPlainRootGroup(const koru::Node* node)
{
    if (!node || !node->asGroup()) return false;
    if (node->asTransform()) {
        if (const koru::MatrixTransform* mt = node->asMatrixTransform()) {
            if (!mt->getMatrix().isIdentity()) return false;
        } else if (const koru::PositionAttitudeTransform* pat = node->asPositionAttitudeTransform()) {
            if (pat->getPosition() != koru::Vec3d(0, 0, 0) || !(pat->getAttitude() == koru::Quat(0, 0, 0, 1)) ||
                pat->getScale() != koru::Vec3d(1, 1, 1) || pat->getPivotPoint() != koru::Vec3d(0, 0, 0))
                return false;
        } else {
            // A transform of another kind cannot be checked for identity here, so it counts as not
            // plain and is kept.
            return false;
        }
    }
    if (const koru::StateSet* ss = node->getStateSet()) {
        koru::ref_ptr<koru::StateSet> empty = new koru::StateSet();
        // A state set that exists but holds nothing must not prevent the group from being
        // dissolved, hence the comparison with a fresh one instead of a test for null alone.
        return ss->compare(*empty, true) == 0;
    }
    return true;
}

// Resets the axis fields first, so that a scene without global settings ends up with "no
// correction" whatever finish held before. The fields useFbxRoot and animationManager are not
// touched; convertScene sets them separately.
void setAxisCorrection(ImportFinish& finish, fbx::KFbxScene& scene)
{
    finish.correctAxes = false;
    finish.upAxis = 2;
    finish.upSign = 1;
    finish.leftHanded = false;
    fbx::KFbxGlobalSettings* settings = scene.GetGlobalSettings();
    if (!settings) return;
    const fbx::KFbxAxisSystem axes = settings->GetAxisSystem();
    int sign = 1;
    // GetUpVector returns the axis number and writes the direction into sign, which is then
    // reduced to 1 or -1.
    finish.upAxis = axes.GetUpVector(sign);
    finish.upSign = sign < 0 ? -1 : 1;
    finish.leftHanded = axes.GetCoorSystem() == fbx::KFbxAxisSystem::LeftHanded;
    // Y up, positive and right-handed gives false. Z up, positive and right-handed (3, 1, false)
    // gives true, and axisCorrectionMatrix then supplies the quarter turn.
    finish.correctAxes = !(finish.upAxis == 2 && finish.upSign > 0 && !finish.leftHanded);
}

// The order of steps matters: plainness is judged before state is added, the animation manager is
// installed before the axis step so that its callback can move along with a dissolved group, and
// the name is set last, on whichever node has become the root. A null root is returned as null.
koru::ref_ptr<koru::Node> finishImportedGraph(koru::Node* convertedRoot, const ImportFinish& finish,
                                              const std::string& fileName)
{
    koru::ref_ptr<koru::Node> root = convertedRoot;
    if (!root) return root;

    // Whether the graph may be dissolved into the correction transform is
    // decided on the graph as converted: the modes set just below would
    // otherwise make every root group look non-plain.
    bool rootIsPlain = isPlainRootGroup(root.get());

    koru::StateSet* ss = root->getOrCreateStateSet();
    ss->setMode(koru::gl::RESCALE_NORMAL, koru::StateAttribute::ON);
    ss->setMode(koru::gl::NORMALIZE, koru::StateAttribute::ON);

    if (koruAnimation::BasicAnimationManager* manager = finish.animationManager) {
        // The root has a single update callback slot here, and setting the manager on it would
        // replace a callback made by the conversion. The new group offers a free slot above it.
        // That group carries no state or transform, so it counts as plain and may itself be
        // dissolved into the correction transform below.
        if (root->getUpdateCallback()) {
            koru::ref_ptr<koru::Group> group = new koru::Group();
            group->addChild(root.get());
            root = group;
            rootIsPlain = true;
        }
        manager->link(root.get());
        root->setUpdateCallback(manager);
    }

    if (finish.correctAxes) {
        const koru::Matrixd correction = axisCorrectionMatrix(finish.upAxis, finish.upSign, finish.leftHanded);
        if (koru::MatrixTransform* mt = root->asMatrixTransform()) {
            // With row vectors the left factor acts first: points go through the root's own matrix
            // and then through the correction. The reverse order would turn the root's translation
            // axes wrongly. Reusing this node also avoids stacking a second transform on top.
            mt->setMatrix(mt->getMatrix() * correction);
        } else {
            koru::ref_ptr<koru::MatrixTransform> transform = new koru::MatrixTransform(correction);
            koru::Group* group = root->asGroup();
            // All three conditions are needed: the option asks for the flattening, a plain root
            // loses nothing by it, and only a group has children to move. Otherwise the root is
            // kept whole under the transform.
            if (finish.useFbxRoot && rootIsPlain && group) {
                // The transform takes the group's place: its children, its
                // name, and the state and update callback given to it above.
                const std::vector<koru::ref_ptr<koru::Node>> children(group->getChildren().begin(),
                                                                      group->getChildren().end());
                // The vector of ref_ptr made above keeps the children alive while they have no
                // parent, and lets the loop run over a list that the removal does not change.
                group->removeChildren(0, group->getNumChildren());
                for (const auto& child : children) transform->addChild(child.get());
                transform->setName(group->getName());
                transform->setStateSet(group->getStateSet());
                transform->setUpdateCallback(group->getUpdateCallback());
            } else {
                transform->addChild(root.get());
            }
            // Replaces the reference to the old root only now, since group is a raw pointer that
            // relies on root to keep it alive during the move.
            root = transform;
        }
    }

    root->setName(fileName);
    return root;
}

std::string exportSourceDirectory(const koru::Node& node, const std::string& fileName)
{
    return koruDB::getFilePath(node.getName().empty() ? fileName : node.getName());
}

bool prepareOutputDirectory(const std::string& fileName)
{
    if (koruDB::makeDirectoryForFile(fileName)) return true;
    koru::notify(koru::NOTICE) << "Can't create directory for file '" << fileName
                               << "'. The FBX writer may fail creating the file." << std::endl;
    return false;
}

ReadResult guardRead(const std::string& fileName, const std::function<ReadResult()>& body)
{
    // Nothing thrown by the body leaves this function, so a faulty file ends as an error status
    // for the caller. The kind and text of the exception are not reported, only the file name.
    try {
        return body();
    } catch (...) {
        koru::notify(koru::WARN) << "Exception thrown while importing \"" << fileName << '"' << std::endl;
    }
    return ReadResult(ReadResult::ERROR_IN_READING_FILE);
}

WriteResult guardWrite(const std::function<WriteResult()>& body)
{
    try {
        return body();
    } catch (const char* text) {
        // Building a std::string from a null pointer is undefined, so a thrown null text becomes
        // an empty message.
        return WriteResult(std::string(text ? text : ""));
    } catch (const std::string& text) {
        return WriteResult(text);
    } catch (...) {
    }
    // Reached after any other exception, std::exception types included; their what() text is not
    // passed on.
    return WriteResult(WriteResult::ERROR_IN_WRITING_FILE);
}

}  // namespace pluginfbx

// The words registered here are the same constants that parseReadOptions and parseWriteOptions
// compare with, so changing a constant changes the advertised option and the parsed one together.
ReaderWriterFBX::ReaderWriterFBX()
{
    supportsExtension("fbx", "FBX format");
    supportsOption(pluginfbx::kOptionEmbedded, "(Write option) Embed textures in FBX file");
    supportsOption(pluginfbx::kOptionUseFbxRoot,
                   "(Read/write option) If the source KORU root node is a simple group with no stateset, the "
                   "writer will put its children directly under the FBX root, and vice-versa for reading");
    supportsOption(pluginfbx::kOptionLightmapTextures,
                   "(Read option) Interpret texture maps as overriding the lighting. 3D Studio Max may export "
                   "files that should be interpreted in this way.");
    supportsOption(pluginfbx::kOptionTessellatePolygons,
                   "(Read option) Tessellate mesh polygons. If the model contains concave polygons this may be "
                   "necessary, however tessellating can be very slow and may erroneously produce triangle shards.");
}

ReaderWriterFBX::~ReaderWriterFBX() = default;

ReaderWriterFBX::ReadResult ReaderWriterFBX::readNode(const std::string& fileName,
                                                      const koruDB::Options* options) const
{
    return pluginfbx::guardRead(fileName, [&]() -> ReadResult {
        // Checked before the file search, so a request for a foreign extension is declined without
        // a lookup. Lower-casing the extension lets "MODEL.FBX" match the registered "fbx".
        if (!acceptsExtension(koruDB::getLowerCaseFileExtension(fileName))) return ReadResult::FILE_NOT_HANDLED;
        const std::string resolved = koruDB::findDataFile(fileName, options, koruDB::CASE_SENSITIVE);
        if (resolved.empty()) return ReadResult::FILE_NOT_FOUND;
        // Both names are passed on: the resolved path opens the file and locates its folder, while
        // the caller's name appears in messages and becomes the name of the root.
        return importFile(resolved, fileName, options);
    });
}

ReaderWriterFBX::WriteResult ReaderWriterFBX::writeNode(const koru::Node& node, const std::string& fileName,
                                                        const koruDB::Options* options) const
{
    return pluginfbx::guardWrite([&]() -> WriteResult {
        if (!acceptsExtension(koruDB::getLowerCaseFileExtension(fileName))) return WriteResult::FILE_NOT_HANDLED;
        return exportFile(node, fileName, options);
    });
}

// Ownership passes to the caller, which puts the pointer into a ManagerHolder at once. An override
// may return null; importFile and exportFile then answer with an error status.
fbx::KFbxSdkManager* ReaderWriterFBX::createManager() const
{
    return fbx::KFbxSdkManager::Create();
}

ReaderWriterFBX::ReadResult ReaderWriterFBX::importFile(const std::string& resolvedPath,
                                                        const std::string& fileName,
                                                        const koruDB::Options* options) const
{
    // Declared before everything that uses the manager, so it is destroyed last on each return
    // path and when an exception passes through.
    pluginfbx::ManagerHolder manager(createManager());
    if (!manager) return ReadResult::ERROR_IN_READING_FILE;

    fbx::KFbxIOSettings* settings = pluginfbx::installSettings(*manager);
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(manager.get(), "");
    fbx::KFbxImporter* importer = fbx::KFbxImporter::Create(manager.get(), "");
    if (!settings || !scene || !importer) return ReadResult::ERROR_IN_READING_FILE;

    // The format number -1 leaves it to the SDK to detect the file format.
    if (!importer->Initialize(resolvedPath.c_str(), -1, settings))
        return ReadResult(pluginfbx::lastErrorText(*importer, "The FBX importer could not open the file"));
    // The SDK can also open formats other than FBX; a file of that sort with an fbx extension is
    // turned down here.
    if (!importer->IsFBX()) return ReadResult::ERROR_IN_READING_FILE;

    // The selection has to be made between Initialize, which makes the takes known, and Import,
    // which loads those selected.
    const int takes = importer->GetTakeCount();
    for (int i = 0; i < takes; ++i)
        if (fbx::KFbxTakeInfo* take = importer->GetTakeInfo(i)) take->mSelect = true;

    if (!importer->Import(scene)) return ReadResult(pluginfbx::lastErrorText(*importer, "The FBX importer failed"));

    if (!scene->GetRootNode()) return ReadResult::ERROR_IN_READING_FILE;
    // A stack named by the file but missing from it is not an error: the
    // scene simply has no current stack.
    const std::string activeStack = scene->GetCurrentAnimationStack();
    scene->SetCurrentAnimationStackObject(scene->FindMember<fbx::KFbxAnimStack>(activeStack.c_str()));

    // The manager, and the document with it, goes as soon as the graph is made.
    return convertScene(*manager, *scene, resolvedPath, fileName, options, true);
}

ReaderWriterFBX::ReadResult ReaderWriterFBX::convertScene(fbx::KFbxSdkManager& manager, fbx::KFbxScene& scene,
                                                          const std::string& resolvedPath,
                                                          const std::string& fileName,
                                                          const koruDB::Options* options,
                                                          bool documentDisposable) const
{
    // Null options are allowed and mean that all read flags are off.
    const pluginfbx::ReadOptionFlags flags =
        options ? pluginfbx::parseReadOptions(options->getOptionString()) : pluginfbx::ReadOptionFlags();
    // The converters read images through a private copy of the options that
    // caches them, so a texture shared by many materials is read once.
    koru::ref_ptr<koruDB::Options> privateOptions =
        options ? options->cloneShallow() : koru::ref_ptr<koruDB::Options>(new koruDB::Options());
    privateOptions->setObjectCacheHint(koruDB::Options::CACHE_IMAGES);

    // Uses the folder where the file was actually found, which may differ from the one in the
    // caller's file name when the data-file search located it elsewhere.
    pluginfbx::MaterialConverter materials(koruDB::getFilePath(resolvedPath), privateOptions.get(),
                                           flags.lightmapTextures);
    pluginfbx::FbxNodeSet skinLinks;
    // The set must be filled before the reader is built, since the reader receives it as an input
    // to the conversion.
    pluginfbx::collectSkinLinkNodes(scene.GetRootNode(), skinLinks);
    const pluginfbx::AuthoringTool tool = pluginfbx::detectAuthoringTool(scene);

    pluginfbx::SceneReader reader(manager, scene, materials, skinLinks, privateOptions.get(), tool,
                                  flags.lightmapTextures, flags.tessellatePolygons);
    reader.setDocumentDisposable(documentDisposable);
    int lightCounter = 0;
    ReadResult converted = reader.convertScene(lightCounter);
    // Success alone is not enough: the steps below need a node, so a successful result without one
    // is treated as a failure too.
    if (!converted.success() || !converted.validNode()) {
        // The nested message is not the caller's; it is still worth a warning.
        if (!converted.message().empty() && koru::isNotifyEnabled(koru::WARN))
            koru::notify(koru::WARN) << "FBX conversion of \"" << fileName << "\" failed: " << converted.message()
                                     << std::endl;
        return ReadResult::ERROR_IN_READING_FILE;
    }

    materials.correctInvertedTransparency();
    // Skin binding gets the root as the conversion made it, before finishImportedGraph can put a
    // group or a correction transform above it or dissolve it.
    pluginfbx::bindSkinMatrices(converted.getNode(), reader);

    pluginfbx::ImportFinish finish;
    pluginfbx::setAxisCorrection(finish, scene);
    finish.useFbxRoot = flags.useFbxRoot;
    // ImportFinish holds this as a plain pointer without owning it, so finish is used only within
    // this function, while the reader still exists.
    finish.animationManager = reader.animationManager();
    koru::ref_ptr<koru::Node> root = pluginfbx::finishImportedGraph(converted.getNode(), finish, fileName);
    return ReadResult(root.get(), ReadResult::FILE_LOADED);
}

ReaderWriterFBX::WriteResult ReaderWriterFBX::exportFile(const koru::Node& node, const std::string& fileName,
                                                         const koruDB::Options* options) const
{
    pluginfbx::ManagerHolder manager(createManager());
    if (!manager) return WriteResult::ERROR_IN_WRITING_FILE;

    fbx::KFbxIOSettings* settings = pluginfbx::installSettings(*manager);
    if (!settings) return WriteResult::ERROR_IN_WRITING_FILE;
    const pluginfbx::WriteOptionFlags flags =
        options ? pluginfbx::parseWriteOptions(options->getOptionString()) : pluginfbx::WriteOptionFlags();
    // Has to be set before the exporter is initialised, as the exporter takes its settings from
    // the manager.
    if (flags.embedded) settings->SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", true);

    fbx::KFbxScene* scene = fbx::KFbxScene::Create(manager.get(), "");
    if (!scene) return WriteResult::ERROR_IN_WRITING_FILE;

    // A filled optional ends the write with that result. As this happens before the folder is
    // created and the exporter opened, a graph that cannot be converted leaves nothing on disk,
    // also when buildScene throws.
    if (std::optional<WriteResult> stop = buildScene(node, *manager, *scene, fileName, options, flags.useFbxRoot))
        return *stop;

    pluginfbx::recordWriterInfo(*scene);
    fbx::KFbxExporter* exporter = fbx::KFbxExporter::Create(manager.get(), "");
    if (!exporter) return WriteResult::ERROR_IN_WRITING_FILE;
    // Declares the axes in the file without turning any geometry. OpenGL axes are Y up and
    // right-handed, the frame of the host graph and the one for which setAxisCorrection asks for
    // no correction.
    if (fbx::KFbxGlobalSettings* global = scene->GetGlobalSettings())
        global->SetAxisSystem(fbx::KFbxAxisSystem::OpenGL);

    // The result is deliberately not used: if the folder is missing, Initialize below fails and
    // supplies the error that the caller sees.
    pluginfbx::prepareOutputDirectory(fileName);

    // No settings object: the exporter uses the manager's, where "Embedded"
    // was recorded.
    if (!exporter->Initialize(fileName.c_str(), -1))
        return WriteResult(pluginfbx::lastErrorText(*exporter, "The FBX exporter could not create the file"));
    if (!exporter->Export(scene)) return WriteResult(pluginfbx::lastErrorText(*exporter, "The FBX exporter failed"));
    return WriteResult::FILE_SAVED;
}

std::optional<ReaderWriterFBX::WriteResult> ReaderWriterFBX::buildScene(
    const koru::Node& node, fbx::KFbxSdkManager& manager, fbx::KFbxScene& scene, const std::string& fileName,
    const koruDB::Options* options, bool useFbxRoot) const
{
    // The traversal only reads the graph; the host's visitor interface
    // takes nodes as modifiable.
    koru::Node& root = const_cast<koru::Node&>(node);
    koru::ref_ptr<pluginfbx::WriterNodeVisitor> visitor = new pluginfbx::WriterNodeVisitor(
        scene, manager, fileName, options, pluginfbx::exportSourceDirectory(node, fileName));
    if (useFbxRoot && pluginfbx::isPlainRootGroup(&root)) {
        // Not null here, because isPlainRootGroup returns true only for nodes whose asGroup gives
        // a group.
        koru::Group* group = root.asGroup();
        // A copy: the children are visited while the list stays as it is.
        const std::vector<koru::ref_ptr<koru::Node>> children(group->getChildren().begin(),
                                                              group->getChildren().end());
        // One visitor serves all children, so they are written into the same scene. A plain root
        // without children leaves the scene as it was, and the export continues.
        for (const auto& child : children) child->accept(*visitor);
    } else {
        root.accept(*visitor);
    }
    // This implementation has no result of its own to stop with; its failures are exceptions,
    // which pass through exportFile, where the manager is destroyed, to guardWrite.
    return std::nullopt;
}
