/*
 * Builds a tree of typed options under the object's root property and gives access to them by "|"
 * path. Construct lays down the generic groups, then has the plug-in registry run its entries'
 * options functions, among them AddFbxImportOptions and AddFbxExportOptions, which add to the same
 * tree. Additions go through CreateChild, whose `found` flag lets callers give a default only to a
 * new option, so filling a tree again keeps the values already set. The typed getters and setters
 * resolve their path through GetProperty and treat an invalid handle as "no such option".
 */
#include "fbx/io/KFbxIOSettings.h"

#include "fbx/io/KFbxIOPluginRegistry.h"

#include <cstring>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxIOSettings, "", "", "")

namespace {

constexpr const char* kRootPrefix = "IOSRoot|";

// The path with a leading "IOSRoot|" removed.
const char* StripRoot(const char* path) {
    // Null passes through so that GetProperty can test once for both null and empty. The match is
    // case-sensitive and made once: "IOSRoot|Export" gives "Export", while "IOSRoot" without the
    // bar stays as it is.
    if (!path) return nullptr;
    const size_t n = std::strlen(kRootPrefix);
    return std::strncmp(path, kRootPrefix, n) == 0 ? path + n : path;
}

}  // namespace

void KFbxIOSettings::Construct(const KFbxObject* from) {
    // The base part comes first, because the groups below are attached to the object's root
    // property.
    KFbxObject::Construct(from);
    // Generic groups every reader and writer may rely on, then the option
    // groups of the registered readers and writers.
    KFbxProperty import = AddPropertyGroup("Import", "Import");
    KFbxProperty include = AddPropertyGroup(import, "IncludeGrp", "Include");
    KFbxProperty embed = AddPropertyGroup(include, "EmbedTexture", "Embed Texture");
    AddProperty(embed, "EmbededMediaFolder", DTString, "", "Embedded Media Folder");
    // Created here before the registry runs, so the group carries a readable label: AddGroupPath,
    // which later walks through the same group, labels what it creates with the bare name.
    KFbxProperty importAdv = AddPropertyGroup(import, "AdvOptGrp", "Advanced Options");
    // The most memory the arrays of one read may take, in bytes; 0: the larger
    // of 4 GiB and 64 times the file's size (see KFbx::SetMemoryBudget).
    AddProperty(importAdv, "MaxMemory", DTDouble, 0.0, "Memory Budget (bytes, 0: default)");
    // Threads that decode the large arrays of a read, the reading thread
    // included; 1: all on the reading thread; 0: KFbx::DefaultReadThreads.
    AddProperty(importAdv, "ReadThreads", DTInteger, 0, "Read Threads (0: default)");
    KFbxProperty exportGroup = AddPropertyGroup("Export", "Export");
    AddPropertyGroup(exportGroup, "AdvOptGrp", "Advanced Options");
    // Without a manager there is no registry, and the tree holds just the generic groups. Get
    // builds the registry on first use, so the FBX options are there even for the first settings
    // object.
    if (KFbxSdkManager* m = GetFbxSdkManager()) {
        if (KFbxIOPluginRegistry* r = KFbxIOPluginRegistry::Get(m)) r->FillIOSettings(*this);
    }
}

KFbxProperty KFbxIOSettings::GetProperty(const char* path) const {
    path = StripRoot(path);
    // A path of just "IOSRoot|" is empty after stripping and also ends here, so the root itself
    // cannot be reached by path.
    if (!path || !*path) return KFbxProperty();
    return GetRootProperty().FindHierarchical(path);
}

// Common step of the Add functions. An invalid parent means the root, and `found` tells the caller
// that the child existed already, in which case no default may be written over its value.
KFbxProperty KFbxIOSettings::CreateChild(const KFbxProperty& parent, const char* name, const KFbxDataType& type,
                                         const char* label, bool& found) {
    found = false;
    KFbxProperty p = parent.IsValid() ? parent : GetRootProperty();
    return KFbxProperty::Create(p, name, type, label ? label : "", true, &found);
}

KFbxProperty KFbxIOSettings::AddPropertyGroup(const KFbxProperty& parent, const char* name, const char* label) {
    bool found = false;
    return CreateChild(parent, name, DTCompound, label, found);
}

// Walks the path one name at a time, reusing groups that exist: "Import|AdvOptGrp|FileFormat"
// finds the first two from Construct and creates the third. The path must not be null. If a level
// cannot be made, the loop stops and the invalid handle is returned.
KFbxProperty KFbxIOSettings::AddGroupPath(const char* path) {
    KFbxProperty cur = GetRootProperty();
    std::string part;
    const char* s = path;
    while (cur.IsValid()) {
        const char* bar = std::strchr(s, '|');
        // The length stops short of the bar: for "Import|AdvOptGrp" the first part is 6
        // characters, and the last part runs to the end of the text.
        part.assign(s, bar ? size_t(bar - s) : std::strlen(s));
        cur = AddPropertyGroup(cur, part.c_str(), part.c_str());
        if (!bar) break;
        s = bar + 1;
    }
    return cur;
}

KFbxProperty KFbxIOSettings::AddEnumProperty(const KFbxProperty& parent, const char* name, const char* const* items,
                                             int itemCount, int defaultIndex, const char* label) {
    bool found = false;
    KFbxProperty p = CreateChild(parent, name, DTEnum, label, found);
    // An existing option leaves before the items are added; otherwise a second call would append
    // the list again and reset the selection.
    if (!p.IsValid() || found) return p;
    for (int i = 0; i < itemCount; ++i) p.AddEnumValue(items[i]);
    p.Set<int>(defaultIndex, false);
    return p;
}

bool KFbxIOSettings::GetBoolProp(const char* path, bool def) const {
    KFbxProperty p = GetProperty(path);
    return p.IsValid() ? p.Get<bool>() : def;
}

bool KFbxIOSettings::SetBoolProp(const char* path, bool value) {
    KFbxProperty p = GetProperty(path);
    // The comma drops the result of Set, so true means that the option exists, not that its value
    // changed. The integer, double and string setters work the same way.
    return p.IsValid() && (p.Set<bool>(value, false), true);
}

int KFbxIOSettings::GetIntProp(const char* path, int def) const {
    KFbxProperty p = GetProperty(path);
    return p.IsValid() ? p.Get<int>() : def;
}

bool KFbxIOSettings::SetIntProp(const char* path, int value) {
    KFbxProperty p = GetProperty(path);
    return p.IsValid() && (p.Set<int>(value, false), true);
}

double KFbxIOSettings::GetDoubleProp(const char* path, double def) const {
    KFbxProperty p = GetProperty(path);
    return p.IsValid() ? p.Get<double>() : def;
}

bool KFbxIOSettings::SetDoubleProp(const char* path, double value) {
    KFbxProperty p = GetProperty(path);
    return p.IsValid() && (p.Set<double>(value, false), true);
}

int KFbxIOSettings::GetEnumProp(const char* path, int def) const {
    KFbxProperty p = GetProperty(path);
    return p.IsValid() ? p.Get<int>() : def;
}

bool KFbxIOSettings::SetEnumProp(const char* path, int index) {
    KFbxProperty p = GetProperty(path);
    if (!p.IsValid()) return false;
    // An index outside the item list would select nothing.
    if (p.GetEnumCount() > 0 && (index < 0 || index >= p.GetEnumCount())) return false;
    p.Set<int>(index, false);
    return true;
}

std::string KFbxIOSettings::GetStringProp(const char* path, const char* def) const {
    KFbxProperty p = GetProperty(path);
    return p.IsValid() ? p.Get<std::string>() : std::string(def ? def : "");
}

bool KFbxIOSettings::SetStringProp(const char* path, const char* value) {
    KFbxProperty p = GetProperty(path);
    // A null value is stored as an empty string.
    return p.IsValid() && (p.Set(std::string(value ? value : ""), false), true);
}

void KFbxIOSettings::AddFbxImportOptions(KFbxIOSettings& s) {
    KFbxProperty g = s.AddGroupPath("Import|AdvOptGrp|FileFormat");
    if (!g.IsValid() || g.Find("Fbx").IsValid()) return;  // present: left as it is
    // From here on `g` is the new Fbx group rather than its parent, so the options below land
    // inside it.
    g = s.AddPropertyGroup(g, "Fbx", "Fbx");
    // The importer reads this option by its full path, so the name must stay in step with the
    // constant there.
    s.AddProperty(g, "Current_Take_Name", DTString, "", "Current Take Name");
    struct BoolOption {
        const char* name;
        const char* label;
        bool value;
    };
    static const BoolOption kBools[] = {
        {"Model", "Model", true},
        {"Texture", "Texture", true},
        {"Material", "Material", true},
        {"Link", "Link", true},
        {"Shape", "Shape", true},
        {"Gobo", "Gobo", true},
        {"Animation", "Animation", true},
        {"Character", "Character", true},
        {"Global_Settings", "Global Settings", true},
        {"Pivot", "Pivot", true},
        {"Merge_Layer_and_Timewarp", "Merge Layer and Timewarp", false},
        {"Template", "Template", false},
        {"Constraint", "Constraint", true},
    };
    for (const BoolOption& b : kBools) s.AddProperty(g, b.name, DTBool, b.value, b.label);
    static const char* const kCounts[][2] = {
        {"Model_Count", "Model Count"},         {"Device_Count", "Device Count"},
        {"Character_Count", "Character Count"}, {"Actor_Count", "Actor Count"},
        {"Constraint_Count", "Constraint Count"}, {"Media_Count", "Media Count"},
    };
    for (const auto& c : kCounts) s.AddProperty(g, c[0], DTInteger, 0, c[1]);
}

// Options function shared by both FBX writers. The registry calls it once for each of them, and
// the second call returns at the check for an existing Fbx group.
void KFbxIOSettings::AddFbxExportOptions(KFbxIOSettings& s) {
    KFbxProperty g = s.AddGroupPath("Export|AdvOptGrp");
    if (!g.IsValid() || g.Find("Fbx").IsValid()) return;  // present: left as it is
    g = s.AddPropertyGroup(g, "Fbx", "FBX File Format");
    static const char* const kTypes[] = {"Binary", "ASCII"};
    // Index 0, "Binary", is selected at first; index 1 is "ASCII".
    s.AddEnumProperty(g, "AsciiFbx", kTypes, 2, 0, "Type");
    // The version lists of the FBX 7 writers, then those of the FBX 6 writers.
    static const char* const kVersions[] = {"FBX201100", "FBX201000", "FBX200900", "FBX200611"};
    static const char* const kAliases[] = {"FBX 2011", "FBX 2010", "FBX 2009", "FBX 2006"};
    static const char* const kDescriptions[] = {
        "FBX 2011: file format 7.1",
        "FBX 2010: file format 6.1",
        "FBX 2009: file format 6.1",
        "FBX 2006: file format 6.1",
    };
    // The three version lists run in parallel: index 1 is "FBX201000", "FBX 2010" and its
    // description. A new version needs an entry at the same position in each list and a higher
    // count in each call. The selections are separate properties, so setting one does not move the
    // others.
    s.AddEnumProperty(g, "ExportFileVersion", kVersions, 4, 0, "Version");
    s.AddEnumProperty(g, "VersionsUIAlias", kAliases, 4, 0, "Labels");
    s.AddEnumProperty(g, "VersionsCompDescriptions", kDescriptions, 4, 0, "Desc");
    static const char* const kContent[] = {"Model", "Texture",  "Material", "Shape",     "Gobo",
                                           "Animation", "Character", "Pivot", "Constraint"};
    for (const char* n : kContent) s.AddProperty(g, n, DTBool, true, n);
    s.AddProperty(g, "Global_Settings", DTBool, true, "Global settings");
    s.AddProperty(g, "Template", DTBool, false, "Template");
    s.AddProperty(g, "EMBEDDED", DTBool, false, "Embedded");
    // The space is part of the name, so a path to this option must contain it too.
    s.AddProperty(g, "COLLAPSE EXTERNALS", DTBool, true, "Collapse Externals");
    s.AddProperty(g, "Compress_Arrays", DTBool, true, "Compress Arrays");
    s.AddProperty(g, "Compress_Level", DTInteger, 1, "Compress Level");
    s.AddProperty(g, "Compress_Minsize", DTInteger, 1024, "Compress MinSize");
    s.AddProperty(g, "Compress_Threads", DTInteger, 0, "Compress Threads");
    s.AddProperty(g, "Compress_Held_MB", DTInteger, 256, "Compress Held MB");
    s.AddProperty(g, "Embedded_Skipped_Properties", DTString, "", "Skipped Properties");
}

}  // namespace fbx
