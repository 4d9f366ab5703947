/*
 * Splits, joins and compares file names purely as text, without touching the file system. Both
 * slash and backslash count as separators on every platform, and results are new strings. Letter
 * case is folded for ASCII only, independent of the locale.
 */
#include "koruDB/FileNameUtils.h"

namespace koruDB {

namespace {

// Must list the same characters as isSeparator, which concatPaths and isAbsolutePath use.
constexpr std::string_view kSeparators = "/\\";

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string getFilePath(std::string_view fileName)
{
    const auto slash = fileName.find_last_of(kSeparators);
    if (slash == std::string_view::npos) return std::string();
    // Keeps the root: "/a.txt" gives "/", not an empty string that would read as no path.
    if (slash == 0) return std::string(fileName.substr(0, 1));
    return std::string(fileName.substr(0, slash));
}

// A name ending in a separator, such as "a/b/", gives an empty string.
std::string getSimpleFileName(std::string_view fileName)
{
    const auto slash = fileName.find_last_of(kSeparators);
    if (slash == std::string_view::npos) return std::string(fileName);
    return std::string(fileName.substr(slash + 1));
}

std::string getFileExtension(std::string_view fileName)
{
    const auto dot = fileName.find_last_of('.');
    if (dot == std::string_view::npos) return std::string();
    const auto slash = fileName.find_last_of(kSeparators);
    // The last dot belongs to a directory, as in "dir.d/file", so the file has no extension.
    if (slash != std::string_view::npos && slash > dot) return std::string();
    return std::string(fileName.substr(dot + 1));
}

std::string getLowerCaseFileExtension(std::string_view fileName)
{
    return toLowerAscii(getFileExtension(fileName));
}

// Removes only the last extension and keeps the directory: "a/b.tar.gz" becomes "a/b.tar". A name
// like ".rc" becomes empty.
std::string getNameLessExtension(std::string_view fileName)
{
    const auto dot = fileName.find_last_of('.');
    if (dot == std::string_view::npos) return std::string(fileName);
    const auto slash = fileName.find_last_of(kSeparators);
    if (slash != std::string_view::npos && slash > dot) return std::string(fileName);
    return std::string(fileName.substr(0, dot));
}

std::string getStrippedName(std::string_view fileName)
{
    return getNameLessExtension(getSimpleFileName(fileName));
}

std::string concatPaths(std::string_view left, std::string_view right)
{
    // Adding a separator to an empty left part would turn a relative right part into an absolute
    // path.
    if (left.empty()) return std::string(right);
    if (right.empty()) return std::string(left);
    std::string joined(left);
    if (!isSeparator(joined.back())) joined += '/';
    joined += right;
    return joined;
}

std::string convertFileNameToNativeStyle(std::string_view fileName)
{
    std::string native(fileName);
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

bool isAbsolutePath(std::string_view fileName)
{
    if (fileName.empty()) return false;
    if (isSeparator(fileName[0])) return true;
    // Accepts "C:/x" but not "C:x", which is relative to the drive's current directory.
    return fileName.size() >= 3 && fileName[1] == ':' && isSeparator(fileName[2]);
}

std::string toLowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) c = lowerAscii(c);
    return lower;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    // Folding maps one char to one char, so different lengths can never match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

}  // namespace koruDB
