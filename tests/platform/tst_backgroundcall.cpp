#include "platform/BackgroundCall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

// The hand-over of background calls to the user-interface thread: while the
// window a call belongs to is closed and freed, and while many calls wait.
class tst_BackgroundCall : public QObject {
    Q_OBJECT

    static bool finish(const TaskHandle &task)
    {
        return QTest::qWaitFor([&] { return task->isFinished(); }, 10000);
    }

    // Polls that count themselves in, then wait on `release`.
    static std::vector<TaskHandle> startPolls(int count, std::atomic<int> &polling,
                                              const std::atomic<bool> &release)
    {
        std::vector<TaskHandle> polls;
        for (int i = 0; i < count; ++i) {
            polls.push_back(BackgroundTask::start(
                [&] {
                    ++polling;
                    while (!release)
                        QThread::msleep(2);
                },
                BackgroundTask::Poll));
        }
        return polls;
    }

private Q_SLOTS:
    // A test that stops the tasks leaves them started again for the next.
    void cleanup() { BackgroundTask::startAgain(); }

    void stepRunsOnTheUserInterfaceThread()
    {
        QObject window;
        QPointer<QObject> context(&window);
        QThread *ran = nullptr;
        bool answered = false;
        const TaskHandle task = BackgroundTask::start([&, context] {
            answered = BackgroundTask::syncToUi(context, [&] { ran = QThread::currentThread(); });
        });
        QVERIFY(finish(task));
        QVERIFY(answered);
        QCOMPARE(ran, QThread::currentThread());
    }

    void failureOfTheStepEndsTheTask()
    {
        QObject window;
        QPointer<QObject> context(&window);
        const TaskHandle task = BackgroundTask::start([context] {
            BackgroundTask::syncToUi(context, [] { throw std::runtime_error("step failed"); });
        });
        QVERIFY(finish(task));
        QVERIFY(task->failure());
    }

    // Windows freed on the user-interface thread while their calls hand over,
    // at every moment of the hand-over: a step runs only while its window lives
    // (the address sanitizer sees any use of a freed window).
    void windowFreedWhileItsCallHandsOver()
    {
        for (int round = 0; round < 400; ++round) {
            auto *window = new QObject;
            QPointer<QObject> context(window);
            std::atomic<bool> ranWithoutWindow{false};
            std::atomic<bool> started{false};
            const TaskHandle task = BackgroundTask::start([&, context] {
                started = true;
                BackgroundTask::syncToUi(context, [&] {
                    if (!context)
                        ranWithoutWindow = true;
                });
            });
            while (!started)
                QThread::yieldCurrentThread();
            if (round % 4)
                QThread::usleep(unsigned(round % 40));
            delete window;
            QVERIFY(finish(task));
            QVERIFY(!ranWithoutWindow);
        }
    }

    // Tasks handing steps to the user-interface thread wait for it; meanwhile
    // that thread may itself wait for Qt's global pool (the raster engine fills
    // in parallel there). A burst of tasks must not take that pool from it.
    void tasksWaitingForTheUiLeaveQtsPoolFree()
    {
        QObject ui;
        const QPointer<QObject> context(&ui);
        const int threads = BackgroundTask::kThreads;
        std::atomic<int> waiting{0};
        std::vector<TaskHandle> tasks;
        for (int i = 0; i < threads + 2; ++i) {
            tasks.push_back(BackgroundTask::start([&waiting, context] {
                ++waiting;
                BackgroundTask::syncToUi(context, [] {});
            }));
        }
        // Every thread the tasks have is now waiting for this one.
        QElapsedTimer clock;
        clock.start();
        while (waiting < threads && clock.elapsed() < 10000)
            QThread::msleep(5);
        QCOMPARE(waiting.load(), threads);

        std::atomic<bool> ran{false};
        QThreadPool::globalInstance()->start([&ran] { ran = true; });
        const bool done = QThreadPool::globalInstance()->waitForDone(5000);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(tasks.begin(), tasks.end(),
                                             [](const TaskHandle &t) { return t->isFinished(); }),
                                 10000);
        QVERIFY(done);
        QVERIFY(ran);
    }

    // Polls that wait on the server hold at most their share of the pool: a call
    // started meanwhile runs at once, and the polls beyond the share run as the
    // first ones end.
    void pollsLeaveThreadsForCalls()
    {
        std::atomic<bool> release{false};
        std::atomic<int> polling{0};
        const std::vector<TaskHandle> polls =
            startPolls(BackgroundTask::kThreads + 4, polling, release);
        QTRY_COMPARE(polling.load(), BackgroundTask::kPollThreads);

        const TaskHandle call = BackgroundTask::start([] {});
        const bool callRan = finish(call);
        const int pollsMeanwhile = polling;
        release = true;
        QTRY_VERIFY(std::all_of(polls.begin(), polls.end(),
                                [](const TaskHandle &t) { return t->isFinished(); }));
        QVERIFY(callRan);
        QCOMPARE(pollsMeanwhile, BackgroundTask::kPollThreads);
        QCOMPARE(polling.load(), BackgroundTask::kThreads + 4);
    }

    // Once the program stops starting tasks nothing new runs: a call started
    // then gets its refusal step on this thread, after start() has returned,
    // and the polls still waiting for a thread never run.
    void nothingRunsOnceStopped()
    {
        std::atomic<bool> release{false};
        std::atomic<int> polling{0};
        const std::vector<TaskHandle> polls =
            startPolls(BackgroundTask::kPollThreads + 3, polling, release);
        QTRY_COMPARE(polling.load(), BackgroundTask::kPollThreads);

        BackgroundTask::stopStarting();
        bool ran = false;
        bool returned = false;
        bool refusedBeforeReturn = false;
        QThread *refusedOn = nullptr;
        const TaskHandle call = BackgroundTask::start([&] { ran = true; }, BackgroundTask::Call,
                                                      [&] {
                                                          refusedBeforeReturn = !returned;
                                                          refusedOn = QThread::currentThread();
                                                      });
        returned = true;
        QVERIFY(!call->isFinished());
        release = true;
        QVERIFY(finish(call));
        QTRY_VERIFY(std::all_of(polls.begin(), polls.end(),
                                [](const TaskHandle &t) { return t->isFinished(); }));
        QTest::qWait(50);
        QCOMPARE(polling.load(), BackgroundTask::kPollThreads);
        QVERIFY(!ran);
        QCOMPARE(refusedOn, QThread::currentThread());
        QVERIFY(!refusedBeforeReturn);
    }
};

QTEST_GUILESS_MAIN(tst_BackgroundCall)
#include "tst_backgroundcall.moc"
