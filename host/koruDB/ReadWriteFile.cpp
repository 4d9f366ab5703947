/*
 * Forwards each read or write to the Registry singleton and turns its result object into a plain
 * return value. Failures are reported on the notification stream here, since the caller receives
 * just a null pointer or false.
 */
#include "koru/Notify.h"
#include "koruDB/ReadFile.h"
#include "koruDB/Registry.h"
#include "koruDB/WriteFile.h"

namespace koruDB {

koru::ref_ptr<koru::Node> readNodeFile(const std::string& fileName, const Options* options)
{
    const ReaderWriter::ReadResult result = Registry::instance()->readNodeFile(fileName, options);
    // A failed read without a message stays silent. A successful read of an object that is not a
    // node also returns null with no notice.
    if (!result.success() && !result.message().empty())
        koru::notify(koru::NOTICE) << result.message() << std::endl;
    return result.getNode();
}

koru::ref_ptr<koru::Image> readImageFile(const std::string& fileName, const Options* options)
{
    const ReaderWriter::ReadResult result = Registry::instance()->readImageFile(fileName, options);
    if (!result.success() && !result.message().empty())
        koru::notify(koru::NOTICE) << result.message() << std::endl;
    return result.getImage();
}

bool writeNodeFile(const koru::Node& node, const std::string& fileName, const Options* options)
{
    const ReaderWriter::WriteResult result = Registry::instance()->writeNodeFile(node, fileName, options);
    // statusMessage falls back to the status name, so a failed write is reported even without a
    // message.
    if (!result.success()) koru::notify(koru::WARN) << result.statusMessage() << std::endl;
    return result.success();
}

bool writeImageFile(const koru::Image& image, const std::string& fileName, const Options* options)
{
    const ReaderWriter::WriteResult result = Registry::instance()->writeImageFile(image, fileName, options);
    if (!result.success()) koru::notify(koru::WARN) << result.statusMessage() << std::endl;
    return result.success();
}

}  // namespace koruDB
