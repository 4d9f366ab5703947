// koruinfo: reads a scene through the registry (or builds the sample scene)
// and prints its graph as an indented tree or, with --json, as one JSON
// document.

#include <cstring>
#include <iostream>
#include <string>

#include "SampleScene.h"
#include "SceneDescription.h"
#include "koruDB/Options.h"
#include "koruDB/Registry.h"

namespace {

int usage(std::ostream& out, int code)
{
    out << "usage: koruinfo [--json] [-O \"options\"] FILE\n"
           "       koruinfo [--json] --sample\n"
           "Prints the scene graph read from FILE (through the reader-writer for its\n"
           "extension), or a small scene built in memory with --sample.\n";
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    bool json = false;
    bool sample = false;
    bool haveOptions = false;
    std::string optionString;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") json = true;
        else if (arg == "--sample") sample = true;
        else if (arg == "-h" || arg == "--help") return usage(std::cout, 0);
        else if (arg == "-O") {
            if (++i >= argc) return usage(std::cerr, 2);
            optionString = argv[i];
            haveOptions = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "koruinfo: unknown option " << arg << '\n';
            return usage(std::cerr, 2);
        } else if (file.empty()) file = arg;
        else return usage(std::cerr, 2);
    }
    if (sample == !file.empty()) return usage(std::cerr, 2);

    koru::ref_ptr<koru::Node> root;
    if (sample) {
        root = korutools::makeSampleScene();
    } else {
        koru::ref_ptr<koruDB::Options> options = haveOptions ? new koruDB::Options(optionString) : nullptr;
        const koruDB::ReaderWriter::ReadResult result = koruDB::Registry::instance()->readNodeFile(file, options.get());
        if (!result.success() || !result.validNode()) {
            std::cerr << "koruinfo: cannot read " << file << ": " << result.statusMessage() << " (status "
                      << static_cast<int>(result.status()) << ")\n";
            return 1;
        }
        if (!result.message().empty()) std::cerr << "koruinfo: " << result.message() << '\n';
        root = result.getNode();
    }

    const korutools::Value description = korutools::describeScene(*root);
    if (json) korutools::printJson(std::cout, description);
    else korutools::printTree(std::cout, description);
    std::cout.flush();
    return std::cout ? 0 : 1;
}
