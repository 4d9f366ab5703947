// The bulk key read gives, key for key, what the single-key accessors give:
// times, values and both derivatives, over curves that mix every
// interpolation and tangent mode (auto with clamp and time independence,
// user, break, TCB) and hold runs of equal values that flatten clamped keys.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fbx/animation/KFCurve.h"

using namespace fbx;

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(KFCurveBulkRead, MatchesSingleKeyAccessors) {
    const unsigned interps[] = {KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_INTERPOLATION_LINEAR,
                                KFCURVE_INTERPOLATION_CUBIC, KFCURVE_INTERPOLATION_CUBIC};
    const unsigned tangents[] = {KFCURVE_TANGENT_AUTO,
                                 KFCURVE_TANGENT_AUTO_BREAK,
                                 KFCURVE_TANGENT_USER,
                                 KFCURVE_TANGENT_BREAK,
                                 KFCURVE_TANGENT_TCB,
                                 KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP,
                                 KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_TIME_INDEPENDENT,
                                 KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP | KFCURVE_GENERIC_TIME_INDEPENDENT};
    // Seed 0: every key cubic auto (the common case); later seeds mix modes.
    for (unsigned seed = 0; seed < 24; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> pick(0, 99);
        KFCurve c;
        const int n = seed < 2 ? int(seed) + 1 : 200;  // one and two keys too
        c.KeyModifyBegin();
        for (int k = 0; k < n; ++k) {
            KTime t;
            t.SetSecondDouble(k / 24.0 + (pick(rng) % 5) * 0.001);
            const int i = c.KeyAdd(t);
            const float v = pick(rng) < 20 ? 1.5f : float(pick(rng)) * 0.1f - 5.0f;  // runs of equal values
            const unsigned interp = seed == 0 ? KFCURVE_INTERPOLATION_CUBIC : interps[pick(rng) % 4];
            const unsigned tangent = seed == 0 ? KFCURVE_TANGENT_AUTO : tangents[pick(rng) % 8];
            const float d0 = pick(rng) < 50 ? 0.0f : float(pick(rng)) * 0.02f - 1.0f;
            const float d1 = pick(rng) < 50 ? 0.0f : float(pick(rng)) * 0.02f - 1.0f;
            ASSERT_TRUE(c.KeySet(i, t, v, interp, tangent, d0, d1));
        }
        c.KeyModifyEnd();
        ASSERT_EQ(c.KeyGetCount(), n);

        const std::size_t count = std::size_t(n);
        std::vector<KTime> times(count);
        std::vector<float> values(count), left(count), right(count);
        c.KeyGetAll(times.data(), values.data(), left.data(), right.data());
        int clamped = 0, independent = 0;
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(times[std::size_t(i)], c.KeyGetTime(i));
            EXPECT_TRUE(SameBits(values[std::size_t(i)], c.KeyGetValue(i)));
            EXPECT_TRUE(SameBits(left[std::size_t(i)], c.KeyGetLeftDerivative(i)))
                << left[std::size_t(i)] << " vs " << c.KeyGetLeftDerivative(i);
            EXPECT_TRUE(SameBits(right[std::size_t(i)], c.KeyGetRightDerivative(i)))
                << right[std::size_t(i)] << " vs " << c.KeyGetRightDerivative(i);
            clamped += (c.KeyGetFlags(i) & KFCURVE_GENERIC_CLAMP) != 0;
            independent += (c.KeyGetFlags(i) & KFCURVE_GENERIC_TIME_INDEPENDENT) != 0;
        }
        if (seed >= 2) {
            // The mixed curves do reach the clamp and time-independent branches.
            EXPECT_GT(clamped, 0);
            EXPECT_GT(independent, 0);
        }

        // Any array may be left out.
        std::vector<float> rightOnly(count);
        c.KeyGetAll(nullptr, nullptr, nullptr, rightOnly.data());
        for (int i = 0; i < n; ++i) EXPECT_TRUE(SameBits(rightOnly[std::size_t(i)], right[std::size_t(i)]));
    }
}

}  // namespace
