#pragma once
// The process-wide registry of reader-writers. It finds the reader-writer for
// a file's extension, loading the plug-in module "koruDB_<ext>.so" the first
// time an extension is met, and keeps the default options, the data-file
// search path and the object cache.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "koru/Referenced.h"
#include "koru/ref_ptr.h"
#include "koruDB/FileUtils.h"
#include "koruDB/Options.h"
#include "koruDB/ReaderWriter.h"

namespace koruDB {

class Registry : public koru::Referenced {
public:
    using ReadResult = ReaderWriter::ReadResult;
    using WriteResult = ReaderWriter::WriteResult;

    enum LoadStatus { NOT_LOADED = 0, PREVIOUSLY_LOADED, LOADED };

    // The registry; with createIfMissing false it is only returned if it
    // exists already (nullptr otherwise, and after it has been destroyed).
    static Registry* instance(bool createIfMissing = true);

    // Destroys the registry: unloads every module (their registration
    // objects remove their reader-writers) and drops everything it holds.
    // A later instance() call creates a new one.
    static void destroyInstance();

    void addReaderWriter(ReaderWriter* rw);
    void removeReaderWriter(ReaderWriter* rw);
    std::vector<koru::ref_ptr<ReaderWriter>> getReaderWriterList() const;

    // The first reader-writer that accepts the extension (any case). If none
    // is registered yet, the module for the extension is loaded and asked
    // again; nullptr when there is still none.
    ReaderWriter* getReaderWriterForExtension(const std::string& extension);

    // Module file name for an extension, "koruDB_<ext>.so"; "" when the
    // extension cannot name a module (empty, or characters other than
    // letters, digits, "_", "-" and "+").
    static std::string createLibraryNameForExtension(const std::string& extension);

    // Folders searched for modules: the explicit list if one was set, else
    // the folders of the environment variable KORU_LIBRARY_PATH
    // (colon-separated) if it is set and not empty, else
    // "<folder of the program>/../lib". Setting an empty list returns to
    // these defaults.
    FilePathList getLibraryFilePathList() const;
    void setLibraryFilePathList(const FilePathList& paths);

    // Loads a module by file name (searched in the library path unless the
    // name holds a folder). Loading runs the module's registration objects.
    LoadStatus loadLibrary(const std::string& fileName);
    // Unloads one module or all. Closing a module runs its static
    // destructors, whose registration objects remove their reader-writers;
    // the object cache is cleared first, since its objects may come from
    // the module's code.
    bool closeLibrary(const std::string& fileName);
    void closeAllLibraries();
    std::vector<std::string> getLoadedLibraries() const;

    // Default options, used when a read or write is given none.
    void setOptions(Options* options);
    Options* getOptions();
    const Options* getOptions() const;

    FilePathList getDataFilePathList() const;
    void setDataFilePathList(const FilePathList& paths);

    // Reads and writes through the reader-writer for the file's extension.
    // Exceptions thrown by a reader-writer become error results.
    ReadResult readNodeFile(const std::string& fileName, const Options* options = nullptr);
    ReadResult readImageFile(const std::string& fileName, const Options* options = nullptr);
    WriteResult writeNodeFile(const koru::Node& node, const std::string& fileName, const Options* options = nullptr);
    WriteResult writeImageFile(const koru::Image& image, const std::string& fileName,
                               const Options* options = nullptr);

    // Objects kept because the options' object-cache hint asked for it.
    void clearObjectCache();
    std::size_t getObjectCacheSize() const;

protected:
    ~Registry() override;

private:
    Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    struct DynamicLibrary {
        std::string name;
        std::string path;
        void* handle = nullptr;
        std::vector<ReaderWriter*> readerWriters;  // registered while it loaded
    };

    enum class Kind { Node, Image };
    ReadResult read(Kind kind, const std::string& fileName, const Options* options);
    ReaderWriter* findReaderWriter(const std::string& lowerExtension) const;
    // The default options with a reference taken while the lock is held.
    koru::ref_ptr<const Options> defaultOptions() const;
    void closeLibraryAt(std::size_t index);

    mutable std::recursive_mutex _mutex;
    std::vector<koru::ref_ptr<ReaderWriter>> _readerWriters;
    std::vector<DynamicLibrary> _libraries;
    DynamicLibrary* _loading = nullptr;
    FilePathList _libraryPaths;
    bool _libraryPathsSet = false;
    FilePathList _dataPaths;
    koru::ref_ptr<Options> _options;
    std::map<std::string, koru::ref_ptr<koru::Object>> _objectCache;
};

}  // namespace koruDB
