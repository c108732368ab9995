#include "BackgroundCall.h"

#include <QCoreApplication>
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
    // The step goes to the application object, which outlives every window, and
    // the window is looked at only there, on the user-interface thread: on the
    // worker it may be freed between a look and the post.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    std::exception_ptr failure;
    bool ran = false;
    auto guarded = [&] {
        if (!context)
            return;
        ran = true;
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    if (QThread::currentThread() == app->thread())
        guarded();
    else
        QMetaObject::invokeMethod(app, guarded, Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
    return ran;
}
