// The code scanner window fed still pictures, against a real server: reading a
// label, finding or adding the item, saving, failures, several windows, and
// the camera going off and on.

#include "connect/TfrmConnect.h"
#include "directory/list/TMyItem.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Query.h"
#include "scanner/TScanImage.h"
#include "scanner/TStillSource.h"
#include "scanner/TfrmCodeScanner.h"
#include "support/CodePictures.h"
#include "support/Keyboard.h"
#include "support/ServerRelay.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>

namespace {

enum : int { Admin = 1, Petr = 2 };
enum : int { HeadOffice = 1, IT = 5, Store = 9 };

const char *const kSeed = R"SQL(
SET NAMES utf8mb4;
DELETE FROM messages; DELETE FROM files; DELETE FROM items; DELETE FROM kinds;
DELETE FROM branches; DELETE FROM branch_ids;
ALTER TABLE items AUTO_INCREMENT = 100;
INSERT INTO branches (rec_no, parent, title, orderby) VALUES
  (1, 0, 'Головной офис', 0), (5, 1, 'ИТ-отдел', 1), (9, 0, 'Склад', 2);
INSERT INTO kinds (rec_no, name, isshow, iscommunicate, image) VALUES
  (1, 'Сотрудник', 1, 1, NULL), (3, 'Помещение', 1, 0, NULL), (5, 'Оборудование', 1, 0, NULL);
INSERT INTO items (rec_no, parent, branch, kind, title, info1, info2, email, isadmin, ischat, pid)
VALUES
  (1, 0, 1, 1, 'Админ Главный', 'Администратор', '101', 'admin@velmo.test', 1, 1, MD5('1pw')),
  (2, 0, 5, 1, 'Пётр Сидоров', 'Программист', '102', 'petr@velmo.test', 0, 1, MD5('2pw')),
  (57, 0, 5, 5, 'Проектор Epson EB-X49', 'инв. 00412', '4601234567015', 'av@velmo.test', 0, 0, ''),
  (59, 0, 1, 3, 'Переговорная «Ладога»', '2 этаж', 'к. 215', '', 0, 0, ''),
  (70, 0, 9, 8, 'Стеллаж А-1', '', 'INV-000001', '', 0, 0, '');
)SQL";

const QString kProjector = QStringLiteral("4601234567015");
const QString kUnknown = QStringLiteral("INV-000999");

QImage ean(const QString &code)
{
    return CodePictures::Frame(CodePictures::EAN13, code);
}

QImage code128(const QString &code)
{
    return CodePictures::Frame(CodePictures::Code128, code);
}

// Answers the message boxes that come up while it lives, with their OK
// button, and keeps their texts.
class MessageBoxes {
public:
    MessageBoxes()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts << box->text();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
};

} // namespace

class tst_CodeScanner : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;

    static QList<TfrmCodeScanner *> scanners() { return TestWindows::topLevel<TfrmCodeScanner>(); }

    static TStillSource *source(TfrmCodeScanner *scanner)
    {
        return qobject_cast<TStillSource *>(scanner->CameraComponent);
    }

    // A scanner as the side menu opens it, past its settling time.
    static TfrmCodeScanner *open()
    {
        TfrmCodeScanner *scanner = TfrmCodeScanner::Open(frmStart);
        scanner->LastUpdate = scanner->LastUpdate.addSecs(-1);
        return scanner;
    }

    // Holds a label in front of the camera for one frame; waits for the
    // decoding and any lookup it starts.
    static void show(TfrmCodeScanner *scanner, const QImage &frame)
    {
        source(scanner)->feed(frame);
        QTRY_VERIFY(!scanner->lock);
        TestWindows::finishTasks();
    }

    // Picks a kind the way a user does: opens the combo's list and clicks.
    static void chooseKind(TfrmCodeScanner *scanner, const QString &title)
    {
        QComboBox *combo = scanner->editKind;
        const int row = combo->findText(title);
        QVERIFY(row >= 0);
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        QTRY_VERIFY(view->isVisible());
        const QRect at = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(combo->currentText(), title);
    }

    // Replaces the name, one key per character (QTest::keyClicks knows Latin only).
    static void typeName(TfrmCodeScanner *scanner, const QString &text)
    {
        retype(scanner->EditName, text);
    }

    static void clickOk(TfrmCodeScanner *scanner)
    {
        QTest::mouseClick(scanner->btnOk, Qt::LeftButton);
        TestWindows::finishTasks();
    }

    QString row(const QString &where) const
    {
        QString out;
        m_db->exec(QStringLiteral("SELECT CONCAT_WS('|', kind, branch, parent, title, info1, "
                                  "info2, email) FROM items WHERE ") +
                       where,
                   &out);
        return out.trimmed();
    }

    void breakConnection()
    {
        db::ConnectionSettings broken = m_db->client();
        broken.database = QStringLiteral("no_such_database");
        frmConnect->SetTemplate(broken);
    }

    // Logged in as the login answer leaves the main window: Admin is the
    // administrator, Petr an ordinary user.
    static void login(int id)
    {
        TestWindows::assumeLogin({.id = id,
                                  .pid = TfrmConnect::GetPID(id, QStringLiteral("pw")),
                                  .isAdmin = id == Admin});
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Server);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        QVERIFY(m_db->exec(QString::fromUtf8(kSeed)));
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        frmConnect->SetTemplate(m_db->client());
        login(Admin);
        frmConnect->UpdateKinds();
        frmConnect->BranchlistUpdate();
        TestWindows::finishTasks();
        QCOMPARE(frmConnect->ListOfKind.size(), std::size_t(3));
        QCOMPARE(frmStart->branches_list.value(QString::number(Store)), QStringLiteral("Склад"));
    }

    void init()
    {
        QVERIFY(m_db->exec(QString::fromUtf8(kSeed)));
        frmConnect->SetTemplate(m_db->client());
        login(Admin);
        frmStart->branch_id = Store;
        TfrmCodeScanner::FrameSourceFactory = [](QObject *parent) {
            return new TStillSource(parent);
        };
    }

    void cleanup()
    {
        for (TfrmCodeScanner *s : scanners())
            s->close();
        TestWindows::finishTasks();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(scanners().isEmpty());
        TfrmCodeScanner::FrameSourceFactory = nullptr;
    }

    void cleanupTestCase()
    {
        TestWindows::destroy();
        m_db.reset();
    }

    // ---- opening

    void opensWithoutCamera()
    {
        qunsetenv("VELMO_SCANNER_IMAGE");
        TfrmCodeScanner::FrameSourceFactory = nullptr; // the real camera: none here
        TfrmCodeScanner *scanner = TfrmCodeScanner::Open(frmStart);
        QCOMPARE(scanner->parent(), frmStart);
        QVERIFY(scanner->isWindow());
        QCOMPARE(scanner->windowTitle(), QStringLiteral("Сканер штрихкодов"));
        QCOMPARE(scanner->size(), QSize(578, 468));
        QCOMPARE(scanner->LabelHeader->text(), QStringLiteral("Сканер штрихкода"));
        QVERIFY(scanner->RectangleAdd->isHidden());
        QCOMPARE(scanner->btnOk->text(), QStringLiteral("Сохранить"));
        QCOMPARE(scanner->_rec_no, -2);
        QVERIFY(!scanner->CameraComponent->isAvailable());
        QCOMPARE(scanner->ScanImage->Message, QStringLiteral("Камера не найдена"));
        // The kinds are offered in the cache's order, none chosen for the user.
        QCOMPARE(scanner->editKind->count(), 3);
        QCOMPARE(scanner->editKind->itemText(2), QStringLiteral("Оборудование"));
        QCOMPARE(scanner->editKind->itemData(2).toInt(), 5);
        QCOMPARE(scanner->editKind->currentIndex(), -1);
        // The rest of the window works as with a camera.
        scanner->NewScancode(kProjector);
        TestWindows::finishTasks();
        QCOMPARE(scanner->LabelHeader->text(), kProjector + QStringLiteral(" (найден)"));
    }

    void sideMenuOpensNewWindowEachTime()
    {
        frmStart->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmStart));
        // Its first showing reads the (empty) settings file: the test server again.
        frmConnect->TimerStart->stop();
        frmStart->TimerCheckMess->stop();
        frmConnect->SetTemplate(m_db->client());
        frmStart->resize(700, 500);
        for (int i = 1; i <= 2; ++i) {
            QTRY_COMPARE(frmStart->RightBarAni->state(), QAbstractAnimation::Stopped);
            frmStart->RunAction(frmStart->actShowMenu);
            QListWidget *menu = frmStart->Menu;
            QTRY_COMPARE(frmStart->RightBarAni->state(), QAbstractAnimation::Stopped);
            QVERIFY(menu->isVisible());
            QTest::mouseClick(menu->viewport(), Qt::LeftButton, Qt::NoModifier,
                              menu->visualItemRect(frmStart->menuScaner).center());
            QCOMPARE(scanners().size(), i);
            QVERIFY(!frmStart->actShowMenu->isChecked()); // the menu went away
        }
        for (TfrmCodeScanner *scanner : scanners()) {
            QVERIFY(scanner->isVisible());
            QVERIFY(!scanner->isModal());
            QCOMPARE(scanner->parent(), frmStart);
        }
        frmStart->hide();
    }

    // ---- lookup

    void lookupShowsFoundOrNew_data()
    {
        QTest::addColumn<QImage>("frame");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("branch");
        QTest::newRow("EAN-13 of equipment, by its second line")
            << ean(kProjector) << kProjector + QStringLiteral(" (найден)")
            << QStringLiteral("Сохранить") << QStringLiteral("Проектор Epson EB-X49")
            << QStringLiteral("Оборудование") << QStringLiteral("ИТ-отдел");
        QTest::newRow("QR of a room, by its title")
            << CodePictures::Frame(CodePictures::QRCode, QStringLiteral("Переговорная «Ладога»"))
            << QStringLiteral("Переговорная «Ладога» (найден)") << QStringLiteral("Сохранить")
            << QStringLiteral("Переговорная «Ладога»") << QStringLiteral("Помещение")
            << QStringLiteral("Головной офис");
        // A new item goes to the branch the main list shows; no kind is guessed.
        QTest::newRow("unknown Code 128")
            << code128(kUnknown) << kUnknown + QStringLiteral(" (новый)")
            << QStringLiteral("Добавить") << kUnknown << QString() << QStringLiteral("Склад");
    }
    void lookupShowsFoundOrNew()
    {
        QFETCH(QImage, frame);
        TfrmCodeScanner *scanner = open();
        show(scanner, frame);
        QCOMPARE(scanner->ScanImage->Bitmap, frame);
        QVERIFY(scanner->RectangleAdd->isVisible());
        QTEST(scanner->LabelHeader->text(), "header");
        QTEST(scanner->btnOk->text(), "button");
        QTEST(scanner->EditName->text(), "name");
        QCOMPARE(scanner->EditName->selectedText(), scanner->EditName->text());
        QTEST(scanner->editKind->currentText(), "kind");
        QTEST(scanner->LabelBranchName->text(), "branch");
    }

    void foundKindMissingFromCombo()
    {
        TfrmCodeScanner *scanner = open();
        show(scanner, ean(kProjector));
        QCOMPARE(scanner->editKind->currentText(), QStringLiteral("Оборудование"));
        show(scanner, code128(QStringLiteral("INV-000001"))); // kind 8: not in the cache
        QCOMPARE(scanner->LabelHeader->text(), QStringLiteral("INV-000001 (найден)"));
        QCOMPARE(scanner->editKind->currentText(), QStringLiteral("Оборудование"));
    }

    // A label held in front of the camera is looked up once: what the user
    // types meanwhile stays, even when the item changes on the server.
    void heldCodeLookedUpOnce()
    {
        TfrmCodeScanner *scanner = open();
        const QImage frame = ean(kProjector);
        show(scanner, frame);
        typeName(scanner, QStringLiteral("Проектор в ремонте"));
        QVERIFY(m_db->exec(QStringLiteral("UPDATE items SET title = 'Другое' WHERE rec_no = 57")));
        for (int i = 0; i < 5; ++i)
            show(scanner, i == 2 ? CodePictures::EmptyFrame() : frame);
        QCOMPARE(scanner->EditName->text(), QStringLiteral("Проектор в ремонте"));
        QCOMPARE(scanner->LabelHeader->text(), kProjector + QStringLiteral(" (найден)"));
    }

    void framesOfFirstMomentNotDecoded()
    {
        TfrmCodeScanner *scanner = TfrmCodeScanner::Open(frmStart);
        const QImage frame = ean(kProjector);
        source(scanner)->feed(frame);
        QCOMPARE(scanner->ScanImage->Bitmap, frame); // shown all the same
        QVERIFY(!scanner->lock);
        TestWindows::finishTasks();
        QCOMPARE(scanner->LabelHeader->text(), QStringLiteral("Сканер штрихкода"));
        QTest::qWait(520);
        show(scanner, frame);
        QCOMPARE(scanner->LabelHeader->text(), kProjector + QStringLiteral(" (найден)"));
    }

    // Frames that come while one is decoded are shown, not decoded.
    void framesDuringDecodeShownNotDecoded()
    {
        TfrmCodeScanner *scanner = open();
        const QImage other = code128(kUnknown);
        source(scanner)->feed(ean(kProjector));
        QVERIFY(scanner->lock);
        source(scanner)->feed(other);
        QCOMPARE(scanner->ScanImage->Bitmap, other);
        QTRY_VERIFY(!scanner->lock);
        TestWindows::finishTasks();
        QCOMPARE(scanner->LabelHeader->text(), kProjector + QStringLiteral(" (найден)"));
    }

    // Without a camera, a picture file stands in for it; replacing the file is
    // like holding up another label.
    void pictureFileInPlaceOfCamera()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("label.png"));
        QVERIFY(ean(kProjector).save(file));
        qputenv("VELMO_SCANNER_IMAGE", file.toLocal8Bit());
        TfrmCodeScanner::FrameSourceFactory = nullptr;
        TfrmCodeScanner *scanner = TfrmCodeScanner::Open(frmStart);
        qunsetenv("VELMO_SCANNER_IMAGE");
        QVERIFY(scanner->CameraComponent->isAvailable());
        QVERIFY(scanner->ScanImage->Message.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(scanner->LabelHeader->text(),
                                  kProjector + QStringLiteral(" (найден)"), 10000);
        const QString next = dir.filePath(QStringLiteral("next.png"));
        QVERIFY(code128(kUnknown).save(next));
        QVERIFY(QFile::remove(file) && QFile::rename(next, file));
        QTRY_COMPARE_WITH_TIMEOUT(scanner->LabelHeader->text(),
                                  kUnknown + QStringLiteral(" (новый)"), 10000);
    }

    void failingLookupShowsError()
    {
        TfrmCodeScanner *scanner = open();
        breakConnection();
        show(scanner, code128(kUnknown));
        QVERIFY(scanner->RectangleAdd->isHidden());
        QVERIFY2(scanner->LabelHeader->text().startsWith(kUnknown + QStringLiteral(" (Ошибка. ")),
                 qPrintable(scanner->LabelHeader->text()));
        QVERIFY(scanner->LabelHeader->text().size() > kUnknown.size() + 12); // with the reason
    }

    // ---- saving

    // Added in the main list's branch at the top level with the chosen kind,
    // and found when the label is read again.
    void newItemSavedThenFound()
    {
        TfrmCodeScanner *scanner = open();
        const QImage frame = code128(kUnknown);
        show(scanner, frame);
        chooseKind(scanner, QStringLiteral("Оборудование"));
        typeName(scanner, QStringLiteral("  Стеллаж Б-2 "));
        clickOk(scanner);
        QVERIFY(scanner->RectangleAdd->isHidden());
        QVERIFY(scanner->btnOk->isEnabled());
        QCOMPARE(row(QStringLiteral("info2 = 'INV-000999'")),
                 QStringLiteral("5|9|0|Стеллаж Б-2||INV-000999|"));
        show(scanner, frame);
        QCOMPARE(scanner->LabelHeader->text(), kUnknown + QStringLiteral(" (найден)"));
        QCOMPARE(scanner->EditName->text(), QStringLiteral("Стеллаж Б-2"));
        QCOMPARE(scanner->btnOk->text(), QStringLiteral("Сохранить"));
    }

    // The lookup and the save as the server receives them, word for word.
    void statementTextsAsSent()
    {
        ServerRelay relay(m_db->client());
        relay.setUp(true);
        frmConnect->SetTemplate(relay.settings());
        TfrmCodeScanner *scanner = open();
        show(scanner, code128(kUnknown));
        chooseKind(scanner, QStringLiteral("Оборудование"));
        typeName(scanner, QStringLiteral("Стеллаж Б-3"));
        clickOk(scanner);
        QVERIFY(scanner->RectangleAdd->isHidden());
        QStringList names;
        const auto asSent = [&](const char *text) {
            return db::parseParameters(QString::fromLatin1(text), names);
        };
        QStringList sent;
        for (const QString &text : relay.prepared())
            if (!text.startsWith(QLatin1String("CALL list_select_")))
                sent << text;
        QCOMPARE(sent,
                 (QStringList{
                     asSent("CALL scancode_search(:uid,:pid,:search)"),
                     asSent("CALL list_add(:uid,:pid,:kind,:title,:branch,:parent,:info1,:info2)"),
                     asSent("CALL list_edit(:uid,:pid,:recno,:title,:info1,:info2,:email)")}));
    }

    // The title is written back with the item's texts; kind and branch stay
    // whatever the combo shows.
    void foundItemSavedBack()
    {
        TfrmCodeScanner *scanner = open();
        show(scanner, ean(kProjector));
        chooseKind(scanner, QStringLiteral("Помещение"));
        typeName(scanner, QStringLiteral("Проектор Epson (зал)"));
        QTest::keyClick(scanner->EditName, Qt::Key_Return); // the default button
        TestWindows::finishTasks();
        QVERIFY(scanner->RectangleAdd->isHidden());
        QCOMPARE(row(QStringLiteral("rec_no = 57")),
                 QStringLiteral("5|5|0|Проектор Epson (зал)|инв. 00412|4601234567015|"
                                "av@velmo.test"));
    }

    void newAfterFoundStartsWithEmptyEmail()
    {
        TfrmCodeScanner *scanner = open();
        show(scanner, ean(kProjector));
        QCOMPARE(scanner->_email, QStringLiteral("av@velmo.test"));
        show(scanner, code128(kUnknown));
        QCOMPARE(scanner->LabelHeader->text(), kUnknown + QStringLiteral(" (новый)"));
        // The found item's kind stays chosen for the new one.
        QCOMPARE(scanner->editKind->currentText(), QStringLiteral("Оборудование"));
        clickOk(scanner);
        QCOMPARE(row(QStringLiteral("info2 = 'INV-000999'")),
                 QStringLiteral("5|9|0|INV-000999||INV-000999|"));
    }

    void saveNeedsKindAndName()
    {
        TfrmCodeScanner *scanner = open();
        show(scanner, code128(kUnknown));
        {
            MessageBoxes boxes;
            clickOk(scanner);
            QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Не указан тип")});
        }
        QVERIFY(scanner->btnOk->isEnabled());
        QVERIFY(scanner->RectangleAdd->isVisible());

        chooseKind(scanner, QStringLiteral("Оборудование"));
        typeName(scanner, QStringLiteral("   "));
        clickOk(scanner);
        QVERIFY(!scanner->btnOk->isEnabled());
        QVERIFY(scanner->RectangleAdd->isVisible());
        typeName(scanner, QStringLiteral("Стеллаж"));
        QVERIFY(scanner->btnOk->isEnabled());
        QCOMPARE(row(QStringLiteral("info2 = 'INV-000999'")), QString());
    }

    // A save that fails says why and keeps the panel as it was, to try again:
    // the server out of reach, or the server refusing a user the window still
    // takes for an administrator (the right was withdrawn since the login).
    void failingSaveKeepsPanel_data()
    {
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("message");
        QTest::newRow("server unreachable") << true << false << QString();
        QTest::newRow("new item, right withdrawn")
            << false << false << QStringLiteral("Ошибка. Недостаточно прав");
        QTest::newRow("rename, right withdrawn")
            << false << true << QStringLiteral("Ошибка. Недостаточно прав");
    }
    void failingSaveKeepsPanel()
    {
        QFETCH(bool, serverDown);
        QFETCH(bool, found);
        QFETCH(QString, message);
        const QString where =
            found ? QStringLiteral("rec_no = 57") : QStringLiteral("info2 = 'INV-000999'");
        const QString before = row(where);
        TfrmCodeScanner *scanner = open();
        show(scanner, found ? ean(kProjector) : code128(kUnknown));
        chooseKind(scanner, QStringLiteral("Оборудование"));
        typeName(scanner, QStringLiteral("Стеллаж Б-2"));
        if (serverDown)
            breakConnection();
        else
            QVERIFY(m_db->exec(QStringLiteral("UPDATE items SET isadmin = 0 WHERE rec_no = 1")));
        {
            MessageBoxes boxes;
            clickOk(scanner);
            QTRY_COMPARE(boxes.texts.size(), 1);
            if (message.isEmpty())
                QVERIFY2(boxes.texts[0].startsWith(QStringLiteral("Ошибка. ")) &&
                             boxes.texts[0].size() > 10,
                         qPrintable(boxes.texts[0]));
            else
                QCOMPARE(boxes.texts[0], message);
        }
        QVERIFY(scanner->RectangleAdd->isVisible());
        QVERIFY(scanner->btnOk->isEnabled());
        QCOMPARE(scanner->EditName->text(), QStringLiteral("Стеллаж Б-2"));
        QCOMPARE(row(where), before);

        frmConnect->SetTemplate(m_db->client());
        QVERIFY(m_db->exec(QStringLiteral("UPDATE items SET isadmin = 1 WHERE rec_no = 1")));
        clickOk(scanner);
        QVERIFY(scanner->RectangleAdd->isHidden());
        QCOMPARE(row(where), found ? QStringLiteral("5|5|0|Стеллаж Б-2|инв. 00412|4601234567015|"
                                                    "av@velmo.test")
                                   : QStringLiteral("5|9|0|Стеллаж Б-2||INV-000999|"));
    }

    // The server added the new item, then refused its texts: the next press
    // writes the texts of the item already made instead of adding a second one.
    void retryAfterHalfDoneAddEditsNewItem()
    {
        QVERIFY(m_db->wrapProcedure(
            QStringLiteral("list_edit"),
            QStringLiteral("IF p_title = 'отказ' THEN SIGNAL SQLSTATE '45000' "
                           "SET MESSAGE_TEXT = 'Название не принято'; END IF;")));
        TfrmCodeScanner *scanner = open();
        show(scanner, code128(kUnknown));
        chooseKind(scanner, QStringLiteral("Оборудование"));
        typeName(scanner, QStringLiteral("отказ"));
        {
            MessageBoxes boxes;
            clickOk(scanner);
            QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Ошибка. Название не принято")});
        }
        const QString where = QStringLiteral("info2 = 'INV-000999'");
        QCOMPARE(row(where), QStringLiteral("5|9|0|отказ||INV-000999|"));
        QVERIFY(scanner->RectangleAdd->isVisible());
        QCOMPARE(scanner->btnOk->text(), QStringLiteral("Сохранить"));

        typeName(scanner, QStringLiteral("Стеллаж Б-2"));
        clickOk(scanner);
        QVERIFY(scanner->RectangleAdd->isHidden());
        QCOMPARE(row(where), QStringLiteral("5|9|0|Стеллаж Б-2||INV-000999|"));
    }

    // An ordinary user sees what the label names; saving is the
    // administrators' right, so the button is greyed and Enter saves nothing.
    void ordinaryUserCannotSave()
    {
        login(Petr);
        TfrmCodeScanner *scanner = open();
        const QString before = row(QStringLiteral("rec_no = 57"));
        show(scanner, ean(kProjector));
        QCOMPARE(scanner->LabelHeader->text(), kProjector + QStringLiteral(" (найден)"));
        QVERIFY(!scanner->btnOk->isEnabled());
        typeName(scanner, QStringLiteral("Проектор в ремонте"));
        QVERIFY(!scanner->btnOk->isEnabled());
        QTest::keyClick(scanner->EditName, Qt::Key_Return);
        TestWindows::finishTasks();
        QVERIFY(scanner->RectangleAdd->isVisible());
        QCOMPARE(row(QStringLiteral("rec_no = 57")), before);

        show(scanner, code128(kUnknown));
        QCOMPARE(scanner->LabelHeader->text(), kUnknown + QStringLiteral(" (новый)"));
        QVERIFY(!scanner->btnOk->isEnabled());
    }

    // ---- several windows, camera and closing

    void twoWindowsKeepOwnState()
    {
        TfrmCodeScanner *first = open();
        TfrmCodeScanner *second = open();
        show(first, ean(kProjector));
        show(second, code128(kUnknown));
        chooseKind(second, QStringLiteral("Сотрудник"));
        QCOMPARE(first->LabelHeader->text(), kProjector + QStringLiteral(" (найден)"));
        QCOMPARE(first->EditName->text(), QStringLiteral("Проектор Epson EB-X49"));
        QCOMPARE(first->editKind->currentText(), QStringLiteral("Оборудование"));
        QCOMPARE(second->LabelHeader->text(), kUnknown + QStringLiteral(" (новый)"));
        QCOMPARE(second->_rec_no, -1);
        QCOMPARE(first->_rec_no, 57);
        // Each window saves its own item.
        clickOk(second);
        QCOMPARE(row(QStringLiteral("info2 = 'INV-000999'")),
                 QStringLiteral("1|9|0|INV-000999||INV-000999|"));
        QVERIFY(first->RectangleAdd->isVisible());
    }

    // The application losing its place as the active one turns every open
    // scanner's camera off; a click on the preview turns it on again.
    void cameraOffWhenApplicationInactive()
    {
        TfrmCodeScanner *first = open();
        TfrmCodeScanner *second = open();
        QVERIFY(source(first)->isActive());
        QVERIFY(source(second)->isActive());
        // The offscreen platform never leaves the active state by itself; its
        // notice is what the platform sends when the user switches away.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(!source(first)->isActive());
        QVERIFY(!source(second)->isActive());

        // An inactive camera delivers nothing; the window waits.
        show(first, ean(kProjector));
        QCOMPARE(first->LabelHeader->text(), QStringLiteral("Сканер штрихкода"));
        QTest::mouseClick(first->ScanImage, Qt::LeftButton);
        QVERIFY(source(first)->isActive());
        QVERIFY(!source(second)->isActive());
        show(first, ean(kProjector));
        QCOMPARE(first->LabelHeader->text(), kProjector + QStringLiteral(" (найден)"));
    }

    // Closing stops the camera and rebuilds the main list from scratch, so
    // what was added shows in the server's order.
    void closeStopsCameraAndRebuildsList()
    {
        TfrmCodeScanner *scanner = open();
        QPointer<TMyItem> entry = frmStart->AddListItem(57);
        QVERIFY(entry);
        TStillSource *camera = source(scanner);
        QVERIFY(camera->isActive());
        QVERIFY(scanner->close());
        QVERIFY(!camera->isActive());
        QCOMPARE(frmStart->ScrollBar->EntryCount(), 0);
        QTRY_VERIFY(!entry);
        QTRY_VERIFY(scanners().isEmpty());
    }
};

QTEST_MAIN(tst_CodeScanner)
#include "tst_codescanner.moc"
