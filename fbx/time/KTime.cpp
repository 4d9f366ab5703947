/*
 * Converts tick counts to and from timecode parts, frame numbers and text, using a fixed
 * frame-rate table plus one custom rate. SetTime and GetTime hold the per-mode arithmetic.
 * GetTimeString formats what GetTime and GetFrame return, while SetTimeString parses SMPTE text
 * into parts for SetTime and works out frame counts itself. Lookups by mode, name or legacy value
 * read the table first or treat the custom mode apart. The custom rate is process-wide state
 * behind a mutex, and looking up a mode by a numeric name can change it, which affects later
 * custom-mode conversions that pass no rate of their own.
 */
#include "fbx/time/KNumberText.h"
#include "fbx/time/KTime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace fbx {
namespace {

constexpr kLongLong kSec = KTime::kOneSecond;

struct FrameRateRecord {
    double rate;
    const char* shortName;
    int mode;
    int legacy;
    const char* longName;
    // False keeps a row out of TimeModeFromLegacy where its legacy value belongs to another row:
    // 48 fps and 30 fps both carry 3, and only 30 fps is found from it.
    bool reverse;
    // Ticks per frame, rounded to a whole number for the NTSC and 23.976 rates, so the conversions
    // use these lengths and never divide by the rate.
    kLongLong frameLength;
};

// The frame-rate table in its lookup order.
const FrameRateRecord kTable[] = {
    {1000.0, "1000", 12, 11, "1000 fps", true, 46186158LL},
    {120.0, "120", 1, 8, "120 fps", true, 384884650LL},
    {100.0, "100", 2, 7, "100 fps", true, 461861580LL},
    {60.0, "60", 3, 6, "60 fps", true, 769769300LL},
    {50.0, "50", 4, 5, "50 fps", true, 923723160LL},
    {48.0, "48", 5, 3, "48 fps", false, 962211625LL},
    {30.0, "30", 6, 3, "30 fps", true, 1539538600LL},
    {29.97002617, "29.97 drop", 8, 4, "NTSC Drop", true, 1541078334LL},
    {29.97002617, "29.97 full", 9, 9, "NTSC Full", true, 1541078334LL},
    {25.0, "25", 10, 2, "PAL", true, 1847446320LL},
    {24.0, "24", 11, 1, "24 fps", true, 1924423250LL},
    {30.0, "30 Drop", 7, 10, "30 Drop", true, 1539538600LL},
    {23.976020936, "23.976", 13, 10, "23.976 fps", false, 1926347917LL},
};
constexpr int kCustomLegacy = 10;

// Indexed directly by mode, so the order must match ETimeMode. The last entry stands for
// eTIME_MODE_COUNT itself, which is why the lookups accept that index too.
const char* const kEnumNames[] = {"Default",       "Frames120",      "Frames100",      "Frames60",
                                  "Frames50",      "Frames48",       "Frames30",       "Frames30_Drop",
                                  "NTSC_DropFrame", "NTSC_FullFrame", "PAL",            "Cinema",
                                  "Frames1000",    "Cinema_ND",      "Custom",         "TimeModeCount"};

// The custom record: the only mutable part of the table, shared by the process.
struct CustomRecord {
    // Guards the three fields below, which have to change together. It is not recursive, so a
    // method holding it must not call another one that locks it.
    std::mutex mutex;
    double rate = 12.5;
    char shortName[20] = "12.5";
    kLongLong frameLength = 3694892640LL;
};
// A function-local static is built on first use and its initialization is thread-safe, so no
// start-up order matters.
CustomRecord& Custom() {
    static CustomRecord rec;
    return rec;
}

// Gives null for the default and custom modes as well as for unknown numbers, since none of them
// has a row. Callers handle those modes first or supply a fallback.
const FrameRateRecord* Find(int mode) {
    for (const auto& r : kTable)
        if (r.mode == mode) return &r;
    return nullptr;
}

// C++ division truncates toward zero, so a quotient with a remainder and differing signs is
// lowered by one: -1 / 10 gives 0, corrected to -1. This keeps the remainder non-negative for
// times before zero.
kLongLong FloorDiv(kLongLong a, kLongLong b) {
    kLongLong q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// t - h * unit without overflow (h = FloorDiv(t, unit), so the result is in [0, unit)).
kLongLong Rem(kLongLong t, kLongLong h, kLongLong unit) {
    return kLongLong(__int128(t) - __int128(h) * unit);
}

// Ceiling by mirroring the floor: for 7 / 2, FloorDiv(-7, 2) is -4, which gives 4.
kLongLong CeilDiv(kLongLong a, kLongLong b) { return -FloorDiv(-a, b); }

int Normalize(int mode) { return mode == KTime::eDEFAULT_MODE ? KTime::GetGlobalTimeMode() : mode; }

// Accepts 0 (default) through 14 (custom). The count value 15 is not a mode.
bool KnownMode(int mode) { return mode >= 0 && mode < KTime::eTIME_MODE_COUNT; }

// Custom frame length for a rate, or 0 when the rate gives no usable length.
kLongLong CustomLength(double rate) {
    // Written as a negated comparison so that NaN is refused as well. Unlike SetCustomFrameRate,
    // this rounds down a length that is not whole: a rate of 7 gives 6598022571 ticks.
    if (!(rate > 0.0) || !std::isfinite(rate)) return 0;
    double len = std::floor((1000.0 / rate) * 46186158.0);
    // The upper bound stays below the 64-bit maximum, so the cast that follows is always defined.
    if (!(len >= 1.0) || len > 9.0e18) return 0;
    return kLongLong(len);
}

// Reduces a fractional frame part to two digits, a single digit meaning tenths.
int TwoDigits(long long v, int digits) {
    while (v > 99 || v < -99) v /= 10;
    // The digit count is needed because "5" and "05" parse to the same value: one digit gives 50,
    // two give 5. Longer parts lose their last digits above, so 123 becomes 12.
    if (digits == 1) v *= 10;
    return int(v);
}

}  // namespace

void KTime::SetSecondDouble(double seconds) {
    // Converting an out-of-range or NaN double to an integer is undefined, so both are dealt with
    // before the cast: NaN becomes 0, and anything at or past 2^63 in size becomes an infinite
    // time.
    double t = seconds * double(kSec);
    if (!(t == t)) t = 0.0;  // NaN
    if (t >= 9.2233720368547758e18) mTime = kInfinite;
    else if (t <= -9.2233720368547758e18) mTime = kMinusInfinite;
    else mTime = kLongLong(t);
}

kLongLong KTime::GetOneFrameValue(int mode, double customRate) {
    mode = Normalize(mode);
    if (mode == eCUSTOM) {
        if (customRate != 0.0) {
            // A rate without a usable length, such as a negative one, falls through to the shared
            // custom record.
            kLongLong l = CustomLength(customRate);
            if (l > 0) return l;
        }
        std::lock_guard<std::mutex> lock(Custom().mutex);
        return Custom().frameLength;
    }
    const FrameRateRecord* r = Find(mode);
    // Unknown modes fall back to the 30 fps length. Callers divide by this result, so it must
    // never be 0.
    return r ? r->frameLength : Find(eFRAMES30)->frameLength;
}

double KTime::GetFrameRate(int mode) {
    mode = Normalize(mode);
    if (mode == eCUSTOM) return GetCustomFrameRate();
    const FrameRateRecord* r = Find(mode);
    return r ? r->rate : 0.0;
}

std::string KTime::GetTimeModeName(int mode) {
    if (mode == eCUSTOM) {
        // The returned string is built before the lock is released, so the caller gets a copy that
        // a later rate change cannot touch.
        std::lock_guard<std::mutex> lock(Custom().mutex);
        return Custom().shortName;
    }
    const FrameRateRecord* r = Find(mode);
    return r ? r->shortName : "";
}

const char* KTime::GetTimeModeLongName(int mode) {
    if (mode == eCUSTOM) return "Custom";
    const FrameRateRecord* r = Find(mode);
    return r ? r->longName : "";
}

const char* KTime::GetTimeModeEnumName(int mode) {
    if (mode < 0 || mode > eTIME_MODE_COUNT) return "";
    return kEnumNames[mode];
}

int KTime::GetTimeModeFromEnumName(const char* name) {
    if (!name) return -1;
    for (int i = 0; i <= eTIME_MODE_COUNT; ++i)
        if (std::strcmp(kEnumNames[i], name) == 0) return i;
    return -1;
}

int KTime::TimeModeToLegacy(int mode) {
    if (mode == eCUSTOM) return kCustomLegacy;
    const FrameRateRecord* r = Find(mode);
    return r ? r->legacy : 3;
}

int KTime::TimeModeFromLegacy(int legacy) {
    // Legacy values are shared, so a round trip can change the mode: 48 fps is written as 3 and
    // comes back as 30 fps. A value with no match also gives 30 fps.
    for (const auto& r : kTable)
        if (r.reverse && r.legacy == legacy) return r.mode;
    return eFRAMES30;
}

int KTime::GetTimeModeFromName(const char* name) {
    if (!name) return eCUSTOM;
    for (const auto& r : kTable)
        if (std::strcmp(r.shortName, name) == 0 || std::strcmp(r.longName, name) == 0) return r.mode;
    {
        // The inner block releases the lock before SetCustomFrameRate takes the same mutex further
        // down. Holding it until then would deadlock.
        std::lock_guard<std::mutex> lock(Custom().mutex);
        if (std::strcmp(Custom().shortName, name) == 0) return eCUSTOM;
    }
    if (std::strcmp(name, "Custom") == 0) return eCUSTOM;
    double v = 0.0;
    // Any text starting with a number is offered as the new process-wide custom rate: "8" sets 8
    // fps with 5773269750 ticks per frame. The mode returned is custom even when the rate is
    // refused and the old one stays.
    if (text::ParseDouble(name, v) != name) SetCustomFrameRate(v);
    return eCUSTOM;
}

bool KTime::SetCustomFrameRate(double rate) {
    if (!(rate >= 1.0) || !std::isfinite(rate)) return false;
    // Only rates whose frame is a whole number of ticks are stored: 12.5 gives exactly 3694892640,
    // while 7 gives a fraction and is refused. On refusal the record is left as it was.
    double len = (1000.0 / rate) * 46186158.0;
    if (len != std::floor(len) || len < 1.0) return false;
    CustomRecord& c = Custom();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.rate = rate;
    const std::string shortName = text::FormatGeneral(rate);
    std::snprintf(c.shortName, sizeof c.shortName, "%s", shortName.c_str());
    c.frameLength = kLongLong(len);
    return true;
}

double KTime::GetCustomFrameRate() {
    std::lock_guard<std::mutex> lock(Custom().mutex);
    return Custom().rate;
}

// ---------------------------------------------------------------------------
// Timecode

void KTime::SetTime(int h, int m, int s, int f, int field, int residual, int mode, double customRate) {
    if (!KnownMode(mode)) return;  // unknown mode: unchanged
    mode = Normalize(mode);
    // Computed in 128 bits and saturated, so that absurd timecode parts cannot overflow.
    using I = __int128;
    // Widened before the first multiplication, so large hour counts cannot overflow an int.
    const I S = (I(h) * 60 + m) * 60 + s;
    const I L = GetOneFrameValue(mode, customRate);
    I t = 0;
    switch (mode) {
    case eFRAMES120: case eFRAMES100: case eFRAMES60: case eFRAMES50: case eFRAMES48:
    case eFRAMES1000: case eCUSTOM:
        // These modes, like cinema below, have no fields, so the field argument is ignored.
        t = S * kSec + I(f) * L;
        break;
    case eFRAMES30:
        // Counts in half frames, so that a field is one unit: 769769300 is half of the 30 fps
        // frame length. PAL and NTSC full frame work the same way with their own half lengths.
        t = ((S * 30 + f) * 2 + field) * 769769300LL;
        break;
    case ePAL:
        t = ((S * 25 + f) * 2 + field) * 923723160LL;
        break;
    case eCINEMA:
        t = (S * 24 + f) * 1924423250LL;
        break;
    case eNTSC_FULL_FRAME:
        t = ((S * 30 + f) * 2 + field) * 770539167LL;
        break;
    // Here a second is 46232350020 ticks, 12 more than 24 frames of 1926347917, because the exact
    // frame is half a tick longer. The last term adds that half tick per frame, rounded up: frame
    // 24 gets 12 extra ticks and lands exactly on the next second.
    case eCINEMA_ND:
        t = S * 46232350020LL + I(f) * 1926347917LL + I(field) * 963173959LL +
            FloorDiv(kLongLong(f) + 1, 2);
        break;
    case eFRAMES30_DROP:
    case eNTSC_DROP_FRAME: {
        const I half = L / 2;
        // Drop-frame counting repeats every ten minutes: one minute of 1800 frames and nine of
        // 1798 make 17982 frames, or 35964 half frames.
        const I block = I(h) * 6 + m / 10;
        const I k = m % 10;
        I n;
        if (k != 0) {
            // In minutes 1 to 9 of a block the numbering starts at frame 2. So 00:00:59.29 is
            // frame 1799 and 00:01:00.02 is frame 1800, with no gap in time. The dropped numbers 0
            // and 1 are taken as frame 2.
            n = 1800 + (k - 1) * 1798 + (s == 0 ? I(f > 2 ? f - 2 : 0) : I(s) * 30 + f - 2);
        } else {
            n = I(s) * 30 + f;
        }
        t = n * L + (block * 35964 + field) * half;
        break;
    }
    default:
        return;
    }
    if (residual != 0) {
        // Rounded up because GetTime rounds down when it recovers the residual. In NTSC, 33
        // hundredths are 508555850.22 ticks: 508555851 reads back as 33, whereas 508555850 would
        // read back as 32. Negative values need no step, since truncation already rounds them up.
        const I num = I(residual) * L;
        I q = num / 100;
        if (num % 100 != 0 && num > 0) ++q;  // ceiling
        t += q;
    }
    if (t > I(kInfinite)) t = kInfinite;
    if (t < I(kMinusInfinite)) t = kMinusInfinite;
    mTime = kLongLong(t);
}

bool KTime::GetTime(int& hours, int& minutes, int& seconds, int& frames, int& fields, int& residual,
                    int mode, double customRate) const {
    if (!KnownMode(mode)) return false;
    mode = Normalize(mode);
    // Work is done in locals and copied out at the end, so a refused mode leaves the caller's
    // variables alone. Only the hours can be negative: at 30 fps, one tick before zero is hour -1,
    // 59 minutes, 59 seconds, frame 29, field 1, residual 99.
    kLongLong h = 0, m = 0, s = 0, fr = 0, fi = 0, res = 0;
    const kLongLong t = mTime;
    auto frameParts = [&](kLongLong rem, kLongLong frameLen, kLongLong fieldLen) {
        fr = rem / frameLen;
        rem -= fr * frameLen;
        fi = rem / fieldLen;
        rem -= fi * fieldLen;
        // The residual covers the whole frame, so the second field adds 50. Three quarters of a
        // frame gives field 1 with 25 hundredths of a frame left, hence 75.
        res = rem * 100 / frameLen + (fi * 50) % 100;
    };
    switch (mode) {
    case eFRAMES120: case eFRAMES100: case eFRAMES60: case eFRAMES50: case eFRAMES48:
    case eFRAMES1000: case eCUSTOM: case eCINEMA: {
        const kLongLong L = GetOneFrameValue(mode, customRate);
        h = FloorDiv(t, 3600 * kSec);
        kLongLong rem = Rem(t, h, 3600 * kSec);
        m = rem / (60 * kSec); rem -= m * 60 * kSec;
        s = rem / kSec; rem -= s * kSec;
        fr = rem / L;
        fi = 0;
        res = (rem * 100 / L) % 100;
        break;
    }
    case eFRAMES30: case ePAL: {
        const kLongLong L = mode == eFRAMES30 ? 1539538600LL : 1847446320LL;
        h = FloorDiv(t, 3600 * kSec);
        kLongLong rem = Rem(t, h, 3600 * kSec);
        m = rem / (60 * kSec); rem -= m * 60 * kSec;
        s = rem / kSec; rem -= s * kSec;
        frameParts(rem, L, L / 2);
        break;
    }
    case eNTSC_FULL_FRAME: case eCINEMA_ND: {
        // Hour, minute and second in NTSC ticks: a timecode second is 30 frames of 1541078334
        // ticks, slightly longer than a real second.
        const kLongLong H = 166436460072000LL, M = 2773941001200LL, S = 46232350020LL;
        const kLongLong L = mode == eNTSC_FULL_FRAME ? 1541078334LL : 1926347917LL;
        const kLongLong F = mode == eNTSC_FULL_FRAME ? 770539167LL : 963173959LL;
        h = FloorDiv(t, H);
        kLongLong rem = Rem(t, h, H);
        m = rem / M; rem -= m * M;
        s = rem / S; rem -= s * S;
        frameParts(rem, L, F);
        break;
    }
    case eFRAMES30_DROP: case eNTSC_DROP_FRAME: {
        const kLongLong L = mode == eFRAMES30_DROP ? 1539538600LL : 1541078334LL;
        // Ticks in an hour, a ten-minute block, the block's full first minute and each of its
        // shorter minutes. These must agree with the frame counts in SetTime.
        const kLongLong H = 107892 * L, B = 17982 * L, M0 = 1800 * L, M1 = 1798 * L;
        h = FloorDiv(t, H);
        kLongLong rem = Rem(t, h, H);
        const kLongLong block = rem / B;
        rem -= block * B;
        kLongLong frameNo;
        if (rem < M0) {
            m = block * 10;
            frameNo = rem / L;
            rem -= frameNo * L;
        } else {
            // Past the full first minute, the rest divides evenly into 1798-frame minutes. Frame
            // 1800 leaves 0 here, so k is 0, the minute is 1 and the frame number is 2, giving
            // 00:01:00.02 as in SetTime.
            rem -= M0;
            const kLongLong k = rem / M1;
            rem -= k * M1;
            m = block * 10 + k + 1;
            const kLongLong inMinute = rem / L;
            rem -= inMinute * L;
            frameNo = inMinute + 2;  // frames 0 and 1 of this minute are dropped
        }
        s = frameNo / 30;
        fr = frameNo % 30;
        fi = rem / (L / 2);
        rem -= fi * (L / 2);
        res = rem * 100 / L + (fi * 50) % 100;
        break;
    }
    default:
        return false;
    }
    hours = int(h);
    minutes = int(m);
    seconds = int(s);
    frames = int(fr);
    fields = int(fi);
    residual = int(res);
    return true;
}

kLongLong KTime::GetFrame(bool cumulative, int mode, double customRate) const {
    if (!KnownMode(mode)) return 0;
    // Truncation and floor differ before zero: at 30 fps, one tick before zero is cumulative frame
    // 0, but frame 29 within its second.
    if (cumulative) return mTime / GetOneFrameValue(mode, customRate);
    int h, m, s, f, fi, r;
    if (!GetTime(h, m, s, f, fi, r, mode, customRate)) return 0;
    return f;
}

int KTime::GetFrameResidual(int mode, double customRate) const {
    int h, m, s, f, fi, r;
    if (!GetTime(h, m, s, f, fi, r, mode, customRate)) return 0;
    return r;
}

// ---------------------------------------------------------------------------
// Text forms

std::string KTime::GetTimeString(int level, int mode, int protocol, double customRate) const {
    // Each level adds detail. In SMPTE form, levels 1 to 4 add hours, minutes, seconds and frames.
    // Level 5 marks a time off a frame boundary with "*", and level 6 prints the residual instead.
    // Frame counts look the same for levels 1 to 4.
    if (level < 1 || level > 6) return "";
    if (protocol == eDEFAULT_PROTOCOL) protocol = GetGlobalTimeProtocol();
    const bool inf = IsInfinite(), minf = IsMinusInfinite();
    char buf[96];
    buf[0] = 0;
    if (protocol == eFRAME_COUNT) {
        if (inf || minf) {
            if (level <= 4) return "---";
            if (level == 5) return inf ? "  ---" : "- ---";
            return inf ? "  --- (--)" : "- --- (--)";
        }
        const bool neg = mTime < 0;
        // Formats the magnitude and puts the sign in front, so minus one and a half frames at 30
        // fps reads "- 1 (50)" at level 6. Negating cannot overflow, because the lowest 64-bit
        // value counts as minus infinity and has already returned.
        const KTime a(neg ? -mTime : mTime);
        const kLongLong frame = a.GetFrame(true, mode, customRate);
        const char* sign = neg ? "- " : "";
        if (level <= 4) {
            std::snprintf(buf, sizeof buf, "%s%lld", sign, (long long)frame);
        } else {
            const int res = a.GetFrameResidual(mode, customRate);
            if (level == 5)
                std::snprintf(buf, sizeof buf, "%s%lld%s", sign, (long long)frame, res != 0 ? "*" : "");
            else
                std::snprintf(buf, sizeof buf, "%s%lld (%02d)", sign, (long long)frame, res);
        }
        return buf;
    }
    if (protocol != eSMPTE) return "";
    // Only levels 5 and 6 have a dashed form here. Below that, an infinite time is split and
    // printed like any other.
    if (level >= 5 && (inf || minf)) {
        if (level == 5) return inf ? "---:--:--.--" : "- ---:--:--.--";
        return inf ? "---:--:--.-- (--)" : "- ---:--:--.-- (--)";
    }
    int h = 0, m = 0, s = 0, f = 0, fi = 0, r = 0;
    if (!GetTime(h, m, s, f, fi, r, mode, customRate)) return "";
    switch (level) {
    case 1: std::snprintf(buf, sizeof buf, "%03d", h); break;
    case 2: std::snprintf(buf, sizeof buf, "%03d:%02d", h, m); break;
    case 3: std::snprintf(buf, sizeof buf, "%03d:%02d:%02d", h, m, s); break;
    case 4: std::snprintf(buf, sizeof buf, "%03d:%02d:%02d.%02d", h, m, s, f); break;
    case 5:
        std::snprintf(buf, sizeof buf, "%03d:%02d:%02d.%02d%s", h, m, s, f, (fi != 0 || r != 0) ? "*" : "");
        break;
    default: std::snprintf(buf, sizeof buf, "%03d:%02d:%02d.%02d (%02d)", h, m, s, f, r); break;
    }
    if (mTime < 0 && buf[0]) buf[0] = '-';
    return buf;
}

char* KTime::GetTimeString(char* buf, std::size_t size, int level, int mode, int protocol,
                           double customRate) const {
    // Size 0 has to leave here, since size - 1 would wrap around to a huge count.
    if (!buf || size == 0) return buf;
    std::string s = GetTimeString(level, mode, protocol, customRate);
    std::size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(buf, s.data(), n);
    buf[n] = 0;
    return buf;
}

namespace {

// Reads an optional sign and digits; returns the number of digits read.
int ReadInt(const char*& p, long long& value) {
    bool neg = false;
    const char* q = p;
    if (*q == '-' || *q == '+') { neg = *q == '-'; ++q; }
    int digits = 0;
    long long v = 0;
    while (*q >= '0' && *q <= '9') {
        // Once the value reaches 17 zeros after the 1, further digits are skipped but still
        // counted, so the multiplication cannot overflow.
        if (v < 100000000000000000LL) v = v * 10 + (*q - '0');
        ++q;
        ++digits;
    }
    // Without digits, both the position and the value stay untouched, even if a sign was seen.
    if (digits == 0) return 0;
    value = neg ? -v : v;
    p = q;
    return digits;
}

}  // namespace

bool KTime::SetTimeString(const char* text, int mode, int protocol, double customRate) {
    if (!text) return false;
    const std::size_t len = std::strlen(text);
    if (len < 1 || len > 18) return false;
    if (!KnownMode(mode)) return false;
    if (protocol == eDEFAULT_PROTOCOL) protocol = GetGlobalTimeProtocol();
    std::string s(text, len);

    if (protocol == eSMPTE) {
        int residual = 0;
        std::size_t paren = s.find('(');
        if (paren != std::string::npos) {
            const char* p = s.c_str() + paren + 1;
            long long v = 0;
            // Taken as plain hundredths, so "(5)" means 5 here, while a single digit after a
            // second dot means 50.
            if (ReadInt(p, v)) residual = int(v > 10000 ? 10000 : (v < -10000 ? -10000 : v));
            s.resize(paren);
        }
        // The number of colons decides what the first number means: "5" is seconds, "1:02" is
        // minutes and seconds, and two colons start with hours. The first dot introduces frames
        // and the second a fraction of a frame.
        int C = 0, D = 0;
        for (char c : s) {
            if (c == ':' || c == ';') ++C;
            else if (c == '.') ++D;
        }
        // Split into numbers at the separators.
        long long nums[8] = {0};
        int ndig[8] = {0};
        int count = 0;
        {
            std::size_t i = 0;
            while (count < 8) {
                std::size_t j = i;
                while (j < s.size() && s[j] != ':' && s[j] != ';' && s[j] != '.') ++j;
                std::string tok = s.substr(i, j - i);
                while (!tok.empty() && tok.front() == ' ') tok.erase(tok.begin());
                const char* p = tok.c_str();
                long long v = 0;
                ndig[count] = ReadInt(p, v);
                nums[count] = ndig[count] ? v : 0;
                ++count;
                if (j >= s.size()) break;
                i = j + 1;
            }
        }
        int idx = 0;
        auto next = [&](int* digits = nullptr) -> long long {
            // Parts missing from the text read as 0.
            if (idx >= count) { if (digits) *digits = 0; return 0; }
            if (digits) *digits = ndig[idx];
            return nums[idx++];
        };
        long long h = 0, m = 0, sec = 0, f = 0;
        if (C >= 2) h = next();
        if (C >= 1) m = next();
        if (!(s.size() > 0 && s[0] == '.' && C == 0)) sec = next();
        else next();  // the empty text before the leading "."
        if (D >= 1) f = next();
        if (D >= 2) {
            int digits = 0;
            long long fr = next(&digits);
            residual += TwoDigits(fr, digits);
        }
        // Limits each part before narrowing to int. SetTime then saturates the total in 128 bits.
        auto clampi = [](long long v) { return int(v > 1000000000 ? 1000000000 : (v < -1000000000 ? -1000000000 : v)); };
        SetTime(clampi(h), clampi(m), clampi(sec), clampi(f), 0, residual, mode, customRate);
        return true;
    }
    if (protocol != eFRAME_COUNT) return false;

    int frac = 0;
    bool haveFrac = false;
    // The parenthesis takes precedence over the dot, and either one starts the fraction. "12.5"
    // therefore becomes count 12 and 50 hundredths.
    std::size_t cut = s.find('(');
    if (cut == std::string::npos) cut = s.find('.');
    if (cut != std::string::npos) {
        const char* p = s.c_str() + cut + 1;
        long long v = 0;
        int digits = ReadInt(p, v);
        if (digits) { frac = TwoDigits(v, digits); haveFrac = true; }
        s.resize(cut);
    }
    const kLongLong L = GetOneFrameValue(mode, customRate);
    // Reached when the text starts with the separator: ".5" is half a frame, and "(" alone sets
    // the time to 0.
    if (s.empty()) {
        mTime = haveFrac ? CeilDiv(kLongLong(frac) * L, 100) : 0;
        return true;
    }
    long long count = 0;
    // Text without a leading number, such as the "---" of an infinite time, is refused before the
    // time is changed.
    if (std::sscanf(s.c_str(), "%lld", &count) != 1) return false;
    // Leaves one frame of headroom, so that adding the fraction to count * L still fits in 64
    // bits.
    const long long limit = kInfinite / L - 1;
    if (count > limit) count = limit;
    if (count < -limit) count = -limit;
    if (s[0] == '-' && count == 0 && frac >= 1) frac -= 100;
    kLongLong t = kLongLong(count) * L;
    if (frac != 0) t += CeilDiv(kLongLong(frac) * L, 100);
    mTime = t;
    return true;
}

}  // namespace fbx
