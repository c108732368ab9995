/*
 * Tests the kinds editor end to end against a demo database. Each test logs the main window in as
 * a demo user and opens the editor with Alt+F. It then acts through real clicks, key presses and
 * context menus. Afterwards it checks the editor's widgets, the client's kinds cache, the stored
 * settings and the kinds table, which it reads over a separate admin connection. init deletes
 * every kind above rec_no 5 and builds fresh windows, and cleanup deletes any open editor before
 * the windows go, so each test begins with the five demo kinds. Slow or failing server calls are
 * provoked on the server side with a table lock, a revoked EXECUTE right or a wrong database name.
 */
#include "connect/TfrmConnect.h"
#include "directory/kinds/GlyphPicture.h"
#include "directory/kinds/TfrmAwesome.h"
#include "directory/kinds/TfrmKindSettings.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Query.h"
#include "support/GlyphSteps.h"
#include "support/Keyboard.h"
#include "support/MessageBoxes.h"
#include "support/ModalSteps.h"
#include "support/TableLock.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>

namespace {

// The demo directory's kinds, all shown by default; 1 and 2 are given to items.
const QList<int> kDemoKinds{1, 2, 3, 4, 5};

// Builds a one-character string from a code point; the length of 1 makes fromUcs4 read only
// `code`, and a code point above 0xFFFF comes out as a surrogate pair.
QString glyph(char32_t code)
{
    return QString::fromUcs4(&code, 1);
}

// Turns a stored filter back into ids. SkipEmptyParts drops the empty piece after the trailing
// comma, so "1,3,5," gives {1, 3, 5} and "" gives an empty list.
QList<int> parseKinds(const QString &text)
{
    QList<int> ids;
    for (const QString &term : text.split(u',', Qt::SkipEmptyParts))
        ids << term.toInt();
    return ids;
}

// QImage equality fails on differing formats even when the pixels match, and an icon decoded from
// the server's bytes may not share the in-memory format, so both sides are converted before
// comparing.
QImage argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class tst_KindSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Replaced in each init, so the previous test's instance is destroyed only when the next test
    // starts.
    std::unique_ptr<TestWindows> m_windows;

    // The main window as the program starts it, logged in as `uid` of the demo
    // directory (password "demo"), with the kinds loaded.
    void start(int uid, std::size_t kinds = 5)
    {
        // The client is pointed at the test database's client account and logged in directly; the
        // login carries the user id and the value GetPID derives from that id and the demo
        // password.
        TestWindows::useServer(m_db->client());
        TestWindows::assumeLogin(
            {.id = uid, .pid = TfrmConnect::GetPID(uid, QStringLiteral("demo"))});
        // Waits for the first list load to finish: the title is set, the cache holds `kinds`
        // entries, the start timer has stopped and no task runs. `kinds` is 5 for the demo rows
        // and 6 when a test inserts a sixth; the 20 s bound covers a real server round trip.
        frmStart->show();
        // Up to the first list load, which brings the actions up to date.
        QTRY_VERIFY_WITH_TIMEOUT(
            !frmStart->auth_title.isEmpty() && frmConnect->ListOfKind.size() == kinds &&
                !frmStart->TimerStart->isActive() && !frmStart->HasRunningTasks(),
            20000);
    }

    // Opens the kinds editor by its shortcut in the main window and waits until
    // its list is filled.
    static TfrmKindSettings *open()
    {
        // The shortcut only reaches an active window, so activation comes first; each failure
        // returns null for the caller's QVERIFY to report.
        frmStart->activateWindow();
        if (!QTest::qWaitForWindowActive(frmStart))
            return nullptr;
        QTest::keyClick(frmStart, Qt::Key_F, Qt::AltModifier);
        // The main window keeps its editor in myKindSettings; it stays null if the key press
        // opened none.
        TfrmKindSettings *editor = frmStart->myKindSettings;
        if (!editor || !QTest::qWaitForWindowExposed(editor))
            return nullptr;
        // The list is full once it has one row per cached kind, e.g. 5 rows for the demo
        // directory.
        const int kinds = int(frmConnect->ListOfKind.size());
        if (!QTest::qWaitFor([&] { return editor->ListKinds->count() == kinds; }))
            return nullptr;
        return editor;
    }

    // Finds an entry by the kind id kept under Qt::UserRole rather than by row or text, because
    // names change in the tests and added kinds get ids from the server; null when absent, which
    // is how a delete is checked.
    static QListWidgetItem *entry(TfrmKindSettings *editor, int id)
    {
        for (int row = 0; row < editor->ListKinds->count(); ++row) {
            if (editor->ListKinds->item(row)->data(Qt::UserRole).toInt() == id)
                return editor->ListKinds->item(row);
        }
        return nullptr;
    }

    // Ids of the checked rows in row order, so comparing with kDemoKinds also checks that the list
    // keeps the order 1 to 5.
    static QList<int> ticked(TfrmKindSettings *editor)
    {
        QList<int> ids;
        for (int row = 0; row < editor->ListKinds->count(); ++row) {
            if (editor->ListKinds->item(row)->checkState() == Qt::Checked)
                ids << editor->ListKinds->item(row)->data(Qt::UserRole).toInt();
        }
        return ids;
    }

    // A real click at the row's centre selects through the view's own mouse handling, so the
    // editor reacts just as it would to a user.
    static void select(TfrmKindSettings *editor, int id)
    {
        QListWidgetItem *item = entry(editor, id);
        QVERIFY(item);
        QTest::mouseClick(editor->ListKinds->viewport(), Qt::LeftButton, {},
                          editor->ListKinds->visualItemRect(item).center());
        QVERIFY(item->isSelected());
    }

    // Clicks the entry's check box.
    static void toggle(TfrmKindSettings *editor, int id)
    {
        // A click on the text would only select the row, so the list's style is asked where it
        // draws the check indicator for an item laid out like this one, and the click goes to that
        // box.
        QListWidget *list = editor->ListKinds;
        QListWidgetItem *item = entry(editor, id);
        QVERIFY(item);
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = list->visualItemRect(item);
        // The option mirrors the entry: a check indicator and a text in the entry's rectangle,
        // which is what subElementRect needs to place the box.
        option.features =
            QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = item->text();
        const QRect box =
            list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        // The state is compared before and after so that a click that misses the box fails here
        // and not in a later check.
        const Qt::CheckState before = item->checkState();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
        QVERIFY(item->checkState() != before);
    }

    static void listMenu(TfrmKindSettings *editor, QAction *action)
    {
        QWidget *view = editor->ListKinds->viewport();
        // Five pixels above the viewport's bottom edge, below the last of the few entries; a
        // context menu event rather than a right click leaves the selection as the test set it.
        const QPoint at(view->width() / 2, view->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
        QApplication::sendEvent(view, &event);
        // The editor is expected to pop up pmItems for this event; chooseFromMenu then triggers
        // `action` from it.
        chooseFromMenu(editor->pmItems, action);
    }

    static void imageMenu(TfrmKindSettings *editor, QAction *action)
    {
        // (25, 25) is the centre of the 50 x 50 picture, so the event lands on the picture.
        const QPoint at(25, 25);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, editor->myImage->mapToGlobal(at));
        QApplication::sendEvent(editor->myImage, &event);
        chooseFromMenu(editor->pmImage, action);
    }

    // The kinds as the server holds them: rec_no -> name, isshow, iscommunicate.
    QMap<int, QString> serverKinds() const
    {
        db::Connection connection(m_db->admin());
        db::Query query(connection);
        query.setSQL(QStringLiteral("SELECT rec_no, name, isshow, iscommunicate FROM kinds"));
        query.open();
        // Each row becomes "name|isshow|iscommunicate", e.g. "Склады|0|1", so comparing whole maps
        // before and after catches any added, removed or altered kind.
        QMap<int, QString> kinds;
        for (query.first(); !query.eof(); query.next())
            kinds.insert(query.field(0).asInteger(), QStringLiteral("%1|%2|%3")
                                                         .arg(query.field(1).asString())
                                                         .arg(query.field(2).asInteger())
                                                         .arg(query.field(3).asInteger()));
        return kinds;
    }

    QImage serverIcon(int id) const
    {
        db::Connection connection(m_db->admin());
        db::Query query(connection);
        query.setSQL(QStringLiteral("SELECT image FROM kinds WHERE rec_no = :id"));
        query.bindInteger(QStringLiteral("id"), id);
        query.open();
        // An empty QImage when no row has that id; fromData detects the image format from the
        // bytes.
        return query.recordCount() ? QImage::fromData(query.field(0).asBytes()) : QImage();
    }

    // Lets the program's account load the kinds, or not: the load fails then
    // while every other call goes through.
    void allowKindsList(bool allowed) const
    {
        QVERIFY(m_db->exec(
            QStringLiteral("%1 EXECUTE ON PROCEDURE `%2`.`kinds_list` %3 '%4'@'127.0.0.1'")
                .arg(allowed ? QStringLiteral("GRANT") : QStringLiteral("REVOKE"), m_db->name(),
                     allowed ? QStringLiteral("TO") : QStringLiteral("FROM"),
                     m_db->client().username)));
    }

    static TMyKind *cached(int id)
    {
        // Looks the kind up in the client's cache through KindByID's out parameter; null means the
        // cache has no such kind, which is how a delete is checked.
        TMyKind *kind = nullptr;
        return frmConnect->KindByID(id, kind) ? kind : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One demo database serves every test in the run; init only trims it back to the demo
        // kinds.
        m_db = std::make_unique<TestDatabase>(TestDatabase::Demo);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    void init()
    {
        // Kinds a failed test added must not change the next one.
        db::Connection connection(m_db->admin());
        db::Query query(connection);
        // Rec_no 1 to 5 are the demo kinds, so anything above them was added by an earlier test.
        query.setSQL(QStringLiteral("DELETE FROM kinds WHERE rec_no > 5"));
        query.execute();
        // The helper object comes first, and the windows are then created for this test alone.
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
    }

    void cleanup()
    {
        if (frmStart && frmStart->myKindSettings)
            delete frmStart->myKindSettings;
        TestWindows::destroy();
    }

    void actionTogglesTheEditor()
    {
        start(2);
        TfrmKindSettings *editor = open();
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Типы записей"));
        QCOMPARE(editor->size(), QSize(427, 333));
        QCOMPARE(editor->parent(), frmStart);
        QCOMPARE(editor->ListKinds->item(0)->text(), QStringLiteral("Сотрудник"));
        QCOMPARE(ticked(editor), kDemoKinds);

        // A QPointer turns null once its object is deleted, so the check after the loop proves the
        // first editor was destroyed, not just hidden.
        const QPointer<TfrmKindSettings> first = editor;
        // The same action from the list's menu in the main window closes it,
        // and opens a new one the next time.
        for (bool openOne : {false, true}) {
            // The list's menu is popped up first so that the action is chosen from a shown menu;
            // the first pass expects the editor gone, the second a new one.
            frmStart->pmList->popup(frmStart->mapToGlobal(QPoint(100, 100)));
            chooseFromMenu(frmStart->pmList, frmStart->miKindsSettings);
            QTRY_COMPARE(bool(frmStart->myKindSettings), openOne);
        }
        QVERIFY(!first);
    }

    void ticksAreStoredAndRestored_data()
    {
        QTest::addColumn<QList<int>>("untick");
        QTest::addColumn<bool>("tickAll");
        QTest::addColumn<QString>("stored");
        // Each ticked id is stored followed by a comma; unticking all stores "", and MenuItem1
        // ticks every kind again.
        QTest::newRow("two unticked") << QList<int>{2, 4} << false << "1,3,5,";
        QTest::newRow("all unticked: none stored") << kDemoKinds << false << "";
        QTest::newRow("Отметить все after unticking") << QList<int>{2, 4} << true << "1,2,3,4,5,";
    }
    void ticksAreStoredAndRestored()
    {
        QFETCH(QList<int>, untick);
        QFETCH(bool, tickAll);
        QFETCH(QString, stored);
        start(2);
        TfrmKindSettings *editor = open();
        QVERIFY(editor);
        for (int id : untick)
            toggle(editor, id);
        if (tickAll)
            listMenu(editor, editor->MenuItem1);
        // The timer is stopped before the press so that finding it active afterwards proves the OK
        // started the reload.
        frmStart->TimerStart->stop();
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        QTRY_VERIFY(!frmStart->myKindSettings);
        // The main list reloads with the new filter.
        QVERIFY(frmStart->TimerStart->isActive());
        QCOMPARE(frmConnect->KindComma, stored);
        QCOMPARE(frmStart->Settings.value(QStringLiteral("start.kinds")), stored);
        QFile file(frmStart->store_settings);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The settings file holds a "start.kinds=1,3,5,\n" line only when something was stored.
        QCOMPARE(text.contains(QStringLiteral("start.kinds=") + stored + u'\n'), !stored.isEmpty());
        // The reload's tasks must end before the kinds are loaded again, or the two loads would
        // overlap.
        QVERIFY(TestWindows::waitForTasks());

        // The next load of the kinds ticks what was stored, or the kinds shown
        // by default when nothing was.
        frmConnect->UpdateKinds();
        QVERIFY(TestWindows::waitForTasks());
        editor = open();
        QVERIFY(editor);
        QCOMPARE(ticked(editor), stored.isEmpty() ? kDemoKinds : parseKinds(stored));
    }

    void cancelAndCloseStoreNothing_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("Отменить") << true;
        QTest::newRow("close button") << false;
    }
    void cancelAndCloseStoreNothing()
    {
        QFETCH(bool, byButton);
        start(1);
        const QMap<int, QString> before = serverKinds();
        TfrmKindSettings *editor = open();
        QVERIFY(editor);
        toggle(editor, 3);
        select(editor, 2);
        editor->EditName->selectAll();
        typeText(editor->EditName, QStringLiteral("Начальник"));
        // The list's text follows the name box while typing, yet the cache and the server must
        // keep "Руководитель" after the cancel.
        QCOMPARE(entry(editor, 2)->text(), QStringLiteral("Начальник"));
        // Stopped here so that finding it still stopped proves the cancel started no reload.
        frmStart->TimerStart->stop();
        if (byButton)
            QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
        else
            editor->close();
        QTRY_VERIFY(!frmStart->myKindSettings);

        QVERIFY(!frmStart->TimerStart->isActive());
        QVERIFY(frmStart->Settings.value(QStringLiteral("start.kinds")).isEmpty());
        QCOMPARE(cached(3)->ischecked, 1);
        QCOMPARE(cached(2)->title, QStringLiteral("Руководитель"));
        QCOMPARE(serverKinds(), before);
        editor = open();
        QVERIFY(editor);
        QCOMPARE(ticked(editor), kDemoKinds);
        QCOMPARE(entry(editor, 2)->text(), QStringLiteral("Руководитель"));
    }

    void editPanelOnlyForAdministrators_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("admin");
        QTest::newRow("administrator") << 1 << true;
        QTest::newRow("ordinary user") << 2 << false;
    }
    void editPanelOnlyForAdministrators()
    {
        QFETCH(int, uid);
        QFETCH(bool, admin);
        start(uid);
        QCOMPARE(frmStart->auth_isadmin, admin);
        TfrmKindSettings *editor = open();
        QVERIFY(editor);
        // The edit panel stays hidden until a kind is selected, for every user.
        QVERIFY(!editor->LayoutSelected->isVisible());
        // The server adds and deletes kinds for administrators only: for
        // anybody else both are greyed.
        QCOMPARE(editor->miItemAdd->isEnabled(), admin);
        QCOMPARE(editor->miItemRemove->isEnabled(), admin);
        // MenuItem1, which ticks all, stays enabled for everybody, since ticks only change the
        // local filter.
        QVERIFY(editor->MenuItem1->isEnabled());
        select(editor, 3);
        QCOMPARE(editor->LayoutSelected->isVisible(), admin);
        if (!admin)
            return;
        QCOMPARE(editor->SelectedTag(), 3);
        QCOMPARE(editor->EditName->text(), QStringLiteral("Помещение"));
        QVERIFY(!editor->iscommunicate->isChecked());
        QVERIFY(editor->isshow->isChecked());
        QCOMPARE(editor->myImage->pixmap().size(), QSize(50, 50));
        // Selecting moves the focus to the name box with the caret at the end and nothing
        // selected, so typing would append; the other tests call selectAll before typing.
        QCOMPARE(editor->focusWidget(), editor->EditName);
        QCOMPARE(editor->EditName->cursorPosition(), editor->EditName->text().size());
        QVERIFY(!editor->EditName->hasSelectedText());

        select(editor, 2);
        QCOMPARE(editor->EditName->text(), QStringLiteral("Руководитель"));
        QVERIFY(editor->iscommunicate->isChecked());
    }

    void administratorAddsEditsAndDeletes()
    {
        start(1);
        const QMap<int, QString> before = serverKinds();
        TfrmKindSettings *editor = open();
        QVERIFY(editor);

        // The add is sent to the server at once, before OK: the new row exists and is selected
        // with its id as the tag.
        listMenu(editor, editor->miItemAdd);
        QTRY_COMPARE(editor->ListKinds->count(), 6);
        const int added = editor->SelectedTag();
        // The new id is not among the earlier rows, so it was assigned by this add.
        QVERIFY(!before.contains(added));
        // The Cyrillic name arrives whole.
        QCOMPARE(serverKinds().value(added), QStringLiteral("(новая группа)|1|0"));
        QCOMPARE(editor->ListKinds->currentItem(), entry(editor, added));
        QVERIFY(editor->LayoutSelected->isVisible());
        QCOMPARE(editor->EditName->text(), QStringLiteral("(новая группа)"));
        QCOMPARE(editor->focusWidget(), editor->EditName);

        editor->EditName->selectAll();
        typeText(editor->EditName, QStringLiteral("Склады"));
        QTest::mouseClick(editor->isshow, Qt::LeftButton);
        QTest::mouseClick(editor->iscommunicate, Qt::LeftButton);
        // The clipboard holds one glyph, and the picture's "insert from clipboard" item turns it
        // into an icon drawn at the editor's pixel ratio.
        QGuiApplication::clipboard()->setText(glyph(0xF494));
        imageMenu(editor, editor->miInsertClipboard);
        const QImage icon = editor->SelectedIcon();
        QCOMPARE(icon, GlyphPicture::kindIcon(glyph(0xF494), editor->devicePixelRatioF()));
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        QTRY_VERIFY(!frmStart->myKindSettings);

        // The two clicks flipped the flags from the default 1|0 to 0|1.
        QCOMPARE(serverKinds().value(added), QStringLiteral("Склады|0|1"));
        QCOMPARE(argb(serverIcon(added)), argb(icon));
        QCOMPARE(cached(added)->title, QStringLiteral("Склады"));
        QCOMPARE(cached(added)->isshow, 0);
        QCOMPARE(cached(added)->iscommunicate, 1);
        QCOMPARE(cached(added)->bitmap, icon);

        editor = open();
        QVERIFY(editor);
        QCOMPARE(entry(editor, added)->text(), QStringLiteral("Склады"));
        select(editor, added);
        // The delete removes the kind from the server, the list and the cache, which brings the
        // table back to its starting rows.
        listMenu(editor, editor->miItemRemove);
        QTRY_VERIFY(!editor->LayoutSelected->isVisible());
        QTRY_COMPARE(editor->ListKinds->count(), 5);
        QVERIFY(!entry(editor, added));
        QVERIFY(!cached(added));
        QCOMPARE(serverKinds(), before);
    }

    void refusedChangesAreReported_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("takenForAdmin");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // The server says why it refused.
        QTest::newRow("add by a user the client took for an administrator")
            << 2 << true << "add" << 0 << "Ошибка. Недостаточно прав";
        QTest::newRow("delete by a user the client took for an administrator")
            << 2 << true << "delete" << 3 << "Ошибка. Недостаточно прав";
        QTest::newRow("delete of a kind given to items")
            << 1 << true << "delete" << 1 << "Ошибка. Этот тип есть у записей справочника";
        QTest::newRow("edit by a user the client took for an administrator")
            << 2 << true << "edit" << 3 << "Ошибка. Недостаточно прав";
        QTest::newRow("add while the server fails")
            << 1 << true << "fail" << 0 << "Ошибка. Нет такой базы данных или доступа к ней";
    }
    void refusedChangesAreReported()
    {
        QFETCH(int, uid);
        QFETCH(bool, takenForAdmin);
        QFETCH(QString, change);
        QFETCH(int, kind);
        QFETCH(QString, message);
        start(uid);
        // Set after the login and before the editor opens, so the add and delete items are enabled
        // for a user the server treats as ordinary.
        frmStart->auth_isadmin = takenForAdmin;
        const QMap<int, QString> before = serverKinds();
        TfrmKindSettings *editor = open();
        QVERIFY(editor);
        MessageBoxes boxes;
        if (change == u"add") {
            listMenu(editor, editor->miItemAdd);
        } else if (change == u"fail") {
            // A copy of the live connection settings with only the database name changed, handed
            // back through SetTemplate.
            db::ConnectionSettings s = frmConnect->myConnection.settings();
            s.database = QStringLiteral("velmo_none");
            frmConnect->SetTemplate(s);
            listMenu(editor, editor->miItemAdd);
        } else if (change == u"delete") {
            select(editor, kind);
            listMenu(editor, editor->miItemRemove);
        } else {
            select(editor, kind);
            editor->EditName->selectAll();
            typeText(editor->EditName, QStringLiteral("Зал"));
            QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        }
        // Exactly one message box per refused change; only its start is compared because the
        // server's reason may continue after it.
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().startsWith(message), qPrintable(boxes.texts.first()));
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(serverKinds(), before);
        // Nothing was lost: the editor stays open with the kinds as they are.
        QVERIFY(frmStart->myKindSettings);
        QCOMPARE(editor->ListKinds->count(), 5);
        if (change == u"edit")
            QCOMPARE(entry(editor, kind)->text(), QStringLiteral("Зал"));
    }

    void pastedTextSetsTheIcon_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<bool>("changes");
        // A glyph set among blanks must give the same icon as kindIcon makes from that very text;
        // blanks alone or a picture with no text leave the icon as it was.
        QTest::newRow("a glyph") << glyph(0xF007) << true << true;
        QTest::newRow("a glyph among blanks") << (u" " + glyph(0xF1B3) + u"\n") << true << true;
        QTest::newRow("blanks only") << " \t \n" << true << false;
        QTest::newRow("a picture, no text") << "" << false << false;
    }
    void pastedTextSetsTheIcon()
    {
        QFETCH(QString, text);
        QFETCH(bool, isText);
        QFETCH(bool, changes);
        start(1);
        TfrmKindSettings *editor = open();
        QVERIFY(editor);
        select(editor, 3);
        const QImage before = editor->SelectedIcon();
        QVERIFY(!before.isNull());
        if (isText) {
            QGuiApplication::clipboard()->setText(text);
        } else {
            // A picture with no text on the clipboard, to check that only text is pasted as an
            // icon.
            QImage picture(20, 20, QImage::Format_ARGB32);
            picture.fill(Qt::red);
            QGuiApplication::clipboard()->setImage(picture);
        }
        // Ctrl+V anywhere but in the name box pastes the icon.
        editor->ListKinds->setFocus();
        QTest::keyClick(editor->ListKinds, Qt::Key_V, Qt::ControlModifier);
        const QImage after = editor->SelectedIcon();
        if (changes) {
            QCOMPARE(after, GlyphPicture::kindIcon(text, editor->devicePixelRatioF()));
            // 50 x 50 in device-independent pixels whatever the screen's pixel ratio, and the
            // picture widget shows the same image.
            QCOMPARE(after.deviceIndependentSize(), QSizeF(50, 50));
            QCOMPARE(editor->myImage->pixmap().toImage(), after);
        } else {
            QCOMPARE(after, before);
        }
        // The name stays as it was, so Ctrl+V did not go into the name box.
        QCOMPARE(editor->EditName->text(), QStringLiteral("Помещение"));
    }

    void pickerChoiceSetsTheIcon_data()
    {
        QTest::addColumn<bool>("byMenu");
        QTest::addColumn<bool>("choose");
        QTest::newRow("click on the picture, Выбрать") << false << true;
        QTest::newRow("menu, Выбрать") << true << true;
        QTest::newRow("menu, picker closed") << true << false;
    }
    void pickerChoiceSetsTheIcon()
    {
        QFETCH(bool, byMenu);
        QFETCH(bool, choose);
        start(1);
        TfrmKindSettings *editor = open();
        QVERIFY(editor);
        select(editor, 3);
        const QImage before = editor->SelectedIcon();
        bool ownerless = false;
        // The picker runs modally, so its handler is registered before the click that opens it;
        // the handler records whether the picker has no parent and then chooses a glyph or closes
        // it.
        whenModal<TfrmAwesome>([&](TfrmAwesome *picker) {
            ownerless = !picker->parent();
            if (!choose) {
                picker->close();
                return;
            }
            chooseGlyph(picker, 0xF007);
        });
        if (byMenu)
            imageMenu(editor, editor->miSelectFromFont);
        else
            QTest::mouseClick(editor->myImage, Qt::LeftButton);
        // No modal widget remains once the picker has been ended either way.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(ownerless);
        if (choose)
            QCOMPARE(editor->SelectedIcon(),
                     GlyphPicture::preview(glyph(0xF007), editor->devicePixelRatioF()));
        else
            QCOMPARE(editor->SelectedIcon(), before);
    }

    // The save goes through while the glyph picker is open: the picker is
    // ended, the editor closes after it and nothing of it is used once freed.
    void saveDoneWhileThePickerIsOpen()
    {
        start(1);
        TfrmKindSettings *editor = open();
        QVERIFY(editor);
        select(editor, 4);
        editor->EditName->selectAll();
        typeText(editor->EditName, QStringLiteral("Внешний контакт"));
        // The admin side holds a WRITE lock on kinds, so the save sent by OK waits on the server
        // while the editor takes further input.
        TableLock lock(*m_db, QStringLiteral("kinds WRITE"), 30);
        QVERIFY(lock.isHeld());
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        // With the save pending, the picker is opened; the handler releases the lock while it is
        // open and then chooses a glyph, so the save finishes under an open picker.
        whenModal<TfrmAwesome>([&lock](TfrmAwesome *picker) {
            releaseWhileOpen(
                picker, [&lock] { lock.release(); }, [picker] { chooseGlyph(picker, 0xF007); });
        });
        imageMenu(editor, editor->miSelectFromFont);
        QTRY_VERIFY(!frmStart->myKindSettings);
        QVERIFY(!QApplication::activeModalWidget());
        // The new name reached the server and the flags kept their 1|0.
        QCOMPARE(serverKinds().value(4), QStringLiteral("Внешний контакт|1|0"));
    }

    // Once no kind is selected, the panel is hidden and nothing reaches the
    // kind it showed: not a paste, not "Сохранить".
    void pasteWithNoKindSelectedChangesNothing()
    {
        start(1);
        // The icon is read from the server before anything is done, to compare after the save.
        const QImage stored = serverIcon(3);
        TfrmKindSettings *editor = open();
        QVERIFY(editor);
        select(editor, 3);
        // A click on the list below its last entry selects none.
        QWidget *view = editor->ListKinds->viewport();
        // The same point the item menu uses lies below the last entry, so this click clears the
        // selection.
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 2, view->height() - 5));
        QVERIFY(editor->ListKinds->selectedItems().isEmpty());
        QVERIFY(!editor->LayoutSelected->isVisible());
        QGuiApplication::clipboard()->setText(glyph(0xF007));
        editor->ListKinds->setFocus();
        QTest::keyClick(editor->ListKinds, Qt::Key_V, Qt::ControlModifier);
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        QTRY_VERIFY(!frmStart->myKindSettings);
        QVERIFY(TestWindows::waitForTasks());
        // Neither the paste nor the save reached kind 3 once it was no longer selected.
        QCOMPARE(argb(serverIcon(3)), argb(stored));
    }

    // The kinds cache is loaded again after an add or a delete. When that
    // load fails, the editor says so and keeps the kinds it had, their ticks
    // and the edits not saved yet; "Сохранить" then stores the filter as the
    // user left it, never one built from an empty cache.
    void failedReloadKeepsTheKindsTheFilterAndTheEdits_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("add") << "add";
        QTest::newRow("delete") << "delete";
    }
    void failedReloadKeepsTheKindsTheFilterAndTheEdits()
    {
        QFETCH(QString, change);
        // A sixth kind is inserted before the login so that the cache and the list start with six
        // rows.
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO kinds (rec_no, name, isshow, iscommunicate) "
                                          "VALUES (6, 'Временный', 1, 0)")));
        // The stored filter is set before the login, so the start-up load ticks only kinds 1 and
        // 2.
        frmStart->Settings.setValue(QStringLiteral("start.kinds"), QStringLiteral("1,2,"));
        start(1, 6);
        TfrmKindSettings *editor = open();
        QVERIFY(editor);
        QCOMPARE(ticked(editor), (QList<int>{1, 2}));
        select(editor, 2);
        editor->EditName->selectAll();
        typeText(editor->EditName, QStringLiteral("Начальник"));
        // The guard grants the right back even if a check fails and the test returns early, since
        // the database serves every later test.
        const auto grant = qScopeGuard([this] { allowKindsList(true); });
        allowKindsList(false);
        MessageBoxes boxes;
        if (change == u"add") {
            listMenu(editor, editor->miItemAdd);
        } else {
            select(editor, 6);
            listMenu(editor, editor->miItemRemove);
        }
        QTRY_COMPARE(boxes.texts.size(), 1);
        // The error names the procedure whose right was revoked, so it came from the kinds reload
        // and not from the add or delete.
        QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("Ошибка. ")) &&
                     boxes.texts.first().contains(QStringLiteral("kinds_list")),
                 qPrintable(boxes.texts.first()));
        QVERIFY(TestWindows::waitForTasks());
        // The cache, the list, the ticks and the unsaved rename all survive the failed reload.
        QCOMPARE(frmConnect->ListOfKind.size(), std::size_t(6));
        QCOMPARE(editor->ListKinds->count(), 6);
        QCOMPARE(ticked(editor), (QList<int>{1, 2}));
        QCOMPARE(entry(editor, 2)->text(), QStringLiteral("Начальник"));
        // Only the start-up's load is logged as done.
        QCOMPARE(frmStart->log_full().filter(QStringLiteral("Типы загружены")).size(), 1);

        allowKindsList(true);
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        QTRY_VERIFY(!frmStart->myKindSettings);
        // The filter stored is the one the user left, "1,2,", and the rename is saved with kind
        // 2's flags 1|1.
        QCOMPARE(frmStart->Settings.value(QStringLiteral("start.kinds")), QStringLiteral("1,2,"));
        QCOMPARE(serverKinds().value(2), QStringLiteral("Начальник|1|1"));
    }

    // A slow server: the press returns at once, the editor shows that it waits
    // and takes no second press; the change is made once.
    void waitsForASlowServerAndTakesOnePress_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("add") << "add";
        QTest::newRow("save") << "save";
    }
    void waitsForASlowServerAndTakesOnePress()
    {
        QFETCH(QString, change);
        start(1);
        TfrmKindSettings *editor = open();
        QVERIFY(editor);
        if (change == u"save") {
            select(editor, 4);
            editor->EditName->selectAll();
            typeText(editor->EditName, QStringLiteral("Внешний контакт"));
        }
        // No third argument here: the lock is held until the test releases it.
        TableLock lock(*m_db, QStringLiteral("kinds WRITE"));
        QVERIFY(lock.isHeld());
        const auto press = [&] {
            if (change == u"add")
                listMenu(editor, editor->miItemAdd);
            else
                QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        };
        // The first press reaches the server and waits on the lock.
        press();
        // The window goes on while the server holds the statement.
        QTest::qWait(300);
        QVERIFY(frmStart->myKindSettings);
        // While waiting, the editor shows a busy cursor and disables OK and the add item, so the
        // second press finds nothing to trigger.
        QCOMPARE(editor->cursor().shape(), Qt::BusyCursor);
        QVERIFY(!editor->btnOk->isEnabled());
        QVERIFY(!editor->miItemAdd->isEnabled());
        press();
        QTest::qWait(100);
        // Closes the item menu in case the second press left it open.
        editor->pmItems->close();
        lock.release();
        if (change == u"add") {
            QTRY_COMPARE(editor->ListKinds->count(), 6);
            QVERIFY(TestWindows::waitForTasks());
            // Six rows means the add was made once, not twice; afterwards the cursor and OK return
            // to normal.
            QCOMPARE(serverKinds().size(), 6);
            QCOMPARE(editor->cursor().shape(), Qt::ArrowCursor);
            QVERIFY(editor->btnOk->isEnabled());
        } else {
            QTRY_VERIFY(!frmStart->myKindSettings);
            QCOMPARE(serverKinds().value(4), QStringLiteral("Внешний контакт|1|0"));
        }
    }
};

// QTEST_MAIN creates the application object the widgets need and runs every private slot as a
// test.
QTEST_MAIN(tst_KindSettings)
#include "tst_kindsettings.moc"
