#include "fbx/io/KFbxWriter.h"

#include <atomic>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fbx {

namespace {
const char* const kWriterErrorText[KFbxWriter::eErrorCount] = {
    "File is corrupted",
    "File not opened",
    "File not created",
    "Out of disk space",
    "Out of memory resources for embedding textures",
    "Invalid Document Handle",
    "Unsupported Document Type",
    "Unidentified error",
};

}  // namespace

const char* KFbxWriter::GetErrorText(int code) {
    return code >= 0 && code < eErrorCount ? kWriterErrorText[code] : "";
}

const char* KFbxWriter::GetLastErrorString() const {
    if (mErrorCode == eNoError) return "";
    return mErrorText.empty() ? GetErrorText(mErrorCode) : mErrorText.c_str();
}

void KFbxWriter::SetError(int code, const std::string& message) {
    mErrorCode = (code >= 0 && code < eErrorCount) ? code : eUnidentifiedError;
    mErrorText = message;
}

void KFbxWriter::ClearError() {
    mErrorCode = eNoError;
    mErrorText.clear();
}

std::string KFbxWriter::CreatedFileName(const std::string& path) {
    auto endsWith = [&](const char* suffix) {
        const std::size_t n = std::char_traits<char>::length(suffix);
        if (path.size() < n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(path[path.size() - n + i]);
            if (std::tolower(c) != suffix[i]) return false;
        }
        return true;
    };
    return endsWith("fbx") || endsWith("tmp") ? path : path + ".fbx";
}

bool KFbxWriter::CanCreateFile(const char* path, std::string& why) {
    namespace fs = std::filesystem;
    if (!path || !*path) {
        why = "No file name";
        return false;
    }
    std::error_code ec;
    const fs::path p(path);
    if (fs::is_directory(p, ec)) {
        why = std::string("Is a directory: ") + path;
        return false;
    }
    fs::path dir = p.parent_path();
    if (dir.empty()) dir = ".";
    if (!fs::is_directory(dir, ec)) {
        why = "No such directory: " + dir.string();
        return false;
    }
    if (::access(dir.c_str(), W_OK) != 0) {
        why = "Directory not writable: " + dir.string();
        return false;
    }
    if (fs::exists(p, ec) && ::access(path, W_OK) != 0) {
        why = std::string("File not writable: ") + path;
        return false;
    }
    return true;
}


}  // namespace fbx
