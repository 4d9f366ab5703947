#pragma once
// A scene graph described as a tree of plain values (objects, arrays, text,
// numbers), printed either as an indented tree for people or as one JSON
// document for programs. Both forms come from the same description, so they
// always say the same thing.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace koru {
class Node;
}

namespace korutools {

class Value {
public:
    using Array = std::vector<Value>;
    using Member = std::pair<std::string, Value>;
    using Object = std::vector<Member>;  // keys in insertion order

    Value() = default;  // null
    Value(bool b) : _v(b) {}
    Value(int i) : _v(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : _v(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : _v(i) {}
    Value(std::size_t i) : _v(static_cast<std::int64_t>(i)) {}
    Value(double d) : _v(d) {}
    Value(float f) : _v(static_cast<double>(f)) {}
    Value(const char* s) : _v(std::string(s ? s : "")) {}
    Value(std::string s) : _v(std::move(s)) {}
    Value(Array a) : _v(std::move(a)) {}
    Value(Object o) : _v(std::move(o)) {}

    static Value object() { return Value(Object{}); }
    static Value array() { return Value(Array{}); }

    bool isNull() const { return std::holds_alternative<std::monostate>(_v); }
    bool isBool() const { return std::holds_alternative<bool>(_v); }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(_v); }
    bool isDouble() const { return std::holds_alternative<double>(_v); }
    bool isString() const { return std::holds_alternative<std::string>(_v); }
    bool isArray() const { return std::holds_alternative<Array>(_v); }
    bool isObject() const { return std::holds_alternative<Object>(_v); }
    bool isScalar() const { return !isArray() && !isObject(); }

    bool asBool() const { return std::get<bool>(_v); }
    std::int64_t asInteger() const { return std::get<std::int64_t>(_v); }
    double asDouble() const { return isInteger() ? static_cast<double>(asInteger()) : std::get<double>(_v); }
    const std::string& asString() const { return std::get<std::string>(_v); }
    const Array& asArray() const { return std::get<Array>(_v); }
    Array& asArray() { return std::get<Array>(_v); }
    const Object& asObject() const { return std::get<Object>(_v); }
    Object& asObject() { return std::get<Object>(_v); }

    // Object members: set appends (or replaces) a key; find gives nullptr
    // when the key is absent or this is not an object.
    Value& set(const std::string& key, Value value);
    const Value* find(std::string_view key) const;
    // Arrays: appends an element.
    Value& push(Value value);

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object> _v;
};

// Description of a scene graph: one object per node with "kind" (library and
// class), "name", the node's own data ("matrix", "geometry", "stateSet",
// "updateCallbacks", ...) and its "children" / "drawables". A node met a
// second time (shared in the graph) is described only by kind, name and
// "shared": true; nesting deeper than maxDepth is cut with "truncated": true.
Value describeScene(const koru::Node& root, unsigned maxDepth = 256);

// What describeScene adds beyond each node's own data.
struct DescribeOptions {
    unsigned maxDepth = 256;
    // Every node gets "world": the product of the local matrices of the
    // transforms from the root down to and including the node (row vectors,
    // as "matrix" is printed).
    bool world = false;
    // Every geometry gets "world_vertices": each vertex position multiplied
    // by the world matrix of the geometry.
    bool worldVertices = false;
};
Value describeScene(const koru::Node& root, const DescribeOptions& options);

// The description as an indented tree, two spaces per level.
void printTree(std::ostream& out, const Value& description);
// The description as one JSON document followed by a newline.
void printJson(std::ostream& out, const Value& description);

// A JSON string literal (with quotes) for a text; bytes that are not valid
// UTF-8 are written as the code points of the same value.
std::string jsonQuote(std::string_view text);

}  // namespace korutools
