#pragma once
// Where a server's calls run. The socket threads of a local server never run a call: they hand
// each one to the server's apartment as a task, which runs the call and sends its reply. Tasks
// run one at a time, in the order they were posted, on the apartment's one thread; a task that
// runs a nested event loop (a modal dialog) lets later tasks run inside it, so calls of other
// clients keep being served while the dialog is open.
//
// A Qt program implements Post with QMetaObject::invokeMethod(qApp, std::move(task),
// Qt::QueuedConnection); a dialog's exec() then serves calls in its nested loop.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tarvos::platform::com {

class Apartment {
public:
    virtual ~Apartment() = default;
    // Queues a task for the apartment's thread; callable from any thread, never blocks for long.
    virtual void Post(std::function<void()> task) = 0;
};

// The default apartment: a queue of tasks run by the thread that calls Run.
class QueueApartment final : public Apartment {
public:
    void Post(std::function<void()> task) override;

    // Runs tasks until Quit; tasks posted meanwhile and not run stay queued.
    void Run();
    // Makes Run return after the task it is running; callable from any thread and from a task.
    void Quit();
    // A nested loop for a task that waits: runs other tasks until done() holds or the time is
    // up (or Quit was called); true when done() held.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    // Runs at most one task, waiting until `until` for one; false when none came or Quit.
    bool RunOne(std::chrono::steady_clock::time_point until);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool quit_ = false;
};

}  // namespace tarvos::platform::com
