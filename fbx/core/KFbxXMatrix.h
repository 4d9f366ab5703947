#pragma once
// Affine 4x4 matrix of doubles. Points are row vectors: (x, y, z, 1) * M; rows 0..2 hold
// the images of the axes and row 3 the translation. A * B applies A first, then B.
// Rotations are Euler XYZ in degrees (X applied first).
#include "fbx/core/KFbxQuaternion.h"
#include "fbx/core/KFbxTypes.h"
#include "fbx/core/KFbxVector4.h"

namespace fbx {

class KFbxXMatrix {
public:
    KFbxXMatrix() { SetIdentity(); }
    KFbxXMatrix(const KFbxVector4& t, const KFbxVector4& r, const KFbxVector4& s) { SetTRS(t, r, s); }
    explicit KFbxXMatrix(const fbxDouble44& m);

    void SetIdentity();
    // Rotation from Euler angles, scaled row by row, translation in row 3.
    void SetTRS(const KFbxVector4& t, const KFbxVector4& r, const KFbxVector4& s);
    void SetTQS(const KFbxVector4& t, const KFbxQuaternion& q, const KFbxVector4& s);

    // Decomposition.
    KFbxVector4 GetT() const;
    KFbxVector4 GetR() const;  // Euler XYZ degrees
    KFbxQuaternion GetQ() const;
    KFbxVector4 GetS() const;  // negated when the 3x3 determinant is negative

    // Replace one part and recompose (shear is lost).
    void SetT(const KFbxVector4& t);
    void SetR(const KFbxVector4& r);
    void SetQ(const KFbxQuaternion& q);
    void SetS(const KFbxVector4& s);

    double Get(int row, int col) const { return mData[row][col]; }
    void Set(int row, int col, double v) { mData[row][col] = v; }
    double* operator[](int row) { return mData[row]; }
    const double* operator[](int row) const { return mData[row]; }
    KFbxVector4 GetRow(int row) const { return {mData[row][0], mData[row][1], mData[row][2], mData[row][3]}; }
    void SetRow(int row, const KFbxVector4& v) { for (int c = 0; c < 4; ++c) mData[row][c] = v[c]; }
    fbxDouble44 ToDouble44() const;

    KFbxXMatrix operator*(const KFbxXMatrix& o) const;
    KFbxXMatrix& operator*=(const KFbxXMatrix& o) { return *this = *this * o; }
    // Affine inverse; the identity when the 3x3 part is singular (|det| <= 1e-10).
    KFbxXMatrix Inverse() const;
    KFbxXMatrix Transpose() const;
    double Determinant3x3() const;
    // (x, y, z, 1) * M; the result has w = 1.
    KFbxVector4 MultT(const KFbxVector4& p) const;
    // Rotation and scaling only (x, y, z, 0) * M.
    KFbxVector4 MultR(const KFbxVector4& v) const;
    // Every element within `tolerance`.
    bool Compare(const KFbxXMatrix& o, double tolerance = 1e-6) const;
    bool IsIdentity(double tolerance = 1e-6) const { return Compare(KFbxXMatrix(), tolerance); }
    friend bool operator==(const KFbxXMatrix& a, const KFbxXMatrix& b) { return a.Compare(b, 0.0); }
    friend bool operator!=(const KFbxXMatrix& a, const KFbxXMatrix& b) { return !a.Compare(b, 0.0); }

    // The rotation part alone.
    static KFbxXMatrix RotationFromEuler(const KFbxVector4& r);
    static KFbxXMatrix RotationFromQuaternion(const KFbxQuaternion& q);

    double mData[4][4];
};

}  // namespace fbx
