// The field file: opening, the binary codec, value and array reads, and the
// binary and ASCII writers. ASCII scanning and number text live in KFbxAscii.cpp.

#include "fbx/fieldfile/KFbx.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <type_traits>
#include <unordered_map>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <fstream>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#if defined(FBX_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include "fbx/fieldfile/KFbxArrayPool.h"
#include "fbx/fieldfile/KFbxDeflatePieces.h"
#include "fbx/fieldfile/KFbxImpl.h"
#include "fbx/fieldfile/KFbxSafeFile.h"

namespace fbx {

using detail::KFbxImpl;
using detail::KFbxLevel;
using detail::KFbxRec;

namespace {

constexpr char kBinaryMagic[21] = {'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F', 'B', 'X',
                                   ' ', 'B', 'i', 'n', 'a', 'r', 'y', ' ', ' ', '\0'};
constexpr uint8_t kFooterSignature[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                          0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
constexpr uint8_t kIdentityFixed[16] = {0x58, 0xab, 0xa9, 0xf0, 0x6c, 0xa2, 0xd8, 0x3f,
                                        0x4d, 0x47, 0x49, 0xa3, 0xb4, 0xb2, 0xe7, 0x3d};
constexpr uint8_t kIdentityKey[16] = {0xe2, 0x4f, 0x7b, 0x5f, 0xcd, 0xe4, 0xc8, 0x6d,
                                      0xdb, 0xd8, 0xfb, 0xd7, 0x40, 0x58, 0xc6, 0x78};
constexpr uint8_t kIdentitySeed = 0x40;
constexpr const char* kCreatorText = "Koru FBX Plugin version 2011.3";
constexpr const char* kCreatorBuild = " build=20100531";
constexpr uint64_t kMaxArrayBytes = 1073741824ull;
// A buffer packing strided items for the compressor, or taking its output, is
// kept for the next array up to this size; a larger one is freed as soon as
// its array is deflated (or its compressed bytes are in the output).
constexpr size_t kReusedPackBytes = size_t(8) << 20;
constexpr int kMaxWriteDepth = 200;
// Deflate cannot expand data by more than about 1032 : 1.
constexpr uint64_t kMaxInflateRatio = 1032;
// Arrays of at least this many decoded bytes are worth a hand-over to a read
// thread; smaller ones decode on the reading thread.
constexpr uint64_t kThreadedArrayMin = uint64_t(1) << 20;

const char* const kErrorTexts[] = {
    "File is corrupted",
    "File version is not supported yet",
    "File version is not supported anymore",
    "File not opened",
    "File not created",
    "Directory not created",
    "CRC check failed",
    "Section does not exist",
    "Operation canceled",
    "Count error",
    "Invalid data",
    "No space left on device",
    "Read error",
    "The read would take more memory than its budget allows",
};

inline uint16_t bswap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t bswap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t bswap(uint64_t v) { return __builtin_bswap64(v); }

template <class U>
inline U loadU(const uint8_t* p, bool swap) {
    U v;
    std::memcpy(&v, p, sizeof v);
    return swap ? bswap(v) : v;
}
inline uint16_t ld16(const uint8_t* p, bool s) { return loadU<uint16_t>(p, s); }
inline uint32_t ld32(const uint8_t* p, bool s) { return loadU<uint32_t>(p, s); }
inline uint64_t ld64(const uint8_t* p, bool s) { return loadU<uint64_t>(p, s); }
inline float ldF(const uint8_t* p, bool s) {
    uint32_t u = ld32(p, s);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline double ldD(const uint8_t* p, bool s) {
    uint64_t u = ld64(p, s);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

int arrayElementSize(uint8_t code) {
    switch (code) {
        case 'b':
        case 'c':
            return 1;
        case 'i':
        case 'f':
            return 4;
        case 'l':
        case 'd':
            return 8;
        case 'h':
            return 0;  // element size unknown: no typed getter reads it
        default:
            return -1;
    }
}


// Chained exclusive-or over 16 bytes, driven by a 16-character text.
void identityMix(uint8_t out[16], const uint8_t in[16], const uint8_t text[16]) {
    uint8_t prev = kIdentitySeed;
    for (int i = 0; i < 16; ++i) {
        out[i] = uint8_t(in[i] ^ text[i] ^ prev);
        prev = out[i];
    }
}

// The 16 digits used for mixing, from "YYYY-MM-DD hh:mm:ss:mmm": second,
// month, hour, day, millisecond / 10, year, minute. False when the text does
// not have that layout.
bool identityDigits(std::string_view t, uint8_t out[16]) {
    if (t.size() < 23) return false;
    static const int digitPos[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};
    for (int p : digitPos)
        if (t[size_t(p)] < '0' || t[size_t(p)] > '9') return false;
    std::string s;
    s.append(t.substr(17, 2));  // second
    s.append(t.substr(5, 2));   // month
    s.append(t.substr(11, 2));  // hour
    s.append(t.substr(8, 2));   // day
    s.append(t.substr(20, 2));  // millisecond / 10
    s.append(t.substr(0, 4));   // year
    s.append(t.substr(14, 2));  // minute
    std::memcpy(out, s.data(), 16);
    return true;
}

std::string formatCreationTime(const KFbx::KFbxTimeStamp& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d:%03d", t.year % 10000, t.month % 100, t.day % 100,
                  t.hour % 100, t.minute % 100, t.second % 100, t.millisecond % 1000);
    return buf;
}

std::string offs(uint64_t v) { return std::to_string(v); }

bool endsWithCI(const std::string& s, const char* suf) {
    size_t n = std::strlen(suf);
    return s.size() >= n && detail::ciEqual(std::string_view(s).substr(s.size() - n), suf);
}

}  // namespace

namespace detail {

// ===========================================================================
// Sink

uint64_t KFbxSink::real(uint64_t v) const {
    // The filled gaps at or before v, found by their positions (increasing).
    auto end = gaps.begin() + std::ptrdiff_t(filled);
    auto it = std::upper_bound(gaps.begin(), end, v, [](uint64_t x, const Gap& g) { return x < g.at; });
    if (it == gaps.begin()) return v;
    --it;
    return v + it->before + it->size;
}

void KFbxSink::fill(const uint8_t* p, size_t n) {
    Gap& g = gaps[filled];
    // Every gap before this one is filled: its place in the file is known.
    const uint64_t at = g.at + filledBytes;
    const size_t idx = size_t(at - base);
    if (file) {
        // What precedes the gap, then the gap's bytes, go to the file; what
        // follows stays buffered (it may precede the next open gap).
        if (idx && std::fwrite(buf.data(), 1, idx, file) != idx) fail();
        if (n && std::fwrite(p, 1, n, file) != n) fail();
        buf.erase(buf.begin(), buf.begin() + std::ptrdiff_t(idx));
        base += idx + n;
    } else {
        room(n);
        buf.insert(buf.begin() + std::ptrdiff_t(idx), p, p + n);
    }
    g.before = filledBytes;
    g.size = n;
    filledBytes += n;
    ++filled;
    const uint32_t len = uint32_t(n);
    patch(real(g.lenAt), &len, 4);
}

void KFbxSink::room(size_t n) {
    const size_t size = buf.size();
    if (buf.capacity() - size >= n) return;
    // Growing by eight times, not two: every growth copies the buffer into
    // fresh memory and touches its pages; room reserved and not yet written
    // costs no memory. When the system refuses that much, by what is needed.
    const size_t want = std::max(size + n, size + std::min(size * 7, size_t(1) << 30));
    try {
        buf.reserve(want);
    } catch (const std::bad_alloc&) {
        buf.reserve(size + std::max(size, n));
    }
}

void KFbxSink::write(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    room(n);
    if (open()) {
        // The file's next bytes are an open gap's: keep these until it fills.
        buf.insert(buf.end(), b, b + n);
        return;
    }
    if (file && n >= (size_t(1) << 20)) {
        // Large pieces (plain arrays) go straight to the file.
        flush();
        if (std::fwrite(b, 1, n, file) != n) fail();
        base += n;
        return;
    }
    buf.insert(buf.end(), b, b + n);
    if (file && buf.size() >= (size_t(4) << 20)) flush();
}

void KFbxSink::flush() {
    if (!file || buf.empty() || open()) return;
    if (std::fwrite(buf.data(), 1, buf.size(), file) != buf.size()) fail();
    base += buf.size();
    buf.clear();
}

void KFbxSink::patch(uint64_t at, const void* p, size_t n) {
    if (at >= base) {
        std::memcpy(buf.data() + (at - base), p, n);
        return;
    }
    // Already on disk: one seek back, one forward.
    if (fseeko(file, off_t(at), SEEK_SET) != 0 || std::fwrite(p, 1, n, file) != n ||
        fseeko(file, off_t(base), SEEK_SET) != 0)
        fail();
}

// ===========================================================================
// Impl basics

uint8_t* KFbxRawBuffer::Get(size_t n) {
    if (mem && n <= cap) return mem;
    release();
    const size_t want = n ? n : 1;
#if !defined(__SANITIZE_ADDRESS__)
    // Large buffers straight from the system (under the address sanitizer they
    // stay with the allocator, which checks their bounds).
    if (want >= (size_t(1) << 20)) {
        void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        mem = static_cast<uint8_t*>(p);
        cap = want;
        mapped = true;
        return mem;
    }
#endif
    mem = new (std::nothrow) uint8_t[want];
    cap = mem ? want : 0;
    mapped = false;
    return mem;
}

void KFbxRawBuffer::release() {
    if (!mem) return;
    if (mapped)
        ::munmap(mem, cap);
    else
        delete[] mem;
    mem = nullptr;
    cap = 0;
    mapped = false;
}

KFbxDeflateJob::~KFbxDeflateJob() {
    if (thread.joinable()) thread.join();
#if defined(FBX_HAVE_LIBDEFLATE)
    if (compressor) libdeflate_free_compressor(static_cast<libdeflate_compressor*>(compressor));
#endif
}

KFbxImpl::~KFbxImpl() {
    pool.reset();  // the workers write into memory the reader owns: stop them first
    detail::FreeDecompressor(inflater);
    abandonJobs();
#if defined(FBX_HAVE_LIBDEFLATE)
    if (deflater) libdeflate_free_compressor(static_cast<libdeflate_compressor*>(deflater));
#endif
    if (sink.file) std::fclose(sink.file);
    if (!tmpPath.empty()) std::remove(tmpPath.c_str());
}

void KFbxImpl::setError(int code, std::string msg) {
    if (errorCode != -1) return;
    errorCode = code;
    errorText = std::move(msg);
    // Nothing more joins the output of a failed write; the threads stop reading
    // the caller's arrays now.
    abandonJobs();
}

int KFbxImpl::threadsInUse() const {
    if (compressThreads > 0) return compressThreads;
    const unsigned hw = std::thread::hardware_concurrency();
    return int(std::clamp(hw, 1u, 8u));
}

void KFbxImpl::abandonJobs() {
    for (auto& j : inflight) {
        if (j->thread.joinable()) j->thread.join();
        j->owned = std::vector<int32_t>();
        idle.push_back(std::move(j));
    }
    inflight.clear();
}

bool KFbxImpl::completeOldest() {
    std::unique_ptr<KFbxDeflateJob> j = std::move(inflight.front());
    inflight.erase(inflight.begin());
    if (j->thread.joinable()) j->thread.join();
    j->owned = std::vector<int32_t>();  // values taken over are done with
    const size_t got = j->got;
    if (got == 0) {
        idle.push_back(std::move(j));
        setError(KFbx::eWriteError, "Error writing compressed array data");
        return false;
    }
    sink.fill(j->out.data(), got);
    // A large compressed buffer goes once its bytes are in the output: kept,
    // it would hold an array's compressed bytes twice while later arrays are
    // packed.
    if (j->out.size() > kReusedPackBytes) j->out.release();
    idle.push_back(std::move(j));
    // Record headers waiting for this gap (they come in the order of their ends).
    while (pendingDone < pendingHeaders.size() && sink.known(pendingHeaders[pendingDone].end)) {
        const KFbxPendingHeader& h = pendingHeaders[pendingDone++];
        const uint64_t len = h.valueLen + (sink.real(h.valEnd) - h.valEnd) - (sink.real(h.valStart) - h.valStart);
        const uint32_t hdr[3] = {uint32_t(sink.real(h.end)), h.valueCount, uint32_t(len)};
        sink.patch(sink.real(h.at), hdr, 12);
    }
    if (!sink.open()) {
        // Every gap is filled: positions held by the open records become file
        // positions again, and the gap bookkeeping starts afresh.
        // Their values' lengths take the bytes of the gaps among their values.
        const uint64_t now = sink.pos();
        for (int l = 0; l <= wdepth && size_t(l) < wlevels.size(); ++l) {
            KFbxWriteLevel& w = wlevels[size_t(l)];
            if (w.recStart < 0) continue;
            const uint64_t valEnd = w.valEnd == UINT64_MAX ? now : w.valEnd;
            w.valueLen += (sink.real(valEnd) - valEnd) - (sink.real(w.valStart) - w.valStart);
            w.recStart = int64_t(sink.real(uint64_t(w.recStart)));
            w.valStart = sink.real(w.valStart);
            if (w.valEnd != UINT64_MAX) w.valEnd = sink.real(w.valEnd);
        }
        sink.gaps.clear();
        sink.filled = 0;
        sink.filledBytes = 0;
        pendingHeaders.clear();
        pendingDone = 0;
    }
    if (sink.failed) {
        const int e = sink.failedErrno;
        setError(KFbx::eWriteError, e == 0 || e == ENOSPC ? std::string("No space left on device")
                                                         : "Unable to write " + fullPath + ": " + std::strerror(e));
        return false;
    }
    return true;
}

KFbxLevel* KFbxImpl::pushLevel() {
    ++depth;
    if (size_t(depth) >= levels.size()) levels.push_back(std::make_unique<KFbxLevel>());
    KFbxLevel* l = levels[size_t(depth)].get();
    l->clear();
    return l;
}

void KFbxImpl::indexLevel(KFbxLevel& l) {
    if (l.indexed) return;
    size_t n = l.recs.size();
    l.order.resize(n);
    l.fields.clear();
    if (n > 64) {
        // Large levels hold few distinct names ("P", "C", object types): the
        // names are ordered once, and the records, in file order, go to the
        // place of their name, which is the order a stable sort by name gives.
        std::unordered_map<std::string_view, uint32_t> ids;
        std::vector<std::string_view> names;
        std::vector<uint32_t> nameOf(n);
        for (size_t i = 0; i < n; ++i) {
            const std::string_view name = recName(l.recs[i]);
            if (i > 0 && name == names[nameOf[i - 1]]) {
                nameOf[i] = nameOf[i - 1];
                continue;
            }
            auto [it, fresh] = ids.emplace(name, uint32_t(names.size()));
            if (fresh) names.push_back(name);
            nameOf[i] = it->second;
        }
        std::vector<uint32_t> sorted(names.size());
        for (size_t k = 0; k < sorted.size(); ++k) sorted[k] = uint32_t(k);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](uint32_t a, uint32_t b) { return ciCompare(names[a], names[b]) < 0; });
        // Names equal but for case share one field.
        std::vector<uint32_t> fieldOfName(names.size());
        uint32_t fields = 0;
        for (size_t k = 0; k < sorted.size(); ++k) {
            if (k > 0 && !ciEqual(names[sorted[k]], names[sorted[k - 1]])) ++fields;
            fieldOfName[sorted[k]] = fields;
        }
        if (!sorted.empty()) ++fields;
        l.fields.assign(fields, KFbxField{});
        for (size_t i = 0; i < n; ++i) ++l.fields[fieldOfName[nameOf[i]]].count;
        uint32_t at = 0;
        for (KFbxField& f : l.fields) {
            f.first = at;
            at += f.count;
            f.count = 0;
        }
        for (size_t i = 0; i < n; ++i) {
            const uint32_t fi = fieldOfName[nameOf[i]];
            KFbxField& f = l.fields[fi];
            KFbxRec& r = l.recs[i];
            if (f.count == 0) {
                f.nameLen = r.nameLen;
                f.name = r.name;
            }
            l.order[f.first + f.count] = uint32_t(i);
            r.field = fi;
            r.instance = f.count++;
        }
        l.indexed = true;
        l.sorted = true;
        return;
    }
    // Small levels (every object's) group their records by name in one pass,
    // fields in the order of their first records: no sort, and a lookup scans
    // a few fields, most told apart by their length alone.
    for (size_t i = 0; i < n; ++i) {
        KFbxRec& r = l.recs[i];
        const std::string_view name = recName(r);
        size_t fi = 0;
        while (fi < l.fields.size() && !fieldIs(l.fields[fi], name)) ++fi;
        if (fi == l.fields.size()) {
            KFbxField f;
            f.nameLen = r.nameLen;
            f.name = r.name;
            l.fields.push_back(f);
        }
        r.field = uint32_t(fi);
        r.instance = l.fields[fi].count++;
    }
    uint32_t at = 0;
    for (KFbxField& f : l.fields) {
        f.first = at;
        at += f.count;
    }
    for (size_t i = 0; i < n; ++i) {
        const KFbxRec& r = l.recs[i];
        l.order[l.fields[r.field].first + r.instance] = uint32_t(i);
    }
    l.indexed = true;
}

int KFbxImpl::findField(KFbxLevel& l, std::string_view name) {
    indexLevel(l);
    if (!l.sorted) {
        for (size_t k = 0; k < l.fields.size(); ++k)
            if (fieldIs(l.fields[k], name)) return int(k);
        return -1;
    }
    size_t lo = 0, hi = l.fields.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = ciCompare(fieldName(l.fields[mid]), name);
        if (c == 0) return int(mid);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

void KFbxImpl::rewind(KFbxLevel& l) {
    l.valIndex = 0;
    l.valPos = l.cur >= 0 ? l.recs[size_t(l.cur)].valBegin : 0;
}

// ===========================================================================
// Binary codec

// Bytes of a scalar value of type `code` (code byte excluded); 0 for the other types.
static inline uint64_t scalarSize(uint8_t code) {
    switch (code) {
        case 'D': case 'L': return 8;
        case 'I': case 'F': return 4;
        case 'Y': return 2;
        case 'C': case 'Z': return 1;
        default: return 0;
    }
}

// Size of the value whose type code is at `p` (code byte excluded), checked
// against `end`; false with a reason for an unknown code or a value that does
// not fit or is malformed.
bool KFbxImpl::binValueSize(uint64_t p, uint64_t end, uint64_t& size, std::string& why) const {
    const uint8_t* b = data.data();
    uint8_t code = b[p];
    uint64_t avail = end - p - 1;
    switch (code) {
        case 'C':
        case 'Z':
        case 'Y':
        case 'I':
        case 'F':
        case 'L':
        case 'D':
            size = scalarSize(code);
            break;
        case 'S':
        case 'R': {
            if (avail < 4) {
                why = "string length past the value list at " + offs(p);
                return false;
            }
            uint64_t n = ld32(b + p + 1, swap);
            size = 4 + n;
            break;
        }
        default: {
            int es = arrayElementSize(code);
            if (es < 0) {
                char c[8];
                std::snprintf(c, sizeof c, (code >= 32 && code < 127) ? "'%c'" : "0x%02x", code);
                why = std::string("unknown value type ") + c + " at " + offs(p);
                return false;
            }
            if (avail < 12) {
                why = "array header past the value list at " + offs(p);
                return false;
            }
            uint64_t count = ld32(b + p + 1, swap);
            uint8_t enc = b[p + 5];
            uint64_t len = ld32(b + p + 9, swap);
            size = 12 + len;
            if (size > avail) break;  // reported below
            if (enc > 1) {
                why = "unknown array encoding " + std::to_string(enc) + " at " + offs(p);
                return false;
            }
            if (es > 0) {
                uint64_t bytes = count * uint64_t(es);  // count < 2^32, es <= 8: no overflow
                if (enc == 0 && bytes != len) {
                    why = "array of " + offs(count) + " elements has " + offs(len) + " data bytes at " + offs(p);
                    return false;
                }
                if (enc == 1 && bytes > len * kMaxInflateRatio) {
                    why = "compressed array claims " + offs(bytes) + " bytes from " + offs(len) + " at " + offs(p);
                    return false;
                }
            }
            break;
        }
    }
    if (size > avail) {
        why = "value runs past the value list at " + offs(p);
        return false;
    }
    return true;
}

// Parses the records of one level from [begin, limit). A block ends with a
// null record at its owner's end offset, or (as some writers leave it) at
// that end offset with no null record.
bool KFbxImpl::binParseLevel(KFbxLevel& l, uint64_t begin, uint64_t limit, bool isBlock, uint64_t ownerOff) {
    const uint8_t* b = data.data();
    const uint64_t hdr = wide ? 25 : 13;
    uint64_t p = begin;
    auto fail = [&](const std::string& why) {
        setError(KFbx::eFileCorrupted, "File is corrupted: " + why);
        return false;
    };
    for (;;) {
        if (isBlock && p == limit) return true;
        if (limit - p < hdr) return fail("record header past end at " + offs(p));
        uint64_t E, N, L;
        if (wide) {
            E = ld64(b + p, swap);
            N = ld64(b + p + 8, swap);
            L = ld64(b + p + 16, swap);
        } else {
            E = ld32(b + p, swap);
            N = ld32(b + p + 4, swap);
            L = ld32(b + p + 8, swap);
        }
        uint64_t nl = b[p + hdr - 1];
        if (E == 0 && N == 0 && L == 0 && nl == 0) {
            if (isBlock && p + hdr != limit)
                return fail("children of record at " + offs(ownerOff) + " do not end at " + offs(limit));
            if (!isBlock) topNullEnd = p + hdr;
            return true;
        }
        uint64_t nameStart = p + hdr;
        if (nl > limit - nameStart) return fail("record name past end at " + offs(p));
        uint64_t valStart = nameStart + nl;
        if (L > limit - valStart) return fail("value list of record at " + offs(p) + " runs past its parent");
        uint64_t valEnd = valStart + L;
        if (E == 0) E = valEnd;  // writer quirk: the record ends after its values
        if (E < valEnd || E > limit)
            return fail("record at " + offs(p) + " ends at " + offs(E) + ", outside its parent (" + offs(limit) + ")");
        if (N > L / 2) return fail("record at " + offs(p) + " claims " + offs(N) + " values in " + offs(L) + " bytes");
        uint64_t q = valStart;
        std::string why;
        for (uint64_t i = 0; i < N; ++i) {
            if (q >= valEnd) return fail("property length mismatch in record at " + offs(p));
            // Scalars and strings that fit in line (older files list arrays as
            // hundreds of thousands of scalars); anything else, and the error
            // of a string that does not fit, as it is checked.
            uint64_t sz = scalarSize(b[q]);
            if (sz == 0) {
                const bool str = (b[q] == 'S' || b[q] == 'R') && valEnd - q - 1 >= 4;
                if (str) sz = 4 + uint64_t(ld32(b + q + 1, swap));
                if ((!str || sz > valEnd - q - 1) && !binValueSize(q, valEnd, sz, why)) return fail(why);
            }
            q += 1 + sz;
        }
        if (q != valEnd) return fail("property length mismatch in record at " + offs(p));
        KFbxRec r;
        r.off = p;
        r.name = nameStart;
        r.nameLen = uint32_t(nl);
        r.valueCount = N;
        r.valBegin = valStart;
        r.valEnd = valEnd;
        r.hasBlock = valEnd < E;
        r.blkBegin = valEnd;
        r.blkEnd = E;
        l.recs.push_back(r);
        p = E;
    }
}

bool KFbxImpl::binCheckDepth(uint64_t begin, uint64_t limit) {
    const uint8_t* b = data.data();
    const uint64_t hdr = wide ? 25 : 13;
    struct Span {
        uint64_t p, limit;
    };
    std::vector<Span> stack{{begin, limit}};
    while (!stack.empty()) {
        Span& s = stack.back();
        if (s.p >= s.limit || s.limit - s.p < hdr) {
            stack.pop_back();
            continue;
        }
        const uint64_t p = s.p;
        uint64_t E, L;
        if (wide) {
            E = ld64(b + p, swap);
            L = ld64(b + p + 16, swap);
        } else {
            E = ld32(b + p, swap);
            L = ld32(b + p + 8, swap);
        }
        const uint64_t nl = b[p + hdr - 1];
        const uint64_t nameStart = p + hdr;
        if (E == 0 && L == 0 && nl == 0) {  // null record: the level ends
            stack.pop_back();
            continue;
        }
        if (nl > s.limit - nameStart || L > s.limit - nameStart - nl) return true;
        const uint64_t valEnd = nameStart + nl + L;
        if (E == 0) E = valEnd;
        if (E < valEnd || E > s.limit || E <= p) return true;
        s.p = E;
        if (valEnd < E) {
            // Children of a record at level stack.size() - 1 form level stack.size().
            if (stack.size() > size_t(KFbx::kMaxReadDepth)) {
                setError(KFbx::eFileCorrupted, "File is corrupted: blocks nested deeper than " +
                                                   std::to_string(KFbx::kMaxReadDepth) + " at " + offs(p));
                return false;
            }
            stack.push_back({valEnd, E});
        }
    }
    return true;
}

}  // namespace detail

// ===========================================================================
// KFbx: construction, errors, settings

KFbx::KFbx() : d(std::make_unique<KFbxImpl>()) {}
KFbx::~KFbx() { ProjectClose(); }

int KFbx::GetLastErrorCode() const { return d->errorCode; }
const char* KFbx::GetLastErrorString() const {
    if (d->errorCode == -1) return "";
    return d->errorText.empty() ? GetErrorText(d->errorCode) : d->errorText.c_str();
}
uint64_t KFbx::DefaultMemoryBudget(uint64_t fileSize) {
    const uint64_t floor = uint64_t(4) << 30;
    return fileSize > (UINT64_MAX / 64) ? UINT64_MAX : std::max(floor, fileSize * 64);
}
void KFbx::SetMemoryBudget(uint64_t bytes) { d->memoryBudget = bytes; }
uint64_t KFbx::GetMemoryBudget() const {
    return d->memoryBudget ? d->memoryBudget : DefaultMemoryBudget(d->data.size());
}
uint64_t KFbx::GetMemoryCharged() const { return d->memoryCharged; }

namespace detail {

bool KFbxImpl::chargeArray(uint64_t count, uint64_t elementSize, std::string_view name, uint64_t offset) {
    const uint64_t budget = memoryBudget ? memoryBudget : KFbx::DefaultMemoryBudget(data.size());
    // Twice the decoded size, computed without overflow.
    const uint64_t limit = UINT64_MAX / 2 / (elementSize ? elementSize : 1);
    const uint64_t need = count > limit ? UINT64_MAX : count * elementSize * 2;
    if (need <= budget && memoryCharged <= budget - need) {
        memoryCharged += need;
        return true;
    }
    setError(KFbx::eMemoryBudgetExceeded,
             "Array \"" + std::string(name) + "\" at offset " + std::to_string(offset) + " declares " +
                 std::to_string(count) + " values (" + std::to_string(need) + " bytes with its copy); with " +
                 std::to_string(memoryCharged) + " bytes already taken, that is past the read's memory budget of " +
                 std::to_string(budget) + " bytes");
    return false;
}

}  // namespace detail

const char* KFbx::GetErrorText(int code) {
    if (code < 0 || code >= int(sizeof kErrorTexts / sizeof kErrorTexts[0])) return "";
    return kErrorTexts[code];
}

bool KFbx::IsOpen() const { return d->reading || d->writing; }
bool KFbx::IsWriting() const { return d->writing; }
int KFbx::GetFileVersionNumber() const { return d->version; }
bool KFbx::IsBinary() const { return d->binary; }
bool KFbx::IsByteSwapped() const { return d->swap; }
bool KFbx::IsEncrypted() const { return d->encrypted; }
bool KFbx::IsVersion2000OrAbove() const { return d->version >= 2000; }
bool KFbx::Is64BitRecordHeaders() const { return d->wide; }
void KFbx::SetFbx7Support(bool on) {
    d->fbx7 = on;
    d->lineLimit = on ? 256 : 120;
}
bool KFbx::GetFbx7Support() const { return d->fbx7; }
void KFbx::SetAcceptAnyVersion(bool on) { d->acceptAnyVersion = on; }
int KFbx::GetAsciiLineLimit() const { return d->lineLimit; }
void KFbx::SetCompressArrays(bool on) { d->compress = on; }
bool KFbx::GetCompressArrays() const { return d->compress; }
void KFbx::SetCompressMinimumSize(int bytes) { d->compressMin = bytes; }
int KFbx::GetCompressMinimumSize() const { return d->compressMin; }
void KFbx::SetCompressThreads(int threads) { d->compressThreads = std::clamp(threads, 0, 64); }
int KFbx::GetCompressThreads() const { return d->threadsInUse(); }
void KFbx::SetCompressThreadMinimumSize(int bytes) { d->compressThreadMin = std::max(bytes, 0); }
int KFbx::GetCompressThreadMinimumSize() const { return d->compressThreadMin; }
void KFbx::SetArrayDataKept(bool kept) { d->arrayDataKept = kept; }
void KFbx::SetCompressHeldLimit(uint64_t bytes) { d->heldLimit = bytes; }
uint64_t KFbx::GetCompressHeldLimit() const { return d->heldLimit; }
uint64_t KFbx::GetCompressHeldPeak() const { return d->heldBytes.peakSeen(); }
bool KFbx::FieldWriteFlushArrays() {
    while (!d->inflight.empty())
        if (!d->completeOldest()) break;
    return !d->failed();
}
void KFbx::SetCompressLevel(int level) {
    if (level >= 0 && level <= 9) d->compressLevel = level;
}
int KFbx::GetCompressLevel() const { return d->compressLevel; }
void KFbx::SetCreationTime(const KFbxTimeStamp& t) {
    d->ctime = t;
    d->ctimeSet = true;
}
KFbx::KFbxTimeStamp KFbx::GetCreationTime() const { return d->ctime; }
const std::string& KFbx::GetFullPath() const { return d->fullPath; }

int KFbx::ProjectGetSectionCount() const { return int(d->sections.size()); }
int KFbx::ProjectGetSectionVersion(int index) const {
    return (index >= 0 && size_t(index) < d->sections.size()) ? d->sections[size_t(index)].version : 0;
}
int KFbx::ProjectGetCurrentSection() const { return d->currentSection; }

// ===========================================================================
// Opening for reading

namespace {

// Parses "; FBX 7.1.0 project file" (or "; Filmbox 4.5 project file").
bool parseHeaderLine(std::string_view line, int& version) {
    size_t p = 0;
    auto skipBlanks = [&] {
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    };
    auto word = [&] {
        size_t s = p;
        while (p < line.size() && line[p] != ' ' && line[p] != '\t') ++p;
        return line.substr(s, p - s);
    };
    auto number = [&](int& v) {
        size_t s = p;
        v = 0;
        while (p < line.size() && line[p] >= '0' && line[p] <= '9' && p - s < 9) v = v * 10 + (line[p++] - '0');
        return p > s;
    };
    if (line.empty() || line[0] != ';') return false;
    p = 1;
    skipBlanks();
    std::string_view product = word();
    skipBlanks();
    int n[3] = {0, 0, 0};
    int count = 0;
    if (!number(n[0])) return false;
    count = 1;
    while (count < 3 && p < line.size() && line[p] == '.') {
        ++p;
        if (!number(n[count])) return false;
        ++count;
    }
    skipBlanks();
    std::string_view w1 = word();
    skipBlanks();
    std::string_view w2 = word();
    if (!detail::ciEqual(w1, "project") || !detail::ciEqual(w2, "file")) return false;
    if (count == 3) {
        version = n[0] * 1000 + (n[1] % 10) * 100 + (n[2] % 100);
        return true;
    }
    if (count == 2) {
        if (product == "Filmbox") {
            static const int map[][3] = {{1, 5, 1000}, {2, 7, 2001}, {3, 0, 3000},
                                         {4, 0, 4000}, {4, 1, 4001}, {4, 5, 4050}};
            for (auto& m : map)
                if (m[0] == n[0] && m[1] == n[1]) {
                    version = m[2];
                    return true;
                }
        }
        version = n[0] * 1000 + (n[1] % 10) * 100;
        return true;
    }
    return false;
}

}  // namespace

namespace {

// Reads the header-extension children of the current level into `info`.
bool readHeaderExtension(KFbx& f, KFbxImpl& d, KFbxFileHeaderInfo* info) {
    KFbxFileHeaderInfo local;
    KFbxFileHeaderInfo& hi = info ? *info : local;
    int hv = f.FieldReadI("FBXHeaderVersion", 0);
    d.version = f.FieldReadI("FBXVersion", 0);
    if (d.binary) {
        int enc = f.FieldReadI("EncryptionType", 0);
        if (enc == 1) d.encrypted = true;
        if (enc != 0) {
            // Protected files need a decrypting layer that is not part of this system.
            d.setError(KFbx::eFileVersionNotSupportedYet, "Encryption type is not supported");
            return false;
        }
    }
    if (hv > 1000 && f.FieldReadBegin("CurrentCameraResolution")) {
        if (f.FieldReadBlockBegin()) {
            hi.mCameraResolutionPresent = true;
            hi.mCameraName = f.FieldReadS("CameraName", "");
            hi.mCameraResolutionMode = f.FieldReadS("CameraResolutionMode", "");
            hi.mCameraResolutionW = f.FieldReadD("CameraResolutionW", 0.0);
            hi.mCameraResolutionH = f.FieldReadD("CameraResolutionH", 0.0);
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    if (hv > 1001) {
        if (f.FieldReadBegin("CreationTimeStamp")) {
            if (f.FieldReadBlockBegin()) {
                if (f.FieldReadI("Version", 0) > 999) {
                    hi.mCreationTimeStampPresent = true;
                    hi.mYear = f.FieldReadI("Year", 0);
                    hi.mMonth = f.FieldReadI("Month", 0);
                    hi.mDay = f.FieldReadI("Day", 0);
                    hi.mHour = f.FieldReadI("Hour", 0);
                    hi.mMinute = f.FieldReadI("Minute", 0);
                    hi.mSecond = f.FieldReadI("Second", 0);
                    hi.mMillisecond = f.FieldReadI("Millisecond", 0);
                }
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        hi.mCreator = f.FieldReadS("Creator", "");
    }
    if (hv > 1002 && f.FieldReadBegin("OtherFlags")) {
        if (f.FieldReadBlockBegin()) {
            hi.mPLE = f.FieldReadI("FlagPLE", 0) == 1;
            hi.mIOPlugin = f.FieldReadI("FlagIOPlugin", 0) == 1;
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    return !d.failed();
}

}  // namespace

// Finds the sections of a binary file from its footers (last section first).
static void findSections(KFbxImpl& d) {
    const uint8_t* b = d.data.data();
    uint64_t end = d.data.size();
    for (int guard = 0; guard < 1 << 16; ++guard) {
        if (end < (end % 16) + 144) return;
        uint64_t blk = end - (end % 16) - 144;
        if (std::memcmp(b + blk + 128, kFooterSignature, 16) != 0) return;
        uint64_t D = ld32(b + blk, d.swap);
        int V = int(ld32(b + blk + 4, d.swap));
        uint64_t start = D == 0 ? 0 : (D <= blk ? blk - D : end);
        if (start >= end) return;
        if (start <= d.sections[0].start) {
            if (V != 0) d.sections[0].version = V;
            return;
        }
        d.sections.insert(d.sections.begin() + 1, detail::KFbxSection{start, V ? V : 4000});
        end = start;
    }
}

static bool openImpl(KFbx& f, KFbxImpl& d, KFbxFileHeaderInfo* info, bool strict, bool openMain) {
    d.reading = true;
    d.sections.clear();
    d.currentSection = -1;
    const uint8_t* b = d.data.data();
    size_t n = d.data.size();
    if (info) info->Reset();
    if (n >= 27 && std::memcmp(b, kBinaryMagic, 21) == 0) {
        d.binary = true;
        d.swap = b[22] != 0;
        d.version = int(ld32(b + 23, d.swap));
        d.wide = uint32_t(d.version) >= 7500;
        d.headerEnd = 27;
    } else {
        d.binary = false;
        size_t s = (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
        size_t e = s;
        while (e < n && e - s < 63 && b[e] != '\n') ++e;
        std::string_view line(reinterpret_cast<const char*>(b) + s, e - s);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        int v = 0;
        if (parseHeaderLine(line, v)) {
            d.version = v;
        } else if (strict) {
            d.setError(KFbx::eFileCorrupted, "File is corrupted " + d.fullPath);
            return false;
        } else {
            d.version = 1000;
        }
        d.headerEnd = s;
    }
    int headerVersion = d.version;

    // Header extension: the first top-level record, when so named.
    KFbxLevel* top = d.pushLevel();
    bool ok = d.binary ? d.binParseLevel(*top, d.headerEnd, n, false, 0)
                       : d.asciiParseLevel(*top, d.headerEnd, n, false);
    if (!ok) {
        d.popLevel();
        return false;
    }
    bool hasExt = !top->recs.empty() && d.recName(top->recs[0]) == "FBXHeaderExtension" && top->recs[0].hasBlock;
    if (hasExt) {
        if (!f.FieldReadBeginAt(0) || !f.FieldReadBlockBegin()) {
            d.popLevel();
            return false;
        }
        bool hok = readHeaderExtension(f, d, info);
        if (hok && info) {
            // The hook sees every field of the block from its first instance.
            KFbxLevel* ext = d.level();
            for (auto& fld : ext->fields) fld.current = 0;
            hok = info->ReadExtendedHeaderInformation(f);
        }
        f.FieldReadBlockEnd();
        f.FieldReadEnd();
        if (!hok) {
            if (!d.failed()) d.setError(KFbx::eFileCorrupted, "File is corrupted: header information refused");
            d.popLevel();
            return false;
        }
    }
    d.popLevel();
    (void)headerVersion;

    d.sections.push_back(detail::KFbxSection{d.headerEnd, d.version});
    if (d.binary) findSections(d);

    // Version check.
    int major = d.version / 1000;
    if (!d.acceptAnyVersion && (major > 7 || (major == 7 && !d.fbx7))) {
        d.setError(KFbx::eFileVersionNotSupportedYet,
                   "FBX file version " + std::to_string(major) + "." + std::to_string((d.version % 1000) / 100) +
                       "." + std::to_string(d.version % 100) + " is not supported in this product");
        return false;
    }
    if (openMain) return f.ProjectOpenSection(0);
    return true;
}

void detail::KFbxBuffer::clear() {
    if (mapped) ::munmap(const_cast<uint8_t*>(mapped), len);
    mapped = nullptr;
    mem.reset();
    len = cap = 0;
}

bool detail::KFbxBuffer::mapFile(int fd, size_t n) {
    clear();
    // Not populated up front: the pages are mapped as the read reaches them
    // (the file is read ahead into the cache), and the pages of large arrays
    // are dropped once decoded, so the whole file is never resident at once.
    void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return false;
    ::madvise(p, n, MADV_WILLNEED);
    mapped = static_cast<const uint8_t*>(p);
    len = n;
    return true;
}

static bool loadFile(const char* path, detail::KFbxBuffer& out) {
    // Only regular files: a folder opens fine on Linux but reports a nonsense
    // size, and a pipe or device could block forever. O_NONBLOCK keeps the
    // open itself from waiting for a FIFO's writer; it changes nothing for
    // regular files, which are the only kind read past the fstat below.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return false;
    }
    const size_t size = size_t(st.st_size);
    // Large files are mapped rather than copied: the bytes are only ever read,
    // and a mapping of cached pages costs neither a copy nor fresh zeroed pages.
    constexpr size_t kMapThreshold = size_t(1) << 20;
    if (size >= kMapThreshold && out.mapFile(fd, size)) {
        ::close(fd);
        return true;
    }
    bool ok = true;
    try {
        out.resizeUninit(size);
    } catch (...) {
        ok = false;
    }
    size_t done = 0;
    while (ok && done < size) {
        ssize_t r = ::read(fd, out.writable() + done, size - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) ok = false;
        else done += size_t(r);
    }
    ::close(fd);
    return ok;
}

static std::string absolutePath(const char* path) {
    std::error_code ec;
    auto p = std::filesystem::absolute(path, ec);
    return ec ? std::string(path) : p.lexically_normal().string();
}

bool KFbx::ProjectOpen(const char* path, KFbxFileHeaderInfo* info, bool strict, bool, bool openMainSection) {
    ProjectClose();
    if (!path) {
        d->setError(eFileNotOpened, "Unable to open file (null)");
        return false;
    }
    d->fullPath = absolutePath(path);
    // Older projects keep their file in a folder named like the file with
    // ".fbd" in place of the extension: read "Project.txt" or "Project.bin"
    // from there instead.
    std::string source = path;
    {
        std::error_code ec;
        std::filesystem::path fbd(path);
        fbd.replace_extension(".fbd");
        if (std::filesystem::is_directory(fbd, ec)) {
            for (const char* n : {"Project.txt", "Project.bin"})
                if (std::filesystem::is_regular_file(fbd / n, ec)) {
                    source = (fbd / n).string();
                    break;
                }
        }
    }
    if (!loadFile(source.c_str(), d->data)) {
        d->data.clear();
        d->setError(eFileNotOpened, "Unable to open file " + source);
        return false;
    }
    return openImpl(*this, *d, info, strict, openMainSection);
}

bool KFbx::ProjectOpenFrom(KFbx& other, KFbxFileHeaderInfo* info, bool strict, bool, bool openMainSection) {
    if (&other == this || !other.d->reading) {
        if (&other != this) ProjectClose();
        d->setError(eFileNotOpened, "File not opened");
        return false;
    }
    ProjectClose();
    other.WaitForArrays();
    d->data.takeFrom(other.d->data);
    d->fullPath = other.d->fullPath;
    d->braces = std::move(other.d->braces);
    d->truncatedAt = other.d->truncatedAt;
    other.d->braces.clear();
    other.ProjectClose();
    return openImpl(*this, *d, info, strict, openMainSection);
}

bool KFbx::ProjectOpenForUpdate(const char* path, KFbxFileHeaderInfo* info, bool strict, bool checkCRC,
                                bool openMainSection) {
    // Only reading is offered on an opened file; read access is what matters.
    return ProjectOpen(path, info, strict, checkCRC, openMainSection);
}

bool KFbx::ProjectOpen(std::istream& stream, const char* name, KFbxFileHeaderInfo* info, bool strict, bool,
                       bool openMainSection) {
    ProjectClose();
    d->fullPath = name ? name : "";
    try {
        char buf[65536];
        while (stream) {
            stream.read(buf, sizeof buf);
            d->data.append(buf, size_t(stream.gcount()));
        }
    } catch (...) {
        d->data.clear();
        d->setError(eReadError, "Unable to read stream " + d->fullPath);
        return false;
    }
    if (stream.bad()) {
        d->setError(eReadError, "Unable to read stream " + d->fullPath);
        return false;
    }
    return openImpl(*this, *d, info, strict, openMainSection);
}

bool KFbx::ProjectOpenMemory(const void* data, size_t size, const char* name, KFbxFileHeaderInfo* info, bool strict,
                             bool, bool openMainSection) {
    ProjectClose();
    d->fullPath = name ? name : "";
    const uint8_t* p = static_cast<const uint8_t*>(data);
    try {
        d->data.clear();
        d->data.append(p, size);
    } catch (const std::bad_alloc&) {
        d->data.clear();
        d->setError(eReadError, "Not enough memory to read " + d->fullPath);
        return false;
    }
    return openImpl(*this, *d, info, strict, openMainSection);
}

bool KFbx::ProjectOpenSection(int index) {
    if (!d->reading) {
        d->setError(eFileNotOpened, "File not opened");
        return false;
    }
    while (d->depth >= 0) d->popLevel();
    d->currentSection = -1;
    if (index < 0 || size_t(index) >= d->sections.size()) {
        d->setError(eNonExistingSection, "Section does not exist");
        return false;
    }
    detail::KFbxSection& s = d->sections[size_t(index)];
    KFbxLevel* top = d->pushLevel();
    uint64_t n = d->data.size();
    d->topNullEnd = 0;
    bool ok = d->binary ? d->binParseLevel(*top, s.start, n, false, 0) : d->asciiParseLevel(*top, s.start, n, false);
    // The whole section's nesting is checked once, however often it is opened
    // (readers open it again after a first look at it).
    if (ok && d->binary && !s.depthChecked)
        ok = s.depthChecked = d->binCheckDepth(s.start, d->topNullEnd ? d->topNullEnd : n);
    if (ok && d->binary) {
        // File identity: "FileId" (or "Source") and "CreationTime" against the
        // footer code after the top-level null record.
        int idIdx = d->findField(*top, "FileId");
        if (idIdx < 0) idIdx = d->findField(*top, "Source");
        int tIdx = d->findField(*top, "CreationTime");
        bool last = size_t(index) + 1 == d->sections.size();
        std::string why;
        if (idIdx >= 0 && tIdx >= 0) {
            const KFbxRec& idr = top->recs[top->order[top->fields[size_t(idIdx)].first]];
            const KFbxRec& tr = top->recs[top->order[top->fields[size_t(tIdx)].first]];
            const uint8_t* b = d->data.data();
            uint8_t digits[16];
            bool shape = idr.valueCount >= 1 && b[idr.valBegin] == 'R' && ld32(b + idr.valBegin + 1, d->swap) == 16 &&
                         tr.valueCount >= 1 && b[tr.valBegin] == 'S';
            if (!shape) {
                why = "file identity records malformed";
            } else {
                std::string_view t(reinterpret_cast<const char*>(b) + tr.valBegin + 5, ld32(b + tr.valBegin + 1, d->swap));
                if (!identityDigits(t, digits)) {
                    why = "creation time malformed";
                } else if (n - d->topNullEnd < 16) {
                    why = "footer code missing";
                } else {
                    uint8_t a[16], expect[16];
                    identityMix(a, b + idr.valBegin + 5, kIdentityKey);
                    identityMix(expect, a, digits);
                    if (std::memcmp(expect, b + d->topNullEnd, 16) != 0) why = "file identity check failed";
                }
            }
        } else if (idIdx >= 0 || tIdx >= 0) {
            why = "file identity incomplete";
        } else if (last && d->topNullEnd < n &&
                   !(n - d->topNullEnd >= 16 + 16 &&
                     std::memcmp(d->data.data() + n - 16, kFooterSignature, 16) == 0)) {
            // Without identity records only a footer may follow the records.
            why = "unexpected data after the top-level records at " + offs(d->topNullEnd);
        }
        if (!why.empty()) {
            d->setError(eFileCorrupted, "File is corrupted: " + why);
            ok = false;
        }
    }
    if (!ok) {
        d->popLevel();
        return false;
    }
    d->currentSection = index;
    return true;
}

// ===========================================================================
// Reading records

bool KFbx::FieldReadBegin(const char* name) {
    KFbxLevel* l = d->level();
    if (!l || !name) return false;
    int fi = d->findField(*l, name);
    if (fi < 0) return false;
    detail::KFbxField& f = l->fields[size_t(fi)];
    if (f.current >= f.count) return false;
    l->cur = int(l->order[f.first + f.current]);
    d->rewind(*l);
    return true;
}

bool KFbx::FieldReadBegin(const char* name, int instance) {
    KFbxLevel* l = d->level();
    if (!l || !name) return false;
    int fi = d->findField(*l, name);
    if (fi < 0) return false;
    detail::KFbxField& f = l->fields[size_t(fi)];
    if (instance < 0 || uint32_t(instance) >= f.count) return false;
    f.current = uint32_t(instance);
    l->cur = int(l->order[f.first + f.current]);
    d->rewind(*l);
    return true;
}

void KFbx::FieldReadEnd() {
    KFbxLevel* l = d->level();
    if (!l || l->cur < 0) return;
    d->indexLevel(*l);
    detail::KFbxField& f = l->fields[l->recs[size_t(l->cur)].field];
    if (f.current < f.count) ++f.current;
    l->cur = -1;
}

int KFbx::FieldGetInstanceCount(const char* name) {
    KFbxLevel* l = d->level();
    if (!l || !name) return 0;
    int fi = d->findField(*l, name);
    return fi < 0 ? 0 : int(l->fields[size_t(fi)].count);
}

int KFbx::FieldListCount() const {
    const KFbxLevel* l = d->depth >= 0 ? d->levels[size_t(d->depth)].get() : nullptr;
    return l ? int(l->recs.size()) : 0;
}

std::string_view KFbx::FieldListName(int index) const {
    if (d->depth < 0) return {};
    const KFbxLevel* l = d->levels[size_t(d->depth)].get();
    if (index < 0 || size_t(index) >= l->recs.size()) return {};
    return d->recName(l->recs[size_t(index)]);
}

int KFbx::FieldListInstance(int index) {
    KFbxLevel* l = d->level();
    if (!l || index < 0 || size_t(index) >= l->recs.size()) return -1;
    d->indexLevel(*l);
    return int(l->recs[size_t(index)].instance);
}

bool KFbx::FieldListHasBlock(int index) const {
    if (d->depth < 0) return false;
    const KFbxLevel* l = d->levels[size_t(d->depth)].get();
    if (index < 0 || size_t(index) >= l->recs.size()) return false;
    return l->recs[size_t(index)].hasBlock;
}

bool KFbx::FieldReadBeginAt(int index) {
    KFbxLevel* l = d->level();
    if (!l || index < 0 || size_t(index) >= l->recs.size()) return false;
    d->indexLevel(*l);
    KFbxRec& r = l->recs[size_t(index)];
    l->fields[r.field].current = r.instance;
    l->cur = index;
    d->rewind(*l);
    return true;
}

bool KFbx::FieldReadBlockBegin() {
    KFbxRec* r = d->curRec();
    if (!r || !r->hasBlock) return false;
    if (d->depth + 1 > kMaxReadDepth) {
        d->setError(eFileCorrupted, "File is corrupted: blocks nested deeper than " + std::to_string(kMaxReadDepth) +
                                        " at " + offs(r->off));
        return false;
    }
    KFbxRec rc = *r;  // the pool may grow and move nothing, but keep a copy anyway
    KFbxLevel* l = d->pushLevel();
    bool ok = d->binary ? d->binParseLevel(*l, rc.blkBegin, rc.blkEnd, true, rc.off)
                        : d->asciiParseLevel(*l, rc.blkBegin, rc.blkEnd, true);
    if (!ok) {
        d->popLevel();
        return false;
    }
    return true;
}

void KFbx::FieldReadBlockEnd() {
    if (d->depth > 0) d->popLevel();
}

int KFbx::FieldReadGetDepth() const { return d->depth < 0 ? 0 : d->depth; }

uint64_t KFbx::FieldGetOffset() const {
    if (d->depth < 0) return 0;
    const KFbxLevel* l = d->levels[size_t(d->depth)].get();
    return l->cur >= 0 ? l->recs[size_t(l->cur)].off : 0;
}

// ---- values ----------------------------------------------------------------

namespace {

struct BinVal {
    uint8_t code = 0;
    const uint8_t* p = nullptr;  // payload after the code
    uint64_t off = 0;            // file offset of the code
};

struct TextVal {
    const char* b = nullptr;
    const char* e = nullptr;
    bool quoted = false;
    std::string_view view() const { return std::string_view(b, size_t(e - b)); }
};

}  // namespace

static uint64_t recValueCount(KFbxImpl& d, KFbxRec& r) {
    if (r.valueCount == UINT64_MAX) r.valueCount = detail::asciiCountTokens(d.data.data(), r.valBegin, r.valEnd);
    return r.valueCount;
}

// Where a binary "name\0\1class" string splits, or npos: most strings hold
// no zero byte at all, which one memchr tells.
static size_t nameClassSplit(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (const void* z = std::memchr(p, 0, size_t(end - p))) {
        const char* at = static_cast<const char*>(z);
        if (at + 1 < end && at[1] == '\1') return size_t(at - s.data());
        p = at + 1;
    }
    return std::string_view::npos;
}

// Takes the binary value under the cursor and advances.
static bool takeBin(KFbxImpl& d, BinVal& v) {
    KFbxLevel* l = d.level();
    if (!l || l->cur < 0) return false;
    KFbxRec& r = l->recs[size_t(l->cur)];
    if (l->valIndex >= r.valueCount) return false;
    uint64_t size = 0;
    const uint8_t* b = d.data.data();
    // The value list was validated when the level was parsed: scalars and
    // strings (nearly every value) are sized here, the rest as they were checked.
    const uint8_t code = b[l->valPos];
    if ((size = detail::scalarSize(code)) == 0) {
        if (code == 'S' || code == 'R') {
            size = 4 + uint64_t(ld32(b + l->valPos + 1, d.swap));
        } else {
            std::string why;
            d.binValueSize(l->valPos, r.valEnd, size, why);
        }
    }
    v.code = b[l->valPos];
    v.p = b + l->valPos + 1;
    v.off = l->valPos;
    l->valPos += 1 + size;
    ++l->valIndex;
    return true;
}

static bool takeText(KFbxImpl& d, TextVal& v) {
    KFbxLevel* l = d.level();
    if (!l || l->cur < 0) return false;
    KFbxRec& r = l->recs[size_t(l->cur)];
    uint64_t tb, te;
    bool q;
    if (!detail::asciiNextToken(d.data.data(), l->valPos, r.valEnd, tb, te, q)) return false;
    ++l->valIndex;
    v.b = reinterpret_cast<const char*>(d.data.data()) + tb;
    v.e = reinterpret_cast<const char*>(d.data.data()) + te;
    v.quoted = q;
    return true;
}

static int64_t binInteger(const BinVal& v, bool swap, bool isUnsigned) {
    switch (v.code) {
        case 'C':
        case 'Z':
            return isUnsigned ? int64_t(v.p[0]) : int64_t(int8_t(v.p[0]));
        case 'Y': {
            uint16_t u = ld16(v.p, swap);
            return isUnsigned ? int64_t(u) : int64_t(int16_t(u));
        }
        case 'I': {
            uint32_t u = ld32(v.p, swap);
            return isUnsigned ? int64_t(u) : int64_t(int32_t(u));
        }
        case 'L':
            return int64_t(ld64(v.p, swap));
        case 'F':
        case 'D': {
            double x = v.code == 'F' ? double(ldF(v.p, swap)) : ldD(v.p, swap);
            if (!(x > -9.2e18 && x < 9.2e18)) return 0;
            return int64_t(x);
        }
        default:
            return 0;
    }
}

static int64_t readInteger(KFbxImpl& d, bool isUnsigned) {
    if (d.binary) {
        BinVal v;
        return takeBin(d, v) ? binInteger(v, d.swap, isUnsigned) : 0;
    }
    TextVal t;
    if (!takeText(d, t)) return 0;
    if (isUnsigned) {
        uint64_t u = 0;
        detail::parseUInt64(t.b, t.e, u);
        return int64_t(u);
    }
    int64_t s = 0;
    detail::parseInt64(t.b, t.e, s);
    return s;
}

static double readDouble(KFbxImpl& d) {
    if (d.binary) {
        BinVal v;
        if (!takeBin(d, v)) return 0.0;
        if (v.code == 'D') return ldD(v.p, d.swap);
        if (v.code == 'F') return double(ldF(v.p, d.swap));
        return 0.0;
    }
    TextVal t;
    if (!takeText(d, t)) return 0.0;
    double x = 0;
    detail::parseDouble(t.b, t.e, x);
    return x;
}

int KFbx::FieldGetValueCount() {
    KFbxRec* r = d->curRec();
    if (!r) return 0;
    uint64_t n = d->binary ? r->valueCount : recValueCount(*d, *r);
    return n > uint64_t(INT32_MAX) ? INT32_MAX : int(n);
}

int KFbx::FieldGetValuesLeft() {
    KFbxRec* r = d->curRec();
    if (!r) return 0;
    uint64_t n = d->binary ? r->valueCount : recValueCount(*d, *r);
    uint64_t i = d->level()->valIndex;
    uint64_t left = i < n ? n - i : 0;
    return left > uint64_t(INT32_MAX) ? INT32_MAX : int(left);
}

char KFbx::FieldReadGetType() {
    KFbxLevel* l = d->level();
    if (!l || l->cur < 0) return 'S';
    KFbxRec& r = l->recs[size_t(l->cur)];
    if (d->binary) return l->valIndex < r.valueCount ? char(d->data[l->valPos]) : 'S';
    uint64_t pos = l->valPos, tb, te;
    bool q;
    if (!detail::asciiNextToken(d->data.data(), pos, r.valEnd, tb, te, q)) return 'S';
    return (!q && te > tb && d->data[tb] == '*') ? 'a' : 'S';
}

char KFbx::FieldReadC() {
    if (d->binary) {
        BinVal v;
        return (takeBin(*d, v) && v.code == 'C') ? char(v.p[0]) : char(0);
    }
    TextVal t;
    if (!takeText(*d, t) || t.b == t.e) return 0;
    if (*t.b == '&') {
        std::string s = detail::asciiDecodeEntities(t.view());
        return s.empty() ? char(0) : s[0];
    }
    return *t.b;
}

bool KFbx::FieldReadS(std::string& out) {
    if (d->binary) {
        BinVal v;
        if (!takeBin(*d, v) || v.code != 'S') {
            out.clear();
            return false;
        }
        uint32_t n = ld32(v.p, d->swap);
        std::string_view s(reinterpret_cast<const char*>(v.p + 4), n);
        const size_t k = nameClassSplit(s);
        if (k == std::string_view::npos) {
            out.assign(s);
        } else {
            out.assign(s.substr(k + 2));
            out.append("::");
            out.append(s.substr(0, k));
        }
        return true;
    }
    TextVal t;
    if (!takeText(*d, t)) {
        out.clear();
        return false;
    }
    const std::string_view v = t.view();
    if (std::memchr(v.data(), '&', v.size())) out = detail::asciiDecodeEntities(v);
    else out.assign(v);
    return true;
}

std::string KFbx::FieldReadS() {
    if (d->binary) {
        BinVal v;
        if (!takeBin(*d, v) || v.code != 'S') return {};
        uint32_t n = ld32(v.p, d->swap);
        std::string_view s(reinterpret_cast<const char*>(v.p + 4), n);
        const size_t k = nameClassSplit(s);
        if (k == std::string_view::npos) return std::string(s);
        std::string out;
        out.reserve(n + 1);
        out.append(s.substr(k + 2));
        out.append("::");
        out.append(s.substr(0, k));
        return out;
    }
    TextVal t;
    if (!takeText(*d, t)) return {};
    return detail::asciiDecodeEntities(t.view());
}

int KFbx::FieldReadI() { return int32_t(readInteger(*d, false)); }
bool KFbx::FieldReadB() { return readInteger(*d, false) != 0; }
int64_t KFbx::FieldReadLL() { return readInteger(*d, false); }
unsigned KFbx::FieldReadU() { return uint32_t(readInteger(*d, true)); }
uint64_t KFbx::FieldReadULL() { return uint64_t(readInteger(*d, true)); }
uint8_t KFbx::FieldReadByte() { return uint8_t(readInteger(*d, true)); }
int16_t KFbx::FieldReadShort() { return int16_t(readInteger(*d, false)); }
float KFbx::FieldReadF() {
    if (d->binary) return float(readDouble(*d));
    return detail::narrowFloat(readDouble(*d));
}
double KFbx::FieldReadD() { return readDouble(*d); }
void KFbx::FieldReadDn(double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = readDouble(*d);
}

const void* KFbx::FieldReadR(size_t& size) {
    size = 0;
    if (d->binary) {
        BinVal v;
        if (!takeBin(*d, v) || (v.code != 'R' && v.code != 'S')) return nullptr;
        size = ld32(v.p, d->swap);
        return v.p + 4;
    }
    TextVal t;
    if (!takeText(*d, t)) return nullptr;
    KFbxLevel* l = d->level();
    l->rawScratch.clear();
    detail::base64Decode(t.view(), l->rawScratch);
    size = l->rawScratch.size();
    return l->rawScratch.data();
}

static int64_t secondsToTicks(double s) {
    double t = s * double(KFbx::kTicksPerSecond);
    if (!(t > -9.2e18 && t < 9.2e18)) return t > 0 ? INT64_MAX : (t < 0 ? -INT64_MAX : 0);
    return std::llround(t);
}

int64_t KFbx::FieldReadT() {
    if (d->binary) {
        BinVal v;
        if (!takeBin(*d, v)) return 0;
        if (v.code == 'L') return int64_t(ld64(v.p, d->swap));
        if (v.code == 'D') return secondsToTicks(ldD(v.p, d->swap));
        if (v.code == 'F') return secondsToTicks(double(ldF(v.p, d->swap)));
        return binInteger(v, d->swap, false);
    }
    if (d->version > 2000) return readInteger(*d, false);
    return secondsToTicks(readDouble(*d));
}

void KFbx::FieldReadTS(int64_t& start, int64_t& stop) {
    start = FieldReadT();
    stop = FieldReadT();
}

char KFbx::FieldReadC(const char* name, char def) {
    if (!FieldReadBegin(name)) return def;
    char v = FieldReadC();
    FieldReadEnd();
    return v;
}
std::string KFbx::FieldReadS(const char* name, const char* def) {
    if (!FieldReadBegin(name)) return def ? def : "";
    std::string v = FieldReadS();
    FieldReadEnd();
    return v;
}
int KFbx::FieldReadI(const char* name, int def) {
    if (!FieldReadBegin(name)) return def;
    int v = FieldReadI();
    FieldReadEnd();
    return v;
}
bool KFbx::FieldReadB(const char* name, bool def) {
    if (!FieldReadBegin(name)) return def;
    bool v = FieldReadB();
    FieldReadEnd();
    return v;
}
int64_t KFbx::FieldReadLL(const char* name, int64_t def) {
    if (!FieldReadBegin(name)) return def;
    int64_t v = FieldReadLL();
    FieldReadEnd();
    return v;
}
double KFbx::FieldReadD(const char* name, double def) {
    if (!FieldReadBegin(name)) return def;
    double v = FieldReadD();
    FieldReadEnd();
    return v;
}
void KFbx::FieldReadDn(const char* name, double* out, const double* def, int n) {
    if (!FieldReadBegin(name)) {
        for (int i = 0; i < n; ++i) out[i] = def ? def[i] : 0.0;
        return;
    }
    FieldReadDn(out, n);
    FieldReadEnd();
}
int64_t KFbx::FieldReadT(const char* name, int64_t def) {
    if (!FieldReadBegin(name)) return def;
    int64_t v = FieldReadT();
    FieldReadEnd();
    return v;
}

// ---- arrays ------------------------------------------------------------------

namespace {

enum class Elem { U8, I32, I64, F32, F64 };

Elem elemOf(uint8_t code) {
    switch (code) {
        case 'i':
            return Elem::I32;
        case 'l':
            return Elem::I64;
        case 'f':
            return Elem::F32;
        case 'd':
            return Elem::F64;
        default:
            return Elem::U8;
    }
}

template <class T>
constexpr Elem elemOfT() {
    if constexpr (std::is_same_v<T, int32_t>)
        return Elem::I32;
    else if constexpr (std::is_same_v<T, int64_t>)
        return Elem::I64;
    else if constexpr (std::is_same_v<T, float>)
        return Elem::F32;
    else if constexpr (std::is_same_v<T, double>)
        return Elem::F64;
    else
        return Elem::U8;
}

template <class T>
void convertElems(T* out, const uint8_t* src, size_t n, uint8_t code, bool swap) {
    switch (elemOf(code)) {
        case Elem::U8:
            for (size_t i = 0; i < n; ++i) out[i] = T(src[i]);
            break;
        case Elem::I32:
            for (size_t i = 0; i < n; ++i) out[i] = T(int32_t(ld32(src + 4 * i, swap)));
            break;
        case Elem::I64:
            for (size_t i = 0; i < n; ++i) out[i] = T(int64_t(ld64(src + 8 * i, swap)));
            break;
        case Elem::F32:
            for (size_t i = 0; i < n; ++i) out[i] = T(ldF(src + 4 * i, swap));
            break;
        case Elem::F64:
            for (size_t i = 0; i < n; ++i) out[i] = T(ldD(src + 8 * i, swap));
            break;
    }
}

}  // namespace

static bool inflateInto(KFbxImpl& d, const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstLen) {
    return detail::InflateExact(d.inflater, src, srcLen, dst, dstLen);
}

static std::string inflateFailure(uint64_t off) {
    return "File is corrupted: compressed array does not inflate to its size at " + offs(off);
}

// Finishing work of a placed array done on the reading thread.
static bool finishPlaced(const KFbx::ArrayFinish* finish) {
    if (finish && finish->placed) finish->placed();
    return true;
}

// The header of a binary array value under the cursor: its type code
// accepted for T elements (`accept`, or exactly `override`), its element
// count, encoding and stored bytes.
struct BinArray {
    BinVal v;
    int es = 0;           // stored element size
    uint64_t count = 0;   // elements
    uint8_t enc = 0;      // 0 stored as is, 1 deflated
    uint64_t len = 0;     // stored bytes (deflated length when enc is 1)
    const uint8_t* src = nullptr;
    uint64_t bytes = 0;   // decoded bytes
};

template <class T>
static bool takeBinArray(KFbxImpl& d, const char* accept, char override, BinArray& a) {
    if (!takeBin(d, a.v)) return false;
    const uint8_t code = a.v.code;
    const bool ok = override ? (code == uint8_t(override)) : (std::strchr(accept, char(code)) != nullptr && code != 0);
    a.es = arrayElementSize(code);
    if (!ok || a.es <= 0) return false;
    // An override naming an element kind T cannot hold.
    if (override && elemOf(code) != elemOfT<T>() && !std::strchr(accept, char(code)) && size_t(a.es) != sizeof(T))
        return false;
    a.count = ld32(a.v.p, d.swap);
    a.enc = a.v.p[4];
    a.len = ld32(a.v.p + 8, d.swap);
    a.src = a.v.p + 12;
    a.bytes = a.count * uint64_t(a.es);
    return true;
}

// Charges the decoded array against the read's memory budget.
template <class T>
static bool chargeBinArray(KFbxImpl& d, const BinArray& a) {
    const KFbxRec* owner = d.curRec();
    return d.chargeArray(a.count, std::max<uint64_t>(sizeof(T), uint64_t(a.es)), owner ? d.recName(*owner) : "",
                         a.v.off);
}

// Binary array under the cursor, decoded into the memory `place` gives for its
// element count.
template <class T, class Place>
static bool readBinaryArrayInto(KFbxImpl& d, Place place, void* ctx, const char* accept, char override,
                                const KFbx::ArrayFinish* finish) {
    BinArray a;
    if (!takeBinArray<T>(d, accept, override, a)) return false;
    const BinVal& v = a.v;
    const int es = a.es;
    const uint64_t count = a.count, len = a.len, bytes = a.bytes;
    const uint8_t enc = a.enc;
    const uint8_t* src = a.src;
    if (count == 0) return place(ctx, 0) != nullptr && finishPlaced(finish);
    if (enc > 1) return false;
    if (!chargeBinArray<T>(d, a)) return false;
    T* out = nullptr;
    try {
        out = place(ctx, size_t(count));
    } catch (const std::bad_alloc&) {
        d.setError(KFbx::eFileCorrupted, "File is corrupted: array too large at " + offs(v.off));
        return false;
    }
    if (!out) return false;
    const bool same = elemOf(v.code) == elemOfT<T>() && sizeof(T) == size_t(es);
    // A large array's stored bytes are not needed once decoded: when the file
    // is mapped, their pages are dropped so the read does not hold the whole
    // file beside the document.
    const size_t stored = size_t(enc == 0 ? bytes : len);
    const bool drop = d.data.mapped && stored >= kThreadedArrayMin;
    if (finish && same && !d.swap && d.readThreads > 1 && bytes >= kThreadedArrayMin) {
        // Decoded by a read thread while the records after it are read.
        if (!d.pool) {
            try {
                d.pool = std::make_unique<detail::KFbxArrayPool>(d.readThreads - 1);
            } catch (const std::bad_alloc&) {
            }
        }
        if (d.pool && d.pool->Workers() > 0) {
            detail::KFbxArrayJob job;
            job.src = src;
            job.srcLen = size_t(enc == 0 ? bytes : len);
            job.dst = reinterpret_cast<uint8_t*>(out);
            job.dstLen = size_t(bytes);
            job.compressed = enc == 1;
            job.dropSource = drop;
            job.offset = v.off;
            job.placed = finish->placed;
            job.failed = finish->failed;
            d.pool->Submit(std::move(job));
            ++d.threadedArrays;
            return true;
        }
    }
    if (enc == 0) {
        if (same && !d.swap)
            std::memcpy(out, src, size_t(bytes));
        else
            convertElems(out, src, size_t(count), v.code, d.swap);
        if (drop) detail::DropMappedPages(src, stored);
        return finishPlaced(finish);
    }
    try {
        if (same && !d.swap) {
            if (inflateInto(d, src, size_t(len), reinterpret_cast<uint8_t*>(out), size_t(bytes))) {
                if (drop) detail::DropMappedPages(src, stored);
                return finishPlaced(finish);
            }
        } else {
            KFbxLevel* l = d.level();
            l->scratch.resize(size_t(bytes));
            if (inflateInto(d, src, size_t(len), l->scratch.data(), size_t(bytes))) {
                convertElems(out, l->scratch.data(), size_t(count), v.code, d.swap);
                if (drop) detail::DropMappedPages(src, stored);
                return finishPlaced(finish);
            }
        }
    } catch (const std::bad_alloc&) {
        d.setError(KFbx::eFileCorrupted, "File is corrupted: array too large at " + offs(v.off));
        return false;
    }
    d.setError(KFbx::eFileCorrupted, inflateFailure(v.off));
    return false;
}

// Where the elements of an empty array go.
alignas(8) static uint8_t gNoElements[8];

// Binary array under the cursor, decoded into out (T elements). `accept`
// holds the codes accepted for this element type.
template <class T>
static bool readBinaryArray(KFbxImpl& d, std::vector<T>& out, const char* accept, char override) {
    out.clear();
    auto place = [](void* c, size_t n) -> T* {
        auto& v = *static_cast<std::vector<T>*>(c);
        v.resize(n);
        return n ? v.data() : reinterpret_cast<T*>(gNoElements);
    };
    const bool ok = readBinaryArrayInto<T>(d, place, &out, accept, override, nullptr);
    if (!ok) out.clear();
    return ok;
}

// Text lists at least this long are read in pieces by the read threads.
constexpr uint64_t kThreadedTextMin = uint64_t(1) << 20;

// Runs task(0) .. task(n - 1), on the read threads and the calling thread
// (all on the calling thread without read threads); true when every task
// returned true. Every task has run when it returns.
static bool runOnReadThreads(KFbxImpl& d, size_t n, const std::function<bool(size_t)>& task) {
    if (n > 1 && !d.pool) {
        try {
            d.pool = std::make_unique<detail::KFbxArrayPool>(d.readThreads - 1);
        } catch (const std::bad_alloc&) {
        }
    }
    bool ok = true;
    if (n <= 1 || !d.pool || d.pool->Workers() == 0) {
        for (size_t i = 0; i < n; ++i) ok = task(i) && ok;
        return ok;
    }
    for (size_t i = 1; i < n; ++i) {
        detail::KFbxArrayJob job;
        job.work = [&task, i] { return task(i); };
        d.pool->Submit(std::move(job));
    }
    ok = task(0);
    for (const detail::KFbxArrayJob& job : d.pool->Drain(d.inflater)) ok = ok && job.ok;
    return ok;
}

// The number list [p, e) of a text array: its values counted, in pieces by
// the read threads when long. `cuts` receives the bounds of the pieces (each
// at the start of a value) and `counts` the values of each; `plain` whether
// it holds only the bytes of plain numbers.
static uint64_t countTextList(KFbxImpl& d, const char* p, const char* e, std::vector<const char*>& cuts,
                              std::vector<uint64_t>& counts, bool& plain) {
    const uint64_t len = uint64_t(e - p);
    size_t pieces = 1;
    if (d.readThreads > 1 && len >= kThreadedTextMin)
        pieces = size_t(std::min<uint64_t>(uint64_t(d.readThreads) * 2, len / (kThreadedTextMin / 4)));
    cuts.assign(pieces + 1, e);
    cuts[0] = p;
    for (size_t i = 1; i < pieces; ++i) cuts[i] = detail::asciiNextValueStart(p + len / pieces * i, p, e);
    counts.assign(pieces, 0);
    std::vector<uint8_t> plains(pieces, 0);
    runOnReadThreads(d, pieces, [&](size_t i) {
        bool pl = false;
        counts[i] = detail::asciiCountValues(cuts[i], cuts[i + 1], &pl);
        plains[i] = pl;
        return true;
    });
    uint64_t n = 0;
    plain = true;
    for (size_t i = 0; i < pieces; ++i) {
        n += counts[i];
        plain = plain && plains[i];
    }
    return n;
}

// ASCII "*N { a: v,v,... }" array under the cursor, decoded into the memory
// `dest` gives for the number of values (nullptr refuses). A list of plain
// numbers (the form every writer uses) is read straight there, in pieces by
// the read threads when long; anything else (comments, other records, named
// values such as "inf") is read as before, through a temporary. A number of
// values other than the declared count keeps the values there, with a
// warning.
template <class T, class Dest>
static bool readTextArrayTo(KFbxImpl& d, Dest dest) {
    TextVal t;
    if (!takeText(d, t) || t.quoted || t.b == t.e || *t.b != '*') return false;
    uint64_t count = 0;
    if (!detail::parseUInt64(t.b + 1, t.e, count) || count == 0) return false;
    KFbxRec* r = d.curRec();
    if (!r || !r->hasBlock) return false;
    if (d.depth + 1 > KFbx::kMaxReadDepth) return false;
    KFbxRec owner = *r;
    const char* base = reinterpret_cast<const char*>(d.data.data());
    bool charged = false;  // the array counts once against the budget
    // Each element takes at least two characters but the last, which bounds
    // what a large count may reserve.
    auto charge = [&](const char* p, const char* e) {
        if (charged) return true;
        const uint64_t room = std::min<uint64_t>(count, uint64_t(e - p) / 2 + 1);
        charged = d.chargeArray(room, sizeof(T), d.recName(owner), owner.off);
        return charged;
    };
    auto warnCount = [&](uint64_t n) {
        if (n != count)
            d.warn("Array \"" + std::string(d.recName(owner)) + "\" at offset " + offs(owner.off) + " declares " +
                   std::to_string(count) + " values but holds " + std::to_string(n) +
                   "; the values present were read");
    };
    // Through a temporary: false on anything that is not a number or a separator.
    std::vector<T> tmp;
    auto parseTemp = [&](const char* p, const char* e) -> bool {
        tmp.clear();
        if (!charge(p, e)) return false;
        const uint64_t n = detail::asciiCountValues(p, e);
        tmp.resize(size_t(n));
        return detail::asciiParseValues(p, e, tmp.data(), n);
    };
    auto placeTemp = [&]() -> bool {
        warnCount(tmp.size());
        T* out = dest(tmp.size());
        if (!out) return false;
        if (!tmp.empty()) std::memcpy(out, tmp.data(), tmp.size() * sizeof(T));
        return true;
    };
    // The block as a level: its one record "a" holds the values.
    auto levelPath = [&](bool readValues) -> bool {
        KFbxLevel* l = d.pushLevel();
        bool ok = d.asciiParseLevel(*l, owner.blkBegin, owner.blkEnd, true);
        if (!ok || l->recs.size() != 1 || d.recName(l->recs[0]) != "a") {
            d.popLevel();
            return false;
        }
        KFbxRec a = l->recs[0];
        d.popLevel();
        return readValues && parseTemp(base + a.valBegin, base + a.valEnd) && placeTemp();
    };
    // The usual form: the block is "a:" followed by the numbers.
    const char* p = base + owner.blkBegin;
    const char* e = base + owner.blkEnd;
    while (p < e && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
    if (p < e && *p == 'a') {
        const char* q = p + 1;
        while (q < e && (*q == ' ' || *q == '\t')) ++q;
        if (q < e && *q == ':') {
            ++q;
            std::vector<const char*> cuts;
            std::vector<uint64_t> counts;
            bool plain = false;
            const uint64_t n = countTextList(d, q, e, cuts, counts, plain);
            if (plain) {
                if (!charge(q, e) || n > SIZE_MAX / sizeof(T)) return false;
                T* out = dest(size_t(n));
                if (!out) return false;
                std::vector<uint64_t> first(counts.size(), 0);
                for (size_t i = 1; i < counts.size(); ++i) first[i] = first[i - 1] + counts[i - 1];
                // Doubles the caller keeps in wider entries are parsed into them; `out`
                // is then where the packed values would start, at the end of the room.
                const KFbx::ArrayLayout* spread = nullptr;
                if constexpr (std::is_same_v<T, double>)
                    if (d.layout && d.layout->stride > d.layout->perEntry && n % uint64_t(d.layout->perEntry) == 0)
                        spread = d.layout;
                T* entries = out;
                if (spread) entries = out - n / uint64_t(spread->perEntry) * uint64_t(spread->stride - spread->perEntry);
                if (runOnReadThreads(d, counts.size(), [&](size_t i) {
                        if constexpr (std::is_same_v<T, double>)
                            if (spread)
                                return detail::asciiParseValuesSpread(cuts[i], cuts[i + 1], entries, first[i],
                                                                      counts[i], spread->perEntry, spread->stride,
                                                                      spread->fill);
                        return detail::asciiParseValues(cuts[i], cuts[i + 1], out + first[i], counts[i]);
                    })) {
                    if (spread) d.spreadDone = true;
                    warnCount(n);
                    // As with binary arrays: the text of a large array read is
                    // not needed any more, so the read does not hold the
                    // whole file beside the document (read again, it comes
                    // back from the file).
                    if (d.data.mapped && uint64_t(e - q) >= kThreadedArrayMin)
                        detail::DropMappedPages(reinterpret_cast<const uint8_t*>(q), size_t(e - q));
                    return true;
                }
                // Plain text that does not read as numbers does not read as a
                // level either; the level is parsed for the errors it records.
                levelPath(false);
                return false;
            }
            if (parseTemp(q, e)) return placeTemp();
        }
    }
    // Anything else (comments, other records): parse the block as a level.
    return levelPath(true);
}

template <class T>
static bool readTextArray(KFbxImpl& d, std::vector<T>& out) {
    out.clear();
    const bool ok = readTextArrayTo<T>(d, [&out](size_t n) -> T* {
        out.resize(n);
        return n ? out.data() : reinterpret_cast<T*>(gNoElements);
    });
    if (!ok) out.clear();
    return ok;
}

bool KFbx::FieldReadArray(std::vector<int32_t>& out, char code) {
    return d->binary ? readBinaryArray(*d, out, "i", code) : readTextArray(*d, out);
}
bool KFbx::FieldReadArray(std::vector<int64_t>& out, char code) {
    return d->binary ? readBinaryArray(*d, out, "li", code) : readTextArray(*d, out);
}
bool KFbx::FieldReadArray(std::vector<float>& out, char code) {
    return d->binary ? readBinaryArray(*d, out, "fd", code) : readTextArray(*d, out);
}
bool KFbx::FieldReadArray(std::vector<double>& out, char code) {
    return d->binary ? readBinaryArray(*d, out, "df", code) : readTextArray(*d, out);
}
bool KFbx::FieldReadArrayBool(std::vector<uint8_t>& out, char code) {
    bool ok = d->binary ? readBinaryArray(*d, out, "b", code) : readTextArray(*d, out);
    for (auto& v : out) v = v != 0;
    return ok;
}
bool KFbx::FieldReadArrayByte(std::vector<uint8_t>& out, char code) {
    return d->binary ? readBinaryArray(*d, out, "c", code) : readTextArray(*d, out);
}

// Placement read: binary arrays and text arrays of plain numbers go straight
// to the placed memory.
template <class T, class Place>
static bool placedArray(KFbxImpl& d, Place place, void* ctx, const char* accept, char code,
                        const KFbx::ArrayFinish* finish) {
    if (d.binary) return readBinaryArrayInto<T>(d, place, ctx, accept, code, finish);
    return readTextArrayTo<T>(d, [&](size_t n) { return place(ctx, n); }) && finishPlaced(finish);
}

template <class T>
static size_t readRemaining(KFbxImpl& d, std::vector<T>& out);
template <class T>
static size_t decodeBinaryList(KFbxImpl& d, T* out, size_t n);

// Files read without FBX 7 mode (older files) store arrays as plain value
// lists: there the values left in the instance are the array.
template <class T, class P>
static bool placedList(KFbxImpl& d, P place, void* context, const KFbx::ArrayFinish* finish) {
    KFbxLevel* l = d.level();
    if (!l || l->cur < 0) return false;
    if (d.binary) {
        // The count is known: straight into the placed memory.
        const KFbxRec& r = l->recs[size_t(l->cur)];
        const size_t n = l->valIndex < r.valueCount ? size_t(r.valueCount - l->valIndex) : 0;
        T* dst = place(context, n);
        if (!dst) return false;
        const size_t k = decodeBinaryList(d, dst, n);
        for (size_t i = k; i < n; ++i) dst[i] = T(0);
        return finishPlaced(finish);
    }
    std::vector<T> v;
    readRemaining(d, v);
    T* dst = place(context, v.size());
    if (!dst) return false;
    if (!v.empty()) std::memcpy(dst, v.data(), v.size() * sizeof(T));
    return finishPlaced(finish);
}

template <class T, class P>
static bool placedAny(KFbx& f, KFbxImpl& d, P place, void* context, const char* accept, char code,
                      const KFbx::ArrayFinish* finish) {
    if (!place) return false;
    if (!d.fbx7 && !code && !f.ValueIsArray()) return placedList<T>(d, place, context, finish);
    return placedArray<T>(d, place, context, accept, code, finish);
}

bool KFbx::FieldReadArrayInto(PlaceI place, void* context, char code) {
    return placedAny<int32_t>(*this, *d, place, context, "i", code, nullptr);
}
bool KFbx::FieldReadArrayInto(PlaceD place, void* context, char code) {
    return placedAny<double>(*this, *d, place, context, "df", code, nullptr);
}
bool KFbx::FieldReadArrayInto(PlaceD place, void* context, char code, const ArrayLayout& layout, bool& spread) {
    spread = false;
    if (layout.perEntry < 1 || layout.stride < layout.perEntry) return false;
    // The caller gives the start of its entries; values placed packed go to the end
    // of that room.
    struct Room {
        PlaceD place;
        void* context;
        ArrayLayout layout;
    } room{place, context, layout};
    const PlaceD packedAtEnd = [](void* c, size_t n) -> double* {
        const Room& r = *static_cast<Room*>(c);
        double* start = r.place(r.context, n);
        if (!start || n == 0 || n % size_t(r.layout.perEntry) != 0) return start;
        return start + n / size_t(r.layout.perEntry) * size_t(r.layout.stride - r.layout.perEntry);
    };
    struct During {
        KFbxImpl& d;
        During(KFbxImpl& impl, const ArrayLayout& l) : d(impl) {
            d.layout = &l;
            d.spreadDone = false;
        }
        ~During() {
            d.layout = nullptr;
            d.spreadDone = false;
        }
    } during(*d, layout);
    const bool ok = placedAny<double>(*this, *d, packedAtEnd, &room, "df", code, nullptr);
    spread = ok && d->spreadDone;
    return ok;
}
bool KFbx::FieldReadArrayInto(PlaceI place, void* context, char code, const ArrayFinish& finish) {
    return placedAny<int32_t>(*this, *d, place, context, "i", code, &finish);
}
bool KFbx::FieldReadArrayInto(PlaceD place, void* context, char code, const ArrayFinish& finish) {
    return placedAny<double>(*this, *d, place, context, "df", code, &finish);
}

bool KFbxImpl::waitArrays() {
    if (!pool) return true;
    bool allOk = true;
    for (detail::KFbxArrayJob& job : pool->Drain(inflater)) {
        if (job.ok) continue;
        allOk = false;
        setError(KFbx::eFileCorrupted, job.finishFailed
                                           ? "File is corrupted: array could not be finished at " + offs(job.offset)
                                           : inflateFailure(job.offset));
        if (job.failed) job.failed();
    }
    return allOk;
}

bool KFbx::WaitForArrays() { return d->waitArrays(); }

void KFbx::SetReadThreads(int threads) { d->readThreads = threads > 0 ? threads : DefaultReadThreads(); }
int KFbx::GetReadThreads() const { return d->readThreads; }
uint64_t KFbx::GetThreadedArrayCount() const { return d->threadedArrays; }
int KFbx::DefaultReadThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(std::min(4u, n));
}

bool KFbx::ValueIsArray() {
    const char t = FieldReadGetType();
    return d->binary ? (t == 'b' || t == 'c' || t == 'i' || t == 'l' || t == 'f' || t == 'd') : t == 'a';
}

template <class T, class F>
static const T* pointerArray(KFbxImpl& d, int& count, F read) {
    std::vector<T> v;
    count = 0;
    if (!read(v) || v.empty() || v.size() > size_t(INT32_MAX)) return nullptr;
    KFbxLevel* l = d.level();
    l->scratch.resize(v.size() * sizeof(T));
    std::memcpy(l->scratch.data(), v.data(), v.size() * sizeof(T));
    count = int(v.size());
    return reinterpret_cast<const T*>(l->scratch.data());
}

const int32_t* KFbx::FieldReadArrayI(int& count, char code) {
    return pointerArray<int32_t>(*d, count, [&](std::vector<int32_t>& v) { return FieldReadArray(v, code); });
}
const int64_t* KFbx::FieldReadArrayLL(int& count, char code) {
    return pointerArray<int64_t>(*d, count, [&](std::vector<int64_t>& v) { return FieldReadArray(v, code); });
}
const float* KFbx::FieldReadArrayF(int& count, char code) {
    return pointerArray<float>(*d, count, [&](std::vector<float>& v) { return FieldReadArray(v, code); });
}
const double* KFbx::FieldReadArrayD(int& count, char code) {
    return pointerArray<double>(*d, count, [&](std::vector<double>& v) { return FieldReadArray(v, code); });
}
const bool* KFbx::FieldReadArrayB(int& count, char code) {
    // Elements are normalised to 0 or 1, so the bytes are valid bools.
    return reinterpret_cast<const bool*>(
        pointerArray<uint8_t>(*d, count, [&](std::vector<uint8_t>& v) { return FieldReadArrayBool(v, code); }));
}
const uint8_t* KFbx::FieldReadArrayUC(int& count, char code) {
    return pointerArray<uint8_t>(*d, count, [&](std::vector<uint8_t>& v) { return FieldReadArrayByte(v, code); });
}

// Decodes up to `n` values of the current binary instance's list into `out`.
// Value lists of older files run to hundreds of thousands of scalars: the
// common codes are decoded in place (the list was validated when its level
// was parsed); other values take the general road. Returns the count decoded.
template <class T>
static size_t decodeBinaryList(KFbxImpl& d, T* out, size_t n) {
    KFbxLevel* l = d.level();
    KFbxRec& r = l->recs[size_t(l->cur)];
    const uint8_t* b = d.data.data();
    const bool swap = d.swap;
    size_t k = 0;
    uint64_t pos = l->valPos;
    const uint64_t end = r.valEnd;
    while (k < n && pos < end) {
        const uint8_t code = b[pos];
        const uint8_t* v = b + pos + 1;
        if (code == 'D' && pos + 9 <= end) {
            out[k++] = T(ldD(v, swap));
            pos += 9;
        } else if (code == 'I' && pos + 5 <= end) {
            out[k++] = T(int32_t(ld32(v, swap)));
            pos += 5;
        } else if (code == 'F' && pos + 5 <= end) {
            out[k++] = T(double(ldF(v, swap)));
            pos += 5;
        } else if (code == 'L' && pos + 9 <= end) {
            out[k++] = T(int64_t(ld64(v, swap)));
            pos += 9;
        } else {
            l->valPos = pos;
            BinVal bv;
            if (!takeBin(d, bv)) break;
            --l->valIndex;  // counted below with the others
            pos = l->valPos;
            out[k++] = T(binInteger(bv, swap, false));
        }
    }
    l->valPos = pos;
    l->valIndex += uint64_t(k);
    return k;
}

template <class T>
static size_t readRemaining(KFbxImpl& d, std::vector<T>& out) {
    out.clear();
    KFbxLevel* l = d.level();
    if (!l || l->cur < 0) return 0;
    KFbxRec& r = l->recs[size_t(l->cur)];
    if (d.binary) {
        if (l->valIndex < r.valueCount) out.reserve(size_t(r.valueCount - l->valIndex));
        out.resize(l->valIndex < r.valueCount ? size_t(r.valueCount - l->valIndex) : 0);
        out.resize(decodeBinaryList(d, out.data(), out.size()));
        return out.size();
    }
    // Numbers straight from the text; quoted or other tokens read as their
    // number text (or 0) one by one.
    const char* base = reinterpret_cast<const char*>(d.data.data());
    const char* p = base + l->valPos;
    const char* e = base + r.valEnd;
    auto sep = [](char c) { return c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (p < e) {
        if (sep(*p)) {
            ++p;
            continue;
        }
        const char* q = p;
        bool done = false;
        if (*p != '"' && *p != '+') {
            if constexpr (std::is_floating_point_v<T>) {
                T x;
                auto res = std::from_chars(p, e, x);
                if (res.ec == std::errc() && (res.ptr == e || sep(*res.ptr))) {
                    out.push_back(x);
                    q = res.ptr;
                    done = true;
                }
            } else {
                int64_t x;
                auto res = std::from_chars(p, e, x);
                if (res.ec == std::errc() && (res.ptr == e || sep(*res.ptr))) {
                    out.push_back(T(x));
                    q = res.ptr;
                    done = true;
                }
            }
        }
        if (done) {
            ++l->valIndex;
            p = q;
            continue;
        }
        uint64_t pos = uint64_t(p - base);
        TextVal t;
        l->valPos = pos;
        if (!takeText(d, t)) break;
        if constexpr (std::is_floating_point_v<T>) {
            double x = 0;
            detail::parseDouble(t.b, t.e, x);
            out.push_back(T(x));
        } else {
            int64_t x = 0;
            detail::parseInt64(t.b, t.e, x);
            out.push_back(T(x));
        }
        p = base + l->valPos;
    }
    l->valPos = r.valEnd;
    return out.size();
}

bool KFbx::FieldReadText(std::string& text, bool& quoted) {
    text.clear();
    quoted = false;
    if (d->binary) return false;
    TextVal t;
    if (!takeText(*d, t)) return false;
    quoted = t.quoted;
    text = t.quoted ? detail::asciiDecodeEntities(t.view()) : std::string(t.view());
    return true;
}

bool KFbx::FieldPeekArrayInfo(uint64_t& count, int& encoding, uint64_t& storedBytes) {
    count = 0;
    encoding = 0;
    storedBytes = 0;
    KFbxLevel* l = d->level();
    if (!l || l->cur < 0) return false;
    KFbxRec& r = l->recs[size_t(l->cur)];
    const uint8_t* b = d->data.data();
    if (d->binary) {
        if (l->valIndex >= r.valueCount || arrayElementSize(b[l->valPos]) < 0) return false;
        count = ld32(b + l->valPos + 1, d->swap);
        encoding = b[l->valPos + 5];
        storedBytes = ld32(b + l->valPos + 9, d->swap);
        return true;
    }
    uint64_t pos = l->valPos, tb, te;
    bool q;
    if (!detail::asciiNextToken(b, pos, r.valEnd, tb, te, q) || q || te == tb || b[tb] != '*') return false;
    return detail::parseUInt64(reinterpret_cast<const char*>(b) + tb + 1, reinterpret_cast<const char*>(b) + te, count);
}

const std::vector<std::string>& KFbx::GetWarnings() const { return d->warnings; }
size_t KFbx::GetWarningsDropped() const { return d->warningsDropped; }
bool KFbx::IsTruncated() const { return d->truncatedAt != UINT64_MAX; }
uint64_t KFbx::GetTruncatedOffset() const { return d->truncatedAt; }

size_t KFbx::FieldReadRemaining(std::vector<double>& out) { return readRemaining(*d, out); }
size_t KFbx::FieldReadRemaining(std::vector<int32_t>& out) { return readRemaining(*d, out); }

// ===========================================================================
// Media folder and embedded files

std::string KFbx::GetMediaDirectory(bool create) {
    if (d->fullPath.empty()) return {};
    std::filesystem::path p(d->fullPath);
    std::filesystem::path m = p;
    if (p.has_extension())
        m.replace_extension(".fbm");
    else
        m += ".fbm";
    std::string dir = m.string() + "/";
    if (create) {
        std::error_code ec;
        if (!std::filesystem::is_directory(m, ec)) {
            std::filesystem::create_directories(m, ec);
            if (ec || !std::filesystem::is_directory(m, ec)) {
                d->setError(eDirectoryNotCreated, "Unable to create directory " + dir);
                return {};
            }
        }
    }
    return dir;
}

bool KFbx::FieldReadEmbeddedFile(const char* fileName, std::string& outPath, const char* mediaDir) {
    outPath.clear();
    KFbxRec* r = d->curRec();
    if (!r || !fileName) return false;
    // Reduce the name from the file to a plain file name.
    std::string name(fileName);
    std::replace(name.begin(), name.end(), '\\', '/');
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.size() >= 2 && name[1] == ':') name = name.substr(2);
    for (char& c : name)
        if (uint8_t(c) < 0x20 || c == ':') c = '_';
    if (name.empty() || name == "." || name == "..") {
        d->setError(eInvalidData, std::string("Invalid embedded file name \"") + fileName + "\"");
        return false;
    }
    std::string dir = mediaDir ? std::string(mediaDir) : GetMediaDirectory(true);
    if (dir.empty()) return false;
    if (mediaDir) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (!std::filesystem::is_directory(dir, ec)) {
            d->setError(eDirectoryNotCreated, "Unable to create directory " + dir);
            return false;
        }
    }
    if (dir.back() != '/') dir += '/';
    // Gather the raw values of the instance.
    std::vector<uint8_t> bytes;
    KFbxLevel* l = d->level();
    uint64_t savedIndex = l->valIndex, savedPos = l->valPos;
    d->rewind(*l);
    if (d->binary) {
        BinVal v;
        while (takeBin(*d, v))
            if (v.code == 'R') {
                uint32_t n = ld32(v.p, d->swap);
                bytes.insert(bytes.end(), v.p + 4, v.p + 4 + n);
            }
    } else {
        std::string text;
        TextVal t;
        while (takeText(*d, t)) text.append(t.b, t.e);
        detail::base64Decode(text, bytes);
    }
    l->valIndex = savedIndex;
    l->valPos = savedPos;
    std::string path = dir + name;
    // Placed under a fresh name and renamed: a link already sitting in the
    // media folder under this name is replaced, never written through; an
    // equal file is kept as it is.
    std::string why;
    if (KFbxPlaceFile(dir, name, bytes.data(), bytes.size(), why) == KFbxPlaceResult::eFailed) {
        d->setError(why.rfind("Unable to write", 0) == 0 ? eWriteError : eFileNotCreated, why);
        return false;
    }
    outPath = path;
    return true;
}

// ===========================================================================
// Writing

namespace {

KFbx::KFbxTimeStamp localNow() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    std::time_t t = tv.tv_sec;
    std::tm tm{};
    localtime_r(&t, &tm);
    KFbx::KFbxTimeStamp s;
    s.year = tm.tm_year + 1900;
    s.month = tm.tm_mon + 1;
    s.day = tm.tm_mday;
    s.hour = tm.tm_hour;
    s.minute = tm.tm_min;
    s.second = tm.tm_sec;
    s.millisecond = int(tv.tv_usec / 1000);
    return s;
}

bool nameNeedsQuotes(std::string_view n) {
    for (char c : n)
        if (c == '@' || c == ':' || c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
            return true;
    return false;
}

}  // namespace

static void resetState(KFbxImpl& d) {
    if (d.pool) {
        // Arrays still in flight land before the bytes they come from go.
        d.pool->Drain(d.inflater);
        d.pool.reset();
    }
    d.abandonJobs();
    d.idle.clear();  // their buffers are as large as the largest arrays written
    d.placed.release();
    d.placedOpen = false;
    d.arrayDataKept = false;
    d.sink.gaps.clear();
    d.sink.filled = 0;
    d.sink.filledBytes = 0;
    d.pendingHeaders.clear();
    d.pendingDone = 0;
    d.binary = false;
    d.swap = false;
    d.encrypted = false;
    d.wide = false;
    d.version = 7100;
    d.currentSection = -1;
    d.sections.clear();
    d.fullPath.clear();
    d.errorCode = -1;
    d.errorText.clear();
    d.truncatedAt = UINT64_MAX;
    d.memoryCharged = 0;
    d.threadedArrays = 0;
    d.warnings.clear();
    d.warningsDropped = 0;
    d.reading = false;
    d.data.clear();
    d.headerEnd = 0;
    while (d.depth >= 0) d.popLevel();
    d.braces.clear();
    d.topNullEnd = 0;
    d.writing = false;
    d.headerWritten = false;
    d.sink.buf.clear();
    d.sink.base = 0;
    d.sink.failed = false;
    d.memOut = nullptr;
    d.tmpPath.clear();
    d.targetPath.clear();
    d.ioPlugin = false;
    d.wlevels.assign(size_t(kMaxWriteDepth), detail::KFbxWriteLevel{});
    d.wdepth = 0;
    d.fieldOpen = false;
    d.fieldOpenStack.clear();
    d.column = d.contIndent = 0;
    d.valuesInRecord = 0;
}

static bool writeCheck(KFbxImpl& d) {
    if (d.sink.failed) {
        // The code says the device took no more; the text says what it answered.
        const int e = d.sink.failedErrno;
        d.setError(KFbx::eWriteError, e == 0 || e == ENOSPC ? std::string("No space left on device")
                                                            : "Unable to write " + d.fullPath + ": " + std::strerror(e));
    }
    return !d.failed();
}

static bool startCreate(KFbxImpl& d, int version, bool binary) {
    if (version != 5800 && version != 6100 && version != 7100) version = 7100;
    d.version = version;
    d.binary = binary;
    d.writing = true;
    d.wlevels.assign(size_t(kMaxWriteDepth), detail::KFbxWriteLevel{});
    d.wdepth = 0;
    d.heldBytes.reset();  // no deflating thread is left from an earlier file
    if (!d.ctimeSet) d.ctime = localNow();
    return true;
}

bool KFbx::ProjectCreate(const char* path, bool ioPlugin, int version, bool binary, bool encrypted) {
    ProjectClose();
    if (!path || !*path) {
        d->setError(eFileNotCreated, "Unable to create file (null)");
        return false;
    }
    std::string p(path);
    if (!endsWithCI(p, "fbx") && !endsWithCI(p, "tmp")) p += ".fbx";
    d->targetPath = p;
    d->fullPath = absolutePath(p.c_str());
    d->ioPlugin = ioPlugin;
    startCreate(*d, version, binary);
    if (encrypted) {
        d->setError(eFileVersionNotSupportedYet, "Encryption type is not supported");
        return false;
    }
    return true;
}

bool KFbx::ProjectCreateMemory(std::vector<uint8_t>* out, bool ioPlugin, int version, bool binary) {
    ProjectClose();
    if (!out) {
        d->setError(eFileNotCreated, "Unable to create file (null)");
        return false;
    }
    d->memOut = out;
    d->ioPlugin = ioPlugin;
    startCreate(*d, version, binary);
    return true;
}

// ---- ASCII output helpers ---------------------------------------------------

static void textOut(KFbxImpl& d, std::string_view s) { d.sink.write(s.data(), s.size()); }

static void textIndent(KFbxImpl& d, int depth) {
    static const char blanks[] = "                                                                ";
    size_t n = size_t(depth) * 4;
    while (n > 0) {
        size_t k = std::min(n, sizeof blanks - 1);
        d.sink.write(blanks, k);
        n -= k;
    }
}

// Appends one value's text with its separator and wraps the line when the
// column passes the limit.
static void textValue(KFbxImpl& d, std::string_view text, bool isString) {
    std::string_view sep = d.valuesInRecord == 0 ? "" : (isString ? ", " : ",");
    textOut(d, sep);
    textOut(d, text);
    d.column += int(sep.size() + text.size());
    ++d.valuesInRecord;
    if (d.column > d.lineLimit) {
        textOut(d, "\n");
        std::string ind(size_t(d.contIndent), ' ');
        textOut(d, ind);
        d.column = d.contIndent;
    }
}

// ---- binary output helpers --------------------------------------------------

static void put32(KFbxImpl& d, uint32_t v) { d.sink.write(&v, 4); }

static void finalizeRecord(KFbxImpl& d, int level) {
    detail::KFbxWriteLevel& w = d.wlevels[size_t(level)];
    if (w.recStart < 0) return;
    const uint64_t end = d.sink.pos();
    if (!d.sink.open()) {
        uint32_t hdr[3] = {uint32_t(end), w.valueCount, uint32_t(w.valueLen)};
        d.sink.patch(uint64_t(w.recStart), hdr, 12);
    } else {
        // The end (and maybe the values' length) waits for arrays still deflating.
        const uint64_t valEnd = w.valEnd == UINT64_MAX ? end : w.valEnd;
        d.pendingHeaders.push_back(
            detail::KFbxPendingHeader{uint64_t(w.recStart), end, w.valStart, valEnd, w.valueCount, w.valueLen});
    }
    w.recStart = -1;
}

static bool needField(KFbxImpl& d) {
    if (d.failed()) return false;
    if (!d.writing || !d.headerWritten) {
        d.setError(KFbx::eFileNotOpened, "File not opened");
        return false;
    }
    if (!d.fieldOpen) {
        d.setError(KFbx::eInvalidData, "Write field error : Field not opened");
        return false;
    }
    return true;
}

// Writes one binary value: the code and its payload.
static void binValue(KFbxImpl& d, uint8_t code, const void* p, size_t n) {
    d.sink.put(code);
    d.sink.write(p, n);
    detail::KFbxWriteLevel& w = d.wlevels[size_t(d.wdepth)];
    ++w.valueCount;
    w.valueLen += 1 + n;
}

bool KFbx::FieldWriteBegin(const char* name) {
    if (d->failed()) return false;
    if (!d->writing || !d->headerWritten) {
        d->setError(eFileNotOpened, "File not opened");
        return false;
    }
    if (!name) {
        d->setError(eInvalidData, "Write field error : NULL value");
        return false;
    }
    if (d->fieldOpen) {
        d->setError(eInvalidData, "Begin Field error last field not closed");
        return false;
    }
    std::string_view n(name);
    if (d->binary) {
        if (n.size() >= 2 && n.front() == '"' && n.back() == '"') n = n.substr(1, n.size() - 2);
        if (n.empty() || n.size() > 255) {
            d->setError(eInvalidData, "Write field error : name must have 1 to 255 bytes");
            return false;
        }
        finalizeRecord(*d, d->wdepth);
        detail::KFbxWriteLevel& w = d->wlevels[size_t(d->wdepth)];
        w.recStart = int64_t(d->sink.pos());
        w.valueCount = 0;
        w.valueLen = 0;
        w.valEnd = UINT64_MAX;
        uint8_t zeros[12] = {};
        d->sink.write(zeros, 12);
        d->sink.put(uint8_t(n.size()));
        d->sink.write(n.data(), n.size());
        w.valStart = d->sink.pos();
    } else {
        if (n.empty()) {
            d->setError(eInvalidData, "Write field error : empty name");
            return false;
        }
        textIndent(*d, d->wdepth);
        std::string q;
        bool lead = n.front() == '"', trail = n.size() > 1 && n.back() == '"';
        if (lead || trail) {
            if (!lead) q += '"';
            q.append(n);
            if (!trail) q += '"';
        } else if (nameNeedsQuotes(n)) {
            q = "\"" + std::string(n) + "\"";
        } else {
            q = std::string(n);
        }
        textOut(*d, q);
        textOut(*d, ": ");
        d->column = d->contIndent = d->wdepth * d->wdepth + 4;
        d->valuesInRecord = 0;
    }
    d->fieldOpen = true;
    return writeCheck(*d);
}

bool KFbx::FieldWriteEnd() {
    if (d->failed()) return false;
    if (!d->fieldOpen) {
        d->setError(eInvalidData, "Write field error : Field not opened");
        return false;
    }
    if (!d->binary) textOut(*d, "\n");
    d->fieldOpen = false;
    return writeCheck(*d);
}

bool KFbx::FieldWriteBlockBegin() {
    if (!needField(*d)) return false;
    if (d->wdepth + 1 >= kMaxWriteDepth) {
        d->setError(eInvalidData, "Write field error : blocks nested deeper than 199 levels");
        return false;
    }
    if (!d->binary) textOut(*d, " {\n");
    d->wlevels[size_t(d->wdepth)].valEnd = d->sink.pos();
    ++d->wdepth;
    d->wlevels[size_t(d->wdepth)] = detail::KFbxWriteLevel{};
    d->fieldOpen = false;
    return writeCheck(*d);
}

bool KFbx::FieldWriteBlockEnd() {
    if (d->failed()) return false;
    if (!d->writing || d->wdepth == 0) {
        d->setError(eInvalidData, "Write field error : no block open");
        return false;
    }
    if (d->fieldOpen) {
        d->setError(eInvalidData, "Begin Field error last field not closed");
        return false;
    }
    if (d->binary) {
        finalizeRecord(*d, d->wdepth);
        uint8_t zeros[13] = {};
        d->sink.write(zeros, 13);
        --d->wdepth;
    } else {
        --d->wdepth;
        textIndent(*d, d->wdepth);
        textOut(*d, "}");
    }
    d->fieldOpen = true;
    return writeCheck(*d);
}

bool KFbx::FieldWriteC(char v) {
    if (!needField(*d)) return false;
    if (d->binary) {
        binValue(*d, 'C', &v, 1);
    } else {
        std::string s;
        detail::asciiEncodeEntities(std::string_view(&v, 1), s);
        textValue(*d, s, false);
    }
    return writeCheck(*d);
}

template <class T>
static bool writeInt(KFbxImpl& d, uint8_t code, T v) {
    if (!needField(d)) return false;
    if (d.binary) {
        binValue(d, code, &v, sizeof v);
    } else {
        textValue(d, std::to_string(v), false);
    }
    return writeCheck(d);
}

bool KFbx::FieldWriteByte(int8_t v) { return writeInt(*d, 'Z', v); }
bool KFbx::FieldWriteUByte(uint8_t v) { return writeInt(*d, 'Z', v); }
bool KFbx::FieldWriteShort(int16_t v) { return writeInt(*d, 'Y', v); }
bool KFbx::FieldWriteUShort(uint16_t v) { return writeInt(*d, 'Y', v); }
bool KFbx::FieldWriteI(int32_t v) { return writeInt(*d, 'I', v); }
bool KFbx::FieldWriteU(uint32_t v) { return writeInt(*d, 'I', v); }
bool KFbx::FieldWriteLL(int64_t v) { return writeInt(*d, 'L', v); }
bool KFbx::FieldWriteULL(uint64_t v) { return writeInt(*d, 'L', v); }

bool KFbx::FieldWriteF(float v) {
    if (!needField(*d)) return false;
    if (d->binary) {
        binValue(*d, 'F', &v, 4);
    } else {
        std::string s;
        detail::formatFloat(v, s);
        textValue(*d, s, false);
    }
    return writeCheck(*d);
}

bool KFbx::FieldWriteD(double v) {
    if (!needField(*d)) return false;
    if (d->binary) {
        binValue(*d, 'D', &v, 8);
    } else {
        std::string s;
        detail::formatDouble(v, 0, s);
        textValue(*d, s, false);
    }
    return writeCheck(*d);
}

bool KFbx::FieldWriteDn(const double* v, int n) {
    if (!needField(*d)) return false;
    if (!v && n > 0) {
        d->setError(eInvalidData, "Write field error : NULL value");
        return false;
    }
    for (int i = 0; i < n; ++i)
        if (!FieldWriteD(v[i])) return false;
    return true;
}

bool KFbx::FieldWriteS(const char* v) {
    if (!needField(*d)) return false;
    if (!v) {
        d->setError(eInvalidData, "Write field error : NULL value");
        return false;
    }
    return FieldWriteS(std::string_view(v));
}

bool KFbx::FieldWriteS(std::string_view v) {
    if (!needField(*d)) return false;
    if (d->binary) {
        if (v.size() > 0x7FFFFFFFu) {
            d->setError(eInvalidData, "Write field error : string too long");
            return false;
        }
        size_t k = v.find("::");
        std::string s;
        if (k != std::string_view::npos) {
            s.reserve(v.size());
            s.append(v.substr(k + 2));
            s.push_back('\0');
            s.push_back('\1');
            s.append(v.substr(0, k));
            v = s;
        }
        uint32_t n = uint32_t(v.size());
        d->sink.put('S');
        put32(*d, n);
        d->sink.write(v.data(), v.size());
        detail::KFbxWriteLevel& w = d->wlevels[size_t(d->wdepth)];
        ++w.valueCount;
        w.valueLen += 5 + v.size();
    } else {
        std::string s = "\"";
        detail::asciiEncodeEntities(v, s);
        s += '"';
        textValue(*d, s, true);
    }
    return writeCheck(*d);
}

static bool writeRaw(KFbx& f, KFbxImpl& d, const void* data, size_t size, bool piece) {
    (void)f;
    if (!needField(d)) return false;
    if (!data && size > 0) {
        d.setError(KFbx::eInvalidData, "Write Field Error : NULL pointer received");
        return false;
    }
    size_t limit = d.binary ? size_t(2147483647) : (piece ? SIZE_MAX : (d.fbx7 ? 2688 : 762));
    if (size > limit) {
        d.setError(KFbx::eInvalidData, "Raw data size too large for current file mode");
        return false;
    }
    if (d.binary) {
        d.sink.put('R');
        put32(d, uint32_t(size));
        if (size) d.sink.write(data, size);
        detail::KFbxWriteLevel& w = d.wlevels[size_t(d.wdepth)];
        ++w.valueCount;
        w.valueLen += 5 + size;
    } else {
        std::string s = "\"" + detail::base64Encode(static_cast<const uint8_t*>(data), size) + "\"";
        if (d.valuesInRecord > 0) textOut(d, ",\n ");
        textOut(d, s);
        d.column = 1 + int(s.size());
        ++d.valuesInRecord;
    }
    return writeCheck(d);
}

bool KFbx::FieldWriteR(const void* data, size_t size) { return writeRaw(*this, *d, data, size, false); }
bool KFbx::FieldWriteRPiece(const void* data, size_t size) { return writeRaw(*this, *d, data, size, true); }

bool KFbx::FieldWriteT(int64_t ticks) {
    if (!needField(*d)) return false;
    int v = d->sections.empty() ? d->version : d->sections.back().version;
    if (v > 2000) return FieldWriteLL(ticks);
    return FieldWriteD(double(ticks) / double(kTicksPerSecond));
}

// ---- arrays ------------------------------------------------------------------

namespace {

// Element kinds for array writing: binary code, size, and text form.
struct ArrayKind {
    uint8_t code;
    int size;
    char text;  // 'b','c','i','u','l','f','d'
};

// Appends the integer of type T stored (unaligned) at p.
template <class T>
void appendInteger(const uint8_t* p, std::string& out) {
    T v;
    std::memcpy(&v, p, sizeof v);
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, size_t(r.ptr - buf));
}

void formatElement(const uint8_t* p, char text, std::string& out) {
    switch (text) {
        case 'b':
            out += (*p != 0) ? '1' : '0';
            return;
        case 'c':
            return appendInteger<uint8_t>(p, out);
        case 'i':
            return appendInteger<int32_t>(p, out);
        case 'u':
            return appendInteger<uint32_t>(p, out);
        case 'l':
            return appendInteger<int64_t>(p, out);
        case 'f': {
            float v;
            std::memcpy(&v, p, 4);
            detail::formatFloat(v, out);
            return;
        }
        default: {
            double v;
            std::memcpy(&v, p, 8);
            detail::formatDouble(v, 0, out);
            return;
        }
    }
}

}  // namespace

static bool deflateArray(KFbxImpl& d, const uint8_t* packed, size_t n, uint64_t& written) {
    uint64_t before = d.sink.pos();
#if defined(FBX_HAVE_LIBDEFLATE)
    if (!d.deflater || d.deflaterLevel != d.compressLevel) {
        if (d.deflater) libdeflate_free_compressor(static_cast<libdeflate_compressor*>(d.deflater));
        d.deflater = libdeflate_alloc_compressor(d.compressLevel);
        d.deflaterLevel = d.compressLevel;
    }
    if (d.deflater) {
        auto* c = static_cast<libdeflate_compressor*>(d.deflater);
        // Into a reused buffer of the worst-case size (only the pages the output
        // reaches are ever touched), then onto the file: the file's own buffer grows
        // by the compressed size, not by the worst case.
        const size_t bound = libdeflate_zlib_compress_bound(c, n);
        uint8_t* to = d.deflateBuffer.Get(bound);
        const size_t got = to ? libdeflate_zlib_compress(c, packed, n, to, bound) : 0;
        if (got == 0) {
            d.setError(KFbx::eWriteError, "Error writing compressed array data");
            return false;
        }
        d.sink.write(to, got);
        written = got;
        // As the threads' buffers: a large one is not kept holding a copy.
        if (d.deflateBuffer.size() > kReusedPackBytes) d.deflateBuffer.release();
        return true;
    }
#endif
    z_stream zs{};
    if (deflateInit(&zs, d.compressLevel) != Z_OK) {
        d.setError(KFbx::eWriteError, "Unable to initialize array compressor");
        return false;
    }
    uint8_t chunk[65536];
    zs.next_in = const_cast<Bytef*>(packed);
    size_t left = n;
    int r;
    do {
        uInt take = uInt(std::min<size_t>(left, 1u << 30));
        zs.avail_in = take;
        left -= take;
        int flushMode = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = chunk;
            zs.avail_out = sizeof chunk;
            r = deflate(&zs, flushMode);
            if (r == Z_STREAM_ERROR) {
                deflateEnd(&zs);
                d.setError(KFbx::eWriteError, "Error writing compressed array data");
                return false;
            }
            d.sink.write(chunk, sizeof chunk - zs.avail_out);
        } while (zs.avail_out == 0);
    } while (left > 0 || r != Z_STREAM_END);
    deflateEnd(&zs);
    written = d.sink.pos() - before;
    return true;
}

#if defined(FBX_HAVE_LIBDEFLATE)
static void runDeflateJob(detail::KFbxDeflateJob* j) {
    // Packed and deflated a piece at a time, by this thread and its helpers.
    uint8_t* out = j->out.data();
    const size_t cap = j->out.size();
    size_t at = 0;
    if (!j->pieceWorker) j->pieceWorker = detail::MakeDeflatePieceWorker();
    const bool ok = j->pieceWorker &&
                    detail::DeflatePieces(j->src, j->count, j->itemBytes, j->step, j->level, j->workers,
                                          [&](const uint8_t* p, size_t n) {
                                              if (n > cap - at) return false;
                                              std::memcpy(out + at, p, n);
                                              at += n;
                                              return true;
                                          },
                                          j->pieceWorker.get(), j->helpersBusy, j->fill ? &j->fill : nullptr);
    j->got = ok ? at : 0;
    j->fill = nullptr;  // what it holds goes with the array
    if (j->held) {
        // The packed copy (or the values taken over) is done with: freed now,
        // not when the compressed bytes join the file, so that the next array
        // waiting for room can be packed.
        if (j->owned.empty()) j->in.release();
        j->owned = std::vector<int32_t>();
        j->heldBy->release(j->held);
        j->held = 0;
    }
    j->done.store(true, std::memory_order_release);
}

// Before an array is handed over (and before its header is written, as
// filling every gap turns positions into file positions): finished jobs join
// the output, keeping the buffered tail short, and a full window waits for its
// oldest. False on failure.
static bool makeRoomForDeflate(KFbxImpl& d) {
    while (!d.inflight.empty() && d.inflight.front()->done.load(std::memory_order_acquire))
        if (!d.completeOldest()) return false;
    while (!d.inflight.empty() && int(d.inflight.size()) >= d.threadsInUse())
        if (!d.completeOldest()) return false;
    return true;
}

// Hands one array to a worker thread and leaves a gap for its bytes after the
// header already written (stored length 0 until the gap fills). False when no
// worker could be set up: the caller deflates it itself.
static bool submitDeflate(KFbxImpl& d, const uint8_t* src, uint64_t count, uint64_t itemBytes, uint64_t step,
                          uint64_t lenAt, std::vector<int32_t>* owned, detail::KFbxRawBuffer* ownedRaw,
                          const detail::PieceFill* filler) {
    std::unique_ptr<detail::KFbxDeflateJob> j;
    if (!d.idle.empty()) {
        j = std::move(d.idle.back());
        d.idle.pop_back();
    } else {
        j = std::make_unique<detail::KFbxDeflateJob>();
    }
    if (!j->compressor || j->level != d.compressLevel) {
        if (j->compressor) libdeflate_free_compressor(static_cast<libdeflate_compressor*>(j->compressor));
        j->compressor = libdeflate_alloc_compressor(d.compressLevel);
        j->level = d.compressLevel;
    }
    const uint64_t total = count * itemBytes;
    const bool takenOver = owned || ownedRaw;
    // Pieces pack strided items themselves, a piece at a time; items made on
    // request are made by the threads.
    const bool inPlace = d.arrayDataKept || takenOver || filler;
    // Bytes this array holds besides the caller's: a packed copy waits for room
    // under the limit; values taken over exist already and are only counted.
    const uint64_t held = inPlace ? (takenOver ? total : 0) : total;
    if (held) d.heldBytes.acquire(held, inPlace ? 0 : d.heldLimit);
    const size_t bound = j->compressor ? detail::DeflatePiecesBound(j->compressor, count, itemBytes) : 0;
    const bool ok = bound && j->out.Get(bound) && (inPlace || j->in.Get(size_t(total)));
    if (!ok) {
        if (held) d.heldBytes.release(held);
        d.idle.push_back(std::move(j));
        return false;
    }
    j->heldBy = &d.heldBytes;
    j->held = held;
    j->fill = filler ? *filler : detail::PieceFill();
    if (filler) {
        j->src = nullptr;
        j->step = itemBytes;
    } else if (owned && inPlace) {
        j->owned = std::move(*owned);
        j->src = reinterpret_cast<const uint8_t*>(j->owned.data());
        j->step = step;
    } else if (ownedRaw && inPlace) {
        // Freed by the thread with its packed copies (`in`).
        j->in = std::move(*ownedRaw);
        j->src = j->in.data();
        j->step = step;
    } else if (d.arrayDataKept) {
        j->src = src;
        j->step = step;
    } else {
        // The caller's data may change once this call returns: a packed copy.
        uint8_t* to = j->in.data();
        const uint8_t* p = src;
        for (uint64_t i = 0; i < count; ++i, to += itemBytes, p += step)
            std::memcpy(to, p, size_t(itemBytes));
        j->src = j->in.data();
        j->step = itemBytes;
    }
    j->count = count;
    j->itemBytes = itemBytes;
    j->workers = d.threadsInUse();
    j->helpersBusy = &d.pieceHelpersBusy;
    j->got = 0;
    j->done.store(false, std::memory_order_relaxed);
    d.sink.gaps.push_back(detail::KFbxSink::Gap{d.sink.pos(), lenAt, 0, 0});
    try {
        j->thread = std::thread(runDeflateJob, j.get());
    } catch (...) {
        // No thread to be had: deflate it here; the gap fills as usual.
        runDeflateJob(j.get());
    }
    d.inflight.push_back(std::move(j));
    return true;
}
#endif

// An array from `data` (items `stride` bytes apart), or made by `filler`
// (binary files only: FieldWriteArrayFilledI makes the values whole for text).
static bool writeArray(KFbxImpl& d, int count, const void* data, int perItem, int stride, char code, ArrayKind k,
                       std::vector<int32_t>* owned = nullptr, detail::KFbxRawBuffer* ownedRaw = nullptr,
                       const detail::PieceFill* filler = nullptr) {
    if (!needField(d)) return false;
    if (count < 0) {
        d.setError(KFbx::eInvalidData, "Write Array Count : negative count");
        return false;
    }
    if (count > 0 && !data && !filler) {
        d.setError(KFbx::eInvalidData, "Write Field Error : NULL pointer received");
        return false;
    }
    if (!d.fbx7) {
        d.setError(KFbx::eInvalidData,
                   "Write field error : Arrays are not supported in FBX files versions prior to 7.0");
        return false;
    }
    if (perItem < 1 || k.size < 1) {
        d.setError(KFbx::eInvalidData, "Write Array Error : Size must be at least one.");
        return false;
    }
    uint64_t itemBytes = uint64_t(perItem) * uint64_t(k.size);
    uint64_t total = uint64_t(count) * itemBytes;
    if (total > kMaxArrayBytes) {
        d.setError(KFbx::eInvalidData, "Write Array Error : Attempt to write too many entries in the array.");
        return false;
    }
    if (stride < 0) {
        d.setError(KFbx::eInvalidData, "Write Array Error : negative stride");
        return false;
    }
    uint64_t step = stride == 0 ? itemBytes : uint64_t(stride);
    bool packed = !filler && step == itemBytes;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    uint64_t elements = uint64_t(count) * uint64_t(perItem);
    if (elements > 0xFFFFFFFFull) {
        d.setError(KFbx::eInvalidData, "Write Array Error : Attempt to write too many entries in the array.");
        return false;
    }

    if (!d.binary) {
        std::string s = "*" + std::to_string(elements);
        textValue(d, s, false);
        textOut(d, " {\n");
        textIndent(d, d.wdepth + 1);
        textOut(d, "a: ");
        std::string text;
        text.reserve(size_t(std::min<uint64_t>(total * 3, 1u << 20)));
        size_t run = 0;
        uint64_t idx = 0;
        for (int i = 0; i < count; ++i) {
            const uint8_t* item = src + uint64_t(i) * step;
            for (int j = 0; j < perItem; ++j, ++idx) {
                if (idx > 0) {
                    text += ',';
                    ++run;
                    if (run > 2048) {
                        text += '\n';
                        run = 0;
                    }
                }
                size_t before = text.size();
                formatElement(item + size_t(j) * size_t(k.size), k.text, text);
                run += text.size() - before;
            }
            if (text.size() >= (1u << 20)) {
                textOut(d, text);
                text.clear();
            }
        }
        textOut(d, text);
        textOut(d, "\n");
        textIndent(d, d.wdepth);
        textOut(d, "} ");
        d.column = d.wdepth * 4 + 2;
        return writeCheck(d);
    }

    bool deflated = d.compress && total >= uint64_t(std::max(d.compressMin, 0)) && total >= 1024;
#if defined(FBX_HAVE_LIBDEFLATE)
    // Bytes written behind an open gap wait in memory: past 16 MB of them (large
    // arrays not deflated), the gaps are filled first.
    while (d.sink.open() && d.sink.waiting() >= (size_t(16) << 20) && !d.inflight.empty())
        if (!d.completeOldest()) return false;
    const bool threaded = deflated && total >= uint64_t(d.compressThreadMin) && d.threadsInUse() > 1;
    if (threaded && !makeRoomForDeflate(d)) return false;
    // Arrays of more than one libdeflate call are deflated in pieces, each
    // packed on its own (no packed copy of a strided array) and compressed a
    // few kilobytes at a time, which libdeflate does faster; so are arrays made
    // on request, each piece made where it is packed, and every array the
    // threads take. A single call's stream is the one deflating it whole
    // gives, so the file's bytes do not depend on the thread count.
    const bool pieced = deflated && (filler || threaded || total > detail::kDeflateCallBytes);
#else
    const bool pieced = false;
#endif
    uint8_t tcode = code ? uint8_t(code) : k.code;
    d.sink.put(tcode);
    uint64_t hdrPos = d.sink.pos();
    uint64_t storedLen = total;  // the length the header holds
#if defined(FBX_HAVE_LIBDEFLATE)
    if (threaded) {
        storedLen = 0;
        uint32_t hdr[3] = {uint32_t(elements), 1u, 0u};
        d.sink.write(hdr, 12);
        if (submitDeflate(d, src, uint64_t(count), itemBytes, step, hdrPos + 8, owned, ownedRaw, filler)) {
            // The values' length gets the compressed size when the gap fills.
            detail::KFbxWriteLevel& w = d.wlevels[size_t(d.wdepth)];
            ++w.valueCount;
            w.valueLen += 13;
            return writeCheck(d);
        }
        // Deflated here after all: the header written above takes the size below.
    } else
#endif
    {
        uint32_t hdr[3] = {uint32_t(elements), deflated ? 1u : 0u, uint32_t(total)};
        d.sink.write(hdr, 12);
    }
    uint64_t written = 0;
    // Strided items are packed first: the whole array for the compressor (which takes
    // it in one piece) when it is small, pieces of 64 KB for plain output (large
    // arrays to deflate pack their own pieces). The packing buffers are not
    // zero-filled: every byte is copied over.
    auto pack = [&](uint8_t* to, int first, int n) {
        if (filler) return (*filler)(uint64_t(first), uint64_t(n), to);
        const uint8_t* from = src + uint64_t(first) * step;
        for (int i = 0; i < n; ++i, to += itemBytes, from += step) std::memcpy(to, from, size_t(itemBytes));
    };
    const uint8_t* packedData = src;
    const bool gathered = !packed && count > 0 && deflated && !pieced;
    if (gathered) {
        // Counted with the deflating threads' copies: a large one waits for room.
        d.heldBytes.acquire(total, total >= uint64_t(d.compressThreadMin) ? d.heldLimit : 0);
        uint8_t* gather = d.packBuffer.Get(size_t(total));
        if (!gather) {
            d.heldBytes.release(total);
            d.setError(KFbx::eWriteError, "Out of memory packing an array for compression");
            return false;
        }
        pack(gather, 0, count);
        packedData = gather;
    }
#if defined(FBX_HAVE_LIBDEFLATE)
    if (pieced) {
        if (!d.pieceWorker) d.pieceWorker = detail::MakeDeflatePieceWorker();
        const bool ok = d.pieceWorker &&
                        detail::DeflatePieces(src, uint64_t(count), itemBytes, step, d.compressLevel,
                                              d.threadsInUse(),
                                              [&](const uint8_t* p, size_t n) {
                                                  d.sink.write(p, n);
                                                  written += n;
                                                  return true;
                                              },
                                              d.pieceWorker.get(), &d.pieceHelpersBusy, filler);
        if (!ok) {
            d.setError(KFbx::eWriteError, "Error writing compressed array data");
            return false;
        }
    } else
#endif
    if (deflated) {
        const bool ok = deflateArray(d, packedData, size_t(total), written);
        if (gathered) {
            // A large packed copy is freed at once; a small one is kept for the next.
            if (d.packBuffer.size() > kReusedPackBytes) d.packBuffer.release();
            d.heldBytes.release(total);
        }
        if (!ok) return false;
    } else if (packed) {
        if (total) d.sink.write(src, size_t(total));
        written = total;
    } else {
        // In memory the whole array's room is made at once, as one piece would
        // make it: growing piece by piece doubles the buffer (and its first-touch
        // page faults and copies) more often.
        if (!d.sink.file) d.sink.room(size_t(total));
        const int perPiece = int(std::max<uint64_t>(1, (uint64_t(64) << 10) / itemBytes));
        std::unique_ptr<uint8_t[]> piece(new uint8_t[size_t(uint64_t(perPiece) * itemBytes)]);
        for (int i = 0; i < count; i += perPiece) {
            const int n = std::min(perPiece, count - i);
            pack(piece.get(), i, n);
            d.sink.write(piece.get(), size_t(uint64_t(n) * itemBytes));
        }
        written = total;
    }
    if (written != storedLen) {
        uint32_t len = uint32_t(written);
        if (d.sink.known(hdrPos + 8)) {
            d.sink.patch(d.sink.real(hdrPos + 8), &len, 4);
        } else {
            // Behind an open gap: the bytes are still in the buffer, after the
            // gaps already filled.
            std::memcpy(d.sink.buf.data() + (hdrPos + 8 + d.sink.filledBytes - d.sink.base), &len, 4);
        }
    }
    detail::KFbxWriteLevel& w = d.wlevels[size_t(d.wdepth)];
    ++w.valueCount;
    w.valueLen += 13 + written;
    return writeCheck(d);
}

bool KFbx::FieldWriteArrayB(int count, const bool* data, int perItem, int stride, char code) {
    static_assert(sizeof(bool) == 1, "bool arrays are written as bytes");
    return writeArray(*d, count, data, perItem, stride, code, ArrayKind{'b', 1, 'b'});
}
bool KFbx::FieldWriteArrayC(int count, const uint8_t* data, int perItem, int stride, char code) {
    return writeArray(*d, count, data, perItem, stride, code, ArrayKind{'c', 1, 'c'});
}
bool KFbx::FieldWriteArrayI(int count, const int32_t* data, int perItem, int stride, char code) {
    return writeArray(*d, count, data, perItem, stride, code, ArrayKind{'i', 4, 'i'});
}
bool KFbx::FieldWriteArrayI(std::vector<int32_t>&& values) {
    if (values.size() > size_t(INT32_MAX)) {
        d->setError(eInvalidData, "Write Array Error : Attempt to write too many entries in the array.");
        return false;
    }
    const bool ok = writeArray(*d, int(values.size()), values.data(), 1, 0, 0, ArrayKind{'i', 4, 'i'}, &values);
    values.clear();
    values.shrink_to_fit();
    return ok;
}
int32_t* KFbx::FieldWriteArrayPlaceI(int count) {
    d->placed.release();
    d->placedOpen = false;
    if (count < 0 || uint64_t(count) * 4 > kMaxArrayBytes) {
        d->setError(eInvalidData, "Write Array Error : Attempt to write too many entries in the array.");
        return nullptr;
    }
    uint8_t* room = d->placed.Get(size_t(count) * 4);
    if (!room) {
        d->setError(eWriteError, "Out of memory making room for an array");
        return nullptr;
    }
    d->placedCount = uint64_t(count);
    d->placedOpen = true;
    return reinterpret_cast<int32_t*>(room);
}
bool KFbx::FieldWriteArrayPlacedI() {
    if (!d->placedOpen) {
        d->setError(eInvalidData, "Write Array Error : no array placed");
        return false;
    }
    d->placedOpen = false;
    const bool ok = writeArray(*d, int(d->placedCount), d->placed.data(), 1, 0, 0, ArrayKind{'i', 4, 'i'}, nullptr,
                               &d->placed);
    d->placed.release();  // unless a thread took it over
    return ok;
}
bool KFbx::FieldWriteArrayFilledI(int count, const FillI& fill) {
    if (!fill) {
        d->setError(eInvalidData, "Write Field Error : NULL pointer received");
        return false;
    }
    if (count < 0 || uint64_t(count) * 4 > kMaxArrayBytes) {
        d->setError(eInvalidData, "Write Array Error : Attempt to write too many entries in the array.");
        return false;
    }
    // Binary output takes the values a piece at a time (stored as they are,
    // or deflated in pieces); text output has them made whole first, in room
    // the record layer takes over.
    if (d->binary && d->fbx7 && count > 0) {
        const detail::PieceFill filler = [fill](uint64_t first, uint64_t n, uint8_t* to) {
            fill(first, n, reinterpret_cast<int32_t*>(to));
        };
        return writeArray(*d, count, nullptr, 1, 0, 0, ArrayKind{'i', 4, 'i'}, nullptr, nullptr, &filler);
    }
    int32_t* room = FieldWriteArrayPlaceI(count);
    if (!room) return false;
    if (count > 0) fill(0, uint64_t(count), room);
    return FieldWriteArrayPlacedI();
}
bool KFbx::FieldWriteArrayU(int count, const uint32_t* data, int perItem, int stride, char code) {
    return writeArray(*d, count, data, perItem, stride, code, ArrayKind{'i', 4, 'u'});
}
bool KFbx::FieldWriteArrayLL(int count, const int64_t* data, int perItem, int stride, char code) {
    return writeArray(*d, count, data, perItem, stride, code, ArrayKind{'l', 8, 'l'});
}
bool KFbx::FieldWriteArrayF(int count, const float* data, int perItem, int stride, char code) {
    return writeArray(*d, count, data, perItem, stride, code, ArrayKind{'f', 4, 'f'});
}
bool KFbx::FieldWriteArrayD(int count, const double* data, int perItem, int stride, char code) {
    return writeArray(*d, count, data, perItem, stride, code, ArrayKind{'d', 8, 'd'});
}

// ---- write field with value ------------------------------------------------

#define KFBX_WRITE_NAMED(call)              \
    if (!FieldWriteBegin(name)) return false; \
    if (!(call)) return false;              \
    return FieldWriteEnd();

bool KFbx::FieldWriteI(const char* name, int32_t v) { KFBX_WRITE_NAMED(FieldWriteI(v)) }
bool KFbx::FieldWriteB(const char* name, bool v) { KFBX_WRITE_NAMED(FieldWriteI(v ? 1 : 0)) }
bool KFbx::FieldWriteC(const char* name, char v) { KFBX_WRITE_NAMED(FieldWriteC(v)) }
bool KFbx::FieldWriteLL(const char* name, int64_t v) { KFBX_WRITE_NAMED(FieldWriteLL(v)) }
bool KFbx::FieldWriteD(const char* name, double v) { KFBX_WRITE_NAMED(FieldWriteD(v)) }
bool KFbx::FieldWriteDn(const char* name, const double* v, int n) { KFBX_WRITE_NAMED(FieldWriteDn(v, n)) }
bool KFbx::FieldWriteS(const char* name, const char* v) { KFBX_WRITE_NAMED(FieldWriteS(v)) }
bool KFbx::FieldWriteT(const char* name, int64_t ticks) { KFBX_WRITE_NAMED(FieldWriteT(ticks)) }
bool KFbx::FieldWriteTS(const char* name, int64_t start, int64_t stop) {
    KFBX_WRITE_NAMED(FieldWriteT(start) && FieldWriteT(stop))
}
#undef KFBX_WRITE_NAMED

bool KFbx::WriteComment(const char* text) {
    if (d->failed()) return false;
    if (!d->writing || !d->headerWritten) {
        d->setError(eFileNotOpened, "File not opened");
        return false;
    }
    if (d->binary) return true;
    textIndent(*d, d->wdepth);
    if (text && *text) {
        textOut(*d, ";");
        textOut(*d, text);
    }
    textOut(*d, "\n");
    return writeCheck(*d);
}

// ---- header ------------------------------------------------------------------

bool KFbx::ProjectWriteHeader(KFbxFileHeaderInfo* info) {
    if (d->failed()) return false;
    if (!d->writing || d->headerWritten) {
        d->setError(eFileNotOpened, "File not opened");
        return false;
    }
    if (!d->memOut) {
        // Write to a temporary file beside the target; it replaces the target
        // only when the file is closed successfully.
        // The name is created exclusively ("x"), so a file or link already
        // standing under it is never written through; another name is tried.
        static std::atomic<int> counter{0};
        // A write killed earlier left its temporary file here: clear those first.
        KFbxRemoveStaleTemporaries(d->targetPath);
        for (int attempt = 0; attempt < 16 && !d->sink.file; ++attempt) {
            d->tmpPath = d->targetPath + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
            d->sink.file = std::fopen(d->tmpPath.c_str(), "wbx");
            if (!d->sink.file && errno != EEXIST) break;
        }
        if (!d->sink.file) {
            d->tmpPath.clear();
            d->setError(eFileNotCreated, "Unable to create file " + d->fullPath);
            return false;
        }
    }
    d->headerWritten = true;
    if (d->binary) {
        uint8_t hdr[27];
        std::memcpy(hdr, kBinaryMagic, 21);
        hdr[21] = 0x1A;
        hdr[22] = 0;
        uint32_t v = uint32_t(d->version < 6000 ? 3000 : d->version);
        std::memcpy(hdr + 23, &v, 4);
        d->sink.write(hdr, 27);
    } else {
        std::string first = " FBX " + std::to_string(d->version / 1000) + "." +
                            std::to_string((d->version % 1000) / 100) + "." + std::to_string(d->version % 100) +
                            " project file";
        WriteComment(first.c_str());
        WriteComment(" Written by the Koru FBX plug-in.");
        WriteComment(" This file holds a scene in the FBX text encoding.");
        WriteComment(" ----------------------------------------------------");
        WriteComment("");
    }
    const KFbxTimeStamp& t = d->ctime;
    FieldWriteBegin("FBXHeaderExtension");
    FieldWriteBlockBegin();
    FieldWriteI("FBXHeaderVersion", 1003);
    FieldWriteI("FBXVersion", d->version);
    if (d->binary) FieldWriteI("EncryptionType", 0);
    if (info && info->mCameraResolutionPresent && !info->mCameraResolutionMode.empty()) {
        FieldWriteBegin("CurrentCameraResolution");
        FieldWriteBlockBegin();
        FieldWriteS("CameraName", info->mCameraName.c_str());
        FieldWriteS("CameraResolutionMode", info->mCameraResolutionMode.c_str());
        FieldWriteD("CameraResolutionW", info->mCameraResolutionW);
        FieldWriteD("CameraResolutionH", info->mCameraResolutionH);
        FieldWriteBlockEnd();
        FieldWriteEnd();
    }
    FieldWriteBegin("CreationTimeStamp");
    FieldWriteBlockBegin();
    FieldWriteI("Version", 1000);
    FieldWriteI("Year", t.year);
    FieldWriteI("Month", t.month);
    FieldWriteI("Day", t.day);
    FieldWriteI("Hour", t.hour);
    FieldWriteI("Minute", t.minute);
    FieldWriteI("Second", t.second);
    FieldWriteI("Millisecond", t.millisecond);
    FieldWriteBlockEnd();
    FieldWriteEnd();
    FieldWriteS("Creator", kCreatorText);
    if (d->ioPlugin) {
        FieldWriteBegin("OtherFlags");
        FieldWriteBlockBegin();
        FieldWriteI("FlagPLE", info && info->mPLE ? 1 : 0);
        FieldWriteI("FlagIOPlugin", 1);
        FieldWriteBlockEnd();
        FieldWriteEnd();
    }
    if (info && !d->failed() && !info->WriteExtendedHeaderInformation(*this) && !d->failed())
        d->setError(eInvalidData, "Write field error : header information refused");
    FieldWriteBlockEnd();
    FieldWriteEnd();
    d->sections.push_back(detail::KFbxSection{d->sink.pos(), d->version});
    d->currentSection = 0;
    if (d->binary) {
        std::string ct = formatCreationTime(t);
        uint8_t digits[16], id[16];
        identityDigits(ct, digits);
        identityMix(id, kIdentityFixed, digits);
        FieldWriteBegin("FileId");
        FieldWriteR(id, 16);
        FieldWriteEnd();
        FieldWriteS("CreationTime", ct.c_str());
        FieldWriteS("Creator", (std::string(kCreatorText) + kCreatorBuild).c_str());
    }
    return writeCheck(*d);
}

// ---- close -------------------------------------------------------------------

static bool finishWrite(KFbxImpl& d) {
    if (!d.headerWritten) return !d.failed();
    while (!d.inflight.empty())
        if (!d.completeOldest()) break;
    if (!d.failed() && (d.fieldOpen || d.wdepth != 0))
        d.setError(KFbx::eInvalidData, "Write field error : file closed inside an open field or block");
    if (!d.failed() && d.binary) {
        finalizeRecord(d, 0);
        uint8_t zeros[144] = {};
        d.sink.write(zeros, 13);
        // Footer code, padding to a 16-byte boundary, footer block, signature.
        std::string ct = formatCreationTime(d.ctime);
        uint8_t digits[16], a[16], b[16], c[16];
        identityDigits(ct, digits);
        identityMix(a, kIdentityFixed, digits);
        identityMix(b, a, kIdentityKey);
        identityMix(c, b, digits);
        d.sink.write(c, 16);
        size_t pad = 16 - size_t(d.sink.pos() % 16);
        d.sink.write(zeros, pad);
        uint8_t block[128] = {};
        uint32_t dist = 0;  // one section, starting the file
        uint32_t ver = uint32_t(d.version);
        std::memcpy(block, &dist, 4);
        std::memcpy(block + 4, &ver, 4);
        d.sink.write(block, 128);
        d.sink.write(kFooterSignature, 16);
    }
    if (d.sink.file) {
        d.sink.flush();
        if (std::fflush(d.sink.file) != 0) d.sink.fail();
        if (std::fclose(d.sink.file) != 0) d.sink.fail();
        d.sink.file = nullptr;
    }
    writeCheck(d);
    if (d.failed()) {
        if (!d.tmpPath.empty()) std::remove(d.tmpPath.c_str());
        d.tmpPath.clear();
        return false;
    }
    if (d.memOut) {
        *d.memOut = std::move(d.sink.buf);
        d.sink.buf = {};
        return true;
    }
    // The new file takes the place of the old one: keep its permissions, so
    // that a private file does not become readable by others on saving.
    struct stat old;
    if (::stat(d.targetPath.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::chmod(d.tmpPath.c_str(), old.st_mode & 07777);
    if (std::rename(d.tmpPath.c_str(), d.targetPath.c_str()) != 0) {
        std::remove(d.tmpPath.c_str());
        d.tmpPath.clear();
        d.setError(KFbx::eFileNotCreated, "Unable to create file " + d.fullPath);
        return false;
    }
    d.tmpPath.clear();
    return true;
}

bool KFbx::ProjectClose() {
    if (!d->writing) {
        resetState(*d);
        return true;
    }
    bool ok = finishWrite(*d);
    // A failed write keeps its error so that the caller can report it.
    int code = d->errorCode;
    std::string text = d->errorText;
    resetState(*d);
    d->ctimeSet = false;
    if (!ok) {
        d->errorCode = code;
        d->errorText = text;
    }
    return ok;
}

}  // namespace fbx
