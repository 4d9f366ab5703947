#pragma once
// Base of the format plug-ins: the extensions and options a reader-writer
// supports, and the read and write operations with their result objects.

#include <string>
#include <utility>
#include <vector>

#include "koru/Object.h"
#include "koru/Referenced.h"
#include "koru/ref_ptr.h"

namespace koru {
class Node;
class Image;
}  // namespace koru

namespace koruDB {

class Options;

class ReaderWriter : public koru::Referenced {
public:
    // Ordered (word, description) pairs, in the order they were declared.
    using FeatureList = std::vector<std::pair<std::string, std::string>>;

    // Outcome of a read: a status, optionally a message, and on success the
    // object that was read.
    class ReadResult {
    public:
        enum ReadStatus {
            FILE_NOT_HANDLED = 1,
            FILE_NOT_FOUND = 2,
            FILE_LOADED = 3,
            FILE_LOADED_FROM_CACHE = 4,
            ERROR_IN_READING_FILE = 5
        };

        ReadResult(ReadStatus status = FILE_NOT_HANDLED) : _status(status) {}
        // A message alone means the read failed.
        ReadResult(const std::string& message) : _status(ERROR_IN_READING_FILE), _message(message) {}
        ReadResult(const char* message) : ReadResult(std::string(message ? message : "")) {}
        ReadResult(ReadStatus status, const std::string& message) : _status(status), _message(message) {}
        // An object with a success status; a missing object cannot be a
        // success and turns the result into an error.
        ReadResult(koru::Object* object, ReadStatus status = FILE_LOADED);

        ReadStatus status() const { return _status; }
        bool success() const { return _status == FILE_LOADED || _status == FILE_LOADED_FROM_CACHE; }
        bool loadedFromCache() const { return _status == FILE_LOADED_FROM_CACHE; }
        bool error() const { return _status == ERROR_IN_READING_FILE; }
        bool notHandled() const { return _status == FILE_NOT_HANDLED; }
        bool notFound() const { return _status == FILE_NOT_FOUND; }

        const std::string& message() const { return _message; }
        void setMessage(const std::string& message) { _message = message; }

        koru::Object* getObject() const { return _object.get(); }
        // The object as a node or image (nullptr when it is something else).
        koru::Node* getNode() const;
        koru::Image* getImage() const;
        bool validNode() const { return getNode() != nullptr; }
        bool validImage() const { return getImage() != nullptr; }

        // Text for messages: the message if there is one, else the status name.
        std::string statusMessage() const;

    private:
        ReadStatus _status;
        std::string _message;
        koru::ref_ptr<koru::Object> _object;
    };

    class WriteResult {
    public:
        enum WriteStatus { FILE_NOT_HANDLED = 1, FILE_SAVED = 2, ERROR_IN_WRITING_FILE = 3 };

        WriteResult(WriteStatus status = FILE_NOT_HANDLED) : _status(status) {}
        // A message alone means the write failed.
        WriteResult(const std::string& message) : _status(ERROR_IN_WRITING_FILE), _message(message) {}
        WriteResult(const char* message) : WriteResult(std::string(message ? message : "")) {}
        WriteResult(WriteStatus status, const std::string& message) : _status(status), _message(message) {}

        WriteStatus status() const { return _status; }
        bool success() const { return _status == FILE_SAVED; }
        bool error() const { return _status == ERROR_IN_WRITING_FILE; }
        bool notHandled() const { return _status == FILE_NOT_HANDLED; }

        const std::string& message() const { return _message; }
        void setMessage(const std::string& message) { _message = message; }

        std::string statusMessage() const;

    private:
        WriteStatus _status;
        std::string _message;
    };

    ReaderWriter() = default;
    ReaderWriter(const ReaderWriter&) = delete;
    ReaderWriter& operator=(const ReaderWriter&) = delete;

    virtual const char* className() const { return "ReaderWriter"; }

    // Declares an extension (stored in lower case) or an option word; a
    // second declaration of the same word replaces its description.
    void supportsExtension(const std::string& extension, const std::string& description);
    void supportsOption(const std::string& option, const std::string& description);
    const FeatureList& supportedExtensions() const { return _extensions; }
    const FeatureList& supportedOptions() const { return _options; }

    // True when the extension (compared in lower case) was declared.
    virtual bool acceptsExtension(const std::string& extension) const;

    // The defaults do not handle anything (status 1).
    virtual ReadResult readNode(const std::string& fileName, const Options* options) const;
    virtual ReadResult readImage(const std::string& fileName, const Options* options) const;
    virtual WriteResult writeNode(const koru::Node& node, const std::string& fileName, const Options* options) const;
    virtual WriteResult writeImage(const koru::Image& image, const std::string& fileName,
                                   const Options* options) const;

protected:
    ~ReaderWriter() override = default;

private:
    static void addFeature(FeatureList& list, const std::string& word, const std::string& description);

    FeatureList _extensions;
    FeatureList _options;
};

}  // namespace koruDB
