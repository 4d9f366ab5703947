/*
 * Holds a colour as four public doubles, opaque black by default. Values are stored without
 * clamping; IsValid is a separate range test, and equality compares the doubles exactly.
 */
#pragma once
// Colour: red, green, blue, alpha as four doubles (0..1).
namespace fbx {

class KFbxColor {
public:
    constexpr KFbxColor() = default;
    constexpr KFbxColor(double r, double g, double b, double a = 1.0) : mRed(r), mGreen(g), mBlue(b), mAlpha(a) {}
    void Set(double r, double g, double b, double a = 1.0) { mRed = r; mGreen = g; mBlue = b; mAlpha = a; }
    // A NaN component fails its comparisons, so the colour is reported as not valid.
    bool IsValid() const {
        return mRed >= 0 && mRed <= 1 && mGreen >= 0 && mGreen <= 1 && mBlue >= 0 && mBlue <= 1 && mAlpha >= 0 &&
               mAlpha <= 1;
    }
    // Indices other than 0, 1 and 2, negative ones included, select alpha.
    double& operator[](int i) { return i == 0 ? mRed : i == 1 ? mGreen : i == 2 ? mBlue : mAlpha; }
    double operator[](int i) const { return i == 0 ? mRed : i == 1 ? mGreen : i == 2 ? mBlue : mAlpha; }
    friend constexpr bool operator==(const KFbxColor& a, const KFbxColor& b) {
        return a.mRed == b.mRed && a.mGreen == b.mGreen && a.mBlue == b.mBlue && a.mAlpha == b.mAlpha;
    }
    friend constexpr bool operator!=(const KFbxColor& a, const KFbxColor& b) { return !(a == b); }

    double mRed = 0.0, mGreen = 0.0, mBlue = 0.0, mAlpha = 1.0;
};

}  // namespace fbx
