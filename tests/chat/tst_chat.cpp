// The chat window against a real server: two users, each with a window open on
// the other, fetching, sending, downloading and deleting.

#include "MessageBoxes.h"
#include "TMyItem.h"
#include "TestDatabase.h"
#include "TestWindows.h"
#include "TfrmChat.h"
#include "TfrmConnect.h"
#include "TfrmStart.h"
#include "db/Connection.h"
#include "db/Query.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <map>

namespace {

enum : int { Anna = 1, Boris = 2, Vera = 3 };

const char *const kSeed = R"SQL(
SET NAMES utf8mb4;
DELETE FROM messages; DELETE FROM files; DELETE FROM items;
INSERT INTO items (rec_no, kind, title, info1, info2, ischat, pid) VALUES
  (1, 1, 'Анна Смирнова', 'Бухгалтер', '101', 1, MD5('1pw')),
  (2, 1, 'Борис Петров', 'Программист', '102', 1, MD5('2pw')),
  (3, 1, 'Вера Орлова', 'Инженер', '103', 1, MD5('3pw'));
)SQL";

QString fn32(char c)
{
    return QString(32, QLatin1Char(c));
}

// Records what the program hands to the desktop to open.
class Opened : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class tst_Chat : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;
    std::map<int, TMyItem *> m_items;
    Opened m_opened;
    QDateTime m_now;

    static void waitForTasks()
    {
        TestWindows::waitForTasks(30000);
        QCoreApplication::processEvents();
    }

    static QList<TfrmChat *> chatWindows()
    {
        QList<TfrmChat *> found;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *chat = qobject_cast<TfrmChat *>(w))
                found << chat;
        }
        return found;
    }

    // Logs `me` in and opens the chat with `partner` as the main window does.
    TfrmChat *openChat(int me, int partner)
    {
        frmStart->auth_id = me;
        frmStart->auth_pid = TfrmConnect::GetPID(me, QStringLiteral("pw"));
        frmStart->selected = m_items.at(partner);
        frmStart->RunAction(frmStart->actChat);
        TfrmChat *chat = nullptr;
        for (TfrmChat *c : chatWindows()) {
            if (c->comm_id == partner && c->auth_id == me && c->isVisible())
                chat = c;
        }
        return chat;
    }

    // What the window shows, top to bottom: side, then text or file name.
    static QStringList shown(const TfrmChat *chat)
    {
        QStringList out;
        for (const auto &b : chat->Bubbles()) {
            if (b->removed)
                continue;
            const QString what =
                b->kind == TChatBubble::File ? QStringLiteral("[") + b->Hint + u']' : b->text;
            out << (b->rightSide ? QStringLiteral("> ") : QStringLiteral("< ")) + what;
        }
        return out;
    }

    // Typing, one key per character; QTest::keyClicks knows Latin letters only.
    static void type(QWidget *widget, const QString &text)
    {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    void fetch(TfrmChat *chat)
    {
        chat->ShowNewMessages();
        waitForTasks();
    }

    // A message straight into the table, `age` back from the server's now.
    void insertMessage(int sender, int recipient, const QString &text, const QString &age,
                       const QString &fn = QString())
    {
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO messages (sender, recipient, anytext, fn, "
                                          "dt) VALUES (%1, %2, '%3', '%4', NOW() - INTERVAL %5);")
                               .arg(sender)
                               .arg(recipient)
                               .arg(text, fn, age)));
    }

    QString scalar(const QString &sql) const
    {
        QString out;
        m_db->exec(sql, &out);
        return out.trimmed();
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_windows->documents().filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // A file Anna posts and announces to Boris under `displayName` (any text a
    // client may send), as another program could.
    QString announceFile(const QByteArray &bytes, const QString &displayName)
    {
        db::Connection connection(m_db->client());
        db::Query q(connection);
        q.setSQL(QStringLiteral("CALL file_post(:uid,:pid,:fileblob);"));
        q.bindInteger(QStringLiteral("uid"), Anna);
        q.bindString(QStringLiteral("pid"), TfrmConnect::GetPID(Anna, QStringLiteral("pw")));
        q.bindBlob(QStringLiteral("fileblob"), bytes);
        q.open();
        const QString fn = q.fieldByName(QStringLiteral("fn")).asString();
        q.setSQL(QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,-1);"));
        q.bindInteger(QStringLiteral("uid"), Anna);
        q.bindString(QStringLiteral("pid"), TfrmConnect::GetPID(Anna, QStringLiteral("pw")));
        q.bindInteger(QStringLiteral("rid"), Boris);
        q.bindString(QStringLiteral("anytext"), displayName);
        q.bindString(QStringLiteral("fn"), fn);
        q.execute();
        return fn;
    }

    // A drag over the middle of `target` and a drop there, as the window system
    // delivers them. A move is offered too, so the copy the window asks for shows.
    static void dragAndDrop(QWidget *target, const QMimeData &data)
    {
        const QPoint at(target->width() / 2, target->height() / 2);
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        const auto deliver = [target](QDropEvent &event) {
            QCoreApplication::sendEvent(target, &event);
            QVERIFY(event.isAccepted());
            QCOMPARE(event.dropAction(), Qt::CopyAction);
        };
        QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        deliver(enter);
        QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        deliver(move);
        QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        deliver(drop);
    }

    static const TChatBubble *fileNamed(const TfrmChat *chat, const QString &name)
    {
        for (const auto &b : chat->Bubbles()) {
            if (b->kind == TChatBubble::File && b->Hint == name && !b->removed)
                return b.get();
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Server);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        frmConnect->SetTemplate(m_db->client());
        for (int id : {Anna, Boris, Vera}) {
            auto *item = new TMyItem;
            item->Tag = id;
            item->ischat = 1;
            m_items[id] = item;
        }
        m_items[Anna]->title = QStringLiteral("Анна Смирнова");
        m_items[Boris]->title = QStringLiteral("Борис Петров");
        m_items[Boris]->info1 = QStringLiteral("Программист");
        m_items[Boris]->info2 = QStringLiteral("<b>102</b>");
        m_items[Vera]->title = QStringLiteral("Вера Орлова");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
    }

    void init()
    {
        QVERIFY(m_db->exec(QString::fromUtf8(kSeed)));
        m_now = QDateTime::currentDateTime();
        TfrmChat::Clock = nullptr;
        m_opened.urls.clear();
        frmConnect->SetTemplate(m_db->client());
    }

    void cleanup()
    {
        for (TfrmChat *chat : chatWindows())
            chat->close();
        waitForTasks();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(chatWindows().isEmpty());
        TfrmChat::Clock = nullptr;
        QDir(frmStart->store_dir).removeRecursively();
        QDir().mkpath(frmStart->store_dir);
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        for (auto &[id, item] : m_items)
            delete item;
        TestWindows::destroy();
        m_db.reset();
    }

    // ---- opening and fetching

    void oneWindowPerPartner()
    {
        frmStart->auth_id = -1;
        frmStart->selected = m_items[Boris];
        TfrmChat::OpenFor(frmStart);
        QVERIFY(chatWindows().isEmpty()); // nobody logged in

        TfrmChat *boris = openChat(Anna, Boris);
        QVERIFY(boris);
        QCOMPARE(boris->parent(), frmStart);
        QCOMPARE(boris->windowTitle(), QStringLiteral("Борис Петров"));
        QCOMPARE(boris->LabelInfo1->text(), QStringLiteral("Программист"));
        // Whatever the partner typed is shown as typed, never as markup.
        QCOMPARE(boris->LabelInfo2->text(), QStringLiteral("<b>102</b>"));
        QCOMPARE(boris->LabelInfo2->textFormat(), Qt::PlainText);

        QCOMPARE(openChat(Anna, Boris), boris);
        QCOMPARE(chatWindows().size(), 1);
        TfrmChat *vera = openChat(Anna, Vera);
        QVERIFY(vera && vera != boris);
        QCOMPARE(chatWindows().size(), 2);

        frmStart->selected = nullptr;
        TfrmChat::OpenFor(frmStart);
        QCOMPARE(chatWindows().size(), 2);
        waitForTasks();
    }

    void firstFetchOfAYear()
    {
        TfrmChat::Clock = [this] { return m_now; };
        insertMessage(Anna, Boris, QStringLiteral("Старше года"), QStringLiteral("13 MONTH"));
        insertMessage(Anna, Boris, QStringLiteral("Своё, 11 месяцев"), QStringLiteral("11 MONTH"));
        insertMessage(Boris, Anna, QStringLiteral("Ответ Бориса"), QStringLiteral("6 MONTH"));
        insertMessage(Anna, Vera, QStringLiteral("Другой разговор"), QStringLiteral("1 DAY"));
        insertMessage(Boris, Anna, QStringLiteral("договор.pdf"), QStringLiteral("2 DAY"),
                      fn32('a'));
        insertMessage(Boris, Anna, QStringLiteral("Имя из 31 знака"), QStringLiteral("1 DAY"),
                      QString(31, u'b'));
        const QString longText = QStringLiteral("Длинное сообщение, которое не помещается в одну "
                                                "строку шириной в триста точек и переносится. ")
                                     .repeated(3);
        insertMessage(Anna, Boris, longText, QStringLiteral("1 HOUR"));

        TfrmChat *chat = openChat(Anna, Boris);
        QVERIFY(chat);
        waitForTasks();
        QCOMPARE(shown(chat),
                 (QStringList{"> Своё, 11 месяцев", "< Ответ Бориса", "< [договор.pdf]",
                              "< Имя из 31 знака", "> " + longText}));
        // The fetch got through: the next one asks from when this one started.
        QCOMPARE(chat->lastupdate, m_now);

        const auto &b = chat->Bubbles();
        const int areaWidth = chat->Messages->width();
        QCOMPARE(b[0]->top, 5);
        for (std::size_t i = 1; i < b.size(); ++i)
            QCOMPARE(b[i]->top, b[i - 1]->top + b[i - 1]->height + 5);
        QCOMPARE(chat->current_y, b.back()->top + b.back()->height);
        QCOMPARE(chat->BubbleRect(*b[0]), QRect(areaWidth - 305, 5, 300, b[0]->height));
        QCOMPARE(chat->BubbleRect(*b[1]).left(), 5);
        QCOMPARE(b[2]->height, 18);
        QCOMPARE(b[2]->TagString, fn32('a'));
        QVERIFY2(b[4]->height > b[1]->height + 2 * QFontMetrics(QFont()).lineSpacing() / 2,
                 "a long text wraps and its bubble grows");
        QCOMPARE(chat->LayoutBottom->y(), chat->current_y);
        QScrollBar *bar = chat->ScrollBar->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());

        // Own bubbles keep to the right edge, the partner's stay put.
        chat->resize(chat->width() + 100, chat->height());
        QTRY_COMPARE(chat->Messages->width(), areaWidth + 100);
        QCOMPARE(chat->BubbleRect(*b[0]).left(), areaWidth + 100 - 305);
        QCOMPARE(chat->BubbleRect(*b[1]).left(), 5);
    }

    void laterFetchAddsOnlyNewMessages()
    {
        insertMessage(Boris, Anna, QStringLiteral("Первое"), QStringLiteral("2 MINUTE"));
        TfrmChat *chat = openChat(Anna, Boris);
        waitForTasks();
        QCOMPARE(shown(chat), QStringList{"< Первое"});

        // The server answers with a margin before the time asked for, so the
        // first message comes back again and must not show twice.
        insertMessage(Boris, Anna, QStringLiteral("Второе"), QStringLiteral("0 SECOND"));
        fetch(chat);
        QCOMPARE(shown(chat), (QStringList{"< Первое", "< Второе"}));
        fetch(chat);
        QCOMPARE(shown(chat), (QStringList{"< Первое", "< Второе"}));
    }

    void pollEverySixMinutes()
    {
        TfrmChat::Clock = [this] { return m_now; };
        const QDateTime opened = m_now;
        TfrmChat *chat = openChat(Anna, Boris);
        waitForTasks();
        QVERIFY(chat->TimerCheckMessages->isActive());
        QCOMPARE(chat->TimerCheckMessages->interval(), 2000);
        insertMessage(Boris, Anna, QStringLiteral("Пока окно простаивает"),
                      QStringLiteral("0 SECOND"));

        m_now = opened.addSecs(5 * 60 + 59);
        chat->TimerCheckMessagesTimer();
        waitForTasks();
        QVERIFY(shown(chat).isEmpty());

        m_now = opened.addSecs(6 * 60);
        chat->TimerCheckMessagesTimer();
        waitForTasks();
        QCOMPARE(shown(chat), QStringList{"< Пока окно простаивает"});

        // The next poll counts from that fetch.
        insertMessage(Boris, Anna, QStringLiteral("Ещё одно"), QStringLiteral("0 SECOND"));
        m_now = opened.addSecs(6 * 60 + 2);
        chat->TimerCheckMessagesTimer();
        waitForTasks();
        QCOMPARE(shown(chat).size(), 1);
    }

    void failedFetchIsAskedForAgain()
    {
        TfrmChat::Clock = [this] { return m_now; };
        TfrmChat *chat = openChat(Anna, Boris);
        waitForTasks();
        const QDateTime askedFrom = chat->lastupdate;

        db::ConnectionSettings broken = m_db->client();
        broken.database = QStringLiteral("no_such_database");
        frmConnect->SetTemplate(broken);
        m_now = m_now.addSecs(7 * 60);
        chat->TimerCheckMessagesTimer();
        waitForTasks();
        QCOMPARE(chat->lastupdate, askedFrom);
        // The poll still waits its 6 minutes before trying again.
        QCOMPARE(chat->lastfetch, m_now);

        frmConnect->SetTemplate(m_db->client());
        insertMessage(Boris, Anna, QStringLiteral("Пока сервер молчал"),
                      QStringLiteral("0 SECOND"));
        fetch(chat);
        QCOMPARE(shown(chat), QStringList{"< Пока сервер молчал"});
        QCOMPARE(chat->lastupdate, m_now);
    }

    void closedWindowIgnoresALateFetch()
    {
        insertMessage(Boris, Anna, QStringLiteral("Непрочитанное"), QStringLiteral("1 MINUTE"));
        // Hold the messages so that the window's fetch waits on the server.
        db::Connection holder(m_db->admin());
        db::Query lock(holder);
        lock.setSQL(QStringLiteral("SET autocommit = 0"));
        lock.execute();
        lock.setSQL(QStringLiteral("SELECT rec_no FROM messages FOR UPDATE"));
        lock.open();

        QPointer<TfrmChat> chat = openChat(Anna, Boris);
        QVERIFY(chat);
        const TaskHandle pending = frmStart->tasks.last();
        QTest::qWait(300);
        QVERIFY(!pending->isFinished());
        chat->close();
        QTRY_VERIFY(chat.isNull());

        lock.setSQL(QStringLiteral("COMMIT"));
        lock.execute();
        waitForTasks();
        QVERIFY(pending->isFinished());
        QVERIFY(!pending->failure());
        QVERIFY(chatWindows().isEmpty());
    }

    // ---- sending

    void sendingText()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();

        type(anna->UserText, QStringLiteral("Привет,"));
        QTest::keyClick(anna->UserText, Qt::Key_Return, Qt::ShiftModifier);
        waitForTasks();
        QCOMPARE(anna->UserText->toPlainText(), QStringLiteral("Привет,\n"));
        type(anna->UserText, QStringLiteral("Борис"));
        QTest::keyClick(anna->UserText, Qt::Key_Return);
        QCOMPARE(anna->UserText->toPlainText(), QString());
        waitForTasks();
        QCOMPARE(shown(anna), QStringList{"> Привет,\nБорис"});
        // The release of an Enter pressed elsewhere (a dialog's) sends nothing.
        anna->UserText->setPlainText(QStringLiteral("черновик"));
        QTest::keyRelease(anna->UserText, Qt::Key_Return);
        waitForTasks();
        QCOMPARE(anna->UserText->toPlainText(), QStringLiteral("черновик"));
        anna->UserText->clear();

        fetch(boris);
        QCOMPARE(shown(boris), QStringList{"< Привет,\nБорис"});

        // Enter with Ctrl sends too; Enter in an empty input sends nothing.
        type(boris->UserText, QStringLiteral("Здравствуй"));
        QTest::keyClick(boris->UserText, Qt::Key_Return, Qt::ControlModifier);
        waitForTasks();
        QTest::keyClick(boris->UserText, Qt::Key_Return);
        waitForTasks();
        QCOMPARE(boris->UserText->toPlainText(), QStringLiteral("\n"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("2"));
        fetch(anna);
        QCOMPARE(shown(anna), (QStringList{"> Привет,\nБорис", "< Здравствуй"}));
    }

    void sendButtonAndIcon()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        const qint64 clip = anna->Images[2].cacheKey();
        QCOMPARE(anna->btnEnterText->icon().cacheKey(), clip);
        anna->UserText->setPlainText(QStringLiteral("  кнопкой  "));
        QCOMPARE(anna->btnEnterText->icon().cacheKey(), anna->Images[1].cacheKey());
        anna->btnEnterText->click();
        waitForTasks();
        QCOMPARE(shown(anna), QStringList{"> кнопкой"});
        QCOMPARE(anna->btnEnterText->icon().cacheKey(), clip);
        anna->btnEnterText->click(); // empty input: nothing
        waitForTasks();
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("1"));
    }

    void failedTextSendKeepsTheText()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        db::ConnectionSettings broken = m_db->client();
        broken.database = QStringLiteral("no_such_database");
        frmConnect->SetTemplate(broken);
        anna->UserText->setPlainText(QStringLiteral("Важное сообщение"));
        anna->SendUserText();
        QCOMPARE(anna->UserText->toPlainText(), QString());
        anna->UserText->setPlainText(QStringLiteral("начатое"));
        waitForTasks();
        QCOMPARE(anna->UserText->toPlainText(), QStringLiteral("Важное сообщение\nначатое"));
        QVERIFY(shown(anna).isEmpty());
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("0"));
    }

    void sendingFilesWithinTheLimit()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();
        const QString small = writeFile(QStringLiteral("отчёт.pdf"), QByteArray("%PDF-1.4 отчёт"));
        const QString atLimit = writeFile(QStringLiteral("limit.bin"), QByteArray(10485759, 'x'));
        const QString over = writeFile(QStringLiteral("over.bin"), QByteArray(10485760, 'y'));
        const QString empty = writeFile(QStringLiteral("empty.txt"), QByteArray());
        QVERIFY(!small.isEmpty() && !atLimit.isEmpty() && !over.isEmpty() && !empty.isEmpty());

        anna->WriteItemChatWithFile(Boris, small, QDateTime::currentDateTime());
        waitForTasks();
        // Dropped files go the same way.
        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(atLimit), QUrl::fromLocalFile(over),
                      QUrl::fromLocalFile(empty),
                      QUrl::fromLocalFile(m_windows->documents().filePath("missing.txt"))});
        anna->MainDragDrop(&drop);
        waitForTasks();

        QCOMPARE(shown(anna), (QStringList{"> [отчёт.pdf]", "> [limit.bin]"}));
        fetch(boris);
        QCOMPARE(shown(boris), (QStringList{"< [отчёт.pdf]", "< [limit.bin]"}));
        QCOMPARE(scalar("SELECT GROUP_CONCAT(fsize ORDER BY rec_no) FROM messages"),
                 QStringLiteral("%1,10485759").arg(QByteArray("%PDF-1.4 отчёт").size()));
        QCOMPARE(fileNamed(boris, QStringLiteral("отчёт.pdf"))->TagString.size(), 32);
    }

    void droppingOnTheMessagesOrTheInput()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        const QString dropped = writeFile(QStringLiteral("смета.ods"), QByteArray("смета"));
        const QString named = writeFile(QStringLiteral("путь.txt"), QByteArray("путь"));
        QVERIFY(!dropped.isEmpty() && !named.isEmpty());
        anna->UserText->setPlainText(QStringLiteral("черновик"));

        // Qt hands a drag to the widget under the pointer that accepts drops; over
        // the input that is its viewport, the input being a scroll area.
        QVERIFY(anna->Messages->acceptDrops());
        QVERIFY(anna->UserText->viewport()->acceptDrops());
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(dropped)});
        dragAndDrop(anna->Messages, files);
        if (QTest::currentTestFailed())
            return;
        waitForTasks();
        QMimeData text;
        text.setText(named);
        dragAndDrop(anna->UserText->viewport(), text);
        if (QTest::currentTestFailed())
            return;
        waitForTasks();

        QCOMPARE(shown(anna), (QStringList{"> [смета.ods]", "> [путь.txt]"}));
        // A dropped text names a file to send; the draft keeps what was typed.
        QCOMPARE(anna->UserText->toPlainText(), QStringLiteral("черновик"));
    }

    void pastingAPictureOrText()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();
        QImage picture(10, 10, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(picture);
        anna->actPaste->trigger();
        waitForTasks();

        fetch(boris);
        QCOMPARE(boris->Bubbles().size(), std::size_t(1));
        const TChatBubble *bubble = boris->Bubbles().front().get();
        QCOMPARE(bubble->kind, TChatBubble::File);
        QCOMPARE(bubble->Hint, bubble->TagString + QStringLiteral(".png"));
        QCOMPARE(bubble->TagString.size(), 32);
        boris->FileBubbleClick(bubble);
        waitForTasks();
        const QImage received(QDir(frmStart->store_dir).filePath(bubble->Hint));
        QCOMPARE(received.size(), QSize(10, 10));
        QCOMPARE(received.pixelColor(5, 5), QColor(Qt::red));

        // Text on the clipboard goes into the input and nothing is sent.
        QGuiApplication::clipboard()->setText(QStringLiteral("вставка"));
        anna->UserText->setPlainText(QStringLiteral("[]"));
        anna->UserText->moveCursor(QTextCursor::Start);
        anna->UserText->moveCursor(QTextCursor::NextCharacter);
        QTest::keyClick(anna->UserText, Qt::Key_V, Qt::ControlModifier);
        waitForTasks();
        QCOMPARE(anna->UserText->toPlainText(), QStringLiteral("[вставка]"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("1"));
    }

    // ---- attachments

    void openingAFile()
    {
        announceFile("первая версия", QStringLiteral("план.txt"));
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();
        const TChatBubble *bubble = fileNamed(boris, QStringLiteral("план.txt"));
        QVERIFY(bubble);
        const QString local = QDir(frmStart->store_dir).filePath(QStringLiteral("план.txt"));

        boris->FileBubbleClick(bubble);
        waitForTasks();
        QCOMPARE(readFile(local), QByteArray("первая версия"));
        QCOMPARE(m_opened.urls, QList<QUrl>{QUrl::fromLocalFile(local)});

        // A second message under the same name replaces the local copy.
        announceFile("вторая версия", QStringLiteral("план.txt"));
        fetch(boris);
        const TChatBubble *second = boris->Bubbles().back().get();
        QVERIFY(second != bubble);
        boris->selected_message = second->Tag;
        boris->MenuItem10Click();
        waitForTasks();
        QCOMPARE(readFile(local), QByteArray("вторая версия"));
        QCOMPARE(m_opened.urls.size(), 2);
    }

    void downloadNamesStayInTheChatFolder_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("local"); // empty: refused
        QTest::newRow("climbing out") << "../Загрузки/выход.txt"
                                      << "выход.txt";
        QTest::newRow("absolute") << m_windows->documents().filePath("Загрузки/абсолютный.txt")
                                  << "абсолютный.txt";
        QTest::newRow("dot dot") << ".."
                                 << "";
        QTest::newRow("folder only") << "папка/"
                                     << "";
    }
    void downloadNamesStayInTheChatFolder()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, local);
        // The chat folder lies in the documents folder: "../Загрузки" is beside it.
        const QString outside = m_windows->documents().filePath(QStringLiteral("Загрузки"));
        QDir().mkpath(outside);
        announceFile("содержимое", displayName);
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();
        const TChatBubble *bubble = fileNamed(boris, displayName);
        QVERIFY(bubble);

        MessageBoxes boxes;
        boris->FileBubbleClick(bubble);
        waitForTasks();
        QCOMPARE(QDir(outside).entryList(QDir::Files), QStringList());
        if (local.isEmpty()) {
            QTRY_COMPARE(boxes.texts, QStringList{"Не удалось сохранить"});
            QCOMPARE(QDir(frmStart->store_dir).entryList(QDir::Files), QStringList());
            QVERIFY(m_opened.urls.isEmpty());
        } else {
            const QString path = QDir(frmStart->store_dir).filePath(local);
            QCOMPARE(QDir(frmStart->store_dir).entryList(QDir::Files), QStringList{local});
            QCOMPARE(readFile(path), QByteArray("содержимое"));
            QCOMPARE(m_opened.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
            QVERIFY(boxes.texts.isEmpty());
        }
    }

    void savingAs()
    {
        announceFile("новое содержимое", QStringLiteral("смета.xlsx"));
        insertMessage(Anna, Boris, QStringLiteral("пропавший.xlsx"), QStringLiteral("0 SECOND"),
                      fn32('f'));
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();
        const TChatBubble *good = fileNamed(boris, QStringLiteral("смета.xlsx"));
        const TChatBubble *gone = fileNamed(boris, QStringLiteral("пропавший.xlsx"));
        QVERIFY(good && gone);

        // Onto an existing file: replaced once the download is there.
        const QString target = writeFile(QStringLiteral("моя смета.xlsx"), "старое");
        boris->SaveFileAs(good, target);
        waitForTasks();
        QCOMPARE(readFile(target), QByteArray("новое содержимое"));
        QVERIFY(m_opened.urls.isEmpty());

        // A download that fails leaves the user's file as it was.
        const QString kept = writeFile(QStringLiteral("не трогать.xlsx"), "моё");
        boris->SaveFileAs(gone, kept);
        waitForTasks();
        QCOMPARE(readFile(kept), QByteArray("моё"));

        // A target that cannot be written is reported.
        MessageBoxes boxes;
        boris->SaveFileAs(good, m_windows->documents().filePath("нет такой папки/файл.xlsx"));
        waitForTasks();
        QTRY_COMPARE(boxes.texts, QStringList{"Не удалось сохранить"});
    }

    // ---- deletion

    void deletingTheSecondOfThree()
    {
        insertMessage(Anna, Boris, QStringLiteral("Один"), QStringLiteral("3 MINUTE"));
        insertMessage(Anna, Boris, QStringLiteral("Два"), QStringLiteral("2 MINUTE"));
        insertMessage(Anna, Boris, QStringLiteral("Три"), QStringLiteral("1 MINUTE"));
        insertMessage(Boris, Anna, QStringLiteral("Ответ"), QStringLiteral("0 SECOND"));
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        QCOMPARE(shown(anna), (QStringList{"> Один", "> Два", "> Три", "< Ответ"}));
        const auto &b = anna->Bubbles();
        const QRect first = anna->BubbleRect(*b[0]);
        const QRect second = anna->BubbleRect(*b[1]);
        const QRect third = anna->BubbleRect(*b[2]);
        const int secondNo = b[1]->Tag;

        // The partner's message cannot be deleted: the server keeps it.
        anna->AreaContextMenu(anna->BubbleRect(*b[3]).center(), QPoint(100, 100));
        QVERIFY(anna->pmMessage->isVisible());
        QVERIFY(!anna->miMessageRemove->isEnabled());
        anna->pmMessage->hide();

        anna->AreaContextMenu(second.center(), QPoint(100, 100));
        QCOMPARE(anna->selected_message, secondNo);
        QVERIFY(anna->miMessageRemove->isEnabled());
        anna->pmMessage->hide();
        anna->miMessageRemove->trigger();
        // Gone at once, the gap left as it was.
        QCOMPARE(shown(anna), (QStringList{"> Один", "> Три", "< Ответ"}));
        QCOMPARE(anna->BubbleRect(*b[0]), first);
        QCOMPARE(anna->BubbleRect(*b[2]), third);
        anna->AreaContextMenu(second.center(), QPoint(100, 100));
        QVERIFY(anna->pmMore->isVisible());
        anna->pmMore->hide();
        waitForTasks();

        QCOMPARE(
            scalar(QStringLiteral("SELECT COUNT(*) FROM messages WHERE rec_no = %1").arg(secondNo)),
            QStringLiteral("0"));
        fetch(anna);
        QCOMPARE(shown(anna), (QStringList{"> Один", "> Три", "< Ответ"}));
        anna->close();
        QTRY_VERIFY(chatWindows().isEmpty());
        anna = openChat(Anna, Boris);
        waitForTasks();
        QCOMPARE(shown(anna), (QStringList{"> Один", "> Три", "< Ответ"}));
    }

    void failedDeletionShowsTheMessageAgain()
    {
        insertMessage(Anna, Boris, QStringLiteral("Останется"), QStringLiteral("1 MINUTE"));
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        const int recNo = anna->Bubbles().front()->Tag;
        db::ConnectionSettings broken = m_db->client();
        broken.database = QStringLiteral("no_such_database");
        frmConnect->SetTemplate(broken);
        anna->MessageRemove(recNo);
        QVERIFY(shown(anna).isEmpty());
        waitForTasks();
        QCOMPARE(shown(anna), QStringList{"> Останется"});
    }
};

QTEST_MAIN(tst_Chat)
#include "tst_chat.moc"
