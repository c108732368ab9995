#include "BackgroundCall.h"

#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

namespace {

// A task waits for the user-interface thread whenever it hands a step over,
// while that thread's own painting may wait for Qt's global pool, where the
// raster engine fills in parallel. Sharing that pool, a burst of tasks (one per
// imported row) would occupy every thread of it and the program would stand
// still. The tasks get a pool of their own.
QThreadPool &taskPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

TaskHandle BackgroundTask::start(std::function<void()> body)
{
    auto task = std::make_shared<BackgroundTask>();
    taskPool().start([task, body = std::move(body)] {
        try {
            body();
        } catch (...) {
            task->m_failure = std::current_exception();
        }
        task->m_finished.store(true, std::memory_order_release);
    });
    return task;
}

bool BackgroundTask::syncToUi(const QPointer<QObject> &context, const std::function<void()> &step)
{
    QObject *target = context.data();
    if (!target)
        return false;
    std::exception_ptr failure;
    bool ran = false;
    auto guarded = [&] {
        // Checked again on the receiving thread: the window may have closed while
        // the call was queued.
        if (!context)
            return;
        ran = true;
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    if (QThread::currentThread() == target->thread())
        guarded();
    else
        QMetaObject::invokeMethod(target, guarded, Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
    return ran;
}
