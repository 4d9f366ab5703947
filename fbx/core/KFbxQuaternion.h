/*
 * Holds four doubles that default to 0, 0, 0, 1, the identity rotation. Indexing is unchecked and
 * equality is exact, so q and -q differ although they describe the same rotation.
 */
#pragma once
// Quaternion (x, y, z, w).
namespace fbx {

class KFbxQuaternion {
public:
    constexpr KFbxQuaternion() = default;
    constexpr KFbxQuaternion(double x, double y, double z, double w = 1.0) : mData{x, y, z, w} {}
    double& operator[](int i) { return mData[i]; }
    const double& operator[](int i) const { return mData[i]; }
    void Set(double x, double y, double z, double w = 1.0) { mData[0] = x; mData[1] = y; mData[2] = z; mData[3] = w; }
    friend bool operator==(const KFbxQuaternion& a, const KFbxQuaternion& b) {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
    }

    double mData[4] = {0.0, 0.0, 0.0, 1.0};
};

}  // namespace fbx
