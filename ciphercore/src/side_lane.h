#pragma once
// A second thread beside the calling one, for the stages of a chunk pipeline that must not hold up
// the cipher: reading, the digest and writing. The caller posts jobs, which run one after another
// in the order posted, and waits for a job (and all before it) when it needs its result. The
// buffers the jobs work on are the caller's: a few fixed ones, reused in turn, so that memory stays
// the same for any file size.
//
// With one processor the lane runs each job inline as it is posted: the same order and the same
// results, only serial, so nothing waits for a thread that cannot run.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tarvos::ciphercore {

// The size of one batch the pipeline stages hand each other, and how many batches are in flight.
inline constexpr size_t kBatchSize = size_t(1) << 20;
inline constexpr size_t kBatchSlots = 4;

// The batch buffers a transfer of `length` bytes needs: whole batches for large data; for less,
// the data rounded up to whole chunks of `chunk` bytes, with room for one byte more so that the
// read that meets the end is already a short one. A small file then costs a few KiB of buffers
// rather than kBatchSlots fresh MiB to allocate, fault in and zero.
inline constexpr size_t BatchSizeFor(uint64_t length, size_t chunk) {
    if (length >= kBatchSize) return kBatchSize;
    const size_t rounded = (size_t(length) / chunk + 1) * chunk;
    return rounded < kBatchSize ? rounded : kBatchSize;
}

class SideLane {
public:
    using Ticket = uint64_t;

    // Threaded when this process may run on more than one processor (and a thread can be had).
    SideLane();
    explicit SideLane(bool threaded);
    SideLane(const SideLane&) = delete;
    SideLane& operator=(const SideLane&) = delete;
    // Drops the jobs not yet started and waits for the one running.
    ~SideLane();

    // Queues a job; its ticket names it for Await. Once a job has failed, later ones are skipped.
    Ticket Post(std::function<void()> job);
    // Waits until the job and all posted before it have run; rethrows the first failure among
    // them (a failure of a later job waits for the Await that reaches it).
    void Await(Ticket ticket);
    // Waits for every job posted so far.
    void AwaitAll() { Await(posted_); }
    bool threaded() const { return thread_.joinable(); }

private:
    void Run();
    void Execute(std::function<void()>& job, Ticket ticket);

    std::mutex mutex_;
    std::condition_variable posted_cv_;
    std::condition_variable finished_cv_;
    std::deque<std::function<void()>> jobs_;
    Ticket posted_ = 0;
    Ticket finished_ = 0;
    Ticket failedAt_ = 0;  // 0 while no job has failed
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::thread thread_;  // last, so that it starts after everything it uses
};

}  // namespace tarvos::ciphercore
