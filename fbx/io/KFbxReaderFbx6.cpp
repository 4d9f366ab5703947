/*
 * Supplies the FBX 6 steps around opening and closing a file: the summary counts passed on as
 * import settings, the axis settings, and the scene information that can be had before a full
 * read. ReadBeforeTakeList builds the scene information, GetSceneInfo hands it out, and Closed
 * releases it, so a pointer from GetSceneInfo must not be kept past closing. The methods that read
 * the file select section 0 first and close each field and block they managed to open, innermost
 * first.
 */
#include "fbx/io/KFbxReaderFbx6.h"

#include "fbx/core/KFbxThumbnail.h"

#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxIOSettings.h"

namespace fbx {

KFbxReaderFbx6::KFbxReaderFbx6(KFbxSdkManager& manager, int id) : KFbxFieldFileReader(manager, id, false) {}

// Closing has to start here: once this destructor is done, virtual calls from the base class no
// longer reach the Closed override that releases the scene information.
KFbxReaderFbx6::~KFbxReaderFbx6() { FileClose(); }

std::unique_ptr<KFbxFileHeaderInfo> KFbxReaderFbx6::MakeHeaderInfo() { return std::make_unique<KFbxFileHeaderInfo>(); }

void KFbxReaderFbx6::ContentCounted() {
    if (KFbxIOSettings* s = GetIOSettings()) {
        static const char* const kCounted[][2] = {
            {"Model", "Import|AdvOptGrp|FileFormat|Fbx|Model_Count"},
            {"Device", "Import|AdvOptGrp|FileFormat|Fbx|Device_Count"},
            {"Character", "Import|AdvOptGrp|FileFormat|Fbx|Character_Count"},
            {"Actor", "Import|AdvOptGrp|FileFormat|Fbx|Actor_Count"},
            {"Constraint", "Import|AdvOptGrp|FileFormat|Fbx|Constraint_Count"},
            {"Media", "Import|AdvOptGrp|FileFormat|Fbx|Media_Count"},
        };
        for (const auto& c : kCounted) s->SetIntProp(c[1], mStatistics.GetCount(c[0]));
    }
}

bool KFbxReaderFbx6::ReadGlobalSettingsAtOpen() {
    if (!mFile.ProjectOpenSection(0)) return false;
    bool ok = false;
    if (mFile.FieldReadBegin("Objects")) {
        if (mFile.FieldReadBlockBegin()) {
            if (mFile.FieldReadBegin("GlobalSettings")) {
                if (mFile.FieldReadBlockBegin()) {
                    ok = ReadAxisFromGlobalSettingsBlock(false);
                    mFile.FieldReadBlockEnd();
                }
                mFile.FieldReadEnd();
            }
            mFile.FieldReadBlockEnd();
        }
        mFile.FieldReadEnd();
    }
    // Stays false when the section, "Objects" or "GlobalSettings" is absent, so true means that
    // the axis was really read.
    return ok;
}

void KFbxReaderFbx6::ReleaseSceneInfo() { detail::ReleaseOwnedObject(GetImporterObject(), mSceneInfo); }

void KFbxReaderFbx6::Closed() { ReleaseSceneInfo(); }

bool KFbxReaderFbx6::ReadBeforeTakeList() {
    // Drops the result of an earlier run first; the pointer is overwritten below.
    ReleaseSceneInfo();
    if (!mFile.ProjectOpenSection(0)) return false;
    if (mFile.FieldReadBegin("Objects")) {
        if (mFile.FieldReadBlockBegin()) {
            if (mFile.FieldReadBegin("SceneInfo")) {
                std::string name = mFile.FieldReadS();
                const size_t sep = name.find("::");
                // "SceneInfo::GlobalInfo" becomes "GlobalInfo".
                if (sep != std::string::npos) name = name.substr(sep + 2);
                mSceneInfo = KFbxDocumentInfo::Create(&GetManager(), name.c_str());
                if (mSceneInfo) {
                    if (KFbxObject* owner = GetImporterObject()) owner->ConnectSrcObject(mSceneInfo);
                    if (mFile.FieldReadBlockBegin()) {
                        if (KFbxThumbnail* t = detail::ReadThumbnail(mFile, GetManager()))
                            mSceneInfo->SetSceneThumbnail(t);
                        detail::ReadSceneMetaData(mFile, *mSceneInfo);
                        for (const char* block : {"Properties60", "Properties70"}) {
                            if (mFile.FieldReadBegin(block)) {
                                if (mFile.FieldReadBlockBegin()) {
                                    // Character 10 is the first digit of the version: '6' in
                                    // "Properties60", '7' in "Properties70".
                                    detail::ReadSimpleProperties(mFile, *mSceneInfo, block[10] == '7');
                                    mFile.FieldReadBlockEnd();
                                }
                                mFile.FieldReadEnd();
                            }
                        }
                        mFile.FieldReadBlockEnd();
                    }
                }
                mFile.FieldReadEnd();
            }
            mFile.FieldReadBlockEnd();
        }
        mFile.FieldReadEnd();
    }
    // A file without scene information is no failure; mSceneInfo then stays null.
    return true;
}

KFbxDocumentInfo* KFbxReaderFbx6::GetSceneInfo() {
    KFbxObject* owner = GetImporterObject();
    // With an importer present, the object is handed out only while still connected to it, since
    // the stored pointer alone does not show that.
    if (mSceneInfo && owner && !detail::HasSourceObject(*owner, mSceneInfo)) return nullptr;
    return mSceneInfo;
}

}  // namespace fbx
