#pragma once
// Channel data types: the value layout of animation channels (byte size, channel count and
// names), with zero, parse and format operations. A static table sorted by name.
#include <cstddef>
#include <string>

namespace fbx {

class KDataType {
public:
    enum EKind {
        eNUMBER,          // 1 double
        eVECTOR,          // x, y, z
        eCOLOR,           // r, g, b
        eTRANSLATION_UV,  // U, V, (third unnamed)
        eSCALING_UV,
        eCOLOR_HSB,       // H, S, B
        eVECTOR4,         // x, y, z, w
        eCOLOR_AND_ALPHA, // r, g, b, a
        eMATRIX,          // 16 doubles
        eTIME             // a tick count
    };

    const char* GetName() const { return mName; }
    EKind GetKind() const { return mKind; }
    // Bytes of one value: 8 (number, time), 24 (three channels), 32 (four), 128 (matrix).
    int GetSize() const;
    int GetChannelCount() const;
    // Channel name, or "?" outside the list.
    const char* GetChannelName(int index) const;
    // Number of doubles a value of this type is made of (a time value is kept as one double
    // holding the tick count for these operations; use ParseTime/FormatTime for exactness).
    int GetValueCount() const;

    // Sets `value` (GetValueCount() doubles) to zero.
    void SetZero(double* value) const;
    // Numbers: as atof in the "C" locale. Vectors: "{a,b,c}" with exactly the kind's count of values. False
    // (value unchanged) when the text does not have that form.
    bool Parse(const char* text, double* value) const;
    // Numbers with two decimals; vectors "{a,b,c}" with two decimals each.
    std::string Format(const double* value) const;
    // Time kind: the time text of KTime.
    static bool ParseTime(const char* text, long long& ticks);
    static std::string FormatTime(long long ticks);

    // Lookup by name (binary search over the byte-wise sorted table); nullptr when absent.
    static const KDataType* Find(const char* name);
    static int GetCount();
    static const KDataType* Get(int index);  // in name order

    const char* mName;
    EKind mKind;
};

}  // namespace fbx
