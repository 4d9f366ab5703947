/*
 * Answers questions about paths on disk, creates folders and searches for data files. The
 * std::filesystem calls take an error_code, so a missing or unreadable path becomes a plain
 * negative result instead of an exception. The search is layered: findDataFile picks the folder
 * lists and their order, findFileInPath walks one list front to back, and findFileInDirectory
 * tests a single folder. An empty string means a miss at every layer, and the caller then moves on
 * to its next candidate.
 */
#include "koruDB/FileUtils.h"

#include "koruDB/FileNameUtils.h"
#include "koruDB/Options.h"
#include "koruDB/Registry.h"

#include <filesystem>
#include <system_error>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace koruDB {

namespace {

fs::path toPath(std::string_view name) { return fs::path(std::string(name)); }

bool isRegularFile(const fs::path& p)
{
    // Symbolic links are followed, so a link to a file counts. A folder, a device or a failed
    // query gives false.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Finds the entry of `directory` whose name equals `component` ignoring case.
std::string matchEntryIgnoringCase(const std::string& directory, const std::string& component)
{
    // An empty directory means the current folder. When several entries differ only in case, the
    // first one the iterator yields wins, and that order is unspecified.
    std::error_code ec;
    fs::directory_iterator it(directory.empty() ? fs::path(".") : fs::path(directory), ec);
    if (ec) return std::string();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (equalsIgnoreCase(name, component)) return name;
    }
    return std::string();
}

}  // namespace

bool fileExists(std::string_view fileName)
{
    if (fileName.empty()) return false;
    std::error_code ec;
    return fs::exists(toPath(fileName), ec);
}

FileType fileType(std::string_view fileName)
{
    if (fileName.empty()) return FILE_NOT_FOUND;
    std::error_code ec;
    const auto status = fs::status(toPath(fileName), ec);
    if (ec) return FILE_NOT_FOUND;
    if (fs::is_directory(status)) return DIRECTORY;
    // Whatever exists and is not a folder ends up here, including devices and sockets, so this
    // test is wider than isRegularFile.
    if (fs::exists(status)) return REGULAR_FILE;
    return FILE_NOT_FOUND;
}

bool makeDirectory(std::string_view path)
{
    if (path.empty()) return false;
    const fs::path p = toPath(path);
    std::error_code ec;
    if (fs::is_directory(p, ec)) return true;
    // The return value is ignored because it is false when nothing had to be created; the check
    // afterwards decides the result.
    fs::create_directories(p, ec);
    return fs::is_directory(p, ec);
}

bool makeDirectoryForFile(std::string_view fileName)
{
    const std::string dir = getFilePath(fileName);
    if (dir.empty()) return true;
    return makeDirectory(dir);
}

std::string getRealPath(std::string_view path)
{
    if (path.empty()) return std::string();
    const std::string name(path);
    char resolved[PATH_MAX];
    // realpath fails as soon as one component is missing, so a file that is yet to be created
    // needs the second attempt on its folder.
    if (::realpath(name.c_str(), resolved)) return std::string(resolved);
    const std::string dir = getFilePath(name);
    const std::string simple = getSimpleFileName(name);
    const std::string dirToResolve = dir.empty() ? std::string(".") : dir;
    // Only the last component may be missing: "link/new.txt" resolves through "link", but
    // "a/b/new.txt" comes back unchanged when "a/b" does not exist.
    if (!simple.empty() && ::realpath(dirToResolve.c_str(), resolved))
        return concatPaths(resolved, simple);
    return name;
}

std::string getCurrentWorkingDirectory()
{
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : cwd.string();
}

FilePathList splitPathList(std::string_view pathList)
{
    FilePathList paths;
    std::size_t start = 0;
    // For "a::b" the ranges are 0-1, 2-2 and 3-4; the empty middle one is dropped, giving "a" and
    // "b". Start then becomes 5, past the size of 4, and the loop ends.
    while (start <= pathList.size()) {
        auto end = pathList.find(':', start);
        if (end == std::string_view::npos) end = pathList.size();
        if (end > start) paths.emplace_back(pathList.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

std::string findFileInDirectory(std::string_view fileName, std::string_view directory,
                                CaseSensitivity caseSensitivity)
{
    if (fileName.empty()) return std::string();
    const std::string candidate = concatPaths(directory, convertFileNameToNativeStyle(fileName));
    // The exact spelling is tried first, so it wins over names that differ in case.
    if (isRegularFile(toPath(candidate))) return candidate;
    if (caseSensitivity == CASE_SENSITIVE) return std::string();

    // Walk the relative name one component at a time, matching each against
    // the entries of the folder reached so far.
    std::string current(directory);
    const std::string relative = convertFileNameToNativeStyle(fileName);
    std::size_t start = 0;
    while (start < relative.size()) {
        auto end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string component = relative.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        std::string next = concatPaths(current, component);
        std::error_code ec;
        // A component that exists as written is kept, and the folder is scanned only when it does
        // not. Earlier choices are not revisited if a later component fails.
        if (!fs::exists(toPath(next), ec)) {
            if (component == "..") return std::string();
            const std::string match = matchEntryIgnoringCase(current, component);
            if (match.empty()) return std::string();
            next = concatPaths(current, match);
        }
        current = next;
    }
    return isRegularFile(toPath(current)) ? current : std::string();
}

std::string findFileInPath(std::string_view fileName, const FilePathList& paths,
                           CaseSensitivity caseSensitivity)
{
    for (const std::string& dir : paths) {
        std::string found = findFileInDirectory(fileName, dir, caseSensitivity);
        if (!found.empty()) return found;
    }
    return std::string();
}

std::string findDataFile(std::string_view fileName, const Options* options, CaseSensitivity caseSensitivity)
{
    if (fileName.empty()) return std::string();
    const std::string native = convertFileNameToNativeStyle(fileName);

    if (isAbsolutePath(native)) {
        if (isRegularFile(toPath(native))) return native;
        if (caseSensitivity == CASE_INSENSITIVE) {
            // The leading "/" is cut off because the walk starts from "/" itself: "/Data/a.png" is
            // searched as "Data/a.png".
            std::string found = findFileInDirectory(native.substr(1), "/", CASE_INSENSITIVE);
            if (!found.empty()) return found;
        }
        return std::string();
    }

    // The order sets the precedence: folders given with the request hide files of the same name in
    // the registry's folders, and both hide the current folder.
    if (options) {
        std::string found = findFileInPath(native, options->getDatabasePathList(), caseSensitivity);
        if (!found.empty()) return found;
    }
    if (Registry* registry = Registry::instance(false)) {
        std::string found = findFileInPath(native, registry->getDataFilePathList(), caseSensitivity);
        if (!found.empty()) return found;
    }
    if (isRegularFile(toPath(native))) return native;
    if (caseSensitivity == CASE_INSENSITIVE) return findFileInDirectory(native, "", CASE_INSENSITIVE);
    return std::string();
}

}  // namespace koruDB
