#pragma once
// A private folder under the system temporary folder, made with mkdtemp and
// removed with its contents when the object goes. `path` stays empty when
// the folder could not be made (tests check it before use).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tmptest {

class TempDir {
public:
    // The folder's name is the prefix followed by six random characters.
    explicit TempDir(const std::string& prefix = "koru-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // A name inside the folder.
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    // Writes a file (making the folders of its name) and returns its path.
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string full = *this / name;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }

    std::string path;
};

}  // namespace tmptest
