/*
 * Turns a scene graph into a tree of Value objects and prints that tree as indented text or as
 * JSON. Describer walks the nodes depth first, carrying the accumulated world matrix down and
 * remembering visited nodes, while the describe functions turn state sets, callbacks and geometry
 * into nested values. The printers see only Values and recognise nodes by their keys, so a key
 * renamed on the describing side must be renamed in the printing side too. Both outputs share the
 * scalar formatting and the string quoting.
 */
#include "SceneDescription.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>
#include <sstream>

#include "koru/Array.h"
#include "koru/CameraView.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Group.h"
#include "koru/Image.h"
#include "koru/Light.h"
#include "koru/LightSource.h"
#include "koru/Material.h"
#include "koru/MatrixTransform.h"
#include "koru/PositionAttitudeTransform.h"
#include "koru/PrimitiveSet.h"
#include "koru/StateSet.h"
#include "koru/Transform.h"
#include "koru/Texture.h"
#include "koruAnimation/Animation.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/Channel.h"
#include "koruAnimation/MorphGeometry.h"
#include "koruAnimation/RigGeometry.h"
#include "koruAnimation/StackedTransform.h"
#include "koruAnimation/UpdateMatrixTransform.h"
#include "koruAnimation/VertexInfluence.h"

namespace korutools {

// ---------------------------------------------------------------- Value

Value& Value::set(const std::string& key, Value value)
{
    Object& members = asObject();
    // Members are searched one by one and keep the order in which they were first set, which is
    // the order both printers use. Setting an existing key replaces its value in place, so a key
    // is not duplicated.
    for (Member& m : members) {
        if (m.first == key) {
            m.second = std::move(value);
            return m.second;
        }
    }
    members.emplace_back(key, std::move(value));
    return members.back().second;
}

// Gives null both for a missing key and for a value that is not an object, so callers can probe
// any value without testing its type first. The result points into this value.
const Value* Value::find(std::string_view key) const
{
    if (!isObject()) return nullptr;
    for (const Member& m : asObject())
        if (m.first == key) return &m.second;
    return nullptr;
}

Value& Value::push(Value value)
{
    Array& elements = asArray();
    elements.push_back(std::move(value));
    return elements.back();
}

// ---------------------------------------------------------------- description

namespace {

// The name includes the library, as in "koru::Geode"; the world matrix test compares these
// strings.
std::string kindOf(const koru::Object& object) { return object.getCompoundClassName(); }

Value vec(std::initializer_list<double> values)
{
    Value a = Value::array();
    for (double v : values) a.push(v);
    return a;
}

// Gives four rows of four numbers in m(r, c) order, which the world matrix test reads back the
// same way. Vectors are multiplied from the left here, so a translation appears in the last row.
Value describeMatrix(const koru::Matrixd& m)
{
    Value rows = Value::array();
    for (int r = 0; r < 4; ++r) rows.push(vec({m(r, 0), m(r, 1), m(r, 2), m(r, 3)}));
    return rows;
}

Value describeVec4(const koru::Vec4f& v) { return vec({v[0], v[1], v[2], v[3]}); }

const char* bindingName(koru::Geometry::AttributeBinding b)
{
    switch (b) {
    case koru::Geometry::BIND_OFF: return "off";
    case koru::Geometry::BIND_OVERALL: return "overall";
    case koru::Geometry::BIND_PER_PRIMITIVE_SET: return "per primitive set";
    case koru::Geometry::BIND_PER_PRIMITIVE: return "per primitive";
    case koru::Geometry::BIND_PER_VERTEX: return "per vertex";
    }
    return "unknown";
}

// The table is indexed by the OpenGL primitive value, so its order must stay as it is: mode 4
// gives TRIANGLES. Modes from 10 up have no entry and give "unknown".
const char* primitiveModeName(unsigned mode)
{
    static const char* const names[] = {"POINTS",         "LINES",     "LINE_LOOP", "LINE_STRIP", "TRIANGLES",
                                        "TRIANGLE_STRIP", "TRIANGLE_FAN", "QUADS",  "QUAD_STRIP", "POLYGON"};
    return mode < 10 ? names[mode] : "unknown";
}

// Pads to at least four digits, so 0xDE1 becomes "0x0DE1". Eight digits with the prefix and
// terminator take 11 characters, within the buffer.
std::string hex(unsigned value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "0x%04X", value);
    return buffer;
}

// Null means the mode has no name here; describeModes then prints its number in hex.
const char* modeName(unsigned mode)
{
    switch (mode) {
    case koru::gl::NORMALIZE: return "NORMALIZE";
    case koru::gl::RESCALE_NORMAL: return "RESCALE_NORMAL";
    case koru::gl::LIGHTING: return "LIGHTING";
    case koru::gl::BLEND: return "BLEND";
    case koru::gl::CULL_FACE: return "CULL_FACE";
    case koru::gl::TEXTURE_2D: return "TEXTURE_2D";
    default: return nullptr;
    }
}

std::string modeValueText(unsigned value)
{
    std::string text = (value & koru::StateAttribute::ON) ? "ON" : "OFF";
    if (value & koru::StateAttribute::OVERRIDE) text += "|OVERRIDE";
    if (value & koru::StateAttribute::PROTECTED) text += "|PROTECTED";
    // INHERIT replaces the text instead of adding to it, so this test has to come last. Without
    // it, ON with OVERRIDE gives "ON|OVERRIDE".
    if (value & koru::StateAttribute::INHERIT) text = "INHERIT";
    return text;
}

// Reads the array without a null check, so callers test the pointer first. Only the layout is
// recorded, not the elements.
Value describeArray(const koru::Array* array)
{
    Value a = Value::object();
    a.set("type", array->className());
    a.set("count", array->getNumElements());
    a.set("components", array->getDataSize());
    a.set("precision", array->getDataType() == koru::gl::DOUBLE ? "double" : "float");
    return a;
}

Value describeModes(const koru::StateSet::ModeList& modes)
{
    Value list = Value::array();
    for (const auto& [mode, value] : modes) {
        Value m = Value::object();
        const char* name = modeName(mode);
        m.set("mode", name ? std::string(name) : hex(mode));
        m.set("value", modeValueText(value));
        list.push(std::move(m));
    }
    return list;
}

// The type tests are independent of each other, and an attribute that matches none of them still
// gets its kind and, if it has one, its name. For materials only the front face values are read.
Value describeAttribute(const koru::StateAttribute& attribute)
{
    Value a = Value::object();
    a.set("kind", kindOf(attribute));
    if (!attribute.getName().empty()) a.set("name", attribute.getName());
    if (const auto* material = dynamic_cast<const koru::Material*>(&attribute)) {
        a.set("diffuse", describeVec4(material->getDiffuse(koru::Material::FRONT)));
        a.set("ambient", describeVec4(material->getAmbient(koru::Material::FRONT)));
        a.set("specular", describeVec4(material->getSpecular(koru::Material::FRONT)));
        a.set("emission", describeVec4(material->getEmission(koru::Material::FRONT)));
        a.set("shininess", material->getShininess(koru::Material::FRONT));
    }
    if (const koru::Texture* texture = attribute.asTexture()) {
        // The image count is checked before image 0 is asked for. Further images of the same
        // texture are not described.
        const koru::Image* image = texture->getNumImages() > 0 ? texture->getImage(0u) : nullptr;
        if (image) {
            Value img = Value::object();
            img.set("file", image->getFileName());
            img.set("size", vec({static_cast<double>(image->s()), static_cast<double>(image->t())}));
            img.set("translucent", image->isImageTranslucent());
            a.set("image", std::move(img));
        } else {
            // A texture without an image still gets the key, with a null value, so it can be told
            // apart from an attribute that is no texture.
            a.set("image", Value());
        }
    }
    if (const auto* light = dynamic_cast<const koru::Light*>(&attribute)) {
        a.set("lightNum", light->getLightNum());
        a.set("diffuse", describeVec4(light->getDiffuse()));
        a.set("position", describeVec4(light->getPosition()));
        a.set("spotCutoff", light->getSpotCutoff());
    }
    return a;
}

Value describeStateSet(const koru::StateSet& ss)
{
    Value s = Value::object();
    if (!ss.getModeList().empty()) s.set("modes", describeModes(ss.getModeList()));
    if (!ss.getAttributeList().empty()) {
        Value attributes = Value::array();
        for (const auto& entry : ss.getAttributeList())
            if (entry.second.first) attributes.push(describeAttribute(*entry.second.first));
        // The key is written whenever the attribute list has entries, while null attributes in it
        // are skipped.
        s.set("attributes", std::move(attributes));
    }
    Value units = Value::array();
    // The two per-unit lists can differ in length, so the loop runs to the longer one and checks
    // each list before indexing it. With one mode list and three attribute lists, units 0 to 2 are
    // visited and modes are read for unit 0 only.
    const unsigned numUnits = std::max(ss.getNumTextureAttributeLists(), ss.getNumTextureModeLists());
    for (unsigned unit = 0; unit < numUnits; ++unit) {
        Value u = Value::object();
        u.set("unit", unit);
        if (unit < ss.getNumTextureModeLists() && !ss.getTextureModeList()[unit].empty())
            u.set("modes", describeModes(ss.getTextureModeList()[unit]));
        if (unit < ss.getNumTextureAttributeLists()) {
            Value attributes = Value::array();
            for (const auto& entry : ss.getTextureAttributeList()[unit])
                if (entry.second.first) attributes.push(describeAttribute(*entry.second.first));
            if (!attributes.asArray().empty()) u.set("attributes", std::move(attributes));
        }
        // The unit number is always set, so a size of one means that nothing else was found and
        // the unit is left out.
        if (u.asObject().size() > 1) units.push(std::move(u));
    }
    if (!units.asArray().empty()) s.set("textures", std::move(units));
    if (ss.getRenderingHint() != koru::StateSet::DEFAULT_BIN)
        s.set("renderingHint", ss.getRenderingHint() == koru::StateSet::TRANSPARENT_BIN ? "transparent" : "opaque");
    return s;
}

// The manager is needed as well as the animation, because playing state and unlinked channels are
// kept there and not in the animation.
Value describeAnimation(const koruAnimation::Animation& animation, const koruAnimation::BasicAnimationManager& manager)
{
    Value a = Value::object();
    a.set("name", animation.getName());
    a.set("duration", animation.getDuration());
    a.set("playing", manager.isPlaying(&animation));
    const auto& unlinked = manager.getUnlinkedChannels();
    Value channels = Value::array();
    for (const auto& channel : animation.getChannels()) {
        if (!channel) continue;
        Value c = Value::object();
        c.set("name", channel->getName());
        c.set("target", channel->getTargetName());
        // These are the start and end times of the channel, not its list of keys; the number of
        // keys follows separately.
        c.set("keys", vec({channel->getStartTime(), channel->getEndTime()}));
        const koruAnimation::KeyframeContainer* keys =
            channel->getSampler() ? channel->getSampler()->getKeyframeContainer() : nullptr;
        // A channel without a sampler, or whose sampler has no keyframe container, counts as
        // having zero keys.
        c.set("keyCount", keys ? keys->size() : 0u);
        // Bound once the manager has linked its channels (on the first update).
        bool bound = !manager.needToLink();
        // Once linking has run, a channel found in the manager's unlinked list had no target, so
        // it is reported as not bound.
        for (const auto& u : unlinked)
            if (u.get() == channel.get()) bound = false;
        c.set("bound", bound);
        channels.push(std::move(c));
    }
    a.set("channels", std::move(channels));
    return a;
}

// Describes this one callback only; describeCallbacks follows the nested chain. An animation
// manager adds its animations, and a matrix update callback adds its stacked elements in their
// stored order, which matters because transforms do not commute.
Value describeCallback(const koru::Callback& callback)
{
    Value c = Value::object();
    c.set("kind", kindOf(callback));
    if (!callback.getName().empty()) c.set("name", callback.getName());
    if (const auto* manager = dynamic_cast<const koruAnimation::BasicAnimationManager*>(&callback)) {
        Value animations = Value::array();
        for (const auto& animation : manager->getAnimationList())
            if (animation) animations.push(describeAnimation(*animation, *manager));
        c.set("animations", std::move(animations));
    }
    if (const auto* umt = dynamic_cast<const koruAnimation::UpdateMatrixTransform*>(&callback)) {
        Value elements = Value::array();
        for (const auto& element : umt->getStackedTransforms()) {
            if (!element) continue;
            Value e = Value::object();
            e.set("kind", kindOf(*element));
            e.set("name", element->getName());
            elements.push(std::move(e));
        }
        c.set("stackedTransforms", std::move(elements));
    }
    return c;
}

Value describeCallbacks(const koru::Callback* callback)
{
    Value list = Value::array();
    // The chain cannot loop (addNestedCallback refuses that), but a bound
    // keeps a hand-made loop from running forever.
    for (unsigned n = 0; callback && n < 1024; ++n, callback = callback->getNestedCallback())
        list.push(describeCallback(*callback));
    return list;
}

// Records array layouts, bindings and counts, not the vertex data itself. The vertices key is
// always present and null without an array, while normals, colors and texture coordinates are left
// out when missing. Rigged and morphed geometry add their own keys at the end.
Value describeGeometryData(const koru::Geometry& geometry)
{
    Value g = Value::object();
    const koru::Array* vertices = geometry.getVertexArray();
    g.set("vertices", vertices ? describeArray(vertices) : Value());
    if (const koru::Array* normals = geometry.getNormalArray()) {
        Value n = describeArray(normals);
        n.set("binding", bindingName(geometry.getNormalBinding()));
        g.set("normals", std::move(n));
    }
    if (const koru::Array* colors = geometry.getColorArray()) {
        Value c = describeArray(colors);
        c.set("binding", bindingName(geometry.getColorBinding()));
        g.set("colors", std::move(c));
    }
    Value texCoords = Value::array();
    for (unsigned unit = 0; unit < geometry.getNumTexCoordArrays(); ++unit) {
        if (const koru::Array* tc = geometry.getTexCoordArray(unit)) {
            Value t = describeArray(tc);
            // Units without an array are skipped, so the position in the list need not be the unit
            // number. With arrays on units 0 and 2, the second entry carries unit 2.
            t.set("unit", unit);
            texCoords.push(std::move(t));
        }
    }
    if (!texCoords.asArray().empty()) g.set("texCoords", std::move(texCoords));
    Value primitives = Value::array();
    for (unsigned i = 0; i < geometry.getNumPrimitiveSets(); ++i) {
        const koru::PrimitiveSet* ps = geometry.getPrimitiveSet(i);
        if (!ps) continue;
        Value p = Value::object();
        p.set("kind", ps->className());
        p.set("mode", primitiveModeName(ps->getMode()));
        p.set("indices", ps->getNumIndices());
        primitives.push(std::move(p));
    }
    g.set("primitiveSets", std::move(primitives));
    g.set("triangles", geometry.getNumTriangles());
    if (const auto* rig = dynamic_cast<const koruAnimation::RigGeometry*>(&geometry)) {
        Value influences = Value::array();
        if (const koruAnimation::VertexInfluenceMap* map = rig->getInfluenceMap()) {
            // The map goes from bone name to that bone's influence, and only the size of each
            // influence is reported.
            for (const auto& [bone, influence] : *map) {
                Value b = Value::object();
                b.set("bone", bone);
                b.set("vertices", influence.size());
                influences.push(std::move(b));
            }
        }
        g.set("influences", std::move(influences));
        g.set("hasSource", rig->getSourceGeometry() != nullptr);
    }
    if (const auto* morph = dynamic_cast<const koruAnimation::MorphGeometry*>(&geometry)) {
        Value targets = Value::array();
        for (unsigned i = 0; i < morph->getNumMorphTargets(); ++i) {
            Value t = Value::object();
            const koru::Geometry* target = morph->getMorphTarget(i);
            // A missing target keeps its place with an empty name, so that positions in the list
            // still match the morph target indices and their weights.
            t.set("name", target ? target->getName() : std::string());
            t.set("weight", morph->getWeight(i));
            targets.push(std::move(t));
        }
        g.set("morphTargets", std::move(targets));
    }
    return g;
}

// Multiplies each vertex by the accumulated matrix in double precision. In the sample scene,
// vertex (1, 0, 0) under the (0, 0, -2) translation becomes (1, 0, -2). Vertex arrays other than
// Vec3Array and Vec3dArray, and a missing array, give an empty list.
Value describeWorldVertices(const koru::Geometry& geometry, const koru::Matrixd& world)
{
    Value list = Value::array();
    const auto push = [&](const koru::Vec3d& v) {
        const koru::Vec3d w = v * world;
        list.push(vec({w[0], w[1], w[2]}));
    };
    const koru::Array* array = geometry.getVertexArray();
    if (const auto* f = dynamic_cast<const koru::Vec3Array*>(array)) {
        for (const koru::Vec3f& v : *f) push(koru::Vec3d(v));
    } else if (const auto* d = dynamic_cast<const koru::Vec3dArray*>(array)) {
        for (const koru::Vec3d& v : *d) push(v);
    }
    return list;
}

// Holds the state of one walk: the options and the nodes met so far. Use a new object for each
// description, because nodes left in the set by an earlier walk would come out as shared.
class Describer {
public:
    explicit Describer(const DescribeOptions& options) : _options(options) {}

    // `parentWorld` is the accumulated matrix of the nodes above.
    Value describe(const koru::Node& node, unsigned depth, const koru::Matrixd& parentWorld = koru::Matrixd())
    {
        Value d = Value::object();
        d.set("kind", kindOf(node));
        d.set("name", node.getName());
        // A node met again gets only its kind, name and this mark, which also ends the recursion
        // if the graph has a cycle. A node reached through two parents is therefore described
        // once, with the world matrix of the first path.
        if (!_seen.insert(&node).second) {
            d.set("shared", true);
            return d;
        }
        // The root has depth 0, so a limit of 1 describes the root in full and gives its children
        // only a kind, a name and this mark. A limit of 0 cuts the root itself.
        if (depth >= _options.maxDepth) {
            d.set("truncated", true);
            return d;
        }
        // The parent's matrix goes in and the node's own result comes back in the same variable.
        // It is computed even when the world option is off, since the children and the world
        // vertices also depend on it. Nodes that are no transform pass the parent's matrix on
        // unchanged.
        koru::Matrixd world = parentWorld;
        if (const koru::Transform* transform = node.asTransform()) transform->computeLocalToWorldMatrix(world, nullptr);
        if (_options.world) d.set("world", describeMatrix(world));

        if (const koru::MatrixTransform* mt = node.asMatrixTransform()) {
            d.set("matrix", describeMatrix(mt->getMatrix()));
            // Bones are tested inside this branch because they are matrix transforms too, and so
            // show both matrices.
            if (const auto* bone = dynamic_cast<const koruAnimation::Bone*>(&node))
                d.set("invBindMatrix", describeMatrix(bone->getInvBindMatrixInSkeletonSpace()));
        } else if (const koru::PositionAttitudeTransform* pat = node.asPositionAttitudeTransform()) {
            const koru::Vec3d& p = pat->getPosition();
            const koru::Quat& q = pat->getAttitude();
            const koru::Vec3d& s = pat->getScale();
            const koru::Vec3d& pv = pat->getPivotPoint();
            d.set("position", vec({p[0], p[1], p[2]}));
            // The quaternion is written in x, y, z, w order, with the scalar part last.
            d.set("attitude", vec({q.x(), q.y(), q.z(), q.w()}));
            d.set("scale", vec({s[0], s[1], s[2]}));
            d.set("pivot", vec({pv[0], pv[1], pv[2]}));
        } else if (const auto* camera = dynamic_cast<const koru::CameraView*>(&node)) {
            d.set("matrix", describeMatrix(camera->getMatrix()));
            d.set("fieldOfView", camera->getFieldOfView());
            d.set("focalLength", camera->getFocalLength());
        }
        if (const auto* lightSource = dynamic_cast<const koru::LightSource*>(&node)) {
            if (const koru::Light* light = lightSource->getLight()) d.set("light", describeAttribute(*light));
        }
        // Geometry is reached through the same recursion as other nodes, as a drawable of a geode,
        // so a geometry used by two geodes is also described only once.
        if (const koru::Geometry* geometry = node.asGeometry()) {
            d.set("geometry", describeGeometryData(*geometry));
            if (_options.worldVertices) d.set("world_vertices", describeWorldVertices(*geometry, world));
        }
        if (const koru::StateSet* ss = node.getStateSet()) d.set("stateSet", describeStateSet(*ss));
        if (const koru::NodeCallback* cb = node.getUpdateCallback()) d.set("updateCallbacks", describeCallbacks(cb));

        // Drawables count as one level deeper, like children, and take the geode's world matrix.
        if (const koru::Geode* geode = node.asGeode()) {
            Value drawables = Value::array();
            for (unsigned i = 0; i < geode->getNumDrawables(); ++i)
                if (const koru::Drawable* drawable = geode->getDrawable(i))
                    drawables.push(describe(*drawable, depth + 1, world));
            d.set("drawables", std::move(drawables));
        }
        if (const koru::Group* group = node.asGroup()) {
            Value children = Value::array();
            for (unsigned i = 0; i < group->getNumChildren(); ++i)
                if (const koru::Node* child = group->getChild(i)) children.push(describe(*child, depth + 1, world));
            d.set("children", std::move(children));
        }
        return d;
    }

private:
    DescribeOptions _options;
    // Nodes are told apart by address and are not owned, so the graph has to stay alive and
    // unchanged during the walk.
    std::set<const koru::Node*> _seen;
};

// ---------------------------------------------------------------- printing

std::string numberText(double v, bool json)
{
    // JSON has no notation for NaN or infinity, so they become null there; the text tree names
    // them.
    if (!std::isfinite(v)) return json ? "null" : (std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf"));
    if (v == 0.0) return "0";  // also -0
    char buffer[32];
    // Nine significant digits are enough to restore a float exactly, while the tree favours short
    // numbers. The float 0.1 widened to double gives 0.100000001 in JSON and 0.1 in the tree.
    std::snprintf(buffer, sizeof(buffer), json ? "%.9g" : "%.6g", v);
    return buffer;
}

// Expects a scalar: whatever is not null, bool, integer or double is read as a string. Integers
// skip numberText, so 1234567 keeps its digits where a double would print as 1.23457e+06 in the
// tree.
std::string scalarText(const Value& v, bool json)
{
    if (v.isNull()) return json ? "null" : "-";
    if (v.isBool()) return v.asBool() ? "true" : "false";
    if (v.isInteger()) return std::to_string(v.asInteger());
    if (v.isDouble()) return numberText(v.asDouble(), json);
    return json ? jsonQuote(v.asString()) : v.asString();
}

// Looks only at two keys, which a named material has as well. It is therefore applied just to the
// root and to entries of children and drawables.
bool isNodeDescription(const Value& v)
{
    const Value* kind = v.find("kind");
    const Value* name = v.find("name");
    return kind && name && kind->isString() && name->isString();
}

bool allScalars(const Value::Array& a)
{
    for (const Value& e : a)
        if (!e.isScalar()) return false;
    return true;
}

// Arrays of scalars or of short scalar arrays (matrix rows) fit on one line.
bool isInlineArray(const Value& v)
{
    if (!v.isArray()) return false;
    // Nesting stops at one inner level: a matrix passes, a list containing an object does not. An
    // empty array passes too and prints as [].
    for (const Value& e : v.asArray())
        if (!e.isScalar() && !(e.isArray() && allScalars(e.asArray()))) return false;
    return true;
}

// Strings are quoted in the text tree as well, so that a space inside a string cannot be taken for
// the gap between two elements.
std::string inlineScalar(const Value& v) { return v.isString() ? jsonQuote(v.asString()) : scalarText(v, false); }

// Elements are separated by spaces and inner arrays by bars, so two rows print as [1 0 | 0 1].
// Inner elements are treated as scalars; printValue makes sure of that with isInlineArray before
// calling.
std::string inlineText(const Value& v)
{
    if (v.isScalar()) return inlineScalar(v);
    std::string text = "[";
    bool first = true;
    for (const Value& e : v.asArray()) {
        if (!first) text += e.isArray() ? " | " : " ";
        if (e.isArray()) {
            for (std::size_t i = 0; i < e.asArray().size(); ++i) text += (i ? " " : "") + inlineScalar(e.asArray()[i]);
        } else {
            text += inlineScalar(e);
        }
        first = false;
    }
    return text + "]";
}

void indent(std::ostream& out, unsigned level)
{
    for (unsigned i = 0; i < level; ++i) out << "  ";
}

// Heading of an object: its kind and name when it has them.
std::string heading(const Value& object, std::size_t index)
{
    const Value* kind = object.find("kind");
    const Value* name = object.find("name");
    std::string text;
    if (kind && kind->isString()) text = kind->asString();
    if (name && name->isString()) text += (text.empty() ? "" : " ") + jsonQuote(name->asString());
    // Objects with neither key, such as the entries of a mode list, are headed by their position.
    // An empty name still counts as a name and prints as "".
    return text.empty() ? std::to_string(index) : text;
}

bool isHeadingKey(const std::string& key) { return key == "kind" || key == "name"; }

// Declared ahead because printNode, printValue and printFields call one another.
void printFields(std::ostream& out, const Value& object, unsigned level, bool headingShown);

// Callers have checked for a kind and a name, so the index passed to heading is never shown. The
// shared and truncated marks become words on the heading line, and printFields leaves out those
// keys.
void printNode(std::ostream& out, const Value& node, unsigned level)
{
    indent(out, level);
    out << heading(node, 0);
    if (const Value* shared = node.find("shared"); shared && shared->isBool() && shared->asBool())
        out << " (shared, described above)";
    if (const Value* cut = node.find("truncated"); cut && cut->isBool() && cut->asBool())
        out << " (deeper levels not shown)";
    out << '\n';
    printFields(out, node, level + 1, true);
}

void printValue(std::ostream& out, const std::string& key, const Value& v, unsigned level)
{
    indent(out, level);
    // This covers empty lists, so a geometry without primitive sets gets a single line and no
    // dangling heading.
    if (v.isScalar() || isInlineArray(v)) {
        out << key << ": " << inlineText(v) << '\n';
        return;
    }
    out << key << ":\n";
    if (v.isObject()) {
        printFields(out, v, level + 1, false);
        return;
    }
    std::size_t index = 0;
    for (const Value& e : v.asArray()) {
        if (e.isObject()) {
            indent(out, level + 1);
            out << "- " << heading(e, index) << '\n';
            // Two levels down puts the fields under the heading text, past the dash. The heading
            // already shows kind and name, so they are not repeated.
            printFields(out, e, level + 2, true);
        } else {
            // An element that is no object has no heading, so its position serves as its key.
            printValue(out, std::to_string(index), e, level + 1);
        }
        ++index;
    }
}

void printFields(std::ostream& out, const Value& object, unsigned level, bool headingShown)
{
    for (const auto& [key, value] : object.asObject()) {
        // Only string values are skipped, because heading shows nothing else. Objects printed
        // under a key, such as a light, have no heading of their own and list kind and name as
        // ordinary fields.
        if (headingShown && isHeadingKey(key) && value.isString()) continue;
        if (key == "shared" || key == "truncated") continue;
        // Child nodes are printed straight at this level without a line for the key, so the
        // indentation alone shows the hierarchy. Entries without a string kind and name are passed
        // over.
        if ((key == "children" || key == "drawables") && value.isArray()) {
            for (const Value& child : value.asArray())
                if (isNodeDescription(child)) printNode(out, child, level);
            continue;
        }
        printValue(out, key, value, level);
    }
}

// Recurses through arrays and objects and writes no whitespace between tokens. Object members come
// out in the order they were set.
void writeJson(std::ostream& out, const Value& v)
{
    if (v.isArray()) {
        out << '[';
        bool first = true;
        for (const Value& e : v.asArray()) {
            if (!first) out << ',';
            writeJson(out, e);
            first = false;
        }
        out << ']';
    } else if (v.isObject()) {
        out << '{';
        bool first = true;
        for (const auto& [key, value] : v.asObject()) {
            if (!first) out << ',';
            out << jsonQuote(key) << ':';
            writeJson(out, value);
            first = false;
        }
        out << '}';
    } else {
        out << scalarText(v, true);
    }
}

// Length of the valid UTF-8 sequence at s[i], 0 if the bytes there are not one.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    unsigned minimum = 0;
    unsigned cp = 0;
    // The lead byte gives the length, the first payload bits and the smallest code point that
    // needs this length. C0 and C1 are left out because they could only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; minimum = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; minimum = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; minimum = 0x10000; }
    else return 0;
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, which is at
        // least 0x800, so the length is 3.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms, values above the Unicode range and surrogates. E0 80 80, for
    // example, decodes to 0, below the 0x800 minimum.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

// Used for JSON and for strings in the text tree. The result is valid UTF-8 for any input bytes,
// because bytes that do not form a valid sequence are written as escapes.
std::string jsonQuote(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        // A valid sequence is copied whole and unescaped, so names outside ASCII stay readable.
        if (const std::size_t n = utf8SequenceLength(text, i)) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
            out += buffer;
            ++i;
        }
    }
    return out + "\"";
}

// Shorthand that sets only the depth limit and leaves the other options at their defaults.
Value describeScene(const koru::Node& root, unsigned maxDepth)
{
    DescribeOptions options;
    options.maxDepth = maxDepth;
    return describeScene(root, options);
}

// Each call makes its own Describer, so the record of nodes already met starts empty.
Value describeScene(const koru::Node& root, const DescribeOptions& options)
{
    return Describer(options).describe(root, 0);
}

// Accepts more than node descriptions: another object is printed as plain fields from the left
// margin, and other values go on one line.
void printTree(std::ostream& out, const Value& description)
{
    if (isNodeDescription(description)) printNode(out, description, 0);
    else if (description.isObject()) printFields(out, description, 0, false);
    else out << inlineText(description) << '\n';
}

void printJson(std::ostream& out, const Value& description)
{
    // Line breaks inside strings are escaped, so the whole description is one line of output,
    // ended by the newline below.
    writeJson(out, description);
    out << '\n';
}

}  // namespace korutools
