#pragma once
// KFCurve: a sorted sequence of keys mapping time to one float value, with
// constant, linear and cubic segments, stored and computed tangents, weights,
// velocities and extrapolation before the first and after the last key.
//
// Keys live in fixed blocks of 64 keys of 16 bytes (time, attribute number,
// value); key attributes (flags and four data words) are shared by reference
// between keys and copied on write. Blocks come from a process-wide pool and
// attributes from a process-wide table, both guarded by mutexes; bulk
// operations (reading, clearing, copying) take and drop one reference per run
// of keys sharing an attribute.

#include "fbx/time/KTime.h"

#include <cstdint>
#include <functional>
#include <vector>

// Internal helpers of the curve stay out of the library's interface, so that the
// hot evaluation path can be inlined.
#if defined(__GNUC__)
#define KFBX_CURVE_INTERNAL __attribute__((visibility("hidden")))
#else
#define KFBX_CURVE_INTERNAL
#endif

namespace fbx {

class KFbx;

// Key attribute flag bits (written to files as "KeyAttrFlags").
enum : unsigned {
    KFCURVE_INTERPOLATION_CONSTANT = 0x00000002,
    KFCURVE_INTERPOLATION_LINEAR = 0x00000004,
    KFCURVE_INTERPOLATION_CUBIC = 0x00000008,
    KFCURVE_INTERPOLATION_ALL = 0x0000000E,

    KFCURVE_CONSTANT_STANDARD = 0x00000000,
    KFCURVE_CONSTANT_NEXT = 0x00000100,
    KFCURVE_CONSTANT_ALL = 0x00000100,

    KFCURVE_TANGENT_AUTO = 0x00000100,
    KFCURVE_TANGENT_TCB = 0x00000200,
    KFCURVE_TANGENT_USER = 0x00000400,
    KFCURVE_GENERIC_BREAK = 0x00000800,
    KFCURVE_TANGENT_BREAK = 0x00000C00,       // user break
    KFCURVE_TANGENT_AUTO_BREAK = 0x00000900,
    KFCURVE_TANGENT_TYPE_MASK = 0x00000F00,
    KFCURVE_GENERIC_CLAMP = 0x00001000,
    KFCURVE_GENERIC_TIME_INDEPENDENT = 0x00002000,
    KFCURVE_TANGENT_OVERRIDES_MASK = 0x00003F00,  // tangent type plus clamp and time-independent

    KFCURVE_SELECT_POINT = 0x00010000,
    KFCURVE_TANGENT_SHOW_LEFT = 0x00100000,
    KFCURVE_TANGENT_SHOW_RIGHT = 0x00200000,

    KFCURVE_WEIGHTED_NONE = 0x00000000,
    KFCURVE_WEIGHTED_RIGHT = 0x01000000,
    KFCURVE_WEIGHTED_NEXT_LEFT = 0x02000000,
    KFCURVE_WEIGHTED_ALL = 0x03000000,

    KFCURVE_VELOCITY_NONE = 0x00000000,
    KFCURVE_VELOCITY_RIGHT = 0x10000000,
    KFCURVE_VELOCITY_NEXT_LEFT = 0x20000000,
    KFCURVE_VELOCITY_ALL = 0x30000000,
};

// Extrapolation modes (before the first key / after the last key).
enum : int {
    KFCURVE_EXTRAPOLATION_NONE = 0,
    KFCURVE_EXTRAPOLATION_CONST = 1,
    KFCURVE_EXTRAPOLATION_REPETITION = 2,
    KFCURVE_EXTRAPOLATION_MIRROR_REPETITION = 3,
    KFCURVE_EXTRAPOLATION_KEEP_SLOPE = 4,
    // Repetition where each cycle starts from the value the previous one ended
    // on (files' letter 'A'). Kept and written back; evaluated like "none"
    // (the value is held), as before it was kept.
    KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION = 5,
};

// Weight of a side that is not weighted (single-precision 1/3).
inline constexpr float KFCURVE_DEFAULT_WEIGHT = 0.33333334f;
inline constexpr float KFCURVE_MIN_WEIGHT = 0.00010001f;
inline constexpr float KFCURVE_MAX_WEIGHT = 0.99f;
inline constexpr int KFCURVE_DEFAULT_WEIGHT_STORED = 3333;

// Left or right side of a key.
struct KFCurveTangentInfo {
    float mDerivative = 0.0f;
    float mWeight = KFCURVE_DEFAULT_WEIGHT;
    float mVelocity = 0.0f;
    float mAuto = 0.0f;
    bool mWeighted = false;
    bool mHasVelocity = false;
};

// A key as a value: time, value, attribute flags and the four raw data words.
// Words 0 and 1 are floats (auto bias, user derivative, or TCB tension and
// continuity); word 2 is the TCB bias as float or two 16-bit weights (low: right,
// high: next-left, both x 9999); word 3 two 16-bit velocities (x 9999).
class KFCurveKey {
public:
    KFCurveKey();

    // Full set; weights are clamped into [0.00010001, 0.99] and stored x 9999.
    void Set(KTime time, float value, unsigned interpolation = KFCURVE_INTERPOLATION_CUBIC,
             unsigned tangentMode = KFCURVE_TANGENT_AUTO, float data0 = 0.0f, float data1 = 0.0f,
             unsigned weightedMode = KFCURVE_WEIGHTED_NONE, float rightWeight = KFCURVE_DEFAULT_WEIGHT,
             float nextLeftWeight = KFCURVE_DEFAULT_WEIGHT, float rightVelocity = 0.0f,
             float nextLeftVelocity = 0.0f);
    void SetTCB(KTime time, float value, float tension = 0.0f, float continuity = 0.0f, float bias = 0.0f);

    KTime GetTime() const { return mTime; }
    void SetTime(KTime t) { mTime = t; }
    float GetValue() const { return mValue; }
    void SetValue(float v) { mValue = v; }
    void IncValue(float v) { mValue += v; }
    void MultValue(float v) { mValue *= v; }

    unsigned GetFlags() const { return mFlags; }
    void SetFlags(unsigned f) { mFlags = f; }
    unsigned GetInterpolation() const { return mFlags & KFCURVE_INTERPOLATION_ALL; }
    void SetInterpolation(unsigned interpolation);
    unsigned GetConstantMode() const { return mFlags & KFCURVE_CONSTANT_ALL; }
    void SetConstantMode(unsigned mode);
    unsigned GetTangentMode(bool includeOverrides = false) const {
        return mFlags & (includeOverrides ? KFCURVE_TANGENT_OVERRIDES_MASK : KFCURVE_TANGENT_TYPE_MASK);
    }
    void SetTangentMode(unsigned mode);
    unsigned GetTangentWeightMode() const { return mFlags & KFCURVE_WEIGHTED_ALL; }
    unsigned GetTangentVelocityMode() const { return mFlags & KFCURVE_VELOCITY_ALL; }
    bool GetBreak() const { return (mFlags & KFCURVE_GENERIC_BREAK) != 0; }
    void SetBreak(bool b);
    bool GetSelected() const { return (mFlags & KFCURVE_SELECT_POINT) != 0; }
    void SetSelected(bool s);

    // Data words. Words 0..1 as floats; GetDataFloat(2) is the TCB bias.
    float GetDataFloat(int word) const;
    void SetDataFloat(int word, float v);
    std::uint32_t GetDataWord(int word) const { return (word >= 0 && word < 4) ? mData[word] : 0; }
    void SetDataWord(int word, std::uint32_t w) { if (word >= 0 && word < 4) mData[word] = w; }

    // Stored weights (the raw 16-bit numbers / 9999) and velocities.
    float GetRightWeightStored() const;
    float GetNextLeftWeightStored() const;
    float GetRightVelocityStored() const;
    float GetNextLeftVelocityStored() const;
    void SetTangentWeightMode(unsigned mode, unsigned mask = KFCURVE_WEIGHTED_ALL);
    void SetRightWeight(float w);      // sets the weighted-right bit
    void SetNextLeftWeight(float w);   // sets the weighted-next-left bit

    friend bool operator==(const KFCurveKey& a, const KFCurveKey& b) {
        return a.mTime == b.mTime && a.mValue == b.mValue && a.mFlags == b.mFlags &&
               a.mData[0] == b.mData[0] && a.mData[1] == b.mData[1] && a.mData[2] == b.mData[2] &&
               a.mData[3] == b.mData[3];
    }

private:
    friend class KFCurve;
    KTime mTime;
    float mValue = 0.0f;
    unsigned mFlags;
    std::uint32_t mData[4];
};

namespace detail {
struct KFCurveKeyAttr;
struct KFCurveKeyRec;
struct KFCurveKeyBlock;
}  // namespace detail

class KFCurve {
public:
    // Change notifications: kind and key index (-1 for the whole curve).
    enum EEvent { eKEY_CHANGED = 1, eCURVE_CHANGED = 2, eCURVE_DESTROYED = 3 };
    using Listener = std::function<void(KFCurve& curve, int event, int keyIndex)>;

    KFCurve();
    ~KFCurve();
    KFCurve(const KFCurve&) = delete;
    KFCurve& operator=(const KFCurve&) = delete;

    // Copies keys (sharing attributes), default value, colour and extrapolation.
    void CopyFrom(const KFCurve& source, bool withKeys = true);

    // Default value: the value of a curve without keys.
    float GetValue() const { return mDefault; }
    void SetValue(float v) { mDefault = v; }

    void SetColor(const float rgb[3]);
    void GetColor(float rgb[3]) const;

    int GetFlags() const { return mFlags; }
    void SetFlags(int f) { mFlags = f; }

    // Extrapolation (mode and repetition count; count -1 repeats forever).
    void SetPreExtrapolation(int mode) { mPreExtrap = mode; Touch(-1); }
    int GetPreExtrapolation() const { return mPreExtrap; }
    void SetPreExtrapolationCount(int count) { mPreCount = count; Touch(-1); }
    int GetPreExtrapolationCount() const { return mPreCount; }
    void SetPostExtrapolation(int mode) { mPostExtrap = mode; Touch(-1); }
    int GetPostExtrapolation() const { return mPostExtrap; }
    void SetPostExtrapolationCount(int count) { mPostCount = count; Touch(-1); }
    int GetPostExtrapolationCount() const { return mPostCount; }

    // Batched edits: one notification when the outermost end is reached.
    void KeyModifyBegin();
    void KeyModifyEnd();

    int KeyGetCount() const { return mCount; }
    void ResizeKeyBuffer(int keyCount);
    void KeyClear();

    // Adds a key; a key at exactly that time is replaced. Returns the index and
    // sets *last to it.
    int KeyAdd(KTime time, const KFCurveKey& key, int* last = nullptr);
    // Adds a key with default settings (cubic, auto, weights 1/3) and value 0,
    // or replaces the time of nothing when one exists (then its index is returned).
    int KeyAdd(KTime time, int* last = nullptr);
    // Replaces key index; refuses a time that is not strictly between its neighbours.
    bool KeySet(int index, const KFCurveKey& key);
    // Full set of one key.
    bool KeySet(int index, KTime time, float value, unsigned interpolation = KFCURVE_INTERPOLATION_CUBIC,
                unsigned tangentMode = KFCURVE_TANGENT_AUTO, float data0 = 0.0f, float data1 = 0.0f,
                unsigned weightedMode = KFCURVE_WEIGHTED_NONE, float rightWeight = KFCURVE_DEFAULT_WEIGHT,
                float nextLeftWeight = KFCURVE_DEFAULT_WEIGHT, float rightVelocity = 0.0f,
                float nextLeftVelocity = 0.0f);
    bool KeySetTCB(int index, KTime time, float value, float tension = 0.0f, float continuity = 0.0f,
                   float bias = 0.0f);
    bool KeyRemove(int index);
    bool KeyRemove(int startIndex, int endIndex);
    // Inserts a key at a time, shaped like its neighbourhood; returns its index.
    int KeyInsert(KTime time, int* last = nullptr);
    // Fractional index of a time (see the class comment); -1 for an empty curve.
    double KeyFind(KTime time, int* last = nullptr) const;

    KFCurveKey KeyGet(int index) const;
    KTime KeyGetTime(int index) const;
    bool KeySetTime(int index, KTime time);
    float KeyGetValue(int index) const;
    void KeySetValue(int index, float v);
    void KeyIncValue(int index, float v);
    void KeyMultValue(int index, float v);

    unsigned KeyGetFlags(int index) const;
    unsigned KeyGetInterpolation(int index) const;
    void KeySetInterpolation(int index, unsigned interpolation);
    unsigned KeyGetConstantMode(int index) const;
    void KeySetConstantMode(int index, unsigned mode);
    unsigned KeyGetTangentMode(int index, bool includeOverrides = false) const;
    void KeySetTangentMode(int index, unsigned mode);
    bool KeyGetBreak(int index) const;
    void KeySetBreak(int index, bool b);
    bool KeyGetSelected(int index) const;
    void KeySetSelected(int index, bool s);
    float KeyGetDataFloat(int index, int word) const;

    // Every key's time, value and left and right derivatives (the values
    // KeyGetTime, KeyGetValue, KeyGetLeftDerivative and KeyGetRightDerivative
    // give) in one pass over the keys; each array, when not null, receives
    // KeyGetCount() entries.
    void KeyGetAll(KTime* times, float* values, float* leftDerivatives, float* rightDerivatives) const;
    float KeyGetLeftDerivative(int index) const;
    void KeySetLeftDerivative(int index, float d);
    float KeyGetRightDerivative(int index) const;
    void KeySetRightDerivative(int index, float d);
    float KeyGetLeftAuto(int index) const;   // next-left auto bias of the previous key
    float KeyGetRightAuto(int index) const;  // right auto bias
    KFCurveTangentInfo KeyGetLeftTangentInfo(int index) const;
    KFCurveTangentInfo KeyGetRightTangentInfo(int index) const;
    void KeySetLeftTangentInfo(int index, const KFCurveTangentInfo& info);
    void KeySetRightTangentInfo(int index, const KFCurveTangentInfo& info);

    bool KeyIsLeftWeighted(int index) const;
    bool KeyIsRightWeighted(int index) const;
    float KeyGetLeftTangentWeight(int index) const;
    float KeyGetRightTangentWeight(int index) const;
    void KeySetLeftTangentWeight(int index, float w, bool adjustTangent = false);
    void KeySetRightTangentWeight(int index, float w, bool adjustTangent = false);
    float KeyGetLeftTangentVelocity(int index) const;
    float KeyGetRightTangentVelocity(int index) const;

    // Multiplies key values (and user tangents), optionally only selected keys.
    void KeyScaleValue(bool selectedOnly, float factor);
    void KeyScaleValueAndTangent(bool selectedOnly, float factor);

    // Value at a time. With last == nullptr the curve's own hint and one-entry
    // cache are used (so evaluation is not const and not thread-safe).
    float Evaluate(KTime time, int* last = nullptr);
    float EvaluateIndex(double index) const;
    float EvaluateLeftDerivative(KTime time, int* last = nullptr);
    float EvaluateRightDerivative(KTime time, int* last = nullptr);

    // First and last key time; false when there are no keys.
    bool GetTimeInterval(KTime& start, KTime& stop) const;

    // Listeners; returns an id for RemoveListener.
    int AddListener(Listener l);
    void RemoveListener(int id);

    // Field-file form (see KFCurveStore.cpp): store writes the default value and,
    // unless onlyDefaults, the keys in the given key version; retrieve reads both
    // key versions. Retrieve returns false on a malformed record set (the curve is
    // then left with the keys read so far in order).
    bool FbxStore(KFbx& file, bool onlyDefaults = false, bool colour = false, int version = 4007) const;
    bool FbxRetrieve(KFbx& file, bool colour = false);

    // Low-level construction used by the retrieve: appends a key with the given
    // attribute words without any tangent processing. Returns false (and adds
    // nothing) when the time is not after the last key's time.
    bool KeyAppendRaw(KTime time, float value, unsigned flags, const std::uint32_t data[4]);
    // The run-length form of the attributes: flags, data words and run lengths of
    // consecutive keys sharing one attribute.
    struct AttrRun {
        unsigned flags;
        std::uint32_t data[4];
        int count;
    };
    std::vector<AttrRun> GetAttrRuns() const;
    // Appends `count` keys in one pass, without tangent processing: their times
    // (strictly increasing and after the last key's time), values, and attributes
    // as runs whose counts add up to `count` (the keys of a run share one
    // attribute). Returns false, adding nothing, when the times or runs do not fit.
    bool KeyAppendRawBulk(int count, const kLongLong* times, const float* values, const AttrRun* runs,
                          int runCount);
    // Gives consecutive keys the attributes of the runs (one shared attribute per
    // run). Returns false, changing nothing, when the runs cover more keys than exist;
    // keys after the last run keep their attributes.
    bool SetAttrRuns(const std::vector<AttrRun>& runs);
    // Number of distinct attribute objects referenced (for tests of sharing).
    int CountDistinctAttributes() const;

private:
    KFBX_CURVE_INTERNAL detail::KFCurveKeyRec& K(int i);
    KFBX_CURVE_INTERNAL const detail::KFCurveKeyRec& K(int i) const;
    KFBX_CURVE_INTERNAL void Grow(int count);
    KFBX_CURVE_INTERNAL void ReleaseKeys(int first, int n);
    void Touch(int index);
    KFBX_CURVE_INTERNAL detail::KFCurveKeyAttr* Writable(int index);
    KFBX_CURVE_INTERNAL void AssignAttr(int index, unsigned flags, const std::uint32_t data[4]);
    KFBX_CURVE_INTERNAL void SetFlagsMasked(int index, unsigned mask, unsigned bits);
    KFBX_CURVE_INTERNAL void SetWord(int index, int word, std::uint32_t value);
    KFBX_CURVE_INTERNAL int LowerBound(KTime time, int* hint) const;
    KFBX_CURVE_INTERNAL bool Locate(kLongLong time, int& hint, int& seg, double& frac) const;
    KFBX_CURVE_INTERNAL bool MapTime(KTime time, int& hint, int& seg, double& frac, bool& reversed) const;
    KFBX_CURVE_INTERNAL float EvalSeg(int seg, double frac) const;
    KFBX_CURVE_INTERNAL void InsertAt(int index);
    KFBX_CURVE_INTERNAL void EraseRange(int first, int count);

    // `slopes`, when given, holds SlopeBetween(j, j + 1) for every segment j,
    // so a pass over all keys divides once per segment.
    KFBX_CURVE_INTERNAL float RightDerivative(int i, const float* slopes = nullptr) const;
    KFBX_CURVE_INTERNAL float LeftDerivative(int i, const float* slopes = nullptr) const;
    KFBX_CURVE_INTERNAL float LeftWeight(int i) const;
    KFBX_CURVE_INTERNAL float RightWeight(int i) const;
    KFBX_CURVE_INTERNAL bool ClampFlat(int i, bool& leftFlat, bool& rightFlat) const;
    KFBX_CURVE_INTERNAL float AutoRight(int i, float a, const float* slopes) const;
    KFBX_CURVE_INTERNAL float AutoLeft(int i, float a, const float* slopes) const;
    KFBX_CURVE_INTERNAL void Slopes(int i, float& ls, float& rs, const float* slopes) const;
    KFBX_CURVE_INTERNAL float SlopeBetween(int a, int b) const;
    KFBX_CURVE_INTERNAL float SegDerivative(int seg, double frac) const;
    KFBX_CURVE_INTERNAL float EvaluateDerivative(KTime time, int* last, bool left);

    float mDefault = 0.0f;
    float mColor[3] = {1.0f, 1.0f, 1.0f};
    int mFlags = 3;
    int mModifyNesting = 0;
    bool mChangedWhileBatched = false;

    std::vector<detail::KFCurveKeyBlock*> mBlocks;
    int mCount = 0;

    int mPreExtrap = KFCURVE_EXTRAPOLATION_CONST;
    int mPreCount = 0;
    int mPostExtrap = KFCURVE_EXTRAPOLATION_CONST;
    int mPostCount = 0;

    mutable int mHint = 0;
    KTime mCacheTime = KTIME_INFINITE;
    float mCacheValue = 0.0f;
    // Control points of the last segment evaluated through Evaluate, so that
    // runs of times within one segment skip the tangent computation.
    struct SegmentCache {
        int seg = -1;
        unsigned interp = 0;
        bool next = false;
        bool weighted = false;
        float a = 0, b = 0, p1 = 0, p2 = 0, w1 = 0, w2 = 0;
    };
    SegmentCache mSeg;
    KFBX_CURVE_INTERNAL float EvalSegCached(int seg, double frac);

    std::vector<std::pair<int, Listener>> mListeners;
    int mNextListener = 1;
};

}  // namespace fbx
