#pragma once
// File-system services of the host: existence tests, directory creation, real
// paths and the data-file search over the database path lists.

#include <deque>
#include <string>
#include <string_view>

namespace koruDB {

class Options;

// Ordered list of folders to search for data files.
using FilePathList = std::deque<std::string>;

enum CaseSensitivity { CASE_SENSITIVE, CASE_INSENSITIVE };

enum FileType { FILE_NOT_FOUND, REGULAR_FILE, DIRECTORY };

bool fileExists(std::string_view fileName);
FileType fileType(std::string_view fileName);

// Creates a folder and every missing folder above it. True when the folder
// exists afterwards (also when it existed before); false when a part of the
// path is a file or cannot be created.
bool makeDirectory(std::string_view path);

// Creates the folders leading to a file (its directory part). True on
// success, also when they exist already or the name has no directory part.
bool makeDirectoryForFile(std::string_view fileName);

// Absolute, symlink-free form of a path. For a path that does not exist yet,
// its existing folder is resolved and the rest appended; when nothing can be
// resolved the name is returned unchanged.
std::string getRealPath(std::string_view path);

std::string getCurrentWorkingDirectory();

// Splits a list of folders separated by ":" (empty entries are dropped).
FilePathList splitPathList(std::string_view pathList);

// Looks for a regular file `fileName` (possibly with folders of its own)
// below `directory`. With CASE_INSENSITIVE each path component may differ in
// letter case. Returns the joined path as found, or "".
std::string findFileInDirectory(std::string_view fileName, std::string_view directory,
                                CaseSensitivity caseSensitivity = CASE_SENSITIVE);

// Searches the folders of a list in order; returns the first hit or "".
std::string findFileInPath(std::string_view fileName, const FilePathList& paths,
                           CaseSensitivity caseSensitivity = CASE_SENSITIVE);

// Data-file search: a relative name is looked up in the options' database
// paths, then the registry's data-file paths, then the current folder; an
// absolute name is taken as it is. Only regular files are found. Returns the
// path of the file as found, or "" when there is none.
std::string findDataFile(std::string_view fileName, const Options* options = nullptr,
                         CaseSensitivity caseSensitivity = CASE_SENSITIVE);

}  // namespace koruDB
