/*
 * Runs posted jobs one at a time in posting order, on one worker thread or, without one, inline in
 * Post. Tickets number posted jobs from 1. The worker numbers each job it takes finished_ + 1,
 * which equals its posting ticket because jobs leave the queue in the order they were pushed and
 * only one thread runs them. Execute records the first failure and skips every later job. Await
 * waits on finished_cv_ and rethrows that failure. All counters are shared under mutex_.
 */
#include "side_lane.h"

#include <system_error>

#include "platform/system_info.h"

namespace tarvos::ciphercore {

SideLane::SideLane() : SideLane(platform::ProcessorsAvailable() > 1) {}

SideLane::SideLane(bool threaded) {
    if (!threaded) return;
    try {
        // Started in the constructor body, after every member it uses has been initialised.
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had (a process or memory limit): the jobs run inline instead.
    }
}

SideLane::~SideLane() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Under the lock, Run sees stopping_ at its next wake and returns instead of taking
        // another job. A job already running finishes before join returns.
        jobs_.clear();
    }
    posted_cv_.notify_one();
    thread_.join();
}

SideLane::Ticket SideLane::Post(std::function<void()> job) {
    if (!thread_.joinable()) {
        // Inline: the job has finished before Post returns, so an Await on its ticket returns at
        // once.
        const Ticket ticket = ++posted_;
        Execute(job, ticket);
        return ticket;
    }
    Ticket ticket = 0;
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // The ticket is taken under the same lock as the push, so queue order and ticket order
        // agree.
        ticket = ++posted_;
    }
    posted_cv_.notify_one();
    return ticket;
}

void SideLane::Await(Ticket ticket) {
    std::unique_lock lock(mutex_);
    // For example, with three jobs posted and job 2 failing: Await(1) returns normally, while
    // Await(2) and Await(3) rethrow job 2's exception. Job 3 was skipped, but it still counts as
    // finished.
    finished_cv_.wait(lock, [&] { return finished_ >= ticket; });
    if (failedAt_ != 0 && failedAt_ <= ticket) std::rethrow_exception(failure_);
}

void SideLane::Execute(std::function<void()>& job, Ticket ticket) {
    std::exception_ptr failure;
    bool skip = false;
    {
        const std::lock_guard lock(mutex_);
        // Only the skip decision is taken under the lock. The job itself runs unlocked, so Post
        // and Await are not held up meanwhile.
        skip = failedAt_ != 0;
    }
    if (!skip) {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    {
        const std::lock_guard lock(mutex_);
        if (failure && failedAt_ == 0) {
            failedAt_ = ticket;
            failure_ = failure;
        }
        // Advanced for skipped and failed jobs too, so every waiter wakes.
        finished_ = ticket;
    }
    finished_cv_.notify_all();
}

void SideLane::Run() {
    for (;;) {
        std::function<void()> job;
        Ticket ticket = 0;
        {
            std::unique_lock lock(mutex_);
            posted_cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ticket = finished_ + 1;
        }
        Execute(job, ticket);
        // Destroys the job and whatever it captured before the thread goes back to waiting.
        job = nullptr;
    }
}

}  // namespace tarvos::ciphercore
