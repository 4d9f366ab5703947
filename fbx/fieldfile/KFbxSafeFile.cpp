// Writing files into shared folders without following links; see KFbxSafeFile.h.
#include "fbx/fieldfile/KFbxSafeFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fbx {

namespace {

// Writes files into folders that others may also write to, makes folders, and clears leftovers of
// dead processes. Fd closes a descriptor at the end of its scope, so the early returns need no
// cleanup of it. KFbxPlaceFile opens the folder once and takes each further step relative to that
// descriptor: it looks at the name, keeps equal content found by SameContent, otherwise fills a
// temporary file with WriteAll and renames it into place. The remaining functions stand on their
// own and share no state with it.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    // One write may take fewer bytes than asked, so p and n move on by what was taken: 60 of 100
    // written leaves 40 for the next round.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// True when the regular file `name` in `dir` (not a link) holds exactly these bytes.
bool SameContent(int dir, const std::string& name, const uint8_t* data, size_t size) {
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from waiting when the name
    // belongs to a FIFO.
    Fd f(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (f.fd < 0) return false;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != size) return false;
    std::vector<uint8_t> buf(size_t(1) << 16);
    size_t at = 0;
    while (at < size) {
        const ssize_t r = ::read(f.fd, buf.data(), std::min(buf.size(), size - at));
        if (r < 0 && errno == EINTR) continue;
        // A read of 0 before size bytes means the file shrank after fstat, so it counts as
        // different.
        if (r <= 0) return false;
        if (std::memcmp(buf.data(), data + at, size_t(r)) != 0) return false;
        at += size_t(r);
    }
    return true;
}

std::string ErrnoText(int e) {
    std::error_code ec(e, std::generic_category());
    return ec.message();
}

}  // namespace

KFbxPlaceResult KFbxPlaceFile(const std::string& folder, const std::string& name, const void* data, size_t size,
                              std::string& error) {
    error.clear();
    // The later calls resolve name against the folder's descriptor, so a slash or ".." could lead
    // out of the folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        error = "Invalid file name \"" + name + "\"";
        return KFbxPlaceResult::eFailed;
    }
    const std::string shown = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) {
        error = "Unable to open folder " + folder + ": " + ErrnoText(errno);
        return KFbxPlaceResult::eFailed;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    struct stat st {};
    // The link itself is examined, not its target, so a link to a folder is not refused here but
    // replaced by the rename.
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = "Unable to create file " + shown + ": a folder has that name";
            return KFbxPlaceResult::eFailed;
        }
        if (S_ISREG(st.st_mode) && uint64_t(st.st_size) == size && SameContent(dir.fd, name, bytes, size))
            return KFbxPlaceResult::eReused;
    }
    // A fresh name, created exclusively: nothing standing there is written through.
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}() ^ uint64_t(::getpid())};
    std::string tmp;
    int fd = -1;
    // Only a name already taken is worth another try; any other error ends the loop with fd still
    // -1.
    for (int attempt = 0; attempt < 32 && fd < 0; ++attempt) {
        tmp = ".koru-part-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
              std::to_string(random() % 1000000007ULL);
        fd = ::openat(dir.fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "Unable to create file " + shown + ": " + ErrnoText(errno);
        return KFbxPlaceResult::eFailed;
    }
    bool ok = WriteAll(fd, bytes, size);
    int writeErrno = ok ? 0 : errno;
    // Some file systems report a failed write only at close, so close counts as part of the write.
    // The first error is the one kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        writeErrno = errno;
    }
    if (!ok) {
        ::unlinkat(dir.fd, tmp.c_str(), 0);
        error = "Unable to write file " + shown + ": " + ErrnoText(writeErrno);
        return KFbxPlaceResult::eFailed;
    }
    // rename replaces a link standing under the final name instead of following it.
    if (::renameat(dir.fd, tmp.c_str(), dir.fd, name.c_str()) != 0) {
        // Saved at once, because unlinkat may overwrite errno.
        const int e = errno;
        ::unlinkat(dir.fd, tmp.c_str(), 0);
        error = "Unable to create file " + shown + ": " + ErrnoText(e);
        return KFbxPlaceResult::eFailed;
    }
    return KFbxPlaceResult::eWritten;
}

bool KFbxEnsureWritableFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    const std::filesystem::path p(folder);
    if (!std::filesystem::is_directory(p, ec)) {
        std::filesystem::create_directories(p, ec);
        // The folder is looked at again instead of using the result of create_directories, which
        // is false also when another process made the folder first.
        if (!std::filesystem::is_directory(p, ec)) return false;
    }
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string KFbxMakePrivateTempFolder(const char* prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec || base.empty()) base = "/tmp";
    std::string tmpl = (base / (std::string(prefix ? prefix : "koru-") + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp creates the folder itself (mode 0700) and fails on anything
    // already standing under the name, a planted link included.
    if (!::mkdtemp(buf.data())) return std::string();
    return std::string(buf.data());
}

int KFbxRemoveStaleTemporaries(const std::string& target) {
    namespace fs = std::filesystem;
    const fs::path t(target);
    const std::string prefix = t.filename().string() + ".tmp-";
    // ".tmp-" alone is 5 characters, so this stops a target without a file name, such as "out/".
    if (prefix.size() <= 5) return 0;
    const fs::path folder = t.has_parent_path() ? t.parent_path() : fs::path(".");
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        // "<pid>-<n>", digits only.
        const std::string rest = name.substr(prefix.size());
        const size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) continue;
        if (rest.find_first_not_of("0123456789-") != std::string::npos || rest.find('-', dash + 1) != std::string::npos)
            continue;
        const long long pid = std::strtoll(rest.substr(0, dash).c_str(), nullptr, 10);
        if (pid <= 0 || pid > 0x7FFFFFFF) continue;
        // Signal 0 only tests whether the process exists. ESRCH alone proves it is gone; a refusal
        // for lack of permission means it runs under another user, so the file stays.
        if (pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)) continue;  // still running
        if (pid == ::getpid()) continue;  // a write of this process may be under way
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace fbx
