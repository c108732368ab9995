#include "connect/TfrmConnect.h"
#include "directory/list/PictureCache.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Query.h"
#include "support/Keyboard.h"
#include "support/PictureBytes.h"
#include "support/TableLock.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// The two list procedures and the unread poll as small stand-ins: each call is logged with its
// parameters, and a row belongs to the results named in its `sets` column
// ("all" for the list without search, else the search text). The search
// "held" takes its rows as they are when it is logged, and answers with them
// once fx_gate is free: an older load on its way while fx_gate is held locked.
const char *kFixture = R"SQL(
CREATE TABLE fx_rows (ord INT AUTO_INCREMENT PRIMARY KEY, sets VARCHAR(100) NOT NULL DEFAULT 'all',
  parent INT NULL DEFAULT 0, rec_no INT, branch INT DEFAULT 1, kind INT DEFAULT 1,
  path VARCHAR(100) DEFAULT '1.', title VARCHAR(200) DEFAULT '', info1 VARCHAR(200) DEFAULT '',
  info2 VARCHAR(200) DEFAULT '', email VARCHAR(100) DEFAULT '', fqn VARCHAR(100) DEFAULT '',
  ip VARCHAR(100) DEFAULT '', orderby INT DEFAULT 0, isadmin INT DEFAULT 0, ischat INT DEFAULT 0,
  isvideo INT DEFAULT 0, updated DATETIME NULL, image LONGBLOB NULL);
CREATE TABLE fx_calls (ord INT AUTO_INCREMENT PRIMARY KEY, what TEXT);
CREATE TABLE fx_gate (n INT);
DELIMITER //
CREATE PROCEDURE list_select_nosearch(IN p_uid INT, IN p_pid TEXT, IN p_branch INT, IN p_kinds TEXT)
BEGIN
  INSERT INTO fx_calls (what) VALUES (CONCAT_WS('|', 'nosearch', p_uid, p_pid, p_branch, p_kinds));
  SELECT parent, rec_no, branch, kind, path, title, info1, info2, email, fqn, ip, orderby,
         isadmin, ischat, isvideo, updated, image
  FROM fx_rows WHERE FIND_IN_SET('all', sets) ORDER BY ord;
END//
CREATE PROCEDURE list_select_search(IN p_uid INT, IN p_pid TEXT, IN p_branch INT,
                                    IN p_search TEXT, IN p_kinds TEXT)
BEGIN
  IF p_search = 'held' THEN
    CREATE TEMPORARY TABLE fx_answer AS SELECT * FROM fx_rows WHERE FIND_IN_SET('held', sets);
  END IF;
  INSERT INTO fx_calls (what) VALUES (CONCAT_WS('|', 'search', p_uid, p_pid, p_branch, p_search, p_kinds));
  IF p_search = 'boom' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'list exploded'; END IF;
  IF p_search = 'limit' THEN
    SIGNAL SQLSTATE '70100' SET MYSQL_ERRNO = 1969,
      MESSAGE_TEXT = 'Query execution was interrupted (max_statement_time exceeded)';
  END IF;
  IF p_search = 'broken' THEN SELECT n FROM fx_missing; END IF;
  IF p_search = 'slow' THEN DO SLEEP(1.5); END IF;
  IF p_search = 'odd' THEN
    SELECT 1 AS rec_no;
  ELSEIF p_search = 'held' THEN
    DO (SELECT COUNT(*) FROM fx_gate);
    SELECT parent, rec_no, branch, kind, path, title, info1, info2, email, fqn, ip, orderby,
           isadmin, ischat, isvideo, updated, image
    FROM fx_answer ORDER BY ord;
  ELSE
    SELECT parent, rec_no, branch, kind, path, title, info1, info2, email, fqn, ip, orderby,
           isadmin, ischat, isvideo, updated, image
    FROM fx_rows WHERE FIND_IN_SET(p_search, sets) ORDER BY ord;
  END IF;
END//
CREATE PROCEDURE chat_count(IN p_uid INT, IN p_pid TEXT)
  SELECT 0 AS sender, 0 AS cnt FROM DUAL WHERE FALSE//
DELIMITER ;
)SQL";

// A one-pixel bitmap in the plain PBM format, padded to exactly `size` bytes:
// small enough to sit on both sides of the 21-byte limit and still decode.
QByteArray pbm(int size)
{
    QByteArray bytes("P1\n1 1\n1");
    while (bytes.size() < size)
        bytes.append('\n');
    return bytes;
}

// A 100 x 100 PNG of one colour, as pictures travel.
QByteArray png(const QColor &colour, int side = 100)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString hex(const QByteArray &bytes)
{
    return QStringLiteral("X'%1'").arg(QString::fromLatin1(bytes.toHex()));
}

TMyItem *entry(const QString &name)
{
    return frmStart->ScrollBar->Entry(name);
}

// Names of the shown top-level entries, top to bottom.
QStringList shownTop()
{
    QStringList names;
    for (TMyItem *e : frmStart->ScrollBar->TopEntries())
        if (e->Visible())
            names << e->objectName();
    return names;
}

// Names of every shown entry as the list shows them, top to bottom: each entry
// followed by the entries nested in it.
QStringList shownInOrder()
{
    QStringList names;
    QList<TMyItem *> stack(frmStart->ScrollBar->TopEntries().crbegin(),
                           frmStart->ScrollBar->TopEntries().crend());
    while (!stack.isEmpty()) {
        TMyItem *e = stack.takeLast();
        if (!e->Visible())
            continue;
        names << e->objectName();
        for (auto it = e->Entries().crbegin(); it != e->Entries().crend(); ++it)
            stack << *it;
    }
    return names;
}

// The shown entries that end lower than what they show needs: an entry ends
// 4 below the margin (1) of the last entry shown in it, or 38 below its top
// when it shows none. As the list lays them out now.
QStringList gaps()
{
    TMyList *list = frmStart->ScrollBar;
    list->Realign();
    QStringList found;
    list->ForEachEntry([&found](TMyItem *e) {
        if (!e->Shown() || e->Tag < 0)
            return;
        const TMyItem *last = nullptr;
        for (const TMyItem *nested : e->Entries())
            if (nested->Visible())
                last = nested;
        const double needed =
            last ? last->BoundsRect().bottom() + 1 + 4 : e->BoundsRect().top() + 38;
        if (e->BoundsRect().bottom() != needed)
            found << QStringLiteral("%1 ends %2 px lower")
                         .arg(e->objectName())
                         .arg(e->BoundsRect().bottom() - needed);
    });
    found.sort();
    return found;
}

} // namespace

class tst_List : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;

    // Statements go through the program's own database layer, so texts keep
    // their letters whatever the command-line client would make of them.
    void run(const QString &sql) const
    {
        db::Connection connection(m_db->admin());
        db::Query query(connection);
        query.setSQL(sql);
        query.execute();
    }

    void arrange(const QString &sql)
    {
        run(QStringLiteral("DELETE FROM fx_rows"));
        run(QStringLiteral("DELETE FROM fx_calls"));
        if (!sql.isEmpty())
            run(sql);
    }

    static bool tasksDone() { return !frmStart->HasRunningTasks(); }

    // One load with `box` in the search box, as the list timer starts it,
    // carried through to its last step.
    static void load(const QString &box = {})
    {
        frmStart->editSearch->setText(box);
        frmStart->TimerStart->stop();
        frmStart->UpdateSearch();
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
    }

    // The window on screen, so the list paints, with none of its own start-up
    // loads or polls running besides the loads of the test. Showing takes the
    // connection from the (empty) settings file: the test's server is set again.
    void showWindow() { QVERIFY(TestWindows::showOn(m_db->client())); }

    static void fullRefresh(const QString &box = {})
    {
        frmStart->RunAction(frmStart->actListUpdate);
        QVERIFY(frmStart->TimerStart->isActive());
        QCOMPARE(frmStart->ScrollBar->EntryCount(), 0);
        load(box);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(kFixture);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    void init()
    {
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        frmConnect->SetTemplate(m_db->client());
        TestWindows::assumeLogin({.id = 7, .pid = QStringLiteral("tok"), .branch = 3});
        frmStart->branches_list.append(QStringLiteral("1=Бухгалтерия"));
        frmStart->branches_list.append(QStringLiteral("2=Склад"));
        frmConnect->KindComma = QStringLiteral("1,2,");
        auto kind = std::make_unique<TMyKind>();
        kind->id = 1;
        kind->bitmap = QImage(8, 8, QImage::Format_ARGB32);
        kind->bitmap.fill(Qt::red);
        frmConnect->ListOfKind.push_back(std::move(kind));
    }

    void cleanup() { TestWindows::destroy(); }

    void searchBoxDrivesTheStatement_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("call");
        QTest::newRow("two letters") << "Ив"
                                     << "nosearch|7|tok|3|1,2,";
        QTest::newRow("e-mail address") << "ivan.petrov@corp.ru"
                                        << "search|7|tok|3|ivanpetrovcorpru|1,2,";
        QTest::newRow("punctuation only") << "(@.-)"
                                          << "nosearch|7|tok|3|1,2,";
        QTest::newRow("two dashes, a space, three letters") << "-- Ёлк"
                                                            << "search|7|tok|3|Ёлк|1,2,";
    }
    void searchBoxDrivesTheStatement()
    {
        QFETCH(QString, typed);
        QFETCH(QString, call);
        arrange({});
        // Every keystroke restarts the timer; one load follows the last one.
        for (int n = 1; n <= typed.size(); ++n)
            frmStart->editSearch->setText(typed.left(n));
        QCOMPARE(frmStart->editSearch->text(), typed);
        QTRY_COMPARE_WITH_TIMEOUT(m_db->calls().size(), 1, 5000);
        QTest::qWait(400);
        QCOMPARE(m_db->calls(), QStringList{call});
    }

    void clearButtonEmptiesAndReloadsOnce()
    {
        arrange({});
        frmStart->editSearch->setText(QStringLiteral("abcdef"));
        frmStart->btnDeleteAll->click();
        QVERIFY(frmStart->editSearch->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_db->calls().size(), 1, 5000);
        QTest::qWait(400);
        QCOMPARE(m_db->calls(), QStringList{QStringLiteral("nosearch|7|tok|3|1,2,")});
    }

    void noLoadWithoutUsableConnection()
    {
        arrange(QStringLiteral("INSERT INTO fx_rows (rec_no, title) VALUES (1, 'A')"));
        load();
        db::ConnectionSettings s = m_db->client();
        s.database.clear();
        frmConnect->SetTemplate(s);
        frmStart->TimerStartTimer();
        frmStart->RunUpdateList();
        QTRY_VERIFY(tasksDone());
        QCOMPARE(m_db->calls().size(), 1);
        QVERIFY(entry(QStringLiteral("item1"))->Visible());
    }

    void entriesAreReusedByName()
    {
        arrange(QStringLiteral("INSERT INTO fx_rows (sets, rec_no, title) VALUES"
                               " ('all,ann', 1, 'Анна'), ('all', 2, 'Борис')"));
        load();
        QPointer<TMyItem> anna = entry(QStringLiteral("item1"));
        QVERIFY(anna);
        QCOMPARE(anna->title, QStringLiteral("Анна"));
        // A search that returns one of them hides the other and creates nothing.
        run(QStringLiteral("UPDATE fx_rows SET title = 'Анна Петровна'"));
        load(QStringLiteral("ann"));
        QCOMPARE(entry(QStringLiteral("item1")), anna);
        QCOMPARE(anna->title, QStringLiteral("Анна"));
        QVERIFY(anna->Visible());
        QVERIFY(!entry(QStringLiteral("item2"))->Visible());
        QCOMPARE(frmStart->ScrollBar->EntryCount(), 3);
        // Only a full refresh makes new entries and so shows the new title.
        fullRefresh();
        QVERIFY(anna.isNull());
        QCOMPARE(entry(QStringLiteral("item1"))->title, QStringLiteral("Анна Петровна"));
    }

    void fieldsOfANewEntry()
    {
        arrange(QStringLiteral(
            "INSERT INTO fx_rows (parent, rec_no, branch, kind, path, title, info1, info2, email,"
            " fqn, ip, orderby, isadmin, ischat, isvideo, updated) VALUES"
            " (NULL, 4, 2, 1, '1.2.', 'Т', 'и1', 'и2', 'a@b.c', '\\\\\\\\D\\\\u', 'pc', 5, 1, 2, 1,"
            " '2026-03-03 08:07:06'),"
            " (0, 5, 2, 9, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL)"));
        load();
        TMyItem *e = entry(QStringLiteral("item4"));
        QVERIFY(e);
        QCOMPARE(e->Tag, 4);
        QCOMPARE(e->kind, 1);
        QCOMPARE(e->branch, 2);
        QCOMPARE(e->path, QStringLiteral("1.2."));
        QCOMPARE(e->title, QStringLiteral("Т"));
        QCOMPARE(e->info1, QStringLiteral("и1"));
        QCOMPARE(e->info2, QStringLiteral("и2"));
        QCOMPARE(e->email, QStringLiteral("a@b.c"));
        QCOMPARE(e->fqn, QStringLiteral("\\\\D\\u"));
        QCOMPARE(e->ip, QStringLiteral("pc"));
        QCOMPARE(e->orderby, 5);
        QCOMPARE(e->isadmin, 1);
        QCOMPARE(e->ischat, 2);
        QCOMPARE(e->isvideo, 1);
        QCOMPARE(e->updated, QDateTime(QDate(2026, 3, 3), QTime(8, 7, 6)));
        QVERIFY(e->allow_read.isEmpty() && e->allow_edit.isEmpty());
        QCOMPARE(e->Container(), nullptr);
        // NULLs read as zero and empty; a kind missing from the cache gives no icon.
        TMyItem *bare = entry(QStringLiteral("item5"));
        QCOMPARE(bare->kind, 9);
        QVERIFY(bare->title.isEmpty() && bare->path.isEmpty());
        QVERIFY(!bare->updated.isValid());
        QVERIFY(bare->bitmap().isNull());
        TMyItem *header = entry(QStringLiteral("header2"));
        QCOMPARE(header->Tag, -1);
        QCOMPARE(header->title, QStringLiteral("Склад"));
        QCOMPARE(header->TagString, QStringLiteral("Склад"));
        QCOMPARE(header->Height(), 18.0);
        QVERIFY(!header->HitTest);
    }

    void headersAndOrder()
    {
        // Branch 5 has no title; a nested row of a branch without a header adds
        // one at the end of the top level.
        arrange(QStringLiteral(
            "INSERT INTO fx_rows (sets, parent, rec_no, branch) VALUES"
            " ('all', 0, 10, 1), ('all', 0, 11, 1), ('all', 0, 12, 5), ('all', 10, 13, 2),"
            " ('two', 0, 12, 5), ('two', 0, 14, 1), ('two', 0, 11, 1)"));
        fullRefresh();
        QCOMPARE(shownTop(),
                 (QStringList{"header1", "item10", "item11", "header5", "item12", "header2"}));
        QCOMPARE(entry(QStringLiteral("header5"))->title, QString());
        QCOMPARE(entry(QStringLiteral("item13"))->Container(), entry(QStringLiteral("item10")));
        // Reused entries keep their earlier order; new ones follow them.
        load(QStringLiteral("two"));
        QCOMPARE(shownTop(), (QStringList{"header1", "item11", "header5", "item12", "item14"}));
        // A full refresh lays the rows out in the server's order again.
        fullRefresh(QStringLiteral("two"));
        QCOMPARE(shownTop(), (QStringList{"header5", "item12", "header1", "item14", "item11"}));
    }

    // Headers of branches first met inside entries come in the order in which
    // the list shows those entries, whatever order the rows come in and
    // whether the entries are new or reused.
    void headersMadeDuringTheDescent()
    {
        arrange(QStringLiteral(
            "INSERT INTO fx_rows (sets, parent, rec_no, branch) VALUES"
            " ('all,two', 0, 10, 1), ('all,two', 0, 11, 1), ('all', 10, 20, 2), ('all', 11, 21, 5),"
            " ('two', 11, 23, 6), ('two', 10, 22, 7)"));
        fullRefresh();
        QCOMPARE(shownInOrder(), (QStringList{"header1", "item10", "item20", "item11", "item21",
                                              "header2", "header5"}));
        load(QStringLiteral("two"));
        QCOMPARE(shownInOrder(), (QStringList{"header1", "item10", "item22", "item11", "item23",
                                              "header7", "header6"}));
    }

    void nestedThreeDeepInOneLoad()
    {
        // Deeper rows come first, so only the descent can place them.
        arrange(QStringLiteral("INSERT INTO fx_rows (parent, rec_no) VALUES"
                               " (3, 4), (2, 3), (1, 2), (0, 1), (1, 5)"));
        fullRefresh();
        TMyItem *one = entry(QStringLiteral("item1"));
        TMyItem *two = entry(QStringLiteral("item2"));
        TMyItem *three = entry(QStringLiteral("item3"));
        TMyItem *four = entry(QStringLiteral("item4"));
        QVERIFY(one && two && three && four);
        QCOMPARE(four->Container(), three);
        QCOMPARE(three->Container(), two);
        QCOMPARE(two->Container(), one);
        QCOMPARE(entry(QStringLiteral("item5"))->Container(), one);
        QVERIFY(four->Shown());
        QCOMPARE(shownTop(), (QStringList{"header1", "item1"}));
        // 38 for a band, plus every nested entry's height and 2, plus 3.
        QCOMPARE(four->Height(), 38.0);
        QCOMPARE(three->Height(), 38.0 + 40 + 3);
        QCOMPARE(two->Height(), 38.0 + 83 + 3);
        QCOMPARE(one->Height(), 38.0 + (126 + 40) + 3);
        // Nested entries are drawn inside the band of their container.
        frmStart->ScrollBar->resize(400, 600);
        frmStart->ScrollBar->Realign();
        QVERIFY(one->BoundsRect().contains(four->BoundsRect()));
        QCOMPARE(two->BoundsRect().top(), one->BoundsRect().top() + 37 + 1);
        QCOMPARE(two->BoundsRect().left(), one->BoundsRect().left() + 3);
    }

    // A search shows a container with only the entries of it that it found:
    // the hidden ones take no room in it, as they take none in the list, and
    // the container ends right below the last one shown. Emptying the search
    // box gives them their room back.
    void hiddenEntriesTakeNoRoom_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<double>("roomHeight"); // Серверная's
        QTest::newRow("one of two found")
            << "ИБП" << QStringList{"header1", "item1", "item3", "item4"} << 38.0 + 40 + 3;
        QTest::newRow("one of two found, none of what it holds")
            << "сервер" << QStringList{"header1", "item1", "item2", "item4"} << 38.0 + 40 + 3;
        QTest::newRow("what the found one holds")
            << "диск" << QStringList{"header1", "item1", "item2", "item5", "item4"}
            << 38.0 + (81 + 2) + 3;
        QTest::newRow("only the container")
            << "зал" << QStringList{"header1", "item1", "item4"} << 38.0;
    }
    void hiddenEntriesTakeNoRoom()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        QFETCH(double, roomHeight);
        showWindow();
        // Серверная holds a server with its disk, and a UPS; a hall follows it.
        arrange(QStringLiteral(
            "INSERT INTO fx_rows (sets, parent, rec_no, title) VALUES"
            " ('all,ИБП,сервер,диск,зал', 0, 1, 'Серверная'), ('all,сервер,диск', 1, 2, 'Сервер'),"
            " ('all,ИБП', 1, 3, 'ИБП'), ('all,диск', 2, 5, 'Диск'), ('all,ИБП,сервер,диск,зал', 0, "
            "4, 'Зал')"));
        fullRefresh();
        TMyItem *room = entry(QStringLiteral("item1"));
        QVERIFY(room);
        const double roomWhole = 38.0 + (81 + 2) + (38 + 2) + 3;
        QCOMPARE(room->Height(), roomWhole);

        frmStart->editSearch->setFocus();
        typeText(frmStart->editSearch, typed);
        QTRY_COMPARE_WITH_TIMEOUT(m_db->calls().size(), 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
        QCOMPARE(shownInOrder(), shown);
        QCOMPARE(room->Height(), roomHeight);
        QCOMPARE(gaps(), QStringList());

        QTest::keyClick(frmStart->editSearch, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(m_db->calls().size(), 3, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
        QCOMPARE(shownInOrder(),
                 (QStringList{"header1", "item1", "item2", "item5", "item3", "item4"}));
        QCOMPARE(room->Height(), roomWhole);
        QCOMPARE(gaps(), QStringList());
    }

    void rowWhoseParentIsMissing()
    {
        arrange(QStringLiteral("INSERT INTO fx_rows (sets, parent, rec_no, branch) VALUES"
                               " ('all', 99, 5, 2), ('all', 0, 6, 1),"
                               " ('one', 0, 99, 1), ('two', 99, 5, 2), ('two', 0, 6, 1)"));
        fullRefresh();
        // Never placed, not even its branch header.
        QVERIFY(!entry(QStringLiteral("item5")));
        QVERIFY(!entry(QStringLiteral("header2")));
        // When the parent's entry is left from an earlier load, the row goes
        // inside it and stays hidden with it; its header still shows.
        load(QStringLiteral("one"));
        load(QStringLiteral("two"));
        TMyItem *five = entry(QStringLiteral("item5"));
        QVERIFY(five);
        QCOMPARE(five->Container(), entry(QStringLiteral("item99")));
        QVERIFY(five->Visible());
        QVERIFY(!five->Shown());
        QVERIFY(entry(QStringLiteral("header2"))->Visible());
    }

    void pictureRule_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QSize>("size"); // of the entry's own picture
        QTest::newRow("no blob: the kind icon") << 1 << QByteArray() << "icon" << QSize();
        QTest::newRow("20 bytes: the kind icon") << 1 << pbm(20) << "icon" << QSize();
        QTest::newRow("21 bytes that decode: the picture") << 1 << pbm(21) << "own" << QSize(1, 1);
        QTest::newRow("a larger picture: held at the size drawn")
            << 1 << png(Qt::green, 400) << "own" << QSize(100, 100);
        QTest::newRow("a blob that does not decode: nothing")
            << 1 << QByteArray(40, 'x') << "none" << QSize();
        QTest::newRow("5,600 x 5,600 in a few KB: nothing")
            << 1 << PictureBytes::HugePng() << "none" << QSize();
        QTest::newRow("kind not in the cache: nothing") << 2 << pbm(21) << "none" << QSize();
    }
    void pictureRule()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, blob);
        QFETCH(QString, picture);
        QFETCH(QSize, size);
        arrange(QStringLiteral("INSERT INTO fx_rows (rec_no, kind, image) VALUES (1, %1, %2)")
                    .arg(kind)
                    .arg(blob.isNull() ? QStringLiteral("NULL") : hex(blob)));
        load();
        const QImage bitmap = entry(QStringLiteral("item1"))->bitmap();
        if (picture == QLatin1String("icon")) {
            QCOMPARE(bitmap.size(), QSize(8, 8));
            QCOMPARE(bitmap.pixelColor(4, 4), QColor(Qt::red));
        } else if (picture == QLatin1String("own")) {
            QCOMPARE(bitmap.size(), size);
        } else {
            QVERIFY(bitmap.isNull());
        }
    }

    // Pictures stay as the bytes their rows brought until an entry is painted;
    // the decoded picture is then kept and used again, also when a later load
    // reuses the entry; a full refresh that brings other bytes shows them.
    void picturesAreDecodedWhenPainted()
    {
        arrange(
            QStringLiteral("INSERT INTO fx_rows (rec_no, image) VALUES (1, %1), (2, %2), (3, %3)")
                .arg(hex(png(Qt::green)), hex(png(Qt::blue)), hex(png(Qt::yellow))));
        int decodes = 0;
        PictureCache &cache = PictureCache::instance();
        const auto decode = cache.Decode;
        cache.Decode = [&](const QByteArray &bytes) {
            ++decodes;
            return decode(bytes);
        };
        const auto restore = qScopeGuard([&] { cache.Decode = decode; });
        showWindow();
        // The load itself decodes nothing: the list is kept from painting until
        // it is done.
        frmStart->ScrollBar->viewport()->setUpdatesEnabled(false);
        load();
        QCOMPARE(decodes, 0);
        frmStart->ScrollBar->viewport()->setUpdatesEnabled(true);
        frmStart->ScrollBar->viewport()->grab();
        QCOMPARE(decodes, 3);
        QCOMPARE(entry(QStringLiteral("item2"))->bitmap().pixelColor(50, 50), QColor(Qt::blue));
        load();
        frmStart->ScrollBar->viewport()->grab();
        QCOMPARE(decodes, 3);

        run(QStringLiteral("UPDATE fx_rows SET image = %1 WHERE rec_no = 2")
                .arg(hex(png(Qt::red))));
        fullRefresh();
        frmStart->ScrollBar->viewport()->grab();
        QCOMPARE(entry(QStringLiteral("item2"))->bitmap().pixelColor(50, 50), QColor(Qt::red));
        QCOMPARE(decodes, 6);
    }

    // Scrolling through thousands of people with photos keeps no more decoded
    // pictures than the cache's bound, and what is on screen is still drawn.
    void decodedPicturesStayWithinTheBound()
    {
        arrange(
            QStringLiteral("INSERT INTO fx_rows (rec_no, image) SELECT seq, %1 FROM seq_1_to_10000")
                .arg(hex(png(Qt::green))));
        PictureCache &cache = PictureCache::instance();
        const qint64 bound = cache.MaxBytes();
        const auto restore = qScopeGuard([&] { cache.SetMaxBytes(bound); });
        const qint64 small = 30 * png(Qt::green, 100).size() + 30 * 100 * 100 * 4;
        cache.SetMaxBytes(small);
        showWindow();
        load();
        QVERIFY2(frmStart->ScrollBar->EntryCount() == 10001,
                 qPrintable(frmStart->log_full().join(u'\n')));
        QScrollBar *bar = frmStart->ScrollBar->verticalScrollBar();
        qint64 most = 0;
        for (int at = 0; at <= bar->maximum(); at += frmStart->ScrollBar->viewport()->height()) {
            bar->setValue(at);
            const QImage screen = frmStart->ScrollBar->viewport()->grab().toImage();
            most = std::max(most, cache.TotalBytes());
            // The entries on screen show their photos, not empty squares.
            int photo = 0;
            for (int y = 0; y < screen.height(); y += 2) {
                const QColor c = screen.pixelColor(20, y);
                photo += c.red() < 60 && c.green() > 200 && c.blue() < 60;
            }
            QVERIFY2(photo > 10, qPrintable(QStringLiteral("at %1").arg(at)));
        }
        QVERIFY2(most <= small, qPrintable(QStringLiteral("%1 > %2").arg(most).arg(small)));
        QVERIFY(most > 0);
    }

    void storedItemIsSelected()
    {
        arrange(QStringLiteral("INSERT INTO fx_rows (rec_no) VALUES (1), (2), (3)"));
        frmStart->item_id = 2;
        load();
        QCOMPARE(frmStart->selected.data(), entry(QStringLiteral("item2")));
        frmStart->SetItemId(-1);
        QVERIFY(frmStart->selected.isNull());
        QCOMPARE(frmStart->Settings.value(QStringLiteral("item.id")), QStringLiteral("-1"));
        QVERIFY(frmStart->TimerStart->isActive());
        frmStart->TimerStart->stop();
        fullRefresh();
        QVERIFY(frmStart->selected.isNull());
        // Unselect remembers the entry it clears.
        frmStart->selected = entry(QStringLiteral("item3"));
        frmStart->Unselect();
        QVERIFY(frmStart->selected.isNull());
        QCOMPARE(frmStart->selectedprev.data(), entry(QStringLiteral("item3")));
    }

    void freedEntriesLeaveNoSelection()
    {
        arrange(
            QStringLiteral("INSERT INTO fx_rows (parent, rec_no) VALUES (0, 1), (1, 2), (0, 3)"));
        load();
        frmStart->selected = entry(QStringLiteral("item2"));
        frmStart->selectedprev = entry(QStringLiteral("item3"));
        // Freeing a container frees what is nested in it, and the name cache
        // forgets all of them.
        delete entry(QStringLiteral("item1"));
        QVERIFY(frmStart->selected.isNull());
        QVERIFY(!entry(QStringLiteral("item2")));
        QCOMPARE(frmStart->ScrollBar->EntryCount(), 2);
        frmStart->UpdateActions(); // reads the selection
        fullRefresh();
        QVERIFY(frmStart->selectedprev.isNull());
        QCOMPARE(frmStart->ScrollBar->EntryCount(), 4);
    }

    void olderAnswerArrivingLateIsDropped()
    {
        arrange(
            QStringLiteral("INSERT INTO fx_rows (sets, rec_no) VALUES ('slow', 1), ('quick', 2)"));
        frmStart->search_string = QStringLiteral("slow");
        frmStart->RunUpdateList();
        QTRY_COMPARE_WITH_TIMEOUT(m_db->calls().size(), 1, 5000);
        frmStart->search_string = QStringLiteral("quick");
        frmStart->RunUpdateList();
        QTRY_VERIFY_WITH_TIMEOUT(entry(QStringLiteral("item2")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
        // The slow answer came last and was not shown.
        QVERIFY(!entry(QStringLiteral("item1")));
        QCOMPARE(shownTop(), (QStringList{"header1", "item2"}));
        // A load started after another one's request also wins over it.
        const int first = frmStart->StartListLoad();
        const int second = frmStart->StartListLoad();
        frmStart->ApplyListLoad({}, first);
        QVERIFY(entry(QStringLiteral("item2"))->Visible());
        frmStart->ApplyListLoad({}, second);
        QVERIFY(!entry(QStringLiteral("item2"))->Visible());
    }

    // A full refresh retires the loads on their way: an older answer arriving
    // before the refresh's own load would build entries from what the server
    // held before, and the refresh's load would take them over by name.
    void fullRefreshRetiresOlderLoads()
    {
        showWindow();
        QVERIFY(QTest::qWaitForWindowActive(frmStart));
        arrange(QStringLiteral(
            "INSERT INTO fx_rows (sets, rec_no, title) VALUES ('held', 1, 'Прежнее название')"));
        TableLock gate(*m_db, QStringLiteral("fx_gate WRITE"), 10);
        QVERIFY(gate.isHeld());
        QTest::keyClicks(frmStart->editSearch, QStringLiteral("held"));
        QTRY_COMPARE_WITH_TIMEOUT(m_db->calls().size(), 1, 5000);
        run(QStringLiteral("UPDATE fx_rows SET title = 'Новое название' WHERE rec_no = 1"));
        frmStart->UpdateActions(); // as the event loop does when it falls idle
        QTest::keyClick(frmStart, Qt::Key_F5);
        QCOMPARE(frmStart->ScrollBar->EntryCount(), 0);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(m_db->calls().size(), 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(), 20000);
        QVERIFY(entry(QStringLiteral("item1")));
        QCOMPARE(entry(QStringLiteral("item1"))->title, QStringLiteral("Новое название"));
    }

    // F5 takes the entries out at once and frees them when the event loop next
    // turns. Until then whatever still holds one (an editor whose save lands
    // now) reaches no list through it; a window closed before that turn frees
    // them with its list.
    void entriesTakenOutByAFullRefresh_data()
    {
        QTest::addColumn<bool>("closeAtOnce");
        QTest::newRow("freed at the next turn") << false;
        QTest::newRow("window closed before it") << true;
    }

    void entriesTakenOutByAFullRefresh()
    {
        QFETCH(bool, closeAtOnce);
        showWindow();
        QVERIFY(QTest::qWaitForWindowActive(frmStart));
        arrange(QStringLiteral("INSERT INTO fx_rows (parent, rec_no) VALUES (0, 1), (1, 2)"));
        load();
        QPointer<TMyItem> held = entry(QStringLiteral("item2"));
        frmStart->UpdateActions(); // as the event loop does when it falls idle
        QTest::keyClick(frmStart, Qt::Key_F5);
        TMyList *list = frmStart->ScrollBar;
        QCOMPARE(list->EntryCount(), 0);
        QVERIFY(held);
        held->SetHeight(60);
        held->SetVisible(true);
        held->Repaint();
        QVERIFY(list->TopEntries().isEmpty());
        QCOMPARE(list->ContentHeight(), list->Padding.top() + list->Padding.bottom());
        if (closeAtOnce) {
            delete frmConnect;
            delete frmStart;
            QVERIFY(held.isNull());
            return;
        }
        QTRY_VERIFY(held.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone() && !frmStart->TimerStart->isActive(), 20000);
        QCOMPARE(list->EntryCount(), 3);
        QCOMPARE(entry(QStringLiteral("item2"))->Container(), entry(QStringLiteral("item1")));
    }

    // A load the server refuses, or answers with rows of the wrong shape, is
    // not "nothing found": the list keeps what it showed, the line over it says
    // why, and the log has it. The next load that goes through takes the line away.
    void failedLoadKeepsTheListAndSaysWhy_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << "boom"
                                 << "list exploded";
        QTest::newRow("wrong shape") << "odd"
                                     << "Field 'parent' not found";
    }
    void failedLoadKeepsTheListAndSaysWhy()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        showWindow();
        arrange(QStringLiteral("INSERT INTO fx_rows (rec_no) VALUES (1)"));
        load();
        QVERIFY(frmStart->ListMessage->isHidden());
        QTest::keyClicks(frmStart->editSearch, typed);
        QTRY_COMPARE_WITH_TIMEOUT(m_db->calls().size(), 2, 5000);
        QTRY_VERIFY(tasksDone());
        QVERIFY(entry(QStringLiteral("item1"))->Visible());
        QVERIFY(frmStart->ListMessage->isVisible());
        QCOMPARE(frmStart->ListMessage->text(), QStringLiteral("Ошибка. ") + message);
        QVERIFY(frmStart->log_full().join(u'\n').contains(message));
        QVERIFY(!frmStart->ScrollBar->Updating());

        load();
        QVERIFY(frmStart->ListMessage->isHidden());
        QVERIFY(entry(QStringLiteral("item1"))->Visible());
    }

    // Only a load that failed for want of a server is made again when the
    // server next answers the unread poll (the start-up tests lose the server
    // for that). One that the server cut off or failed would fail again: it
    // waits for the user.
    void failedLoadIsNotSentAgainAtEachPoll_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("statement limit") << "limit"
                                         << "Запрос прерван: превышено время выполнения";
        QTest::newRow("server error") << "broken"
                                      << "fx_missing' doesn't exist";
        QTest::newRow("refused") << "boom"
                                 << "list exploded";
    }
    void failedLoadIsNotSentAgainAtEachPoll()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        showWindow();
        arrange({});
        QTest::keyClicks(frmStart->editSearch, typed);
        QTRY_VERIFY_WITH_TIMEOUT(frmStart->ListMessage->isVisible(), 5000);
        QVERIFY2(frmStart->ListMessage->text().endsWith(message),
                 qPrintable(frmStart->ListMessage->text()));
        for (int poll = 0; poll < 3; ++poll) {
            frmStart->CheckMessages();
            QTRY_VERIFY(tasksDone());
            QCOMPARE(TfrmStart::MenuDetail(frmStart->menuMessages), QString());
        }
        QCOMPARE(m_db->calls().size(), 1);
        QVERIFY(frmStart->ListMessage->isVisible());
    }
};

QTEST_MAIN(tst_List)
#include "tst_list.moc"
