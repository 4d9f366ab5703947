// koruinfo: reads a scene through the registry (or builds the sample scene)
// and prints its graph as an indented tree or, with --json, as one JSON
// document.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "SampleScene.h"
#include "SceneDescription.h"
#include "koru/UpdateVisitor.h"
#include "koruAnimation/Animation.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruDB/Options.h"
#include "koruDB/Registry.h"

namespace {

// Returns `code` unchanged, so main can print the text and leave with that exit status in one
// statement.
int usage(std::ostream& out, int code)
{
    out << "usage: koruinfo [--json] [--time SECONDS] [--stack NAME] [--world] [--vertices] [-O \"options\"] FILE\n"
           "       koruinfo [--json] [--time SECONDS] [--stack NAME] [--world] [--vertices] --sample\n"
           "Prints the scene graph read from FILE (through the reader-writer for its\n"
           "extension), or a small scene built in memory with --sample.\n"
           "  --time SECONDS  update the graph at that simulation time first (default 0)\n"
           "  --stack NAME    play the animation of that name (default: the first)\n"
           "  --world         give every node its accumulated matrix from the root\n"
           "  --vertices      give every geometry its vertices in world coordinates\n";
    return code;
}

// Parses a finite number of seconds; false for anything else.
bool parseSeconds(const char* text, double& seconds)
{
    // `end` receives the place where strtod stopped. "1.5" is accepted; "1.5s" fails because `end`
    // rests on the 's', "abc" because nothing was consumed, and "1e999" because it overflows to
    // infinity. Negative numbers pass. `seconds` is overwritten even when the result is false.
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(seconds);
}

// One update of the whole graph at `seconds`, playing one animation of the
// root's animation manager: the one named `stack`, or the first. It starts
// at time 0 and holds its last pose past its end, so every update callback,
// skeleton and morph shows that animation at that time. False when `stack`
// names no animation.
bool updateGraph(koru::Node& root, double seconds, const std::string& stack)
{
    // Only the root's own callback is examined. The cast gives null if there is none or it is of
    // another type, and then no animation is chosen.
    auto* manager = dynamic_cast<koruAnimation::BasicAnimationManager*>(root.getUpdateCallback());
    koruAnimation::Animation* animation = nullptr;
    if (manager) {
        // The emptiness test guards front(), which is undefined on an empty list.
        animation = stack.empty() ? (manager->getAnimationList().empty() ? nullptr
                                                                         : manager->getAnimationList().front().get())
                                  : manager->findAnimation(stack);
    }
    // Without a name, having no animation is no error and the graph is still updated. With a name,
    // this returns before the manager or the graph is touched.
    if (!stack.empty() && !animation) return false;
    if (animation) {
        // Whatever was already playing is stopped first, so that the chosen animation is the one
        // left running when the visitor arrives.
        manager->stopAll();
        animation->setPlayMode(koruAnimation::Animation::STAY);
        manager->playAnimationFrom(animation, 0.0);
    }
    // The visitor runs even at time 0 and with no animation, so the graph is updated before it is
    // described in every successful case.
    koru::ref_ptr<koru::UpdateVisitor> update = new koru::UpdateVisitor();
    update->setSimulationTime(seconds);
    root.accept(*update);
    return true;
}

}  // namespace

// Parses the arguments, obtains a root, updates it and then describes it; the update has to come
// before the description for --time and --stack to show in the output. Exit status is 0 on success
// or help, 1 for a failed read, unknown animation or failed output, and 2 for a bad command line.
int main(int argc, char** argv)
{
    bool json = false;
    bool sample = false;
    double seconds = 0.0;
    std::string stack;
    korutools::DescribeOptions describe;
    bool haveOptions = false;
    std::string optionString;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") json = true;
        else if (arg == "--sample") sample = true;
        else if (arg == "--world") describe.world = true;
        else if (arg == "--vertices") describe.worldVertices = true;
        else if (arg == "--time") {
            // The bounds test comes first, so argv[i] is parsed only when a value follows the
            // option.
            if (++i >= argc || !parseSeconds(argv[i], seconds)) {
                std::cerr << "koruinfo: --time needs a number of seconds\n";
                return usage(std::cerr, 2);
            }
        } else if (arg == "--stack") {
            // An empty name is refused because updateGraph takes an empty `stack` to mean the
            // first animation.
            if (++i >= argc || !*argv[i]) {
                std::cerr << "koruinfo: --stack needs an animation name\n";
                return usage(std::cerr, 2);
            }
            stack = argv[i];
        } else if (arg == "-h" || arg == "--help") return usage(std::cout, 0);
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
    // True when both or neither were given: --sample with a file compares true with true, and no
    // source at all compares false with false. Exactly one source gets past.
    if (sample == !file.empty()) return usage(std::cerr, 2);

    koru::ref_ptr<koru::Node> root;
    if (sample) {
        root = korutools::makeSampleScene();
    } else {
        // Options serve only the reader here, so -O is accepted with --sample but has no effect.
        koru::ref_ptr<koruDB::Options> options = haveOptions ? new koruDB::Options(optionString) : nullptr;
        const koruDB::ReaderWriter::ReadResult result = koruDB::Registry::instance()->readNodeFile(file, options.get());
        // A status of success is not enough: `root` is dereferenced below and needs a node.
        if (!result.success() || !result.validNode()) {
            std::cerr << "koruinfo: cannot read " << file << ": " << result.statusMessage() << " (status "
                      << static_cast<int>(result.status()) << ")\n";
            return 1;
        }
        if (!result.message().empty()) std::cerr << "koruinfo: " << result.message() << '\n';
        root = result.getNode();
    }

    if (!updateGraph(*root, seconds, stack)) {
        std::cerr << "koruinfo: " << (sample ? "the sample" : file) << " has no animation named \"" << stack << "\"\n";
        return 1;
    }
    const korutools::Value description = korutools::describeScene(*root, describe);
    if (json) korutools::printJson(std::cout, description);
    else korutools::printTree(std::cout, description);
    // Flushing pushes out buffered text first, so a write error such as a full disk shows in the
    // stream state and turns the exit status into 1.
    std::cout.flush();
    return std::cout ? 0 : 1;
}
