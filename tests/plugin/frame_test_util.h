#pragma once
// Helpers shared by the plug-in frame tests.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "koruDB/ReaderWriter.h"

namespace frametest {

using ReadResult = koruDB::ReaderWriter::ReadResult;
using WriteResult = koruDB::ReaderWriter::WriteResult;

// A private temporary folder, removed with its contents at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "koru-frame-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string full = path + "/" + name;
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }
    std::string path;
};

}  // namespace frametest
