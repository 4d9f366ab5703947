#include "fbx/io/KFbxIOPluginRegistry.h"

#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxReader.h"
#include "fbx/io/KFbxReaderFbx6.h"
#include "fbx/io/KFbxReaderFbx7.h"
#include "fbx/io/KFbxWriter.h"
#include "fbx/io/KFbxWriterFbx7.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <cstring>

namespace fbx {

namespace {

constexpr const char* kExtensionKey = "io-plugins";

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string WithoutDot(const char* ext) {
    if (!ext) return std::string();
    return ext[0] == '.' ? std::string(ext + 1) : std::string(ext);
}

// Opens the importer's file or stream with `probe` and takes the major
// version; -1 when the file does not open. A stream is read to its end and
// put back where it was (the probe is closed); a file stays open in the probe.
int ProbeMajorVersion(KFbxReader& probe, KFbxImporter& importer) {
    bool opened = false;
    std::istream* s = importer.GetInputStream();
    if (s) {
        const std::streampos start = s->tellg();
        probe.SetOpenFlags(0);
        opened = probe.FileOpen(*s, importer.GetFileName().c_str());
        s->clear();
        s->seekg(start);
    } else {
        opened = probe.FileOpen(importer.GetFileName().c_str(), 0);
    }
    if (!opened) {
        const char* why = probe.GetLastErrorString();
        importer.SetProbeError(why ? why : "");
        return -1;
    }
    int major = 0, minor = 0, revision = 0;
    probe.GetVersion(major, minor, revision);
    if (s) probe.FileClose();
    return major;
}

// The FBX reader is chosen by probing the file's version with the FBX 7
// reader, whose opening (FBX 7 mode on) accepts every version up to 7: the
// FBX 6 reader reads version 6, the FBX 7 reader version 7; files older than
// version 6 have no reader in this system. The probe, still open on the file,
// stays with the importer: the reader chosen takes the bytes over, so the
// file is read (mapped) and its blocks scanned once.
std::unique_ptr<KFbxReader> CreateFbxReader(KFbxSdkManager& manager, KFbxImporter& importer, int, int id) {
    if (importer.GetFileName().empty() && !importer.GetInputStream())
        return std::make_unique<KFbxReaderFbx7>(manager, id);
    if (!importer.GetInputStream()) {
        // Only regular files are probed: a folder, a device or a pipe is no
        // FBX file, and opening one could block or misreport its size.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(importer.GetFileName(), ec)) {
            importer.SetProbeError(std::filesystem::exists(importer.GetFileName(), ec) ? "not a regular file"
                                                                                       : "no such file");
            return nullptr;
        }
    }
    auto probe = std::make_unique<KFbxReaderFbx7>(manager, id);
    const int major = ProbeMajorVersion(*probe, importer);
    if (major < 0) return nullptr;
    if (major < 6) {
        importer.SetProbeError("FBX " + std::to_string(major) + " files are not read by this system");
        return nullptr;
    }
    std::unique_ptr<KFbxReader> reader;
    if (major == 6) reader = std::make_unique<KFbxReaderFbx6>(manager, id);
    else if (major == 7) reader = std::make_unique<KFbxReaderFbx7>(manager, id);
    if (reader && !importer.GetInputStream()) importer.KeepProbe(std::move(probe), importer.GetFileName());
    return reader;
}

std::unique_ptr<KFbxWriter> CreateFbx7Writer(KFbxSdkManager& manager, KFbxExporter& exporter, int id,
                                             EFbx7WriterMode mode) {
    return std::make_unique<KFbxWriterFbx7>(manager, exporter, id, mode);
}

std::unique_ptr<KFbxWriter> CreateFbx7BinaryWriter(KFbxSdkManager& m, KFbxExporter& e, int, int id) {
    return CreateFbx7Writer(m, e, id, eFbx7Binary);
}

std::unique_ptr<KFbxWriter> CreateFbx7AsciiWriter(KFbxSdkManager& m, KFbxExporter& e, int, int id) {
    return CreateFbx7Writer(m, e, id, eFbx7Ascii);
}

}  // namespace

KFbxIOPluginRegistry* KFbxIOPluginRegistry::Get(KFbxSdkManager* manager) {
    if (!manager) return nullptr;
    if (auto* r = dynamic_cast<KFbxIOPluginRegistry*>(manager->GetExtension(kExtensionKey))) return r;
    auto created = std::make_unique<KFbxIOPluginRegistry>(*manager);
    KFbxIOPluginRegistry* r = created.get();
    manager->SetExtension(kExtensionKey, std::move(created));
    return r;
}

void KFbxIOPluginRegistry::BeforeObjectsDestroyed(KFbxSdkManager& manager) {
    // A job ends its use of the manager, and of every object but its own thread, before
    // it counts itself out; each importer or exporter joins its thread when destroyed.
    manager.WaitForJobs();
}

KFbxIOPluginRegistry::KFbxIOPluginRegistry(KFbxSdkManager& manager) : mManager(manager) {
    mBuilding = true;
    ReaderEntry reader;
    reader.description = "FBX (*.fbx)";
    reader.extension = "fbx";
    reader.create = &CreateFbxReader;
    reader.options = &KFbxIOSettings::AddFbxImportOptions;
    reader.isFbx = true;
    RegisterReader(reader);

    // The FBX 7 writers, registered by one call: binary (the default), ASCII.
    // The password-protected and FBX 6 writers are not part of this system.
    WriterEntry binary;
    binary.description = "FBX binary (*.fbx)";
    binary.extension = "fbx";
    binary.versions = {"FBX201100"};
    binary.create = &CreateFbx7BinaryWriter;
    binary.options = &KFbxIOSettings::AddFbxExportOptions;
    binary.isFbx = true;
    const int group = RegisterWriter(binary);
    WriterEntry ascii = binary;
    ascii.description = "FBX ascii (*.fbx)";
    ascii.create = &CreateFbx7AsciiWriter;
    ascii.groupStart = group;
    mWriters.push_back(ascii);
    mWriters.back().builtIn = true;
    mBuilding = false;
}

int KFbxIOPluginRegistry::RegisterReader(const ReaderEntry& entry) {
    mReaders.push_back(entry);
    mReaders.back().groupStart = int(mReaders.size()) - 1;
    mReaders.back().builtIn = mBuilding;
    return int(mReaders.size()) - 1;
}

int KFbxIOPluginRegistry::RegisterWriter(const WriterEntry& entry) {
    mWriters.push_back(entry);
    mWriters.back().groupStart = int(mWriters.size()) - 1;
    mWriters.back().builtIn = mBuilding;
    return int(mWriters.size()) - 1;
}

const char* KFbxIOPluginRegistry::GetReaderFormatDescription(int id) const {
    return id >= 0 && id < GetReaderFormatCount() ? mReaders[size_t(id)].description.c_str() : "";
}
const char* KFbxIOPluginRegistry::GetReaderFormatExtension(int id) const {
    return id >= 0 && id < GetReaderFormatCount() ? mReaders[size_t(id)].extension.c_str() : "";
}
const char* KFbxIOPluginRegistry::GetWriterFormatDescription(int id) const {
    return id >= 0 && id < GetWriterFormatCount() ? mWriters[size_t(id)].description.c_str() : "";
}
const char* KFbxIOPluginRegistry::GetWriterFormatExtension(int id) const {
    return id >= 0 && id < GetWriterFormatCount() ? mWriters[size_t(id)].extension.c_str() : "";
}
std::vector<std::string> KFbxIOPluginRegistry::GetWritableVersions(int id) const {
    return id >= 0 && id < GetWriterFormatCount() ? mWriters[size_t(id)].versions : std::vector<std::string>();
}

int KFbxIOPluginRegistry::FindReaderIDByExtension(const char* ext) const {
    const std::string e = WithoutDot(ext);
    for (size_t i = 0; i < mReaders.size(); ++i)
        if (EqualNoCase(mReaders[i].extension, e)) return int(i);
    return -1;
}

int KFbxIOPluginRegistry::FindWriterIDByExtension(const char* ext) const {
    const std::string e = WithoutDot(ext);
    for (size_t i = 0; i < mWriters.size(); ++i)
        if (EqualNoCase(mWriters[i].extension, e)) return int(i);
    return -1;
}

int KFbxIOPluginRegistry::FindReaderIDByDescription(const char* description) const {
    for (size_t i = 0; description && i < mReaders.size(); ++i)
        if (mReaders[i].description == description) return int(i);
    return -1;
}

int KFbxIOPluginRegistry::FindWriterIDByDescription(const char* description) const {
    for (size_t i = 0; description && i < mWriters.size(); ++i)
        if (mWriters[i].description == description) return int(i);
    return -1;
}

std::string KFbxIOPluginRegistry::GetFileExtension(const char* fileName) {
    if (!fileName) return std::string();
    const char* base = fileName;
    for (const char* p = fileName; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    const char* dot = std::strrchr(base, '.');
    return dot ? std::string(dot + 1) : std::string();
}

int KFbxIOPluginRegistry::DetectReaderFileFormat(const char* fileName) const {
    const std::string ext = GetFileExtension(fileName);
    const int id = ext.empty() ? -1 : FindReaderIDByExtension(ext.c_str());
    return id >= 0 ? id : GetNativeReaderFormat();
}

int KFbxIOPluginRegistry::DetectWriterFileFormat(const char* fileName) const {
    const std::string ext = GetFileExtension(fileName);
    const int id = ext.empty() ? -1 : FindWriterIDByExtension(ext.c_str());
    return id >= 0 ? id : GetNativeWriterFormat();
}

bool KFbxIOPluginRegistry::ReaderIsFBX(int id) const {
    return id >= 0 && id < GetReaderFormatCount() && mReaders[size_t(id)].isFbx;
}
bool KFbxIOPluginRegistry::WriterIsFBX(int id) const {
    return id >= 0 && id < GetWriterFormatCount() && mWriters[size_t(id)].isFbx;
}
bool KFbxIOPluginRegistry::ReaderIsBuiltIn(int id) const {
    return id >= 0 && id < GetReaderFormatCount() && mReaders[size_t(id)].builtIn;
}
bool KFbxIOPluginRegistry::WriterIsBuiltIn(int id) const {
    return id >= 0 && id < GetWriterFormatCount() && mWriters[size_t(id)].builtIn;
}

std::unique_ptr<KFbxReader> KFbxIOPluginRegistry::CreateReader(int id, KFbxImporter& importer) {
    if (id < 0 || id >= GetReaderFormatCount() || !mReaders[size_t(id)].create) return nullptr;
    const ReaderEntry& e = mReaders[size_t(id)];
    return e.create(mManager, importer, id - e.groupStart, id);
}

std::unique_ptr<KFbxWriter> KFbxIOPluginRegistry::CreateWriter(int id, KFbxExporter& exporter) {
    if (id < 0 || id >= GetWriterFormatCount() || !mWriters[size_t(id)].create) return nullptr;
    const WriterEntry& e = mWriters[size_t(id)];
    return e.create(mManager, exporter, id - e.groupStart, id);
}

void KFbxIOPluginRegistry::FillIOSettings(KFbxIOSettings& settings) const {
    for (const ReaderEntry& e : mReaders)
        if (e.options) e.options(settings);
    for (const WriterEntry& e : mWriters)
        if (e.options) e.options(settings);
}

}  // namespace fbx
