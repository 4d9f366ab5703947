/*
 * Keeps one registry per process and routes each read or write to the reader-writer that accepts
 * the file's lower-case extension. When none is registered, a module is looked up by name and
 * opened with dlopen, and its static constructors register reader-writers from inside that call.
 * The recursive _mutex exists for this: the loading thread already holds it when addReaderWriter()
 * takes it again. Reading and writing themselves run without the lock; just the lookups and cache
 * accesses take it. Modules are closed before the instance pointer is cleared, because their
 * static destructors call back to unregister.
 */
#include "koruDB/Registry.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "koru/Image.h"
#include "koru/Node.h"
#include "koru/Notify.h"
#include "koruDB/FileNameUtils.h"
#include "koruDB/ReaderWriterImage.h"

namespace koruDB {

namespace {

// Plain pointer with constant initialisation: it stays readable during static
// destruction, so module destructors that run late still get a clear answer.
std::atomic<Registry*> g_registry{nullptr};
// Guards creating and unpublishing the instance. It cannot be the registry's own _mutex, which
// does not exist until the registry does.
std::mutex g_instanceMutex;

// Unloads the modules and destroys the registry when this library goes away.
struct RegistryCleanup {
    // Has no effect when no registry was ever created, since destroyInstance() returns on a null
    // pointer.
    ~RegistryCleanup() { Registry::destroyInstance(); }
} g_registryCleanup;

std::string programDirectory()
{
    char buffer[PATH_MAX];
    // readlink() does not terminate the string, so one byte is held back for the '\0' written at
    // buffer[n].
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    // Covers failure (-1) as well as an empty result; the caller then adds no default folder.
    if (n <= 0) return std::string();
    buffer[n] = '\0';
    return getFilePath(buffer);
}

// Expects a character already in lower case. Leaving out '/' and '.' means an extension cannot
// point the module name at another folder.
bool isModuleNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+';
}

// The kind is part of the key, so "node:a.x" and "image:a.x" are separate entries and a cached
// image is not handed out as a node.
std::string cacheKey(const char* kind, const std::string& fileName) { return std::string(kind) + ':' + fileName; }

}  // namespace

Registry* Registry::instance(bool createIfMissing)
{
    // The usual path takes no lock; the acquire load pairs with the release store below, so a
    // non-null pointer leads to a fully built registry.
    Registry* reg = g_registry.load(std::memory_order_acquire);
    if (reg || !createIfMissing) return reg;
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Looks again under the lock, because another thread may have created the registry while this
    // one waited.
    reg = g_registry.load(std::memory_order_acquire);
    if (!reg) {
        reg = new Registry();
        // This reference belongs to g_registry and is given back by the unref() in
        // destroyInstance().
        reg->ref();
        g_registry.store(reg, std::memory_order_release);
    }
    return reg;
}

void Registry::destroyInstance()
{
    Registry* reg = g_registry.load(std::memory_order_acquire);
    if (!reg) return;
    // Modules are closed while the registry is still the instance, so that
    // their registration objects can remove their reader-writers.
    reg->closeAllLibraries();
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        // If another caller has already unpublished this registry, that caller also gives back the
        // reference, so it must not be released twice.
        if (g_registry.load() != reg) return;
        g_registry.store(nullptr, std::memory_order_release);
    }
    // Runs after the mutex is dropped, as the last reference going away runs the destructor.
    reg->unref();
}

Registry::Registry()
{
    // Registered first, so in findReaderWriter() the built-in reader-writer wins over a module
    // that accepts the same extension.
    _readerWriters.emplace_back(new ReaderWriterImage());
}

Registry::~Registry()
{
    // Closing comes before the lists are cleared because closeLibraryAt() still has to find
    // leftover reader-writers in _readerWriters.
    closeAllLibraries();
    _objectCache.clear();
    _readerWriters.clear();
}

void Registry::addReaderWriter(ReaderWriter* rw)
{
    if (!rw) return;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Adding the same object twice is a no-op, which keeps one entry per reader-writer;
    // removeReaderWriter() erases just the first match.
    for (const auto& existing : _readerWriters)
        if (existing.get() == rw) return;
    _readerWriters.emplace_back(rw);
    // _loading is set just while loadLibrary() is inside dlopen(). The raw pointer noted here lets
    // closeLibraryAt() recognise what the module left behind.
    if (_loading) _loading->readerWriters.push_back(rw);
}

void Registry::removeReaderWriter(ReaderWriter* rw)
{
    if (!rw) return;
    koru::ref_ptr<ReaderWriter> keep;  // released after the lock is dropped
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto it = std::find_if(_readerWriters.begin(), _readerWriters.end(),
                           [rw](const koru::ref_ptr<ReaderWriter>& p) { return p.get() == rw; });
    if (it == _readerWriters.end()) return;
    keep = *it;
    _readerWriters.erase(it);
}

std::vector<koru::ref_ptr<ReaderWriter>> Registry::getReaderWriterList() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Returns a copy whose entries hold references, so a caller can walk it without the lock while
    // others add or remove.
    return _readerWriters;
}

// The caller must hold _mutex. The list is searched in registration order and the result carries
// no reference of its own.
ReaderWriter* Registry::findReaderWriter(const std::string& lowerExtension) const
{
    for (const auto& rw : _readerWriters)
        if (rw->acceptsExtension(lowerExtension)) return rw.get();
    return nullptr;
}

ReaderWriter* Registry::getReaderWriterForExtension(const std::string& extension)
{
    const std::string lower = toLowerAscii(extension);
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (ReaderWriter* rw = findReaderWriter(lower)) return rw;
    const std::string libraryName = createLibraryNameForExtension(lower);
    if (libraryName.empty()) return nullptr;
    // PREVIOUSLY_LOADED ends here too: that module's reader-writers were already asked by the
    // lookup above, so a second search would find nothing new.
    if (loadLibrary(libraryName) != LOADED) return nullptr;
    return findReaderWriter(lower);
}

std::string Registry::createLibraryNameForExtension(const std::string& extension)
{
    const std::string lower = toLowerAscii(extension);
    // Names of more than 64 characters are refused. For example, "PNG" gives "koruDB_png.so",
    // while "tar.gz" gives "" because of its dot.
    if (lower.empty() || lower.size() > 64) return std::string();
    if (!std::all_of(lower.begin(), lower.end(), isModuleNameChar)) return std::string();
    return "koruDB_" + lower + ".so";
}

FilePathList Registry::getLibraryFilePathList() const
{
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        if (_libraryPathsSet) return _libraryPaths;
    }
    if (const char* env = std::getenv("KORU_LIBRARY_PATH"); env && *env) return splitPathList(env);
    FilePathList paths;
    const std::string dir = programDirectory();
    if (!dir.empty()) paths.push_back(concatPaths(dir, "../lib"));
    return paths;
}

void Registry::setLibraryFilePathList(const FilePathList& paths)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _libraryPaths = paths;
    _libraryPathsSet = !paths.empty();
}

Registry::LoadStatus Registry::loadLibrary(const std::string& fileName)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Matches either the name asked for or the path found, so a module loaded as "koruDB_x.so"
    // from /p is also recognised as "/p/koruDB_x.so".
    for (const auto& lib : _libraries)
        if (lib.name == fileName || lib.path == fileName) return PREVIOUSLY_LOADED;

    std::string path;
    // A name with a slash is used as it stands and is not searched for; it must be a regular file.
    if (fileName.find('/') != std::string::npos) {
        if (fileType(fileName) == REGULAR_FILE) path = fileName;
    } else {
        path = findFileInPath(fileName, getLibraryFilePathList());
    }
    if (path.empty()) {
        koru::notify(koru::INFO) << "koruDB: no module " << fileName << " in the library path" << std::endl;
        return NOT_LOADED;
    }

    DynamicLibrary lib;
    lib.name = fileName;
    lib.path = path;
    // Loads can nest when a module's static constructor loads another module. Saving the outer
    // pointer makes later registrations count for the outer module again.
    DynamicLibrary* previous = _loading;
    _loading = &lib;
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL
    // keeps the module's symbols from resolving references in modules loaded after it.
    lib.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    _loading = previous;
    if (!lib.handle) {
        const char* why = ::dlerror();
        koru::notify(koru::WARN) << "koruDB: cannot load module " << path << ": " << (why ? why : "unknown error")
                                 << std::endl;
        return NOT_LOADED;
    }
    // Recorded just on success, and after nested loads have recorded theirs, so a module needed by
    // another stands before it in the list.
    _libraries.push_back(std::move(lib));
    return LOADED;
}

void Registry::closeLibraryAt(std::size_t index)
{
    // The entry is taken out before dlclose(), since destructors run by that call may re-enter the
    // registry and must not find a half-closed module.
    DynamicLibrary lib = std::move(_libraries[index]);
    _libraries.erase(_libraries.begin() + static_cast<std::ptrdiff_t>(index));
    // Cached objects may have been made by the module's code.
    _objectCache.clear();
    if (!lib.handle) return;
    // Closing runs the module's static destructors, whose registration
    // objects remove their reader-writers.
    ::dlclose(lib.handle);
    // RTLD_NOLOAD yields a handle only if the module is still mapped. That handle counts as a new
    // opening, hence the second dlclose().
    if (void* still = ::dlopen(lib.path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        // The module stays mapped (it cannot be unloaded, or is open
        // elsewhere): whatever it still has registered keeps working.
        ::dlclose(still);
        return;
    }
    // The module's code is gone. A reader-writer it failed to remove must
    // not be called any more, not even its destructor: drop it from the
    // list without releasing it.
    for (ReaderWriter* rw : lib.readerWriters) {
        auto it = std::find_if(_readerWriters.begin(), _readerWriters.end(),
                               [rw](const koru::ref_ptr<ReaderWriter>& p) { return p.get() == rw; });
        if (it == _readerWriters.end()) continue;
        koru::notify(koru::WARN) << "koruDB: module " << lib.path
                                 << " did not remove its reader-writer when it was unloaded" << std::endl;
        // Without this, erase() would drop a reference and could call a destructor whose code is
        // no longer mapped.
        it->release();
        _readerWriters.erase(it);
    }
}

bool Registry::closeLibrary(const std::string& fileName)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    for (std::size_t i = 0; i < _libraries.size(); ++i) {
        if (_libraries[i].name == fileName || _libraries[i].path == fileName) {
            // Erases the entry at i, so the loop must not go on with its old index.
            closeLibraryAt(i);
            return true;
        }
    }
    return false;
}

void Registry::closeAllLibraries()
{
    // Closes from the end, so modules go in the reverse of their loading order. The size is read
    // anew each turn because a module's destructors may change the list.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    while (!_libraries.empty()) closeLibraryAt(_libraries.size() - 1);
}

std::vector<std::string> Registry::getLoadedLibraries() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    std::vector<std::string> names;
    for (const auto& lib : _libraries) names.push_back(lib.path);
    return names;
}

void Registry::setOptions(Options* options)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _options = options;
}

Options* Registry::getOptions()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The pointer is borrowed and may dangle once setOptions() replaces the options; reads and
    // writes use defaultOptions() instead.
    return _options.get();
}

koru::ref_ptr<const Options> Registry::defaultOptions() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return koru::ref_ptr<const Options>(_options.get());
}

const Options* Registry::getOptions() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _options.get();
}

FilePathList Registry::getDataFilePathList() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _dataPaths;
}

void Registry::setDataFilePathList(const FilePathList& paths)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _dataPaths = paths;
}

Registry::ReadResult Registry::read(Kind kind, const std::string& fileName, const Options* options)
{
    const char* kindName = kind == Kind::Node ? "node" : "image";
    // The options given replace the defaults as a whole; the two are not merged. The reference
    // keeps them alive for the entire call.
    const koru::ref_ptr<const Options> opts = options ? koru::ref_ptr<const Options>(options) : defaultOptions();
    const unsigned cacheBit = kind == Kind::Node ? Options::CACHE_NODES : Options::CACHE_IMAGES;
    // With neither given nor default options there is no hint, so nothing is looked up or stored.
    const bool useCache = opts.valid() && (opts->getObjectCacheHint() & cacheBit) != 0;
    if (useCache) {
        // The lock covers just the lookup. Two threads missing on the same file both read it, and
        // the later store replaces the earlier one.
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        auto it = _objectCache.find(cacheKey(kindName, fileName));
        if (it != _objectCache.end()) return ReadResult(it->second.get(), ReadResult::FILE_LOADED_FROM_CACHE);
    }

    // Holds a reference during the read, so removeReaderWriter() on another thread does not
    // destroy the reader-writer in the middle of it.
    koru::ref_ptr<ReaderWriter> rw(getReaderWriterForExtension(getLowerCaseFileExtension(fileName)));
    if (!rw) {
        return ReadResult(ReadResult::FILE_NOT_HANDLED,
                          std::string("no reader for the ") + kindName + " file \"" + fileName + "\"");
    }

    ReadResult result;
    try {
        result = kind == Kind::Node ? rw->readNode(fileName, opts.get()) : rw->readImage(fileName, opts.get());
    } catch (const std::exception& e) {
        return ReadResult(std::string("exception while reading \"") + fileName + "\": " + e.what());
    } catch (...) {
        return ReadResult(std::string("exception while reading \"") + fileName + "\"");
    }

    if (result.success()) {
        // A reader that reports success without an object of the requested kind is turned into an
        // error here, before such a result can reach the cache.
        const bool rightKind = kind == Kind::Node ? result.validNode() : result.validImage();
        if (!rightKind) {
            return ReadResult(std::string("the reader of \"") + fileName + "\" returned no " + kindName);
        }
        if (useCache) {
            std::lock_guard<std::recursive_mutex> lock(_mutex);
            // Failures are not stored, so a later read tries the file again. The key holds no
            // options: a hit returns the object whatever options it was first read with.
            _objectCache[cacheKey(kindName, fileName)] = result.getObject();
        }
    }
    return result;
}

Registry::ReadResult Registry::readNodeFile(const std::string& fileName, const Options* options)
{
    return read(Kind::Node, fileName, options);
}

Registry::ReadResult Registry::readImageFile(const std::string& fileName, const Options* options)
{
    return read(Kind::Image, fileName, options);
}

Registry::WriteResult Registry::writeNodeFile(const koru::Node& node, const std::string& fileName,
                                              const Options* options)
{
    const koru::ref_ptr<const Options> opts = options ? koru::ref_ptr<const Options>(options) : defaultOptions();
    koru::ref_ptr<ReaderWriter> rw(getReaderWriterForExtension(getLowerCaseFileExtension(fileName)));
    if (!rw) return WriteResult(WriteResult::FILE_NOT_HANDLED, "no writer for the node file \"" + fileName + "\"");
    // Exceptions stop here and become error results, so callers have just the WriteResult to
    // check.
    try {
        return rw->writeNode(node, fileName, opts.get());
    } catch (const std::exception& e) {
        return WriteResult(std::string("exception while writing \"") + fileName + "\": " + e.what());
    } catch (...) {
        return WriteResult(std::string("exception while writing \"") + fileName + "\"");
    }
}

Registry::WriteResult Registry::writeImageFile(const koru::Image& image, const std::string& fileName,
                                               const Options* options)
{
    const koru::ref_ptr<const Options> opts = options ? koru::ref_ptr<const Options>(options) : defaultOptions();
    koru::ref_ptr<ReaderWriter> rw(getReaderWriterForExtension(getLowerCaseFileExtension(fileName)));
    if (!rw) return WriteResult(WriteResult::FILE_NOT_HANDLED, "no writer for the image file \"" + fileName + "\"");
    try {
        return rw->writeImage(image, fileName, opts.get());
    } catch (const std::exception& e) {
        return WriteResult(std::string("exception while writing \"") + fileName + "\": " + e.what());
    } catch (...) {
        return WriteResult(std::string("exception while writing \"") + fileName + "\"");
    }
}

void Registry::clearObjectCache()
{
    // Declared before the lock and so destroyed after it: the objects' destructors run with the
    // mutex already free.
    std::map<std::string, koru::ref_ptr<koru::Object>> dropped;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    dropped.swap(_objectCache);
}

std::size_t Registry::getObjectCacheSize() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Counts node and image entries together.
    return _objectCache.size();
}

}  // namespace koruDB
