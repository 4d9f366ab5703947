// Field-file form of a KFCurve: the run-length key arrays of key version 4007
// and the legacy letter-coded key list of versions 4004..4006.

#include "fbx/time/KNumberText.h"
#include "fbx/animation/KFCurve.h"
#include "fbx/fieldfile/KFbx.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fbx {
namespace {

constexpr int kMaxKeys = 1 << 26;  // far beyond any real curve; bounds hostile counts

char ExtrapLetter(int mode) {
    switch (mode) {
    case KFCURVE_EXTRAPOLATION_CONST: return 'C';
    case KFCURVE_EXTRAPOLATION_REPETITION: return 'R';
    case KFCURVE_EXTRAPOLATION_MIRROR_REPETITION: return 'M';
    case KFCURVE_EXTRAPOLATION_KEEP_SLOPE: return 'K';
    case KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION: return 'A';
    default: return '0';
    }
}

int ExtrapMode(char c) {
    switch (c) {
    case 'C': return KFCURVE_EXTRAPOLATION_CONST;
    case 'R': return KFCURVE_EXTRAPOLATION_REPETITION;
    case 'M': return KFCURVE_EXTRAPOLATION_MIRROR_REPETITION;
    case 'K': return KFCURVE_EXTRAPOLATION_KEEP_SLOPE;
    case 'A': return KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION;
    default: return KFCURVE_EXTRAPOLATION_NONE;
    }
}

std::uint32_t Pack16(int lo, int hi) {
    return std::uint32_t(std::uint16_t(std::int16_t(lo))) | (std::uint32_t(std::uint16_t(std::int16_t(hi))) << 16);
}
int Lo16(std::uint32_t w) { return std::int16_t(std::uint16_t(w & 0xFFFFu)); }
int Hi16(std::uint32_t w) { return std::int16_t(std::uint16_t(w >> 16)); }
float AsFloat(std::uint32_t w) { return std::bit_cast<float>(w); }
std::uint32_t FromFloat(float f) { return std::bit_cast<std::uint32_t>(f); }

int StoreWeight(double w) {
    float f = float(w);
    if (!(f >= KFCURVE_MIN_WEIGHT)) f = KFCURVE_MIN_WEIGHT;
    if (f > KFCURVE_MAX_WEIGHT) f = KFCURVE_MAX_WEIGHT;
    int v = int(f * 9999.0f);
    return v < 1 ? 1 : v;
}

void WriteExtrapolation(KFbx& f, const char* name, int mode, int count) {
    // Left out only when it is what a reader assumes without the record.
    if (mode == KFCURVE_EXTRAPOLATION_CONST && count == 0) return;
    f.FieldWriteBegin(name);
    f.FieldWriteBlockBegin();
    f.FieldWriteC("Type", ExtrapLetter(mode));
    f.FieldWriteI("Repetition", count);
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}

void ReadExtrapolation(KFbx& f, const char* name, int& mode, int& count) {
    if (!f.FieldReadBegin(name)) return;
    if (f.FieldReadBlockBegin()) {
        char c = 'C';
        if (f.FieldReadBegin("Type")) {
            if (f.IsBinary()) {
                c = f.FieldReadC();
            } else {
                std::string s = f.FieldReadS();
                c = s.empty() ? '0' : s[0];
            }
            f.FieldReadEnd();
        }
        mode = ExtrapMode(c);
        count = f.FieldReadI("Repetition", 0);
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
}

// One value of a legacy key list: a letter or a number.
struct Token {
    bool valid = false;
    bool letter = false;
    char c = 0;
    bool integral = false;
    long long ll = 0;
    double d = 0.0;
};

Token ReadToken(KFbx& f) {
    Token t;
    if (f.FieldGetValuesLeft() <= 0) return t;
    t.valid = true;
    if (f.IsBinary()) {
        switch (f.FieldReadGetType()) {
        case 'C':
            t.letter = true;
            t.c = f.FieldReadC();
            return t;
        case 'S': {
            std::string s = f.FieldReadS();
            if (s.size() == 1 && std::isalpha(static_cast<unsigned char>(s[0]))) {
                t.letter = true;
                t.c = s[0];
            } else {
                t.valid = false;
            }
            return t;
        }
        case 'L': case 'I': case 'Y': case 'Z':
            t.integral = true;
            t.ll = f.FieldReadLL();
            t.d = double(t.ll);
            return t;
        case 'F': case 'D':
            t.d = f.FieldReadD();
            t.ll = std::isfinite(t.d) && std::fabs(t.d) < 9.2e18 ? (long long)(t.d) : 0;
            return t;
        default:
            f.FieldReadD();
            t.valid = false;
            return t;
        }
    }
    std::string s = f.FieldReadS();
    std::size_t b = 0;
    while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    s.erase(0, b);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    if (s.empty()) {
        t.valid = false;
        return t;
    }
    if (s.size() == 1 && std::isalpha(static_cast<unsigned char>(s[0]))) {
        t.letter = true;
        t.c = s[0];
        return t;
    }
    char* end = nullptr;
    errno = 0;
    long long ll = std::strtoll(s.c_str(), &end, 10);
    if (end && *end == 0 && errno == 0) {
        t.integral = true;
        t.ll = ll;
        t.d = double(ll);
        return t;
    }
    double d = 0.0;
    end = const_cast<char*>(text::ParseDouble(s.c_str(), s.c_str() + s.size(), d));
    if (end == s.c_str() || *end != 0) {
        t.valid = false;
        return t;
    }
    t.d = d;
    t.ll = std::isfinite(d) && std::fabs(d) < 9.2e18 ? (long long)d : 0;
    return t;
}

struct LegacyKey {
    long long time = 0;
    float value = 0.0f;
    unsigned flags = 0;
    std::uint32_t data[4] = {0, 0, 0, 0};
    bool ok = true;
};

}  // namespace

// ---------------------------------------------------------------------------
// Store

bool KFCurve::FbxStore(KFbx& f, bool onlyDefaults, bool colour, int version) const {
    f.FieldWriteD("Default", double(mDefault));
    if (!onlyDefaults && mCount > 0) {
        if (version >= 4007) {
            f.FieldWriteI("KeyVer", 4007);
            std::vector<std::int64_t> times(static_cast<std::size_t>(mCount));
            std::vector<float> values(static_cast<std::size_t>(mCount));
            for (int i = 0; i < mCount; ++i) {
                times[std::size_t(i)] = KeyGetTime(i).Get();
                values[std::size_t(i)] = KeyGetValue(i);
            }
            f.FieldWriteBegin("KeyTime");
            f.FieldWriteArrayLL(mCount, times.data());
            f.FieldWriteEnd();
            f.FieldWriteBegin("KeyValueFloat");
            f.FieldWriteArrayF(mCount, values.data());
            f.FieldWriteEnd();

            const std::vector<AttrRun> runs = GetAttrRuns();
            const int nr = int(runs.size());
            std::vector<std::int32_t> flags(runs.size()), counts(runs.size());
            for (std::size_t r = 0; r < runs.size(); ++r) {
                flags[r] = std::int32_t(runs[r].flags);
                counts[r] = runs[r].count;
            }
            f.FieldWriteBegin("KeyAttrFlags");
            f.FieldWriteArrayI(nr, flags.data());
            f.FieldWriteEnd();
            f.WriteComment(" This array contains optimized data. Do not edit.");
            f.FieldWriteBegin("KeyAttrDataFloat");
            if (f.IsBinary()) {
                // The four words as raw bits.
                std::vector<float> data(runs.size() * 4);
                for (std::size_t r = 0; r < runs.size(); ++r)
                    for (int w = 0; w < 4; ++w) data[r * 4 + std::size_t(w)] = AsFloat(runs[r].data[w]);
                f.FieldWriteArrayF(nr * 4, data.data());
            } else {
                // In text the packed words are written as their integer value, so
                // that they survive decimal formatting.
                std::vector<double> data(runs.size() * 4);
                for (std::size_t r = 0; r < runs.size(); ++r) {
                    data[r * 4 + 0] = double(AsFloat(runs[r].data[0]));
                    data[r * 4 + 1] = double(AsFloat(runs[r].data[1]));
                    const bool tcb = (runs[r].flags & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_TCB;
                    data[r * 4 + 2] = tcb ? double(AsFloat(runs[r].data[2])) : double(runs[r].data[2]);
                    data[r * 4 + 3] = double(runs[r].data[3]);
                }
                f.FieldWriteArrayD(nr * 4, data.data());
            }
            f.FieldWriteEnd();
            f.FieldWriteBegin("KeyAttrRefCount");
            f.FieldWriteArrayI(nr, counts.data());
            f.FieldWriteEnd();
        } else {
            f.FieldWriteI("KeyVer", 4005);
            f.FieldWriteI("KeyCount", mCount);
            f.FieldWriteBegin("Key");
            for (int i = 0; i < mCount; ++i) {
                const KFCurveKey k = KeyGet(i);
                f.FieldWriteLL(k.GetTime().Get());
                f.FieldWriteD(double(k.GetValue()));
                const unsigned fl = k.GetFlags();
                switch (fl & KFCURVE_INTERPOLATION_ALL) {
                case KFCURVE_INTERPOLATION_LINEAR:
                    f.FieldWriteC('L');
                    break;
                case KFCURVE_INTERPOLATION_CUBIC: {
                    f.FieldWriteC('U');
                    const unsigned tm = fl & KFCURVE_TANGENT_TYPE_MASK;
                    if (tm == KFCURVE_TANGENT_TCB) {
                        f.FieldWriteC('t');
                        f.FieldWriteD(k.GetDataFloat(0));
                        f.FieldWriteD(k.GetDataFloat(1));
                        f.FieldWriteD(k.GetDataFloat(2));
                        break;
                    }
                    const bool isAuto = tm == KFCURVE_TANGENT_AUTO || tm == KFCURVE_TANGENT_AUTO_BREAK;
                    if (tm == KFCURVE_TANGENT_AUTO && k.GetDataWord(0) == 0 && k.GetDataWord(1) == 0) {
                        f.FieldWriteC('a');
                    } else {
                        char letter = tm == KFCURVE_TANGENT_AUTO        ? 'p'
                                      : tm == KFCURVE_TANGENT_AUTO_BREAK ? 'q'
                                      : tm == KFCURVE_TANGENT_BREAK      ? 'b'
                                                                         : 's';
                        f.FieldWriteC(letter);
                        f.FieldWriteD(k.GetDataFloat(0));
                        f.FieldWriteD(k.GetDataFloat(1));
                        const unsigned wm = fl & KFCURVE_WEIGHTED_ALL;
                        f.FieldWriteC(wm == KFCURVE_WEIGHTED_ALL ? 'a'
                                      : wm == KFCURVE_WEIGHTED_RIGHT ? 'r'
                                      : wm == KFCURVE_WEIGHTED_NEXT_LEFT ? 'l'
                                                                          : 'n');
                        if (wm & KFCURVE_WEIGHTED_RIGHT) f.FieldWriteD(Lo16(k.GetDataWord(2)) / 9999.0);
                        if (wm & KFCURVE_WEIGHTED_NEXT_LEFT) f.FieldWriteD(Hi16(k.GetDataWord(2)) / 9999.0);
                    }
                    if (isAuto) f.FieldWriteC((fl & KFCURVE_GENERIC_CLAMP) ? 'c' : 'n');
                    break;
                }
                default:
                    f.FieldWriteC('C');
                    f.FieldWriteC((fl & KFCURVE_CONSTANT_NEXT) ? 'n' : 's');
                    break;
                }
            }
            f.FieldWriteEnd();
        }
        WriteExtrapolation(f, "Pre-Extrapolation", mPreExtrap, mPreCount);
        WriteExtrapolation(f, "Post-Extrapolation", mPostExtrap, mPostCount);
    }
    if (colour) {
        f.FieldWriteBegin("Color");
        for (int i = 0; i < 3; ++i) f.FieldWriteD(double(mColor[i]));
        f.FieldWriteEnd();
    }
    return f.GetLastErrorCode() < 0;
}

// ---------------------------------------------------------------------------
// Retrieve

namespace {

// Key times are kept within 2^61 ticks of zero (about 1.6 years either way):
// the difference of any two then fits in 64 bits, so no evaluation, interval
// or extrapolation overflows. Keys beyond (a file's "largest time") are dropped.
constexpr long long kKeyTimeLimit = 1LL << 61;
bool KeyTimeInRange(long long t) { return t >= -kKeyTimeLimit && t <= kKeyTimeLimit; }

}  // namespace

bool KFCurve::FbxRetrieve(KFbx& f, bool colour) {
    KeyModifyBegin();
    KeyClear();
    mPreExtrap = mPostExtrap = KFCURVE_EXTRAPOLATION_CONST;
    mPreCount = mPostCount = 0;
    bool ok = true;
    mDefault = float(f.FieldReadD("Default", double(mDefault)));
    const int version = f.FieldReadI("KeyVer", 0);

    if (version >= 4007) {
        std::vector<std::int64_t> times;
        if (f.FieldReadBegin("KeyTime")) {
            ok = f.FieldReadArray(times) && ok;
            f.FieldReadEnd();
        }
        if (times.size() > std::size_t(kMaxKeys)) {
            times.resize(std::size_t(kMaxKeys));
            ok = false;
        }
        std::vector<float> values;
        if (f.FieldReadBegin("KeyValueFloat")) {
            ok = f.FieldReadArray(values) && ok;
            f.FieldReadEnd();
        } else if (f.FieldReadBegin("KeyValueDouble")) {
            std::vector<double> dv;
            ok = f.FieldReadArray(dv) && ok;
            values.reserve(dv.size());
            for (double v : dv) values.push_back(float(v));
            f.FieldReadEnd();
        }
        std::vector<std::int32_t> flags;
        if (f.FieldReadBegin("KeyAttrFlags")) {
            ok = f.FieldReadArray(flags) && ok;
            f.FieldReadEnd();
        }
        // Binary files carry the raw bits; text files carry words 2 and 3 either as
        // the integer value of the packed halves or as the float with those bits
        // (decided per run below, since a TCB key's word 2 is a plain float).
        std::vector<std::uint32_t> words;
        std::vector<double> textWords;
        const bool text = !f.IsBinary();
        if (f.FieldReadBegin("KeyAttrDataFloat")) {
            if (!text) {
                std::vector<float> fv;
                ok = f.FieldReadArray(fv) && ok;
                words.reserve(fv.size());
                for (float v : fv) words.push_back(FromFloat(v));
            } else {
                ok = f.FieldReadArray(textWords) && ok;
            }
            f.FieldReadEnd();
        }
        auto wordAt = [&](std::size_t index, unsigned flags) -> std::uint32_t {
            if (!text) return index < words.size() ? words[index] : 0u;
            if (index >= textWords.size()) return 0u;
            const double v = textWords[index];
            const int w = int(index % 4);
            const bool tcb = (flags & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_TCB;
            const bool packed = w == 3 || (w == 2 && !tcb);
            if (packed && v == std::floor(v) && std::fabs(v) >= 1.0 && std::fabs(v) < 4294967296.0)
                return v < 0 ? std::uint32_t(std::int32_t(v)) : std::uint32_t(v);
            return FromFloat(float(v));
        };
        const std::size_t wordCount = text ? textWords.size() : words.size();
        std::vector<std::int32_t> refs;
        if (f.FieldReadBegin("KeyAttrRefCount")) {
            ok = f.FieldReadArray(refs) && ok;
            f.FieldReadEnd();
        }
        if (values.size() != times.size()) ok = false;

        // The runs as read, each with the number of keys it covers (clamped to
        // the keys there are); keys beyond the runs get the default attribute.
        const std::size_t n = times.size();
        std::vector<AttrRun> runs;
        {
            std::size_t k = 0;
            for (std::size_t r = 0; r < flags.size() && k < n; ++r) {
                AttrRun run;
                run.flags = unsigned(flags[r]);
                for (int w = 0; w < 4; ++w) run.data[w] = wordAt(r * 4 + std::size_t(w), run.flags);
                if (r * 4 + 3 >= wordCount) ok = false;
                long long c = r < refs.size() ? refs[r] : 0;
                if (r >= refs.size() || c < 0) ok = false;
                if (c < 0) c = 0;
                if (c > (long long)(n - k)) {
                    ok = false;
                    c = (long long)(n - k);
                }
                run.count = int(c);
                runs.push_back(run);
                k += std::size_t(c);
            }
            if (k < n && !flags.empty()) ok = false;
            if (k < n) {
                AttrRun def;
                def.flags = KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_TIME_INDEPENDENT;
                def.data[0] = def.data[1] = def.data[3] = 0;
                def.data[2] = Pack16(3333, 3333);
                def.count = int(n - k);
                runs.push_back(def);
            }
        }
        // Keys in increasing time order only: the kept keys are packed to the
        // front of the arrays and each run's count becomes its kept keys.
        if (values.size() < n) values.resize(n, mDefault);
        std::size_t kept = 0;
        long long lastTime = 0;
        {
            std::size_t i = 0;
            for (AttrRun& run : runs) {
                const std::size_t end = i + std::size_t(run.count);
                int keptInRun = 0;
                for (; i < end; ++i) {
                    const long long t = times[i];
                    if ((kept > 0 && !(t > lastTime)) || !KeyTimeInRange(t)) {
                        ok = false;
                        continue;
                    }
                    times[kept] = t;
                    values[kept] = values[i];
                    ++kept;
                    ++keptInRun;
                    lastTime = t;
                }
                run.count = keptInRun;
            }
        }
        KeyAppendRawBulk(int(kept), times.data(), values.data(), runs.data(), int(runs.size()));
        ReadExtrapolation(f, "Pre-Extrapolation", mPreExtrap, mPreCount);
        ReadExtrapolation(f, "Post-Extrapolation", mPostExtrap, mPostCount);
    } else if (version > 0) {
        const int declared = f.FieldReadI("KeyCount", 0);
        const int wanted = declared < 0 ? 0 : (declared > kMaxKeys ? kMaxKeys : declared);
        std::vector<LegacyKey> keys;
        bool stop = false;
        Token pending;  // a value read ahead while looking for an optional letter
        while (!stop && int(keys.size()) < wanted && f.FieldReadBegin("Key")) {
            auto next = [&]() -> Token {
                if (pending.valid) {
                    Token t = pending;
                    pending = Token();
                    return t;
                }
                return ReadToken(f);
            };
            auto number = [&](double& out) {
                Token t = next();
                if (!t.valid || t.letter) return false;
                out = t.d;
                return true;
            };
            auto letter = [&](char& out) {
                Token t = next();
                if (!t.valid || !t.letter) return false;
                out = t.c;
                return true;
            };
            while (int(keys.size()) < wanted) {
                Token tt = next();
                if (!tt.valid) break;  // end of this record
                LegacyKey k;
                if (tt.letter) { stop = true; ok = false; break; }
                k.time = tt.integral ? tt.ll : (long long)tt.d;
                double value = 0.0;
                char interp = 0;
                if (!number(value) || !letter(interp)) { stop = true; ok = false; break; }
                k.value = float(value);
                k.data[2] = Pack16(3333, 3333);
                bool good = true;
                auto weights = [&](LegacyKey& key) {
                    char w = 0;
                    if (!letter(w)) return false;
                    double a = 0.0, b = 0.0;
                    switch (w) {
                    case 'n': return true;
                    case 'r':
                        if (!number(a)) return false;
                        key.flags |= KFCURVE_WEIGHTED_RIGHT;
                        key.data[2] = Pack16(StoreWeight(a), Hi16(key.data[2]));
                        return true;
                    case 'l':
                        if (!number(a)) return false;
                        key.flags |= KFCURVE_WEIGHTED_NEXT_LEFT;
                        key.data[2] = Pack16(Lo16(key.data[2]), StoreWeight(a));
                        return true;
                    case 'a':
                        if (!number(a) || !number(b)) return false;
                        key.flags |= KFCURVE_WEIGHTED_ALL;
                        key.data[2] = Pack16(StoreWeight(a), StoreWeight(b));
                        return true;
                    default: return false;
                    }
                };
                auto clampLetter = [&](LegacyKey& key) {
                    if (version < 4005) return true;
                    char c = 0;
                    if (!letter(c)) return false;
                    switch (c) {
                    case 'n': return true;
                    case 'c': key.flags |= KFCURVE_GENERIC_CLAMP; return true;
                    case 'i':
                        if (version < 4006) return false;
                        key.flags |= KFCURVE_GENERIC_TIME_INDEPENDENT;
                        return true;
                    case 'b':
                        if (version < 4006) return false;
                        key.flags |= KFCURVE_GENERIC_CLAMP | KFCURVE_GENERIC_TIME_INDEPENDENT;
                        return true;
                    default: return false;
                    }
                };
                auto dropPrevNextLeftWeight = [&]() {
                    if (version >= 4002 && !keys.empty() &&
                        (keys.back().flags & KFCURVE_TANGENT_TYPE_MASK) != KFCURVE_TANGENT_TCB) {
                        LegacyKey& p = keys.back();  // word 2 of a TCB key is its bias
                        p.flags &= ~KFCURVE_WEIGHTED_NEXT_LEFT;
                        p.data[2] = Pack16(Lo16(p.data[2]), 3333);
                    }
                };
                switch (interp) {
                case 'C': {
                    k.flags = KFCURVE_INTERPOLATION_CONSTANT;
                    if (version >= 4004) {
                        char m = 0;
                        if (!letter(m) || (m != 'n' && m != 's')) { good = false; break; }
                        if (m == 'n') k.flags |= KFCURVE_CONSTANT_NEXT;
                    }
                    break;
                }
                case 'L':
                    k.flags = KFCURVE_INTERPOLATION_LINEAR;
                    break;
                case 'U': {
                    k.flags = KFCURVE_INTERPOLATION_CUBIC;
                    Token t = next();
                    char tl = 'a';
                    bool tangentLetter = true;
                    if (t.valid && t.letter) tl = t.c;
                    else {
                        pending = t;  // no tangent letter (older writers): auto, nothing more
                        tangentLetter = false;
                    }
                    double a = 0.0, b = 0.0, c = 0.0;
                    switch (tl) {
                    case 'a':
                        k.flags |= KFCURVE_TANGENT_AUTO;
                        dropPrevNextLeftWeight();
                        if (tangentLetter) good = clampLetter(k);
                        break;
                    case 'p':
                        k.flags |= KFCURVE_TANGENT_AUTO;
                        if (!number(a) || !number(b) || !weights(k)) { good = false; break; }
                        k.data[0] = FromFloat(float(a));
                        k.data[1] = FromFloat(float(b));
                        if (!keys.empty() && std::fabs(AsFloat(keys.back().data[1]) + float(a)) > 0.001f)
                            k.flags |= KFCURVE_GENERIC_BREAK;
                        good = clampLetter(k);
                        break;
                    case 'q':
                        k.flags |= KFCURVE_TANGENT_AUTO_BREAK;
                        if (!number(a) || !number(b) || !weights(k)) { good = false; break; }
                        k.data[0] = FromFloat(float(a));
                        k.data[1] = FromFloat(float(b));
                        good = clampLetter(k);
                        break;
                    case 'd':
                        k.flags |= KFCURVE_TANGENT_AUTO;
                        if (!number(b)) { good = false; break; }
                        k.data[1] = FromFloat(float(b));
                        if (version >= 4002 && !weights(k)) { good = false; break; }
                        dropPrevNextLeftWeight();
                        good = clampLetter(k);
                        break;
                    case 's':
                    case 'b':
                        k.flags |= tl == 's' ? KFCURVE_TANGENT_USER : KFCURVE_TANGENT_BREAK;
                        if (!number(a) || !number(b)) { good = false; break; }
                        k.data[0] = FromFloat(float(a));
                        k.data[1] = FromFloat(float(b));
                        if (version >= 4002 && !weights(k)) good = false;
                        break;
                    case 't':
                        k.flags |= KFCURVE_TANGENT_TCB;
                        if (!number(a) || !number(b) || !number(c)) { good = false; break; }
                        k.data[0] = FromFloat(float(a));
                        k.data[1] = FromFloat(float(b));
                        k.data[2] = FromFloat(float(c));
                        break;
                    default:
                        good = false;
                        break;
                    }
                    break;
                }
                default:
                    good = false;  // letters of older key versions are not supported
                    break;
                }
                if (!good) {
                    // The list cannot be resynchronised after a malformed entry.
                    stop = true;
                    ok = false;
                    break;
                }
                keys.push_back(k);
            }
            f.FieldReadEnd();
        }
        if (int(keys.size()) < declared) ok = false;
        // Keys out of time order are dropped; equal consecutive attributes are shared.
        bool any = false;
        long long lastTime = 0;
        for (const LegacyKey& k : keys) {
            if ((any && !(k.time > lastTime)) || !KeyTimeInRange(k.time)) {
                ok = false;
                continue;
            }
            KeyAppendRaw(KTime(k.time), k.value, k.flags, k.data);
            any = true;
            lastTime = k.time;
        }
        ReadExtrapolation(f, "Pre-Extrapolation", mPreExtrap, mPreCount);
        ReadExtrapolation(f, "Post-Extrapolation", mPostExtrap, mPostCount);
    }
    if (colour && f.FieldReadBegin("Color")) {
        for (int i = 0; i < 3; ++i) mColor[i] = float(f.FieldReadD());
        f.FieldReadEnd();
    }
    Touch(-1);
    KeyModifyEnd();
    return ok;
}

}  // namespace fbx
