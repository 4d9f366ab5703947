/*
 * Gathers what an FBX 7 file says about itself when it is opened: the scene information in the
 * header extension and the axis settings in section 0. The reader supplies a header object that
 * has the importer object as its owner, and the extended header pass fills it with a document
 * information object. The manager may destroy that object first, so its connection to the owner is
 * checked before the pointer is used.
 */
#include "fbx/io/KFbxReaderFbx7.h"

#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/core/KFbxThumbnail.h"
#include "fbx/io/KFbxReader.h"


namespace fbx {


// ---- KFbx7FileHeaderInfo ------------------------------------------------------

KFbx7FileHeaderInfo::KFbx7FileHeaderInfo(KFbxSdkManager& manager, KFbxObject* owner)
    : mManager(manager), mOwner(owner) {}

KFbx7FileHeaderInfo::~KFbx7FileHeaderInfo() { ReleaseSceneInfo(); }

void KFbx7FileHeaderInfo::ReleaseSceneInfo() {
    // With an owner the object may already have gone with the manager; it is
    // destroyed only while still connected to the owner.
    detail::ReleaseOwnedObject(mOwner, mSceneInfo);
}

KFbxDocumentInfo* KFbx7FileHeaderInfo::GetSceneInfo() const {
    // With an owner, the connection tells whether the object still exists; once it is gone the
    // stored pointer must not be handed out.
    if (mSceneInfo && mOwner && !detail::HasSourceObject(*mOwner, mSceneInfo)) return nullptr;
    return mSceneInfo;
}

void KFbx7FileHeaderInfo::Reset() {
    KFbxFileHeaderInfo::Reset();
    ReleaseSceneInfo();
}

bool KFbx7FileHeaderInfo::ReadExtendedHeaderInformation(KFbx& f) {
    if (!f.FieldReadBegin("SceneInfo")) return true;
    ReleaseSceneInfo();
    std::string name = f.FieldReadS();
    // A name such as "SceneInfo::GlobalInfo" is cut after the first "::", giving "GlobalInfo"; one
    // without it stays whole.
    const size_t sep = name.find("::");
    if (sep != std::string::npos) name = name.substr(sep + 2);
    KFbxDocumentInfo* info = KFbxDocumentInfo::Create(&mManager, name.c_str());
    if (!info) {
        f.FieldReadEnd();
        return true;  // the header stays usable without its scene information
    }
    if (mOwner) mOwner->ConnectSrcObject(info);
    mSceneInfo = info;
    if (f.FieldReadBlockBegin()) {
        detail::ReadSceneInfoBody(f, *info);
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
    return true;
}

// ---- KFbxReaderFbx7 -------------------------------------------------------------

KFbxReaderFbx7::KFbxReaderFbx7(KFbxSdkManager& manager, int id) : KFbxFieldFileReader(manager, id, true) {}

KFbxReaderFbx7::~KFbxReaderFbx7() { FileClose(); }

std::unique_ptr<KFbxFileHeaderInfo> KFbxReaderFbx7::MakeHeaderInfo() {
    return std::make_unique<KFbx7FileHeaderInfo>(GetManager(), GetImporterObject());
}

bool KFbxReaderFbx7::ReadGlobalSettingsAtOpen() {
    if (!mFile.ProjectOpenSection(0)) return false;
    bool ok = false;
    if (mFile.FieldReadBegin("GlobalSettings")) {
        if (mFile.FieldReadBlockBegin()) {
            // True needs the section, the record and its block; without one of them the result is
            // false.
            ok = ReadAxisFromGlobalSettingsBlock(true);
            mFile.FieldReadBlockEnd();
        }
        mFile.FieldReadEnd();
    }
    return ok;
}

KFbxDocumentInfo* KFbxReaderFbx7::GetSceneInfo() {
    // The cast holds because MakeHeaderInfo makes no other type.
    return mHeaderInfo ? static_cast<KFbx7FileHeaderInfo*>(mHeaderInfo.get())->GetSceneInfo() : nullptr;
}

}  // namespace fbx
