// FBX 7 document reader: the top-level records, properties, property
// templates, object creation in type order, connections, takes and embedded
// media. The bodies of the object kinds are in the other KFbxReaderFbx7_*.cpp.
#include "fbx/scene/KFbxBlendShape.h"
#include "fbx/scene/KFbxGeometry.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "fbx/animation/KFbxAnimStack.h"

#include "fbx/time/KTime.h"
#include "fbx/core/KFbxThumbnail.h"
#include "fbx/core/KFbxDocument.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxEmitter.h"
#include "fbx/core/KFbxGenericObject.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxObject.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/core/KFbxTypes.h"
#include "fbx/fieldfile/KFbxSafeFile.h"
#include "fbx/io/KFbxFieldFileReader.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxReader.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxTexture.h"
#include "fbx/scene/KFbxVideo.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>

namespace fbx {
namespace detail {

namespace {

constexpr size_t kMaxWarnings = 200;

bool EqualNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The object's name: what follows the first "::", or the whole text.
std::string NameOnly(const std::string& full) {
    const size_t p = full.find("::");
    return p == std::string::npos ? full : full.substr(p + 2);
}

const char* const kFrontTypes[] = {"NodeAttribute", "Model", "Material", "Texture", "Video"};
const char* const kEndTypes[] = {"Constraint", "TimelineX", "TimelineXTrack", "Clip", "Folder"};

}  // namespace

// ---------------------------------------------------------------------------------
// Media helpers

std::string Fbx7SafeMediaName(const std::string& fromFile, const std::string& fallback) {
    std::string name = fromFile;
    std::replace(name.begin(), name.end(), '\\', '/');
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    // A drive letter without a folder separator ("C:file.png").
    if (name.size() >= 2 && name[1] == ':') name = name.substr(2);
    std::string clean;
    clean.reserve(name.size());
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != ':' && c != 0x7F) clean.push_back(c);
    // Trailing blanks and dots are dropped by some file systems and could make
    // two names meet; a name of dots only would name a folder.
    while (!clean.empty() && (clean.back() == ' ' || clean.back() == '.')) clean.pop_back();
    if (clean.find_first_not_of('.') == std::string::npos) clean.clear();
    if (clean.size() > 200) clean = clean.substr(clean.size() - 200);
    return clean.empty() ? fallback : clean;
}

bool Fbx7WriteMediaFile(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                        std::string& outPath, std::string& error) {
    outPath.clear();
    if (!KFbxEnsureWritableFolder(folder)) {
        error = "Unable to create .fbm folder to extract embedded files.";
        return false;
    }
    if (KFbxPlaceFile(folder, name, bytes.data(), bytes.size(), error) == KFbxPlaceResult::eFailed) return false;
    outPath = folder;
    if (!outPath.empty() && outPath.back() != '/') outPath += '/';
    outPath += name;
    return true;
}

void Fbx7Base64Decode(const char* text, size_t size, std::vector<uint8_t>& out) {
    // Each character's six bits; kSkip for characters outside the alphabet
    // (line breaks, blanks), kEnd for the padding that ends the data.
    static constexpr uint8_t kSkip = 0xFF, kEnd = 0xFE;
    static constexpr auto kValues = [] {
        std::array<uint8_t, 256> t{};
        t.fill(kSkip);
        for (int c = 0; c < 26; ++c) t[size_t('A' + c)] = uint8_t(c), t[size_t('a' + c)] = uint8_t(26 + c);
        for (int c = 0; c < 10; ++c) t[size_t('0' + c)] = uint8_t(52 + c);
        t[size_t('+')] = 62;
        t[size_t('/')] = 63;
        t[size_t('=')] = kEnd;
        return t;
    }();
    const size_t base = out.size();
    out.resize(base + size / 4 * 3 + 3);
    uint8_t* o = out.data() + base;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < size; ++i) {
        if (bits == 0) {
            // Whole groups of four characters of the alphabet: three bytes each.
            while (i + 4 <= size) {
                const uint32_t a = kValues[s[i]], b = kValues[s[i + 1]], c = kValues[s[i + 2]], d = kValues[s[i + 3]];
                if ((a | b | c | d) & 0xC0) break;
                const uint32_t w = a << 18 | b << 12 | c << 6 | d;
                o[0] = uint8_t(w >> 16);
                o[1] = uint8_t(w >> 8);
                o[2] = uint8_t(w);
                o += 3;
                i += 4;
            }
            if (i >= size) break;
        }
        const uint8_t v = kValues[s[i]];
        if (v == kEnd) break;
        if (v == kSkip) continue;
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *o++ = uint8_t((acc >> bits) & 0xFF);
        }
    }
    out.resize(size_t(o - out.data()));
}

namespace {

template <class T>
bool ReadArrayOrList(KFbx& f, std::vector<T>& out) {
    if (!f.GetFbx7Support()) {
        const char t = f.FieldReadGetType();
        const bool isArray = f.IsBinary() ? (t == 'b' || t == 'c' || t == 'i' || t == 'l' || t == 'f' || t == 'd')
                                          : t == 'a';
        if (!isArray) {
            f.FieldReadRemaining(out);
            return true;
        }
    }
    return f.FieldReadArray(out);
}

}  // namespace

bool Fbx7ReadArrayValue(KFbx& f, std::vector<double>& out) { return ReadArrayOrList(f, out); }
bool Fbx7ReadArrayValue(KFbx& f, std::vector<int32_t>& out) { return ReadArrayOrList(f, out); }

// ---------------------------------------------------------------------------------

Fbx7DocumentReader::Fbx7DocumentReader(KFbx& file, KFbxSdkManager& manager) : mFile(file), mManager(manager) {}

// The template objects live only during Read (which releases them), so the
// reader may outlive its manager.
// However a read ended (an exception included), no array is still being
// decoded into the document's objects once the reader is gone.
Fbx7DocumentReader::~Fbx7DocumentReader() {
    try {
        mFile.WaitForArrays();
    } catch (...) {
    }
}

void Fbx7DocumentReader::ReleaseTemplates() {
    for (auto& [cls, t] : mTemplates)
        if (t.object) t.object->Destroy();
    mTemplates.clear();
    mTemplatePlans.clear();
}

void Fbx7DocumentReader::LoadOptions(const KFbxIOSettings* s) {
    if (!s) return;
    mOptions.texture = s->GetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Texture", mOptions.texture);
    mOptions.globalSettings = s->GetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Global_Settings", mOptions.globalSettings);
    mOptions.animation = s->GetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Animation", mOptions.animation);
    mOptions.link = s->GetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Link", mOptions.link);
    mOptions.shape = s->GetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Shape", mOptions.shape);
    mOptions.mediaFolder = s->GetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder", "");
    mOptions.memoryBudget = KFbxFieldFileReader::MemoryBudgetSetting(s);
    mOptions.readThreads = KFbxFieldFileReader::ReadThreadsSetting(s);
}

void Fbx7DocumentReader::Warn(std::string text) {
    if (mWarnings.size() < kMaxWarnings) mWarnings.push_back(std::move(text));
    else ++mWarningsDropped;
}

bool Fbx7DocumentReader::Fail(int code, std::string text) {
    if (mErrorCode < 0) {
        mErrorCode = code;
        mErrorText = text.empty() ? KFbxReader::GetErrorText(code) : std::move(text);
    }
    return false;
}

KFbxObject* Fbx7DocumentReader::FindObject(int64_t id) const {
    if (id == 0) return mScene ? mScene->GetRootNode() : nullptr;
    auto it = mIdToObject.find(id);
    return it == mIdToObject.end() ? nullptr : it->second;
}

KFbxObject* Fbx7DocumentReader::FindObjectByName(const std::string& fullName) const {
    auto it = mNameToObject.find(fullName);
    return it == mNameToObject.end() ? nullptr : it->second;
}

KFbxObject* Fbx7DocumentReader::ReadObjectRef() {
    if (mByName) return FindObjectByName(mFile.FieldReadS());
    const int64_t id = mFile.FieldReadLL();
    return id != 0 ? FindObject(id) : nullptr;
}

int64_t Fbx7DocumentReader::IdOf(const KFbxObject* object) const {
    auto it = mObjectToId.find(object);
    return it == mObjectToId.end() ? 0 : it->second;
}

std::string Fbx7DocumentReader::SkippedTypeOf(int64_t id) const {
    auto it = mSkipped.find(id);
    return it == mSkipped.end() ? std::string() : it->second;
}

std::vector<int64_t> Fbx7DocumentReader::SkippedDestinationsOf(int64_t id) const {
    std::vector<int64_t> out;
    auto range = mSkippedEdges.equal_range(id);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    return out;
}

// ---------------------------------------------------------------------------------
// Properties

KFbxDataType Fbx7DocumentReader::FindDataType(const std::string& typeName, const std::string& dataTypeName) {
    // The key is built in a buffer kept by the reader: no allocation per property.
    std::string& key = mDataTypeKey;
    key.assign(typeName);
    key += '\n';
    key += dataTypeName;
    auto it = mDataTypeCache.find(key);
    if (it != mDataTypeCache.end()) return it->second;
    KFbxDataType dt;
    if (!dataTypeName.empty()) dt = FbxFindDataType(dataTypeName.c_str());
    if (!dt.IsValid()) dt = FbxFindDataType(typeName.c_str());
    if (!dt.IsValid()) {
        const int n = FbxGetDataTypeCount();
        for (int i = 0; i < n && !dt.IsValid(); ++i) {
            KFbxDataType c = FbxGetDataType(i);
            if (typeName == c.GetFileTypeName()) dt = c;
        }
        // Writers differ in the case of type names ("KString", "Kstring").
        for (int i = 0; i < n && !dt.IsValid(); ++i) {
            KFbxDataType c = FbxGetDataType(i);
            if (EqualNoCase(typeName, c.GetName()) || EqualNoCase(typeName, c.GetFileTypeName())) dt = c;
        }
    }
    // A data type name this system does not know, on a type it does ("int",
    // "Visibility Inheritance"): the name is registered on that base type, so
    // that the property keeps its data type through a write and a read.
    if (dt.IsValid() && !dataTypeName.empty() && !EqualNoCase(dataTypeName, dt.GetName()) &&
        !FbxFindDataType(dataTypeName.c_str()).IsValid() && dt.GetType() != eUNIDENTIFIED) {
        const KFbxDataType named = FbxRegisterDataType(dataTypeName.c_str(), dt.GetType());
        if (named.IsValid()) dt = named;
    }
    mDataTypeCache.emplace(key, dt);
    return dt;
}

namespace {

// Reads one value of base type `type` from the current instance into `p`.
void ReadTypedValue(KFbx& f, KFbxProperty& p, EFbxType type) {
    switch (type) {
    case eBYTE1: p.Set(static_cast<int8_t>(f.FieldReadI())); break;
    case eUBYTE1: p.Set(static_cast<uint8_t>(f.FieldReadI())); break;
    case eSHORT1: p.Set(static_cast<int16_t>(f.FieldReadI())); break;
    case eUSHORT1: p.Set(static_cast<uint16_t>(f.FieldReadI())); break;
    case eUINTEGER1: p.Set(static_cast<uint32_t>(f.FieldReadU())); break;
    case eLONGLONG1: p.Set(static_cast<int64_t>(f.FieldReadLL())); break;
    case eULONGLONG1: p.Set(static_cast<uint64_t>(f.FieldReadULL())); break;
    case eHALFFLOAT: p.Set(fbxHalfFloat(f.FieldReadF())); break;
    case eBOOL1: p.Set(f.FieldReadI() != 0); break;
    case eINTEGER1:
    case eENUM: p.Set(f.FieldReadI()); break;
    case eFLOAT1: p.Set(f.FieldReadF()); break;
    case eDOUBLE1: p.Set(f.FieldReadD()); break;
    case eDOUBLE2: {
        fbxDouble2 v;
        f.FieldReadDn(v.Buffer(), 2);
        p.Set(v);
        break;
    }
    case eDOUBLE3: {
        fbxDouble3 v;
        f.FieldReadDn(v.Buffer(), 3);
        p.Set(v);
        break;
    }
    case eDOUBLE4: {
        fbxDouble4 v;
        f.FieldReadDn(v.Buffer(), 4);
        p.Set(v);
        break;
    }
    case eDOUBLE44: {
        fbxDouble44 m;
        f.FieldReadDn(&m.mData[0][0], 16);
        p.Set(m);
        break;
    }
    case eSTRING: p.Set(f.FieldReadS()); break;
    case eTIME: p.Set(KTime(f.FieldReadLL())); break;
    case eDISTANCE: {
        const float v = f.FieldReadF();
        p.Set(fbxDistance(v, f.FieldReadS()));
        break;
    }
    case eDATETIME: p.Set(f.FieldReadS()); break;
    default: break;  // references, blobs (handled by the caller) and unknown types carry no value
    }
}

bool IsValuelessTypeByName(const KFbxDataType& dt) {
    const std::string n = dt.GetName();
    return EqualNoCase(n, "Compound") || EqualNoCase(n, "event") || EqualNoCase(n, "Action") ||
           dt.GetType() == eREFERENCE;
}

}  // namespace

bool Fbx7DocumentReader::IsValuelessType(const KFbxDataType& dt) {
    auto it = mValuelessCache.find(dt.Info());
    if (it == mValuelessCache.end()) it = mValuelessCache.emplace(dt.Info(), IsValuelessTypeByName(dt)).first;
    return it->second;
}

KFbxDataType Fbx7DocumentReader::InferDataType(const std::string& typeName, int instance,
                                               const PropertyStyle& style) {
    // A type this system does not know: its base type follows the values, and
    // the name is registered with that base type so that the property keeps its
    // type name. The value cursor is left at the first value.
    KFbx& f = mFile;
    const int values = f.FieldGetValuesLeft();
    EFbxType base = eUNIDENTIFIED;
    const auto vector = [values] {
        return values >= 4 ? eDOUBLE4 : values == 3 ? eDOUBLE3 : values == 2 ? eDOUBLE2 : eDOUBLE1;
    };
    if (f.IsBinary()) {
        switch (f.FieldReadGetType()) {
        case 'C': case 'Z': case 'Y': case 'I': base = values == 1 ? eINTEGER1 : vector(); break;
        case 'L': base = eLONGLONG1; break;
        case 'F': case 'D': base = vector(); break;
        case 'S': base = eSTRING; break;
        default: break;
        }
    } else {
        std::string text;
        bool quoted = false;
        if (f.FieldReadText(text, quoted)) {
            if (quoted) base = eSTRING;
            else if (values > 1) base = vector();
            else base = text.find_first_of(".eE") == std::string::npos ? eINTEGER1 : eDOUBLE1;
        }
        // Back to the first value: select the record again and pass the texts.
        f.FieldReadBegin(style.record, instance);
        for (int k = 0; k < style.labels; ++k) f.FieldReadS();
    }
    if (base == eUNIDENTIFIED || typeName.empty()) return KFbxDataType();
    KFbxDataType dt = FbxRegisterDataType(typeName.c_str(), base);
    mDataTypeCache[typeName + "\n"] = dt;
    return dt;
}

KFbxProperty Fbx7DocumentReader::MakeCompoundPath(KFbxObject& object, const std::string& path) {
    KFbxProperty p;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t bar = path.find('|', start);
        const std::string prefix = path.substr(0, bar);
        const std::string part = path.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (part.empty()) return KFbxProperty();
        KFbxProperty next = object.FindPropertyHierarchical(prefix.c_str());
        if (!next.IsValid())
            next = p.IsValid() ? KFbxProperty::Create(p, part.c_str(), DTCompound)
                               : KFbxProperty::Create(&object, part.c_str(), DTCompound);
        if (!next.IsValid()) return KFbxProperty();
        p = next;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return p;
}

void Fbx7DocumentReader::ReadProperties70(KFbxObject& object, std::vector<KFbxProperty>* readProps) {
    ReadPropertyBlock(object, PropertyStyle(), readProps);
}

void Fbx7DocumentReader::ReadPropertyBlock(KFbxObject& owner, const PropertyStyle& style,
                                           std::vector<KFbxProperty>* readProps) {
    KFbx& f = mFile;
    if (!f.FieldReadBlockBegin()) return;
    // Most records set a value the object inherits: room for them all at once.
    owner.ReservePropertyValues(f.FieldListCount());
    // Reused for every record (their storage stays).
    std::string name, typeName, dataTypeName, flags;
    for (int instance = 0; f.FieldReadBegin(style.record); ++instance) {
        f.FieldReadS(name);
        f.FieldReadS(typeName);
        if (style.labels >= 4) f.FieldReadS(dataTypeName);
        else dataTypeName.clear();
        f.FieldReadS(flags);
        if (name.empty()) {
            f.FieldReadEnd();
            continue;
        }
        const bool toAttribute = style.routeN && flags.find('N') != std::string::npos;
        if (toAttribute && !style.nTarget) {
            f.FieldReadEnd();
            continue;
        }
        KFbxObject& object = toAttribute ? *style.nTarget : owner;
        KFbxDataType dt = FindDataType(typeName, dataTypeName);
        if (!dt.IsValid() && f.FieldGetValuesLeft() > 0) dt = InferDataType(typeName, instance, style);
        const size_t bar = name.rfind('|');
        KFbxProperty p = bar == std::string::npos ? object.FindProperty(name.c_str())
                                                  : object.FindPropertyHierarchical(name.c_str());
        if (!p.IsValid()) {
            if (!dt.IsValid()) {
                Warn("Property \"" + name + "\" of \"" + object.GetName() + "\" has an unknown type \"" + typeName +
                     "\"; skipped");
                f.FieldReadEnd();
                continue;
            }
            if (bar == std::string::npos) {
                p = KFbxProperty::Create(&object, name.c_str(), dt);
            } else {
                KFbxProperty parent = object.FindPropertyHierarchical(name.substr(0, bar).c_str());
                // Older files list child properties without their compound
                // parents ("3dsMax|main|baseColor"): the parents are made.
                if (!parent.IsValid() && mByName) parent = MakeCompoundPath(object, name.substr(0, bar));
                if (parent.IsValid()) p = KFbxProperty::Create(parent, name.substr(bar + 1).c_str(), dt);
            }
            if (!p.IsValid()) {
                Warn("Property \"" + name + "\" of \"" + object.GetName() + "\" could not be created; skipped");
                f.FieldReadEnd();
                continue;
            }
        }
        // The letters set or clear their flags, in one update of the property.
        std::uint32_t mask = KFbxPropertyFlags::eANIMATABLE | KFbxPropertyFlags::eUSER | KFbxPropertyFlags::eANIMATED;
        std::uint32_t set = 0;
        const bool u = flags.find('U') != std::string::npos;
        if (flags.find('A') != std::string::npos) set |= KFbxPropertyFlags::eANIMATABLE;
        if (u) set |= KFbxPropertyFlags::eUSER;
        if (flags.find('+') != std::string::npos) set |= KFbxPropertyFlags::eANIMATED;
        if (style.hiddenLetter) {
            mask |= KFbxPropertyFlags::eHIDDEN;
            if (flags.find('H') != std::string::npos) set |= KFbxPropertyFlags::eHIDDEN;
        }
        p.SetFlags((p.GetFlags() & ~mask) | set);

        const KFbxDataType valueType = dt.IsValid() ? dt : p.GetPropertyDataType();
        const EFbxType base = valueType.GetType();
        if (!IsValuelessType(valueType)) {
            if (base == eBLOB) {
                const int64_t total = f.FieldReadI();
                std::vector<uint8_t> bytes;
                if (total > 0 && f.FieldReadBlockBegin()) {
                    while (f.FieldReadBegin("BinaryData")) {
                        while (f.FieldGetValuesLeft() > 0) {
                            size_t n = 0;
                            const void* chunk = f.FieldReadR(n);
                            if (chunk && n > 0 && bytes.size() + n <= size_t(total))
                                bytes.insert(bytes.end(), static_cast<const uint8_t*>(chunk),
                                             static_cast<const uint8_t*>(chunk) + n);
                            else if (n > 0)
                                bytes.resize(size_t(total) + 1);  // too much: marks the mismatch
                        }
                        f.FieldReadEnd();
                    }
                    f.FieldReadBlockEnd();
                }
                if (total < 0 || bytes.size() != size_t(total < 0 ? 0 : total)) {
                    Fail(KFbxReader::eFileNotCreated, "Error decoding binary data chunk.");
                } else {
                    p.Set(fbxBlob(bytes.data(), bytes.size()));
                }
            } else {
                ReadTypedValue(f, p, base);
            }
            if (u) {
                if (base == eENUM) {
                    const std::string items = f.FieldReadS();
                    size_t start = 0;
                    while (start <= items.size() && !items.empty()) {
                        const size_t e = items.find('~', start);
                        const std::string item = items.substr(start, e == std::string::npos ? e : e - start);
                        if (!item.empty() && p.FindEnumValue(item.c_str()) < 0) p.AddEnumValue(item.c_str());
                        if (e == std::string::npos) break;
                        start = e + 1;
                    }
                } else if (base == eINTEGER1 || base == eDOUBLE1 || base == eFLOAT1 || base == eBYTE1 ||
                           base == eUBYTE1 || base == eSHORT1 || base == eUSHORT1 || base == eUINTEGER1 ||
                           base == eLONGLONG1 || base == eULONGLONG1 || base == eHALFFLOAT) {
                    if (f.FieldGetValuesLeft() >= 2) {
                        // Limits are stored in the property's own type ('I'
                        // for integers in binary files), not always as doubles.
                        auto number = [&f]() -> double {
                            if (!f.IsBinary()) return f.FieldReadD();
                            switch (f.FieldReadGetType()) {
                            case 'D': case 'F': return f.FieldReadD();
                            case 'L': return double(f.FieldReadLL());
                            default: return double(f.FieldReadI());
                            }
                        };
                        const double lo = number();
                        const double hi = number();
                        p.SetMinLimit(lo);
                        p.SetMaxLimit(hi);
                    }
                }
            }
        }
        if (readProps) readProps->push_back(p);
        f.FieldReadEnd();
    }
    f.FieldReadBlockEnd();
}

void Fbx7DocumentReader::ReadPropertiesOf(KFbxObject& object, std::vector<KFbxProperty>* readProps) {
    if (mByName && mFile.FieldReadBegin("Properties60")) {
        PropertyStyle style;
        style.record = "Property";
        style.labels = 3;
        style.hiddenLetter = true;
        ReadPropertyBlock(object, style, readProps);
        mFile.FieldReadEnd();
    }
    if (mFile.FieldReadBegin("Properties70")) {
        ReadProperties70(object, readProps);
        mFile.FieldReadEnd();
    }
}

void Fbx7DocumentReader::ReadObjectFlags(KFbxObject& object) {
    if (mFile.FieldReadBegin("ObjectFlags")) {
        const uint32_t v = static_cast<uint32_t>(mFile.FieldReadI());
        object.SetObjectFlags(v | (object.GetObjectFlags() & 0xFFF00000u));
        mFile.FieldReadEnd();
    }
}

void Fbx7DocumentReader::ApplyTemplate(KFbxObject& object) {
    // The template of the object's class, else of its nearest ancestor class
    // (curves are made by a derived class of the one files name).
    const void* runtime = object.GetRuntimeClassId().Info();
    auto planIt = mTemplatePlans.find(runtime);
    Template* t = nullptr;
    if (planIt != mTemplatePlans.end()) {
        t = const_cast<Template*>(planIt->second.of);
    } else {
        auto it = mTemplates.end();
        for (kFbxClassId cls = object.GetRuntimeClassId(); cls.IsValid() && it == mTemplates.end();
             cls = cls.GetParent())
            it = mTemplates.find(cls.Info());
        if (it != mTemplates.end()) t = &it->second;
        planIt = mTemplatePlans.emplace(runtime, TemplatePlan{t, {}, {}, {}, {}, {}}).first;
    }
    if (!t) return;
    // The template's own data is taken once per template (it does not change while
    // objects are read).
    if (t->entries.size() != t->props.size()) {
        t->entries.assign(t->props.size(), Template::Entry{});
        for (size_t i = 0; i < t->props.size(); ++i) {
            const KFbxProperty& tp = t->props[i];
            Template::Entry& e = t->entries[i];
            e.valid = tp.IsValid();
            if (!e.valid) continue;
            e.name = tp.GetHierarchicalName();
            e.topLevel = tp.GetParent().IsRoot();
            e.hasValue = tp.GetValue(tp.GetPropertyDataType().GetType(), e.value);
            if ((e.hasMin = tp.HasMinLimit())) e.minLimit = tp.GetMinLimit();
            if ((e.hasMax = tp.HasMaxLimit())) e.maxLimit = tp.GetMaxLimit();
        }
    }
    TemplatePlan& plan = planIt->second;
    const detail::PropertyPage* page = object.GetRootProperty().GetPage();
    // The first object of the class (or the first since the template grew) makes the plan.
    const bool firstOfClass = plan.index.size() != t->props.size() || plan.index.empty();
    if (firstOfClass) {
        plan.work.clear();
        plan.index.assign(t->props.size(), -1);
        plan.classDefault.assign(t->props.size(), 0);
        for (size_t i = 0; i < t->props.size(); ++i) ApplyTemplateEntry(object, *t, plan, i, true);
        plan.layout = page->base;
        plan.defaultAt.assign(page->base ? page->baseCount : 0, 0);
        for (size_t i = 0; i < t->props.size(); ++i) {
            const Template::Entry& e = t->entries[i];
            if (!e.valid) continue;
            const int at = plan.index[i];
            const bool skipped = plan.classDefault[i] && !e.hasMin && !e.hasMax && at >= 0 &&
                                 at < static_cast<int>(plan.defaultAt.size());
            if (skipped) plan.defaultAt[at] = 1;
            else plan.work.push_back(static_cast<int>(i));
        }
        return;
    }
    // A later object of the class: when it starts from the same class defaults and
    // holds none of the skipped entries' values itself, those entries need nothing.
    bool quick = plan.layout && page->base == plan.layout;
    if (quick)
        for (const detail::PropertyOverride& o : page->overrides)
            if ((o.mask & detail::PropertyOverride::kValue) && o.index < static_cast<int>(plan.defaultAt.size()) &&
                plan.defaultAt[o.index]) {
                quick = false;
                break;
            }
    if (quick) {
        for (int i : plan.work) ApplyTemplateEntry(object, *t, plan, static_cast<size_t>(i), false);
    } else {
        for (size_t i = 0; i < t->props.size(); ++i) ApplyTemplateEntry(object, *t, plan, i, false);
    }
}

void Fbx7DocumentReader::ApplyTemplateEntry(KFbxObject& object, const Template& t, TemplatePlan& plan, size_t i,
                                            bool firstOfClass) {
    const Template::Entry& e = t.entries[i];
    if (!e.valid) return;
    const KFbxProperty& tp = t.props[i];
    KFbxProperty p;
    // Top-level properties are looked up at the cached index (checked by name);
    // the others, and misses, by their hierarchical name.
    if (plan.index[i] >= 0) p = object.GetPropertyAt(plan.index[i], tp.GetName());
    else p = object.FindPropertyHierarchical(e.name.c_str());
    if (!p.IsValid()) {
        const std::string& name = e.name;
        const size_t bar = name.rfind('|');
        if (bar == std::string::npos) {
            p = KFbxProperty::Create(&object, name.c_str(), tp.GetPropertyDataType());
        } else {
            KFbxProperty parent = object.FindPropertyHierarchical(name.substr(0, bar).c_str());
            if (parent.IsValid())
                p = KFbxProperty::Create(parent, name.substr(bar + 1).c_str(), tp.GetPropertyDataType());
        }
        if (!p.IsValid()) return;
        p.SetFlags(tp.GetFlags());
        for (int k = 0; k < tp.GetEnumCount(); ++k) p.AddEnumValue(tp.GetEnumValue(k));
    } else if (firstOfClass && e.topLevel) {
        plan.index[i] = p.GetIndex();
        plan.classDefault[i] = e.hasValue && p.GetPropertyDataType() == tp.GetPropertyDataType() &&
                               !p.IsValueOwned() && p.GetStoredValue() == e.value;
    }
    // Limits of animatable user properties come with the template too.
    if (e.hasMin) p.SetMinLimit(e.minLimit);
    if (e.hasMax) p.SetMaxLimit(e.maxLimit);
    // Setting the value the object inherits unchanged would change nothing.
    if (plan.classDefault[i] && plan.index[i] == p.GetIndex() && !p.IsValueOwned()) return;
    if (p.GetPropertyDataType() == tp.GetPropertyDataType()) {
        if (e.hasValue) p.SetValue(e.value, true);
    } else {
        p.SetValue(tp.GetStoredValue());
    }
}

// ---------------------------------------------------------------------------------
// Top-level records

bool Fbx7DocumentReader::ReadGlobalSettings() {
    KFbx& f = mFile;
    if (!mScene || !f.FieldReadBegin("GlobalSettings")) return true;
    KFbxGlobalSettings* gs = mScene->GetGlobalSettings();
    if (gs && f.FieldReadBlockBegin()) {
        f.FieldReadI("Version", 1000);
        ReadPropertiesOf(*gs);
        f.FieldReadBlockEnd();
        mCreatedCounts.emplace_back("GlobalSettings", 1);
    }
    f.FieldReadEnd();
    return true;
}

bool Fbx7DocumentReader::ReadDocuments(KFbxDocument& doc) {
    KFbx& f = mFile;
    if (!f.FieldReadBegin("Documents")) return true;
    bool ok = true;
    if (f.FieldReadBlockBegin()) {
        const int count = f.FieldReadI("Count", 0);
        if (count <= 0) {
            ok = Fail(KFbxReader::eFileCorrupted, "The \"Documents\" block announces no document");
        } else if (f.FieldReadBegin("Document")) {
            const int64_t id = f.FieldReadLL();
            const std::string name = f.FieldReadS();
            if (!name.empty()) doc.SetName(name.c_str());
            if (id != 0) {
                mIdToObject[id] = &doc;
                mObjectToId[&doc] = id;
            }
            if (f.FieldReadBlockBegin()) {
                ReadPropertiesOf(doc);
                const int64_t root = f.FieldReadLL("RootNode", -1);
                if (root != -1 && root != 0 && mScene && mScene->GetRootNode()) {
                    mIdToObject[root] = mScene->GetRootNode();
                    mObjectToId[mScene->GetRootNode()] = root;
                }
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
            // Further documents are nested in the first (or in one another):
            // each is created by its class name, with its properties, its
            // scene information and, for a scene, its root node's id.
            while (f.FieldReadBegin("Document")) {
                ReadNestedDocument();
                f.FieldReadEnd();
            }
        } else {
            ok = Fail(KFbxReader::eFileCorrupted, "The \"Documents\" block holds no \"Document\" record");
        }
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
    return ok;
}

void Fbx7DocumentReader::ReadNestedDocument() {
    KFbx& f = mFile;
    const int64_t id = f.FieldReadLL();
    const std::string name = f.FieldReadS();
    const std::string className = f.FieldReadS();
    if (id == 0 || mIdToObject.count(id)) {
        Warn("Document \"" + name + "\" has a " + std::string(id == 0 ? "reserved" : "duplicate") + " id; skipped");
        return;
    }
    kFbxClassId cls = mManager.FindClass(className.c_str());
    if (!cls.IsValid() || !cls.Is(KFbxDocument::ClassId)) {
        Warn("Document \"" + name + "\" of unknown class \"" + className + "\" read as a document");
        cls = KFbxDocument::ClassId;
    }
    KFbxObject* o = mManager.CreateObject(cls, name.c_str());
    if (!o || !o->Is<KFbxDocument>()) return;
    auto* d = static_cast<KFbxDocument*>(o);
    mIdToObject[id] = d;
    mObjectToId[d] = id;
    mNestedDocuments.push_back(d);
    if (!f.FieldReadBlockBegin()) return;
    ReadPropertiesOf(*d);
    const int64_t root = f.FieldReadLL("RootNode", -1);
    if (d->Is<KFbxScene>() && root != -1 && root != 0 && !mIdToObject.count(root))
        if (KFbxNode* r = static_cast<KFbxScene*>(d)->GetRootNode()) {
            mIdToObject[root] = r;
            mObjectToId[r] = root;
        }
    if (f.FieldReadBegin("SceneInfo")) {
        if (d->GetDocumentInfo() && f.FieldReadBlockBegin()) {
            ReadSceneInfoBody(f, *d->GetDocumentInfo());
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    f.FieldReadBlockEnd();
}

void Fbx7DocumentReader::NestDocuments(KFbxDocument& doc) {
    // A nested document joins the document holding it before any object is
    // read into it, so that its members stay its own (a document that
    // becomes a member takes its members along). The "OO" connections name
    // the holder (one that names none is held by the document read) and the
    // objects that are members of nested documents.
    if (mNestedDocuments.empty()) return;
    KFbx& f = mFile;
    if (f.FieldReadBegin("Connections", 0)) {
        if (f.FieldReadBlockBegin()) {
            while (f.FieldReadBegin("C")) {
                if (f.FieldReadS() == "OO") {
                    const int64_t srcId = f.FieldReadLL();
                    KFbxObject* src = FindObject(srcId);
                    KFbxObject* dst = FindObject(f.FieldReadLL());
                    // An object (not read yet) that is a member of a nested
                    // document is read into that document.
                    if (!src && dst && dst != &doc && dst->Is<KFbxDocument>())
                        mMemberOf.emplace(srcId, static_cast<KFbxDocument*>(dst));
                    if (src && dst && src != dst && src->Is<KFbxDocument>() && dst->Is<KFbxDocument>() &&
                        !src->GetDocument() &&
                        std::find(mNestedDocuments.begin(), mNestedDocuments.end(), src) != mNestedDocuments.end()) {
                        // A holder inside the document itself would make a cycle.
                        bool cycle = false;
                        for (KFbxObject* up = dst; up && !cycle; up = up->GetDocument()) cycle = up == src;
                        if (!cycle) dst->ConnectSrcObject(src);
                    }
                }
                f.FieldReadEnd();
            }
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
        // Back to the first instance, for the connection pass proper.
        f.FieldReadBegin("Connections", 0);
    }
    for (KFbxDocument* d : mNestedDocuments)
        if (!d->GetDocument()) {
            Warn(std::string("Document \"") + d->GetName() + "\" without a holder nested in the document read");
            doc.ConnectSrcObject(d);
        }
}

void Fbx7DocumentReader::ReadReferences() {
    // "Reference": a name and a kind, a block with "Object" (the referenced
    // object's id and full name) and, in files of this system, one "Clone"
    // per reference clone of it (its id). Object records of other writers name
    // the reference instead ("ReferenceTo" and the reference's name).
    KFbx& f = mFile;
    if (!f.FieldReadBegin("References")) return;
    if (f.FieldReadBlockBegin()) {
        while (f.FieldReadBegin("Reference")) {
            const std::string name = f.FieldReadS();
            if (f.FieldReadBlockBegin()) {
                std::pair<int64_t, std::string> target{0, std::string()};
                if (f.FieldReadBegin("Object")) {
                    target.first = f.FieldReadLL();
                    target.second = f.FieldReadS();
                    f.FieldReadEnd();
                }
                if (!name.empty()) mReferenceNames.emplace(name, target);
                while (f.FieldReadBegin("Clone")) {
                    mReferences[f.FieldReadLL()] = target;
                    f.FieldReadEnd();
                }
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
}

KFbxObject* Fbx7DocumentReader::FindReadObject(const std::string& fullName) {
    // Objects read so far, in the order they were made. Each lookup walks
    // them all, so a file with many references by name gets a bounded number
    // of lookups rather than a read that never ends.
    constexpr int kMostLookups = 64;
    if (++mNameLookups > kMostLookups) {
        if (mNameLookups == kMostLookups + 1)
            Warn("More than " + std::to_string(kMostLookups) + " references by name; the others are not resolved");
        return nullptr;
    }
    for (int i = 0; i < mManager.GetObjectCount(); ++i) {
        KFbxObject* o = mManager.GetObject(i);
        if (!o || !mObjectToId.count(o)) continue;
        std::string prefix = o->GetClassId().GetObjectTypePrefix();
        if (o->Is<KFbxGenericObject>()) {
            const auto* g = static_cast<const KFbxGenericObject*>(o);
            prefix = g->GetNameClass().empty() ? std::string() : g->GetNameClass() + "::";
        }
        if (prefix + o->GetName() == fullName || (prefix.empty() && fullName == o->GetName())) return o;
    }
    return nullptr;
}

void Fbx7DocumentReader::StartFromReferenced(KFbxObject& clone, KFbxObject& referenced) {
    // A reference clone starts with the values (and flags) of the object it
    // references; its own records then say where it differs.
    if (&clone == &referenced || clone.GetClassId() != referenced.GetClassId()) {
        Warn(std::string("Reference clone \"") + clone.GetName() + "\" of an object of another class ignored");
        return;
    }
    const std::string name = clone.GetName();
    // Texture records left out of a clone (file names, placement, cropping)
    // are the referenced texture's too; other classes start from the
    // properties only, their bodies being written in full.
    if (clone.Is<KFbxTexture>()) clone.Copy(referenced);
    else clone.KFbxObject::Copy(referenced);
    clone.SetName(name.c_str());
    clone.SetObjectFlags(referenced.GetObjectFlags());
    clone.SetReferencedObject(&referenced);
}

void Fbx7DocumentReader::ReadDefinitions() {
    KFbx& f = mFile;
    if (!f.FieldReadBegin("Definitions")) return;
    if (f.FieldReadBlockBegin()) {
        f.FieldReadI("Version", 0);
        while (f.FieldReadBegin("ObjectType")) {
            std::string type = f.FieldReadS();
            if (type == "Character") type = "Constraint";
            if (!type.empty() && std::find(mTypeList.begin(), mTypeList.end(), type) == mTypeList.end())
                mTypeList.push_back(type);
            if (f.FieldReadBlockBegin()) {
                const int count = f.FieldReadI("Count", 0);
                if (!type.empty()) {
                    auto c = std::find_if(mDefinitionCounts.begin(), mDefinitionCounts.end(),
                                          [&](const auto& e) { return e.first == type; });
                    if (c == mDefinitionCounts.end()) mDefinitionCounts.emplace_back(type, count);
                    else c->second += count;
                }
                while (f.FieldReadBegin("PropertyTemplate")) {
                    const std::string cls = f.FieldReadS();
                    kFbxClassId id = mManager.FindClass(cls.c_str());
                    if (!id.IsValid()) id = mManager.FindClass(("K" + cls).c_str());
                    // File textures are this system's textures.
                    if (!id.IsValid() && cls == "FbxFileTexture") id = mManager.FindClass("KFbxTexture");
                    if (!id.IsValid() || !f.FieldReadBlockBegin()) {
                        if (!id.IsValid()) Warn("Property template of unknown class \"" + cls + "\" ignored");
                        f.FieldReadEnd();
                        continue;
                    }
                    Template& t = mTemplates[id.Info()];
                    if (!t.object) t.object = mManager.CreateObject(id, (cls + "_TemplateObject").c_str());
                    if (t.object) ReadPropertiesOf(*t.object, &t.props);
                    f.FieldReadBlockEnd();
                    f.FieldReadEnd();
                }
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
}

const char* Fbx7ClassNameFor(std::string_view type, std::string_view sub) {
    // Compared as views: lengths first, no strlen per comparison.
    if (type == "Model") return "KFbxNode";
    if (type == "NodeAttribute") {
        if (sub == "Null") return "KFbxNull";
        if (sub == "Light") return "KFbxLight";
        if (sub == "Camera") return "KFbxCamera";
        if (sub == "CameraSwitcher") return "KFbxCameraSwitcher";
        if (sub == "Root" || sub == "Limb" || sub == "LimbNode" || sub == "Effector") return "KFbxSkeleton";
        if (sub == "Marker" || sub == "OpticalMarker" || sub == "FKEffector" || sub == "IKEffector")
            return "KFbxMarker";
        if (sub == "Optical") return "KFbxOpticalReference";
        if (sub == "LodGroup") return "KFbxLodGroup";
        if (sub == "CachedEffect") return "KFbxCachedEffect";
        return "";
    }
    if (type == "Geometry") {
        if (sub == "Mesh") return "KFbxMesh";
        if (sub == "Nurb") return "KFbxNurb";
        if (sub == "NurbsSurface") return "KFbxNurbsSurface";
        if (sub == "Patch") return "KFbxPatch";
        if (sub == "NurbsCurve") return "KFbxNurbsCurve";
        if (sub == "TrimNurbsSurface") return "KFbxTrimNurbsSurface";
        if (sub == "Boundary") return "KFbxBoundary";
        if (sub == "Shape") return "KFbxShape";
        return "";
    }
    if (type == "Texture") return "KFbxTexture";
    if (type == "LayeredTexture") return "KFbxLayeredTexture";
    if (type == "Video") return "KFbxVideo";
    if (type == "Deformer") {
        if (sub == "Skin") return "KFbxSkin";
        if (sub == "Cluster") return "KFbxCluster";
        if (sub == "BlendShape") return "KFbxBlendShape";
        if (sub == "BlendShapeChannel") return "KFbxBlendShapeChannel";
        return "";
    }
    if (type == "Pose") return "KFbxPose";
    if (type == "AnimationStack") return "KFbxAnimStack";
    if (type == "AnimationLayer") return "KFbxAnimLayer";
    if (type == "AnimationCurveNode") return "KFbxAnimCurveNode";
    if (type == "AnimationCurve") return "KFbxAnimCurve";
    return "";
}

KFbxGenericObject* Fbx7DocumentReader::CreateGenericObject(KFbxDocument& target, const std::string& type,
                                                            const std::string& subtype, const std::string& fullName) {
    KFbxGenericObject* generic = KFbxGenericObject::Create(&target, NameOnly(fullName).c_str());
    if (!generic) return nullptr;
    const size_t colons = fullName.find("::");
    generic->SetRecordType(type, subtype);
    generic->SetNameClass(colons == std::string::npos ? std::string() : fullName.substr(0, colons));
    ++mCarriedCounts[type];
    return generic;
}

KFbxObject* Fbx7DocumentReader::CreateObjectFor(const std::string& type, const std::string& subtype,
                                                const std::string& name, KFbxDocument& target, bool& known) {
    known = false;
    kFbxClassId id;
    if (type == "Material") {
        // Shading model: the subtype, else the body's "ShadingModel" (default Phong).
        std::string model = subtype;
        if (model.empty()) model = mFile.FieldReadS("ShadingModel", "Phong");
        const char* cls = "KFbxSurfaceMaterial";
        if (EqualNoCase(model, "Phong") || EqualNoCase(model, "Blinn")) cls = "KFbxSurfacePhong";
        else if (EqualNoCase(model, "Lambert")) cls = "KFbxSurfaceLambert";
        id = mManager.FindClass(cls);
        known = true;
    } else {
        const char* cls = Fbx7ClassNameFor(type, subtype);
        if (*cls) {
            known = true;
            id = mManager.FindClass(cls);
        }
        if (!id.IsValid()) {
            id = mManager.FindFbxFileClass(type.c_str(), subtype.c_str());
            if (id.IsValid()) known = true;
        }
        if (!id.IsValid() && !*cls && type != "NodeAttribute" && type != "Geometry" && type != "Deformer") {
            id = mManager.FindFbxFileClass(type.c_str(), "");
            if (id.IsValid()) known = true;
        }
    }
    if (!id.IsValid()) return nullptr;
    return KFbxSdkManager::CreateObjectIn(&target, id, name.c_str());
}

bool Fbx7DocumentReader::ReadObjectBody(KFbxObject& obj, const std::string& typeName, const std::string& sub) {
    const std::string_view type = typeName;  // compared as a view: lengths first
    if (type == "Model") return Fbx7ReadModelBody(*this, obj);
    if (type == "NodeAttribute") return Fbx7ReadNodeAttributeBody(*this, obj, sub);
    if (type == "Geometry") return Fbx7ReadGeometryBody(*this, obj, sub);
    if (type == "Material") return Fbx7ReadMaterialBody(*this, obj);
    if (type == "Texture") return Fbx7ReadTextureBody(*this, obj);
    if (type == "LayeredTexture") return Fbx7ReadLayeredTextureBody(*this, obj);
    if (type == "Video") return Fbx7ReadVideoBody(*this, obj);
    if (type == "Deformer") return Fbx7ReadDeformerBody(*this, obj, sub);
    if (type == "Pose") return Fbx7ReadPoseBody(*this, obj, sub);
    if (type == "AnimationCurve") return Fbx7ReadAnimCurveBody(*this, obj);
    if (type == "Thumbnail" && obj.Is<KFbxThumbnail>()) ReadThumbnailBody(mFile, static_cast<KFbxThumbnail&>(obj));
    if (type == "AnimationStack" && obj.Is<KFbxAnimStack>())
        if (KFbxThumbnail* t = ReadThumbnail(mFile, mManager)) static_cast<KFbxAnimStack&>(obj).SetThumbnail(t);
    return true;
}

// ---------------------------------------------------------------------------------
// Objects of types without a class: their body records kept as read

namespace {

// The values of the current instance, with their type codes. ASCII files do
// not carry the codes: quoted text is 'S', a bare single letter 'C', whole
// numbers 'I' (or 'L' outside 32 bits), other numbers ("-0" too) 'D'; arrays are 'i',
// 'l' or 'd' by the same rule over all their elements.
void ReadRecordValues(KFbx& f, KFbxRecord& r) {
    const bool binary = f.IsBinary();
    while (f.FieldGetValuesLeft() > 0) {
        KFbxRecordValue v;
        if (binary) {
            v.mCode = f.FieldReadGetType();
            switch (v.mCode) {
                case 'C': v.mInt = static_cast<unsigned char>(f.FieldReadC()); break;
                case 'Z': v.mInt = static_cast<int8_t>(f.FieldReadByte()); break;
                case 'Y': v.mInt = f.FieldReadShort(); break;
                case 'I': v.mInt = f.FieldReadI(); break;
                case 'L': v.mInt = f.FieldReadLL(); break;
                case 'F': v.mReal = f.FieldReadF(); break;
                case 'D': v.mReal = f.FieldReadD(); break;
                case 'S': v.mText = f.FieldReadS(); break;
                case 'R': {
                    size_t size = 0;
                    const void* data = f.FieldReadR(size);
                    if (data && size) v.mText.assign(static_cast<const char*>(data), size);
                    break;
                }
                case 'i': case 'l': {
                    if (!f.FieldReadArray(v.mInts, v.mCode)) return;
                    break;
                }
                case 'b': case 'c': {
                    std::vector<uint8_t> bytes;
                    if (!(v.mCode == 'b' ? f.FieldReadArrayBool(bytes) : f.FieldReadArrayByte(bytes))) return;
                    v.mInts.assign(bytes.begin(), bytes.end());
                    break;
                }
                case 'f': case 'd': {
                    if (!f.FieldReadArray(v.mReals, 'd' == v.mCode ? 'd' : 'f')) return;
                    break;
                }
                default: return;  // no value the record layer knows
            }
        } else if (f.ValueIsArray()) {
            std::vector<double> values;
            if (!f.FieldReadArray(values)) return;
            bool whole = true, small = true;
            for (double d : values) {
                if (!(d == std::floor(d) && std::fabs(d) < 9007199254740992.0) || (d == 0 && std::signbit(d))) {
                    whole = false;
                    break;
                }
                if (d < -2147483648.0 || d > 2147483647.0) small = false;
            }
            if (whole) {
                v.mCode = small ? 'i' : 'l';
                v.mInts.assign(values.begin(), values.end());
            } else {
                v.mCode = 'd';
                v.mReals = std::move(values);
            }
        } else {
            std::string text;
            bool quoted = false;
            if (!f.FieldReadText(text, quoted)) return;
            char* end = nullptr;
            if (quoted) {
                v.mCode = 'S';
                v.mText = std::move(text);
            } else if (errno = 0, v.mInt = std::strtoll(text.c_str(), &end, 10);
                       !text.empty() && end && *end == 0 && errno == 0 && !(v.mInt == 0 && text[0] == '-')) {
                v.mCode = (v.mInt >= INT32_MIN && v.mInt <= INT32_MAX) ? 'I' : 'L';
            } else if (v.mReal = std::strtod(text.c_str(), &end); !text.empty() && end && *end == 0) {
                v.mInt = 0;
                v.mCode = 'D';
            } else if (text.size() == 1) {
                v.mInt = static_cast<unsigned char>(text[0]);
                v.mCode = 'C';
            } else {
                v.mInt = 0;
                v.mCode = 'S';
                v.mText = std::move(text);
            }
        }
        r.mValues.push_back(std::move(v));
    }
}

// The records of the current level, in file order, except those named in
// `leave` (read elsewhere); `leftAt` gets the number of records kept before
// the first one left out.
void ReadRecords(Fbx7DocumentReader& reader, std::vector<KFbxRecord>& out, const std::vector<std::string>& leave,
                 int* leftAt) {
    KFbx& f = reader.File();
    const int n = f.FieldListCount();
    for (int i = 0; i < n; ++i) {
        const std::string name(f.FieldListName(i));
        if (std::find(leave.begin(), leave.end(), name) != leave.end()) {
            if (leftAt && *leftAt < 0) *leftAt = int(out.size());
            continue;
        }
        if (!f.FieldReadBeginAt(i)) continue;
        KFbxRecord r;
        r.mName = name;
        if (!f.IsBinary() && name == "Content") {
            // Embedded content: raw bytes written as Base64 text in pieces.
            if (f.FieldGetValuesLeft() > 0) {
                std::vector<uint8_t> bytes;
                reader.ReadRawValues(bytes);
                KFbxRecordValue v;
                v.mCode = 'R';
                v.mText.assign(bytes.begin(), bytes.end());
                r.mValues.push_back(std::move(v));
            }
        } else {
            ReadRecordValues(f, r);
        }
        // In ASCII files an array's elements are the block of its record.
        const bool arrayBlock = !f.IsBinary() && std::any_of(r.mValues.begin(), r.mValues.end(),
                                                             [](const KFbxRecordValue& v) { return v.IsArray(); });
        if (f.FieldListHasBlock(i) && !arrayBlock) {
            r.mHasBlock = true;
            if (f.FieldReadBlockBegin()) {
                ReadRecords(reader, r.mChildren, {}, nullptr);
                f.FieldReadBlockEnd();
            }
        }
        f.FieldReadEnd();
        out.push_back(std::move(r));
    }
}

}  // namespace

void Fbx7DocumentReader::ReadGenericBody(KFbxGenericObject& object) {
    int at = -1;
    // The property block (either layout: FBX 6 objects hold "Properties60")
    // and the flags are the object's own; their place is kept.
    ReadRecords(*this, object.GetBody(), {"Properties70", "Properties60", "ObjectFlags"}, &at);
    object.SetPropertiesIndex(at < 0 ? 0 : at);
}

bool Fbx7DocumentReader::ReadObjects(KFbxDocument& doc) {
    KFbx& f = mFile;
    if (!f.FieldReadBegin("Objects")) return true;
    if (!f.FieldReadBlockBegin()) {
        f.FieldReadEnd();
        if (f.GetLastErrorCode() >= 0) return Fail(KFbxReader::eFileCorrupted, f.GetLastErrorString());
        return true;
    }
    // Group the records by name (file order inside each name).
    const int n = f.FieldListCount();
    // One id-map entry per record at most: no rehashing while objects are made.
    mIdToObject.reserve(mIdToObject.size() + size_t(n));
    mObjectToId.reserve(mObjectToId.size() + size_t(n));
    std::unordered_map<std::string, std::vector<int>> byName;
    std::vector<std::string> namesInFile;
    for (int i = 0; i < n; ++i) {
        std::string name(f.FieldListName(i));
        auto& v = byName[name];
        if (v.empty()) namesInFile.push_back(name);
        v.push_back(i);
    }
    // Type order: the "Definitions" list with the node-related types first and
    // the constraint-like types last.
    std::vector<std::string> order;
    for (const char* t : kFrontTypes)
        if (std::find(mTypeList.begin(), mTypeList.end(), t) != mTypeList.end()) order.push_back(t);
    for (const std::string& t : mTypeList) {
        bool special = false;
        for (const char* s : kFrontTypes) special = special || t == s;
        for (const char* s : kEndTypes) special = special || t == s;
        if (!special) order.push_back(t);
    }
    // Object records whose type "Definitions" forgot to list are still read
    // (after the listed ones, in file order): dropping them would lose data
    // that some writers do store. The omission is kept as a warning.
    auto isEndType = [](const std::string& t) {
        for (const char* s : kEndTypes)
            if (t == s) return true;
        return false;
    };
    for (const std::string& name : namesInFile)
        if (!isEndType(name) && std::find(order.begin(), order.end(), name) == order.end()) {
            Warn(std::to_string(byName[name].size()) + " \"" + name +
                 "\" object record(s) not listed in \"Definitions\"");
            order.push_back(name);
        }
    for (const char* t : kEndTypes)
        if (std::find(mTypeList.begin(), mTypeList.end(), t) != mTypeList.end() ||
            std::find(namesInFile.begin(), namesInFile.end(), t) != namesInFile.end())
            order.push_back(t);

    std::unordered_map<std::string, int> unknownTypes;
    int done = 0;
    for (const std::string& type : order) {
        auto it = byName.find(type);
        if (it == byName.end()) continue;
        int created = 0;
        for (int index : it->second) {
            ++done;
            if (!f.FieldReadBeginAt(index)) continue;
            const int64_t id = f.FieldReadLL();
            const std::string fullName = f.FieldReadS();
            const std::string subtype = f.FieldReadS();
            int64_t docId = 0;
            bool hasDoc = false;
            std::string referenceTo;
            while (f.FieldGetValuesLeft() >= 2) {
                const std::string key = f.FieldReadS();
                if (key == "ReferenceTo") {
                    referenceTo = f.FieldReadS();
                } else if (key == "Doc") {
                    docId = f.FieldReadLL();
                    hasDoc = true;
                } else {
                    break;
                }
            }
            if (!f.FieldListHasBlock(index)) {
                f.FieldReadEnd();
                continue;
            }
            if (id == 0 || mIdToObject.count(id)) {
                Warn("Object \"" + fullName + "\" has a " + std::string(id == 0 ? "reserved" : "duplicate") +
                     " id; skipped");
                f.FieldReadEnd();
                continue;
            }
            KFbxDocument* target = &doc;
            if (hasDoc) {
                KFbxObject* d = FindObject(docId);
                if (d && d->IsRuntime(KFbxDocument::ClassId)) target = static_cast<KFbxDocument*>(d);
            } else if (!mMemberOf.empty()) {
                if (auto m = mMemberOf.find(id); m != mMemberOf.end()) target = m->second;
            }
            if (!f.FieldReadBlockBegin()) {
                if (f.GetLastErrorCode() >= 0) {
                    f.FieldReadEnd();
                    f.FieldReadBlockEnd();
                    f.FieldReadEnd();
                    return Fail(KFbxReader::eFileCorrupted, f.GetLastErrorString());
                }
                f.FieldReadEnd();
                continue;
            }
            if (mProgress && n > 0) mProgress->Update(100.0f * float(done) / float(n), fullName.c_str());
            bool known = false;
            KFbxObject* obj = nullptr;
            if (type == "GlobalSettings") {
                obj = mScene ? mScene->GetGlobalSettings() : nullptr;
                known = obj != nullptr;
                if (obj) f.FieldReadI("Version", 0);
            } else {
                obj = CreateObjectFor(type, subtype, NameOnly(fullName), *target, known);
            }
            KFbxGenericObject* generic = nullptr;
            if (!obj) {
                // No class for the type: kept as a generic object that the
                // writer writes back as it was read.
                ++unknownTypes[subtype.empty() ? type : type + "/" + subtype];
                generic = CreateGenericObject(*target, type, subtype, fullName);
                obj = generic;
            }
            if (!obj) {
                mSkipped[id] = type + "/" + subtype;
                ++mSkippedCounts[type];
                (void)known;
                f.FieldReadBlockEnd();
                f.FieldReadEnd();
                continue;
            }
            ++created;
            ApplyTemplate(*obj);
            if (auto r = mReferences.find(id); r != mReferences.end() || !referenceTo.empty()) {
                // The reference: from "References" by the clone's id, or by
                // the name its record gives (a reference's name, else an
                // object's full name).
                std::pair<int64_t, std::string> target{0, referenceTo};
                if (r != mReferences.end()) target = r->second;
                else if (auto n = mReferenceNames.find(referenceTo); n != mReferenceNames.end()) target = n->second;
                KFbxObject* referenced = target.first ? FindObject(target.first) : nullptr;
                if (!referenced && !target.second.empty()) referenced = FindReadObject(target.second);
                if (referenced) StartFromReferenced(*obj, *referenced);
                else Warn("Reference of \"" + fullName + "\" to \"" + (referenceTo.empty() ? target.second : referenceTo) +
                          "\" not resolved");
            }
            mIdToObject.emplace(id, obj);
            mObjectToId[obj] = id;
            if (obj->Is<KFbxAnimStack>()) ReadPropertiesOf(*obj, &mOwnProperties[obj]);
            else ReadPropertiesOf(*obj);
            ReadObjectFlags(*obj);
            if (generic) ReadGenericBody(*generic);
            else if (!ReadObjectBody(*obj, type, subtype) && f.GetLastErrorCode() >= 0)
                Warn("Object \"" + fullName + "\": " + f.GetLastErrorString());
            f.FieldReadBlockEnd();
            f.FieldReadEnd();
            // A structural error of the record layer inside the body ends the read.
            if (f.GetLastErrorCode() == KFbx::eFileCorrupted || f.GetLastErrorCode() == KFbx::eReadError) {
                f.FieldReadBlockEnd();
                f.FieldReadEnd();
                return Fail(KFbxReader::eFileCorrupted, f.GetLastErrorString());
            }
        }
        if (created > 0) mCreatedCounts.emplace_back(type, created);
    }
    for (const auto& [t, c] : unknownTypes)
        Warn(std::to_string(c) + " object(s) of type \"" + t + "\" kept as generic objects: no class for that type");
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    // Every array is in place before the connections and what follows them.
    if (!f.WaitForArrays()) return Fail(KFbxReader::eFileCorrupted, f.GetLastErrorString());
    return true;
}

void Fbx7DocumentReader::ReadVersion5() {
    KFbx& f = mFile;
    if (!mScene || !f.FieldReadBegin("Version5")) return;
    KFbxGlobalSettings* gs = mScene->GetGlobalSettings();
    if (gs && f.FieldReadBlockBegin()) {
        if (f.FieldReadBegin("AmbientRenderSettings")) {
            if (f.FieldReadBlockBegin()) {
                if (f.FieldReadBegin("AmbientLightColor")) {
                    double c[4] = {0, 0, 0, 1};
                    const int k = std::min(4, f.FieldGetValueCount());
                    f.FieldReadDn(c, k);
                    gs->SetAmbientColor(KFbxColor(c[0], c[1], c[2], k >= 4 ? c[3] : 1.0));
                    f.FieldReadEnd();
                }
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        if (f.FieldReadBegin("RendererSetting")) {
            if (f.FieldReadBlockBegin()) {
                const std::string cam = f.FieldReadS("DefaultCamera", "");
                if (!cam.empty()) gs->SetDefaultCamera(cam.c_str());
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        // Fog, shadow planes and the older time settings duplicate what the
        // "GlobalSettings" properties already carry; they are not read.
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
}

bool Fbx7DocumentReader::ConnectIds(const std::string& kind) {
    KFbx& f = mFile;
    if (kind == "OO" || kind == "OD") {
        const int64_t srcId = f.FieldReadLL(), dstId = f.FieldReadLL();
        KFbxObject* src = FindObject(srcId);
        KFbxObject* dst = FindObject(dstId);
        if ((!src && mSkipped.count(srcId)) || (!dst && mSkipped.count(dstId))) mSkippedEdges.emplace(srcId, dstId);
        return ConnectResolved(kind, src, std::string(), dst, std::string());
    }
    return ConnectProperties(kind, [&] { return FindObject(f.FieldReadLL()); });
}

bool Fbx7DocumentReader::ConnectProperties(const std::string& kind, const std::function<KFbxObject*()>& ref) {
    KFbx& f = mFile;
    if (kind == "OP") {
        KFbxObject* src = ref();
        KFbxObject* dst = ref();
        return ConnectResolved(kind, src, std::string(), dst, f.FieldReadS());
    }
    if (kind == "PO") {
        KFbxObject* src = ref();
        const std::string name = f.FieldReadS();
        return ConnectResolved(kind, src, name, ref(), std::string());
    }
    if (kind == "PP") {
        KFbxObject* src = ref();
        const std::string sname = f.FieldReadS();
        KFbxObject* dst = ref();
        return ConnectResolved(kind, src, sname, dst, f.FieldReadS());
    }
    if (kind == "EP") {
        KFbxObject* dst = ref();
        return ConnectResolved(kind, nullptr, std::string(), dst, f.FieldReadS());
    }
    return true;  // other kinds are ignored
}

bool Fbx7DocumentReader::ConnectResolved(const std::string& kind, KFbxObject* src, const std::string& srcProp,
                                         KFbxObject* dst, const std::string& dstProp) {
    auto prop = [](KFbxObject* o, const std::string& name) {
        return name.find('|') == std::string::npos ? o->FindProperty(name.c_str())
                                                    : o->FindPropertyHierarchical(name.c_str());
    };
    if (kind == "OO" || kind == "OD") {
        if (!src || !dst || src == dst) return true;
        if (src->IsRuntime(KFbxNode::ClassId) && dst->IsRuntime(KFbxNode::ClassId)) {
            KFbxNode* child = static_cast<KFbxNode*>(src);
            KFbxNode* parent = static_cast<KFbxNode*>(dst);
            if (child->GetParent() == parent) return true;
            // Only a child with children of its own can be an ancestor of the
            // parent. Skipping the walk otherwise keeps chains listed parent
            // first linear (each new child is still a leaf when it is hung).
            if (child->GetChildCount() > 0)
                for (KFbxNode* a = parent; a; a = a->GetParent())
                    if (a == child)
                        return Fail(KFbxReader::eFileCorrupted,
                                    std::string("The node hierarchy has a cycle through \"") + child->GetName() + "\"");
            if (child == mScene->GetRootNode()) return true;
            parent->AddChild(child);
            return true;
        }
        if (dst->IsConnectedSrcObject(src)) return true;
        if (dst->IsRuntime(KFbxNode::ClassId) && src->IsRuntime(KFbxNodeAttribute::ClassId)) {
            static_cast<KFbxNode*>(dst)->AddNodeAttributeObject(src);
            return true;
        }
        dst->ConnectSrcObject(src);
        return true;
    }
    if (kind == "OP") {
        if (!src || !dst) return true;
        KFbxProperty p = prop(dst, dstProp);
        if (p.IsValid() && !p.IsConnectedSrcObject(src)) p.ConnectSrcObject(src);
        return true;
    }
    if (kind == "PO") {
        if (!src || !dst) return true;
        KFbxProperty p = prop(src, srcProp);
        if (p.IsValid() && !p.IsConnectedDstObject(dst)) p.ConnectDstObject(dst);
        return true;
    }
    if (kind == "PP") {
        if (!src || !dst) return true;
        KFbxProperty sp = prop(src, srcProp), dp = prop(dst, dstProp);
        if (sp.IsValid() && dp.IsValid() && !dp.IsConnectedSrcProperty(sp)) dp.ConnectSrcProperty(sp);
        return true;
    }
    if (kind == "EP") {
        if (!dst || !mDocument) return true;
        KFbxProperty p = prop(dst, dstProp);
        if (p.IsValid() && !p.IsConnectedSrcObject(mDocument)) p.ConnectSrcObject(mDocument);
        return true;
    }
    return true;
}

void Fbx7DocumentReader::ReadConnections(KFbxDocument&) {
    ForEachRecord("Connections", "C", [this] { return ConnectIds(mFile.FieldReadS()); });
}

void Fbx7DocumentReader::AttachLooseModels() {
    // A model no connection places in the tree would be unreachable from the
    // root: like other readers, put it under the root node and say so. Models
    // are visited in the order the file lists them.
    KFbxNode* root = mScene->GetRootNode();
    int loose = 0;
    for (int i = 0; root && i < mManager.GetObjectCount(); ++i) {
        KFbxObject* o = mManager.GetObject(i);
        if (!o || o == root || !o->IsRuntime(KFbxNode::ClassId) || !mObjectToId.count(o)) continue;
        KFbxNode* n = static_cast<KFbxNode*>(o);
        if (n->GetParent() || n->GetDstObjectCount<KFbxNode>() > 0) continue;
        if (n->GetDocument() != mScene) continue;  // nodes of nested documents stay theirs
        root->AddChild(n);
        ++loose;
    }
    if (loose)
        Warn(std::to_string(loose) + " model(s) without a parent connection attached to the root node");
}

void Fbx7DocumentReader::AddTakes() {
    if (!mTakes || !mDocument) return;
    KFbx& f = mFile;
    if (!f.FieldReadBegin("Takes")) return;
    if (f.FieldReadBlockBegin()) {
        while (f.FieldReadBegin("Take")) {
            const std::string name = f.FieldReadS();
            for (const KFbxTakeInfo& t : *mTakes)
                if (t.mName == name && t.mSelect) {
                    // The stack's own span and description win over the take's:
                    // keep the values its record set, put them back afterwards.
                    std::vector<std::pair<KFbxProperty, detail::Value>> own;
                    for (int i = 0; i < mDocument->GetMemberCount<KFbxAnimStack>(); ++i) {
                        KFbxAnimStack* st = mDocument->GetMember<KFbxAnimStack>(i);
                        if (!st || name != st->GetName()) continue;
                        auto it = mOwnProperties.find(st);
                        if (it == mOwnProperties.end()) continue;
                        for (const KFbxProperty& p : it->second) own.emplace_back(p, p.GetStoredValue());
                    }
                    if (!mDocument->SetTakeInfo(t)) Warn("Take \"" + name + "\" has no animation stack");
                    for (auto& [p, v] : own) {
                        KFbxProperty q = p;
                        q.SetValue(v);
                    }
                    // The take's thumbnail is the stack's, unless its record had one.
                    for (int i = 0; i < mDocument->GetMemberCount<KFbxAnimStack>(); ++i) {
                        KFbxAnimStack* st = mDocument->GetMember<KFbxAnimStack>(i);
                        if (!st || name != st->GetName() || st->GetThumbnail()) continue;
                        if (f.FieldReadBlockBegin()) {
                            if (KFbxThumbnail* th = ReadThumbnail(f, mManager)) st->SetThumbnail(th);
                            f.FieldReadBlockEnd();
                        }
                        break;
                    }
                    break;
                }
            f.FieldReadEnd();
        }
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
}

void Fbx7DocumentReader::ReadRawValues(std::vector<uint8_t>& out) {
    KFbx& f = mFile;
    out.clear();
    if (f.IsBinary()) {
        while (f.FieldGetValuesLeft() > 0) {
            if (f.FieldReadGetType() != 'R') {
                f.FieldReadS();
                continue;
            }
            size_t n = 0;
            const void* p = f.FieldReadR(n);
            if (p && n) out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        }
    } else {
        // ASCII: Base64 text split over several strings. Some writers split one
        // stream anywhere (the pieces are joined); others pad every piece on its
        // own (a piece before the last ends in '='): those are decoded one by one.
        std::vector<std::string> pieces;
        std::string piece;
        bool quoted = false;
        bool paddedEach = false;
        while (f.FieldReadText(piece, quoted)) {
            if (!pieces.empty()) {
                const std::string& prev = pieces.back();
                const size_t last = prev.find_last_not_of(" \t\r\n");
                if (last != std::string::npos && prev[last] == '=') paddedEach = true;
            }
            pieces.push_back(std::move(piece));
            piece.clear();
        }
        if (paddedEach) {
            for (const std::string& p : pieces) Fbx7Base64Decode(p.data(), p.size(), out);
        } else {
            std::string text;
            for (const std::string& p : pieces) text += p;
            Fbx7Base64Decode(text.data(), text.size(), out);
        }
    }
}

namespace {

// True when the file at `path` holds exactly `bytes`.
bool FileHolds(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != bytes.size() || ec) return false;
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    std::vector<uint8_t> got(bytes.size());
    const bool ok = std::fread(got.data(), 1, got.size(), fp) == got.size();
    std::fclose(fp);
    return ok && got == bytes;
}

}  // namespace

bool Fbx7DocumentReader::UsePrivateMediaFolder(const std::string& refused) {
    if (mMediaFallback) return false;
    mMediaFallback = true;
    const std::string made = KFbxMakePrivateTempFolder("koru-media-");
    if (made.empty()) return false;
    Warn("The media folder " + refused + " cannot be written; embedded files are extracted into " + made);
    mMediaFolder = made;
    return true;
}

std::string Fbx7DocumentReader::ExtractMedia(const std::string& fromFile, const std::vector<uint8_t>& bytes) {
    if (mMediaFolder.empty()) mMediaFolder = mFile.GetMediaDirectory(false);
    if (mMediaFolder.empty()) {
        // A document read from memory has no folder of its own.
        if (!UsePrivateMediaFolder("(none)")) {
            Fail(KFbxReader::eUnidentifiedError, "Unable to create .fbm folder to extract embedded files.");
            return std::string();
        }
    }
    // The same name met again in this read: reuse the file when the content is
    // equal (the same media embedded twice), else pick a fresh name.
    const uint64_t hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    auto same = mMediaByName.equal_range(fromFile);
    for (auto it = same.first; it != same.second; ++it) {
        auto h = mMediaHashes.find(it->second);
        if (h != mMediaHashes.end() && h->second == hash && FileHolds(it->second, bytes)) return it->second;
    }
    std::string name = Fbx7SafeMediaName(fromFile, "embedded_" + std::to_string(mExtracted.size() + 1));
    if (mTakenMediaNames.count(name)) {
        const size_t dot = name.find_last_of('.');
        const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
        const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
        int& next = mNextMediaSuffix[name];
        if (next < 2) next = 2;
        do name = stem + "_" + std::to_string(next++) + ext;
        while (mTakenMediaNames.count(name));
    }
    std::string path, error;
    bool written = Fbx7WriteMediaFile(mMediaFolder, name, bytes, path, error);
    if (!written && UsePrivateMediaFolder(mMediaFolder)) {
        // Names taken in the refused folder do not matter in the new one.
        written = Fbx7WriteMediaFile(mMediaFolder, name, bytes, path, error);
    }
    if (!written) {
        if (error.rfind("Unable to create .fbm", 0) == 0) Fail(KFbxReader::eUnidentifiedError, error);
        else Warn(error);
        return std::string();
    }
    mTakenMediaNames.insert(name);
    mExtracted.push_back(path);
    mMediaByName.emplace(fromFile, path);
    mMediaHashes[path] = hash;
    return path;
}

void Fbx7DocumentReader::MatchTexturesWithMedia() {
    if (mMediaByName.empty()) return;
    // A texture whose file name (or its last part) is the name of an embedded
    // media file takes the extracted file.
    auto baseName = [](std::string s) {
        std::replace(s.begin(), s.end(), '\\', '/');
        const size_t slash = s.find_last_of('/');
        return slash == std::string::npos ? s : s.substr(slash + 1);
    };
    for (const auto& [id, o] : mIdToObject) {
        if (!o->IsRuntime(KFbxTexture::ClassId)) continue;
        KFbxTexture* t = static_cast<KFbxTexture*>(o);
        const std::string current = t->GetFileName();
        if (current.empty()) continue;
        for (const auto& [orig, path] : mMediaByName)
            if (current == orig || baseName(current) == baseName(orig)) {
                if (current != path) t->SetFileName(path.c_str());
                // Extracting is not a change of file name: the relative name
                // read with the video still goes back out with it.
                if (KFbxVideo* v = t->GetVideo()) v->KeepRelativeFileName();
                // Without a relative name of its own the texture gets one against
                // the document's folder.
                const char* rel = t->GetRelativeFileName();
                if (!rel || !*rel) {
                    namespace fs = std::filesystem;
                    const fs::path folder = fs::path(mFile.GetFullPath()).parent_path();
                    const std::string r = fs::path(path).lexically_relative(folder).generic_string();
                    if (!r.empty()) t->SetRelativeFileName(r.c_str());
                }
                break;
            }
    }
}

void Fbx7DocumentReader::ReadEmbedding() {
    KFbx& f = mFile;
    if (!f.FieldReadBegin("Embedding")) return;
    if (f.FieldReadBlockBegin()) {
        int index = 0;
        while (f.FieldReadBegin("File")) {
            if (f.FieldReadBlockBegin()) {
                const std::string fileName = f.FieldReadS("Filename", "");
                std::vector<uint8_t> bytes;
                bool haveContent = false;
                if (f.FieldReadBegin("Content")) {
                    haveContent = true;
                    if (f.FieldReadGetType() == 'R' || !f.IsBinary()) {
                        ReadRawValues(bytes);
                    } else {
                        // Blob layout: total size, then "BinaryData" chunks.
                        const int64_t total = f.FieldReadI();
                        if (total > 0 && f.FieldReadBlockBegin()) {
                            while (f.FieldReadBegin("BinaryData")) {
                                std::vector<uint8_t> chunk;
                                ReadRawValues(chunk);
                                if (bytes.size() + chunk.size() <= size_t(total))
                                    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
                                else
                                    haveContent = false;
                                f.FieldReadEnd();
                            }
                            f.FieldReadBlockEnd();
                        }
                        if (total < 0 || bytes.size() != size_t(std::max<int64_t>(total, 0))) haveContent = false;
                        if (!haveContent) Fail(KFbxReader::eFileNotCreated, "Error decoding binary data chunk.");
                    }
                    f.FieldReadEnd();
                }
                std::string path;
                if (haveContent) path = ExtractMedia(fileName, bytes);
                if (!path.empty() && f.FieldReadBegin("Consumers")) {
                    if (f.FieldReadBlockBegin()) {
                        while (f.FieldReadBegin("Consumer")) {
                            KFbxObject* o = FindObject(f.FieldReadLL());
                            const std::string prop = f.FieldReadS();
                            if (o) {
                                KFbxProperty p = o->FindPropertyHierarchical(prop.c_str());
                                if (p.IsValid()) p.Set(path);
                            }
                            f.FieldReadEnd();
                        }
                        f.FieldReadBlockEnd();
                    }
                    f.FieldReadEnd();
                }
                f.FieldReadBlockEnd();
            }
            ++index;
            f.FieldReadEnd();
            if (mErrorCode >= 0) break;
        }
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
}

bool Fbx7DocumentReader::Read(KFbxDocument* document) {
    const bool ok = ReadDocument(document);
    ReleaseTemplates();
    return ok;
}

void Fbx7DocumentReader::WarnFieldFileRepairs() {
    // Repairs the field file made (arrays read short) and files cut short.
    for (const std::string& w : mFile.GetWarnings()) Warn(w);
    if (mFile.GetWarningsDropped()) Warn(std::to_string(mFile.GetWarningsDropped()) + " more array repairs were not listed");
    if (mFile.IsTruncated()) {
        Warn("The file is truncated: the block opened at offset " + std::to_string(mFile.GetTruncatedOffset()) +
             " is never closed; what is there was read");
    } else if (!mFile.IsBinary()) {
        // A text file has no footer: a file that ends before the sections every
        // document has was cut between two sections.
        for (const char* section : {"Definitions", "Objects", "Connections"})
            if (mFile.FieldGetInstanceCount(section) == 0) {
                Warn(std::string("The file is truncated: it ends before its \"") + section +
                     "\" section; what is there was read");
                break;
            }
    }
}

bool Fbx7DocumentReader::ReadDocument(KFbxDocument* document) {
    mErrorCode = -1;
    mErrorText.clear();
    if (!document) return Fail(KFbxReader::eInvalidStreamOptions, "");
    mDocument = document;
    mScene = document->IsRuntime(KFbxScene::ClassId) ? static_cast<KFbxScene*>(document) : nullptr;
    KFbx& f = mFile;
    if (!f.IsOpen()) return Fail(KFbxReader::eFileNotOpened, "");
    if (!f.ProjectOpenSection(0)) {
        const int c = f.GetLastErrorCode();
        return Fail(KFbxReader::CodeFromFieldFile(c), f.GetLastErrorString());
    }
    mMediaFolder = mOptions.mediaFolder;
    mMediaFallback = false;
    if (mOptions.memoryBudget) f.SetMemoryBudget(mOptions.memoryBudget);
    if (mOptions.readThreads) f.SetReadThreads(mOptions.readThreads);

    document->Emit(KFbxEventPreImport(document));
    bool ok = ReadGlobalSettings() && ReadDocuments(*document);
    if (ok) NestDocuments(*document);
    if (ok) ReadReferences();
    if (ok) ReadDefinitions();
    ok = ok && ReadObjects(*document);
    if (ok && mOptions.globalSettings) ReadVersion5();
    if (ok) ReadConnections(*document);
    if (ok)
        for (auto& action : mPostConnection) action();
    if (ok) ShapeListsToBlendShapes();
    if (ok && mScene) AttachLooseModels();
    ok = ok && mErrorCode < 0;
    if (ok && mOptions.animation) AddTakes();
    if (ok) ReadEmbedding();
    ok = ok && mErrorCode < 0;
    if (ok && mOptions.texture) MatchTexturesWithMedia();
    return FinishDocument(document, ok, false);
}

// Shapes read as "Shape" records inside a geometry (the older form) become
// the targets of a blend-shape deformer on that geometry, one channel per
// shape, their weight curves animating the channels' "DeformPercent": the
// document then holds one form of blend shapes whichever form the file had,
// and writing it gives the form other tools load.
void Fbx7DocumentReader::ShapeListsToBlendShapes() {
    std::vector<KFbxGeometry*> geometries;
    for (int i = 0; i < mManager.GetObjectCount(); ++i)
        if (KFbxObject* o = mManager.GetObject(i); o && o->IsRuntime(KFbxGeometry::ClassId) && o->GetDocument() == mDocument)
            geometries.push_back(static_cast<KFbxGeometry*>(o));
    for (KFbxGeometry* g : geometries) KFbxShapeListToBlendShape().Build(*g);
}

bool Fbx7DocumentReader::FinishDocument(KFbxDocument* document, bool ok, bool fbx6) {
    KFbx& f = mFile;
    // Arrays still decoding on read threads (a read that stopped early) land first.
    f.WaitForArrays();
    if (ok && f.GetLastErrorCode() == KFbx::eFileCorrupted)
        ok = Fail(KFbxReader::eFileCorrupted, f.GetLastErrorString());
    if (f.GetLastErrorCode() == KFbx::eMemoryBudgetExceeded) {
        // Whatever failed after it, the budget is the cause the caller needs.
        mErrorCode = -1;
        ok = Fail(KFbxReader::eUnidentifiedError, f.GetLastErrorString());
    }
    if (!ok) return false;
    WarnFieldFileRepairs();

    if (mScene) {
        // Nodes take their pivots and limits from the properties just read.
        for (const auto& [id, o] : mIdToObject)
            if (o->IsRuntime(KFbxNode::ClassId)) static_cast<KFbxNode*>(o)->UpdatePivotsAndLimitsFromProperties();
        if (!mScene->PostReadFixups(fbx6)) Warn("The scene's post-read fix-ups could not all be carried out");
    }
    for (auto& action : mPostRead) action();
    if (!mOptions.mediaFolder.empty() && document->GetDocumentInfo()) {
        KFbxProperty p = document->GetDocumentInfo()->FindProperty("DocumentEmbeddedUrl");
        if (p.IsValid()) p.Set(mOptions.mediaFolder);
    }
    if (mWarningsDropped) Warn(std::to_string(mWarningsDropped) + " more warnings were not kept");
    document->Emit(KFbxEventPostImport(document));
    return true;
}

}  // namespace detail
}  // namespace fbx
