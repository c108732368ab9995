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
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    std::exception_ptr failure() const { return isFinished() ? m_failure : nullptr; }

    // Starts `body` on the tasks' own thread pool (not Qt's global one, which
    // the user-interface thread's painting needs) and returns its handle.
    static std::shared_ptr<BackgroundTask> start(std::function<void()> body);

    // Hands `step` to the user-interface thread and waits until it has run there.
    // Returns false, without running it, when `context` is gone by then. An exception
    // thrown by the step is carried back and rethrown here, on the worker, so it
    // ends the task the step belongs to.
    static bool syncToUi(const QPointer<QObject> &context, const std::function<void()> &step);

private:
    std::atomic<bool> m_finished{false};
    std::exception_ptr m_failure;
};

using TaskHandle = std::shared_ptr<BackgroundTask>;
