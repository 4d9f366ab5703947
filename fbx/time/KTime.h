#pragma once
// Time values of the document model: a signed 64-bit tick count, the frame-rate
// (time mode) table with its names, conversions to seconds, frames and timecode,
// and the text forms of a time.

#include <cstdint>
#include <string>

namespace fbx {

using kLongLong = std::int64_t;

class KTime {
public:
    // Time modes (frame rates). The numbering is the one of the global settings'
    // "TimeMode" enumeration and of FBX 7 files.
    enum ETimeMode {
        eDEFAULT_MODE = 0,
        eFRAMES120 = 1,
        eFRAMES100 = 2,
        eFRAMES60 = 3,
        eFRAMES50 = 4,
        eFRAMES48 = 5,
        eFRAMES30 = 6,
        eFRAMES30_DROP = 7,
        eNTSC_DROP_FRAME = 8,
        eNTSC_FULL_FRAME = 9,
        ePAL = 10,
        eCINEMA = 11,
        eFRAMES1000 = 12,
        eCINEMA_ND = 13,
        eCUSTOM = 14,
        eTIME_MODE_COUNT = 15
    };

    // How a time is shown as text.
    enum ETimeProtocol { eSMPTE = 0, eFRAME_COUNT = 1, eDEFAULT_PROTOCOL = 2 };

    static constexpr kLongLong kOneSecond = 46186158000LL;
    static constexpr kLongLong kInfinite = 0x7FFFFFFFFFFFFFFFLL;
    static constexpr kLongLong kMinusInfinite = -0x7FFFFFFFFFFFFFFFLL;

    constexpr KTime() = default;
    constexpr KTime(kLongLong ticks) : mTime(ticks) {}

    constexpr void Set(kLongLong ticks) { mTime = ticks; }
    constexpr kLongLong Get() const { return mTime; }

    // Seconds as a double; setting truncates the tick count toward zero.
    void SetSecondDouble(double seconds);
    double GetSecondDouble() const { return double(mTime) / double(kOneSecond); }
    void SetMilliSeconds(kLongLong ms) { mTime = ms * (kOneSecond / 1000); }
    kLongLong GetMilliSeconds() const { return mTime / (kOneSecond / 1000); }

    bool IsInfinite() const { return mTime == kInfinite; }
    bool IsMinusInfinite() const { return mTime == kMinusInfinite || mTime == INT64_MIN; }

    // Frame number. Cumulative: ticks / frame length (truncated toward zero);
    // otherwise the frame number within its second. An unknown mode gives 0.
    kLongLong GetFrame(bool cumulative = true, int mode = eDEFAULT_MODE, double customRate = 0.0) const;
    // Hundredths of a frame left over after the frame (see GetTime).
    int GetFrameResidual(int mode = eDEFAULT_MODE, double customRate = 0.0) const;

    // Sets the time from timecode parts in the given mode.
    void SetTime(int hours, int minutes, int seconds, int frames = 0, int fields = 0,
                 int residual = 0, int mode = eDEFAULT_MODE, double customRate = 0.0);
    // Splits the time into timecode parts (hours by floor division, the other parts
    // non-negative). Returns false for an unknown mode and leaves the outputs alone.
    bool GetTime(int& hours, int& minutes, int& seconds, int& frames, int& fields, int& residual,
                 int mode = eDEFAULT_MODE, double customRate = 0.0) const;

    // Text form at an information level 1..6 (any other level gives "").
    std::string GetTimeString(int infoLevel = 5, int mode = eDEFAULT_MODE,
                              int protocol = eDEFAULT_PROTOCOL, double customRate = 0.0) const;
    // Writes GetTimeString into buf (truncated to size, always terminated); returns buf.
    char* GetTimeString(char* buf, std::size_t size, int infoLevel = 5, int mode = eDEFAULT_MODE,
                        int protocol = eDEFAULT_PROTOCOL, double customRate = 0.0) const;
    // Parses a text of 1..18 characters; other texts leave the time unchanged.
    // Returns whether the time was set.
    bool SetTimeString(const char* text, int mode = eDEFAULT_MODE, int protocol = eDEFAULT_PROTOCOL,
                       double customRate = 0.0);

    // Ticks of one frame in a mode (never 0). Mode 0 is the global mode (Frames30);
    // mode 14 uses customRate when non-zero, else the current custom rate.
    static kLongLong GetOneFrameValue(int mode = eDEFAULT_MODE, double customRate = 0.0);
    // Frame rate of a mode in frames per second (0 for an unknown mode; the
    // current custom rate for mode 14).
    static double GetFrameRate(int mode);

    // The global time mode and display protocol, fixed in this system.
    static int GetGlobalTimeMode() { return eFRAMES30; }
    static int GetGlobalTimeProtocol() { return eFRAME_COUNT; }

    // Time-mode table lookups.
    static std::string GetTimeModeName(int mode);        // short name ("30", "29.97 drop"); "" if unknown
    static const char* GetTimeModeLongName(int mode);    // "30 fps", "NTSC Drop", ...; "" if unknown
    static const char* GetTimeModeEnumName(int mode);    // "Default", "Frames120", ..., "Custom"; "" if unknown
    static int GetTimeModeFromName(const char* name);    // short/long name, else a number offered as custom rate (-> 14)
    static int GetTimeModeFromEnumName(const char* name);// "Frames30" -> 6; -1 when unknown
    static int TimeModeToLegacy(int mode);               // time-mode value of older files; 3 when unknown
    static int TimeModeFromLegacy(int legacy);           // first reverse-lookup match; 6 when none
    static bool SetCustomFrameRate(double rate);         // rate >= 1 with an integral frame length only
    static double GetCustomFrameRate();

    // 64-bit arithmetic on tick counts that saturates: a result past the
    // range is the infinite (or minus infinite) time, never an overflow.
    static constexpr kLongLong Saturate(bool overflow, kLongLong value, bool positive) {
        return overflow ? (positive ? kInfinite : kMinusInfinite) : value;
    }
    static constexpr kLongLong Add(kLongLong a, kLongLong b) {
        kLongLong r = 0;
        const bool o = __builtin_add_overflow(a, b, &r);
        return Saturate(o, r, b > 0);
    }
    static constexpr kLongLong Sub(kLongLong a, kLongLong b) {
        kLongLong r = 0;
        const bool o = __builtin_sub_overflow(a, b, &r);
        return Saturate(o, r, b < 0);
    }
    static constexpr kLongLong Mul(kLongLong a, kLongLong b) {
        kLongLong r = 0;
        const bool o = __builtin_mul_overflow(a, b, &r);
        return Saturate(o, r, (a < 0) == (b < 0));
    }
    constexpr KTime& operator+=(KTime o) { mTime = Add(mTime, o.mTime); return *this; }
    constexpr KTime& operator-=(KTime o) { mTime = Sub(mTime, o.mTime); return *this; }
    friend constexpr KTime operator+(KTime a, KTime b) { return KTime(Add(a.mTime, b.mTime)); }
    friend constexpr KTime operator-(KTime a, KTime b) { return KTime(Sub(a.mTime, b.mTime)); }
    friend constexpr KTime operator-(KTime a) { return KTime(Sub(0, a.mTime)); }
    friend constexpr KTime operator*(KTime a, int k) { return KTime(Mul(a.mTime, k)); }
    friend constexpr KTime operator*(KTime a, kLongLong k) { return KTime(Mul(a.mTime, k)); }
    // Integer ratio of two times; 0 when dividing by a zero time.
    friend constexpr kLongLong operator/(KTime a, KTime b) {
        if (b.mTime == 0) return 0;
        if (b.mTime == -1) return Sub(0, a.mTime);
        return a.mTime / b.mTime;
    }
    friend constexpr bool operator==(KTime a, KTime b) { return a.mTime == b.mTime; }
    friend constexpr bool operator!=(KTime a, KTime b) { return a.mTime != b.mTime; }
    friend constexpr bool operator<(KTime a, KTime b) { return a.mTime < b.mTime; }
    friend constexpr bool operator<=(KTime a, KTime b) { return a.mTime <= b.mTime; }
    friend constexpr bool operator>(KTime a, KTime b) { return a.mTime > b.mTime; }
    friend constexpr bool operator>=(KTime a, KTime b) { return a.mTime >= b.mTime; }

private:
    kLongLong mTime = 0;
};

inline constexpr KTime KTIME_INFINITE(KTime::kInfinite);
inline constexpr KTime KTIME_MINUS_INFINITE(KTime::kMinusInfinite);
inline constexpr KTime KTIME_ZERO(0);
inline constexpr KTime KTIME_ONE_SECOND(KTime::kOneSecond);

// A time span {start, stop}.
class KTimeSpan {
public:
    constexpr KTimeSpan() = default;
    constexpr KTimeSpan(KTime start, KTime stop) : mStart(start), mStop(stop) {}
    constexpr void Set(KTime start, KTime stop) { mStart = start; mStop = stop; }
    constexpr void SetStart(KTime t) { mStart = t; }
    constexpr void SetStop(KTime t) { mStop = t; }
    constexpr KTime GetStart() const { return mStart; }
    constexpr KTime GetStop() const { return mStop; }
    constexpr KTime GetDuration() const { return mStop - mStart; }
    friend constexpr bool operator==(const KTimeSpan& a, const KTimeSpan& b) {
        return a.mStart == b.mStart && a.mStop == b.mStop;
    }

private:
    KTime mStart;
    KTime mStop;
};

}  // namespace fbx
