#pragma once
// What the FBX 6 and FBX 7 readers share: a field file, its header
// information, the take list, the content counts, the axis system read at
// opening and the default render resolution, with the opening and closing
// that fill and clear them. The two readers differ in the field-file mode,
// the header-information class, where the global settings live and what
// else they read before the take list.
#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxReader.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fbx {

class KFbxIOSettings;
namespace detail {
class Fbx7DocumentReader;
}

class KFbxFieldFileReader : public KFbxReader {
public:
    ~KFbxFieldFileReader() override;

    void GetVersion(int& major, int& minor, int& revision) override;
    using KFbxReader::FileOpen;
    bool FileOpen(const char* path) override;
    bool FileOpen(std::istream& stream, const char* name) override;
    bool FileClose() override;
    bool IsFileOpen() override;
    // Reads what the reader needs before the take list, then the take list.
    bool GetReadOptions(bool parseFileAsNeeded = true) override;
    // The memory budget of reads (bytes) from "Import|AdvOptGrp|MaxMemory";
    // 0 (the default for the file's size) when unset or not positive.
    static uint64_t MemoryBudgetSetting(const KFbxIOSettings* settings);
    // Threads that decode the arrays of reads, from "Import|AdvOptGrp|ReadThreads"
    // (0 or less, or unset: KFbx::DefaultReadThreads; at most 64).
    static int ReadThreadsSetting(const KFbxIOSettings* settings);

    bool GetAxisInfo(KFbxAxisSystem* axis, KFbxSystemUnit* unit) override;
    bool GetStatistics(KFbxStatistics* stats) override;
    std::vector<KFbxTakeInfo>* GetTakeInfo() override { return &mTakeInfo; }
    bool GetDefaultRenderResolution(KFbxRenderResolution& out) override;
    const KFbxFileHeaderInfo* GetHeaderInfo() const override { return mHeaderInfo.get(); }

    // The field file (open while IsFileOpen()).
    KFbx& GetFieldFile() { return mFile; }

    // What the last Read made of the file: objects created per object-record
    // name, records skipped for lack of a class, the counts "Definitions"
    // announced, and the things skipped or refused without failing the read.
    struct ReadReport {
        std::vector<std::pair<std::string, int>> created;
        std::map<std::string, int> skipped;
        std::map<std::string, int> carried;  // kept as generic objects (no class for the type)
        std::vector<std::pair<std::string, int>> definitions;
        std::vector<std::string> warnings;
    };
    const ReadReport& GetReadReport() const { return mReport; }

protected:
    // The frame of Read shared by the FBX readers: Begin checks the document and the
    // file and clears the last report (false with the error set); Finish runs the
    // document reader and takes its report, warnings and error over.
    bool BeginDocumentRead(KFbxDocument* document);
    bool FinishDocumentRead(detail::Fbx7DocumentReader& reader, KFbxDocument* document);
    KFbxFieldFileReader(KFbxSdkManager& manager, int id, bool fbx7);

    // The header information object the field file fills at opening.
    virtual std::unique_ptr<KFbxFileHeaderInfo> MakeHeaderInfo() = 0;
    // Reads the axis system and unit of the file's global settings into
    // mAxisSystem and mSystemUnit; true when they were found.
    virtual bool ReadGlobalSettingsAtOpen() = 0;
    // Called after the content was counted at opening.
    virtual void ContentCounted() {}
    // Called when the file is closed, after the shared state is cleared.
    virtual void Closed() {}
    // Reads what comes before the take list (false fails GetReadOptions).
    virtual bool ReadBeforeTakeList() { return true; }

    // With the current level inside a "GlobalSettings" block: reads its
    // properties ("Properties70" or "Properties60") into a scratch settings
    // object and keeps the axis system and unit.
    bool ReadAxisFromGlobalSettingsBlock(bool properties70);

    KFbx mFile;
    std::unique_ptr<KFbxFileHeaderInfo> mHeaderInfo;
    std::vector<KFbxTakeInfo> mTakeInfo;
    KFbxStatistics mStatistics;
    bool mStatisticsRead = false;
    KFbxAxisSystem mAxisSystem;
    KFbxSystemUnit mSystemUnit;
    bool mAxisInfoRead = false;
    KFbxRenderResolution mResolution;
    bool mResolutionPresent = false;
    ReadReport mReport;

private:
    bool AfterOpen();
    const bool mFbx7;
};

}  // namespace fbx
