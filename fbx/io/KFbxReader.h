#pragma once
// The document reader interface. The importer creates one reader per file
// through the I/O plug-in registry, opens the file with it, asks it for the
// version, the header information and the takes, and finally lets it fill a
// document. Each reader keeps its own error (code and message).
#include "fbx/time/KFbxTakeInfo.h"
#include "fbx/core/KFbxAxisSystem.h"
#include "fbx/core/KFbxSystemUnit.h"

#include <functional>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace fbx {

class KFbxSdkManager;
class KFbxDocument;
class KFbxDocumentInfo;
class KFbxObject;
class KFbxImporter;
class KFbxIOSettings;
class KFbxFileHeaderInfo;
class KFbx;

// Counts of the object types found in a file ("Model" 12, "Geometry" 3...),
// in the order they were met.
class KFbxStatistics {
public:
    void Reset() { mItems.clear(); }
    // Adds `count` to the entry of `name` (a new entry when absent).
    void AddItem(const std::string& name, int count);
    int GetNbItems() const { return int(mItems.size()); }
    bool GetItemPair(int index, std::string& name, int& count) const;
    int GetCount(const std::string& name) const;  // 0 when absent

private:
    std::vector<std::pair<std::string, int>> mItems;
};

// Progress report: the callback receives a percentage and a status text and
// may answer false to ask for cancellation.
class KFbxProgress {
public:
    using Callback = std::function<bool(float percent, const char* status)>;
    void SetCallback(Callback cb) { mCallback = std::move(cb); }
    void Start(const char* status);
    bool Update(float percent, const char* status = "");
    void End();
    bool IsActive() const { return mActive; }

private:
    Callback mCallback;
    bool mActive = false;
};

// Default render resolution announced by a file header.
struct KFbxRenderResolution {
    std::string mCameraName;
    std::string mResolutionMode;
    double mWidth = 0.0;
    double mHeight = 0.0;
};

class KFbxReader {
public:
    // Reader error codes; GetErrorText gives the default message of each.
    enum EError {
        eNoError = -1,
        eFileCorrupted = 0,
        eFileVersionNotSupportedYet = 1,
        eFileVersionNotSupportedAnymore = 2,
        eFileNotOpened = 3,
        eFileNotCreated = 4,
        eWrongPassword = 5,
        eInvalidStreamOptions = 6,
        eInvalidDocumentHandle = 7,
        eDocumentNotSupported = 8,
        eUnidentifiedError = 9,
        eErrorCount = 10,
    };
    // Bits of the open flags.
    enum EOpenFlag {
        eReadGlobalSettingsAtOpen = 1,  // read the global settings while opening
        eCountContentAtOpen = 2,        // count the object types for the statistics
    };

    KFbxReader(KFbxSdkManager& manager, int id) : mManager(manager), mId(id) {}
    virtual ~KFbxReader() = default;
    KFbxReader(const KFbxReader&) = delete;
    KFbxReader& operator=(const KFbxReader&) = delete;

    // Version of the open file: major, minor, revision.
    virtual void GetVersion(int& major, int& minor, int& revision) = 0;
    // Opens with the flags above, then as FileOpen(path).
    virtual bool FileOpen(const char* path, int flags) {
        mOpenFlags = flags;
        return FileOpen(path);
    }
    // Opens a byte stream read from its current position to its end.
    virtual bool FileOpen(std::istream& stream, const char* name) = 0;
    virtual bool FileOpen(const char* path) = 0;
    virtual bool FileClose() = 0;
    virtual bool IsFileOpen() = 0;
    // Reads the header and the take list (the importer calls it before the
    // first take request and before every import).
    virtual bool GetReadOptions(bool parseFileAsNeeded = true) = 0;
    // Fills the document; false with the reader's error set on failure.
    virtual bool Read(KFbxDocument* document) = 0;
    // Reader-specific parameters (none for the FBX readers).
    virtual void PluginReadParameters(KFbxObject& /*params*/) {}

    // Axis system and system unit announced by the file; false when unknown.
    virtual bool GetAxisInfo(KFbxAxisSystem* /*axis*/, KFbxSystemUnit* /*unit*/) { return false; }
    // Object-type counts gathered at opening; false when not gathered.
    virtual bool GetStatistics(KFbxStatistics* /*stats*/) { return false; }
    // Scene information of the file (owned by the reader), or nothing.
    virtual KFbxDocumentInfo* GetSceneInfo() { return nullptr; }
    // Takes read by GetReadOptions (owned by the reader), or nothing.
    // The importer writes the caller's select flags back into this list.
    virtual std::vector<KFbxTakeInfo>* GetTakeInfo() { return nullptr; }
    // Default render resolution of the file header; false when none is present.
    virtual bool GetDefaultRenderResolution(KFbxRenderResolution& /*out*/) { return false; }
    // The header information read at opening, or nothing.
    virtual const KFbxFileHeaderInfo* GetHeaderInfo() const { return nullptr; }

    // Common services.
    int GetLastErrorCode() const { return mErrorCode; }
    const char* GetLastErrorString() const;
    void SetError(int code, const std::string& message = std::string());
    void ClearError();
    static const char* GetErrorText(int code);
    // What the last read skipped, refused or repaired without failing, in file order.
    const std::vector<std::string>& GetWarnings() const { return mWarnings; }
    void SetWarnings(std::vector<std::string> warnings) { mWarnings = std::move(warnings); }
    void SetProgress(KFbxProgress* progress) { mProgress = progress; }
    KFbxProgress* GetProgress() const { return mProgress; }
    void SetIOSettings(KFbxIOSettings* settings) { mSettings = settings; }
    KFbxIOSettings* GetIOSettings() const { return mSettings; }
    void SetImporter(KFbxImporter* importer);
    KFbxImporter* GetImporter() const { return mImporter; }
    // The importer as a document object (owner of what the reader creates).
    KFbxObject* GetImporterObject() const;
    KFbxSdkManager& GetManager() const { return mManager; }
    int GetReaderId() const { return mId; }
    int GetOpenFlags() const { return mOpenFlags; }
    // Flags used by the next FileOpen(path) or FileOpen(stream, name).
    void SetOpenFlags(int flags) { mOpenFlags = flags; }

protected:
    // Takes a field-file error over (code through CodeFromFieldFile, message kept).
    void SetErrorFromFieldFile(int fieldFileCode, const char* message);

public:
    // The reader code of the same meaning as a record-layer (KFbx) code; codes with no
    // reader counterpart become eUnidentifiedError.
    static int CodeFromFieldFile(int fieldFileCode);

private:
    KFbxSdkManager& mManager;
    int mId;
    int mOpenFlags = eCountContentAtOpen;
    int mErrorCode = eNoError;
    std::string mErrorText;
    std::vector<std::string> mWarnings;
    KFbxProgress* mProgress = nullptr;
    KFbxIOSettings* mSettings = nullptr;
    KFbxImporter* mImporter = nullptr;
};

class KFbxThumbnail;

namespace detail {
// Services shared by the FBX 6 and FBX 7 readers; `file` has section 0 open
// or openable.
//
// Reads the "Takes" block of section 0: "Current" into the option
// "Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name" (made the first take's
// name, or "", when no take bears it) and one take information per "Take",
// with its times from its own block or from the take file it names (see
// ResolveTakeFile). False when the section cannot be opened.
bool ReadTakeList(KFbx& file, KFbxIOSettings* settings, const std::string& fbxPath,
                  std::vector<KFbxTakeInfo>& takes);
// The path of the take file `name` (a name read from the FBX file at
// `fbxPath`), or "" when it must not or cannot be opened. Take files are
// looked for only inside the FBX file's own folder: absolute names, drive
// letters, ".." parts and symbolic links anywhere below the folder are
// refused, and only regular files are accepted (no devices or pipes).
std::string ResolveTakeFile(const std::string& fbxPath, const std::string& name);
// Adds the "Count" of each "Definitions" -> "ObjectType" record of section 0
// to the statistics. False when the section cannot be opened.
bool CountDefinitions(KFbx& file, KFbxStatistics& stats);
// Reads the property records of the current level ("P" of "Properties70"
// when `fbx7`, else "Property" of "Properties60") into the properties the
// object already has, for values of the plain base types (numbers, vectors,
// texts, times); other records and unknown names are skipped.
bool ReadSimpleProperties(KFbx& file, KFbxObject& object, bool fbx7);
// Reads a scene information's "MetaData" record (title, subject, author, keywords,
// revision, comment) of the current level, when there is one.
void ReadSceneMetaData(KFbx& file, KFbxDocumentInfo& info);
// Reads the "Thumbnail" record of the current level, when there is one, into
// a new thumbnail object of the manager ("Format", "Size", "ImageEncoding",
// "ImageData" and its properties). Nothing when there is no such record.
KFbxThumbnail* ReadThumbnail(KFbx& file, KFbxSdkManager& manager);
// The records of a thumbnail's block (the current level) into `thumbnail`.
void ReadThumbnailBody(KFbx& file, KFbxThumbnail& thumbnail);
// The block of an FBX 7 "SceneInfo" record (the current level): thumbnail,
// "MetaData" and "Properties70" into `info`.
void ReadSceneInfoBody(KFbx& file, KFbxDocumentInfo& info);
// Whether `owner` has `object` among its source objects. Compares pointers of
// live objects only, so it is safe for an object that may have been destroyed.
bool HasSourceObject(const KFbxObject& owner, const KFbxObject* object);
// Destroys `object` when it is still a source of `owner` (or, without an
// owner, unconditionally); clears the pointer.
template <class T>
void ReleaseOwnedObject(KFbxObject* owner, T*& object) {
    T* o = object;
    object = nullptr;
    if (o && (!owner || HasSourceObject(*owner, o))) o->Destroy();
}
}  // namespace detail

}  // namespace fbx
