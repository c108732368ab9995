#include "BackgroundCall.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <vector>

class tst_BackgroundCall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Tasks handing steps to the user-interface thread wait for it; meanwhile
    // that thread may itself wait for Qt's global pool (the raster engine fills
    // in parallel there). A burst of tasks must not take that pool from it.
    void tasksWaitingForTheUiLeaveQtsPoolFree()
    {
        QObject ui;
        const QPointer<QObject> context(&ui);
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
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
};

QTEST_GUILESS_MAIN(tst_BackgroundCall)
#include "tst_backgroundcall.moc"
