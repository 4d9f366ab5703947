/*
 * Holds an axis system as three axis indices (0 X, 1 Y, 2 Z) with a sign for each, and works them
 * out from an up axis, a front parity and a handedness. Both constructors end in Build, which
 * picks the front axis from the two that remain, gives the other to the coordinate axis and
 * derives its sign. Handedness is not stored; GetCoorSystem recovers it from the signs. The
 * predefined constants are compile-time values made the same way.
 */
#pragma once
// Axis system value: up, front and coordinate axes with their signs.
namespace fbx {

class KFbxAxisSystem {
public:
    enum eUpVector { XAxis = 1, YAxis = 2, ZAxis = 3 };
    // Chooses between the two axes left after up, in X, Y, Z order: with Y up, 1 means X and 2
    // means Z. A negative parity flips the front direction.
    enum eFrontVector { ParityEven = 1, ParityOdd = 2 };
    enum eCoorSystem { RightHanded = 0, LeftHanded = 1 };
    enum ePreDefinedAxisSystem {
        eMayaZUp = 0,
        eMayaYUp = 1,
        eMax = 2,
        eMotionBuilder = 3,
        eOpenGL = 4,
        eDirectX = 5,
        eLightwave = 6
    };

    // Up vector: +-1..3 (negative for the negative axis); parity: +-1 or +-2; coordinate
    // system 0 right-handed or 1 left-handed.
    constexpr KFbxAxisSystem(int upVector, int frontParity, int coorSystem) { Build(upVector, frontParity, coorSystem); }
    // A predefined system (an index outside 0..6 gives MotionBuilder, index 3).
    constexpr explicit KFbxAxisSystem(int predefined = eMotionBuilder) { BuildPredefined(predefined); }

    // Predefined systems built from the same arguments compare equal, for example Max and MayaZUp,
    // or OpenGL and MotionBuilder, so equality does not tell which name was used.
    friend constexpr bool operator==(const KFbxAxisSystem& a, const KFbxAxisSystem& b) {
        return a.mUpAxis == b.mUpAxis && a.mUpSign == b.mUpSign && a.mFrontAxis == b.mFrontAxis &&
               a.mFrontSign == b.mFrontSign && a.mCoorAxis == b.mCoorAxis && a.mCoorSign == b.mCoorSign;
    }
    friend constexpr bool operator!=(const KFbxAxisSystem& a, const KFbxAxisSystem& b) { return !(a == b); }

    // 1 X, 2 Y, 3 Z; sign through `sign`.
    int GetUpVector(int& sign) const { sign = mUpSign; return mUpAxis + 1; }
    // This returns the axis, not the parity the constructor takes: OpenGL gives 3 for Z although
    // it was built with parity 2.
    int GetFrontVector(int& sign) const { sign = mFrontSign; return mFrontAxis + 1; }
    // 0 right-handed, 1 left-handed.
    int GetCoorSystem() const { return HandednessProduct(mUpAxis, mUpSign, mFrontAxis, mFrontSign) == mCoorSign ? 0 : 1; }

    // The six fields as stored in the global settings.
    int mUpAxis = 1, mUpSign = 1, mFrontAxis = 2, mFrontSign = 1, mCoorAxis = 0, mCoorSign = 1;

    // The class is still incomplete here, so the constants can only be declared; their constexpr
    // definitions follow the class.
    static const KFbxAxisSystem MayaZUp, MayaYUp, Max, MotionBuilder, OpenGL, DirectX, Lightwave;

private:
    static constexpr int Sign(int v) { return v < 0 ? -1 : 1; }
    static constexpr int Abs(int v) { return v < 0 ? -v : v; }
    // Gives the sign of the cross product up x front along the remaining axis. Y up with Z front
    // has d = -1, so s1 and s2 are both -1 and the result is +1, since Y x Z = +X. Z up with Y
    // front has d = 1 and gives -1. The two axes must differ.
    static constexpr int HandednessProduct(int up, int upSign, int front, int frontSign) {
        const int d = up - front;
        const int s1 = (d > -2 && d < 2) ? -1 : 1;  // |d| < 1.5: neighbouring axes
        const int s2 = d < 0 ? -1 : 1;
        return upSign * frontSign * s1 * s2;
    }
    // Bad input is replaced, not reported: an up axis outside 1..3 becomes Y and an unknown parity
    // becomes 1, each keeping the sign passed in. A coor value other than 1 means right-handed.
    constexpr void Build(int up, int parity, int coor) {
        int a = Abs(up);
        if (a < 1 || a > 3) a = 2;
        int p = Abs(parity);
        if (p != 1 && p != 2) p = 1;
        mUpAxis = a - 1;
        mUpSign = Sign(up);
        const int first = mUpAxis == 0 ? 1 : 0;
        const int second = mUpAxis == 2 ? 1 : 2;
        mFrontAxis = p == 1 ? first : second;
        mCoorAxis = p == 1 ? second : first;
        mFrontSign = Sign(parity);
        mCoorSign = HandednessProduct(mUpAxis, mUpSign, mFrontAxis, mFrontSign) * (coor == LeftHanded ? -1 : 1);
    }
    constexpr void BuildPredefined(int index) {
        switch (index) {
        // Z up with parity -2 gives front -Y; the product is then +1, so the coordinate axis is
        // +X.
        case eMayaZUp: case eMax: Build(3, -2, RightHanded); break;
        case eDirectX: case eLightwave: Build(2, 2, LeftHanded); break;
        default: Build(2, 2, RightHanded); break;
        }
    }
};

inline constexpr KFbxAxisSystem KFbxAxisSystem::MayaZUp{KFbxAxisSystem::eMayaZUp};
inline constexpr KFbxAxisSystem KFbxAxisSystem::MayaYUp{KFbxAxisSystem::eMayaYUp};
inline constexpr KFbxAxisSystem KFbxAxisSystem::Max{KFbxAxisSystem::eMax};
inline constexpr KFbxAxisSystem KFbxAxisSystem::MotionBuilder{KFbxAxisSystem::eMotionBuilder};
inline constexpr KFbxAxisSystem KFbxAxisSystem::OpenGL{KFbxAxisSystem::eOpenGL};
inline constexpr KFbxAxisSystem KFbxAxisSystem::DirectX{KFbxAxisSystem::eDirectX};
inline constexpr KFbxAxisSystem KFbxAxisSystem::Lightwave{KFbxAxisSystem::eLightwave};

}  // namespace fbx
