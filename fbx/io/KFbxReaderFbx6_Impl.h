#pragma once
// Internal machinery of the FBX 6 document reader. Files of major version 6
// name their objects ("Model::Cube") instead of numbering them, keep
// properties in "Properties60" blocks, carry a node's attribute and geometry
// inside its "Model" record, connect objects by name and store animation per
// take as trees of channels. The record bodies that have the FBX 7 layout
// (meshes, layer elements, NURBS, deformers, poses, textures, videos) are
// read by the FBX 7 document reader's body readers, which this reader
// derives from: in name mode they resolve references by full name.
#include "fbx/io/KFbxReaderFbx7_Impl.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace fbx {

class KFbxAnimLayer;
class KFbxNode;
class KFbxNodeAttribute;

namespace detail {

class Fbx6DocumentReader : public Fbx7DocumentReader {
public:
    Fbx6DocumentReader(KFbx& file, KFbxSdkManager& manager);

    // The take made the scene's current stack (the option
    // "Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name"); "" leaves it.
    void SetCurrentTakeName(const std::string& name) { mCurrentTake = name; }

    // Fills the document from section 0 of the open field file. False with
    // GetErrorCode and GetErrorText set on failure.
    bool Read(KFbxDocument* document) override;

private:
    bool ReadDocument6(KFbxDocument* document);
    void ReadDocumentRecord(KFbxDocument& doc);
    bool ReadObjects6(KFbxDocument& doc);
    // Registers `object` under `fullName`; a name already taken keeps its
    // first object (false).
    bool Register(const std::string& fullName, KFbxObject* object);
    KFbxObject* CreateObject6(const std::string& type, const std::string& subtype, const std::string& fullName,
                              KFbxDocument& doc, bool& known);
    void ReadModel(KFbxNode& node, const std::string& fullName, const std::string& subtype, KFbxDocument& doc);
    KFbxNodeAttribute* MakeInlineAttribute(KFbxNode& node, const std::string& fullName, const std::string& subtype,
                                           const std::string& attributeName, KFbxDocument& doc, std::string& kind);
    void ReadSceneInfo(KFbxDocument& doc);
    void ReadVersion5Settings();
    void ReadConnections6();
    bool ConnectNames(const std::string& kind);
    void ReadTakes6();
    // Reads the animated objects of one take from the current level of `f`
    // into `layer`.
    void ReadTakeContent(KFbx& f, KFbxAnimLayer* layer, const std::string& takeName);
    void ReadChannel(KFbx& f, KFbxObject& object, const std::string& channel, KFbxAnimLayer* layer);

    std::string mCurrentTake;
    std::unordered_set<const KFbxObject*> mInlineAttributes;  // made from a "Model" record's subtype
    bool mGlobalSettingsRead = false;
    int64_t mNextId = 0;
};

}  // namespace detail
}  // namespace fbx
