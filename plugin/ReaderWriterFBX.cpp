#include "plugin/ReaderWriterFBX.h"

#include <sstream>
#include <vector>

#include "koru/GLEnums.h"
#include "koru/Group.h"
#include "koru/MatrixTransform.h"
#include "koru/Notify.h"
#include "koru/PositionAttitudeTransform.h"
#include "koru/StateSet.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruDB/FileNameUtils.h"
#include "koruDB/FileUtils.h"

namespace pluginfbx {

namespace {

template <class Visit>
void forEachOptionWord(const std::string& optionString, Visit visit)
{
    std::istringstream words(optionString);
    std::string word;
    while (words >> word) visit(word);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && koruDB::equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

ReadOptionFlags parseReadOptions(const std::string& optionString)
{
    ReadOptionFlags flags;
    forEachOptionWord(optionString, [&flags](const std::string& word) {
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

AuthoringTool detectAuthoringTool(std::string_view applicationName)
{
    if (startsWithIgnoringCase(applicationName, "Koru")) return AUTHORING_TOOL_KORU;
    if (startsWithIgnoringCase(applicationName, "3ds Max")) return AUTHORING_TOOL_3DS_MAX;
    return AUTHORING_TOOL_UNKNOWN;
}

koru::Matrixd axisCorrectionMatrix(int upAxis, int upSign, bool leftHanded)
{
    const double s = upSign < 0 ? -1.0 : 1.0;
    const double z = leftHanded ? -1.0 : 1.0;
    koru::Matrixd m;  // identity
    switch (upAxis) {
    case 1:  // X up
        m(0, 0) = 0; m(0, 1) = s;
        m(1, 0) = -s; m(1, 1) = 0;
        m(2, 2) = z;
        break;
    case 3:  // Z up
        m(1, 1) = 0; m(1, 2) = -s * z;
        m(2, 1) = s; m(2, 2) = 0;
        break;
    default:  // Y up
        m(1, 1) = s;
        m(2, 2) = s * z;
        break;
    }
    return m;
}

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
            return false;
        }
    }
    if (const koru::StateSet* ss = node->getStateSet()) {
        koru::ref_ptr<koru::StateSet> empty = new koru::StateSet();
        return ss->compare(*empty, true) == 0;
    }
    return true;
}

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
            mt->setMatrix(mt->getMatrix() * correction);
        } else {
            koru::ref_ptr<koru::MatrixTransform> transform = new koru::MatrixTransform(correction);
            koru::Group* group = root->asGroup();
            if (finish.useFbxRoot && rootIsPlain && group) {
                // The transform takes the group's place: its children, its
                // name, and the state and update callback given to it above.
                const std::vector<koru::ref_ptr<koru::Node>> children(group->getChildren().begin(),
                                                                      group->getChildren().end());
                group->removeChildren(0, group->getNumChildren());
                for (const auto& child : children) transform->addChild(child.get());
                transform->setName(group->getName());
                transform->setStateSet(group->getStateSet());
                transform->setUpdateCallback(group->getUpdateCallback());
            } else {
                transform->addChild(root.get());
            }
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
        return WriteResult(std::string(text ? text : ""));
    } catch (const std::string& text) {
        return WriteResult(text);
    } catch (...) {
    }
    return WriteResult(WriteResult::ERROR_IN_WRITING_FILE);
}

}  // namespace pluginfbx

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
        if (!acceptsExtension(koruDB::getLowerCaseFileExtension(fileName))) return ReadResult::FILE_NOT_HANDLED;
        const std::string resolved = koruDB::findDataFile(fileName, options, koruDB::CASE_SENSITIVE);
        if (resolved.empty()) return ReadResult::FILE_NOT_FOUND;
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

ReaderWriterFBX::ReadResult ReaderWriterFBX::importFile(const std::string& /*resolvedPath*/,
                                                        const std::string& fileName,
                                                        const koruDB::Options* /*options*/) const
{
    // The document model and the import converters are not part of this
    // build yet: the request ends with an error, never with an empty scene.
    return ReadResult("FBX import is not available yet in this build (\"" + fileName + "\" was not read)");
}

ReaderWriterFBX::WriteResult ReaderWriterFBX::exportFile(const koru::Node& /*node*/, const std::string& fileName,
                                                         const koruDB::Options* /*options*/) const
{
    return WriteResult("FBX export is not available yet in this build (\"" + fileName + "\" was not written)");
}
