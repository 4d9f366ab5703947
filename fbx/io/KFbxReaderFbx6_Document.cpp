// FBX 6 document reader: objects by full name, "Model" records with their
// inline attributes, connections between names, and takes of channel trees.
#include "fbx/io/KFbxReaderFbx6_Impl.h"

#include "fbx/animation/KFCurveNode.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxGenericObject.h"
#include "fbx/core/KFbxThumbnail.h"
#include "fbx/core/KFbxDocument.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxEmitter.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxObject.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxReader.h"
#include "fbx/scene/KFbxDeformer.h"
#include "fbx/scene/KFbxGeometry.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/time/KTime.h"

#include <algorithm>
#include <unordered_map>

namespace fbx {
namespace detail {

namespace {

// The object's name: what follows the first "::", or the whole text.
std::string NameOnly(const std::string& full) {
    // Only the first separator counts: "Model::Cube" gives "Cube", and "Model::a::b" gives "a::b".
    const size_t p = full.find("::");
    return p == std::string::npos ? full : full.substr(p + 2);
}

// Subtypes of "Model" records whose attribute is a geometry.
bool IsGeometryKind(const std::string& kind) {
    // The answer picks both the class lookup in MakeInlineAttribute and the body reader in
    // ReadModel, so a kind added here changes both.
    return kind == "Mesh" || kind == "Nurb" || kind == "NurbsSurface" || kind == "Patch" || kind == "NurbsCurve" ||
           kind == "TrimNurbsSurface" || kind == "Subdiv" || kind == "Boundary";
}

// Records of a take block that are the take's own, not animated objects.
bool IsTakeRecord(const std::string& name) {
    return name == "FileName" || name == "LocalTime" || name == "ReferenceTime" || name == "Comments";
}

// Types read before the others: the records a "Model" may name as its attribute.
const char* const kFrontTypes[] = {"NodeAttribute", "Geometry"};

}  // namespace

Fbx6DocumentReader::Fbx6DocumentReader(KFbx& file, KFbxSdkManager& manager) : Fbx7DocumentReader(file, manager) {
    mByName = true;
}

// Gives the object a number once, then binds the name to it. False means a null object or a name
// already taken; in the second case the object still has its number, but cannot be found by that
// name.
bool Fbx6DocumentReader::Register(const std::string& fullName, KFbxObject* object) {
    if (!object) return false;
    if (mObjectToId.find(object) == mObjectToId.end()) {
        // A number of its own, so that the services shared with the FBX 7
        // reader (media matching, pivots) see every object read.
        const int64_t id = ++mNextId;
        mIdToObject[id] = object;
        mObjectToId[object] = id;
    }
    // An empty name asks for the number alone and counts as success.
    if (fullName.empty()) return true;
    // emplace leaves an existing entry alone, so the first object registered under a name keeps
    // it.
    return mNameToObject.emplace(fullName, object).second;
}

bool Fbx6DocumentReader::Read(KFbxDocument* document) {
    const bool ok = ReadDocument6(document);
    // Runs after failed reads too, which is why the work sits in ReadDocument6 with its many early
    // returns.
    ReleaseTemplates();
    return ok;
}

// The order of the steps matters: connections and takes refer to objects by full name, so the
// objects must be registered first. The flag ok carries a failure past the remaining steps to
// FinishDocument, which is reached in both cases once the section is open.
bool Fbx6DocumentReader::ReadDocument6(KFbxDocument* document) {
    // -1 stands for no error; the checks below treat codes from 0 up as failures.
    mErrorCode = -1;
    mErrorText.clear();
    if (!document) return Fail(KFbxReader::eInvalidStreamOptions, "");
    mDocument = document;
    // Stays null for a document that is not a scene; the root node, global settings and takes are
    // then left out.
    mScene = document->IsRuntime(KFbxScene::ClassId) ? static_cast<KFbxScene*>(document) : nullptr;
    KFbx& f = mFile;
    if (!f.IsOpen()) return Fail(KFbxReader::eFileNotOpened, "");
    document->Emit(KFbxEventPreImport(document));
    if (!f.ProjectOpenSection(0)) {
        const int c = f.GetLastErrorCode();
        return Fail(KFbxReader::CodeFromFieldFile(c), f.GetLastErrorString());
    }
    mMediaFolder = mOptions.mediaFolder;
    mMediaFallback = false;
    if (mOptions.memoryBudget) f.SetMemoryBudget(mOptions.memoryBudget);

    ReadDocumentRecord(*document);
    ReadDefinitions();
    bool ok = ReadObjects6(*document);
    // The scene's root node answers to "Model::Scene", whatever was read under that name.
    if (ok && mScene && mScene->GetRootNode()) {
        Register(std::string(), mScene->GetRootNode());
        // Assigned rather than emplaced, because Register would keep an object already read under
        // this name. The call before it passes an empty name and so only gives the root its
        // number.
        mNameToObject["Model::Scene"] = mScene->GetRootNode();
    }
    if (ok && mOptions.texture) MatchTexturesWithMedia();
    if (ok && mOptions.globalSettings) ReadVersion5Settings();
    if (ok) ReadConnections6();
    if (ok && mScene) AttachLooseModels();
    if (ok)
        for (auto& action : mPostConnection) action();
    // The steps above can record an error without returning one, so the code is tested again
    // before the takes, and once more after them.
    ok = ok && mErrorCode < 0;
    // Takes come last because ReadChannel also searches a node's attribute, and ConnectNames may
    // still replace that attribute.
    if (ok && mOptions.animation) ReadTakes6();
    ok = ok && mErrorCode < 0;
    return FinishDocument(document, ok, true);
}

void Fbx6DocumentReader::ReadDocumentRecord(KFbxDocument& doc) {
    KFbx& f = mFile;
    if (!f.FieldReadBegin("Document")) return;
    if (f.FieldReadBlockBegin()) {
        const std::string name = f.FieldReadS("Name", "");
        if (!name.empty()) doc.SetName(name.c_str());
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
    // "References" (objects of other documents) are not read by this system.
}

// Returns the object that a record is to fill, or null. On null, ReadObjects6 falls back to a
// generic object, except for "GlobalSettings", whose record is then skipped and counted.
KFbxObject* Fbx6DocumentReader::CreateObject6(const std::string& type, const std::string& subtype,
                                              const std::string& fullName, KFbxDocument& doc, bool& known) {
    known = false;
    if (type == "GlobalSettings") {
        // The scene already owns its settings, so the record fills that object instead of making
        // another.
        KFbxObject* gs = mScene ? mScene->GetGlobalSettings() : nullptr;
        known = gs != nullptr;
        return gs;
    }
    if (type == "Model") {
        kFbxClassId id = mManager.FindClass("KFbxNode");
        known = true;
        return id.IsValid() ? KFbxSdkManager::CreateObjectIn(&doc, id, NameOnly(fullName).c_str()) : nullptr;
    }
    // A deformer's full name has the prefix "SubDeformer" for clusters; the
    // record name decides the class.
    return CreateObjectFor(type, subtype, NameOnly(fullName), doc, known);
}

// Reads the records grouped by type instead of in file order. Missing or empty "Objects" is a
// success; false is returned only when the field file reports an error that stops the reading.
bool Fbx6DocumentReader::ReadObjects6(KFbxDocument& doc) {
    KFbx& f = mFile;
    if (!f.FieldReadBegin("Objects")) return true;
    if (!f.FieldReadBlockBegin()) {
        f.FieldReadEnd();
        if (f.GetLastErrorCode() >= 0) return Fail(KFbxReader::eFileCorrupted, f.GetLastErrorString());
        return true;
    }
    const int n = f.FieldListCount();
    // Maps a type name to the positions of its records, so that they can be visited later in any
    // order. namesInFile keeps the order of first appearance, which the unordered map would lose.
    std::unordered_map<std::string, std::vector<int>> byName;
    std::vector<std::string> namesInFile;
    for (int i = 0; i < n; ++i) {
        std::string name(f.FieldListName(i));
        auto& v = byName[name];
        if (v.empty()) namesInFile.push_back(name);
        v.push_back(i);
    }
    // The "Definitions" order, except that separate attribute and geometry
    // records come first: a "Model" takes the one it names only when it was
    // read already, and would otherwise make a second, empty one.
    std::vector<std::string> order;
    // With "Model", "Geometry" and "Material" in the file and "Model", "Material" in the
    // definitions, the order becomes Geometry, Model, Material. The front types are already placed
    // when the unlisted names are checked, so they cause no warning there.
    for (const char* t : kFrontTypes)
        if (byName.count(t)) order.push_back(t);
    for (const std::string& t : mTypeList)
        if (std::find(order.begin(), order.end(), t) == order.end()) order.push_back(t);
    for (const std::string& name : namesInFile)
        if (std::find(order.begin(), order.end(), name) == order.end()) {
            Warn(std::to_string(byName[name].size()) + " \"" + name +
                 "\" object record(s) not listed in \"Definitions\"");
            order.push_back(name);
        }

    std::unordered_map<std::string, int> unknownTypes;
    int done = 0;
    for (const std::string& type : order) {
        auto it = byName.find(type);
        // "Definitions" can list types of which the file holds no record.
        if (it == byName.end()) continue;
        int created = 0;
        for (int index : it->second) {
            // Counted before the skips below, so that progress follows the position among the n
            // entries and not the number of objects made.
            ++done;
            if (!f.FieldReadBeginAt(index)) continue;
            // The values are consumed in sequence: full name, subtype, then an optional reference
            // mark. These reads must keep their order.
            const std::string fullName = f.FieldReadS();
            const std::string subtype = f.FieldReadS();
            if (f.FieldGetValuesLeft() >= 2 && f.FieldReadS() == "ReferenceTo")
                Warn("Reference to an external object of \"" + fullName + "\" not resolved");
            // Without a block there is nothing to fill, so no object is made. This also ends the
            // external references warned about above.
            if (!f.FieldListHasBlock(index)) {
                f.FieldReadEnd();
                continue;
            }
            // Fills the document's own information object; nothing is created or registered, so
            // the duplicate test below does not concern it.
            if (type == "SceneInfo") {
                if (f.FieldReadBlockBegin()) {
                    ReadSceneInfo(doc);
                    f.FieldReadBlockEnd();
                }
                f.FieldReadEnd();
                continue;
            }
            // Compares full names, prefix included: "Model::A" and "Material::A" can live side by
            // side. Global settings are exempt because their record fills an object that exists
            // already.
            const bool duplicate = !fullName.empty() && type != "GlobalSettings" && FindObjectByName(fullName);
            if (duplicate) {
                // Materials are read once per name by design; any other
                // repeated name is a fault of the file.
                if (type != "Material")
                    Warn("Object \"" + fullName + "\" appears more than once; the first one is kept");
                f.FieldReadEnd();
                continue;
            }
            if (!f.FieldReadBlockBegin()) {
                // An error here ends the whole read, so the record, the "Objects" block and the
                // "Objects" field are closed in that order. Without an error the block is merely
                // absent and the record is skipped.
                if (f.GetLastErrorCode() >= 0) {
                    f.FieldReadEnd();
                    f.FieldReadBlockEnd();
                    f.FieldReadEnd();
                    return Fail(KFbxReader::eFileCorrupted, f.GetLastErrorString());
                }
                f.FieldReadEnd();
                continue;
            }
            // The fifth of 20 entries reports 25 percent.
            if (mProgress && n > 0) mProgress->Update(100.0f * float(done) / float(n), fullName.c_str());
            bool known = false;
            KFbxObject* obj = CreateObject6(type, subtype, fullName, doc, known);
            KFbxGenericObject* generic = nullptr;
            // The test is on the object and not on known, so a type whose class exists but could
            // not be instantiated is kept as a generic object too.
            if (!obj && type != "GlobalSettings") {
                // No class for the type: kept as a generic object (as the
                // FBX 7 reader does), so that a file written from the document
                // still holds it.
                ++unknownTypes[subtype.empty() ? type : type + "/" + subtype];
                generic = CreateGenericObject(doc, type, subtype, fullName);
                obj = generic;
            }
            if (!obj) {
                ++mSkippedCounts[type];
                f.FieldReadBlockEnd();
                f.FieldReadEnd();
                continue;
            }
            if (type == "GlobalSettings") {
                f.FieldReadI("Version", 0);
                // Makes ReadVersion5Settings leave out the older time settings, which would
                // otherwise overwrite the values read here.
                mGlobalSettingsRead = true;
                // The settings get a number but no name, so connections cannot reach them through
                // the name table.
                Register(std::string(), obj);
            } else {
                Register(fullName, obj);
            }
            ++created;
            // Must come before the record's own properties are read: the template gives the
            // defaults, and the record's values then replace them.
            ApplyTemplate(*obj);
            bool bodyOk = true;
            // A "Model" also needs its attribute found or made, which the general path does not
            // do. A model kept as a generic object fails the class test and takes the other
            // branch.
            if (type == "Model" && obj->IsRuntime(KFbxNode::ClassId)) {
                ReadModel(static_cast<KFbxNode&>(*obj), fullName, subtype, doc);
            } else {
                ReadPropertiesOf(*obj);
                ReadObjectFlags(*obj);
                if (generic) ReadGenericBody(*generic);
                else bodyOk = ReadObjectBody(*obj, type, subtype);
            }
            // A body that could not be fully read costs a warning and the object stays; only the
            // two error codes tested below end the read.
            if (!bodyOk && f.GetLastErrorCode() >= 0) Warn("Object \"" + fullName + "\": " + f.GetLastErrorString());
            f.FieldReadBlockEnd();
            f.FieldReadEnd();
            if (f.GetLastErrorCode() == KFbx::eFileCorrupted || f.GetLastErrorCode() == KFbx::eReadError) {
                // The record itself is closed by now, so only the "Objects" block and field are
                // left to close.
                f.FieldReadBlockEnd();
                f.FieldReadEnd();
                return Fail(KFbxReader::eFileCorrupted, f.GetLastErrorString());
            }
        }
        if (created > 0) mCreatedCounts.emplace_back(type, created);
    }
    for (const auto& [t, c] : unknownTypes)
        Warn(std::to_string(c) + " object(s) of type \"" + t + "\" kept as generic objects: no class for that type");
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    return true;
}

// Makes the attribute that a "Model" record describes in its own block and attaches it to the
// node. The kind is passed back because ReadModel needs it to choose the body reader, and it can
// differ from an empty subtype. Returns null, with the node left without a new attribute, when no
// usable class is found.
KFbxNodeAttribute* Fbx6DocumentReader::MakeInlineAttribute(KFbxNode& node, const std::string& fullName,
                                                           const std::string& subtype,
                                                           const std::string& attributeName, KFbxDocument& doc,
                                                           std::string& kind) {
    kind = subtype;
    // Example: "Model::Camera Switcher" without a subtype becomes a "CameraSwitcher"; another
    // model without one becomes a "Mesh".
    if (kind.empty()) kind = NameOnly(fullName) == "Camera Switcher" ? "CameraSwitcher" : "Mesh";
    const bool geometry = IsGeometryKind(kind);
    std::string cls = Fbx7ClassNameFor(geometry ? "Geometry" : "NodeAttribute", kind);
    if (kind == "Subdiv") cls = "KFbxMesh";  // subdivision surfaces keep their base mesh
    kFbxClassId id = cls.empty() ? kFbxClassId() : mManager.FindClass(cls.c_str());
    // Second attempt, by record type and kind, for kinds that the fixed class names do not cover.
    if (!id.IsValid()) id = mManager.FindFbxFileClass(geometry ? "Geometry" : "NodeAttribute", kind.c_str());
    if (!id.IsValid()) {
        Warn("Model \"" + fullName + "\": no attribute class for the kind \"" + kind + "\"");
        return nullptr;
    }
    // Unnamed, as the attributes that writers keep inside their node: the name
    // "NodeAttributeName" gives it ("Geometry::Cube_ncl1_1") is only the key
    // by which the file refers to it.
    KFbxObject* o = KFbxSdkManager::CreateObjectIn(&doc, id, "");
    if (!o || !o->IsRuntime(KFbxNodeAttribute::ClassId)) {
        // The class found may not derive from a node attribute; the object is then destroyed, as
        // the document would otherwise keep a stray one.
        if (o) o->Destroy();
        return nullptr;
    }
    auto* attr = static_cast<KFbxNodeAttribute*>(o);
    // The attribute answers to the name the record gives it, when that name is free.
    if (!Register(attributeName, attr) && !attributeName.empty())
        Warn("Attribute \"" + attributeName + "\" of \"" + fullName + "\" has a name already taken");
    ApplyTemplate(*attr);
    node.SetNodeAttribute(attr);
    // Remembered so that ConnectNames can tell an attribute made here, which a separate record may
    // replace, from one that had a record of its own.
    mInlineAttributes.insert(attr);
    return attr;
}

// Fills a node in steps that build on each other: body, attribute, properties, flags, then the
// shared values. The attribute has to exist before the property block is read, because some of the
// properties are routed to it.
void Fbx6DocumentReader::ReadModel(KFbxNode& node, const std::string& fullName, const std::string& subtype,
                                   KFbxDocument& doc) {
    KFbx& f = mFile;
    // "Version" (legacy mark), "Shading" and "Culling" as in FBX 7 files.
    Fbx7ReadModelBody(*this, node);

    // The attribute: a separate record already read, or one made from the
    // subtype and read from this record's own block.
    const std::string attributeName = f.FieldReadS("NodeAttributeName", "");
    KFbxNodeAttribute* inlineAttr = nullptr;
    KFbxObject* named = attributeName.empty() ? nullptr : FindObjectByName(attributeName);
    // An inline attribute of an earlier model is registered under its name as well, so models that
    // name the same attribute share one object. A name that belongs to another sort of object is
    // passed over, and an attribute is made instead.
    if (named && named->IsRuntime(KFbxNodeAttribute::ClassId)) {
        node.SetNodeAttribute(static_cast<KFbxNodeAttribute*>(named));
    } else {
        std::string kind;
        inlineAttr = MakeInlineAttribute(node, fullName, subtype, attributeName, doc, kind);
        if (inlineAttr) {
            bool ok = true;
            // "Subdiv" is read as "Mesh" to match the mesh class that MakeInlineAttribute chose
            // for it.
            if (IsGeometryKind(kind)) ok = Fbx7ReadGeometryBody(*this, *inlineAttr, kind == "Subdiv" ? "Mesh" : kind);
            else ok = Fbx7ReadNodeAttributeBody(*this, *inlineAttr, kind);
            if (!ok && f.GetLastErrorCode() >= 0) Warn("Object \"" + fullName + "\": " + f.GetLastErrorString());
        }
    }

    // The node's properties; those flagged "N" belong to the attribute made
    // here, and are skipped when the attribute is a separate record's.
    PropertyStyle style;
    style.record = "Property";
    style.labels = 3;
    style.hiddenLetter = true;
    style.routeN = true;
    // Null when the attribute came from a separate record or could not be made.
    style.nTarget = inlineAttr;
    if (f.FieldReadBegin("Properties60")) {
        ReadPropertyBlock(node, style, nullptr);
        f.FieldReadEnd();
    }
    if (f.FieldReadBegin("Properties70")) {
        ReadProperties70(node);
        f.FieldReadEnd();
    }
    ReadObjectFlags(node);

    // Properties the attribute shares with the node (same name and data
    // type) take the node's values.
    if (KFbxNodeAttribute* attr = node.GetNodeAttribute()) {
        // The copy goes from node to attribute. When models share an attribute, the last one read
        // therefore decides these values.
        for (KFbxProperty p = attr->GetFirstProperty(); p.IsValid(); p = attr->GetNextProperty(p)) {
            KFbxProperty np = node.FindProperty(p.GetName());
            if (np.IsValid() && np.GetPropertyDataType() == p.GetPropertyDataType()) p.CopyValue(np);
        }
    }
}

void Fbx6DocumentReader::ReadSceneInfo(KFbxDocument& doc) {
    KFbxDocumentInfo* info = doc.GetDocumentInfo();
    // The records of the block are passed over when the document has no information object to
    // receive them.
    if (!info) return;
    KFbx& f = mFile;
    if (KFbxThumbnail* t = ReadThumbnail(f, mManager)) info->SetSceneThumbnail(t);
    ReadSceneMetaData(f, *info);
    ReadPropertiesOf(*info);
}

void Fbx6DocumentReader::ReadVersion5Settings() {
    // Ambient colour and default camera as in FBX 7 files.
    ReadVersion5();
    KFbx& f = mFile;
    // The time settings of the older layout count only when the file has no
    // "GlobalSettings" object, whose properties carry them otherwise.
    if (!mScene || mGlobalSettingsRead || !f.FieldReadBegin("Version5")) return;
    KFbxGlobalSettings* gs = mScene->GetGlobalSettings();
    if (gs && f.FieldReadBlockBegin()) {
        if (f.FieldReadBegin("Settings")) {
            if (f.FieldReadBlockBegin()) {
                if (f.FieldReadBegin("TimeMode")) {
                    gs->SetTimeMode(KTime::TimeModeFromLegacy(f.FieldReadI()));
                    f.FieldReadEnd();
                } else if (f.FieldReadBegin("FrameRate")) {
                    const int mode = KTime::GetTimeModeFromName(f.FieldReadS().c_str());
                    // An unrecognised name must not replace the current mode, and a custom mode is
                    // refused because no rate is read here to go with it.
                    if (mode > 0 && mode != KTime::eCUSTOM) gs->SetTimeMode(mode);
                    f.FieldReadEnd();
                }
                if (f.FieldReadBegin("TimeLineStartTime")) {
                    const int64_t start = f.FieldReadT();
                    f.FieldReadEnd();
                    // The start field is closed first, as the stop time is a record beside it, not
                    // inside it. Without a stop time the span is empty: a start of 100 gives 100
                    // to 100.
                    const int64_t stop = f.FieldReadT("TimeLineStopTime", start);
                    gs->SetTimelineDefaultTimeSpan(KTimeSpan(KTime(start), KTime(stop)));
                }
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
}

// Resolves one "Connect" record whose kind has been read already. Object names go through the name
// table, so a name that was a duplicate leads to the object that kept it.
bool Fbx6DocumentReader::ConnectNames(const std::string& kind) {
    KFbx& f = mFile;
    if (kind == "OO" || kind == "OD" || kind == "OP") {
        // Source first, then destination: each read takes the next value of the record, so the two
        // lines cannot be swapped.
        KFbxObject* src = FindObjectByName(f.FieldReadS());
        KFbxObject* dst = FindObjectByName(f.FieldReadS());
        std::string dstProp;
        if (kind == "OP") {
            dstProp = f.FieldReadS();
            // Background and foreground textures of older files connect to
            // the object itself.
            if (dstProp != "Background Texture" && dstProp != "Foreground Texture") {
                return ConnectResolved(kind, src, std::string(), dst, dstProp);
            }
        }
        // An end that was not found drops the connection but reports it as handled, so such a
        // record does not count as a failure.
        if (!src || !dst) return true;
        if (dst->IsRuntime(KFbxNode::ClassId)) {
            KFbxNode* node = static_cast<KFbxNode*>(dst);
            KFbxNodeAttribute* current = node->GetNodeAttribute();
            // Replacement applies only to an attribute made from a "Model" record. One that came
            // from a separate record goes on to the ordinary connection below.
            if (src->IsRuntime(KFbxNodeAttribute::ClassId) && current != src && current &&
                mInlineAttributes.count(current)) {
                // A separate attribute record connected to a node replaces the
                // one its "Model" record made from the subtype.
                mInlineAttributes.erase(current);
                // Names of the old attribute now lead to the new one, so later connections and
                // takes that use them still find an object.
                for (auto& [name, o] : mNameToObject)
                    if (o == current) o = src;
                for (auto it = mIdToObject.begin(); it != mIdToObject.end(); ++it)
                    if (it->second == current) it->second = src;
                mObjectToId.erase(current);
                KFbxNodeAttribute* previous = node->SetNodeAttribute(static_cast<KFbxNodeAttribute*>(src));
                // Another node may share the old attribute, so it is destroyed only when no node
                // is connected to it any more.
                if (previous && previous->GetDstObjectCount<KFbxNode>() == 0) previous->Destroy();
                return true;
            }
            // Deformers of older files are connected to the node; they deform its
            // geometry (deformers of kinds without a class, kept as generic
            // objects, too: FBX 7 files connect them to the geometry).
            const bool deformer = src->IsRuntime(KFbxDeformer::ClassId) ||
                                  (src->Is<KFbxGenericObject>() &&
                                   static_cast<KFbxGenericObject*>(src)->GetRecordType() == "Deformer");
            // A deformer whose node has no geometry keeps the node as its destination.
            if (deformer && current && current->IsRuntime(KFbxGeometry::ClassId)) dst = current;
        }
        return ConnectResolved("OO", src, std::string(), dst, std::string());
    }
    // The remaining kinds have their own value order, so the lookup is passed as a function that
    // takes the next name from the record when called.
    return ConnectProperties(kind, [&] { return FindObjectByName(f.FieldReadS()); });
}

void Fbx6DocumentReader::ReadConnections6() {
    ForEachRecord("Connections", "Connect", [this] { return ConnectNames(mFile.FieldReadS()); });
}

// Builds a stack with one layer for each selected take and fills it from a separate take file or
// the take's own block. Without a take list or a scene nothing is read.
void Fbx6DocumentReader::ReadTakes6() {
    if (!mTakes || !mScene) return;
    KFbx& f = mFile;
    if (!f.FieldReadBegin("Takes")) return;
    if (f.FieldReadBlockBegin()) {
        while (f.FieldReadBegin("Take")) {
            const std::string name = f.FieldReadS();
            const KFbxTakeInfo* info = nullptr;
            for (const KFbxTakeInfo& t : *mTakes)
                if (t.mName == name && t.mSelect) {
                    info = &t;
                    break;
                }
            bool made = false;
            // SetTakeInfo below stores the entry this test looks for, so a second take of the same
            // name is noticed here.
            if (info && mScene->GetTakeInfo(name.c_str())) {
                Warn("Take \"" + name + "\" appears more than once; the first one is kept");
            } else if (info) {
                KFbxAnimStack* stack = KFbxAnimStack::Create(mScene, name.c_str());
                KFbxAnimLayer* layer = KFbxAnimLayer::Create(mScene, "Layer0");
                if (stack && layer) {
                    stack->AddMember(layer);
                    made = mScene->SetTakeInfo(*info);
                    if (f.FieldReadBlockBegin()) {
                        // The take file, when it is there; else the take's own block.
                        const std::string takeFile = f.FieldReadS("FileName", "");
                        const std::string path = takeFile.empty() ? std::string()
                                                                  : ResolveTakeFile(f.GetFullPath(), takeFile);
                        KFbx tf;
                        // Set before opening, so that the take file is read in the same older mode
                        // as the main file.
                        tf.SetFbx7Support(false);
                        // An empty path or a file that does not open leads to the take's own
                        // block, so a missing take file does not lose the animation stored here.
                        if (!path.empty() && tf.ProjectOpen(path.c_str(), nullptr, false)) {
                            ReadTakeContent(tf, layer, name);
                            if (tf.GetLastErrorCode() >= 0)
                                Warn("Take file \"" + takeFile + "\": " + tf.GetLastErrorString());
                            tf.ProjectClose();
                        } else {
                            ReadTakeContent(f, layer, name);
                        }
                        f.FieldReadBlockEnd();
                    }
                }
                if (!made) Warn("Take \"" + name + "\" has no animation stack");
            }
            f.FieldReadEnd();
            // Set when ReadTakeContent hit a fatal error; leaving the loop still closes the
            // "Takes" block and field below.
            if (mErrorCode >= 0) break;
        }
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
    // The file may name a current take that was not selected and so was never added; the scene's
    // current stack is then left as it is.
    if (!mCurrentTake.empty() && mScene->GetTakeInfo(mCurrentTake.c_str()))
        mScene->SetCurrentAnimationStack(mCurrentTake.c_str());
}

// The records come from f, which may be a separate take file, while the object names are looked up
// among the objects of the main document.
void Fbx6DocumentReader::ReadTakeContent(KFbx& f, KFbxAnimLayer* layer, const std::string& takeName) {
    const int n = f.FieldListCount();
    int missing = 0;
    for (int i = 0; i < n; ++i) {
        const std::string record(f.FieldListName(i));
        if (IsTakeRecord(record) || !f.FieldListHasBlock(i)) continue;
        if (!f.FieldReadBeginAt(i)) continue;
        std::string objectName = f.FieldReadS();
        KFbxObject* object = FindObjectByName(objectName);
        // Older takes name objects without their type prefix ("Camera Switcher").
        if (!object && objectName.find("::") == std::string::npos) object = FindObjectByName(record + "::" + objectName);
        // A model's channels are meant for a node; a different object found under that name is
        // treated as missing.
        if (object && record == "Model" && !object->IsRuntime(KFbxNode::ClassId)) object = nullptr;
        if (!object) {
            // Only counted here, so that a take with many unknown objects gives one warning
            // instead of one for each.
            ++missing;
            f.FieldReadEnd();
            continue;
        }
        if (f.FieldReadBlockBegin()) {
            while (f.FieldReadBegin("Channel")) {
                const std::string channel = f.FieldReadS();
                if (f.FieldReadBlockBegin()) {
                    // "Transform" is only a container: its child channels, such as "T", "R" and
                    // "S", are read one by one. Other channels hold their keys directly.
                    if (channel == "Transform") {
                        while (f.FieldReadBegin("Channel")) {
                            const std::string part = f.FieldReadS();
                            if (f.FieldReadBlockBegin()) {
                                ReadChannel(f, *object, part, layer);
                                f.FieldReadBlockEnd();
                            }
                            f.FieldReadEnd();
                        }
                    } else {
                        ReadChannel(f, *object, channel, layer);
                    }
                    f.FieldReadBlockEnd();
                }
                f.FieldReadEnd();
            }
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
        if (f.GetLastErrorCode() == KFbx::eFileCorrupted || f.GetLastErrorCode() == KFbx::eReadError) {
            // Records the error for the caller: ReadTakes6 stops at it and ReadDocument6 then
            // reports the read as failed.
            Fail(KFbxReader::eFileCorrupted, f.GetLastErrorString());
            return;
        }
    }
    if (missing > 0)
        Warn("Take \"" + takeName + "\": " + std::to_string(missing) + " animated object(s) not found; skipped");
}

// Reads one channel from the block that f has open and attaches its curves to the matching
// property. On nodes the short names are translated first, so "T" looks for "Lcl Translation"; on
// other objects the channel name is used unchanged.
void Fbx6DocumentReader::ReadChannel(KFbx& f, KFbxObject& object, const std::string& channel, KFbxAnimLayer* layer) {
    std::string propName = channel;
    if (object.IsRuntime(KFbxNode::ClassId)) {
        if (channel == "T") propName = "Lcl Translation";
        else if (channel == "R") propName = "Lcl Rotation";
        else if (channel == "S") propName = "Lcl Scaling";
    }
    KFbxProperty p = object.FindProperty(propName.c_str());
    // Older layouts animate attribute properties through the node, so the node's attribute is
    // searched when the node itself has no such property.
    if (!p.IsValid() && object.IsRuntime(KFbxNode::ClassId)) {
        if (KFbxNodeAttribute* attr = static_cast<KFbxNode&>(object).GetNodeAttribute())
            p = attr->FindProperty(propName.c_str());
    }
    KFCurveNode legacy(channel.c_str());
    // The keys are read before the property is tested, so malformed ones are reported even for a
    // channel that is then dropped.
    const bool ok = legacy.FbxRetrieve(f);
    if (!ok)
        Warn("Channel \"" + channel + "\" of \"" + object.GetName() + "\" has malformed keys; what was read is kept");
    if (!p.IsValid()) return;  // channels of properties this system does not have
    KFbxAnimCurveNode::CreateFromKFCurveNode(legacy, p, layer);
}

}  // namespace detail
}  // namespace fbx
