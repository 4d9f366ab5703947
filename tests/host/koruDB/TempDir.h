#pragma once
// A fresh folder under the system temp folder, removed with its contents
// when the test ends.

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace korutest {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korudb-test-XXXXXX").string();
        if (::mkdtemp(pattern.data())) _path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!_path.empty()) std::filesystem::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return _path; }
    std::string file(const std::string& relative) const { return _path + "/" + relative; }

    // Writes a file (creating its folders) and returns its path.
    std::string write(const std::string& relative, const std::string& content = "x") const
    {
        const std::string full = file(relative);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }

private:
    std::string _path;
};

// Changes the current folder for the life of the object.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const std::string& dir) : _previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~ScopedCurrentDirectory()
    {
        std::error_code ec;
        std::filesystem::current_path(_previous, ec);
    }

private:
    std::filesystem::path _previous;
};

}  // namespace korutest
