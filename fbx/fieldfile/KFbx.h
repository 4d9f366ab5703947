#pragma once
// KFbx: the field file. Turns an FBX file (binary or ASCII) into a tree of
// named records with ordered typed values and optional nested blocks, and
// writes such a tree back out. It knows records, values and blocks only, never
// document objects.
//
// Reading keeps the whole file in one retained buffer. A record's values are
// byte ranges into that buffer; strings are decoded on request; arrays are
// decoded on request straight into the caller's vector. Blocks are parsed only
// when they are entered. Every count, length and offset is checked against the
// bytes really present before it is used.
//
// Errors are sticky: the first error recorded stays until the file is closed
// or reopened; write operations do nothing once an error is set.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fbx/fieldfile/KFbxFileHeaderInfo.h"

namespace fbx {

namespace detail {
struct KFbxImpl;
}

class KFbx {
public:
    // Error codes; the message of each is in the fixed table (GetErrorText),
    // replaced by a more specific text where an operation gives one.
    enum EError {
        eNoError = -1,
        eFileCorrupted = 0,
        eFileVersionNotSupportedYet = 1,
        eFileVersionNotSupportedAnymore = 2,
        eFileNotOpened = 3,
        eFileNotCreated = 4,
        eDirectoryNotCreated = 5,
        eCrcCheckFailed = 6,
        eNonExistingSection = 7,
        eOperationCanceled = 8,
        eCountError = 9,
        eInvalidData = 10,
        eWriteError = 11,
        eReadError = 12,
        eMemoryBudgetExceeded = 13,
    };

    // Ticks per second of time values ('L' tick counts).
    static constexpr int64_t kTicksPerSecond = 46186158000LL;
    // Deepest nesting of blocks accepted when reading.
    static constexpr int kMaxReadDepth = 256;

    KFbx();
    ~KFbx();  // closes the file
    KFbx(const KFbx&) = delete;
    KFbx& operator=(const KFbx&) = delete;

    // ---- Opening and closing ------------------------------------------------

    // Open for reading: detects the encoding and version, reads the header
    // extension into `info` (when given), finds the sections, checks the
    // version and, when `openMainSection`, opens section 0.
    bool ProjectOpen(const char* path, KFbxFileHeaderInfo* info = nullptr, bool strict = true,
                     bool checkCRC = false, bool openMainSection = true);
    // Open for reading from an already opened stream (read to its end).
    bool ProjectOpen(std::istream& stream, const char* name, KFbxFileHeaderInfo* info = nullptr,
                     bool strict = true, bool checkCRC = false, bool openMainSection = true);
    // Open for reading from bytes in memory (copied). `name` is used for
    // messages and the media folder.
    bool ProjectOpenMemory(const void* data, size_t size, const char* name,
                           KFbxFileHeaderInfo* info = nullptr, bool strict = true,
                           bool checkCRC = false, bool openMainSection = true);
    // Open for reading from the bytes another field file holds open for
    // reading, which is closed: they are neither read nor scanned again (the
    // other's mapping and ASCII block structure move over). The encoding,
    // version and header extension are taken anew, with this file's mode and
    // `info`. False with eFileNotOpened when `other` is not open for reading.
    bool ProjectOpenFrom(KFbx& other, KFbxFileHeaderInfo* info = nullptr, bool strict = true,
                         bool checkCRC = false, bool openMainSection = true);
    // Open for update: read-write access is tried first, read-only otherwise;
    // the file is then read as with ProjectOpen.
    bool ProjectOpenForUpdate(const char* path, KFbxFileHeaderInfo* info = nullptr, bool strict = true,
                              bool checkCRC = false, bool openMainSection = true);

    // Open for writing. `ioPlugin` sets "FlagIOPlugin" (the producing writer
    // is not a built-in one). A version other than 5800, 6100 or 7100 becomes
    // 7100. ".fbx" is appended unless the name ends in "fbx" or "tmp". Nothing
    // reaches the disk before ProjectWriteHeader; the data goes to a temporary
    // file in the same folder which replaces the target only when
    // ProjectClose succeeds (a failed write leaves an existing file untouched).
    bool ProjectCreate(const char* path, bool ioPlugin = false, int version = 7100, bool binary = true,
                       bool encrypted = false);
    // Same, but the file is built in memory and moved into `*out` on a
    // successful ProjectClose. The buffer grows eight times at a time, so its
    // capacity may be up to eight times the file's size; the room not written
    // is reserved address space, not memory in use (shrink_to_fit gives it back
    // at the cost of a copy).
    bool ProjectCreateMemory(std::vector<uint8_t>* out, bool ioPlugin = false, int version = 7100,
                             bool binary = true);
    // Writes the binary header or ASCII header comments, the header extension
    // (calling info->WriteExtendedHeaderInformation inside it) and, in binary
    // files, the file-identity records; marks the start of section 0.
    bool ProjectWriteHeader(KFbxFileHeaderInfo* info = nullptr);
    // Ends the open section (binary writing: top-level null record and footer),
    // closes the stream and resets every setting. Returns false when an error
    // was recorded (writing: the target file is then left untouched).
    bool ProjectClose();

    bool IsOpen() const;
    bool IsWriting() const;

    // ---- Version and encoding -----------------------------------------------

    int GetFileVersionNumber() const;  // 7100 for FBX 7.1
    bool IsBinary() const;
    bool IsByteSwapped() const;  // big-endian binary file
    bool IsEncrypted() const;
    bool IsVersion2000OrAbove() const;
    bool Is64BitRecordHeaders() const;  // binary files of version 7500 and later
    // "FBX 7 mode": allows arrays and FBX 7 file versions; on sets the ASCII
    // line limit to 256, off to 120. Off by default.
    void SetFbx7Support(bool on);
    bool GetFbx7Support() const;
    // Record-layer tools (dump, tests) may accept any version; the document
    // readers keep the check. Off by default.
    void SetAcceptAnyVersion(bool on);
    int GetAsciiLineLimit() const;

    // ---- Sections -------------------------------------------------------------

    int ProjectGetSectionCount() const;
    bool ProjectOpenSection(int index);  // false and eNonExistingSection when out of range
    int ProjectGetSectionVersion(int index) const;
    int ProjectGetCurrentSection() const;  // -1 when none

    // Creation time of the file being written (taken when created) or read
    // ("CreationTime"); tests may fix it before ProjectWriteHeader.
    struct KFbxTimeStamp {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    };
    void SetCreationTime(const KFbxTimeStamp& t);
    KFbxTimeStamp GetCreationTime() const;

    // ---- Reading records --------------------------------------------------------
    // Name lookups are case-insensitive. Records of one name are the instances
    // of one field, visited in file order.

    // Selects the field's current instance and rewinds its value cursor.
    bool FieldReadBegin(const char* name);
    bool FieldReadBegin(const char* name, int instance);
    // Advances the field's current instance.
    void FieldReadEnd();
    int FieldGetInstanceCount(const char* name);

    // Enumeration of the records of the current level in file order.
    int FieldListCount() const;
    std::string_view FieldListName(int index) const;
    int FieldListInstance(int index);  // instance index among records of its name
    bool FieldListHasBlock(int index) const;
    // Selects the record at `index` (file order) as the current instance, as
    // FieldReadBegin(name, instance) would.
    bool FieldReadBeginAt(int index);

    // Parses the block of the current instance and makes it the current level;
    // false when the instance has no block or the block is malformed (then the
    // error code is set).
    bool FieldReadBlockBegin();
    void FieldReadBlockEnd();
    int FieldReadGetDepth() const;  // 0 at a section's top level

    int FieldGetValueCount();
    int FieldGetValuesLeft();
    // Type code of the value under the cursor: 'C','Z','Y','I','L','F','D',
    // 'S','R','b','c','i','l','f','d','h' in binary files; in ASCII files 'a'
    // for an array ("*N") and 'S' otherwise; 'S' when there is none.
    char FieldReadGetType();

    // Typed reads; each advances the cursor by one value (n for the n-double
    // reads). Past the last value they yield 0 or "".
    char FieldReadC();
    std::string FieldReadS();  // class/name swap undone, entities decoded
    // Same, into `out` (its storage reused); false, with `out` empty, when the next
    // value is not a string.
    bool FieldReadS(std::string& out);
    int FieldReadI();
    bool FieldReadB();
    int64_t FieldReadLL();
    unsigned FieldReadU();
    uint64_t FieldReadULL();
    uint8_t FieldReadByte();
    int16_t FieldReadShort();
    float FieldReadF();
    double FieldReadD();
    void FieldReadDn(double* out, int n);
    void FieldRead3D(double* out) { FieldReadDn(out, 3); }
    void FieldRead4D(double* out) { FieldReadDn(out, 4); }
    // Raw bytes: pointer valid until the next read of this instance or the
    // level is left; Base64 decoded in ASCII files.
    const void* FieldReadR(size_t& size);
    int64_t FieldReadT();  // time in ticks ('L'), or seconds converted
    void FieldReadTS(int64_t& start, int64_t& stop);

    // Read with default: begin the field, read one value, end the field.
    char FieldReadC(const char* name, char def);
    std::string FieldReadS(const char* name, const char* def = "");
    int FieldReadI(const char* name, int def = 0);
    bool FieldReadB(const char* name, bool def = false);
    int64_t FieldReadLL(const char* name, int64_t def = 0);
    double FieldReadD(const char* name, double def = 0.0);
    void FieldReadDn(const char* name, double* out, const double* def, int n);
    void FieldRead3D(const char* name, double* out, const double* def) { FieldReadDn(name, out, def, 3); }
    int64_t FieldReadT(const char* name, int64_t def = 0);

    // Arrays. The value under the cursor must be an array of the expected
    // code ('b','c','i','l','f','d'; `code` overrides it) or, in ASCII files,
    // "*N" with a block holding one record "a" of N values. The elements are
    // decoded straight into `out` (resized); false and an empty `out` when
    // the value is no such array. Advances the cursor.
    bool FieldReadArray(std::vector<int32_t>& out, char code = 0);
    bool FieldReadArray(std::vector<int64_t>& out, char code = 0);
    bool FieldReadArray(std::vector<float>& out, char code = 0);
    bool FieldReadArray(std::vector<double>& out, char code = 0);
    bool FieldReadArrayBool(std::vector<uint8_t>& out, char code = 0);  // 'b'
    bool FieldReadArrayByte(std::vector<uint8_t>& out, char code = 0);  // 'c'
    // Placement forms: `place` is called once with the element count and
    // answers where that many elements go (nullptr refuses the array). Binary
    // arrays of the same element type are copied or inflated straight there,
    // and text arrays of plain numbers parsed straight there (the count is
    // that of the values the text holds), with no temporary. With read
    // threads a long text array is parsed in pieces on them before the call
    // returns. False when the value is no such array, when `place`
    // refuses, or when the elements do not decode (the placed memory may then
    // hold part of them).
    using PlaceI = int32_t* (*)(void* context, size_t count);
    using PlaceD = double* (*)(void* context, size_t count);
    // Without FBX 7 mode (older files) a plain list of values stands for the
    // array and is placed the same way.
    bool FieldReadArrayInto(PlaceI place, void* context, char code = 0);
    bool FieldReadArrayInto(PlaceD place, void* context, char code = 0);
    // Placement with finishing work, for memory that stays where it was placed
    // and that nothing else touches until WaitForArrays returns: `placed` runs
    // once the elements are in place, `failed` when they turn out not to
    // decode. With read threads (SetReadThreads), a large binary array of the
    // same element type is decoded on a worker thread after the call has
    // returned true: `placed` then runs on that thread (it may touch only the
    // placed memory), and a failure is recorded and `failed` runs on the
    // reading thread in WaitForArrays. Otherwise both run before the call
    // returns. A false return (no such array, refused, or failed at once)
    // runs neither.
    struct ArrayFinish {
        std::function<void()> placed;
        std::function<void()> failed;
    };
    bool FieldReadArrayInto(PlaceI place, void* context, char code, const ArrayFinish& finish);
    bool FieldReadArrayInto(PlaceD place, void* context, char code, const ArrayFinish& finish);
    template <class F>
    bool FieldReadArrayIntoI(F&& place, const ArrayFinish& finish, char code = 0) {
        return FieldReadArrayInto(PlaceI([](void* c, size_t n) -> int32_t* {
                                      return (*static_cast<std::remove_reference_t<F>*>(c))(n);
                                  }),
                                  &place, code, finish);
    }
    template <class F>
    bool FieldReadArrayIntoD(F&& place, const ArrayFinish& finish, char code = 0) {
        return FieldReadArrayInto(PlaceD([](void* c, size_t n) -> double* {
                                      return (*static_cast<std::remove_reference_t<F>*>(c))(n);
                                  }),
                                  &place, code, finish);
    }
    // How the caller's storage holds a double array: entries of `stride` doubles,
    // of which the file gives the first `perEntry` and the rest are `fill`. For a
    // count of values that is a whole number of entries, `place` gives room for
    // that many whole entries, and the values land either spread into them (`spread`
    // comes back true: text lists of plain numbers are parsed into place) or packed
    // at the end of that room (false: the caller spreads them). Any other count is
    // placed packed from the start, as without a layout, and `spread` is false.
    struct ArrayLayout {
        int perEntry = 1, stride = 1;
        double fill = 0.0;
    };
    bool FieldReadArrayInto(PlaceD place, void* context, char code, const ArrayLayout& layout, bool& spread);
    template <class F>
    bool FieldReadArrayIntoD(F&& place, const ArrayLayout& layout, bool& spread, char code = 0) {
        return FieldReadArrayInto(PlaceD([](void* c, size_t n) -> double* {
                                      return (*static_cast<std::remove_reference_t<F>*>(c))(n);
                                  }),
                                  &place, code, layout, spread);
    }
    // Waits until every array handed to the read threads is in place and its
    // `placed` work done. A failed one records eFileCorrupted (unless an error
    // is recorded already) and runs its `failed` work. False when any failed.
    // Closing or reopening the file waits as well.
    bool WaitForArrays();

    // Whether the value under the cursor is an array (binary array codes, or
    // "*N" in ASCII files).
    bool ValueIsArray();
    template <class F>
    bool FieldReadArrayIntoI(F&& place, char code = 0) {
        return FieldReadArrayInto(PlaceI([](void* c, size_t n) -> int32_t* {
                                      return (*static_cast<std::remove_reference_t<F>*>(c))(n);
                                  }),
                                  &place, code);
    }
    template <class F>
    bool FieldReadArrayIntoD(F&& place, char code = 0) {
        return FieldReadArrayInto(PlaceD([](void* c, size_t n) -> double* {
                                      return (*static_cast<std::remove_reference_t<F>*>(c))(n);
                                  }),
                                  &place, code);
    }
    // Pointer forms: element pointer and count; the storage belongs to the
    // instance and is replaced by its next array read. nullptr and count 0
    // when the value is no such array.
    const int32_t* FieldReadArrayI(int& count, char code = 0);
    const int64_t* FieldReadArrayLL(int& count, char code = 0);
    const float* FieldReadArrayF(int& count, char code = 0);
    const double* FieldReadArrayD(int& count, char code = 0);
    const bool* FieldReadArrayB(int& count, char code = 0);
    const uint8_t* FieldReadArrayUC(int& count, char code = 0);

    // Reads every value left in the instance as numbers (FBX 6 value lists
    // such as "Vertices: 1,2,3,..." and binary scalar lists). Appends to nothing:
    // `out` is replaced. Returns the number of values read.
    size_t FieldReadRemaining(std::vector<double>& out);
    size_t FieldReadRemaining(std::vector<int32_t>& out);

    // ASCII files: the next value token as text (entities decoded); `quoted`
    // tells a "string" from a bare word or number. False at the end of the
    // values and in binary files. Advances the cursor.
    bool FieldReadText(std::string& text, bool& quoted);
    // Element count, encoding (0 plain, 1 deflated) and stored byte length of
    // the binary array under the cursor, without reading it; ASCII "*N"
    // arrays give N, 0 and 0. False when the value is no array.
    bool FieldPeekArrayInfo(uint64_t& count, int& encoding, uint64_t& storedBytes);

    // Byte range of the current instance's value list in the file (binary) or
    // its text (ASCII); offset of the current record. For tools and messages.
    uint64_t FieldGetOffset() const;

    // ---- Writing records ----------------------------------------------------------
    // Calling order: FieldWriteBegin, values, [FieldWriteBlockBegin, child
    // fields, FieldWriteBlockEnd], FieldWriteEnd.

    bool FieldWriteBegin(const char* name);
    bool FieldWriteEnd();
    bool FieldWriteBlockBegin();
    bool FieldWriteBlockEnd();

    bool FieldWriteC(char v);
    bool FieldWriteByte(int8_t v);
    bool FieldWriteUByte(uint8_t v);
    bool FieldWriteShort(int16_t v);
    bool FieldWriteUShort(uint16_t v);
    bool FieldWriteI(int32_t v);
    bool FieldWriteU(uint32_t v);
    bool FieldWriteLL(int64_t v);
    bool FieldWriteULL(uint64_t v);
    bool FieldWriteF(float v);
    bool FieldWriteD(double v);
    bool FieldWriteDn(const double* v, int n);
    bool FieldWrite3D(const double* v) { return FieldWriteDn(v, 3); }
    bool FieldWrite4D(const double* v) { return FieldWriteDn(v, 4); }
    bool FieldWriteS(const char* v);  // null: "Write field error : NULL value"
    bool FieldWriteS(std::string_view v);
    bool FieldWriteR(const void* data, size_t size);
    // File content written in pieces (embedded media): no ASCII size limit.
    bool FieldWriteRPiece(const void* data, size_t size);
    bool FieldWriteT(int64_t ticks);

    // Arrays: `count` items of `perItem` elements, `stride` bytes between
    // items (0 = packed); `code` replaces the default type code.
    bool FieldWriteArrayB(int count, const bool* data, int perItem = 1, int stride = 0, char code = 0);
    bool FieldWriteArrayC(int count, const uint8_t* data, int perItem = 1, int stride = 0, char code = 0);
    bool FieldWriteArrayI(int count, const int32_t* data, int perItem = 1, int stride = 0, char code = 0);
    // The same, taking the values over: a worker thread deflates them in place
    // (no copy) and frees them when done. `values` is left empty.
    bool FieldWriteArrayI(std::vector<int32_t>&& values);
    // Room for `count` values that the caller fills and then writes with
    // FieldWriteArrayPlacedI, which takes them over as above; the memory goes
    // back to the system as soon as they are deflated (or written). The room
    // is the instance's until then; placing again drops it. Null (the error
    // set) for a negative or too large count or when memory is refused.
    int32_t* FieldWriteArrayPlaceI(int count);
    bool FieldWriteArrayPlacedI();
    // Values the caller makes on request: `fill(first, n, to)` writes values
    // first .. first + n - 1 at `to`. Binary output takes them a piece at a
    // time where it can (no copy of the whole array), from the deflating
    // threads too, several ranges at once, until the next
    // FieldWriteFlushArrays() or ProjectClose(): what `fill` reads must stay
    // valid and unchanged until then, as with SetArrayDataKept. Other output
    // has them made whole once, during the call. `fill` must not throw.
    using FillI = std::function<void(uint64_t first, uint64_t n, int32_t* to)>;
    bool FieldWriteArrayFilledI(int count, const FillI& fill);
    bool FieldWriteArrayU(int count, const uint32_t* data, int perItem = 1, int stride = 0, char code = 0);
    bool FieldWriteArrayLL(int count, const int64_t* data, int perItem = 1, int stride = 0, char code = 0);
    bool FieldWriteArrayF(int count, const float* data, int perItem = 1, int stride = 0, char code = 0);
    bool FieldWriteArrayD(int count, const double* data, int perItem = 1, int stride = 0, char code = 0);

    // Write field with one value: begin field, the value(s), end field.
    bool FieldWriteI(const char* name, int32_t v);
    bool FieldWriteB(const char* name, bool v);  // 'I' 0 or 1
    bool FieldWriteC(const char* name, char v);
    bool FieldWriteLL(const char* name, int64_t v);
    bool FieldWriteD(const char* name, double v);
    bool FieldWriteDn(const char* name, const double* v, int n);
    bool FieldWrite3D(const char* name, const double* v) { return FieldWriteDn(name, v, 3); }
    bool FieldWriteS(const char* name, const char* v);
    bool FieldWriteT(const char* name, int64_t ticks);
    bool FieldWriteTS(const char* name, int64_t start, int64_t stop);

    // ASCII only (ignored in binary files): indentation, ";" and the text.
    bool WriteComment(const char* text);

    // ---- Settings -----------------------------------------------------------------

    void SetCompressArrays(bool on);
    bool GetCompressArrays() const;
    void SetCompressMinimumSize(int bytes);  // default 1024
    int GetCompressMinimumSize() const;
    void SetCompressLevel(int level);  // 0..9, others ignored; default 3
    int GetCompressLevel() const;
    // Threads deflating large arrays (binary output): 1 deflates each array on
    // the caller's thread as it is written; more deflate that many arrays at
    // once while the caller writes on, each array on its own as before, so the
    // file's bytes are the same whatever the count. 0 (the default) takes the
    // machine's hardware threads, at most 8. At most that many arrays wait at
    // once: each holds its compressed bytes (and its packed values, unless the
    // data is kept, below) until its turn comes to join the file.
    void SetCompressThreads(int threads);
    int GetCompressThreads() const;  // the count in use (never 0)
    // Arrays of at least this many bytes (default 128 KB) go to the threads;
    // smaller ones are deflated as they are written.
    void SetCompressThreadMinimumSize(int bytes);
    int GetCompressThreadMinimumSize() const;
    // A promise by the caller: while set, the data passed to FieldWriteArray*
    // stays valid and unchanged until the next FieldWriteFlushArrays() or
    // ProjectClose() (clearing the flag does not end it for arrays already
    // passed), so that the deflating threads read it in place instead of from
    // a copy. Off by default and after each close.
    void SetArrayDataKept(bool kept);
    // Bytes the deflating may hold at once besides the caller's own arrays:
    // packed copies of strided items (and of data not kept) and values taken
    // over. Strided arrays of more than 16 KB packed, and every array the
    // threads take, are packed a piece at a time from the caller's data and
    // hold no copy, unless the data is not kept and threads deflate it. A
    // large array (of the thread minimum size or more) whose packed copy does
    // not fit waits until arrays being deflated are done with theirs; one
    // larger than the limit waits until none is held and goes alone. Values
    // taken over are counted but never wait: they exist already.
    // Each copy is freed as soon as its array is deflated. Default 256 MB;
    // 0: no limit. The file's bytes are the same whatever the limit. A lower
    // limit lowers the peak memory of writing several large strided arrays at
    // the cost of deflating fewer of them at once.
    void SetCompressHeldLimit(uint64_t bytes);
    uint64_t GetCompressHeldLimit() const;
    // The most bytes so held at once since the file was created.
    uint64_t GetCompressHeldPeak() const;
    // Waits for the arrays being deflated and puts them in their place in the
    // output; false when one failed (the error is set).
    bool FieldWriteFlushArrays();

    // ---- Read threads -------------------------------------------------------------------

    // Threads that decode the large compressed (or plain) arrays of a binary
    // read, the reading thread included: 1 (the default) decodes everything on
    // the reading thread; n > 1 adds n - 1 workers that inflate binary arrays
    // read with finishing work (FieldReadArrayInto with ArrayFinish) while the
    // records after them are read, and that parse the pieces of a long text
    // array beside the reading thread (the read returns once all are done).
    // 0 or less means DefaultReadThreads. What is read, and every error and
    // warning, is the same whatever the count.
    void SetReadThreads(int threads);
    int GetReadThreads() const;
    // The smaller of 4 and the processor count (at least 1).
    static int DefaultReadThreads();
    // Arrays handed to the read threads since the file was opened.
    uint64_t GetThreadedArrayCount() const;

    // ---- Memory budget --------------------------------------------------------------

    // The most memory the arrays of one read may take, in bytes; 0 (the
    // default) means DefaultMemoryBudget of the open file's size. Each array is
    // checked from its declared count before anything is allocated for it and
    // counts twice its decoded size (its values and the document's copy of
    // them); an array past the budget fails the read with
    // eMemoryBudgetExceeded, naming the array and the sizes. The count starts
    // again at each open.
    void SetMemoryBudget(uint64_t bytes);
    uint64_t GetMemoryBudget() const;         // the budget in force (the default computed)
    uint64_t GetMemoryCharged() const;        // what the arrays read so far counted
    // The larger of 4 GiB and 64 times the file's size: any real file reads on
    // a desktop, while a small file that inflates to gigabytes does not.
    static uint64_t DefaultMemoryBudget(uint64_t fileSize);

    // ---- Errors -------------------------------------------------------------------

    int GetLastErrorCode() const;            // -1 when there is none
    const char* GetLastErrorString() const;  // "" when there is none
    static const char* GetErrorText(int code);

    // Repairs made while reading, which did not fail it: an ASCII array whose
    // count differs from its number of values (the values present are kept).
    // At most 100 texts are kept; GetWarningsDropped counts the rest.
    const std::vector<std::string>& GetWarnings() const;
    size_t GetWarningsDropped() const;
    // ASCII: true when the file ends inside a block or a string; those close
    // at the end of the file, so that what is there can be read.
    // GetTruncatedOffset is the offset of the outermost one left open.
    bool IsTruncated() const;
    uint64_t GetTruncatedOffset() const;

    // ---- Paths and media ------------------------------------------------------------

    const std::string& GetFullPath() const;
    // Folder for embedded media: the path with its extension replaced by ".fbm"
    // and a "/" added; created on request ("Unable to create directory %s").
    std::string GetMediaDirectory(bool create = false);
    // Writes the raw values of the current instance (concatenated) to a file in
    // the media folder. `fileName` comes from the file: it is reduced to a plain
    // name (no folders, "..", absolute paths or drive letters). On success
    // `outPath` receives the written path.
    bool FieldReadEmbeddedFile(const char* fileName, std::string& outPath, const char* mediaDir = nullptr);

private:
    std::unique_ptr<detail::KFbxImpl> d;
};

}  // namespace fbx
