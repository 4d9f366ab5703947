/*
 * Supplies the shared part of the format plug-ins: result objects, the tables of declared
 * extensions and options, and read and write operations that decline by default. A plug-in
 * declares its extensions, then overrides the operations it supports; the rest keep answering
 * FILE_NOT_HANDLED, which is distinct from an error.
 */
#include "koruDB/ReaderWriter.h"

#include "koru/Image.h"
#include "koru/Node.h"
#include "koruDB/FileNameUtils.h"

namespace koruDB {

using ReadResult = ReaderWriter::ReadResult;
using WriteResult = ReaderWriter::WriteResult;

ReadResult::ReadResult(koru::Object* object, ReadStatus status) : _status(status), _object(object)
{
    // success() looks at the status set in the initializer list. A null object with FILE_LOADED
    // becomes an error, while a null object with FILE_NOT_FOUND keeps that status.
    if (!object && success()) {
        _status = ERROR_IN_READING_FILE;
        _message = "the reader returned no object";
    }
}

// The pointer is borrowed: the result keeps its own reference, so a caller that outlives the
// result must take one too.
koru::Node* ReadResult::getNode() const { return dynamic_cast<koru::Node*>(_object.get()); }

koru::Image* ReadResult::getImage() const { return dynamic_cast<koru::Image*>(_object.get()); }

std::string ReadResult::statusMessage() const
{
    if (!_message.empty()) return _message;
    switch (_status) {
    case FILE_NOT_HANDLED: return "file not handled";
    case FILE_NOT_FOUND: return "file not found";
    case FILE_LOADED: return "file loaded";
    case FILE_LOADED_FROM_CACHE: return "file loaded from cache";
    case ERROR_IN_READING_FILE: return "error in reading file";
    }
    // Reached only when the status holds a value outside the enumerators.
    return "unknown read status";
}

std::string WriteResult::statusMessage() const
{
    if (!_message.empty()) return _message;
    switch (_status) {
    case FILE_NOT_HANDLED: return "file not handled";
    case FILE_SAVED: return "file saved";
    case ERROR_IN_WRITING_FILE: return "error in writing file";
    }
    return "unknown write status";
}

void ReaderWriter::addFeature(FeatureList& list, const std::string& word, const std::string& description)
{
    // A linear search keeps the declaration order, and a repeated word keeps its first position
    // while its description changes.
    for (auto& entry : list) {
        if (entry.first == word) {
            entry.second = description;
            return;
        }
    }
    list.emplace_back(word, description);
}

void ReaderWriter::supportsExtension(const std::string& extension, const std::string& description)
{
    // Lower case is applied on storing as well as in acceptsExtension, so "PNG" and "png" are one
    // entry. Option words are stored as given and stay case-sensitive.
    addFeature(_extensions, toLowerAscii(extension), description);
}

void ReaderWriter::supportsOption(const std::string& option, const std::string& description)
{
    addFeature(_options, option, description);
}

bool ReaderWriter::acceptsExtension(const std::string& extension) const
{
    const std::string lower = toLowerAscii(extension);
    for (const auto& entry : _extensions)
        if (entry.first == lower) return true;
    return false;
}

// The bare status converts to a ReadResult through its non-explicit constructor.
ReadResult ReaderWriter::readNode(const std::string&, const Options*) const { return ReadResult::FILE_NOT_HANDLED; }

ReadResult ReaderWriter::readImage(const std::string&, const Options*) const { return ReadResult::FILE_NOT_HANDLED; }

WriteResult ReaderWriter::writeNode(const koru::Node&, const std::string&, const Options*) const
{
    return WriteResult::FILE_NOT_HANDLED;
}

WriteResult ReaderWriter::writeImage(const koru::Image&, const std::string&, const Options*) const
{
    return WriteResult::FILE_NOT_HANDLED;
}

}  // namespace koruDB
