// Test module for the extension "korutest". A .korutest file holds one line:
// the name of the group that reading it gives. Writing stores the node's
// name the same way. Loading and unloading the module are recorded in the
// environment variables KORUTEST_MODULE_LOADED / KORUTEST_MODULE_UNLOADED so
// that a test can see that the registration object really ran.

#include <cstdlib>
#include <fstream>
#include <string>

#include "koru/Group.h"
#include "koruDB/FileNameUtils.h"
#include "koruDB/FileUtils.h"
#include "koruDB/Registry.h"

namespace {

class ReaderWriterKoruTest : public koruDB::ReaderWriter {
public:
    ReaderWriterKoruTest()
    {
        supportsExtension("korutest", "Koru registry test format");
        supportsOption("upper", "Give the read group its name in capitals");
    }

    const char* className() const override { return "korutest reader/writer"; }

    ReadResult readNode(const std::string& fileName, const koruDB::Options* options) const override
    {
        if (!acceptsExtension(koruDB::getLowerCaseFileExtension(fileName))) return ReadResult::FILE_NOT_HANDLED;
        const std::string path = koruDB::findDataFile(fileName, options);
        if (path.empty()) return ReadResult::FILE_NOT_FOUND;
        std::ifstream in(path);
        std::string name;
        if (!std::getline(in, name)) return ReadResult("empty korutest file");
        if (options && options->getOptionString().find("upper") != std::string::npos)
            for (char& c : name)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        koru::ref_ptr<koru::Group> group = new koru::Group();
        group->setName(name);
        return ReadResult(group.get());
    }

    WriteResult writeNode(const koru::Node& node, const std::string& fileName,
                          const koruDB::Options*) const override
    {
        if (!acceptsExtension(koruDB::getLowerCaseFileExtension(fileName))) return WriteResult::FILE_NOT_HANDLED;
        std::ofstream out(fileName);
        if (!(out << node.getName() << '\n')) return WriteResult("cannot write " + fileName);
        return WriteResult::FILE_SAVED;
    }
};

struct Registration {
    Registration()
    {
        ::setenv("KORUTEST_MODULE_LOADED", "1", 1);
        if (koruDB::Registry* registry = koruDB::Registry::instance(false)) {
            rw = new ReaderWriterKoruTest();
            registry->addReaderWriter(rw.get());
        }
    }
    ~Registration()
    {
        if (koruDB::Registry* registry = koruDB::Registry::instance(false))
            if (rw) registry->removeReaderWriter(rw.get());
        rw = nullptr;
        ::setenv("KORUTEST_MODULE_UNLOADED", "1", 1);
    }
    koru::ref_ptr<ReaderWriterKoruTest> rw;
};

Registration g_registration;

}  // namespace
