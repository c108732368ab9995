#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

// A task of the application's thread pool. The body runs on a worker; whatever
// it throws ends the task and stays in its handle.
class BackgroundTask {
public:
    // What a task is for. A poll repeats on its own (a window's timer starts it)
    // and may wait on the server for long; a call is something the user is
    // waiting for, and a thread is always left for it.
    enum Kind { Call, Poll };

    // The tasks wait on the network, not on the processor, so the pool is sized
    // for waiting: a fixed number of threads, however few processors there are,
    // so that one call stuck on a lock holds up nothing else.
    static constexpr int kThreads = 16;
    // Polls run on at most this many threads at once; the rest stay for calls.
    // A poll beyond it waits its turn without holding a thread.
    static constexpr int kPollThreads = 12;

    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    std::exception_ptr failure() const { return isFinished() ? m_failure : nullptr; }

    // Starts `body` on the tasks' own thread pool (not Qt's global one, which
    // the user-interface thread's painting needs) and returns its handle.
    static std::shared_ptr<BackgroundTask> start(std::function<void()> body, Kind kind = Call);

    // Hands `step` to the user-interface thread and waits until it has run there.
    // Returns false, without running it, when `context` is gone by then. An exception
    // thrown by the step is carried back and rethrown here, on the worker, so it
    // ends the task the step belongs to.
    static bool syncToUi(const QPointer<QObject> &context, const std::function<void()> &step);

private:
    void run(const std::function<void()> &body);

    std::atomic<bool> m_finished{false};
    std::exception_ptr m_failure;
};

using TaskHandle = std::shared_ptr<BackgroundTask>;
