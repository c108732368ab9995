// What the item editor sends, in which order, and what it does when the server
// refuses: against stand-in procedures that note every call.

#include "connect/TfrmConnect.h"
#include "directory/items/TPictureArea.h"
#include "directory/items/TfrmItemEdit.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Query.h"
#include "support/ItemEditorSteps.h"
#include "support/ListEntries.h"
#include "support/MessageBoxes.h"
#include "support/ServerRelay.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Item 5 is stored with a priority (150) and flags (isvideo 2) the boxes cannot
// show as they are and a 20-byte picture; item 6 answers after a second. A new
// item gets 500, unless its title is "без строки". list_edit refuses the title
// "отказ", and "поздний отказ" after half a second; list_editadv refuses the
// domain account "отказ". The list loads find nothing.
const char *kFixture = R"SQL(
CREATE TABLE fx_calls (ord INT AUTO_INCREMENT PRIMARY KEY, what TEXT);
DELIMITER //
CREATE PROCEDURE list_selectone(IN p_uid INT, IN p_pid TEXT, IN p_recno INT)
BEGIN
  IF p_recno = 6 THEN DO SLEEP(1); END IF;
  SELECT p_recno AS rec_no, 'Пятый' AS title, 'a' AS info1, 'b' AS info2, 'e@x' AS email,
         '\\\\D\\u' AS fqn, 2 AS kind, 3 AS parent, 4 AS branch, 150 AS orderby,
         1 AS isadmin, 0 AS ischat, 2 AS isvideo, REPEAT('x', 20) AS image
  FROM DUAL WHERE p_recno IN (5, 6);
END//
CREATE PROCEDURE list_add(IN p_uid INT, IN p_pid TEXT, IN p_kind INT, IN p_title TEXT,
                          IN p_branch INT, IN p_parent INT, IN p_info1 TEXT, IN p_info2 TEXT)
BEGIN
  INSERT INTO fx_calls (what) VALUES
    (CONCAT_WS('|', 'list_add', p_kind, p_title, p_branch, p_parent, p_info1, p_info2));
  SELECT 500 AS rec_no FROM DUAL WHERE p_title <> 'без строки';
END//
CREATE PROCEDURE list_edit(IN p_uid INT, IN p_pid TEXT, IN p_recno INT, IN p_title TEXT,
                           IN p_info1 TEXT, IN p_info2 TEXT, IN p_email TEXT)
BEGIN
  INSERT INTO fx_calls (what) VALUES
    (CONCAT_WS('|', 'list_edit', p_recno, p_title, p_info1, p_info2, p_email));
  IF p_title = 'отказ' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'edit refused'; END IF;
  IF p_title = 'поздний отказ' THEN
    DO SLEEP(0.5);
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'late refusal';
  END IF;
END//
CREATE PROCEDURE list_editadv(IN p_uid INT, IN p_pid TEXT, IN p_recno INT, IN p_isadmin INT,
                              IN p_ischat INT, IN p_isvideo INT, IN p_orderby INT, IN p_kind INT,
                              IN p_branch INT, IN p_parent INT, IN p_fqn TEXT)
BEGIN
  INSERT INTO fx_calls (what) VALUES
    (CONCAT_WS('|', 'list_editadv', p_recno, p_isadmin, p_ischat, p_isvideo, p_orderby, p_kind,
               p_branch, p_parent, p_fqn));
  IF p_fqn = 'отказ' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'details refused'; END IF;
END//
CREATE PROCEDURE auth_setpassword(IN p_uid INT, IN p_pid TEXT, IN p_recno INT, IN p_newpid TEXT)
BEGIN
  INSERT INTO fx_calls (what) VALUES (CONCAT_WS('|', 'auth_setpassword', p_recno, p_newpid));
END//
CREATE PROCEDURE list_editimage(IN p_uid INT, IN p_pid TEXT, IN p_recno INT, IN p_image MEDIUMBLOB)
BEGIN
  INSERT INTO fx_calls (what) VALUES
    (CONCAT_WS('|', 'list_editimage', p_recno, IF(LEFT(p_image, 4) = X'89504E47', 'png', 'other')));
END//
CREATE PROCEDURE list_select_nosearch(IN p_uid INT, IN p_pid TEXT, IN p_branch INT, IN p_kinds TEXT)
BEGIN
  SELECT 0 AS parent, 0 AS rec_no FROM DUAL WHERE FALSE;
END//
DELIMITER ;
)SQL";

// The record the test is logged in as; init builds its pid from the password "pw" through pidOf.
constexpr int Me = 1;
// The branch the assumed login holds; a new item is sent with it as its branch, as in
// "list_add|1|Новый|7|0|i1|" and in list_editadv.
constexpr int Branch = 7;

// Expected auth_setpassword rows are built with the same GetPID the login uses, so they match
// whatever pid the editor derives from record and password, e.g. pidOf(500, QString()) for a
// ticked but empty box.
QString pidOf(int rec_no, const QString &password)
{
    return TfrmConnect::GetPID(rec_no, password);
}

} // namespace

// Each test opens the item editor through the main window's actions on a freshly created window
// set, logged in by assumption rather than through a login, then compares the fx_calls rows the
// fixture procedures wrote, in insertion order, with the expected strings.
class tst_ItemSave : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Made anew in init and dropped in cleanup, so no window or editor carries over from one test
    // to the next.
    std::unique_ptr<TestWindows> m_windows;
    // Lives for the whole test case; picture files written here are read back by the editor's
    // LoadPicture.
    QTemporaryDir m_files;

    // Appends a kind to the login window's kind cache, which takes ownership; init adds kind 1
    // (communicating, red) before kind 2 (blue), so ListOfKind[1] is kind 2, the kind
    // list_selectone reports for items 5 and 6.
    static void addKind(int id, int iscommunicate, QColor colour)
    {
        auto kind = std::make_unique<TMyKind>();
        kind->id = id;
        kind->title = QStringLiteral("Вид %1").arg(id);
        kind->iscommunicate = iscommunicate;
        kind->bitmap = QImage(50, 50, QImage::Format_ARGB32);
        kind->bitmap.fill(colour);
        frmConnect->ListOfKind.push_back(std::move(kind));
    }

    // An entry for item `rec_no` in the list, selected by a click.
    static TMyItem *selectEntry(int rec_no, const QString &title)
    {
        // The entry is made locally, without any load from the server; kind 2 matches what
        // list_selectone returns, and Realign lays it out so that clickEntry hits it.
        TMyItem *e = frmStart->AddListItem(rec_no);
        e->title = title;
        e->kind = 2;
        frmStart->ScrollBar->Realign();
        clickEntry(e);
        return e;
    }

    // Writes a 120x80 picture to the same file on every call, so a later call overwrites an
    // earlier one; the save's result is not checked.
    QString pictureFile()
    {
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(Qt::magenta);
        const QString file = m_files.filePath(QStringLiteral("p.png"));
        picture.save(file);
        return file;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture's table and procedures are created once for all tests; fx_calls is emptied
        // in init so each test's calls() start empty.
        m_db = std::make_unique<TestDatabase>(kFixture);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    void init()
    {
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM fx_calls")));
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        // The unread poll keeps running here, which is why statementTextsAsSent filters out
        // chat_count calls.
        QVERIFY(
            TestWindows::showOn(m_db->client(), QSize(600, 500), TestWindows::UnreadPoll::Running));
        // The login state is set directly, so the fixture needs no authentication procedure;
        // isAdmin lets the editor send list_editadv.
        TestWindows::assumeLogin(
            {.id = Me, .pid = pidOf(Me, QStringLiteral("pw")), .isAdmin = true, .branch = Branch});
        addKind(1, 1, Qt::red);
        addKind(2, 0, Qt::blue);
    }

    // Editors go first so none outlives the main window it reports to.
    void cleanup()
    {
        closeItemEditors();
        TestWindows::destroy();
        m_windows.reset();
    }

    // A negative recno adds a new item through actListAdd; otherwise item recno is edited through
    // actListRename.
    void statementsInOrder_data()
    {
        QTest::addColumn<int>("recno");
        QTest::addColumn<bool>("noKinds");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("setPassword");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QStringList>("expected");

        // The kind is the id of the first cached kind (1); the typed " i1 " is sent trimmed, and
        // the empty info2 still leaves the trailing separator.
        const QString addNew = QStringLiteral("list_add|1|Новый|%1|0|i1|").arg(Branch);
        // list_edit follows list_add with the 500 it returned, not with the -1 the editor started
        // from.
        const QString editNew = QStringLiteral("list_edit|500|Новый|i1||");
        // Flags and order go out as 0 and parent as 0 for a new item; the kind 1 repeats the one
        // sent to list_add.
        const QString advNew = QStringLiteral("list_editadv|500|0|0|0|0|1|%1|0|").arg(Branch);
        // What the boxes could not hold goes back as read; isvideo 2 is no tick.
        const QString editStored = QStringLiteral("list_edit|5|Пятый|a|b|e@x");
        // Order 150, kind 2, branch 4, parent 3 and the account text all come from the load, not
        // from the locally made entry.
        const QString advStored = QStringLiteral("list_editadv|5|1|0|0|150|2|4|3|\\\\D\\u");

        QTest::newRow("new item") << -1 << false << QString() << false << false
                                  << QStringList{addNew, editNew, advNew};
        // With no kind cached the editor sends -1 as the kind, both to list_add and to
        // list_editadv.
        QTest::newRow("new item, empty kinds cache")
            << -1 << true << QString() << false << false
            << QStringList{QStringLiteral("list_add|-1|Новый|%1|0|i1|").arg(Branch), editNew,
                           QStringLiteral("list_editadv|500|0|0|0|0|-1|%1|0|").arg(Branch)};
        // The tick alone decides: an empty box still sends auth_setpassword, with the pid of an
        // empty password for record 500.
        QTest::newRow("new item, password ticked with an empty box")
            << -1 << false << QString() << true << false
            << QStringList{addNew, editNew, advNew,
                           QStringLiteral("auth_setpassword|500|") + pidOf(500, QString())};
        QTest::newRow("new item, picture chosen")
            << -1 << false << QString() << false << true
            << QStringList{addNew, editNew, advNew, QStringLiteral("list_editimage|500|png")};
        // A typed password without the tick sends nothing beyond the two edits.
        QTest::newRow("stored item, password typed but not ticked")
            << 5 << false << QStringLiteral("secret") << false << false
            << QStringList{editStored, advStored};
        // When both are asked for, the password goes before the picture, and both after
        // list_editadv.
        QTest::newRow("stored item, password ticked and picture chosen")
            << 5 << false << QStringLiteral("secret") << true << true
            << QStringList{editStored, advStored,
                           QStringLiteral("auth_setpassword|5|") +
                               pidOf(5, QStringLiteral("secret")),
                           QStringLiteral("list_editimage|5|png")};
    }

    void statementsInOrder()
    {
        QFETCH(int, recno);
        QFETCH(bool, noKinds);
        QFETCH(QString, password);
        QFETCH(bool, setPassword);
        QFETCH(bool, picture);
        QFETCH(QStringList, expected);

        // Cleared before the editor opens, so it reads an empty cache.
        if (noKinds)
            frmConnect->ListOfKind.clear();
        TfrmItemEdit *editor = nullptr;
        if (recno < 0) {
            editor = openItemEditor(frmStart->actListAdd);
            QVERIFY(editor);
            editor->EditTitle->setText(QStringLiteral("Новый"));
            editor->EditInfo1->setText(QStringLiteral(" i1 "));
        } else {
            selectEntry(recno, QStringLiteral("Пятый"));
            editor = openItemEditor(frmStart->actListRename);
            QVERIFY(editor);
            QCOMPARE(editor->EditTitle->text(), QStringLiteral("Пятый"));
            // The loaded isvideo 2 shows unticked.
            QVERIFY(!editor->IsVideo->isChecked());
            // The 20-byte picture is none: the kind's icon stays.
            QCOMPARE(editor->myImage->bitmap, frmConnect->ListOfKind[1]->bitmap);
        }
        editor->EditPassword->setText(password);
        editor->CheckSetPassword->setChecked(setPassword);
        if (picture)
            editor->LoadPicture(pictureFile());
        // The editor deletes itself once the save ends; the guarded pointer turns null then
        // instead of dangling.
        QPointer<TfrmItemEdit> alive(editor);
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        // The save runs in the background; calls are compared only once it has ended.
        TestWindows::finishTasks();
        QCOMPARE(m_db->calls(), expected);
        QTRY_VERIFY(!alive);
    }

    // The statements as the server receives them, word for word: the save of a
    // new item with a password and a picture sends every one of them.
    void statementTextsAsSent()
    {
        // Connections made after SetTemplate go through the relay, which keeps the texts of the
        // statements prepared on it.
        ServerRelay relay(m_db->client());
        relay.setUp(true);
        frmConnect->SetTemplate(relay.settings());
        TfrmItemEdit *editor = openItemEditor(frmStart->actListAdd);
        QVERIFY(editor);
        editor->EditTitle->setText(QStringLiteral("Новый"));
        editor->CheckSetPassword->setChecked(true);
        editor->LoadPicture(pictureFile());
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        TestWindows::finishTasks();
        // The list's loads and the unread poll (every 3 s) go on beside the save.
        QStringList sent;
        for (const QString &text : relay.prepared())
            if (!text.startsWith(QLatin1String("CALL list_select_")) &&
                !text.startsWith(QLatin1String("CALL chat_count(")))
                sent << text;
        // The expected texts go through the same parameter parsing as the query layer, so they
        // compare with what was prepared; the names it collects are not used.
        QStringList names;
        const auto asSent = [&](const char *text) {
            return db::parseParameters(QString::fromLatin1(text), names);
        };
        // The texts are compared character for character, so the trailing semicolons of list_edit
        // and list_editadv matter.
        QCOMPARE(sent,
                 (QStringList{
                     asSent("CALL list_add(:uid,:pid,:kind,:title,:branch,:parent,:info1,:info2)"),
                     asSent("CALL list_edit(:uid,:pid,:recno,:title,:info1,:info2,:email);"),
                     asSent("CALL list_editadv(:uid,:pid,:recno,:isadmin,:ischat,:isvideo,"
                            ":orderby,:kind,:branch,:parent,:fqn);"),
                     asSent("CALL auth_setpassword(:uid,:pid,:recno,:newpid)"),
                     asSent("CALL list_editimage(:uid,:pid,:recno,:image)")}));
    }

    // The title "отказ" makes list_edit signal an error; info1 is set locally to a value the load
    // does not hold, so the check below shows the entry gets back its own prior value.
    void refusedEditLetsTheUserRetry()
    {
        TMyItem *e = selectEntry(5, QStringLiteral("Пятый"));
        e->info1 = QStringLiteral("как было");
        TfrmItemEdit *editor = openItemEditor(frmStart->actListRename);
        QVERIFY(editor);
        editor->EditTitle->setText(QStringLiteral("отказ"));
        MessageBoxes boxes;
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        // The entry shows the values while the save runs ...
        QCOMPARE(e->title, QStringLiteral("отказ"));
        TestWindows::finishTasks();
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Ошибка. edit refused")});
        // ... and gets back what it had when the server refuses them.
        QCOMPARE(e->title, QStringLiteral("Пятый"));
        QCOMPARE(e->info1, QStringLiteral("как было"));
        // The refused call carries the loaded "a", "b" and "e@x", not the entry's local info1.
        QCOMPARE(m_db->calls(), QStringList{QStringLiteral("list_edit|5|отказ|a|b|e@x")});
        // A refused save leaves the editor open with OK enabled, ready for another try.
        QVERIFY(editor->isVisible());
        QVERIFY(editor->btnOk->isEnabled());

        // A retry with a title the server takes goes through and closes.
        QPointer<TfrmItemEdit> alive(editor);
        editor->EditTitle->setText(QStringLiteral("Пятый бис"));
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        TestWindows::finishTasks();
        QTRY_VERIFY(!alive);
        QCOMPARE(e->title, QStringLiteral("Пятый бис"));
    }

    // The server refuses after the user closed the editor: the entry gets back
    // what it had, and the main window says why, as no editor is left to.
    void refusalAfterTheEditorClosedIsShown()
    {
        // "поздний отказ" makes list_edit wait half a second before refusing, long enough for
        // Cancel to close the editor first.
        TMyItem *e = selectEntry(5, QStringLiteral("Пятый"));
        TfrmItemEdit *editor = openItemEditor(frmStart->actListRename);
        QVERIFY(editor);
        editor->EditTitle->setText(QStringLiteral("поздний отказ"));
        MessageBoxes boxes;
        QPointer<TfrmItemEdit> alive(editor);
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
        QTRY_VERIFY(!alive);
        TestWindows::finishTasks();
        // With the editor gone the main window shows the refusal.
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Ошибка. late refusal")});
        QCOMPARE(e->title, QStringLiteral("Пятый"));
    }

    // list_edit went through, list_editadv was refused: the entry keeps the
    // texts the server holds now and gets back its kind and flags.
    void halfDoneEditKeepsWhatTheServerTook()
    {
        // The account text "отказ" lets list_edit through and makes list_editadv refuse, splitting
        // the save in two.
        TMyItem *e = selectEntry(5, QStringLiteral("Пятый"));
        TfrmItemEdit *editor = openItemEditor(frmStart->actListRename);
        QVERIFY(editor);
        editor->EditTitle->setText(QStringLiteral("Пятый бис"));
        editor->EditFQN->setText(QStringLiteral("отказ"));
        editor->SelectKind(1);
        editor->IsChat->setChecked(true);
        MessageBoxes boxes;
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        // The entry takes the new kind at once, before the server has answered.
        QCOMPARE(e->kind, 1);
        TestWindows::finishTasks();
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Ошибка. details refused")});
        QCOMPARE(e->title, QStringLiteral("Пятый бис"));
        // info1 is "a" because the editor sent the loaded value and the server kept it.
        QCOMPARE(e->info1, QStringLiteral("a"));
        QCOMPARE(e->kind, 2);
        QCOMPARE(e->ischat, 0);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->EditFQN->text(), QStringLiteral("отказ"));
    }

    // The server added the item, then refused the next statement: the retry
    // edits the record already made instead of adding a second one.
    void retryAfterAHalfDoneAddEditsTheNewItem()
    {
        // Item 5 is selected only to check that adding leaves the selected entry alone.
        TMyItem *other = selectEntry(5, QStringLiteral("Пятый"));
        TfrmItemEdit *editor = openItemEditor(frmStart->actListAdd);
        QVERIFY(editor);
        editor->EditTitle->setText(QStringLiteral("отказ"));
        MessageBoxes boxes;
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        TestWindows::finishTasks();
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Ошибка. edit refused")});
        QVERIFY(editor->btnOk->isEnabled());

        QPointer<TfrmItemEdit> alive(editor);
        editor->EditTitle->setText(QStringLiteral("Новый"));
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        TestWindows::finishTasks();
        QTRY_VERIFY(!alive);
        // The retry sends no second list_add: it edits record 500 already made, and list_editadv
        // follows only once list_edit is taken.
        QCOMPARE(m_db->calls(), (QStringList{
                                    QStringLiteral("list_add|1|отказ|%1|0||").arg(Branch),
                                    QStringLiteral("list_edit|500|отказ|||"),
                                    QStringLiteral("list_edit|500|Новый|||"),
                                    QStringLiteral("list_editadv|500|0|0|0|0|1|%1|0|").arg(Branch),
                                }));
        // The entry selected when adding began is another item: left alone.
        QCOMPARE(other->title, QStringLiteral("Пятый"));
    }

    // "без строки" makes list_add return no row, which the editor treats as a failure and sends
    // nothing after it.
    void addWithoutARowIsAFailure()
    {
        TfrmItemEdit *editor = openItemEditor(frmStart->actListAdd);
        QVERIFY(editor);
        editor->EditTitle->setText(QStringLiteral("без строки"));
        MessageBoxes boxes;
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        TestWindows::finishTasks();
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Ошибка. Сервер не добавил запись")});
        QCOMPARE(m_db->calls(),
                 QStringList{QStringLiteral("list_add|1|без строки|%1|0||").arg(Branch)});
        QVERIFY(editor->isVisible());
        QVERIFY(editor->btnOk->isEnabled());
    }

    // list_selectone waits a second for item 6, so Cancel closes the editor while its load is
    // still running.
    void loadEndingAfterTheWindowClosedTouchesNothing()
    {
        selectEntry(6, QStringLiteral("Шестой"));
        MessageBoxes boxes;
        frmStart->RunAction(frmStart->actListRename);
        QPointer<TfrmItemEdit> editor = frmItemEdit;
        QVERIFY(editor);
        QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
        QTRY_VERIFY(!editor);
        // The load is let end here; it writes no fx_calls row, so both lists must stay empty.
        TestWindows::finishTasks();
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(m_db->calls().isEmpty());
    }
};

// Creates the application object the windows need and runs every private slot as a test.
QTEST_MAIN(tst_ItemSave)
#include "tst_itemsave.moc"
