// Registration object of the loadable module: when the module is loaded it
// adds one ReaderWriterFBX to the host's registry (if a registry exists), and
// when the module is unloaded it removes it again.

#include "koruDB/Registry.h"
#include "plugin/ReaderWriterFBX.h"

namespace {

class ReaderWriterFBXRegistration {
public:
    ReaderWriterFBXRegistration()
    {
        if (koruDB::Registry* registry = koruDB::Registry::instance(false)) {
            _readerWriter = new ReaderWriterFBX();
            registry->addReaderWriter(_readerWriter.get());
        }
    }

    ~ReaderWriterFBXRegistration()
    {
        if (koruDB::Registry* registry = koruDB::Registry::instance(false))
            if (_readerWriter) registry->removeReaderWriter(_readerWriter.get());
        _readerWriter = nullptr;
    }

    ReaderWriterFBXRegistration(const ReaderWriterFBXRegistration&) = delete;
    ReaderWriterFBXRegistration& operator=(const ReaderWriterFBXRegistration&) = delete;

private:
    koru::ref_ptr<ReaderWriterFBX> _readerWriter;
};

ReaderWriterFBXRegistration g_readerWriterFBXRegistration;

}  // namespace
