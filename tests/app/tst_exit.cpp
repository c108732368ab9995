#include "app/VelmoProgram.h"
#include "chat/TfrmChat.h"
#include "connect/SettingsFile.h"
#include "connect/TfrmConnect.h"
#include "directory/list/TMyItem.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/Keyboard.h"
#include "support/ListEntries.h"
#include "support/MessageBoxes.h"
#include "support/TableLock.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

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

// The end of the program while its calls wait on a slow server: it begins when
// the user closes the main window, ends what waits on the server at once and
// loses no text the user sent.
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

    // Ends the program's statements that the server is working on now with the
    // server's error, as its statement time limit would.
    void endRunningCalls() const
    {
        const QStringList ids =
            runningCalls(QStringLiteral("GROUP_CONCAT(id)")).split(u',', Qt::SkipEmptyParts);
        for (const QString &id : ids)
            m_db->exec(QStringLiteral("KILL QUERY ") + id);
    }

    // The program's sessions on the server, idle or busy (a busy one shows the
    // procedure's definer as its user).
    int openSessions() const
    {
        return m_db
            ->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.processlist WHERE "
                                    "db = '%1' AND (user = '%2' OR command = 'Execute')")
                         .arg(m_db->name(), m_db->client().username))
            .toInt();
    }

    // The program started as the user starts it, logged in as Анна, in `folders`.
    void startProgram(VelmoProgram &program, const TestWindows &folders) const
    {
        const db::ConnectionSettings s = m_db->client();
        QVERIFY(SettingsFile::write(
            folders.program().filePath(QStringLiteral("velmo.ini")),
            {QStringLiteral("server.ip=") + s.server,
             QStringLiteral("server.port=") + QString::number(s.port),
             QStringLiteral("server.db=") + s.database,
             QStringLiteral("server.username=") + s.username,
             QStringLiteral("server.password=") + s.password, QStringLiteral("auth.id=1"),
             QStringLiteral("auth.pid=") + TfrmConnect::GetPID(1, QStringLiteral("pw"))}));
        program.start();
        // The start-up chain: kinds, login, the list, the branches.
        QTest::qWait(300);
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(frmStart->auth_id, 1);
        // The user looks the partner up.
        frmStart->editSearch->setFocus();
        typeText(frmStart->editSearch, QStringLiteral("Борис"));
        QTRY_VERIFY(entry(2));
    }

    // A click on the chat partner's entry opens the chat.
    static TfrmChat *openChat()
    {
        TMyItem *boris = entry(2);
        if (!boris)
            return nullptr;
        clickEntry(boris);
        if (!QTest::qWaitFor([] { return !TestWindows::topLevel<TfrmChat>(true).isEmpty(); }))
            return nullptr;
        return TestWindows::topLevel<TfrmChat>(true).value(0);
    }

    // Lines typed with Shift+Enter between them, then Enter sends.
    static void send(TfrmChat *chat, const QString &text)
    {
        chat->UserText->setFocus();
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(chat->UserText, Qt::Key_Return, Qt::ShiftModifier);
            typeText(chat->UserText, lines.at(i));
        }
        QTest::keyClick(chat->UserText, Qt::Key_Return);
    }

    // The chat opened and `text` sent: the input clears as the text goes off.
    static TfrmChat *openChatAndSend(const QString &text)
    {
        TfrmChat *chat = openChat();
        if (chat)
            send(chat, text);
        return chat && chat->UserText->toPlainText().isEmpty() ? chat : nullptr;
    }

    // The program started, then the server frozen: every call that reads or
    // writes the directory or the chat waits while the lock is held. Null when
    // either failed.
    std::unique_ptr<TableLock> startFrozen(VelmoProgram &program, const TestWindows &folders) const
    {
        startProgram(program, folders);
        if (QTest::currentTestFailed())
            return nullptr;
        auto held =
            std::make_unique<TableLock>(*m_db, QStringLiteral("items WRITE, messages WRITE"), 120);
        return held->isHeld() ? std::move(held) : nullptr;
    }

    // The end of the program: the main window closed, then what main() does
    // after the event loop. `whileEnding` runs once the end has begun.
    static qint64 endProgram(VelmoProgram &program, const std::function<void()> &whileEnding)
    {
        QTimer::singleShot(0, qApp, whileEnding);
        QElapsedTimer clock;
        clock.start();
        if (!frmStart->close())
            return -1;
        program.finish();
        return clock.elapsed();
    }

    // The program started again in `folders`, the chat opened as the user
    // opens it, and the program closed again: what the chat's input held.
    QString inputAfterARestart(const TestWindows &folders) const
    {
        VelmoProgram again;
        startProgram(again, folders);
        if (QTest::currentTestFailed())
            return QStringLiteral("(no start)");
        TfrmChat *chat = openChat();
        if (!chat)
            return QStringLiteral("(no chat)");
        const QString input = chat->UserText->toPlainText();
        TestWindows::finishTasks();
        const bool closed = frmStart->close();
        again.finish();
        return closed ? input : QStringLiteral("(the main window did not close)");
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Server);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        QVERIFY(m_db->exec(QString::fromUtf8(kSeed)));
        // Frozen, the server holds a call until the account's statement limit
        // ends it. The guard ends each lock wait after 2 s instead, and the
        // program's resends leave gaps in which the call waits on nothing: a
        // call would be seen waiting or not by chance, and end on its own
        // before the test ends the program.
        QVERIFY(
            m_db->exec(QStringLiteral("CREATE OR REPLACE PROCEDURE velmo_guard() NO SQL DO 0")));
    }

    // Fetches, a send and a list load wait on the frozen server when the user
    // closes the main window: the program is gone at once, busy until then, and
    // leaves nothing running on the server.
    void closingWhileCallsWaitOnTheServer()
    {
        TestWindows folders;
        VelmoProgram program;
        const std::unique_ptr<TableLock> held = startFrozen(program, folders);
        QVERIFY(held);
        QVERIFY(openChatAndSend(QStringLiteral("Hello")));
        // A search in the main window loads the list.
        frmStart->editSearch->setFocus();
        QTest::keyClick(frmStart->editSearch, Qt::Key_Backspace);
        QTRY_VERIFY_WITH_TIMEOUT(runningCalls() >= 3, 10000);

        std::optional<Qt::CursorShape> cursorWhileEnding;
        const qint64 took = endProgram(program, [&] {
            const QCursor *cursor = QApplication::overrideCursor();
            cursorWhileEnding = cursor ? cursor->shape() : Qt::ArrowCursor;
        });
        QVERIFY(took >= 0);
        QVERIFY(!frmStart);
        // The server would have held the calls until its statement time limit.
        QVERIFY2(took < 2000, qPrintable(QStringLiteral("the end took %1 ms").arg(took)));
        QCOMPARE(cursorWhileEnding, std::optional(Qt::WaitCursor));
        QVERIFY(!QApplication::overrideCursor());

        // Still frozen: nothing the program sent is left to run once it thaws.
        QTRY_COMPARE_WITH_TIMEOUT(openSessions(), 0, 1000);
        QCOMPARE(runningCalls(), 0);
        QVERIFY(held->isHeld());
    }

    // A text waiting on the frozen server and one sent after the end began are
    // back in the chat's input when the chat opens after a restart.
    void textsNotSentAtTheEndComeBackAfterARestart()
    {
        TestWindows folders;
        {
            VelmoProgram program;
            const std::unique_ptr<TableLock> held = startFrozen(program, folders);
            QVERIFY(held);
            const QPointer<TfrmChat> chat = openChatAndSend(QStringLiteral("Первый\nв две строки"));
            QVERIFY(chat);
            QTRY_VERIFY_WITH_TIMEOUT(runningCalls() >= 2, 10000);
            const qint64 took = endProgram(program, [chat] {
                if (chat)
                    send(chat, QStringLiteral("Второй"));
            });
            QVERIFY(took >= 0);
        }
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM messages")),
                 QStringLiteral("0"));
        // Kept for the user alone.
        const QFileInfo kept(folders.documents().filePath(QStringLiteral("velmo/unsent.txt")));
        QVERIFY(kept.exists());
        QCOMPARE(kept.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                       QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        QCOMPARE(inputAfterARestart(folders), QStringLiteral("Первый\nв две строки\nВторой"));
    }

    // The frozen server ends a send, the text goes back into the input and the
    // user types on after it; then the program ends. The chat gives the text
    // back after a restart, once, and still once after a second end that found
    // it in the input. What was typed and never sent is not kept; sent while
    // the program ends, it is.
    void textPutBackIntoTheInputIsKeptAtTheEnd_data()
    {
        QTest::addColumn<bool>("enterWhileEnding");
        QTest::addColumn<QString>("kept");
        QTest::newRow("closed") << false << QStringLiteral("Не дошло");
        QTest::newRow("Enter while the program ends")
            << true << QStringLiteral("Не дошло\nчерновик");
    }
    void textPutBackIntoTheInputIsKeptAtTheEnd()
    {
        QFETCH(bool, enterWhileEnding);
        QFETCH(QString, kept);
        TestWindows folders;
        {
            VelmoProgram program;
            const std::unique_ptr<TableLock> held = startFrozen(program, folders);
            QVERIFY(held);
            MessageBoxes boxes;
            const QPointer<TfrmChat> chat = openChatAndSend(QStringLiteral("Не дошло"));
            QVERIFY(chat);
            typeText(chat->UserText, QStringLiteral("черновик"));
            QTRY_VERIFY_WITH_TIMEOUT(runningCalls() >= 2, 10000);
            endRunningCalls();
            QTRY_COMPARE_WITH_TIMEOUT(chat->UserText->toPlainText(),
                                      QStringLiteral("Не дошло\nчерновик"), 10000);
            QTRY_VERIFY(!boxes.texts.isEmpty());
            // The chat's next try at a fetch waits on the server: the end has
            // something to wait for, and the user time to press Enter.
            QTRY_VERIFY_WITH_TIMEOUT(runningCalls() >= 1, 10000);
            QVERIFY(endProgram(program, [chat, enterWhileEnding] {
                        if (chat && enterWhileEnding)
                            QTest::keyClick(chat->UserText, Qt::Key_Return);
                    }) >= 0);
        }
        QCOMPARE(inputAfterARestart(folders), kept);
        QCOMPARE(inputAfterARestart(folders), kept);
    }

    void cleanupTestCase() { m_db.reset(); }
};

QTEST_MAIN(tst_Exit)
#include "tst_exit.moc"
