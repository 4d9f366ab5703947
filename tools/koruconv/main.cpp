// koruconv: reads a scene file (or builds the in-memory sample scene) and
// writes it in the format of the output file's extension, both through the
// registry's reader-writers.

#include <iostream>
#include <string>

#include "koruDB/Options.h"
#include "koruDB/Registry.h"
#include "SampleScene.h"

namespace {

// Hands `code` back so that a caller can print and exit in one return: 0 with stdout for help, 2
// with stderr for a bad command line.
int usage(std::ostream& out, int code)
{
    out << "usage: koruconv IN OUT [-O \"options\"]\n"
           "       koruconv --sample OUT [-O \"options\"]\n"
           "Reads IN (or, with --sample, builds the animated sample scene that koruinfo --sample\n"
           "prints) and writes OUT; the option string goes to both the reader and the writer.\n";
    return code;
}

}  // namespace

// Exits with 0 on success or help, 1 when reading or writing fails, 2 for a bad command line.
int main(int argc, char** argv)
{
    std::string in, out;
    bool haveOptions = false;
    bool sample = false;
    std::string optionString;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") return usage(std::cout, 0);
        if (arg == "--sample") {
            sample = true;
        } else if (arg == "-O") {
            // The increment consumes the option string, so the loop never takes it for a file
            // name, even when it starts with '-'.
            if (++i >= argc) return usage(std::cerr, 2);
            optionString = argv[i];
            haveOptions = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "koruconv: unknown option " << arg << '\n';
            return usage(std::cerr, 2);
        } else if (in.empty()) in = arg;
        else if (out.empty()) out = arg;
        else return usage(std::cerr, 2);
    }
    // With --sample the one file named is the output.
    if (sample) {
        // The loop files the first name under `in`, whatever it means. For "--sample a.x" that
        // leaves in = "a.x" and `out` empty, so the name moves over here; a second name would have
        // filled `out` and is refused. This waits until after the loop because --sample may follow
        // the name.
        if (!out.empty() || in.empty()) return usage(std::cerr, 2);
        out = in;
        in.clear();
    }
    if ((!sample && in.empty()) || out.empty()) return usage(std::cerr, 2);

    koruDB::Registry* registry = koruDB::Registry::instance();
    // Stays null without -O, while -O "" still creates an Options object.
    koru::ref_ptr<koruDB::Options> options = haveOptions ? new koruDB::Options(optionString) : nullptr;

    koru::ref_ptr<koru::Node> scene;
    if (sample) {
        scene = korutools::makeSampleScene();
    } else {
        const koruDB::ReaderWriter::ReadResult read = registry->readNodeFile(in, options.get());
        // The node is checked as well as the status because `scene` is dereferenced for the write
        // below.
        if (!read.success() || !read.validNode()) {
            std::cerr << "koruconv: cannot read " << in << ": " << read.statusMessage() << " (status "
                      << static_cast<int>(read.status()) << ")\n";
            return 1;
        }
        // A successful read can still carry a message; it goes to stderr and the conversion
        // continues.
        if (!read.message().empty()) std::cerr << "koruconv: " << read.message() << '\n';
        scene = read.getNode();
    }

    const koruDB::ReaderWriter::WriteResult written = registry->writeNodeFile(*scene, out, options.get());
    if (!written.success()) {
        std::cerr << "koruconv: cannot write " << out << ": " << written.statusMessage() << " (status "
                  << static_cast<int>(written.status()) << ")\n";
        return 1;
    }
    std::cout << "koruconv: wrote " << out << '\n';
    return 0;
}
