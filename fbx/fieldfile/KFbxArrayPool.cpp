/*
 * Runs array decoding jobs on worker threads. Submit stores a job and queues its index; a worker
 * in Run, or the thread calling Drain, takes the index and runs the job through Execute, which
 * leaves the outcome in the job itself. Drain returns once nothing is unfinished and hands back
 * the jobs in submission order. One mutex guards the jobs, queue, counter and stop flag, and is
 * released while a job executes. Each thread keeps its own decompressor.
 */
#include "fbx/fieldfile/KFbxArrayPool.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#if defined(FBX_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

namespace fbx::detail {

// Succeeds only when the stream ends after producing exactly dstLen bytes. The decompressor is
// created on first use and kept for later calls, so one must not be shared between threads and
// ends with FreeDecompressor. If it can't be allocated, zlib does the work.
bool InflateExact(void*& decompressor, const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstLen) {
#if defined(FBX_HAVE_LIBDEFLATE)
    if (!decompressor) decompressor = libdeflate_alloc_decompressor();
    if (decompressor) {
        size_t actual = 0;
        auto r = libdeflate_zlib_decompress(static_cast<libdeflate_decompressor*>(decompressor), src, srcLen, dst,
                                            dstLen, &actual);
        return r == LIBDEFLATE_SUCCESS && actual == dstLen;
    }
#endif
    (void)decompressor;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(src);
    zs.next_out = dst;
    size_t inLeft = srcLen, outLeft = dstLen;
    int r = Z_OK;
    while (r == Z_OK) {
        // zlib's counters are 32-bit, so each turn offers at most 1 GiB: 1.5 GiB of input goes in
        // as 1 GiB, then 0.5 GiB.
        uInt ci = uInt(std::min<size_t>(inLeft, 1u << 30));
        uInt co = uInt(std::min<size_t>(outLeft, 1u << 30));
        zs.avail_in = ci;
        zs.avail_out = co;
        r = inflate(&zs, Z_FINISH);
        inLeft -= ci - zs.avail_in;
        outLeft -= co - zs.avail_out;
        // Z_FINISH reports Z_BUF_ERROR when a window runs out before the stream ends; with input
        // and room both left, that only means another turn.
        if (r == Z_BUF_ERROR && (inLeft > 0 && outLeft > 0)) r = Z_OK;
        if (r == Z_OK && ci == zs.avail_in && co == zs.avail_out) break;
    }
    const bool ok = (r == Z_STREAM_END) && outLeft == 0;
    inflateEnd(&zs);
    return ok;
}

void FreeDecompressor(void* decompressor) {
#if defined(FBX_HAVE_LIBDEFLATE)
    if (decompressor) libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(decompressor));
#else
    (void)decompressor;
#endif
}

KFbxArrayPool::KFbxArrayPool(int workers) {
    for (int i = 0; i < workers; ++i) {
        try {
            mThreads.emplace_back([this] { Run(); });
        } catch (const std::system_error&) {
            break;  // the threads made so far do the work
        }
    }
}

// Workers leave only when the queue is empty, so they finish queued jobs before the join. Without
// workers, queued jobs are dropped unrun.
KFbxArrayPool::~KFbxArrayPool() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mWork.notify_all();
    for (std::thread& t : mThreads) t.join();
}

void DropMappedPages(const uint8_t* p, size_t n) {
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    if (!p || page == 0) return;
    // Rounds inward to whole pages, sparing neighbouring data: with 4096-byte pages, p = 5000 and
    // n = 10000 drop only 8192 to 12288.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void KFbxArrayPool::Execute(KFbxArrayJob& job, void*& decompressor) {
    if (job.work) {
        try {
            job.ok = job.work();
        } catch (...) {
            job.ok = false;
        }
        return;
    }
    if (job.compressed) {
        job.ok = InflateExact(decompressor, job.src, job.srcLen, job.dst, job.dstLen);
    } else {
        std::memcpy(job.dst, job.src, job.dstLen);
        job.ok = true;
    }
    if (job.dropSource) DropMappedPages(job.src, job.srcLen);
    if (job.ok && job.placed) {
        try {
            job.placed();
        } catch (...) {
            job.ok = false;
            // Tells a throwing finish step from data that didn't decode.
            job.finishFailed = true;
        }
    }
}

void KFbxArrayPool::Submit(KFbxArrayJob job) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mJobs.push_back(std::move(job));
        mQueue.push_back(mJobs.size() - 1);
        ++mUnfinished;
    }
    mWork.notify_one();
}

void KFbxArrayPool::Run() {
    void* decompressor = nullptr;
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWork.wait(lock, [this] { return mStop || !mQueue.empty(); });
        if (mQueue.empty()) break;  // stopping, nothing left
        // Used after unlocking, so mJobs must keep element references valid while Submit appends.
        KFbxArrayJob& job = mJobs[mQueue.front()];
        mQueue.pop_front();
        lock.unlock();
        Execute(job, decompressor);
        lock.lock();
        if (--mUnfinished == 0) mDone.notify_all();
    }
    lock.unlock();
    FreeDecompressor(decompressor);
}

std::vector<KFbxArrayJob> KFbxArrayPool::Drain(void*& decompressor) {
    std::unique_lock<std::mutex> lock(mMutex);
    // The caller helps with queued jobs, so they complete even if no worker thread could be
    // started.
    while (mUnfinished > 0) {
        if (!mQueue.empty()) {
            KFbxArrayJob& job = mJobs[mQueue.front()];
            mQueue.pop_front();
            lock.unlock();
            Execute(job, decompressor);
            lock.lock();
            --mUnfinished;
            continue;
        }
        mDone.wait(lock, [this] { return mUnfinished == 0 || !mQueue.empty(); });
    }
    std::vector<KFbxArrayJob> done(std::make_move_iterator(mJobs.begin()), std::make_move_iterator(mJobs.end()));
    // Queue entries are indices into mJobs, so clearing must wait until none remain.
    mJobs.clear();
    return done;
}

}  // namespace fbx::detail
