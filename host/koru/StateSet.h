#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "koru/StateAttribute.h"

namespace koru {

// Rendering state of a node or drawable: GL modes with their values,
// attributes keyed by (type, member), the same two per texture unit, and a
// rendering hint (which bin the geometry sorts into).
class KORU_EXPORT StateSet : public Object {
public:
    using ModeList = std::map<StateAttribute::GLMode, StateAttribute::GLModeValue>;
    using RefAttributePair = std::pair<ref_ptr<StateAttribute>, StateAttribute::OverrideValue>;
    using AttributeList = std::map<StateAttribute::TypeMemberPair, RefAttributePair>;
    using TextureModeList = std::vector<ModeList>;
    using TextureAttributeList = std::vector<AttributeList>;

    enum RenderingHint { DEFAULT_BIN = 0, OPAQUE_BIN = 1, TRANSPARENT_BIN = 2 };
    enum RenderBinMode { INHERIT_RENDERBIN_DETAILS = 0, USE_RENDERBIN_DETAILS = 1, OVERRIDE_RENDERBIN_DETAILS = 2 };

    StateSet() = default;
    // Shares the attributes, or clones them with DEEP_COPY_STATEATTRIBUTES
    // (textures with DEEP_COPY_TEXTURES).
    StateSet(const StateSet& ss, const CopyOp& copyop = CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koru, StateSet)

    // Orders two state sets: -1, 0 or 1. Compares the attribute lists (by key,
    // then by the attribute object's identity, or, with
    // compareAttributeContents, by the attributes' own compare(), then by the
    // override value), the texture attribute lists likewise, the mode lists,
    // the texture mode lists, and finally rendering hint and bin details.
    int compare(const StateSet& rhs, bool compareAttributeContents = false) const;
    bool operator<(const StateSet& rhs) const { return compare(rhs) < 0; }
    bool operator==(const StateSet& rhs) const { return compare(rhs) == 0; }
    bool operator!=(const StateSet& rhs) const { return compare(rhs) != 0; }

    // True when the state set holds nothing and has the default hint and bin.
    bool empty() const;
    void clear();

    // Merges rhs into this state set (as when state is inherited down a
    // graph: this is the parent's accumulated state, rhs the child's). Every
    // mode, attribute, texture mode and texture attribute of rhs is taken,
    // except where this state set holds the same key with OVERRIDE and rhs's
    // value is not PROTECTED. A rendering hint other than DEFAULT_BIN and
    // render bin details other than INHERIT are taken from rhs.
    void merge(const StateSet& rhs);

    // Modes. getMode answers INHERIT for a mode that is not set.
    void setMode(StateAttribute::GLMode mode, StateAttribute::GLModeValue value);
    void removeMode(StateAttribute::GLMode mode);
    StateAttribute::GLModeValue getMode(StateAttribute::GLMode mode) const;
    ModeList& getModeList() { return _modeList; }
    const ModeList& getModeList() const { return _modeList; }

    // Attributes. A texture attribute given to these is put on unit 0.
    // setAttributeAndModes also sets the attribute's associated modes to
    // value (only the ON/OFF, OVERRIDE and PROTECTED bits).
    void setAttribute(StateAttribute* attribute, StateAttribute::OverrideValue value = StateAttribute::OFF);
    void setAttributeAndModes(StateAttribute* attribute, StateAttribute::GLModeValue value = StateAttribute::ON);
    void removeAttribute(StateAttribute::Type type, unsigned member = 0);
    // Removes the attribute only if it is this object.
    void removeAttribute(StateAttribute* attribute);
    StateAttribute* getAttribute(StateAttribute::Type type, unsigned member = 0);
    const StateAttribute* getAttribute(StateAttribute::Type type, unsigned member = 0) const;
    const RefAttributePair* getAttributePair(StateAttribute::Type type, unsigned member = 0) const;
    AttributeList& getAttributeList() { return _attributeList; }
    const AttributeList& getAttributeList() const { return _attributeList; }

    // Per-unit modes and attributes. A non-texture attribute given to the
    // texture setters is put in the ordinary attribute list instead.
    void setTextureMode(unsigned unit, StateAttribute::GLMode mode, StateAttribute::GLModeValue value);
    void removeTextureMode(unsigned unit, StateAttribute::GLMode mode);
    StateAttribute::GLModeValue getTextureMode(unsigned unit, StateAttribute::GLMode mode) const;
    void setTextureAttribute(unsigned unit, StateAttribute* attribute, StateAttribute::OverrideValue value = StateAttribute::OFF);
    void setTextureAttributeAndModes(unsigned unit, StateAttribute* attribute, StateAttribute::GLModeValue value = StateAttribute::ON);
    void removeTextureAttribute(unsigned unit, StateAttribute::Type type);
    void removeTextureAttribute(unsigned unit, StateAttribute* attribute);
    StateAttribute* getTextureAttribute(unsigned unit, StateAttribute::Type type);
    const StateAttribute* getTextureAttribute(unsigned unit, StateAttribute::Type type) const;
    const RefAttributePair* getTextureAttributePair(unsigned unit, StateAttribute::Type type) const;
    TextureModeList& getTextureModeList() { return _textureModeList; }
    const TextureModeList& getTextureModeList() const { return _textureModeList; }
    TextureAttributeList& getTextureAttributeList() { return _textureAttributeList; }
    const TextureAttributeList& getTextureAttributeList() const { return _textureAttributeList; }
    unsigned getNumTextureModeLists() const { return static_cast<unsigned>(_textureModeList.size()); }
    unsigned getNumTextureAttributeLists() const { return static_cast<unsigned>(_textureAttributeList.size()); }

    // TRANSPARENT_BIN also selects render bin 10 "DepthSortedBin", OPAQUE_BIN
    // bin 0 "RenderBin"; DEFAULT_BIN goes back to inheriting the bin.
    void setRenderingHint(int hint);
    int getRenderingHint() const { return _renderingHint; }
    void setRenderBinDetails(int binNumber, const std::string& binName, RenderBinMode mode = USE_RENDERBIN_DETAILS);
    void setRenderBinToInherit();
    RenderBinMode getRenderBinMode() const { return _binMode; }
    int getBinNumber() const { return _binNumber; }
    const std::string& getBinName() const { return _binName; }

protected:
    ~StateSet() override = default;

    ModeList _modeList;
    AttributeList _attributeList;
    TextureModeList _textureModeList;
    TextureAttributeList _textureAttributeList;
    int _renderingHint = DEFAULT_BIN;
    RenderBinMode _binMode = INHERIT_RENDERBIN_DETAILS;
    int _binNumber = 0;
    std::string _binName;
};

} // namespace koru
