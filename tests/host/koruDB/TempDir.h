#pragma once
// A fresh folder under the system temp folder, removed with its contents
// when the test ends.

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "../../temp_dir.h"

namespace korutest {

class TempDir {
public:
    const std::string& path() const { return _dir.path; }
    std::string file(const std::string& relative) const { return _dir / relative; }

    // Writes a file (creating its folders) and returns its path.
    std::string write(const std::string& relative, const std::string& content = "x") const
    {
        return _dir.write(relative, content);
    }

private:
    tmptest::TempDir _dir{"korudb-test"};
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
