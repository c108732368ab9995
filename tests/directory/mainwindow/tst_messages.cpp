#include "connect/TfrmConnect.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// The unread counts and the inbox against the demo directory, where the
// administrator (1) has unread messages from 14 (two), 6 (two) and 2 (one).
class tst_Messages : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;
    int m_paints = 0;

    static bool tasksDone() { return !frmStart->HasRunningTasks(); }

    void poll()
    {
        frmStart->CheckMessages();
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
    }

    // Whether the list was painted since the last call.
    bool listPainted()
    {
        QTest::qWait(50);
        const bool painted = m_paints > 0;
        m_paints = 0;
        return painted;
    }

    static QStringList shownItems()
    {
        QStringList names;
        frmStart->ScrollBar->ForEachEntry([&](TMyItem *e) {
            if (e->Shown() && e->Tag >= 0)
                names << e->objectName();
        });
        names.sort();
        return names;
    }

    void replaceChatCount(const QString &rows)
    {
        QVERIFY(
            m_db->exec(QStringLiteral("DROP PROCEDURE chat_count;"
                                      "CREATE PROCEDURE chat_count(IN p_uid INT, IN p_pid TEXT) "
                                      "SELECT * FROM (%1) AS r;"
                                      "GRANT EXECUTE ON PROCEDURE `%2`.chat_count TO "
                                      "'%3'@'127.0.0.1';")
                           .arg(rows, m_db->name(), m_db->client().username)));
    }

public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return QObject::eventFilter(watched, event);
    }

private Q_SLOTS:
    void init()
    {
        // Each test reads and changes a demo directory of its own.
        m_db = std::make_unique<TestDatabase>(TestDatabase::Demo);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        QVERIFY(TestWindows::showOn(m_db->client()));
        TestWindows::assumeLogin(
            {.id = 1, .pid = TfrmConnect::GetPID(1, QStringLiteral("demo")), .branch = 1});
        frmStart->auth_title = QStringLiteral("Громов Алексей Викторович");
        frmConnect->KindComma = QStringLiteral("1,2,3,4,5,");
        frmStart->ScrollBar->viewport()->installEventFilter(this);
        m_paints = 0;
    }

    void cleanup()
    {
        TestWindows::destroy();
        m_db.reset();
    }

    void pollKeepsTheCountsOfTheLastAnswer()
    {
        QVERIFY(frmStart->TimerCheckMess->interval() == 3000);
        poll();
        QCOMPARE(frmStart->messagecount.lines(), (QStringList{"2=1", "6=2", "14=2"}));
        QCOMPARE(frmStart->messagetotal, 5);
        QCOMPARE(TfrmStart::MenuDetail(frmStart->menuMessages), QStringLiteral("Сообщений: 5"));
        QVERIFY(listPainted());

        // Reading the messages of 14 removes that sender.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE messages SET isread = 1 WHERE sender = 14")));
        poll();
        QCOMPARE(frmStart->messagecount.lines(), (QStringList{"2=1", "6=2"}));
        QCOMPARE(frmStart->messagetotal, 3);
        QCOMPARE(TfrmStart::MenuDetail(frmStart->menuMessages), QStringLiteral("Сообщений: 3"));

        // With nothing unread the counts go, and so do the ones painted.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE messages SET isread = 1 WHERE recipient = 1")));
        listPainted();
        poll();
        QVERIFY(frmStart->messagecount.isEmpty());
        QCOMPARE(frmStart->messagetotal, 0);
        QCOMPARE(TfrmStart::MenuDetail(frmStart->menuMessages), QString());
        QVERIFY(listPainted());
        // An empty answer after an empty answer has nothing to repaint.
        poll();
        QVERIFY(!listPainted());
    }

    // A poll that gets no answer is not "no messages": the counts of the last
    // answer stay, "Входящие" says why, and the log has it once, not every 3 s,
    // until the polls go through again.
    void failedPollKeepsTheCountsAndLogsOnce_data()
    {
        QTest::addColumn<bool>("refusedToken");
        QTest::addColumn<QString>("message"); // as the log has it
        QTest::addColumn<QString>("shown");
        QTest::newRow("token refused")
            << true << QStringLiteral("Неверный токен") << QStringLiteral("Неверный токен");
        QTest::newRow("database account refused")
            << false << QStringLiteral("Access denied for user")
            << QStringLiteral("Сервер не принял учётную запись базы данных");
    }
    void failedPollKeepsTheCountsAndLogsOnce()
    {
        QFETCH(bool, refusedToken);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        poll();
        QCOMPARE(frmStart->messagetotal, 5);
        const auto breakIt = [&] {
            if (refusedToken) {
                frmStart->auth_pid = TfrmConnect::GetPID(1, QStringLiteral("wrong"));
            } else {
                db::ConnectionSettings s = m_db->client();
                s.password = QStringLiteral("wrong");
                frmConnect->SetTemplate(s);
            }
        };
        const auto mendIt = [&] {
            frmConnect->SetTemplate(m_db->client());
            frmStart->auth_pid = TfrmConnect::GetPID(1, QStringLiteral("demo"));
        };
        const auto logged = [&] { return frmStart->log_full().filter(message).size(); };
        breakIt();
        frmStart->TimerCheckMess->setInterval(50);
        frmStart->TimerCheckMess->start();
        QTRY_VERIFY_WITH_TIMEOUT(logged() == 1, 10000);
        QTest::qWait(500); // polls go on failing
        QCOMPARE(logged(), 1);
        frmStart->TimerCheckMess->stop();
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
        QCOMPARE(frmStart->messagecount.lines(), (QStringList{"2=1", "6=2", "14=2"}));
        QCOMPARE(frmStart->messagetotal, 5);
        QVERIFY2(TfrmStart::MenuDetail(frmStart->menuMessages)
                     .startsWith(QStringLiteral("Ошибка. ") + shown),
                 qPrintable(TfrmStart::MenuDetail(frmStart->menuMessages)));

        mendIt();
        poll();
        QCOMPARE(TfrmStart::MenuDetail(frmStart->menuMessages), QStringLiteral("Сообщений: 5"));
        // Failing again after an answer is news again.
        breakIt();
        poll();
        QCOMPARE(logged(), 2);
    }

    void countsAsTheServerSendsThem()
    {
        // A server that answers a sender twice, and counts that are not numbers.
        replaceChatCount(QStringLiteral("SELECT 7 AS sender, '2' AS cnt UNION ALL "
                                        "SELECT 7, '5' UNION ALL SELECT 8, '3x' UNION ALL "
                                        "SELECT 9, 'abc'"));
        poll();
        QCOMPARE(frmStart->messagecount.lines(), (QStringList{"7=5", "8=3x", "9=abc"}));
        QCOMPARE(frmStart->messagetotal, 8);
        QCOMPARE(TfrmStart::MenuDetail(frmStart->menuMessages), QStringLiteral("Сообщений: 8"));
        // A result without the expected columns is no answer either.
        replaceChatCount(QStringLiteral("SELECT 7 AS who"));
        poll();
        QCOMPARE(frmStart->messagetotal, 8);
        QCOMPARE(TfrmStart::MenuDetail(frmStart->menuMessages),
                 QStringLiteral("Ошибка. Field 'sender' not found"));
    }

    // A stalled server: the poll every 3 s does not start while the last one
    // still waits, so the thread pool stays free for list loads and sends.
    void pollWaitsForTheLastOne()
    {
        QTcpServer stalled; // takes connections and never answers
        QVERIFY(stalled.listen(QHostAddress::LocalHost));
        db::ConnectionSettings s = m_db->client();
        s.port = stalled.serverPort();
        s.connectTimeoutSeconds = 2;
        s.readTimeoutSeconds = 2;
        frmConnect->SetTemplate(s);
        frmStart->TimerCheckMess->setInterval(30);
        frmStart->TimerCheckMess->start();
        QTest::qWait(600);
        frmStart->TimerCheckMess->stop();
        const auto running = [] {
            return std::count_if(frmStart->tasks.cbegin(), frmStart->tasks.cend(),
                                 [](const TaskHandle &t) { return !t->isFinished(); });
        };
        QCOMPARE(running(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
        // Once it has given up, the next poll starts again.
        frmConnect->SetTemplate(m_db->client());
        poll();
        QCOMPARE(frmStart->messagetotal, 5);
    }

    void inboxShowsTheSendersUntilTheNextLoad()
    {
        frmStart->RunUpdateList();
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
        QVERIFY(shownItems().size() > 3);

        // "Входящие" in the side menu hides the menu and shows the inbox.
        frmStart->RunAction(frmStart->actShowMenu);
        QVERIFY(frmStart->menuMessages->flags().testFlag(Qt::ItemIsEnabled));
        frmStart->menuMessagesClick();
        QVERIFY(!frmStart->actShowMenu->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
        QCOMPARE(shownItems(), (QStringList{"item14", "item2", "item6"}));
        for (const char *header : {"header2", "header3", "header5"})
            QVERIFY(frmStart->ScrollBar->Entry(QString::fromLatin1(header))->Visible());

        // Typing brings the normal list back 300 ms later.
        frmStart->editSearch->setText(QStringLiteral("ан"));
        QVERIFY(frmStart->TimerStart->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(shownItems().size() > 3, 10000);

        // An inbox started before a list load does not replace that load's answer.
        frmStart->ShowListWithMessages();
        frmStart->RunUpdateList();
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
        QVERIFY(shownItems().size() > 3);
    }

    // An inbox the server refuses is not an empty inbox: the list keeps what it
    // showed and the line over it says why.
    void refusedInboxKeepsTheList()
    {
        frmStart->RunUpdateList();
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
        const QStringList before = shownItems();
        QVERIFY(before.size() > 3);
        frmStart->auth_pid = TfrmConnect::GetPID(1, QStringLiteral("wrong"));
        QTest::mouseClick(frmStart->btnShowMenu, Qt::LeftButton);
        QTRY_VERIFY(frmStart->RightBarMargin() == 0);
        QListWidget *menu = frmStart->Menu;
        QTest::mouseClick(menu->viewport(), Qt::LeftButton, Qt::NoModifier,
                          menu->visualItemRect(frmStart->menuMessages).center());
        QVERIFY(!frmStart->actShowMenu->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
        QCOMPARE(shownItems(), before);
        QVERIFY(frmStart->ListMessage->isVisible());
        QCOMPARE(frmStart->ListMessage->text(), QStringLiteral("Ошибка. Неверный токен"));
        QCOMPARE(frmStart->log_full().filter(QStringLiteral("Неверный токен")).size(), 1);
    }
};

QTEST_MAIN(tst_Messages)
#include "tst_messages.moc"
