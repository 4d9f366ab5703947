/*
 * Describes a length unit by its size in centimetres and provides the common metric and imperial
 * units as constants. Two units convert by dividing their scale factors; the multiplier is stored
 * and compared for equality but plays no part in that division.
 */
#pragma once
// A unit of length as a number of centimetres.
namespace fbx {

class KFbxSystemUnit {
public:
    constexpr explicit KFbxSystemUnit(double scaleFactor = 1.0, double multiplier = 1.0)
        : mScaleFactor(scaleFactor), mMultiplier(multiplier) {}
    constexpr double GetScaleFactor() const { return mScaleFactor; }
    constexpr double GetMultiplier() const { return mMultiplier; }
    // Factor that converts lengths in this unit to lengths in `target`.
    double GetConversionFactorTo(const KFbxSystemUnit& target) const {
        // From m to mm this gives 100 / 0.1 = 1000, and from Inch to cm 2.54. A target scale of 0
        // yields 1.0, which leaves lengths unchanged instead of dividing by zero.
        return target.mScaleFactor == 0 ? 1.0 : mScaleFactor / target.mScaleFactor;
    }
    friend constexpr bool operator==(const KFbxSystemUnit& a, const KFbxSystemUnit& b) {
        return a.mScaleFactor == b.mScaleFactor && a.mMultiplier == b.mMultiplier;
    }
    friend constexpr bool operator!=(const KFbxSystemUnit& a, const KFbxSystemUnit& b) { return !(a == b); }

    static const KFbxSystemUnit mm, cm, dm, m, km, Inch, Foot, Mile, Yard;

private:
    double mScaleFactor;
    double mMultiplier;
};

inline constexpr KFbxSystemUnit KFbxSystemUnit::mm{0.1};
inline constexpr KFbxSystemUnit KFbxSystemUnit::cm{1.0};
inline constexpr KFbxSystemUnit KFbxSystemUnit::dm{10.0};
inline constexpr KFbxSystemUnit KFbxSystemUnit::m{100.0};
inline constexpr KFbxSystemUnit KFbxSystemUnit::km{100000.0};
inline constexpr KFbxSystemUnit KFbxSystemUnit::Inch{2.54};
inline constexpr KFbxSystemUnit KFbxSystemUnit::Foot{30.48};
inline constexpr KFbxSystemUnit KFbxSystemUnit::Mile{160934.4};
inline constexpr KFbxSystemUnit KFbxSystemUnit::Yard{91.44};

}  // namespace fbx
