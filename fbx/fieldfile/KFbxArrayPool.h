#pragma once
// Worker threads that decode large arrays of a binary read (inflate, or copy,
// straight into the memory the reader placed them in) while the reading
// thread goes on with the records after them. Internal to the field file.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fbx::detail {

// Inflates the zlib stream [src, src + srcLen) into exactly dstLen bytes at
// dst. `decompressor` is the calling thread's decoder, made on first use and
// released with FreeDecompressor.
bool InflateExact(void*& decompressor, const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstLen);
void FreeDecompressor(void* decompressor);

// Tells the system that the whole pages inside [p, p + n), part of a
// read-only file mapping, are no longer needed: they leave the process's
// resident memory, and reading them again brings them back from the file
// cache. Used once a large array's stored bytes have been decoded, so a read
// holds the document's arrays, not the document plus the whole file.
void DropMappedPages(const uint8_t* p, size_t n);

struct KFbxArrayJob {
    // Work of another kind (a piece of a text array): when set, it is run
    // instead of the decoding below, and its result is `ok`.
    std::function<bool()> work;
    const uint8_t* src = nullptr;  // the stored bytes (inside the file's bytes)
    size_t srcLen = 0;
    uint8_t* dst = nullptr;  // placed memory of exactly dstLen bytes
    size_t dstLen = 0;
    bool compressed = true;  // inflated, else copied
    bool dropSource = false; // src lies in a file mapping: drop its pages once decoded
    uint64_t offset = 0;     // file offset of the value, for messages
    // Runs on the decoding thread once the elements are in place.
    std::function<void()> placed;
    // Runs on the reading thread, when the job is handed back, after a failure.
    std::function<void()> failed;
    bool ok = false;
    bool finishFailed = false;  // decoded, but `placed` did not complete
};

class KFbxArrayPool {
public:
    // Starts `workers` threads (fewer when the system refuses more).
    explicit KFbxArrayPool(int workers);
    // Finishes what is queued, then stops the threads.
    ~KFbxArrayPool();
    KFbxArrayPool(const KFbxArrayPool&) = delete;
    KFbxArrayPool& operator=(const KFbxArrayPool&) = delete;

    int Workers() const { return int(mThreads.size()); }
    void Submit(KFbxArrayJob job);
    // Waits until every job submitted so far is done, running queued ones on
    // the calling thread meanwhile (with its `decompressor`), and hands them
    // back in the order they were submitted.
    std::vector<KFbxArrayJob> Drain(void*& decompressor);

private:
    void Run();
    static void Execute(KFbxArrayJob& job, void*& decompressor);

    std::mutex mMutex;
    std::condition_variable mWork, mDone;
    std::deque<KFbxArrayJob> mJobs;  // submission order; references stay valid while jobs are added
    std::deque<size_t> mQueue;       // indices into mJobs not yet taken
    size_t mUnfinished = 0;
    bool mStop = false;
    std::vector<std::thread> mThreads;
};

}  // namespace fbx::detail
