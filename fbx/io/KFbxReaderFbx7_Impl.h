#pragma once
// Internal machinery of the FBX 7 document reader: the state of one document
// read (id maps, property templates, type order) and the readers of every
// record kind. KFbxReaderFbx7::Read drives it; tests and tools may use it
// directly on an opened field file.
#include "fbx/time/KFbxTakeInfo.h"
#include "fbx/core/KFbxDataType.h"
#include "fbx/core/KFbxProperty.h"
#include "fbx/fieldfile/KFbx.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fbx {

class KFbxSdkManager;
class KFbxDocument;
class KFbxScene;
class KFbxObject;
class KFbxGenericObject;
class KFbxIOSettings;
class KFbxProgress;
class KFbxGeometry;

namespace detail {

// Reduces a file name that comes from a file to a plain name usable inside
// the media folder: folder parts, drive letters, control characters and ':'
// are removed; an empty or dot-only result becomes `fallback`.
std::string Fbx7SafeMediaName(const std::string& fromFile, const std::string& fallback);

// Writes `bytes` to `folder`/`name` (folder created on demand). An existing
// regular file of that name and equal content is reused as it is; anything
// else under the name (a file of other content, a link) is replaced
// atomically, never written through. On success `outPath` is the file's path.
// False with `error` set otherwise; no partial file is left.
bool Fbx7WriteMediaFile(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                        std::string& outPath, std::string& error);

// Decodes Base64 text (whitespace ignored, stops at the first '=').
void Fbx7Base64Decode(const char* text, size_t size, std::vector<uint8_t>& out);

// Reads the array under the cursor of the current instance. Files of the
// older layout (read with FBX 7 mode off) store arrays as plain value lists
// ("Vertices: 1,2,3,..." or one binary value each): there the values left in
// the instance are the array. False when there is no array.
bool Fbx7ReadArrayValue(KFbx& f, std::vector<double>& out);
bool Fbx7ReadArrayValue(KFbx& f, std::vector<int32_t>& out);

class Fbx7DocumentReader {
public:
    // Options of the read (taken from the I/O settings by the reader; tests may set them directly).
    struct Options {
        bool texture = true;         // match textures with media extracted from the file
        bool globalSettings = true;  // read "Version5"
        bool animation = true;       // add the selected takes to the scene
        bool link = true;            // older-layout "Link" records (not read by this system)
        bool shape = true;           // "Shape" records of geometry
        std::string mediaFolder;     // embedded media folder; empty: the file's ".fbm" folder
        uint64_t memoryBudget = 0;   // bytes the read's arrays may take; 0: leave the file's budget
        int readThreads = 0;         // threads that decode large arrays (KFbx::SetReadThreads); 0: leave the file's
    };

    Fbx7DocumentReader(KFbx& file, KFbxSdkManager& manager);
    virtual ~Fbx7DocumentReader();
    Fbx7DocumentReader(const Fbx7DocumentReader&) = delete;
    Fbx7DocumentReader& operator=(const Fbx7DocumentReader&) = delete;

    Options& GetOptions() { return mOptions; }
    void LoadOptions(const KFbxIOSettings* settings);
    // Takes whose select flag is set are added to the scene after the read.
    void SetTakeList(const std::vector<KFbxTakeInfo>* takes) { mTakes = takes; }
    void SetProgress(KFbxProgress* progress) { mProgress = progress; }

    // Fills the document from section 0 of the open field file. False with
    // GetErrorCode (a reader error code) and GetErrorText set on failure.
    virtual bool Read(KFbxDocument* document);

    int GetErrorCode() const { return mErrorCode; }
    const std::string& GetErrorText() const { return mErrorText; }
    // Things skipped or refused that did not fail the read, one text each.
    const std::vector<std::string>& GetWarnings() const { return mWarnings; }
    // Objects created from "Objects" records, per record name, in type order.
    const std::vector<std::pair<std::string, int>>& GetCreatedCounts() const { return mCreatedCounts; }
    // Object records skipped for lack of a class, per record name.
    const std::map<std::string, int>& GetSkippedCounts() const { return mSkippedCounts; }
    // Object records of types without a class kept as generic objects, per record name.
    const std::map<std::string, int>& GetCarriedCounts() const { return mCarriedCounts; }
    // Object-type counts announced by "Definitions".
    const std::vector<std::pair<std::string, int>>& GetDefinitionCounts() const { return mDefinitionCounts; }
    // Object of a file id (0: the root node), or nothing.
    KFbxObject* FindObject(int64_t id) const;
    // Object of a full name ("Model::Cube"), or nothing: files of the older
    // layout name objects instead of numbering them.
    KFbxObject* FindObjectByName(const std::string& fullName) const;
    bool NamesIdentifyObjects() const { return mByName; }
    // Reads the next value of the current instance as an object reference:
    // a full name when names identify objects, else an id.
    KFbxObject* ReadObjectRef();
    // The connection kinds that name a property ("OP", "PO", "PP", "EP"), their ends
    // read with `ref` (by id or by full name); true for kinds it does not know.
    bool ConnectProperties(const std::string& kind, const std::function<KFbxObject*()>& ref);
    // Media files extracted during the read (paths).
    const std::vector<std::string>& GetExtractedMedia() const { return mExtracted; }

    // ---- Used by the record readers ------------------------------------------------
    KFbx& File() { return mFile; }
    KFbxSdkManager& Manager() { return mManager; }
    KFbxScene* Scene() { return mScene; }
    void Warn(std::string text);
    // Sets the read's error (first one wins) and returns false.
    bool Fail(int code, std::string text);
    // Reads every "P" record of the current "Properties70" instance's block
    // into `object` (or into the template property tree of it).
    void ReadProperties70(KFbxObject& object, std::vector<KFbxProperty>* readProps = nullptr);
    // Reads "Properties70" of the current level when present (and, when
    // names identify objects, "Properties60" first, "N" properties included).
    void ReadPropertiesOf(KFbxObject& object, std::vector<KFbxProperty>* readProps = nullptr);
    // How the property records of one block are laid out and routed.
    struct PropertyStyle {
        const char* record = "P";   // "P" (Properties70) or "Property" (Properties60)
        int labels = 4;             // texts before the value: name, type, [data type,] flags
        bool hiddenLetter = false;  // "H" sets the hidden flag
        // "N" marks properties of the node attribute: with routeN they go to
        // nTarget, or are skipped when it is null.
        bool routeN = false;
        KFbxObject* nTarget = nullptr;
    };
    // Reads every property record of the current instance's block.
    void ReadPropertyBlock(KFbxObject& object, const PropertyStyle& style,
                           std::vector<KFbxProperty>* readProps = nullptr);
    // Reads "ObjectFlags" of the current level when present.
    void ReadObjectFlags(KFbxObject& object);
    // Embedded media: writes `bytes` under the sanitised `name` into the media
    // folder; the path, or "" with a warning on failure.
    std::string ExtractMedia(const std::string& nameFromFile, const std::vector<uint8_t>& bytes);
    // Raw bytes of the current instance's 'R' values (binary) or Base64 text values (ASCII), joined.
    void ReadRawValues(std::vector<uint8_t>& out);
    const Options& GetReadOptions() const { return mOptions; }
    // File id of an object read (0 when none).
    int64_t IdOf(const KFbxObject* object) const;
    // Objects skipped for lack of a class: their "type/subtype", and the
    // destinations of their "OO" connections (kept for cross-links).
    std::string SkippedTypeOf(int64_t id) const;
    std::vector<int64_t> SkippedDestinationsOf(int64_t id) const;
    // Decode buffers reused by the array readers of one read.
    std::vector<double>& ScratchD() { return mScratchD; }
    std::vector<int32_t>& ScratchI() { return mScratchI; }
    // Work that needs the connections (run once they are made).
    void ShapeListsToBlendShapes();
    void AddPostConnectionAction(std::function<void()> action) { mPostConnection.push_back(std::move(action)); }
    // Runs once the scene's post-read fix-ups are done (checks of the final content).
    void AddPostReadAction(std::function<void()> action) { mPostRead.push_back(std::move(action)); }

protected:
    // Calls `fn` for each `record` of the block of `section` at the current
    // level, with the record open; `fn` returns false to stop.
    template <class Fn>
    void ForEachRecord(const char* section, const char* record, Fn&& fn) {
        if (!mFile.FieldReadBegin(section)) return;
        if (mFile.FieldReadBlockBegin()) {
            while (mFile.FieldReadBegin(record)) {
                const bool more = fn();
                mFile.FieldReadEnd();
                if (!more) break;
            }
            mFile.FieldReadBlockEnd();
        }
        mFile.FieldReadEnd();
    }

    struct Template {
        KFbxObject* object = nullptr;
        std::vector<KFbxProperty> props;  // properties read from the file, in file order
        // What each property gives, taken when the template is first applied.
        struct Entry {
            bool valid = false;
            std::string name;       // hierarchical
            bool topLevel = false;  // right below the root
            bool hasValue = false;  // false when the template would not give its value
            detail::Value value;    // as stored
            bool hasMin = false, hasMax = false;  // limits given with the property
            double minLimit = 0, maxLimit = 0;
        };
        std::vector<Entry> entries;  // one per property (taken again if more are read)
    };
    // Where the template properties were found in the first object of a run-time class
    // (property index, -1 when not at a cached place): later objects of the class are
    // checked at that index first, by interned name, instead of searched by name.
    struct TemplatePlan {
        const Template* of = nullptr;
        std::vector<int> index;
        // Whether the template value equals the class's own default there: an object
        // that has not set that property itself then already holds the value.
        std::vector<char> classDefault;
        // The class defaults the first object started from. A later object that starts
        // from the same page has the same inherited properties at the same indices, so
        // when it has set none of the class-default entries itself, only `work` (the
        // entries that are not plain class defaults) needs visiting.
        std::shared_ptr<detail::PropertyPage> layout;
        std::vector<char> defaultAt;  // by property index: a skipped class-default entry sits there
        std::vector<int> work;
    };
    // One template entry applied to an object (the whole of the work for that entry).
    void ApplyTemplateEntry(KFbxObject& object, const Template& t, TemplatePlan& plan, size_t i, bool firstOfClass);

    bool ReadDocument(KFbxDocument* document);
    // Warnings for what the field file repaired or found cut short.
    void WarnFieldFileRepairs();
    // The end of a document read, shared by both readers: the record layer's own
    // faults, the memory budget, node pivots, the post-read fix-ups (with the material
    // index conversion for FBX 6), the embedded-media folder and the post-import event.
    bool FinishDocument(KFbxDocument* document, bool ok, bool fbx6);
    void ReleaseTemplates();
    bool ReadGlobalSettings();
    bool ReadDocuments(KFbxDocument& doc);
    // One "Document" record after the first (the current instance).
    void ReadNestedDocument();
    // Connects each nested document to the document holding it.
    void NestDocuments(KFbxDocument& doc);
    // "References": which objects are reference clones of which.
    void ReadReferences();
    // An object read so far, by its full name (class prefix and name).
    KFbxObject* FindReadObject(const std::string& fullName);
    void StartFromReferenced(KFbxObject& clone, KFbxObject& referenced);
    void ReadDefinitions();
    bool ReadObjects(KFbxDocument& doc);
    void ReadVersion5();
    void ReadConnections(KFbxDocument& doc);
    void AddTakes();
    void AttachLooseModels();
    void ReadEmbedding();
    void MatchTexturesWithMedia();
    // Switches extraction to a new private temporary folder, with a warning
    // naming the refused one; once per read. False when that was tried already.
    bool UsePrivateMediaFolder(const std::string& refused);
    KFbxObject* CreateObjectFor(const std::string& type, const std::string& subtype, const std::string& name,
                                KFbxDocument& target, bool& known);
    // An object of a type without a class, kept as a generic object with its
    // record type, subtype and name class ("Type::Name"), counted as carried.
    KFbxGenericObject* CreateGenericObject(KFbxDocument& target, const std::string& type, const std::string& subtype,
                                           const std::string& fullName);
    void ApplyTemplate(KFbxObject& object);
    bool ReadObjectBody(KFbxObject& object, const std::string& type, const std::string& subtype);
    // The body records of a generic object other than its properties and flags.
    void ReadGenericBody(KFbxGenericObject& object);
    KFbxDataType FindDataType(const std::string& typeName, const std::string& dataTypeName);
    // The property of a "|"-joined path, made of compound properties where missing.
    KFbxProperty MakeCompoundPath(KFbxObject& object, const std::string& path);
    KFbxDataType InferDataType(const std::string& typeName, int instance, const PropertyStyle& style);
    // Types whose properties carry no value in files (compounds, events, references).
    bool IsValuelessType(const KFbxDataType& dt);
    bool ConnectIds(const std::string& kind);
    // Makes one connection of `kind` between resolved ends (a missing end
    // skips it; an existing connection is not made twice); false only when
    // the connection would make the node hierarchy a cycle.
    bool ConnectResolved(const std::string& kind, KFbxObject* src, const std::string& srcProp, KFbxObject* dst,
                         const std::string& dstProp);

    KFbx& mFile;
    KFbxSdkManager& mManager;
    std::vector<KFbxDocument*> mNestedDocuments;  // documents read after the first
    std::unordered_map<int64_t, KFbxDocument*> mMemberOf;  // object id -> its nested document
    // Reference clone id -> referenced object's id and full name; and the
    // same by reference name.
    std::unordered_map<int64_t, std::pair<int64_t, std::string>> mReferences;
    std::unordered_map<std::string, std::pair<int64_t, std::string>> mReferenceNames;
    int mNameLookups = 0;
    KFbxDocument* mDocument = nullptr;
    KFbxScene* mScene = nullptr;
    Options mOptions;
    const std::vector<KFbxTakeInfo>* mTakes = nullptr;
    // Per object, the properties its own "Properties70" set (a take does not
    // override what an animation stack's own record says).
    std::map<const KFbxObject*, std::vector<KFbxProperty>> mOwnProperties;
    KFbxProgress* mProgress = nullptr;
    int mErrorCode = -1;
    std::string mErrorText;
    std::vector<std::string> mWarnings;
    size_t mWarningsDropped = 0;

    std::unordered_map<int64_t, KFbxObject*> mIdToObject;
    bool mByName = false;
    std::unordered_map<std::string, KFbxObject*> mNameToObject;
    std::unordered_map<const KFbxObject*, int64_t> mObjectToId;
    std::map<const void*, Template> mTemplates;  // by class info
    std::unordered_map<const void*, TemplatePlan> mTemplatePlans;  // by run-time class info
    std::vector<std::string> mTypeList;
    std::vector<std::pair<std::string, int>> mCreatedCounts;
    std::vector<std::pair<std::string, int>> mDefinitionCounts;
    std::unordered_map<std::string, KFbxDataType> mDataTypeCache;
    std::string mDataTypeKey;
    std::unordered_map<const void*, bool> mValuelessCache;  // by data type info
    std::vector<std::string> mExtracted;
    std::multimap<std::string, std::string> mMediaByName;  // original name -> extracted paths
    std::unordered_map<std::string, uint64_t> mMediaHashes; // extracted path -> content hash
    std::unordered_set<std::string> mTakenMediaNames;      // file names used in this read
    std::unordered_map<std::string, int> mNextMediaSuffix;  // next "_N" to try per name
    std::string mMediaFolder;
    bool mMediaFallback = false;  // a private temporary folder was tried
    std::vector<std::function<void()>> mPostConnection;
    std::vector<std::function<void()>> mPostRead;
    std::vector<double> mScratchD;
    std::vector<int32_t> mScratchI;
    std::map<std::string, int> mSkippedCounts;
    std::map<std::string, int> mCarriedCounts;
    std::unordered_map<int64_t, std::string> mSkipped;               // id -> "type/subtype"
    std::unordered_multimap<int64_t, int64_t> mSkippedEdges;          // src -> dst, one end skipped
};

// Record readers of the object bodies (each works on the current level, which
// is the object's block, after "Properties70" and "ObjectFlags" were read).
// They answer false when the body was malformed (the object is kept).
bool Fbx7ReadModelBody(Fbx7DocumentReader& r, KFbxObject& object);
bool Fbx7ReadNodeAttributeBody(Fbx7DocumentReader& r, KFbxObject& object, const std::string& subtype);
bool Fbx7ReadGeometryBody(Fbx7DocumentReader& r, KFbxObject& object, const std::string& subtype);
bool Fbx7ReadSurfaceBody(Fbx7DocumentReader& r, KFbxObject& object, const std::string& subtype);
// `arraysPlaced` runs once the geometry's arrays are all in place (read threads
// done), before its layers are settled and its shapes read.
bool Fbx7ReadLayersAndShapes(Fbx7DocumentReader& r, KFbxGeometry& geometry,
                             const std::function<void()>& arraysPlaced = {});
bool Fbx7ReadMaterialBody(Fbx7DocumentReader& r, KFbxObject& object);
bool Fbx7ReadTextureBody(Fbx7DocumentReader& r, KFbxObject& object);
bool Fbx7ReadLayeredTextureBody(Fbx7DocumentReader& r, KFbxObject& object);
bool Fbx7ReadVideoBody(Fbx7DocumentReader& r, KFbxObject& object);
bool Fbx7ReadDeformerBody(Fbx7DocumentReader& r, KFbxObject& object, const std::string& subtype);
bool Fbx7ReadPoseBody(Fbx7DocumentReader& r, KFbxObject& object, const std::string& subtype);
bool Fbx7ReadAnimCurveBody(Fbx7DocumentReader& r, KFbxObject& object);
// Class name (as registered) for a (type, subtype) pair whose class this
// reader chooses itself; "" when the registry decides.
const char* Fbx7ClassNameFor(std::string_view type, std::string_view subtype);

}  // namespace detail
}  // namespace fbx
