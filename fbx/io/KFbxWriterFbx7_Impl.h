#pragma once
// Internals of the FBX 7 writer: one Fbx7DocumentWriter per write.
#include "fbx/core/KFbxProperty.h"

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

namespace fbx {
class KFbx;
class KFbxSdkManager;
class KFbxIOSettings;
class KFbxFileHeaderInfo;
class KFbxDocument;
class KFbxScene;
class KFbxObject;
class KFbxNode;
class KFbxMesh;
class KFbxGeometry;
class KFbxShape;
class KFbxTexture;
class KFbxVideo;
class KFbxCluster;
class KFbxPose;
class KFbxAnimStack;
class KFbxDocumentInfo;
class KFbxThumbnail;

namespace detail {

// The tree order of the properties that objects inherit from a class page, kept for one
// write (rebuilt when the page's revision changes).
class PropertyWalkCache {
public:
    // For an object that has no property of its own: the indices of its properties
    // (the root left out) in the order the property walk visits them.
    const std::vector<int>& OrderOf(const KFbxObject& o);

private:
    struct Entry {
        bool built = false;
        std::uint64_t revision = 0;
        std::vector<int> order;
    };
    std::unordered_map<const PropertyPage*, Entry> mByPage;
};

// The file ids of the objects written, by address: an open-addressing table, since an
// id is looked up for every object record and every connection.
class ObjectIdTable {
public:
    void Reserve(std::size_t count);
    void Set(const KFbxObject* object, int64_t id);
    int64_t Get(const KFbxObject* object) const;  // 0 when the object has none

private:
    struct Slot {
        const KFbxObject* object = nullptr;
        int64_t id = 0;
    };
    static std::size_t Hash(const KFbxObject* object);
    void Rehash(std::size_t slots);
    std::vector<Slot> mSlots;
    std::size_t mUsed = 0;
};

class Fbx7DocumentWriter {
public:
    Fbx7DocumentWriter(KFbx& file, KFbxSdkManager& manager, KFbxIOSettings* settings, std::string outputPath,
                       KFbxFileHeaderInfo* headerInfo);
    bool Write(KFbxDocument& document);
    int GetErrorCode() const { return mErrorCode; }
    const std::string& GetErrorText() const { return mErrorText; }

    // Id of an object in the file: 0 for the scene's root node.
    int64_t Id(const KFbxObject* o) const;

private:
    struct TypeEntry {
        std::string typeName;
        std::vector<KFbxObject*> objects;  // in document order
        std::vector<const KFbxObject*> classSamples;  // one object per distinct class
        bool templ = true;
    };

    bool Fail(int code, const std::string& text);
    bool FieldFailed() const;
    void Comments(const char* title);
    bool Option(const char* name, bool def) const;
    // The object a reference clone references (null for other objects and,
    // with `written`, when that object is not written).
    const KFbxObject* ReferencedBy(const KFbxObject& o, bool written = true);
    struct TypeOptions {
        bool model = true, animation = true, character = true, constraint = true;
    };
    bool IsExcludedType(const KFbxObject& o, const TypeOptions& options) const;
    void Collect();
    void CollectDocuments(KFbxDocument& d);

    void WriteGlobalSettings();
    void WriteDocuments();
    void WriteReferences();
    // "Class::name" as object records write it.
    std::string FullName(const KFbxObject& o) const;
    void WriteDefinitions();
    void WriteObjects();
    void WriteConnections();
    void WriteTakes();

    void WriteObject(KFbxObject& o);
    void WriteObjectHeader(const KFbxObject& o, const char* recordName);
    void WriteObjectFlags(const KFbxObject& o);
    void WriteModel(KFbxNode& n);
    void WriteNodeAttribute(KFbxObject& a);
    void WriteMesh(KFbxMesh& m);
    void WriteLayerElements(KFbxGeometry& m);
    void WriteShapes(KFbxGeometry& m);
    // "Indexes", "Vertices" (and "Normals") of a shape against its geometry.
    void WriteShapeOffsets(const KFbxGeometry& m, const KFbxShape& shape);
    // NURBS curve and surface, patch, trimmed surface and boundary bodies.
    void WriteSurface(KFbxGeometry& g);
    void WriteTexture(KFbxTexture& t);
    void WriteVideo(KFbxVideo& v);
    void WriteCluster(KFbxCluster& c);
    void WritePose(KFbxPose& p);
    bool WriteContent(const std::string& absPath, const std::string& relPath);

    KFbx& mFile;
    KFbxSdkManager& mManager;
    KFbxIOSettings* mSettings;
    std::string mOutputPath;
    KFbxFileHeaderInfo* mHeaderInfo;
    KFbxDocument* mDocument = nullptr;
    KFbxScene* mScene = nullptr;
    const KFbxObject* mRoot = nullptr;
    bool mBinary = true;
    int mErrorCode = -1;
    std::string mErrorText;

    // The documents written: the one given first, then the documents nested
    // in it (its members that are documents), depth first.
    std::vector<KFbxDocument*> mDocuments;
    std::set<const KFbxDocument*> mDocumentSet;
    // Root nodes of nested scenes: written as their scene's "RootNode" id,
    // never as objects.
    std::set<const KFbxObject*> mNestedRoots;
    std::vector<KFbxObject*> mObjects;   // everything written, in document order
    std::set<const KFbxObject*> mWritten;
    // File ids: the objects of the document numbered in creation order, so
    // that writing one document twice gives the same ids.
    ObjectIdTable mIds;
    std::vector<TypeEntry> mTypes;
    std::set<std::string> mEmbedded;     // media files already in this output file
    std::unordered_map<std::uint32_t, const KFbxObject*> mByUniqueId;  // for reference clones
    PropertyWalkCache mWalkCache;
};

// Writes the "Properties70" of an object: every savable property that holds a
// value of its own (with `skipInherited`), or every savable property.
// With skipInherited, properties holding their class-template value are left
// out, except those that `always` names.
// A reference clone (with skipInherited) passes the object it references:
// then the properties equal to that object's are the ones left out.
// `cache` keeps, for one write, the order of the properties objects inherit from each
// class page, for the objects that have no property of their own.
void WriteProperties70(KFbx& f, const KFbxObject& o, bool skipInherited,
                       const std::vector<std::string>& always = {}, const KFbxObject* referenced = nullptr,
                       PropertyWalkCache* cache = nullptr);
// Writes the "SceneInfo" record of a document information: type, version,
// its thumbnail, "MetaData" and its properties.
void WriteSceneInfo(KFbx& f, const KFbxDocumentInfo& info);
// Writes the records of a thumbnail's block: version, format, size, encoding,
// pixels and properties.
void WriteThumbnailBody(KFbx& f, const KFbxThumbnail& thumbnail);
// Writes a "Thumbnail" record with that body (nothing for null).
void WriteThumbnailRecord(KFbx& f, const KFbxThumbnail* thumbnail);
// Writes one "P" record for the property.
void WritePropertyRecord(KFbx& f, const KFbxProperty& p);

}  // namespace detail
}  // namespace fbx
