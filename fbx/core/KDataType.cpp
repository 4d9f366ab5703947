/*
 * Describes how one value of an animation channel is laid out as doubles, and converts such values
 * to and from text. The kind alone decides size, channel count and text form, so names that share
 * a kind, such as Rotation and Scaling, behave alike. Lookups by name or index go through a
 * name-sorted array of pointers into a constant table, built on first use. The returned pointers
 * stay valid for the whole run and must not be freed.
 */
#include "fbx/time/KNumberText.h"
#include "fbx/core/KDataType.h"

#include "fbx/time/KTime.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fbx {
namespace {

// Rows may be in any order because lookups use the sorted view, but names must stay unique: Find
// returns a single row, and the sort fixes no order among equal names.
constexpr KDataType kTypes[] = {
    {"Number", KDataType::eNUMBER}, {"Real", KDataType::eNUMBER}, {"Integer", KDataType::eNUMBER},
    {"Float", KDataType::eNUMBER}, {"Action", KDataType::eNUMBER}, {"Intensity", KDataType::eNUMBER},
    {"Cone angle", KDataType::eNUMBER}, {"Fog", KDataType::eNUMBER}, {"Shape", KDataType::eNUMBER},
    {"FieldOfView", KDataType::eNUMBER}, {"FieldOfViewX", KDataType::eNUMBER}, {"FieldOfViewY", KDataType::eNUMBER},
    {"OpticalCenterX", KDataType::eNUMBER}, {"OpticalCenterY", KDataType::eNUMBER}, {"Roll", KDataType::eNUMBER},
    {"Camera Index", KDataType::eNUMBER}, {"TimeWarp", KDataType::eNUMBER}, {"Visibility", KDataType::eNUMBER},
    {"Bool", KDataType::eNUMBER}, {"Enum", KDataType::eNUMBER}, {"Occlusion", KDataType::eNUMBER},
    {"Weight", KDataType::eNUMBER}, {"IK Reach Translation", KDataType::eNUMBER},
    {"IK Reach Rotation", KDataType::eNUMBER},
    {"Vector", KDataType::eVECTOR}, {"Translation", KDataType::eVECTOR}, {"Scaling", KDataType::eVECTOR},
    {"Rotation", KDataType::eVECTOR}, {"Lcl Translation", KDataType::eVECTOR}, {"Lcl Scaling", KDataType::eVECTOR},
    {"Lcl Rotation", KDataType::eVECTOR}, {"Orientation", KDataType::eVECTOR}, {"Look at", KDataType::eVECTOR},
    {"Color", KDataType::eCOLOR}, {"Translation UV", KDataType::eTRANSLATION_UV},
    {"Scaling UV", KDataType::eSCALING_UV}, {"HSB", KDataType::eCOLOR_HSB}, {"Vector4", KDataType::eVECTOR4},
    {"Quaternion", KDataType::eVECTOR4}, {"Lcl Quaternion", KDataType::eVECTOR4},
    {"ColorAndAlpha", KDataType::eCOLOR_AND_ALPHA}, {"Matrix", KDataType::eMATRIX},
    {"Matrix Translation", KDataType::eMATRIX}, {"Matrix Scaling", KDataType::eMATRIX},
    {"Matrix Rotation", KDataType::eMATRIX}, {"Matrix Transformation", KDataType::eMATRIX},
    {"Time", KDataType::eTIME},
};
constexpr std::size_t kCount = std::size(kTypes);

const std::array<const KDataType*, kCount>& Sorted() {
    // Sorted once, on the first call; initialisation of a function-local static is thread-safe, so
    // no lock is needed. Byte order decides, so Action comes first here although Number heads the
    // table.
    static const auto sorted = [] {
        std::array<const KDataType*, kCount> a{};
        for (std::size_t i = 0; i < kCount; ++i) a[i] = &kTypes[i];
        std::sort(a.begin(), a.end(), [](const KDataType* x, const KDataType* y) { return std::strcmp(x->mName, y->mName) < 0; });
        return a;
    }();
    return sorted;
}

// Colours, HSB and the UV kinds count as vectors too. The kinds accepted here have three or four
// channels, which is why four doubles are enough for the buffer in Parse.
bool IsVectorKind(KDataType::EKind k) {
    return k != KDataType::eNUMBER && k != KDataType::eMATRIX && k != KDataType::eTIME;
}

}  // namespace

int KDataType::GetSize() const {
    switch (mKind) {
    case eNUMBER: case eTIME: return 8;
    case eVECTOR4: case eCOLOR_AND_ALPHA: return 32;
    case eMATRIX: return 128;
    default: return 24;
    }
}

// Time has no channels although it holds one value, so GetValueCount treats it separately. The UV
// kinds report three channels, one more than they have names for.
int KDataType::GetChannelCount() const {
    switch (mKind) {
    case eNUMBER: return 1;
    case eTIME: return 0;
    case eVECTOR4: case eCOLOR_AND_ALPHA: return 4;
    case eMATRIX: return 16;
    default: return 3;
    }
}

int KDataType::GetValueCount() const { return mKind == eTIME ? 1 : GetSize() / 8; }

const char* KDataType::GetChannelName(int index) const {
    static const char* const kXyzw[] = {"x", "y", "z", "w"};
    static const char* const kRgba[] = {"r", "g", "b", "a"};
    static const char* const kUv[] = {"U", "V"};
    static const char* const kHsb[] = {"H", "S", "B"};
    const char* const* names = nullptr;
    int n = 0;
    switch (mKind) {
    case eVECTOR: names = kXyzw; n = 3; break;
    case eVECTOR4: names = kXyzw; n = 4; break;
    case eCOLOR: names = kRgba; n = 3; break;
    case eCOLOR_AND_ALPHA: names = kRgba; n = 4; break;
    case eTRANSLATION_UV: case eSCALING_UV: names = kUv; n = 2; break;
    case eCOLOR_HSB: names = kHsb; n = 3; break;
    default: break;
    }
    // For a UV kind, index 1 gives V and index 2 gives ?. Numbers, matrices and times leave n at
    // 0, so they give ? whatever the index.
    return index >= 0 && index < n ? names[index] : "?";
}

void KDataType::SetZero(double* value) const {
    if (!value) return;
    // The caller's buffer must hold the full value: 16 doubles for a matrix, 1 for a time.
    for (int i = 0; i < GetValueCount(); ++i) value[i] = 0.0;
}

bool KDataType::Parse(const char* text, double* value) const {
    if (!text || !value) return false;
    if (mKind == eNUMBER) {
        // Non-null text is reported as success here, whatever it contains.
        value[0] = text::ToDouble(text);
        return true;
    }
    if (mKind == eTIME) {
        long long t = 0;
        if (!ParseTime(text, t)) return false;
        // A double holds whole numbers exactly up to 2^53; larger tick counts may be rounded.
        value[0] = static_cast<double>(t);
        return true;
    }
    if (!IsVectorKind(mKind)) return false;
    const int count = GetChannelCount();
    // Values collect here first, so a failure halfway leaves the caller's value untouched.
    double parsed[4];
    const char* s = text;
    while (*s == ' ') ++s;
    if (*s++ != '{') return false;
    for (int i = 0; i < count; ++i) {
        const char* end = text::ParseDouble(s, parsed[i]);
        if (end == s) return false;
        s = end;
        while (*s == ' ') ++s;
        // The separator enforces the count: for a three-channel kind, "{1,2}" fails at i = 1,
        // where a comma is due but the brace is found. Text after the closing brace is not looked
        // at.
        if (*s++ != (i + 1 < count ? ',' : '}')) return false;
    }
    for (int i = 0; i < count; ++i) value[i] = parsed[i];
    return true;
}

std::string KDataType::Format(const double* value) const {
    if (!value) return std::string();
    if (mKind == eNUMBER) {
        return text::FormatFixed(value[0], 2);
    }
    if (mKind == eTIME) return FormatTime(static_cast<long long>(value[0]));
    // Matrices have no text form: they format as an empty string, and Parse rejects them.
    if (!IsVectorKind(mKind)) return std::string();
    std::string out = "{";
    for (int i = 0; i < GetChannelCount(); ++i) {
        if (i) out += ',';
        out += text::FormatFixed(value[i], 2);
    }
    out += '}';
    return out;
}

bool KDataType::ParseTime(const char* text, long long& ticks) {
    KTime t;
    if (!text || !t.SetTimeString(text)) return false;
    ticks = t.Get();
    return true;
}

std::string KDataType::FormatTime(long long ticks) { return KTime(ticks).GetTimeString(); }

const KDataType* KDataType::Find(const char* name) {
    if (!name) return nullptr;
    const auto& a = Sorted();
    auto it = std::lower_bound(a.begin(), a.end(), name,
                               [](const KDataType* t, const char* n) { return std::strcmp(t->mName, n) < 0; });
    // The lower bound is merely the first name not less than the one sought, so equality must be
    // checked: "Col" lands on Color and gives nullptr. Matching is case-sensitive.
    return it != a.end() && std::strcmp((*it)->mName, name) == 0 ? *it : nullptr;
}

int KDataType::GetCount() { return static_cast<int>(kCount); }

const KDataType* KDataType::Get(int index) {
    return index >= 0 && index < static_cast<int>(kCount) ? Sorted()[static_cast<std::size_t>(index)] : nullptr;
}

}  // namespace fbx
