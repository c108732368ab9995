#include "platform/BackgroundCall.h"

#include "platform/AppLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace {

// A task waits for the user-interface thread whenever it hands a step over,
// while that thread's own painting may wait for Qt's global pool, where the
// raster engine fills in parallel. Sharing that pool, a burst of tasks (one per
// imported row) would occupy every thread of it and the program would stand
// still. The tasks get a pool of their own.
//
// Polls beyond their share of the pool wait here, not in the pool's queue: a
// queued poll would take the next free thread before a call started after it.
class TaskRunner {
public:
    TaskRunner() { m_pool.setMaxThreadCount(BackgroundTask::kThreads); }

    void startCall(std::function<void()> run) { m_pool.start(std::move(run)); }

    // `refuse` ends the poll without running it, should the program stop
    // starting tasks while the poll waits for a thread.
    void startPoll(std::function<void()> run, std::function<void()> refuse)
    {
        {
            QMutexLocker lock(&m_lock);
            if (m_polls >= BackgroundTask::kPollThreads) {
                m_waitingPolls.push_back({std::move(run), std::move(refuse)});
                return;
            }
            ++m_polls;
        }
        launchPoll(std::move(run));
    }

    // The polls still waiting for a thread will not run: they are handed back
    // to be refused.
    std::deque<std::function<void()>> stop()
    {
        std::deque<std::function<void()>> refused;
        QMutexLocker lock(&m_lock);
        for (WaitingPoll &poll : m_waitingPolls)
            refused.push_back(std::move(poll.refuse));
        m_waitingPolls.clear();
        return refused;
    }

private:
    struct WaitingPoll {
        std::function<void()> run;
        std::function<void()> refuse;
    };

    // The thread a poll ran on goes to the next waiting poll, if any.
    void launchPoll(std::function<void()> run)
    {
        m_pool.start([this, run = std::move(run)] {
            run();
            std::function<void()> next;
            {
                QMutexLocker lock(&m_lock);
                if (m_waitingPolls.empty()) {
                    --m_polls;
                    return;
                }
                next = std::move(m_waitingPolls.front().run);
                m_waitingPolls.pop_front();
            }
            launchPoll(std::move(next));
        });
    }

    QMutex m_lock;
    int m_polls = 0;
    std::deque<WaitingPoll> m_waitingPolls;
    // Last, so that it is destroyed first: it waits for the running tasks,
    // which still use the members above.
    QThreadPool m_pool;
};

TaskRunner &runner()
{
    static TaskRunner tasks;
    return tasks;
}

// Touched on the user-interface thread only; `stopped` is read on any.
struct Registry {
    QList<TaskHandle> tasks;
    std::atomic<bool> stopped{false};
};

Registry &registry()
{
    static Registry started;
    return started;
}

QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Неизвестный сбой");
}

} // namespace

void BackgroundTask::run(const std::function<void()> &body)
{
    try {
        body();
    } catch (...) {
        m_failure = std::current_exception();
        // Nothing else hears of it: the step it ended was where it would have shown.
        AppLog::add(QStringLiteral("Ошибка. ") + describe(m_failure));
    }
    m_finished.store(true, std::memory_order_release);
}

void BackgroundTask::refuse(const std::function<void()> &refused)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!refused || !app) {
        m_finished.store(true, std::memory_order_release);
        return;
    }
    // Not at once: the caller of start() goes on as if the task had started,
    // and the step runs after it, as the step of a call that failed would.
    QMetaObject::invokeMethod(
        app, [task = shared_from_this(), refused] { task->run(refused); }, Qt::QueuedConnection);
}

TaskHandle BackgroundTask::start(std::function<void()> body, Kind kind,
                                 std::function<void()> refused)
{
    auto task = std::make_shared<BackgroundTask>();
    Registry &started = registry();
    started.tasks.removeIf([](const TaskHandle &t) { return t->isFinished(); });
    started.tasks.append(task);
    auto refuse = [task, refused = std::move(refused)] { task->refuse(refused); };
    if (started.stopped) {
        refuse();
        return task;
    }
    auto run = [task, body = std::move(body)] { task->run(body); };
    if (kind == Poll)
        runner().startPoll(std::move(run), std::move(refuse));
    else
        runner().startCall(std::move(run));
    return task;
}

const QList<TaskHandle> &BackgroundTask::started()
{
    QList<TaskHandle> &tasks = registry().tasks;
    tasks.removeIf([](const TaskHandle &t) { return t->isFinished(); });
    return tasks;
}

bool BackgroundTask::anyRunning()
{
    const QList<TaskHandle> &tasks = registry().tasks;
    return std::any_of(tasks.cbegin(), tasks.cend(),
                       [](const TaskHandle &t) { return !t->isFinished(); });
}

void BackgroundTask::stopStarting()
{
    registry().stopped = true;
    for (const std::function<void()> &refuse : runner().stop())
        refuse();
}

bool BackgroundTask::isStopped()
{
    return registry().stopped;
}

void BackgroundTask::startAgain()
{
    registry().stopped = false;
}

void BackgroundTask::waitForAll()
{
    // Wakes the wait up to look again; the hand-offs wake it by themselves.
    QTimer look;
    look.start(10);
    while (anyRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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
