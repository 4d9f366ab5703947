#pragma once
// Pure text operations on file names. Both "/" and "\" count as separators so
// that names written on other systems split the same way.

#include <string>
#include <string_view>

namespace koruDB {

// Directory part of a file name, without the trailing separator ("" when the
// name has no directory; "/" for a file directly under the root).
std::string getFilePath(std::string_view fileName);

// File name without its directory.
std::string getSimpleFileName(std::string_view fileName);

// Text after the last "." of the simple file name ("" when there is none).
std::string getFileExtension(std::string_view fileName);

// getFileExtension in ASCII lower case.
std::string getLowerCaseFileExtension(std::string_view fileName);

// The file name with its extension and the "." before it removed.
std::string getNameLessExtension(std::string_view fileName);

// The simple file name without its extension.
std::string getStrippedName(std::string_view fileName);

// Joins two path parts with one "/" (no separator is added when either part is
// empty or the left part already ends with a separator).
std::string concatPaths(std::string_view left, std::string_view right);

// The name with the separators of this system ("\" becomes "/").
std::string convertFileNameToNativeStyle(std::string_view fileName);

// True for names that start at the root ("/..." or, as written on Windows, "C:\..." / "\\...").
bool isAbsolutePath(std::string_view fileName);

// ASCII lower case of a text.
std::string toLowerAscii(std::string_view text);

// Case-insensitive ASCII equality.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace koruDB
