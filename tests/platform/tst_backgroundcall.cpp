#include "BackgroundCall.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <stdexcept>

// The hand-over of background calls to the user-interface thread while the
// window a call belongs to is closed and freed.
class tst_BackgroundCall : public QObject {
    Q_OBJECT

    static bool finish(const TaskHandle &task)
    {
        return QTest::qWaitFor([&] { return task->isFinished(); }, 10000);
    }

private Q_SLOTS:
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
};

QTEST_GUILESS_MAIN(tst_BackgroundCall)
#include "tst_backgroundcall.moc"
