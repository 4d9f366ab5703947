/*
 * Keeps rendering state as keyed lists of modes and attributes, one pair of lists for global state
 * and another pair for each texture unit, together with a rendering hint and render bin details.
 * The attribute setters send texture attributes to the unit lists and other attributes to the
 * global list, whichever setter was called. A missing entry means INHERIT, so setting INHERIT
 * erases instead of storing. Merging lays a child's state over this one under the OVERRIDE and
 * PROTECTED bits, and comparison gives a three-way order over the same data.
 */
#include "koru/StateSet.h"

#include <functional>

#include "koru/Texture.h"

namespace koru {

namespace {

using AttributeList = StateSet::AttributeList;
using ModeList = StateSet::ModeList;

// With contents set, two distinct attribute objects holding equal values count as equal; without
// it they must be the same object. The override bits are compared last for each entry.
int compareAttributeLists(const AttributeList& a, const AttributeList& b, bool contents) {
    // Settling the size first is also what lets the loop advance ib without testing it against its
    // own end.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end(); ++ia, ++ib) {
        if (ia->first != ib->first) return ia->first < ib->first ? -1 : 1;
        const StateAttribute* x = ia->second.first.get();
        const StateAttribute* y = ib->second.first.get();
        if (x != y) {
            if (contents && x && y) {
                int r = x->compare(*y);
                if (r) return r;
            } else {
                // std::less gives a consistent order for unrelated pointers, which the built-in <
                // does not promise. This order depends on addresses, so it can differ between
                // runs. A null on either side lands here too, as compare() needs two objects.
                return std::less<const StateAttribute*>()(x, y) ? -1 : 1;
            }
        }
        if (ia->second.second != ib->second.second) return ia->second.second < ib->second.second ? -1 : 1;
    }
    return 0;
}

int compareModeLists(const ModeList& a, const ModeList& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end(); ++ia, ++ib) {
        if (ia->first != ib->first) return ia->first < ib->first ? -1 : 1;
        if (ia->second != ib->second) return ia->second < ib->second ? -1 : 1;
    }
    return 0;
}

// Per-unit lists compare as if both had the same number of units, missing
// units being empty, so that a unit slot left empty changes nothing.
template <class List, class Compare>
int compareUnitLists(const std::vector<List>& a, const std::vector<List>& b, Compare cmp) {
    // A shared named object lets the conditional expressions below bind references to existing
    // lists without copying them. For sizes 3 and 1, units 1 and 2 of the longer side are compared
    // with this.
    static const List empty;
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t u = 0; u < n; ++u) {
        const List& x = u < a.size() ? a[u] : empty;
        const List& y = u < b.size() ? b[u] : empty;
        int r = cmp(x, y);
        if (r) return r;
    }
    return 0;
}

// Here lhs is the parent and rhs the child, and valueOf fetches the flag bits from either kind of
// entry. The child normally wins. A parent value of ON|OVERRIDE (3) stands against a child's ON
// (1), but gives way to ON|PROTECTED (5). An entry that is replaced takes the child's bits along
// with its value.
template <class Map>
void mergeInto(Map& lhs, const Map& rhs, std::function<unsigned(const typename Map::mapped_type&)> valueOf) {
    for (const auto& [key, value] : rhs) {
        auto it = lhs.find(key);
        if (it == lhs.end()) {
            lhs.insert({key, value});
        } else {
            bool lhsOverrides = (valueOf(it->second) & StateAttribute::OVERRIDE) != 0;
            bool rhsProtected = (valueOf(value) & StateAttribute::PROTECTED) != 0;
            if (!lhsOverrides || rhsProtected) it->second = value;
        }
    }
}

// Textures and other attributes obey separate copy flags, so a state set can be cloned while its
// textures stay shared. Without the matching flag the original pointer is returned and both sets
// refer to one object, where a change made through one shows in the other.
StateAttribute* copyAttribute(StateAttribute* a, const CopyOp& copyop) {
    if (!a) return nullptr;
    bool deep = a->asTexture() ? copyop.has(CopyOp::DEEP_COPY_TEXTURES) : copyop.has(CopyOp::DEEP_COPY_STATEATTRIBUTES);
    return deep ? koru::clone(a, copyop) : a;
}

StateSet::AttributeList copyAttributes(const StateSet::AttributeList& src, const CopyOp& copyop) {
    StateSet::AttributeList out;
    for (const auto& [key, pair] : src) {
        // Held in a ref_ptr at once, because a fresh clone starts with a count of 0 and needs an
        // owner. Entries without an attribute are dropped from the copy.
        ref_ptr<StateAttribute> a = copyAttribute(pair.first.get(), copyop);
        if (a) out[key] = {a, pair.second};
    }
    return out;
}

} // namespace

// Modes and bin settings are copied by value; only attributes depend on copyop.
StateSet::StateSet(const StateSet& ss, const CopyOp& copyop)
    : Object(ss, copyop), _modeList(ss._modeList), _textureModeList(ss._textureModeList),
      _renderingHint(ss._renderingHint), _binMode(ss._binMode), _binNumber(ss._binNumber), _binName(ss._binName) {
    _attributeList = copyAttributes(ss._attributeList, copyop);
    // Pushes a list even for an empty unit, since the position in the vector is the unit number.
    for (const AttributeList& list : ss._textureAttributeList) _textureAttributeList.push_back(copyAttributes(list, copyop));
}

int StateSet::compare(const StateSet& rhs, bool compareAttributeContents) const {
    if (this == &rhs) return 0;
    int r = compareAttributeLists(_attributeList, rhs._attributeList, compareAttributeContents);
    if (r) return r;
    r = compareUnitLists(_textureAttributeList, rhs._textureAttributeList,
                         [compareAttributeContents](const AttributeList& a, const AttributeList& b) {
                             return compareAttributeLists(a, b, compareAttributeContents);
                         });
    if (r) return r;
    r = compareModeLists(_modeList, rhs._modeList);
    if (r) return r;
    r = compareUnitLists(_textureModeList, rhs._textureModeList, compareModeLists);
    if (r) return r;
    if (_renderingHint != rhs._renderingHint) return _renderingHint < rhs._renderingHint ? -1 : 1;
    if (_binMode != rhs._binMode) return _binMode < rhs._binMode ? -1 : 1;
    // While the bin is inherited its number and name have no effect, so leftovers there must not
    // make two sets differ.
    if (_binMode != INHERIT_RENDERBIN_DETAILS) {
        if (_binNumber != rhs._binNumber) return _binNumber < rhs._binNumber ? -1 : 1;
        if (_binName != rhs._binName) return _binName < rhs._binName ? -1 : 1;
    }
    return 0;
}

bool StateSet::empty() const {
    // Built once, on the first call, and kept for later ones. Comparing with it instead of testing
    // the list sizes means that unit slots left behind with nothing in them still count as empty.
    static const ref_ptr<StateSet> blank = new StateSet;
    return compare(*blank) == 0;
}

void StateSet::clear() {
    _modeList.clear();
    _attributeList.clear();
    _textureModeList.clear();
    _textureAttributeList.clear();
    setRenderBinToInherit();
    _renderingHint = DEFAULT_BIN;
}

// This set plays the parent and rhs the child. Attributes taken over from rhs are shared with it,
// not cloned.
void StateSet::merge(const StateSet& rhs) {
    auto modeValue = [](const StateAttribute::GLModeValue& v) { return static_cast<unsigned>(v); };
    auto attrValue = [](const RefAttributePair& p) { return static_cast<unsigned>(p.second); };
    mergeInto<ModeList>(_modeList, rhs._modeList, modeValue);
    mergeInto<AttributeList>(_attributeList, rhs._attributeList, attrValue);
    // The unit lists must reach the size of rhs before the loop indexes them; units that only this
    // set has are left untouched.
    if (_textureModeList.size() < rhs._textureModeList.size()) _textureModeList.resize(rhs._textureModeList.size());
    for (std::size_t u = 0; u < rhs._textureModeList.size(); ++u)
        mergeInto<ModeList>(_textureModeList[u], rhs._textureModeList[u], modeValue);
    if (_textureAttributeList.size() < rhs._textureAttributeList.size())
        _textureAttributeList.resize(rhs._textureAttributeList.size());
    for (std::size_t u = 0; u < rhs._textureAttributeList.size(); ++u)
        mergeInto<AttributeList>(_textureAttributeList[u], rhs._textureAttributeList[u], attrValue);
    // The default hint and the inherit mode mean that rhs has no opinion, so they leave the values
    // here in place. Bin mode, number and name move together, as they describe a single choice.
    if (rhs._renderingHint != DEFAULT_BIN) _renderingHint = rhs._renderingHint;
    if (rhs._binMode != INHERIT_RENDERBIN_DETAILS) {
        _binMode = rhs._binMode;
        _binNumber = rhs._binNumber;
        _binName = rhs._binName;
    }
}

void StateSet::setMode(StateAttribute::GLMode mode, StateAttribute::GLModeValue value) {
    // Tests the bit, not the whole value, so ON|INHERIT (9) erases the entry as well.
    if (value & StateAttribute::INHERIT) _modeList.erase(mode);
    else _modeList[mode] = value;
}

void StateSet::removeMode(StateAttribute::GLMode mode) { _modeList.erase(mode); }

StateAttribute::GLModeValue StateSet::getMode(StateAttribute::GLMode mode) const {
    auto it = _modeList.find(mode);
    // An unset mode reports INHERIT, which keeps it apart from one explicitly set to OFF.
    return it == _modeList.end() ? StateAttribute::INHERIT : it->second;
}

void StateSet::setAttribute(StateAttribute* attribute, StateAttribute::OverrideValue value) {
    if (!attribute) return;
    if (attribute->isTextureAttribute()) {
        // Unit 0 is the default for texture attributes. setTextureAttribute() hands non-texture
        // attributes back to this method, and since the two test opposite conditions the calls
        // cannot bounce between them.
        setTextureAttribute(0, attribute, value);
        return;
    }
    if (value & StateAttribute::INHERIT) {
        removeAttribute(attribute->getType(), attribute->getMember());
        return;
    }
    // An attribute with the same type and member is replaced, and two lights with different
    // members coexist. The mask keeps only the ON, OVERRIDE and PROTECTED bits.
    _attributeList[attribute->getTypeMemberPair()] = {attribute, value & (StateAttribute::OVERRIDE | StateAttribute::PROTECTED | StateAttribute::ON)};
}

void StateSet::setAttributeAndModes(StateAttribute* attribute, StateAttribute::GLModeValue value) {
    if (!attribute) return;
    if (attribute->isTextureAttribute()) {
        setTextureAttributeAndModes(0, attribute, value);
        return;
    }
    setAttribute(attribute, value);
    if (value & StateAttribute::INHERIT) return;
    std::vector<StateAttribute::GLMode> modes;
    attribute->getAssociatedModes(modes);
    // The modes get the full value, so OFF keeps the attribute stored but switches its
    // capabilities off, and OVERRIDE or PROTECTED covers both.
    for (StateAttribute::GLMode m : modes) setMode(m, value);
}

void StateSet::removeAttribute(StateAttribute::Type type, unsigned member) { _attributeList.erase({type, member}); }

void StateSet::removeAttribute(StateAttribute* attribute) {
    if (!attribute) return;
    auto it = _attributeList.find(attribute->getTypeMemberPair());
    // Erases only if this very object is stored; another attribute under the same key stays.
    if (it != _attributeList.end() && it->second.first == attribute) _attributeList.erase(it);
}

StateAttribute* StateSet::getAttribute(StateAttribute::Type type, unsigned member) {
    auto it = _attributeList.find({type, member});
    return it == _attributeList.end() ? nullptr : it->second.first.get();
}

const StateAttribute* StateSet::getAttribute(StateAttribute::Type type, unsigned member) const {
    auto it = _attributeList.find({type, member});
    return it == _attributeList.end() ? nullptr : it->second.first.get();
}

// Gives access to the override bits along with the attribute. The pointer leads into the list
// itself, so it must not be used once the entry is erased.
const StateSet::RefAttributePair* StateSet::getAttributePair(StateAttribute::Type type, unsigned member) const {
    auto it = _attributeList.find({type, member});
    return it == _attributeList.end() ? nullptr : &it->second;
}

namespace {
// Texture units beyond this are refused: they would only grow the lists.
constexpr unsigned kMaxTextureUnits = 32;
} // namespace

void StateSet::setTextureMode(unsigned unit, StateAttribute::GLMode mode, StateAttribute::GLModeValue value) {
    if (unit >= kMaxTextureUnits) return;
    // Handled before the resize below, so that asking for INHERIT on an unused unit does not grow
    // the list.
    if (value & StateAttribute::INHERIT) {
        removeTextureMode(unit, mode);
        return;
    }
    // Lower units that were never set become empty slots: a first call for unit 5 makes six lists,
    // 0 to 4 empty. Comparison ignores such slots.
    if (_textureModeList.size() <= unit) _textureModeList.resize(unit + 1);
    _textureModeList[unit][mode] = value;
}

void StateSet::removeTextureMode(unsigned unit, StateAttribute::GLMode mode) {
    // The emptied slot stays in the vector, so higher units keep their numbers.
    if (unit < _textureModeList.size()) _textureModeList[unit].erase(mode);
}

StateAttribute::GLModeValue StateSet::getTextureMode(unsigned unit, StateAttribute::GLMode mode) const {
    if (unit >= _textureModeList.size()) return StateAttribute::INHERIT;
    auto it = _textureModeList[unit].find(mode);
    return it == _textureModeList[unit].end() ? StateAttribute::INHERIT : it->second;
}

void StateSet::setTextureAttribute(unsigned unit, StateAttribute* attribute, StateAttribute::OverrideValue value) {
    if (!attribute) return;
    if (!attribute->isTextureAttribute()) {
        setAttribute(attribute, value);
        return;
    }
    if (unit >= kMaxTextureUnits) return;
    if (value & StateAttribute::INHERIT) {
        removeTextureAttribute(unit, attribute->getType());
        return;
    }
    if (_textureAttributeList.size() <= unit) _textureAttributeList.resize(unit + 1);
    _textureAttributeList[unit][attribute->getTypeMemberPair()] = {
        attribute, value & (StateAttribute::OVERRIDE | StateAttribute::PROTECTED | StateAttribute::ON)};
}

void StateSet::setTextureAttributeAndModes(unsigned unit, StateAttribute* attribute, StateAttribute::GLModeValue value) {
    if (!attribute) return;
    if (!attribute->isTextureAttribute()) {
        setAttributeAndModes(attribute, value);
        return;
    }
    // Checked here as well as in the calls below, so a refused unit returns before the attribute
    // is asked for its modes.
    if (unit >= kMaxTextureUnits) return;
    setTextureAttribute(unit, attribute, value);
    if (value & StateAttribute::INHERIT) return;
    std::vector<StateAttribute::GLMode> modes;
    attribute->getAssociatedModes(modes);
    for (StateAttribute::GLMode m : modes) setTextureMode(unit, m, value);
}

void StateSet::removeTextureAttribute(unsigned unit, StateAttribute::Type type) {
    // Lookup by type alone uses member 0, the default of getMember(); the unit already tells
    // textures of one type apart.
    if (unit < _textureAttributeList.size()) _textureAttributeList[unit].erase({type, 0});
}

void StateSet::removeTextureAttribute(unsigned unit, StateAttribute* attribute) {
    if (!attribute || unit >= _textureAttributeList.size()) return;
    auto it = _textureAttributeList[unit].find(attribute->getTypeMemberPair());
    if (it != _textureAttributeList[unit].end() && it->second.first == attribute) _textureAttributeList[unit].erase(it);
}

StateAttribute* StateSet::getTextureAttribute(unsigned unit, StateAttribute::Type type) {
    if (unit >= _textureAttributeList.size()) return nullptr;
    auto it = _textureAttributeList[unit].find({type, 0});
    return it == _textureAttributeList[unit].end() ? nullptr : it->second.first.get();
}

const StateAttribute* StateSet::getTextureAttribute(unsigned unit, StateAttribute::Type type) const {
    if (unit >= _textureAttributeList.size()) return nullptr;
    auto it = _textureAttributeList[unit].find({type, 0});
    return it == _textureAttributeList[unit].end() ? nullptr : it->second.first.get();
}

const StateSet::RefAttributePair* StateSet::getTextureAttributePair(unsigned unit, StateAttribute::Type type) const {
    if (unit >= _textureAttributeList.size()) return nullptr;
    auto it = _textureAttributeList[unit].find({type, 0});
    return it == _textureAttributeList[unit].end() ? nullptr : &it->second;
}

// Replaces any bin details set earlier, so call setRenderBinDetails() after this method to give a
// hinted set a bin of its own. Transparent sets go to bin 10 and opaque ones to bin 0, and other
// hints return the bin to inherited.
void StateSet::setRenderingHint(int hint) {
    _renderingHint = hint;
    switch (hint) {
    case TRANSPARENT_BIN: setRenderBinDetails(10, "DepthSortedBin"); break;
    case OPAQUE_BIN: setRenderBinDetails(0, "RenderBin"); break;
    default: setRenderBinToInherit(); break;
    }
}

// Leaves the rendering hint alone, so hint and bin may disagree after this call.
void StateSet::setRenderBinDetails(int binNumber, const std::string& binName, RenderBinMode mode) {
    _binMode = mode;
    _binNumber = binNumber;
    _binName = binName;
}

void StateSet::setRenderBinToInherit() {
    _binMode = INHERIT_RENDERBIN_DETAILS;
    _binNumber = 0;
    _binName.clear();
}

} // namespace koru
