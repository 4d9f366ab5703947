#pragma once
#include <cerrno>
// Internal state of the field file, shared by the binary and ASCII codecs.
// Not installed for users: include only from fbx/io/KFbx*.cpp.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxDeflatePieces.h"

namespace fbx::detail {

class KFbxArrayPool;

// One record of a parsed level. Offsets are absolute positions in the file
// buffer. Binary: [valBegin, valEnd) are the value bytes, [blkBegin, blkEnd)
// the child records. ASCII: [valBegin, valEnd) is the value text and
// [blkBegin, blkEnd) the text between the braces.
struct KFbxRec {
    uint64_t off = 0;
    uint64_t name = 0;
    uint32_t nameLen = 0;
    uint32_t field = 0;     // index into KFbxLevel::fields (after indexing)
    uint64_t valueCount = 0;  // ASCII: UINT64_MAX until counted
    uint64_t valBegin = 0, valEnd = 0;
    uint64_t blkBegin = 0, blkEnd = 0;
    bool hasBlock = false;
    uint32_t instance = 0;  // index among records of the same name
};

struct KFbxField {
    uint32_t first = 0;  // into KFbxLevel::order
    uint32_t count = 0;
    uint32_t current = 0;
    uint32_t nameLen = 0;  // the name of its first record
    uint64_t name = 0;
};

struct KFbxLevel {
    std::vector<KFbxRec> recs;
    std::vector<uint32_t> order;  // record indices grouped by field, in file order within each
    std::vector<KFbxField> fields;  // sorted by name (ignoring case) when `sorted`, else by first record
    bool indexed = false;
    bool sorted = false;
    int cur = -1;  // current record
    // value cursor of the current record
    uint64_t valIndex = 0;
    uint64_t valPos = 0;
    // scratch for pointer-form arrays, raw bytes and strings
    std::vector<uint8_t> scratch;
    std::vector<uint8_t> rawScratch;

    void clear() {
        recs.clear();
        order.clear();
        fields.clear();
        indexed = false;
        sorted = false;
        cur = -1;
        valIndex = valPos = 0;
    }
};

// Output: a growing buffer flushed to a FILE in large pieces. Patches of
// positions still in the buffer are made in memory, older ones by seeking.
struct KFbxSink {
    std::FILE* file = nullptr;
    std::vector<uint8_t> buf;
    uint64_t base = 0;  // bytes already flushed to the file
    bool failed = false;
    int failedErrno = 0;  // errno of the first failed write
    void fail() {
        if (!failed) failedErrno = errno;
        failed = true;
    }

    // Arrays deflated by worker threads leave an open place ("gap") in the
    // output until their bytes are ready; the bytes written after it wait in
    // the buffer, and the gaps are filled in order. pos() counts the bytes
    // written so far and not the open gaps; real() turns such a position into
    // its place in the file once every gap at or before it is filled (a gap at
    // exactly that position counts as before it).
    struct Gap {
        uint64_t at = 0;      // position (as pos() counts) of the gap
        uint64_t lenAt = 0;   // position of the array header's stored-length field
        uint64_t before = 0;  // bytes of the filled gaps before this one
        uint64_t size = 0;    // bytes, once filled
    };
    std::vector<Gap> gaps;
    size_t filled = 0;         // gaps[0, filled) hold their bytes
    uint64_t filledBytes = 0;  // their total size

    uint64_t pos() const { return base + buf.size() - filledBytes; }
    bool open() const { return filled < gaps.size(); }
    // True when every gap at or before position v is filled.
    bool known(uint64_t v) const { return !open() || gaps[filled].at > v; }
    uint64_t real(uint64_t v) const;  // requires known(v)
    // Bytes buffered behind the oldest open gap (0 when none is open).
    size_t waiting() const {
        return open() ? buf.size() - size_t(gaps[filled].at + filledBytes - base) : 0;
    }
    // Puts n bytes into the oldest open gap, and its size into its array header.
    void fill(const uint8_t* p, size_t n);
    void write(const void* p, size_t n);
    void put(uint8_t c) {
        if (buf.size() == buf.capacity()) room(1);
        buf.push_back(c);
    }
    void room(size_t n);  // makes room for n more bytes in the buffer
    void patch(uint64_t at, const void* p, size_t n);  // at: a file position
    void flush();
};

// Bytes of values held for deflating besides the caller's own arrays: packed
// copies of strided (or not kept) items and values taken over. The writer
// counts an array in before it makes or keeps such bytes, waiting while they
// do not fit under the limit; whoever frees them (a deflating thread, or the
// writer for an array deflated in line) counts them out.
struct KFbxHeldBytes {
    std::mutex m;
    std::condition_variable cv;
    uint64_t held = 0;  // bytes counted in and not yet out
    uint64_t peak = 0;  // the most held at once since the count was reset
    // Waits until n more bytes fit under `limit` (0: no limit), or until
    // nothing is held (an array larger than the limit goes alone); counts them.
    void acquire(uint64_t n, uint64_t limit) {
        std::unique_lock<std::mutex> lock(m);
        if (limit) cv.wait(lock, [&] { return held == 0 || held + n <= limit; });
        held += n;
        peak = std::max(peak, held);
    }
    void release(uint64_t n) {
        {
            std::lock_guard<std::mutex> lock(m);
            held -= n;
        }
        cv.notify_all();
    }
    // No thread may hold bytes (every job is joined).
    void reset() {
        std::lock_guard<std::mutex> lock(m);
        held = peak = 0;
    }
    uint64_t peakSeen() {
        std::lock_guard<std::mutex> lock(m);
        return peak;
    }
};

// A reused, never zero-filled buffer of array writing (every byte used is
// written first). Large ones are mapped from the system and unmapped when
// freed, so that their pages go back at once instead of staying with the
// allocator (which keeps a freed block of some megabytes resident when it lies
// at the top of its heap).
struct KFbxRawBuffer {
    KFbxRawBuffer() = default;
    KFbxRawBuffer(const KFbxRawBuffer&) = delete;
    KFbxRawBuffer& operator=(const KFbxRawBuffer&) = delete;
    KFbxRawBuffer(KFbxRawBuffer&& o) noexcept { swap(o); }
    KFbxRawBuffer& operator=(KFbxRawBuffer&& o) noexcept {
        if (this != &o) {
            release();
            swap(o);
        }
        return *this;
    }
    ~KFbxRawBuffer() { release(); }
    // At least n bytes (the old content is not kept); null when refused.
    uint8_t* Get(size_t n);
    void release();
    uint8_t* data() const { return mem; }
    size_t size() const { return cap; }

private:
    void swap(KFbxRawBuffer& o) noexcept {
        std::swap(mem, o.mem);
        std::swap(cap, o.cap);
        std::swap(mapped, o.mapped);
    }
    uint8_t* mem = nullptr;
    size_t cap = 0;
    bool mapped = false;
};

// One array deflated by a worker thread: its items (read in place, or from
// `in`), the compressed bytes, and the thread.
struct KFbxDeflateJob {
    using Buffer = KFbxRawBuffer;
    const uint8_t* src = nullptr;  // items, itemBytes each, step bytes apart
    uint64_t count = 0, itemBytes = 0, step = 0;
    Buffer in, out;
    std::vector<int32_t> owned;  // values taken over from the caller
    // The bytes of `in` or `owned` counted in `heldBy`; the thread frees them
    // and counts them out as soon as its deflating is done.
    KFbxHeldBytes* heldBy = nullptr;
    uint64_t held = 0;
    size_t got = 0;  // compressed size; 0: failed
    // Deflated in pieces by up to `workers` threads: strided items are packed a
    // piece at a time, not as a whole.
    PieceFill fill;  // makes the items (src is null then)
    int workers = 1;
    std::atomic<int>* helpersBusy = nullptr;  // the writer's count of piece helpers
    DeflatePieceWorkerPtr pieceWorker;  // the job thread's, kept with the job
    void* compressor = nullptr;
    int level = -1;
    std::thread thread;
    std::atomic<bool> done{false};
    ~KFbxDeflateJob();
};

// A record header whose end or value length depends on a gap not yet filled,
// written when it is.
struct KFbxPendingHeader {
    uint64_t at = 0, end = 0, valStart = 0, valEnd = 0;
    uint32_t valueCount = 0;
    uint64_t valueLen = 0;  // bytes of the values, the open gaps left out
};

// The retained file bytes. Unlike a vector it does not zero memory that is
// about to be overwritten by the file's contents.
struct KFbxBuffer {
    std::unique_ptr<uint8_t[]> mem;
    size_t len = 0, cap = 0;
    // A read-only mapping of a whole file, used instead of `mem` when set.
    const uint8_t* mapped = nullptr;

    KFbxBuffer() = default;
    KFbxBuffer(const KFbxBuffer&) = delete;
    KFbxBuffer& operator=(const KFbxBuffer&) = delete;
    ~KFbxBuffer() { clear(); }

    const uint8_t* data() const { return mapped ? mapped : mem.get(); }
    uint8_t* writable() { return mem.get(); }  // owned bytes only (never a mapping)
    size_t size() const { return len; }
    uint8_t operator[](size_t i) const { return data()[i]; }
    void clear();
    // Maps `n` bytes of the open file `fd` (n > 0); false when the system refuses.
    bool mapFile(int fd, size_t n);
    // Grows to n bytes; new bytes are left uninitialised. Throws bad_alloc.
    void resizeUninit(size_t n) {
        if (mapped) clear();
        if (n > cap) {
            size_t c = std::max(n, cap + cap / 2);
            std::unique_ptr<uint8_t[]> m(new uint8_t[c]);
            if (len) std::memcpy(m.get(), mem.get(), len);
            mem = std::move(m);
            cap = c;
        }
        len = n;
    }
    // Takes the bytes (owned or mapped) of `o`, which is left empty.
    void takeFrom(KFbxBuffer& o) {
        clear();
        mem = std::move(o.mem);
        mapped = o.mapped;
        len = o.len;
        cap = o.cap;
        o.mapped = nullptr;
        o.len = o.cap = 0;
    }
    void append(const void* p, size_t n) {
        size_t old = len;
        resizeUninit(len + n);
        if (n) std::memcpy(mem.get() + old, p, n);
    }
};

struct KFbxSection {
    uint64_t start = 0;
    int version = 0;
    bool depthChecked = false;  // its nesting was found within bounds (binary files)
};

struct KFbxWriteLevel {
    int64_t recStart = -1;
    uint32_t valueCount = 0;
    uint64_t valueLen = 0;  // the values' bytes, deflated arrays still open left out
    uint64_t valStart = 0;  // position of the first value
    uint64_t valEnd = UINT64_MAX;  // position after the values once a block began
};

struct KFbxImpl {
    // ---- settings and state
    bool binary = false;
    bool swap = false;
    bool encrypted = false;
    bool wide = false;  // 64-bit record headers (binary, version >= 7500)
    int version = 7100;
    bool fbx7 = false;
    bool acceptAnyVersion = false;
    int lineLimit = 120;
    bool compress = false;
    int compressMin = 1024;
    int compressLevel = 3;
    int currentSection = -1;
    std::vector<KFbxSection> sections;
    std::string fullPath;
    int errorCode = -1;
    std::string errorText;
    KFbx::KFbxTimeStamp ctime;
    bool ctimeSet = false;

    // ---- reading
    bool reading = false;
    KFbxBuffer data;  // the whole file
    uint64_t headerEnd = 0;     // first record of section 0
    std::vector<std::unique_ptr<KFbxLevel>> levels;  // pool; [0, depth] live
    int depth = -1;                                   // index of the current level
    uint64_t topNullEnd = 0;  // end of the open section's top-level null record
    // ASCII: matched brace pairs (open position, close position), sorted by open
    std::vector<std::pair<uint64_t, uint64_t>> braces;
    void* inflater = nullptr;
    // Threads that decode large arrays (the reading thread included; 1: all on
    // it) and their pool, made at the first array handed to it.
    int readThreads = 1;
    // The layout of the double array being placed, while a layout read runs, and
    // whether its values were spread into it.
    const KFbx::ArrayLayout* layout = nullptr;
    bool spreadDone = false;
    std::unique_ptr<KFbxArrayPool> pool;
    uint64_t threadedArrays = 0;  // handed to the pool since the open
    // Waits for the arrays handed to the pool; records the first that failed
    // (eFileCorrupted) and runs the failure work of each. False when any failed.
    bool waitArrays();
    // ASCII: offset of a block or string still open where the file ends
    // (closed there); UINT64_MAX when the file is whole.
    uint64_t truncatedAt = UINT64_MAX;
    uint64_t memoryBudget = 0;   // 0: the default for the file's size
    uint64_t memoryCharged = 0;  // counted by the arrays read since the open
    // Counts an array of `bytes` decoded bytes (twice: values and the
    // document's copy); false with eMemoryBudgetExceeded past the budget.
    bool chargeArray(uint64_t count, uint64_t elementSize, std::string_view name, uint64_t offset);
    // Things read with a repair (an array whose count differs from its values).
    std::vector<std::string> warnings;
    size_t warningsDropped = 0;
    void warn(std::string text) {
        if (warnings.size() < 100) warnings.push_back(std::move(text));
        else ++warningsDropped;
    }

    // ---- writing
    bool writing = false;
    bool headerWritten = false;
    KFbxSink sink;
    std::vector<uint8_t>* memOut = nullptr;
    std::string tmpPath;
    std::string targetPath;
    bool ioPlugin = false;
    std::vector<KFbxWriteLevel> wlevels;
    int wdepth = 0;
    bool fieldOpen = false;
    std::vector<uint8_t> fieldOpenStack;  // field-open state of each outer level
    // ASCII writing
    int column = 0;
    int contIndent = 0;
    uint32_t valuesInRecord = 0;
    bool recordHasBlock = false;
    void* deflater = nullptr;
    int deflaterLevel = -1;
    DeflatePieceWorkerPtr pieceWorker;  // for arrays deflated in pieces on the writer's thread
    // Threads helping with pieces, all arrays together: at most the thread
    // count less one, besides the arrays' own threads.
    std::atomic<int> pieceHelpersBusy{0};
    // Reused, never zero-filled buffers of array writing: strided items packed for
    // the compressor, and the compressor's output before it joins the file.
    using RawBuffer = KFbxRawBuffer;
    RawBuffer packBuffer, deflateBuffer;
    // Room for values the caller fills and hands over (FieldWriteArrayPlaceI).
    RawBuffer placed;
    uint64_t placedCount = 0;
    bool placedOpen = false;
    // Deflating threads: the jobs in flight, oldest first (its gap is the
    // oldest open one), and the idle ones kept for their buffers.
    int compressThreads = 0;  // 0: the default
    int compressThreadMin = 128 << 10;  // arrays of this many bytes and more go to the threads
    bool arrayDataKept = false;
    uint64_t heldLimit = uint64_t(256) << 20;  // see SetCompressHeldLimit
    KFbxHeldBytes heldBytes;
    std::vector<std::unique_ptr<KFbxDeflateJob>> inflight, idle;
    std::vector<KFbxPendingHeader> pendingHeaders;
    size_t pendingDone = 0;  // pendingHeaders[0, pendingDone) are written
    int threadsInUse() const;
    // Waits for the oldest job and puts its bytes in place; false on failure.
    bool completeOldest();
    // Waits for every job without using its bytes (a failed or abandoned write).
    void abandonJobs();

    ~KFbxImpl();

    // ---- errors
    void setError(int code, std::string msg);
    bool failed() const { return errorCode != -1; }

    // ---- levels
    KFbxLevel* level() { return depth >= 0 ? levels[depth].get() : nullptr; }
    KFbxLevel* pushLevel();
    void popLevel() {
        if (depth >= 0) levels[depth--]->clear();
    }
    KFbxRec* curRec() {
        KFbxLevel* l = level();
        return (l && l->cur >= 0) ? &l->recs[l->cur] : nullptr;
    }
    void indexLevel(KFbxLevel& l);
    int findField(KFbxLevel& l, std::string_view name);
    std::string_view recName(const KFbxRec& r) const {
        return std::string_view(reinterpret_cast<const char*>(data.data()) + r.name, r.nameLen);
    }
    std::string_view fieldName(const KFbxField& f) const {
        return std::string_view(reinterpret_cast<const char*>(data.data()) + f.name, f.nameLen);
    }
    // Whether `name` is the field's name; most fields are told apart by length.
    bool fieldIs(const KFbxField& f, std::string_view name) const;
    void rewind(KFbxLevel& l);

    // ---- binary codec
    bool binParseLevel(KFbxLevel& l, uint64_t begin, uint64_t limit, bool isBlock, uint64_t ownerOff);
    // Walks the record headers of [begin, limit) and refuses blocks nested
    // deeper than the read limit, so that a section fails at open whatever
    // its reader visits. Malformed headers end the walk (they fail when read).
    bool binCheckDepth(uint64_t begin, uint64_t limit);
    bool binValueSize(uint64_t p, uint64_t end, uint64_t& size, std::string& why) const;

    // ---- ASCII codec
    bool asciiParseLevel(KFbxLevel& l, uint64_t begin, uint64_t limit, bool isBlock);
    bool asciiMatchBrace(uint64_t open, uint64_t limit, uint64_t& close);
};

// Helpers shared by the codecs.
// Record names compare without regard to ASCII case. Bytes that are equal as they stand
// (the usual case: a writer spells a name one way) are passed over without folding.
inline uint8_t ciLower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; }
inline bool ciEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && ciLower(uint8_t(a[i])) != ciLower(uint8_t(b[i]))) return false;
    return true;
}
inline int ciCompare(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const uint8_t x = ciLower(uint8_t(a[i])), y = ciLower(uint8_t(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
inline bool KFbxImpl::fieldIs(const KFbxField& f, std::string_view name) const {
    return f.nameLen == name.size() && ciEqual(fieldName(f), name);
}
std::string base64Encode(const uint8_t* p, size_t n);
void base64Decode(std::string_view text, std::vector<uint8_t>& out);  // appends
// As asciiParseValues for doubles, with value k of the list (counted from `first`)
// stored at out[(k / perEntry) * stride + k % perEntry]; the stride - perEntry
// doubles after the last value of each entry are set to `fill`.
bool asciiParseValuesSpread(const char* p, const char* e, double* out, uint64_t first, uint64_t n, int perEntry,
                            int stride, double fill);
bool asciiNextToken(const uint8_t* b, uint64_t& pos, uint64_t end, uint64_t& tb, uint64_t& te, bool& quoted);
uint64_t asciiCountTokens(const uint8_t* b, uint64_t pos, uint64_t end);
std::string asciiDecodeEntities(std::string_view s);
void asciiEncodeEntities(std::string_view s, std::string& out);
bool parseInt64(const char* p, const char* e, int64_t& v);
bool parseUInt64(const char* p, const char* e, uint64_t& v);
bool parseDouble(const char* p, const char* e, double& v);
// Numeric value lists of text arrays. The values of [p, e) are the runs of
// bytes between separators (',', blanks, line breaks). Counts them, and
// tells through `plain` (when given) whether the list holds only the bytes of
// plain decimal numbers (digits, signs, points, exponents, separators).
uint64_t asciiCountValues(const char* p, const char* e, bool* plain = nullptr);
// The start of the first value that begins at or after p in the list
// [begin, e) (e when none): where a list may be cut into pieces that read the
// same as the whole.
const char* asciiNextValueStart(const char* p, const char* begin, const char* e);
// Reads exactly n values of [p, e) into out (int32_t, int64_t, uint8_t, float,
// double); false when one is malformed or their number is not n.
template <class T>
bool asciiParseValues(const char* p, const char* e, T* out, uint64_t n);
float narrowFloat(double d);  // with the ASCII reader's flush of tiny values
void formatFloat(float v, std::string& out);                           // shortest exact text
void formatDouble(double v, int precision, std::string& out);          // "%.<p>g"; 0: shortest exact

}  // namespace fbx::detail
