/*
 * Checks how a scene graph is turned into a tree of Values and how that tree is printed as JSON or
 * as indented text. The tests build a scene, either the shared sample or a few hand-made groups,
 * describe it, and then look up keys in the result or compare the printed text. JSON output also
 * goes through a small recursive checker that walks the text with a single cursor. Lookups of
 * required keys throw when the key is absent, so a missing key fails the test with its name.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "SampleScene.h"
#include "SceneDescription.h"
#include "koru/Geode.h"
#include "koru/Group.h"
#include "koru/MatrixTransform.h"

namespace {

using korutools::Value;

// Minimal JSON syntax check (RFC 8259 grammar, no semantics): enough to
// prove the printer's output is one well-formed document.
class JsonChecker {
public:
    // Keeps a reference, not a copy: the text must outlive the checker. A temporary passed in the
    // same full expression lives long enough.
    explicit JsonChecker(const std::string& text) : _s(text) {}
    // Succeeds only if one value, with optional white space around it, uses up the whole text, so
    // a second document after the first fails. The cursor is not reset, so a checker is good for
    // one call.
    bool valid()
    {
        skip();
        if (!value()) return false;
        skip();
        return _i == _s.size();
    }

private:
    void skip()
    {
        while (_i < _s.size() && (_s[_i] == ' ' || _s[_i] == '\n' || _s[_i] == '\t' || _s[_i] == '\r')) ++_i;
    }
    // Moves the cursor only on a match, so value() can try one word after another from the same
    // place. compare() shortens the range at the end of the text, so a cut-off word simply
    // differs.
    bool literal(const char* word)
    {
        const std::string w(word);
        if (_s.compare(_i, w.size(), w) != 0) return false;
        _i += w.size();
        return true;
    }
    // Needs the cursor inside the text, which the callers check first. On success the cursor
    // stands just past the closing quote.
    bool string()
    {
        if (_s[_i] != '"') return false;
        for (++_i; _i < _s.size(); ++_i) {
            // Without the unsigned type, bytes from 0x80 up could be negative and be refused below
            // as control characters, and with them all non-ASCII UTF-8.
            const unsigned char c = static_cast<unsigned char>(_s[_i]);
            if (c == '"') {
                ++_i;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++_i;
                if (_i >= _s.size()) return false;
                const char e = _s[_i];
                if (e == 'u') {
                    for (int k = 0; k < 4; ++k)
                        if (++_i >= _s.size() || !std::isxdigit(static_cast<unsigned char>(_s[_i]))) return false;
                } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
                    return false;
                }
            }
        }
        return false;
    }
    // Takes the run of number characters at the cursor and wants a digit at its end. Thus 1e+20
    // passes, while nan gives an empty run and -inf stops after the sign; both fail.
    bool number()
    {
        const std::size_t start = _i;
        if (_s[_i] == '-') ++_i;
        while (_i < _s.size() && (std::isdigit(static_cast<unsigned char>(_s[_i])) || _s[_i] == '.' ||
                                  _s[_i] == 'e' || _s[_i] == 'E' || _s[_i] == '+' || _s[_i] == '-'))
            ++_i;
        // The length test comes first so that _i - 1 is not formed for an empty run at position 0.
        return _i > start && std::isdigit(static_cast<unsigned char>(_s[_i - 1]));
    }
    bool value()
    {
        if (_i >= _s.size()) return false;
        const char c = _s[_i];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++_i;
            skip();
            // Empty containers are settled here because the loop below demands an element after
            // the opening bracket and after each comma. That also refuses [1,]: after the comma,
            // value() meets the bracket and fails.
            if (_i < _s.size() && _s[_i] == close) {
                ++_i;
                return true;
            }
            for (;;) {
                skip();
                // Objects and arrays share this loop; an object only adds a quoted key and a colon
                // before each value.
                if (c == '{') {
                    if (_i >= _s.size() || !string()) return false;
                    skip();
                    if (_i >= _s.size() || _s[_i++] != ':') return false;
                    skip();
                }
                if (!value()) return false;
                skip();
                if (_i >= _s.size()) return false;
                if (_s[_i] == ',') {
                    ++_i;
                    continue;
                }
                if (_s[_i] == close) {
                    ++_i;
                    return true;
                }
                return false;
            }
        }
        if (c == '"') return string();
        if (literal("true") || literal("false") || literal("null")) return true;
        return number();
    }

    const std::string& _s;
    std::size_t _i = 0;
};

// Throws instead of handing back null, so nested lookups need no checks of their own. The result
// refers to what find() points at, so the tests keep the described Value in a named variable.
const Value& member(const Value& v, const char* key)
{
    const Value* m = v.find(key);
    if (!m) throw std::runtime_error(std::string("missing key ") + key);
    return *m;
}

TEST(SceneDescription, SampleSceneIsDescribedCompletely)
{
    koru::ref_ptr<koru::Node> scene = korutools::makeSampleScene();
    const Value d = korutools::describeScene(*scene);
    EXPECT_EQ(member(d, "kind").asString(), "koru::Group");
    EXPECT_EQ(member(d, "name").asString(), "sample");

    const Value& animations = member(member(d, "updateCallbacks").asArray().at(0), "animations");
    EXPECT_EQ(member(member(d, "updateCallbacks").asArray().at(0), "kind").asString(),
              "koruAnimation::BasicAnimationManager");
    ASSERT_EQ(animations.asArray().size(), 1u);
    EXPECT_EQ(member(animations.asArray()[0], "name").asString(), "wave");
    // The channel's target and name recur further down: the bone is called "arm" and its second
    // stacked transform "rotateZ".
    const Value& channel = member(animations.asArray()[0], "channels").asArray().at(0);
    EXPECT_EQ(member(channel, "target").asString(), "arm");
    EXPECT_EQ(member(channel, "name").asString(), "rotateZ");

    const Value::Array& children = member(d, "children").asArray();
    // ASSERT rather than EXPECT, since children[0] and children[1] are indexed below.
    ASSERT_EQ(children.size(), 2u);
    const Value& offset = children[0];
    EXPECT_EQ(member(offset, "kind").asString(), "koru::MatrixTransform");
    // Translation sits in the last row, so [3][2] is the offset along Z.
    EXPECT_DOUBLE_EQ(member(offset, "matrix").asArray()[3].asArray()[2].asDouble(), -2.0);

    const Value& geode = member(offset, "children").asArray().at(0);
    EXPECT_EQ(member(geode, "kind").asString(), "koru::Geode");
    const Value& material = member(member(geode, "stateSet"), "attributes").asArray().at(0);
    EXPECT_EQ(member(material, "kind").asString(), "koru::Material");
    // The tolerance also admits 0.8 held as a float, which is about 0.80000001 when widened.
    EXPECT_NEAR(member(material, "diffuse").asArray()[0].asDouble(), 0.8, 1e-6);
    const Value& geometry = member(member(geode, "drawables").asArray().at(0), "geometry");
    EXPECT_EQ(member(member(geometry, "vertices"), "count").asInteger(), 3);
    EXPECT_EQ(member(member(geometry, "normals"), "binding").asString(), "per vertex");
    EXPECT_EQ(member(geometry, "triangles").asInteger(), 1);
    EXPECT_EQ(member(member(geometry, "primitiveSets").asArray().at(0), "mode").asString(), "TRIANGLES");

    const Value& skeleton = children[1];
    EXPECT_EQ(member(skeleton, "kind").asString(), "koruAnimation::Skeleton");
    const Value& arm = member(skeleton, "children").asArray().at(0);
    EXPECT_EQ(member(arm, "kind").asString(), "koruAnimation::Bone");
    const Value& armUpdate = member(arm, "updateCallbacks").asArray().at(0);
    EXPECT_EQ(member(armUpdate, "kind").asString(), "koruAnimation::UpdateBone");
    EXPECT_EQ(member(member(armUpdate, "stackedTransforms").asArray().at(1), "name").asString(), "rotateZ");
    EXPECT_EQ(member(member(arm, "children").asArray().at(0), "name").asString(), "hand");
}

TEST(SceneDescription, SharedNodesAndDeepGraphsStayBounded)
{
    koru::ref_ptr<koru::Group> root = new koru::Group();
    koru::ref_ptr<koru::Group> shared = new koru::Group();
    shared->setName("shared");
    shared->addChild(new koru::Geode());
    // The same group is added twice: the first visit is described in full, the second only marked
    // as shared, without its children.
    root->addChild(shared.get());
    root->addChild(shared.get());
    const Value d = korutools::describeScene(*root);
    const Value::Array& children = member(d, "children").asArray();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].find("shared"), nullptr);
    EXPECT_EQ(member(children[0], "children").asArray().size(), 1u);
    EXPECT_TRUE(member(children[1], "shared").asBool());
    EXPECT_EQ(children[1].find("children"), nullptr);

    koru::ref_ptr<koru::Group> top = new koru::Group();
    koru::Group* last = top.get();
    for (int i = 0; i < 10; ++i) {
        koru::ref_ptr<koru::Group> next = new koru::Group();
        // From here the parent's reference keeps `next` alive; `last` is a plain pointer and
        // relies on that once the loop body ends.
        last->addChild(next.get());
        last = next.get();
    }
    const Value cut = korutools::describeScene(*top, 3);
    const Value* level = &cut;
    // The chain has eleven groups. With a limit of 3 the walk goes from the top at depth 0 to the
    // group at depth 3, which is still present but marked truncated and has no children key.
    for (int i = 0; i < 3; ++i) level = &member(*level, "children").asArray().at(0);
    EXPECT_TRUE(member(*level, "truncated").asBool());
    EXPECT_EQ(level->find("children"), nullptr);
}

TEST(SceneDescription, JsonQuotingKeepsDocumentsValid)
{
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"line\nbreak\ttab\x01", "\"line\\nbreak\\ttab\\u0001\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},           // valid UTF-8 is kept
        {"bad\xff", "\"bad\\u00ff\""},                 // a stray byte
        {"cut\xc3", "\"cut\\u00c3\""},                 // sequence cut off
        {"over\xc0\x80", "\"over\\u00c0\\u0080\""},    // overlong form
        {"sur\xed\xa0\x80", "\"sur\\u00ed\\u00a0\\u0080\""},  // encoded surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(korutools::jsonQuote(c.text), c.quoted);
}

TEST(SceneDescription, JsonOutputIsOneValidDocument)
{
    koru::ref_ptr<koru::Node> scene = korutools::makeSampleScene();
    std::ostringstream json;
    korutools::printJson(json, korutools::describeScene(*scene));
    const std::string text = json.str();
    // Must stop the test on empty text, because back() would be undefined and size() - 1 would
    // wrap around.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The first line break is also the last character, so the document takes exactly one line.
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    EXPECT_TRUE(JsonChecker(text).valid()) << text;

    // Hostile names and numbers that JSON cannot express.
    koru::ref_ptr<koru::MatrixTransform> odd = new koru::MatrixTransform();
    odd->setName("a\"b\\c\n\xff");
    koru::Matrixd m;
    m(0, 0) = std::numeric_limits<double>::quiet_NaN();
    m(1, 1) = std::numeric_limits<double>::infinity();
    odd->setMatrix(m);
    std::ostringstream oddJson;
    korutools::printJson(oddJson, korutools::describeScene(*odd));
    EXPECT_TRUE(JsonChecker(oddJson.str()).valid()) << oddJson.str();
    // The NaN at (0, 0) turns the first row into [null,0,0,0]. The infinity in the second row is
    // covered by the checker, which refuses a bare inf.
    EXPECT_NE(oddJson.str().find("[null,0,0,0]"), std::string::npos) << oddJson.str();
}

TEST(SceneDescription, TreeShowsOneEntryPerLineIndentedByDepth)
{
    koru::ref_ptr<koru::Node> scene = korutools::makeSampleScene();
    std::ostringstream tree;
    korutools::printTree(tree, korutools::describeScene(*scene));
    const std::string text = tree.str();
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(text.rfind("koru::Group \"sample\"\n", 0), 0u) << text;
    // The line break at the front of the pattern pins the indentation: two spaces per level, with
    // a node's properties one level deeper than the node. "offset" at depth 1 has two spaces and
    // its matrix four.
    EXPECT_NE(text.find("\n  koru::MatrixTransform \"offset\"\n    matrix: [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0 0 -2 1]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n    koru::Geode \"triangle\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n      koru::Geometry \"triangle mesh\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("- koru::Material \"red\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("- koruAnimation::BasicAnimationManager\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n      koruAnimation::Bone \"hand\"\n"), std::string::npos) << text;

    // A name with a line break cannot break the layout.
    koru::ref_ptr<koru::Group> g = new koru::Group();
    g->setName("two\nlines");
    std::ostringstream one;
    korutools::printTree(one, korutools::describeScene(*g));
    EXPECT_EQ(one.str(), "koru::Group \"two\\nlines\"\n");
}

}  // namespace
