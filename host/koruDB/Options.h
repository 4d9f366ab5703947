#pragma once
// Per-request settings handed to reader-writers: the option string, the
// folders to search for files, and hints on caching and numeric precision.

#include <string>

#include "koru/Object.h"
#include "koruDB/FileUtils.h"

namespace koruDB {

class Options : public koru::Object {
public:
    // Which kinds of loaded objects the registry may keep in its object cache.
    enum CacheHintOptions : unsigned {
        CACHE_NONE = 0,
        CACHE_NODES = 1u << 0,
        CACHE_IMAGES = 1u << 1,
        CACHE_ALL = CACHE_NODES | CACHE_IMAGES
    };

    // Which arrays a reader should create in double precision (a set bit
    // selects doubles; no bit set means single precision everywhere).
    enum PrecisionHint : unsigned {
        FLOAT_PRECISION_ALL = 0,
        DOUBLE_PRECISION_VERTEX = 1u << 0,
        DOUBLE_PRECISION_NORMAL = 1u << 1,
        DOUBLE_PRECISION_COLOR = 1u << 2,
        DOUBLE_PRECISION_SECONDARY_COLOR = 1u << 3,
        DOUBLE_PRECISION_FOG_COORD = 1u << 4,
        DOUBLE_PRECISION_TEX_COORD = 1u << 5,
        DOUBLE_PRECISION_VERTEX_ATTRIB = 1u << 6,
        DOUBLE_PRECISION_ALL = 0x7Fu
    };

    Options() = default;
    explicit Options(const std::string& optionString) : _optionString(optionString) {}
    Options(const Options& other, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koruDB, Options)

    // A new Options object with the same settings (nothing is shared that
    // could be changed through the copy).
    koru::ref_ptr<Options> cloneShallow() const;

    void setOptionString(const std::string& str) { _optionString = str; }
    const std::string& getOptionString() const { return _optionString; }

    void setDatabasePath(const std::string& path) { _databasePaths.assign(1, path); }
    FilePathList& getDatabasePathList() { return _databasePaths; }
    const FilePathList& getDatabasePathList() const { return _databasePaths; }

    void setObjectCacheHint(unsigned hint) { _objectCacheHint = hint; }
    unsigned getObjectCacheHint() const { return _objectCacheHint; }

    void setPrecisionHint(unsigned hint) { _precisionHint = hint; }
    unsigned getPrecisionHint() const { return _precisionHint; }

protected:
    ~Options() override = default;

private:
    std::string _optionString;
    FilePathList _databasePaths;
    unsigned _objectCacheHint = CACHE_NONE;
    unsigned _precisionHint = FLOAT_PRECISION_ALL;
};

}  // namespace koruDB
