#include "app/VelmoProgram.h"
#include "chat/TfrmChat.h"
#include "connect/SettingsFile.h"
#include "connect/TfrmConnect.h"
#include "directory/list/TMyItem.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/Keyboard.h"
#include "support/ListEntries.h"
#include "support/TableLock.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const char *const kSeed = R"SQL(
SET NAMES utf8mb4;
DELETE FROM messages; DELETE FROM files; DELETE FROM items; DELETE FROM kinds;
INSERT INTO kinds (rec_no, name, isshow, iscommunicate) VALUES (1, 'Сотрудник', 1, 1);
INSERT INTO items (rec_no, kind, title, info1, info2, ischat, pid) VALUES
  (1, 1, 'Анна Смирнова', 'Бухгалтер', '101', 1, MD5('1pw')),
  (2, 1, 'Борис Петров', 'Программист', '102', 1, MD5('2pw'));
)SQL";

} // namespace

// The end of the program while its calls wait on a slow server: whatever runs
// ends while the windows it reports to are still there, and nothing starts
// once the user has closed the main window.
class tst_Exit : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;

    // The program's statements the server is working on now (the program sends
    // prepared statements only).
    QString runningCalls(const QString &what) const
    {
        return m_db->scalar(
            QStringLiteral("SELECT %1 FROM information_schema.processlist WHERE db = '%2' AND "
                           "command = 'Execute'")
                .arg(what, m_db->name()));
    }
    int runningCalls() const { return runningCalls(QStringLiteral("COUNT(*)")).toInt(); }

    // The server gives up the waiting statements, as its statement time limit
    // would: each call fails with the server's error.
    void failWaitingCalls() const
    {
        const QStringList ids =
            runningCalls(QStringLiteral("GROUP_CONCAT(id)")).split(u',', Qt::SkipEmptyParts);
        for (const QString &id : ids)
            m_db->exec(QStringLiteral("KILL QUERY ") + id);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Server);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        QVERIFY(m_db->exec(QString::fromUtf8(kSeed)));
    }

    void closingWhileCallsWaitOnTheServer()
    {
        TestWindows folders;
        const db::ConnectionSettings s = m_db->client();
        QVERIFY(SettingsFile::write(
            folders.program().filePath(QStringLiteral("velmo.ini")),
            {QStringLiteral("server.ip=") + s.server,
             QStringLiteral("server.port=") + QString::number(s.port),
             QStringLiteral("server.db=") + s.database,
             QStringLiteral("server.username=") + s.username,
             QStringLiteral("server.password=") + s.password, QStringLiteral("auth.id=1"),
             QStringLiteral("auth.pid=") + TfrmConnect::GetPID(1, QStringLiteral("pw"))}));
        VelmoProgram program;
        program.start();
        // The start-up chain: kinds, login, the list, the branches.
        QTest::qWait(300);
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(frmStart->auth_id, 1);
        // The user looks the partner up.
        frmStart->editSearch->setFocus();
        typeText(frmStart->editSearch, QStringLiteral("Борис"));
        QTRY_VERIFY(entry(2));

        // From here every call that reads or writes the directory or the chat waits.
        TableLock held(*m_db, QStringLiteral("items WRITE, messages WRITE"), 120);
        QVERIFY(held.isHeld());

        // A click on a chat partner's entry opens the chat, which fetches; a text goes off.
        TMyItem *boris = entry(2);
        QVERIFY(boris);
        clickEntry(boris);
        TfrmChat *chat = nullptr;
        QTRY_VERIFY((chat = TestWindows::topLevel<TfrmChat>(true).value(0)));
        QVERIFY(chat);
        chat->UserText->setFocus();
        QTest::keyClicks(chat->UserText, QStringLiteral("Hello"));
        QTest::keyClick(chat->UserText, Qt::Key_Return);
        QVERIFY(chat->UserText->toPlainText().isEmpty());
        // A search in the main window loads the list.
        frmStart->editSearch->setFocus();
        QTest::keyClick(frmStart->editSearch, Qt::Key_Backspace);
        QTRY_VERIFY_WITH_TIMEOUT(runningCalls() >= 3, 10000);

        // The user closes the main window; while the close waits, the server
        // fails the calls.
        QTimer::singleShot(1000, this, [this] { failWaitingCalls(); });
        QVERIFY(frmStart->close());
        // The text that did not go is the user's again.
        QCOMPARE(chat->UserText->toPlainText(), QStringLiteral("Hello"));

        // The event loop ends; the chat window, a window of its own, is still
        // on screen until the program frees it. A failed fetch is tried again
        // at every tick of its poll.
        QTest::qWait(2500);
        program.finish();
        QVERIFY(!frmStart);
        QTest::qWait(1000);
        const int left = runningCalls();
        held.release();
        QTRY_COMPARE_WITH_TIMEOUT(runningCalls(), 0, 20000);
        QCOMPARE(left, 0);
    }

    void cleanupTestCase() { m_db.reset(); }
};

QTEST_MAIN(tst_Exit)
#include "tst_exit.moc"
