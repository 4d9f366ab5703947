#pragma once
// Writing files into folders that other people may share: extracted media and
// private temporary folders. Nothing here ever writes through a symbolic link:
// a file is written under a fresh, exclusively created name inside the folder
// and renamed over its final name, which replaces a link rather than following
// it.

#include <cstddef>
#include <string>

namespace fbx {

enum class KFbxPlaceResult {
    eWritten,  // the file was written (or replaced one of other content)
    eReused,   // a regular file of equal content was already there
    eFailed,   // nothing written; the error text says why
};

// Places `size` bytes as the file `name` (a plain name, no folder part)
// directly inside `folder`, which must exist. An existing regular file of
// equal content is kept; anything else under that name other than a folder
// (a file of other content, a link) is replaced atomically.
KFbxPlaceResult KFbxPlaceFile(const std::string& folder, const std::string& name, const void* data, size_t size,
                              std::string& error);

// Creates the folder (and its parents) when missing; true when it then is a
// folder this process may create files in.
bool KFbxEnsureWritableFolder(const std::string& folder);

// Makes a new folder only this user can enter, under the system's temporary
// folder, named `prefix` followed by random characters (mkdtemp). Returns
// its path without a trailing "/", or "" when none could be made.
std::string KFbxMakePrivateTempFolder(const char* prefix);

}  // namespace fbx

namespace fbx {

// Temporary files of a write to `target` are named "<target>.tmp-<pid>-<n>".
// Removes those left in the target's folder by a process that no longer runs
// (a write killed by a signal); files of running processes, links and other
// names are left alone. Returns how many were removed.
int KFbxRemoveStaleTemporaries(const std::string& target);

}  // namespace fbx
