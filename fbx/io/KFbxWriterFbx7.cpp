// FBX 7 document writer: file creation, the order of the top-level records
// and the registration with the exporter.
#include "fbx/io/KFbxWriterFbx7.h"

#include "fbx/core/KFbxDocument.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxWriterFbx7_Impl.h"

#include <string>

namespace fbx {

KFbxWriterFbx7::KFbxWriterFbx7(KFbxSdkManager& manager, KFbxExporter& exporter, int id, EFbx7WriterMode mode)
    : KFbxWriter(manager, id), mMode(mode) {
    SetExporter(&exporter);
}

KFbxWriterFbx7::~KFbxWriterFbx7() {
    if (mFile && mOpen) mFile->ProjectClose();
}

namespace {
// Field-file codes of creation and header failures mapped onto writer codes.
int MapCreateError(int kfbxCode) {
    if (kfbxCode == 0) return KFbxWriter::eFileCorrupted;
    if (kfbxCode == 4) return KFbxWriter::eFileNotCreated;
    return KFbxWriter::eDocumentNotSupported;
}
}  // namespace

bool KFbxWriterFbx7::FileCreate(const char* path) {
    ClearError();
    if (!path || !*path) {
        SetError(eFileNotCreated);
        return false;
    }
    if (mMode == eFbx7Encrypted) {
        SetError(eDocumentNotSupported, "Password-protected FBX files are not supported");
        return false;
    }
    if (mFile && mOpen) mFile->ProjectClose();
    mFile = std::make_unique<KFbx>();
    mFile->SetFbx7Support(true);
    if (!mFile->ProjectCreate(path, false, 7100, mMode != eFbx7Ascii)) {
        SetError(MapCreateError(mFile->GetLastErrorCode()), mFile->GetLastErrorString());
        mOpen = false;
        return false;
    }
    mPath = path;
    mOpen = true;
    return true;
}

bool KFbxWriterFbx7::FileClose() {
    if (!mFile || !mOpen) {
        SetError(eFileNotOpened);
        return false;
    }
    mOpen = false;
    if (!mFile->ProjectClose()) {
        SetError(MapCreateError(mFile->GetLastErrorCode()), mFile->GetLastErrorString());
        return false;
    }
    return true;
}

bool KFbxWriterFbx7::IsFileOpen() { return mFile && mOpen; }

void KFbxWriterFbx7::SetWriteOptions() {
    KFbxIOSettings* ios = GetIOSettings();
    if (!ios) return;
    ios->SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", true);
    ios->SetBoolProp("Export|AdvOptGrp|Fbx|COLLAPSE EXTERNALS", true);
    ios->SetBoolProp("Export|AdvOptGrp|Fbx|Compress_Arrays", true);
    KFbxProperty parent = ios->GetProperty("Export|AdvOptGrp|Fbx|Embedded_Skipped_Properties");
    if (!parent.IsValid()) return;
    static const char* const kNames[3][2] = {
        {"#0", "thumbnail"}, {"#1", "DescAbsoluteURL"}, {"#2", "DescRelativeURL"}};
    for (const auto& n : kNames) {
        KFbxProperty c = parent.Find(n[0]);
        if (!c.IsValid()) c = KFbxProperty::Create(parent, n[0], DTString);
        if (c.IsValid()) c.Set(std::string(n[1]), false);
    }
}

bool KFbxWriterFbx7::Write(KFbxDocument* document) {
    if (!document) {
        SetError(eEmbeddedOutOfSpace);
        return false;
    }
    if (!mFile || !mOpen) {
        SetError(eFileNotOpened);
        return false;
    }
    // The process locale is left alone: the field file formats numbers with
    // locale-independent routines, and other threads of the host may rely on it.
    document->Emit(KFbxEventPreExport(document));
    auto* scene = document->Is<KFbxScene>() ? static_cast<KFbxScene*>(document) : nullptr;
    if (scene) PreprocessScene(*scene);
    const bool ok = Write(document, *mFile);
    if (scene) PostprocessScene(*scene);
    document->Emit(KFbxEventPostExport(document));

    return ok;
}

bool KFbxWriterFbx7::Write(KFbxDocument* document, KFbx& file) {
    if (!document) {
        SetError(eEmbeddedOutOfSpace);
        return false;
    }
    detail::Fbx7DocumentWriter w(file, GetManager(), GetIOSettings(), mPath, GetHeaderInfo());
    if (!w.Write(*document)) {
        SetError(w.GetErrorCode(), w.GetErrorText());
        return false;
    }
    return true;
}


}  // namespace fbx
