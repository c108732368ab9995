// The item editor and the main window's item operations against the demo
// directory on a real server, as the demo administrator, and refused to an
// ordinary user.

#include "connect/TfrmConnect.h"
#include "directory/items/TPictureArea.h"
#include "directory/items/TfrmItemEdit.h"
#include "directory/kinds/GlyphPicture.h"
#include "directory/kinds/TfrmAwesome.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Query.h"
#include "support/GlyphSteps.h"
#include "support/ItemEditorSteps.h"
#include "support/Keyboard.h"
#include "support/ListEntries.h"
#include "support/MessageBoxes.h"
#include "support/ModalSteps.h"
#include "support/OutsideDrop.h"
#include "support/PictureBytes.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Record numbers in the demo directory. withoutAdminRight updates rec_no 1 directly, so Admin must
// stay 1 for those tests to act on the logged-in item.
constexpr int Admin = 1;
// Always selected together with OlgasBranch, because select otherwise switches to ItDept.
constexpr int Olga = 3; // Лебедева, kind 2 (Руководитель), chat and video, a picture
constexpr int ItDept = 5; // the administrator's branch
// Shown in ItDept and deleted outright by itemNotFoundClosesTheEditor.
constexpr int Tester = 17;
constexpr int OlgasBranch = 2; // Дирекция

} // namespace

// Each test gets fresh windows from init, logged in as the demo administrator with ItDept shown,
// while one TestDatabase lives for the whole run. Rows that a test changes therefore stay changed
// for later tests unless the test puts them back.
class tst_ItemEdit : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Recreated in init and reset in cleanup after the windows are destroyed. Its documents()
    // folder holds the ini file read in setBranchStoresItAndDropsTheSelection.
    std::unique_ptr<TestWindows> m_windows;
    // Holds the picture files made for drops. QTemporaryDir removes them when the test object is
    // destroyed, so they last the whole run.
    QTemporaryDir m_files;

    // One value of the stored directory, as the administrator of the database.
    QVariant stored(const QString &sql) const
    {
        // Each call opens its own connection with the database administrator's settings, apart
        // from the windows' client settings. Reads therefore see what the server stored, even
        // while the windows use wrong settings.
        db::Connection connection(m_db->admin());
        db::Query query(connection);
        query.setSQL(sql);
        query.open();
        // No row gives an invalid QVariant. Callers use isValid() on that to tell that a row is
        // gone, for example after a delete.
        if (query.eof())
            return {};
        const db::Field &f = query.field(0);
        // SQL NULL also gives an invalid QVariant. Any other value arrives as a string, so callers
        // convert with toInt(), toString() or toByteArray().
        return f.isNull() ? QVariant() : QVariant(f.asString());
    }

    // Reloads the list from scratch and tells whether it shows item `rec_no`.
    static bool listShows(int rec_no)
    {
        // Refresh(false) restarts loading. The wait ends when the start timer has stopped and no
        // task runs; after 20 seconds the item counts as not shown.
        frmStart->Refresh(false);
        if (!QTest::qWaitFor(
                [] { return !frmStart->TimerStart->isActive() && !frmStart->HasRunningTasks(); },
                20000))
            return false;
        // Delivers queued events so the entries built by the finished tasks are in the list before
        // entry() looks.
        QCoreApplication::processEvents();
        // entry can be null for an item not in the list, which is checked before Shown() is asked.
        return entry(rec_no) && entry(rec_no)->Shown();
    }

    // Shows the branch of item `rec_no` and selects it with a click.
    static void select(int rec_no, int branch = ItDept)
    {
        // The list is reloaded only when the branch changes; otherwise the entry is taken from the
        // list as it stands.
        if (frmStart->branch_id != branch) {
            frmStart->branch_id = branch;
            QVERIFY(listShows(rec_no));
        }
        TMyItem *e = entry(rec_no);
        QVERIFY(e);
        // The click must make this entry frmStart's selection, since the rename and delete actions
        // act on the selection.
        clickEntry(e);
        QCOMPARE(frmStart->selected.data(), e);
    }

    // Takes the administrator's right away on the server until the guard ends;
    // the windows still believe the user has it.
    [[nodiscard]] auto withoutAdminRight() const
    {
        // Changes only the isadmin column of rec_no 1. A failed update only warns, so the test
        // would then run with the right still in place.
        if (!m_db->exec(QStringLiteral("UPDATE items SET isadmin = 0 WHERE rec_no = 1")))
            qWarning("cannot take the right away");
        // The guard is returned by value and marked nodiscard. The restoring UPDATE runs when the
        // caller's named guard goes out of scope, at the end of the test.
        return qScopeGuard([this] {
            m_db->exec(QStringLiteral("UPDATE items SET isadmin = 1 WHERE rec_no = 1"));
        });
    }

    static void save(TfrmItemEdit *editor)
    {
        // finishTasks waits for the work the click starts, so the server holds the result before
        // the test reads it.
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        TestWindows::finishTasks();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Created once with the demo data; every test shares its rows.
        m_db = std::make_unique<TestDatabase>(TestDatabase::Demo);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    void init()
    {
        // TestWindows is constructed before create(), and cleanup undoes the two in reverse order.
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        // Each test starts as the demo administrator with item 1's entry shown in ItDept.
        QVERIFY(showAsDemoAdministrator(m_db->client()));
        QVERIFY(listShows(Admin));
    }

    void cleanup()
    {
        // Editors are closed before the windows they belong to are destroyed.
        closeItemEditors();
        TestWindows::destroy();
        m_windows.reset();
    }

    void addingStoresANewItemAtTheTopOfTheBranch()
    {
        // actListAdd opens an empty editor: recno -1 marks an item not yet stored, and the branch
        // is the one frmStart shows.
        TfrmItemEdit *editor = openItemEditor(frmStart->actListAdd);
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->recno, -1);
        QCOMPARE(editor->branch_id, ItDept);
        QVERIFY(editor->EditTitle->text().isEmpty());
        // A new item starts with the first kind, which is one to talk to.
        QCOMPARE(editor->editKind->currentIndex(), 0);
        QCOMPARE(editor->kind_no, frmConnect->ListOfKind.front()->id);
        QVERIFY(editor->GroupComm->isVisibleTo(editor));
        // Until a picture is given, the area shows the kind's icon and Hint stays empty.
        QCOMPARE(editor->myImage->bitmap, frmConnect->ListOfKind.front()->bitmap);
        QVERIFY(editor->myImage->Hint.isEmpty());

        // A 300 x 200 picture, so the 100 x 100 size checked after the save shows the entry holds
        // it scaled, not at its own size.
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QString file = m_files.filePath(QStringLiteral("photo.png"));
        QVERIFY(picture.save(file));
        // A drop of a file from outside the application; the area records the file's path in Hint.
        OutsideDrop::ofFiles(editor->myImage, {file}, QPoint(50, 50));
        QCOMPARE(editor->myImage->Hint, file);

        // The spaces around the title and after the e-mail are typed on purpose: the stored values
        // come back trimmed, and the lookup below uses the trimmed title.
        typeText(editor->EditTitle, QStringLiteral("  Новиков Пётр  "));
        typeText(editor->EditInfo1, QStringLiteral("Инженер"));
        typeText(editor->EditEMail, QStringLiteral("p.novikov@velmo-demo.ru "));
        QTest::mouseClick(editor->IsChat, Qt::LeftButton);
        // The password is sent only when CheckSetPassword is ticked, as
        // editingLoadsTheItemAndStoresTheChanges also checks.
        QTest::mouseClick(editor->CheckSetPassword, Qt::LeftButton);
        typeText(editor->EditPassword, QStringLiteral("secret"));
        // The QPointer turns null when the editor is deleted, which is how the test sees that a
        // successful save closes it.
        QPointer<TfrmItemEdit> alive(editor);
        save(editor);
        QTRY_VERIFY(!alive);

        // The server chooses the new rec_no, so it is found by the trimmed title.
        const int rec_no =
            stored(QStringLiteral("SELECT rec_no FROM items WHERE title = 'Новиков Пётр'")).toInt();
        QVERIFY(rec_no > 0);
        QVERIFY(listShows(rec_no));
        TMyItem *e = entry(rec_no);
        QCOMPARE(e->info1, QStringLiteral("Инженер"));
        QCOMPARE(e->email, QStringLiteral("p.novikov@velmo-demo.ru"));
        QCOMPARE(e->ischat, 1);
        QCOMPARE(e->kind, frmConnect->ListOfKind.front()->id);
        // The dropped 300 x 200 picture comes back as 100 x 100.
        QCOMPARE(e->bitmap().size(), QSize(100, 100));
        // CONCAT gives, for example, '5/0': branch ItDept and parent 0, the top of the branch.
        QCOMPARE(
            stored(QStringLiteral("SELECT CONCAT(branch, '/', parent) FROM items WHERE rec_no = %1")
                       .arg(rec_no))
                .toString(),
            QStringLiteral("%1/0").arg(ItDept));
        // The password set logs the new item in.
        QCOMPARE(stored(QStringLiteral("SELECT velmo_token_matches(pid, '%2') FROM items "
                                       "WHERE rec_no = %1")
                            .arg(rec_no)
                            .arg(TfrmConnect::GetPID(rec_no, QStringLiteral("secret"))))
                     .toInt(),
                 1);
    }

    void editingLoadsTheItemAndStoresTheChanges()
    {
        // Item 3 lives in branch 2, so select switches frmStart to that branch first.
        select(Olga, OlgasBranch);
        TMyItem *e = entry(Olga);
        TfrmItemEdit *editor = openItemEditor(frmStart->actListRename);
        QVERIFY(editor);
        QCOMPARE(editor->recno, Olga);
        QCOMPARE(editor->EditTitle->text(), QStringLiteral("Лебедева Ольга Сергеевна"));
        QCOMPARE(editor->EditInfo1->text(), QStringLiteral("Заместитель генерального директора"));
        // The C++ literal holds two backslashes, DEMO, one backslash, then the login.
        QCOMPARE(editor->EditFQN->text(), QStringLiteral("\\\\DEMO\\o.lebedeva"));
        QCOMPARE(editor->editKind->currentText(), QStringLiteral("Руководитель"));
        QCOMPARE(editor->kind_no, 2);
        QCOMPARE(editor->branch_id, 2);
        QVERIFY(editor->GroupComm->isVisibleTo(editor));
        QVERIFY(editor->IsChat->isChecked());
        QVERIFY(editor->IsVideo->isChecked());
        QVERIFY(!editor->IsAdmin->isChecked());
        // The stored picture is shown, not the kind's icon.
        QCOMPARE(editor->myImage->bitmap.size(), QSize(100, 100));
        // Index 1 of ListOfKind is taken as kind 2's entry, whose icon the stored picture must
        // differ from.
        QVERIFY(editor->myImage->bitmap != frmConnect->ListOfKind[1]->bitmap);
        // The image hash and pid are read before the edit, so the checks after the save can tell
        // that neither was rewritten.
        const QString imageBefore =
            stored(QStringLiteral("SELECT MD5(image) FROM items WHERE rec_no = %1").arg(Olga))
                .toString();
        const QString pidBefore =
            stored(QStringLiteral("SELECT pid FROM items WHERE rec_no = %1").arg(Olga)).toString();

        // selectAll makes the typing replace the old text instead of adding to it.
        editor->EditInfo1->selectAll();
        typeText(editor->EditInfo1, QStringLiteral("Первый заместитель"));
        // IsVideo was checked, so this click clears it.
        QTest::mouseClick(editor->IsVideo, Qt::LeftButton);
        // A password typed without "Установить" is not sent.
        typeText(editor->EditPassword, QStringLiteral("ignored"));
        // No finishTasks yet: the checks that follow look at the state right after the click.
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        // The entry shows the new values at once.
        QCOMPARE(e->info1, QStringLiteral("Первый заместитель"));
        QCOMPARE(e->isvideo, 0);
        // OK is already disabled right after the click, before the tasks finish.
        QVERIFY(!editor->btnOk->isEnabled());
        TestWindows::finishTasks();

        // Setting branch_id directly and reloading builds the entries anew, so e is fetched again
        // after the reload.
        frmStart->branch_id = OlgasBranch;
        QVERIFY(listShows(Olga));
        e = entry(Olga);
        QCOMPARE(e->info1, QStringLiteral("Первый заместитель"));
        QCOMPARE(e->isvideo, 0);
        QCOMPARE(e->ischat, 1);
        QCOMPARE(
            stored(QStringLiteral("SELECT branch FROM items WHERE rec_no = %1").arg(Olga)).toInt(),
            2);
        // An unchanged image hash and pid prove the save sent neither the picture nor the password
        // typed without the checkbox.
        QCOMPARE(stored(QStringLiteral("SELECT MD5(image) FROM items WHERE rec_no = %1").arg(Olga))
                     .toString(),
                 imageBefore);
        QCOMPARE(
            stored(QStringLiteral("SELECT pid FROM items WHERE rec_no = %1").arg(Olga)).toString(),
            pidBefore);
    }

    // A stored blob of 20 bytes or less is no picture; from 21 on it is decoded.
    void storedPictureRule_data()
    {
        // Each row gives an SQL expression for the image column and what the area should then
        // hold: the kind's icon, a null bitmap, or a decoded 100 x 100 picture.
        QTest::addColumn<QString>("blob");
        QTest::addColumn<QString>("shows");
        QTest::newRow("none") << QStringLiteral("NULL") << QStringLiteral("icon");
        QTest::newRow("20 bytes") << QStringLiteral("REPEAT('x', 20)") << QStringLiteral("icon");
        QTest::newRow("21 bytes, no picture")
            << QStringLiteral("REPEAT('x', 21)") << QStringLiteral("nothing");
        // The PictureBytes::HugePng bytes are written as an SQL hex literal; a null bitmap is
        // expected, so the editor does not decode them.
        QTest::newRow("5,600 x 5,600 in a few KB, not decoded")
            << QStringLiteral("X'%1'").arg(QString::fromLatin1(PictureBytes::HugePng().toHex()))
            << QStringLiteral("nothing");
        // The derived table lets the UPDATE take item 2's image from the table it writes, which
        // MySQL does not allow with a plain subquery on the target table.
        QTest::newRow("a picture") << QStringLiteral("(SELECT image FROM (SELECT image FROM items "
                                                     "WHERE rec_no = 2) AS other)")
                                   << QStringLiteral("picture");
    }

    void storedPictureRule()
    {
        QFETCH(QString, blob);
        QFETCH(QString, shows);
        // The blob is put into the statement unquoted because each row holds an SQL expression,
        // not a value.
        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE items SET image = %1 WHERE rec_no = %2").arg(blob).arg(Olga)));
        select(Olga, OlgasBranch);
        TfrmItemEdit *editor = openItemEditor(frmStart->actListRename);
        QVERIFY(editor);
        TPictureArea *area = editor->myImage;
        // showBitmap holds for every row, even when the bitmap itself is null.
        QVERIFY(area->showBitmap);
        if (shows == QStringLiteral("icon"))
            QCOMPARE(area->bitmap, frmConnect->ListOfKind[1]->bitmap);
        else if (shows == QStringLiteral("nothing"))
            QVERIFY(area->bitmap.isNull());
        else
            QCOMPARE(area->bitmap.size(), QSize(100, 100));
        // The title loads whatever the image column holds, so a picture that fails still leaves
        // the rest of the item shown.
        QCOMPARE(editor->EditTitle->text(), QStringLiteral("Лебедева Ольга Сергеевна"));
    }

    // Any glyph of the icon font can become an item's picture: chosen in the
    // picker from the picture menu, shown at once and sent with the save.
    void glyphFromThePickerIsSavedAsThePicture()
    {
        select(Olga, OlgasBranch);
        TfrmItemEdit *editor = openItemEditor(frmStart->actListRename);
        QVERIFY(editor);
        // The reference picture for code point 0xF007, built directly with
        // GlyphPicture::itemPicture.
        const QImage glyph = GlyphPicture::itemPicture(QString(QChar(0xF007)));
        // whenModal is set up before the menu is used, because the picker opens modally and the
        // test must answer it with chooseGlyph.
        whenModal<TfrmAwesome>([](TfrmAwesome *picker) { chooseGlyph(picker, 0xF007); });
        const QPoint at(25, 25);
        // A context menu event at (25, 25) inside the area, with its global position, opens
        // pmImage as a right click would.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, editor->myImage->mapToGlobal(at));
        QApplication::sendEvent(editor->myImage, &menu);
        chooseFromMenu(editor->pmImage, editor->miSelectFromFont);
        // The picker is gone once no modal widget is active.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // Hint holds the code point as eight hex digits: 0xF007 gives 0000F007.
        QCOMPARE(editor->myImage->Hint, QStringLiteral("0000F007"));
        // The glyph as drawn by the picker (hinting may shift an edge pixel).
        const QImage shown = editor->myImage->bitmap;
        QCOMPARE(shown.size(), QSize(100, 100));
        // Counts pixels whose alpha differs by more than 96 of 255. Fewer than 100 of the 10,000
        // pixels, under 1%, may differ.
        int apart = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                apart += std::abs(qAlpha(shown.pixel(x, y)) - qAlpha(glyph.pixel(x, y))) > 96;
        QVERIFY2(apart < 100, qPrintable(QString::number(apart)));

        QPointer<TfrmItemEdit> alive(editor);
        save(editor);
        QTRY_VERIFY(!alive);
        QImage saved;
        // HEX on the server and fromHex here carry the bytes unchanged through stored(), which
        // returns strings.
        QVERIFY(saved.loadFromData(QByteArray::fromHex(
            stored(QStringLiteral("SELECT HEX(image) FROM items WHERE rec_no = %1").arg(Olga))
                .toByteArray())));
        // Both sides are converted to ARGB32, so pixels are compared rather than the format the
        // stored bytes load into.
        QCOMPARE(saved.convertToFormat(QImage::Format_ARGB32),
                 shown.convertToFormat(QImage::Format_ARGB32));
    }

    void kindMissingFromTheCacheIsKept()
    {
        // Olga's kind, 2, is dropped from the cache as a kind added since it loaded.
        auto &kinds = frmConnect->ListOfKind;
        // The erase-remove idiom drops every cached kind with id 2 from frmConnect's list.
        kinds.erase(
            std::remove_if(kinds.begin(), kinds.end(), [](const auto &k) { return k->id == 2; }),
            kinds.end());
        select(Olga, OlgasBranch);
        TfrmItemEdit *editor = openItemEditor(frmStart->actListRename);
        QVERIFY(editor);
        // The combo keeps the first kind and what it says about the group.
        QCOMPARE(editor->editKind->currentIndex(), 0);
        // kind_no stays 2 although no combo entry matches, so a save keeps the stored kind, as
        // checked below.
        QCOMPARE(editor->kind_no, 2);
        // The group's visibility follows whatever kind sits at index 0.
        QCOMPARE(editor->GroupComm->isVisibleTo(editor), kinds.front()->iscommunicate == 1);
        // save waits for the tasks, so the read below sees the stored kind.
        save(editor);
        QCOMPARE(
            stored(QStringLiteral("SELECT kind FROM items WHERE rec_no = %1").arg(Olga)).toInt(),
            2);

        // Picking a kind changes the group's visibility and is saved.
        editor = openItemEditor(frmStart->actListRename);
        QVERIFY(editor);
        // findText looks the kind up by its shown name, and picking it sets kind_no to 3 at once.
        editor->editKind->setCurrentIndex(editor->editKind->findText(QStringLiteral("Помещение")));
        QCOMPARE(editor->kind_no, 3);
        QVERIFY(!editor->GroupComm->isVisibleTo(editor));
        save(editor);
        QCOMPARE(
            stored(QStringLiteral("SELECT kind FROM items WHERE rec_no = %1").arg(Olga)).toInt(),
            3);
        // The kind is put back to 2 on the server for the tests that follow.
        QVERIFY(
            m_db->exec(QStringLiteral("UPDATE items SET kind = 2 WHERE rec_no = %1").arg(Olga)));
    }

    void emptyOrBlankTitleSavesNothing_data()
    {
        // A null string and three spaces: both must count as no title.
        QTest::addColumn<QString>("title");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral("   ");
    }

    void emptyOrBlankTitleSavesNothing()
    {
        QFETCH(QString, title);
        const int before = stored(QStringLiteral("SELECT COUNT(*) FROM items")).toInt();
        TfrmItemEdit *editor = openItemEditor(frmStart->actListAdd);
        QVERIFY(editor);
        typeText(editor->EditTitle, title);
        typeText(editor->EditInfo1, QStringLiteral("без имени"));
        save(editor);
        // The editor stays open with OK enabled, and a blank title ends up trimmed to empty.
        QVERIFY(editor->isVisible());
        QVERIFY(editor->btnOk->isEnabled());
        QVERIFY(editor->EditTitle->text().isEmpty());
        // An unchanged row count shows nothing reached the server.
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM items")).toInt(), before);
    }

    void itemNotFoundClosesTheEditor()
    {
        // Item 17 is selected while it still exists, so the rename action has a record to ask for.
        select(Tester);
        // Children are moved to parent 0 and the item's messages removed first, then the row
        // itself. The list still shows the entry.
        QVERIFY(
            m_db->exec(QStringLiteral("UPDATE items SET parent = 0 WHERE parent = %1; "
                                      "DELETE FROM messages WHERE sender = %1 OR recipient = %1; "
                                      "DELETE FROM items WHERE rec_no = %1")
                           .arg(Tester)));
        // Gathers the texts of the message boxes for the comparison below.
        MessageBoxes boxes;
        // The editor opens and then closes itself once loading finds no row; the QPointer observes
        // that.
        QPointer<TfrmItemEdit> editor = openItemEditor(frmStart->actListRename);
        QTRY_VERIFY(!editor);
        // The message names the missing rec_no, for example "Не найдена запись №17".
        QTRY_COMPARE(boxes.texts,
                     QStringList{QStringLiteral("Ошибка. Не найдена запись №%1").arg(Tester)});
    }

    // The server refuses to show another user's item to an ordinary user: the
    // editor says why and closes.
    void loadRefusedClosesTheEditorWithTheReason()
    {
        select(Olga, OlgasBranch);
        // Bound to a name so the right comes back only when the test ends.
        const auto restore = withoutAdminRight();
        MessageBoxes boxes;
        QPointer<TfrmItemEdit> editor = openItemEditor(frmStart->actListRename);
        QTRY_VERIFY(!editor);
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Ошибка. Недостаточно прав")});
    }

    void twoRequestsOpenTwoEditors()
    {
        QPointer<TfrmItemEdit> first = openItemEditor(frmStart->actListAdd);
        QPointer<TfrmItemEdit> second = openItemEditor(frmStart->actListAdd);
        QVERIFY(first && second && first != second);
        QVERIFY(first->isVisible() && second->isVisible());
        // frmItemEdit points to the editor opened last, yet the first one stays open on its own.
        QCOMPARE(frmItemEdit.data(), second.data());
        // Cancelling one closes only that one.
        QTest::mouseClick(first->btnCancel, Qt::LeftButton);
        QTRY_VERIFY(!first);
        QVERIFY(second);
    }

    void deleteAsksAndRemovesOnlyALeaf()
    {
        // An item that holds another is refused, even for an administrator.
        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE items SET parent = %1 WHERE rec_no = 19").arg(Admin)));
        QVERIFY(listShows(19));
        select(Admin);
        {
            MessageBoxes boxes;
            frmStart->RunAction(frmStart->actListDelete);
            QTRY_COMPARE(boxes.texts,
                         QStringList{QStringLiteral("Ошибка. Содержит дочерние элементы")});
        }
        // No question is asked for an item with children: the refusal comes instead.
        QVERIFY(!frmStart->DeleteDialog);

        select(19);
        const QString title = entry(19)->title;
        frmStart->RunAction(frmStart->actListDelete);
        QVERIFY(frmStart->DeleteDialog);
        // The question quotes the title, as in Удалить "<title>"?.
        QCOMPARE(frmStart->DeleteDialog->text(), QStringLiteral("Удалить \"%1\"?").arg(title));
        // Cancel leaves the item both in the list and on the server.
        QTest::mouseClick(frmStart->DeleteDialog->button(QMessageBox::Cancel), Qt::LeftButton);
        TestWindows::finishTasks();
        QVERIFY(entry(19));
        QVERIFY(stored(QStringLiteral("SELECT 1 FROM items WHERE rec_no = 19")).isValid());

        frmStart->RunAction(frmStart->actListDelete);
        QVERIFY(frmStart->DeleteDialog);
        QTest::mouseClick(frmStart->DeleteDialog->button(QMessageBox::Ok), Qt::LeftButton);
        TestWindows::finishTasks();
        QVERIFY(!entry(19));
        QVERIFY(!stored(QStringLiteral("SELECT 1 FROM items WHERE rec_no = 19")).isValid());
        // A full reload confirms that the row is gone, not only the entry.
        QVERIFY(!listShows(19));
    }

    void deleteRefusedByTheServerKeepsTheEntry()
    {
        select(18);
        // A server that cannot be reached: nothing is removed.
        frmConnect->SetTemplate([&] {
            db::ConnectionSettings s = m_db->client();
            s.password = QStringLiteral("wrong");
            return s;
        }());
        frmStart->RunAction(frmStart->actListDelete);
        QVERIFY(frmStart->DeleteDialog);
        QTest::mouseClick(frmStart->DeleteDialog->button(QMessageBox::Ok), Qt::LeftButton);
        TestWindows::finishTasks();
        QVERIFY(entry(18));
        QVERIFY(stored(QStringLiteral("SELECT 1 FROM items WHERE rec_no = 18")).isValid());
        // The failure is written to the log.
        QVERIFY(!frmStart->log_full().isEmpty());
    }

    void setBranchStoresItAndDropsTheSelection()
    {
        select(Admin);
        // Setting the branch already shown still drops the selection, stores -1 as item.id and
        // restarts the start timer.
        frmStart->SetBranch(ItDept); // the branch already shown: all the same
        QCOMPARE(frmStart->branch_id, ItDept);
        QVERIFY(!frmStart->selected);
        QCOMPARE(frmStart->item_id, -1);
        QCOMPARE(frmStart->Settings.value(QStringLiteral("item.id")), QStringLiteral("-1"));
        QVERIFY(frmStart->TimerStart->isActive());

        frmStart->SetBranch(2);
        // The new branch is also written to the ini file under the test windows' documents folder,
        // as the line branches.id=2.
        QFile file(m_windows->documents().filePath(QStringLiteral("velmo/velmo.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(file.readAll()).contains(QStringLiteral("branches.id=2\n")));
        QTRY_VERIFY(entry(Olga));
        // After branch 2 loads, item 1 is either gone from the list or hidden.
        QTRY_VERIFY(!entry(Admin) || !entry(Admin)->Shown());
    }

    void branchNameFromTheBranchTitles()
    {
        // Names come only from branches_list, which is empty here, so any id gives an empty
        // string.
        QCOMPARE(frmStart->getBranchName(ItDept), QString()); // no titles loaded yet
        // The key is the id as text: after this, 5 is found and 77 and -1 are not.
        frmStart->branches_list.setValue(QStringLiteral("5"), QStringLiteral("ИТ-отдел"));
        QCOMPARE(frmStart->getBranchName(ItDept), QStringLiteral("ИТ-отдел"));
        QCOMPARE(frmStart->getBranchName(77), QString());
        QCOMPARE(frmStart->getBranchName(-1), QString());
    }

    void appendsInARowAllArrive()
    {
        const int before = stored(QStringLiteral("SELECT COUNT(*) FROM items")).toInt();
        // 200 appends are issued back to back with no wait between them (kind 4, branch ItDept,
        // parent 0); the test waits once for all tasks afterwards.
        for (int i = 0; i < 200; ++i)
            frmStart->ItemAppend(4, ItDept, 0, QStringLiteral("Контакт %1").arg(i),
                                 QStringLiteral("слева %1").arg(i), QString(),
                                 QStringLiteral("c%1@example.com").arg(i), QString());
        TestWindows::finishTasks();
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM items")).toInt(), before + 200);
        // SUBSTRING(title, 9) takes what follows "Контакт " (8 characters), for example 17 from
        // "Контакт 17", so each row's info1 must carry the same number. 200 distinct titles means
        // none was lost or doubled.
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(DISTINCT title) FROM items "
                                       "WHERE title LIKE 'Контакт %' AND kind = 4 AND branch = %1 "
                                       "AND info1 = CONCAT('слева ', SUBSTRING(title, 9))")
                            .arg(ItDept))
                     .toInt(),
                 200);
    }

    // The administrator's right was taken away on the server after the editor
    // opened: the server answers as to any ordinary user. The editor says so,
    // keeps what was typed and leaves the entry as the server holds it.
    void saveRefusedToAnOrdinaryUser_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::newRow("new item") << true;
        QTest::newRow("stored item") << false;
    }
    void saveRefusedToAnOrdinaryUser()
    {
        QFETCH(bool, adding);
        // Item 1's title before the test, to check that a refused rename changes neither the
        // server nor the entry.
        const QString stored1 =
            stored(QStringLiteral("SELECT title FROM items WHERE rec_no = 1")).toString();
        // Only the rename case needs a selection; the add case opens an empty editor.
        if (!adding)
            select(Admin);
        TfrmItemEdit *editor =
            openItemEditor(adding ? frmStart->actListAdd : frmStart->actListRename);
        QVERIFY(editor);
        editor->EditTitle->setText(QStringLiteral("Отдел кадров"));
        editor->CheckSetPassword->setChecked(true);
        editor->EditPassword->setText(QStringLiteral("новый"));
        // The right is taken away after the editor has loaded, so loading succeeds and only the
        // save is refused.
        const auto restore = withoutAdminRight();
        MessageBoxes boxes;
        save(editor);
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Ошибка. Недостаточно прав")});
        QVERIFY(editor->isVisible());
        QVERIFY(editor->btnOk->isEnabled());
        QCOMPARE(editor->EditTitle->text(), QStringLiteral("Отдел кадров"));
        QCOMPARE(editor->EditPassword->text(), QStringLiteral("новый"));
        // No row, new or renamed, exists under the typed title.
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM items WHERE title = 'Отдел кадров'"))
                     .toInt(),
                 0);
        QCOMPARE(stored(QStringLiteral("SELECT title FROM items WHERE rec_no = 1")).toString(),
                 stored1);
        // The entry still shows the stored title: the rename was not applied to the list when the
        // server refused it.
        if (!adding)
            QCOMPARE(entry(Admin)->title, stored1);
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test, with init and
// cleanup around each one.
QTEST_MAIN(tst_ItemEdit)
#include "tst_itemedit.moc"
