#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

// A task of the application's thread pool. The body runs on a worker; whatever
// it throws ends the task, is logged and stays in its handle.
//
// Tasks are started on the user-interface thread. Every task started is
// recorded until it has finished, so that the program can wait for all of them
// before the windows and the data module they hand their steps to are freed.
class BackgroundTask : public std::enable_shared_from_this<BackgroundTask> {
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
    // Once the program has stopped starting tasks the body never runs: `refused`
    // runs instead, on the user-interface thread after the caller has returned,
    // and the handle is finished once it has. So does a poll still waiting for
    // a thread when the program stops.
    static std::shared_ptr<BackgroundTask> start(std::function<void()> body, Kind kind = Call,
                                                 std::function<void()> refused = {});

    // The tasks started and not yet dropped, oldest first. Finished ones are
    // dropped here and at every start, so the list cannot grow without bound.
    static const QList<std::shared_ptr<BackgroundTask>> &started();
    static bool anyRunning();
    // From now on start() runs nothing: the program is closing.
    static void stopStarting();
    // Whether it has; asked on any thread.
    static bool isStopped();
    // Tasks start again: the stop belonged to a main window that has ended,
    // and a main window made after it starts calls of its own.
    static void startAgain();
    // Processes events until no task runs: a running task may be waiting for
    // its step on this thread, so a wait that blocked it would never end.
    static void waitForAll();

    // Hands `step` to the user-interface thread and waits until it has run there.
    // Returns false, without running it, when `context` is gone by then. An exception
    // thrown by the step is carried back and rethrown here, on the worker, so it
    // ends the task the step belongs to.
    static bool syncToUi(const QPointer<QObject> &context, const std::function<void()> &step);

private:
    void run(const std::function<void()> &body);
    // Ends the task without its body: `refused` is posted to the user-interface thread.
    void refuse(const std::function<void()> &refused);

    std::atomic<bool> m_finished{false};
    std::exception_ptr m_failure;
};

using TaskHandle = std::shared_ptr<BackgroundTask>;
