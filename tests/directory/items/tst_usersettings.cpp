// The personal settings window against a real server, as an ordinary user: what
// it shows, and the avatar save through "OK", accepted, refused and outlived by
// its window.

#include "connect/TfrmConnect.h"
#include "directory/items/TPictureArea.h"
#include "directory/items/TfrmUserSettings.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "support/MessageBoxes.h"
#include "support/OutsideDrop.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QApplication>
#include <QBuffer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

// Run by init before every test: it empties items and adds two kind-1 users, record 1 with title,
// info fields and email, record 2 with them empty; each pid is the MD5 of a text, and neither row
// gives an image.
const char *const kSeed = R"SQL(
SET NAMES utf8mb4;
DELETE FROM items;
INSERT INTO items (rec_no, kind, title, info1, info2, email, pid) VALUES
  (1, 1, 'Анна Смирнова', 'Бухгалтер', '101', 'anna@corp.ru', MD5('1pw')),
  (2, 1, 'Борис Петров', '', '', '', MD5('2pw'));
)SQL";

// Encodes an image as PNG bytes in memory through a QBuffer; the save's result is not checked.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// All tests share one database and one set of windows made in initTestCase; init resets the rows
// and the login before each test, and cleanup closes every settings window left open.
class tst_UserSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Writes the test's files; the windows themselves are made and destroyed through TestWindows'
    // static calls.
    std::unique_ptr<TestWindows> m_windows;
    // The 100 by 100 dark green avatar that init puts in frmStart->auth_image; comparing against
    // it shows whether a save replaced the avatar.
    QImage m_avatar;
    // A 200 by 100 red picture written once; dropped on the avatar it becomes a 100 by 100 square
    // that is red all over.
    QString m_pictureFile;

    // Chooses "Персональные настройки" in the side menu, as the user does.
    static TfrmUserSettings *openFromSideMenu()
    {
        // The click waits for the menu to be visible with a width and for the right bar margin to
        // reach zero, so the item's rectangle is where the click lands; on a timeout nullptr makes
        // the caller's QVERIFY fail.
        frmStart->RunAction(frmStart->actShowMenu);
        QListWidget *menu = frmStart->Menu;
        if (!QTest::qWaitFor([menu] { return menu->isVisible() && menu->width() > 0; }) ||
            !QTest::qWaitFor([] { return frmStart->RightBarMargin() == 0; }))
            return nullptr;
        const QRect item = menu->visualItemRect(frmStart->menuPersonalSettings);
        QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, item.center());
        // When several settings windows are open the last in the list is taken.
        const QList<TfrmUserSettings *> open = TestWindows::topLevel<TfrmUserSettings>(true);
        return open.isEmpty() ? nullptr : open.constLast();
    }

    // The command the side menu's item runs.
    static TfrmUserSettings *open()
    {
        // Runs the action directly, without the side menu and its wait.
        frmStart->RunAction(frmStart->actUserSettings);
        const QList<TfrmUserSettings *> open = TestWindows::topLevel<TfrmUserSettings>(true);
        return open.isEmpty() ? nullptr : open.constLast();
    }

    // The picture file dropped on the window's avatar, as the window system delivers it.
    void dropPicture(TfrmUserSettings *w) const
    {
        // QVERIFY and QCOMPARE in this void helper return only from it on failure; the caller goes
        // on, with the failure already recorded.
        QVERIFY(OutsideDrop::ofFiles(w->myImage, {m_pictureFile}, QPoint(50, 50)).dropped);
        QCOMPARE(w->myImage->Hint, m_pictureFile);
    }

    QByteArray storedImage(int rec_no) const
    {
        db::Connection connection(m_db->admin());
        db::Query q(connection);
        q.setSQL(QStringLiteral("SELECT image FROM items WHERE rec_no = :r"));
        q.bindInteger(QStringLiteral("r"), rec_no);
        q.open();
        return q.eof() ? QByteArray("<none>") : q.fieldByName(QStringLiteral("image")).asBytes();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The database is made once for the whole case; if it is not ready the helper's error text
        // is shown and every test is skipped.
        m_db = std::make_unique<TestDatabase>(TestDatabase::Server);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        // Shows the windows connected as the client, the way the tests' user is.
        QVERIFY(TestWindows::showOn(m_db->client()));
        m_avatar = QImage(100, 100, QImage::Format_ARGB32);
        m_avatar.fill(Qt::darkGreen);
        QImage source(200, 100, QImage::Format_RGB32);
        source.fill(Qt::red);
        // The Cyrillic name carries a non-ASCII path through the drop and the load.
        m_pictureFile = m_windows->writeFile(QStringLiteral("фото.png"), png(source));
        QVERIFY(!m_pictureFile.isEmpty());
    }

    void init()
    {
        // Reseeding undoes any image a previous test stored; the login and the auth fields below
        // are what the settings window shows.
        QVERIFY(m_db->exec(QString::fromUtf8(kSeed)));
        frmConnect->SetTemplate(m_db->client());
        TestWindows::assumeLogin({.id = 1, .pid = TfrmConnect::GetPID(1, QStringLiteral("pw"))});
        frmStart->auth_title = QStringLiteral("Анна Смирнова");
        frmStart->auth_info1 = QStringLiteral("Бухгалтер");
        frmStart->auth_info2 = QStringLiteral("101");
        frmStart->auth_email = QStringLiteral("anna@corp.ru");
        // Reset on every test, since a successful save replaces auth_image.
        frmStart->auth_image = m_avatar;
    }

    void cleanup()
    {
        // Background saves are waited for first, so one test's save cannot land during the next;
        // posted deferred deletes are then sent so closed windows are gone before init.
        TestWindows::waitForTasks();
        for (TfrmUserSettings *w : TestWindows::topLevel<TfrmUserSettings>(true))
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase()
    {
        // Windows are destroyed before the database they are connected to.
        TestWindows::destroy();
        m_db.reset();
    }

    void showsTheLoginAndSavesNothingButAPicture()
    {
        TfrmUserSettings *w = openFromSideMenu();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Мои настройки"));
        QCOMPARE(w->size(), QSize(595, 224));
        QCOMPARE(w->parent(), frmStart);
        QCOMPARE(w->EditTitle->text(), QStringLiteral("Анна Смирнова"));
        QVERIFY(w->EditTitle->isReadOnly());
        QCOMPARE(w->EditInfo1->text(), QStringLiteral("Бухгалтер"));
        QCOMPARE(w->EditInfo2->text(), QStringLiteral("101"));
        QCOMPARE(w->EditEMail->text(), QStringLiteral("anna@corp.ru"));
        QCOMPARE(w->EditPassword->text(), QString());
        QCOMPARE(w->EditPassword->maxLength(), 32);
        QCOMPARE(w->EditPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(w->btnLogoff->text(), QStringLiteral("Выйти на этом устройстве"));
        QCOMPARE(w->myImage->bitmap, m_avatar);
        // An empty Hint means no picture has been dropped; dropPicture checks that it then names
        // the file.
        QVERIFY(w->myImage->Hint.isEmpty());

        // The window saves none of the boxes, so none takes what the user
        // types, the password box neither: nothing typed is silently lost.
        for (QLineEdit *box : {w->EditInfo1, w->EditInfo2, w->EditEMail, w->EditPassword}) {
            const QString before = box->text();
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClicks(box, QStringLiteral("x1"));
            QTest::keyClick(box, Qt::Key_Backspace);
            QVERIFY2(box->text() == before, qPrintable(box->objectName()));
            QVERIFY(box->isReadOnly());
        }
        // Without a dropped picture "OK" only closes.
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        // With no picture, OK closes the window and the checks below find nothing stored: no image
        // and info1 as seeded.
        QTRY_VERIFY(TestWindows::topLevel<TfrmUserSettings>(true).isEmpty());
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(storedImage(1), QByteArray());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT info1 FROM items WHERE rec_no = 1")),
                 QStringLiteral("Бухгалтер"));
        QCOMPARE(frmStart->auth_image, m_avatar);
        QCOMPARE(frmStart->auth_info1, QStringLiteral("Бухгалтер"));
    }

    void droppedPictureIsSavedForTheLoginOfTheWindow_data()
    {
        QTest::addColumn<bool>("loginChanged");
        QTest::newRow("same login") << false;
        QTest::newRow("another user logged in since") << true;
    }
    void droppedPictureIsSavedForTheLoginOfTheWindow()
    {
        QFETCH(bool, loginChanged);
        TfrmUserSettings *w = open();
        QVERIFY(w);
        // A later login does not change the window.
        if (loginChanged) {
            // The login switches to user 2 after the window opened as user 1; the save must still
            // go to record 1.
            frmStart->auth_id = 2;
            frmStart->auth_pid = TfrmConnect::GetPID(2, QStringLiteral("pw"));
        }
        dropPicture(w);
        const QImage square = w->myImage->bitmap;
        QCOMPARE(square.size(), QSize(100, 100));
        QCOMPARE(square.pixelColor(50, 50), QColor(Qt::red));

        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        // Right after the click the save is running and OK is disabled, so a second click cannot
        // start another save.
        QVERIFY(w->Saving());
        QVERIFY(!w->btnOk->isEnabled());
        QTRY_VERIFY(TestWindows::topLevel<TfrmUserSettings>(true).isEmpty());
        QVERIFY(TestWindows::waitForTasks());
        // The stored PNG is decoded and converted to the square's format, since decoding may give
        // another pixel format.
        QCOMPARE(QImage::fromData(storedImage(1)).convertToFormat(square.format()), square);
        QCOMPARE(storedImage(2), QByteArray());
        // The avatar in memory is the logged-in user's: another user's stays.
        QCOMPARE(frmStart->auth_image, loginChanged ? m_avatar : square);
    }

    // The refusal is told in the server's own words, through the main window
    // when the user has closed this one meanwhile.
    void refusedSaveKeepsTheWindowAndTheAvatar_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("window open") << false;
        QTest::newRow("window closed meanwhile") << true;
    }
    void refusedSaveKeepsTheWindowAndTheAvatar()
    {
        QFETCH(bool, closed);
        // A pid made from the wrong password makes the server refuse the save with "Неверный
        // токен".
        frmStart->auth_pid = TfrmConnect::GetPID(1, QStringLiteral("stale"));
        TfrmUserSettings *w = open();
        QVERIFY(w);
        dropPicture(w);
        MessageBoxes boxes;
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        if (closed)
            w->close();
        QVERIFY(TestWindows::waitForTasks());
        // The server's own words, after "Ошибка. ".
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Ошибка. Неверный токен")});
        if (closed) {
            QTRY_VERIFY(TestWindows::topLevel<TfrmUserSettings>(true).isEmpty());
        } else {
            QCOMPARE(TestWindows::topLevel<TfrmUserSettings>(true), QList<TfrmUserSettings *>{w});
            QCOMPARE(w->myImage->bitmap.size(), QSize(100, 100)); // the dropped picture stays
            // OK is enabled again after the refusal, so the save can be retried.
            QVERIFY(w->btnOk->isEnabled());
        }
        // A refused save stores nothing and leaves the avatar in memory unchanged.
        QCOMPARE(storedImage(1), QByteArray());
        QCOMPARE(frmStart->auth_image, m_avatar);
    }

    void saveOutlivingItsWindowStillReplacesTheAvatar()
    {
        TfrmUserSettings *w = open();
        QVERIFY(w);
        dropPicture(w);
        const QImage square = w->myImage->bitmap;
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        // The window closes at once; the save goes on after it.
        w->close();
        QVERIFY(TestWindows::waitForTasks());
        // Lets events queued by the finished save run before the checks.
        QCoreApplication::processEvents();
        // The server took the picture: it is the avatar, and the next opening
        // shows it.
        QCOMPARE(QImage::fromData(storedImage(1)).convertToFormat(square.format()), square);
        QCOMPARE(frmStart->auth_image, square);
        // A fresh window shows the saved square as its avatar.
        TfrmUserSettings *again = open();
        QVERIFY(again);
        QCOMPARE(again->myImage->bitmap, square);
    }

    // The boxes take no typing, so they must not look like boxes that do: their
    // field is not drawn as an editable box's is, beside them in the window.
    void readOnlyBoxesLookReadOnly()
    {
        TfrmUserSettings *w = open();
        QVERIFY(w);
        // A plain QLineEdit with the same parent and geometry shows how an editable box looks
        // beside the others.
        QLineEdit editable(w->EditInfo1->parentWidget());
        editable.setGeometry(w->EditInfo1->geometry());
        editable.show();
        const auto field = [](QLineEdit *box) {
            const QImage shown = box->grab().toImage();
            // Samples six pixels in from the right edge at mid-height, inside the field and away
            // from left-aligned text.
            return shown.pixelColor(shown.width() - 6, shown.height() / 2);
        };
        const QColor editableField = field(&editable);
        for (QLineEdit *box :
             {w->EditTitle, w->EditInfo1, w->EditInfo2, w->EditEMail, w->EditPassword})
            QVERIFY2(field(box) != editableField, qPrintable(box->objectName()));
    }

    // A stored avatar of another size is shown at its own size, in the middle.
    void avatarAtItsOwnSize()
    {
        // A 50 by 50 avatar in the 100 by 100 area, centred, covers pixels 25 to 74: column 26 is
        // inside it, column 15 and row 85 are outside.
        QImage small(50, 50, QImage::Format_ARGB32);
        small.fill(Qt::darkGreen);
        frmStart->auth_image = small;
        TfrmUserSettings *w = open();
        QVERIFY(w);
        const QImage shown = w->myImage->grab().toImage();
        QCOMPARE(shown.size(), QSize(100, 100));
        QCOMPARE(shown.pixelColor(50, 50), QColor(Qt::darkGreen));
        QCOMPARE(shown.pixelColor(26, 50), QColor(Qt::darkGreen));
        QVERIFY(shown.pixelColor(15, 50) != QColor(Qt::darkGreen));
        QVERIFY(shown.pixelColor(50, 85) != QColor(Qt::darkGreen));
    }
};

QTEST_MAIN(tst_UserSettings)
#include "tst_usersettings.moc"
