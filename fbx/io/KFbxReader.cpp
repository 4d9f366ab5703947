/*
 * Keeps the error, statistics and progress state behind the reader interface, and holds the
 * functions that pull takes, object counts, scene information, thumbnails and simple properties
 * out of a field file. The field-file functions share one cursor: a successful FieldReadBegin is
 * paired with FieldReadEnd, and FieldReadBlockBegin with FieldReadBlockEnd, so callers get the
 * cursor back at the level they passed in. ReadTakeList and CountDefinitions open section 0
 * themselves, while the property, thumbnail and scene information readers start from the current
 * level. ReadSceneInfoBody ties these last ones together.
 */
#include "fbx/io/KFbxReader.h"

#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxObject.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/core/KFbxThumbnail.h"
#include "fbx/core/KFbxTypes.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fbx {

// Entries stay in the order their names first arrive, and a repeated name is summed: "Model" 12
// followed by "Model" 3 leaves one entry of 15.
void KFbxStatistics::AddItem(const std::string& name, int count) {
    for (auto& item : mItems) {
        if (item.first == name) {
            item.second += count;
            return;
        }
    }
    mItems.emplace_back(name, count);
}

// An index out of range leaves `name` and `count` as the caller had them.
bool KFbxStatistics::GetItemPair(int index, std::string& name, int& count) const {
    if (index < 0 || index >= int(mItems.size())) return false;
    name = mItems[size_t(index)].first;
    count = mItems[size_t(index)].second;
    return true;
}

int KFbxStatistics::GetCount(const std::string& name) const {
    for (const auto& item : mItems)
        if (item.first == name) return item.second;
    return 0;
}

// The callback's answer is ignored here, so a cancel request counts only when it comes from
// Update. A null status is passed on as "", which lets callbacks use the text without a test.
void KFbxProgress::Start(const char* status) {
    mActive = true;
    if (mCallback) mCallback(0.0f, status ? status : "");
}

// True means carry on, and is also the answer when nothing was started or no callback is set, so
// readers can call this without checking for a listener.
bool KFbxProgress::Update(float percent, const char* status) {
    if (!mActive || !mCallback) return true;
    return mCallback(percent, status ? status : "");
}

// The flag is cleared after the final 100% report, so IsActive is still true inside that callback;
// a second End reports nothing.
void KFbxProgress::End() {
    if (mActive && mCallback) mCallback(100.0f, "");
    mActive = false;
}

namespace {
// Indexed directly by EError, so the texts must keep the order of the codes 0 to 9. A new code
// needs its text at the same position, or the array holds a null pointer there.
const char* const kReaderErrorText[KFbxReader::eErrorCount] = {
    "File is corrupted",
    "File version is not supported yet",
    "File version is not supported anymore",
    "File not opened",
    "File not created",
    "Wrong password",
    "Stream options not set",
    "Invalid document handle",
    "Document other than scene are not supported",
    "Unidentified error",
};
}  // namespace

const char* KFbxReader::GetErrorText(int code) {
    return code >= 0 && code < eErrorCount ? kReaderErrorText[code] : "";
}

// The pointer may refer to mErrorText, so it holds only until the next SetError or ClearError. A
// code set without a message falls back to the default text.
const char* KFbxReader::GetLastErrorString() const {
    if (mErrorCode == eNoError) return "";
    return mErrorText.empty() ? GetErrorText(mErrorCode) : mErrorText.c_str();
}

// eNoError (-1) is outside the accepted range too and would be stored as eUnidentifiedError; only
// ClearError returns the reader to the no-error state.
void KFbxReader::SetError(int code, const std::string& message) {
    mErrorCode = (code >= 0 && code < eErrorCount) ? code : eUnidentifiedError;
    mErrorText = message;
}

void KFbxReader::SetImporter(KFbxImporter* importer) { mImporter = importer; }

// Defined here because the conversion to KFbxObject needs the full KFbxImporter class, which the
// header only declares.
KFbxObject* KFbxReader::GetImporterObject() const { return mImporter; }

void KFbxReader::ClearError() {
    mErrorCode = eNoError;
    mErrorText.clear();
}

int KFbxReader::CodeFromFieldFile(int fieldFileCode) {
    switch (fieldFileCode) {
        case KFbx::eNoError: return eNoError;
        case KFbx::eFileCorrupted: return eFileCorrupted;
        case KFbx::eFileVersionNotSupportedYet: return eFileVersionNotSupportedYet;
        case KFbx::eFileVersionNotSupportedAnymore: return eFileVersionNotSupportedAnymore;
        case KFbx::eFileNotOpened: return eFileNotOpened;
        case KFbx::eFileNotCreated: return eFileNotCreated;
        // The record layer's other codes (folders, checksums, sections, cancelling, counts,
        // data, read and write faults) have no reader code of their own; the message
        // that comes with them says what happened.
        default: return eUnidentifiedError;
    }
}

// A null message becomes an empty one, which makes GetLastErrorString give the default text of the
// mapped code.
void KFbxReader::SetErrorFromFieldFile(int fieldFileCode, const char* message) {
    SetError(CodeFromFieldFile(fieldFileCode), message ? message : "");
}

}  // namespace fbx

// ---- Services shared by the FBX readers --------------------------------------

namespace fbx::detail {

namespace {

constexpr const char* kCurrentTakeOption = "Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name";

// Reads a take's records from the current level.
void ReadTakeRecords(KFbx& f, KFbxTakeInfo& take) {
    take.mDescription = f.FieldReadS("Comments", "");
    // A span whose record is absent keeps the value the take already had.
    if (f.FieldReadBegin("LocalTime")) {
        int64_t a = 0, b = 0;
        f.FieldReadTS(a, b);
        take.mLocalTimeSpan.Set(KTime(a), KTime(b));
        f.FieldReadEnd();
    }
    if (f.FieldReadBegin("ReferenceTime")) {
        int64_t a = 0, b = 0;
        f.FieldReadTS(a, b);
        take.mReferenceTimeSpan.Set(KTime(a), KTime(b));
        f.FieldReadEnd();
    }
}

// Reads a take's records from the take file `name` (see ResolveTakeFile);
// false when there is no such file to read.
bool ReadTakeFile(const KFbx& main, const std::string& fbxPath, const std::string& name, KFbxTakeInfo& take) {
    const std::string path = ResolveTakeFile(fbxPath, name);
    if (path.empty()) return false;
    KFbx f;
    // The take file is read through its own KFbx object, so the cursor of the main file stays
    // inside the take being read. It takes over the main file's FBX 7 setting before opening.
    f.SetFbx7Support(main.GetFbx7Support());
    // Up to here `take` is untouched, so after a false result the caller can fill it from the main
    // file's own records.
    if (!f.ProjectOpen(path.c_str(), nullptr, false)) return false;
    ReadTakeRecords(f, take);
    f.ProjectClose();
    return true;
}

}  // namespace

// Builds the path one part at a time and checks each prefix before going deeper. With
// "/a/b/scene.fbx" and "takes\run.x", it checks "/a/b/takes", then "/a/b/takes/run.x", and returns
// the latter.
std::string ResolveTakeFile(const std::string& fbxPath, const std::string& name) {
    namespace fs = std::filesystem;
    // A zero byte would end the name early once it is passed on as a C string, so the file opened
    // would not be the one named.
    if (name.empty() || name.find('\0') != std::string::npos) return {};
    std::string n = name;
    // Must come before the tests below, so that "\x" and "..\x" are judged like "/x" and "../x" on
    // every platform.
    std::replace(n.begin(), n.end(), '\\', '/');
    // Absolute in any of the forms writers use: "/x", "//server/x", "C:x", "C:/x".
    if (n[0] == '/' || (n.size() >= 2 && n[1] == ':')) return {};
    fs::path p = fs::path(fbxPath).parent_path();
    // An FBX path without a folder, such as "scene.fbx", has an empty parent; "." stands for the
    // current folder.
    if (p.empty()) p = ".";
    std::error_code ec;
    size_t start = 0;
    bool any = false;
    while (start <= n.size()) {
        const size_t slash = n.find('/', start);
        const std::string part = n.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // After the last part `start` becomes size + 1, which ends the loop. For "a/b" it goes 0,
        // 2, 4 against a size of 3; for "a/" the empty part at 2 is skipped.
        start = slash == std::string::npos ? n.size() + 1 : slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return {};
        p /= part;
        any = true;
        // No link is followed, neither a folder on the way nor the file.
        const fs::file_status st = fs::symlink_status(p, ec);
        if (ec || fs::is_symlink(st) || !fs::exists(st)) return {};
    }
    // `any` is false for names such as "." or "./", which add no part to the folder. `ec` is
    // tested last because the call before it sets it.
    if (!any || !fs::is_regular_file(fs::symlink_status(p, ec)) || ec) return {};
    return p.string();
}

bool ReadTakeList(KFbx& f, KFbxIOSettings* settings, const std::string& fbxPath, std::vector<KFbxTakeInfo>& takes) {
    takes.clear();
    // Cleared before the section is opened, so a failure does not leave the current take of an
    // earlier file in the settings.
    if (settings) settings->SetStringProp(kCurrentTakeOption, "");
    if (!f.ProjectOpenSection(0)) return false;
    std::string current;
    if (f.FieldReadBegin("Takes")) {
        if (f.FieldReadBlockBegin()) {
            current = f.FieldReadS("Current", "");
            while (f.FieldReadBegin("Take")) {
                KFbxTakeInfo take;
                take.mName = f.FieldReadS();
                take.mImportName = take.mName;
                if (f.FieldReadBlockBegin()) {
                    if (f.FieldReadBegin("FileName")) {
                        std::string file = f.FieldReadS();
                        // The "FileName" record has to be closed before the fallback runs, since
                        // the take's comments and times lie beside it in the take's block, not
                        // within it.
                        f.FieldReadEnd();
                        // Exporters name a take file that is normally not
                        // shipped; without it the take's own records hold its
                        // times, so that the take keeps its time span.
                        if (!ReadTakeFile(f, fbxPath, file, take)) ReadTakeRecords(f, take);
                    } else {
                        ReadTakeRecords(f, take);
                    }
                    f.FieldReadBlockEnd();
                }
                // A take without a block is still listed, with its name and default time spans.
                takes.push_back(std::move(take));
                f.FieldReadEnd();
            }
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    bool found = false;
    // With "Current" naming "Run" and takes "Walk" and "Idle", the option becomes "Walk"; without
    // takes it becomes "".
    for (const KFbxTakeInfo& t : takes) found = found || t.mName == current;
    if (!found) current = takes.empty() ? std::string() : takes.front().mName;
    if (settings) settings->SetStringProp(kCurrentTakeOption, current.c_str());
    return true;
}

bool HasSourceObject(const KFbxObject& owner, const KFbxObject* object) {
    if (!object) return false;
    const int n = owner.GetSrcObjectCount();
    for (int i = 0; i < n; ++i)
        if (owner.GetSrcObject(i) == object) return true;
    return false;
}

// Adds to what `stats` already holds, so a caller wanting fresh counts resets it first. A section
// without "Definitions" is a success that adds nothing.
bool CountDefinitions(KFbx& f, KFbxStatistics& stats) {
    if (!f.ProjectOpenSection(0)) return false;
    if (f.FieldReadBegin("Definitions")) {
        if (f.FieldReadBlockBegin()) {
            while (f.FieldReadBegin("ObjectType")) {
                std::string type = f.FieldReadS();
                int count = 0;
                if (f.FieldReadBlockBegin()) {
                    count = f.FieldReadI("Count", 0);
                    f.FieldReadBlockEnd();
                }
                // A named type without a "Count" still gets an entry, with 0.
                if (!type.empty()) stats.AddItem(type, count);
                f.FieldReadEnd();
            }
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    return true;
}

// Values of properties the object already has, for the simple base types;
// other records are skipped.
void ReadSceneMetaData(KFbx& f, KFbxDocumentInfo& info) {
    // Without the record the information keeps its texts; with it, a missing field sets its text
    // to "".
    if (!f.FieldReadBegin("MetaData")) return;
    if (f.FieldReadBlockBegin()) {
        info.mTitle = f.FieldReadS("Title", "");
        info.mSubject = f.FieldReadS("Subject", "");
        info.mAuthor = f.FieldReadS("Author", "");
        info.mKeywords = f.FieldReadS("Keywords", "");
        info.mRevision = f.FieldReadS("Revision", "");
        info.mComment = f.FieldReadS("Comment", "");
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
}

void ReadThumbnailBody(KFbx& f, KFbxThumbnail& t) {
    f.FieldReadI("Version", 100);
    t.SetDataFormat(f.FieldReadI("Format", KFbxThumbnail::eRGB_24));
    t.SetSize(f.FieldReadI("Size", KFbxThumbnail::eNOT_SET));
    t.SetEncoding(f.FieldReadI("ImageEncoding", 0));
    std::vector<uint8_t> image;
    if (f.FieldReadBegin("ImageData")) {
        f.FieldReadArrayByte(image);
        f.FieldReadEnd();
    }
    // Also reached without an "ImageData" record, in which case the thumbnail receives an empty
    // image.
    t.SetThumbnailImage(std::move(image));
    if (f.FieldReadBegin("Properties70")) {
        if (f.FieldReadBlockBegin()) {
            ReadSimpleProperties(f, t, true);
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
}

void ReadSceneInfoBody(KFbx& f, KFbxDocumentInfo& info) {
    // Without a manager no thumbnail can be created, but the rest is still read. When no thumbnail
    // comes back, the one already set stays.
    if (KFbxSdkManager* m = info.GetFbxSdkManager())
        if (KFbxThumbnail* t = ReadThumbnail(f, *m)) info.SetSceneThumbnail(t);
    ReadSceneMetaData(f, info);
    if (f.FieldReadBegin("Properties70")) {
        if (f.FieldReadBlockBegin()) {
            ReadSimpleProperties(f, info, true);
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
}

// Also gives null when the record has no block. The record is closed on either path, so the caller
// can go on with its neighbours.
KFbxThumbnail* ReadThumbnail(KFbx& f, KFbxSdkManager& manager) {
    if (!f.FieldReadBegin("Thumbnail")) return nullptr;
    KFbxThumbnail* t = nullptr;
    if (f.FieldReadBlockBegin()) {
        t = KFbxThumbnail::Create(&manager, "");
        if (t) ReadThumbnailBody(f, *t);
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
    return t;
}

// Values are taken by position: name, type, label (FBX 7 only), flags, then the value. Reading a
// label from an FBX 6 record would consume the flags and shift the value by one.
bool ReadSimpleProperties(KFbx& f, KFbxObject& object, bool fbx7) {
    while (f.FieldReadBegin(fbx7 ? "P" : "Property")) {
        const std::string name = f.FieldReadS();
        f.FieldReadS();               // type name
        if (fbx7) f.FieldReadS();     // data type label
        f.FieldReadS();               // flag letters
        KFbxProperty p = object.FindPropertyHierarchical(name.c_str());
        if (p.IsValid()) {
            // The object's own property type decides how the value is read; the type name in the
            // file is passed over.
            switch (p.GetPropertyDataType().GetType()) {
                case eBOOL1:
                    p.Set<bool>(f.FieldReadI() != 0);
                    break;
                case eBYTE1:
                case eUBYTE1:
                case eSHORT1:
                case eUSHORT1:
                case eINTEGER1:
                case eENUM:
                    p.Set<int>(f.FieldReadI());
                    break;
                case eUINTEGER1:
                    // Widened because int cannot hold the upper half of the unsigned range:
                    // 4000000000 stays positive in 64 bits.
                    p.Set<int64_t>(int64_t(f.FieldReadU()));
                    break;
                case eLONGLONG1:
                case eULONGLONG1:
                    p.Set<int64_t>(f.FieldReadLL());
                    break;
                case eHALFFLOAT:
                case eFLOAT1:
                case eDOUBLE1:
                    p.Set<double>(f.FieldReadD());
                    break;
                case eDOUBLE2: {
                    fbxDouble2 v;
                    f.FieldReadDn(v.mData, 2);
                    p.Set(v);
                    break;
                }
                case eDOUBLE3: {
                    fbxDouble3 v;
                    f.FieldReadDn(v.mData, 3);
                    p.Set(v);
                    break;
                }
                case eDOUBLE4: {
                    fbxDouble4 v;
                    f.FieldReadDn(v.mData, 4);
                    p.Set(v);
                    break;
                }
                case eSTRING:
                case eDATETIME:
                    p.Set(f.FieldReadS());
                    break;
                case eTIME:
                    p.Set(KTime(f.FieldReadLL()));
                    break;
                default:
                    break;
            }
        }
        // Closes the record however many values were read, so unknown names and unhandled types
        // are passed over and the loop reaches the next record.
        f.FieldReadEnd();
    }
    return true;
}

}  // namespace fbx::detail
