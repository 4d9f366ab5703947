#pragma once
// I/O settings: a tree of typed options that the readers and writers consult.
// Groups are compound properties, options are leaf properties; an option is
// addressed by the names from the settings object's root down to it, joined
// with "|" ("Export|AdvOptGrp|Fbx|EMBEDDED"). A leading "IOSRoot|" is ignored,
// so paths written relative to an object named "IOSRoot" work as well.
//
// Every settings object gets, when it is created, the option groups of every
// reader and writer of its manager's I/O plug-in registry plus the generic
// import and export groups.
#include "fbx/core/KFbxObject.h"

#include <string>

namespace fbx {

class KFbxIOSettings : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxIOSettings, KFbxObject)
public:
    // The property at `path`, or an invalid handle when the path names none.
    KFbxProperty GetProperty(const char* path) const;

    // Adds a group (compound property) under `parent` (under the root for an
    // invalid parent) unless a child of that name exists; returns the group.
    KFbxProperty AddPropertyGroup(const KFbxProperty& parent, const char* name, const char* label = "");
    KFbxProperty AddPropertyGroup(const char* name, const char* label = "") {
        return AddPropertyGroup(KFbxProperty(), name, label);
    }
    // Adds an option of `type` with its default unless a child of that name
    // exists (then the existing option is returned unchanged).
    template <class T>
    KFbxProperty AddProperty(const KFbxProperty& parent, const char* name, const KFbxDataType& type,
                             const T& defaultValue, const char* label = "") {
        bool found = false;
        KFbxProperty p = CreateChild(parent, name, type, label, found);
        if (p.IsValid() && !found) p.Set<T>(defaultValue, false);
        return p;
    }
    KFbxProperty AddProperty(const KFbxProperty& parent, const char* name, const KFbxDataType& type,
                             const char* defaultValue, const char* label = "") {
        return AddProperty(parent, name, type, std::string(defaultValue ? defaultValue : ""), label);
    }
    // Enumeration option: the item texts in order, `defaultIndex` selected.
    KFbxProperty AddEnumProperty(const KFbxProperty& parent, const char* name, const char* const* items,
                                 int itemCount, int defaultIndex, const char* label = "");

    // Typed access by path. The getters return `def` when the path names no
    // option; the setters do nothing (and answer false) then.
    bool GetBoolProp(const char* path, bool def) const;
    bool SetBoolProp(const char* path, bool value);
    int GetIntProp(const char* path, int def) const;
    bool SetIntProp(const char* path, int value);
    double GetDoubleProp(const char* path, double def) const;
    bool SetDoubleProp(const char* path, double value);
    // Index of the selected item of an enumeration option.
    int GetEnumProp(const char* path, int def) const;
    bool SetEnumProp(const char* path, int index);
    std::string GetStringProp(const char* path, const char* def) const;
    bool SetStringProp(const char* path, const char* value);

    // Path texts of the FBX option groups.
    static constexpr const char* kImportFbxGroup = "Import|AdvOptGrp|FileFormat|Fbx";
    static constexpr const char* kExportFbxGroup = "Export|AdvOptGrp|Fbx";

    // Adds the FBX import group ("Import|AdvOptGrp|FileFormat|Fbx") and the FBX
    // export group ("Export|AdvOptGrp|Fbx") when absent. These are the options
    // functions of the FBX reader and writers in the plug-in registry.
    static void AddFbxImportOptions(KFbxIOSettings& settings);
    static void AddFbxExportOptions(KFbxIOSettings& settings);

protected:
    KFbxIOSettings(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    void Construct(const KFbxObject* from) override;

private:
    KFbxProperty CreateChild(const KFbxProperty& parent, const char* name, const KFbxDataType& type,
                             const char* label, bool& found);
    // Group under the root named by a "|" path, created level by level.
    KFbxProperty AddGroupPath(const char* path);
};

}  // namespace fbx
