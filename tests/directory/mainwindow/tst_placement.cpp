#include "connect/SettingsFile.h"
#include "connect/TfrmConnect.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/NameValueList.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

// A press, move or release as the platform delivers it: to the widget under
// the pointer, passed up to its parents while nobody takes it.
void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A press and release on the window's own background: the title bar left of
// its first button.
void clickBackground()
{
    const QPoint p(1, 40);
    mouse(frmStart->Title, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    mouse(frmStart->Title, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

void settle(QVariantAnimation *animation)
{
    QTRY_COMPARE(animation->state(), QAbstractAnimation::Stopped);
}

} // namespace

class tst_Placement : public QObject {
    Q_OBJECT

    std::unique_ptr<TestWindows> m_windows;

    QString settingsPath() const
    {
        return m_windows->documents().filePath(QStringLiteral("velmo/velmo.ini"));
    }

    NameValueList storedSettings() const
    {
        QStringList lines;
        SettingsFile::read(settingsPath(), lines);
        return NameValueList(lines);
    }

    void start(const QStringList &settings = {})
    {
        QDir().mkpath(m_windows->documents().filePath(QStringLiteral("velmo")));
        if (!settings.isEmpty())
            QVERIFY(SettingsFile::write(settingsPath(), settings));
        TestWindows::create();
    }

    // Shown, with a connection that counts as usable (nothing listens there)
    // and without the start-up chain and the poll that the first showing starts.
    void show()
    {
        frmStart->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmStart));
        frmConnect->TimerStart->stop();
        frmStart->TimerCheckMess->stop();
        db::ConnectionSettings s;
        s.server = QStringLiteral("127.0.0.1");
        s.port = 1;
        s.database = QStringLiteral("velmo");
        frmConnect->SetTemplate(s);
    }

private Q_SLOTS:
    void init() { m_windows = std::make_unique<TestWindows>(); }

    void cleanup() { TestWindows::destroy(); }

    void restoredFromSettings_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("pos"); // (-1, -1): left to the platform
        QTest::newRow("first start") << QStringList{} << true << QSize(600, 636) << QPoint(-1, -1);
        QTest::newRow("as stored")
            << QStringList{"start.expanded=-1", "start.width=700", "start.height=500",
                           "start.left=40", "start.top=50"}
            << true << QSize(700, 500) << QPoint(40, 50);
        QTest::newRow("fractions round") << QStringList{"start.width=640.6", "start.height=480.4"}
                                         << true << QSize(641, 480) << QPoint(-1, -1);
        QTest::newRow("collapsed by 0")
            << QStringList{"start.expanded=0", "start.width=700", "start.height=500"} << false
            << QSize(700, 45) << QPoint(-1, -1);
        QTest::newRow("collapsed by False")
            << QStringList{"start.expanded=False"} << false << QSize(600, 45) << QPoint(-1, -1);
        QTest::newRow("unreadable values keep the defaults")
            << QStringList{"start.expanded=maybe", "start.width=wide",
                           "start.height=", "start.left=x", "start.top=1.5"}
            << true << QSize(600, 636) << QPoint(-1, -1);
        QTest::newRow("only the top")
            << QStringList{"start.top=70"} << true << QSize(600, 636) << QPoint(0, 70);
    }
    void restoredFromSettings()
    {
        QFETCH(QStringList, settings);
        QFETCH(bool, expanded);
        QFETCH(QSize, size);
        QFETCH(QPoint, pos);
        start(settings);
        QCOMPARE(frmStart->expanded, expanded);
        QCOMPARE(frmStart->size(), size);
        QCOMPARE(frmStart->testAttribute(Qt::WA_Moved), pos != QPoint(-1, -1));
        if (pos != QPoint(-1, -1))
            QCOMPARE(frmStart->pos(), pos);
        // Collapsed, the window is its title bar and cannot be made taller.
        QCOMPARE(frmStart->minimumHeight() == frmStart->maximumHeight(), !expanded);
        QCOMPARE(frmStart->minimumHeight(), 45);
    }

    void firstKeyExpandsACollapsedWindow()
    {
        start({"start.expanded=0", "start.height=500"});
        show();
        QCOMPARE(frmStart->height(), 45);
        // Only the title bar shows, whole.
        QCOMPARE(frmStart->Title->geometry(), QRect(0, 0, frmStart->width(), 45));
        QVERIFY(!frmStart->Main->isVisible());
        QTest::keyClick(frmStart, Qt::Key_A);
        QVERIFY(frmStart->expanded);
        QCOMPARE(frmStart->height(), 500);
        QVERIFY(frmStart->Main->isVisible());
        QVERIFY(frmStart->maximumHeight() > 500);
        QCOMPARE(frmStart->Settings.value(QStringLiteral("start.expanded")), QStringLiteral("-1"));
    }

    void storesWhatItShows()
    {
        start({"start.expanded=0", "start.width=650", "start.height=500"});
        show();
        frmStart->move(20, 30);
        clickBackground();
        NameValueList stored = storedSettings();
        QCOMPARE(stored.value(QStringLiteral("start.expanded")), QStringLiteral("0"));
        QCOMPARE(stored.value(QStringLiteral("start.width")), QStringLiteral("650"));
        // Collapsed, the remembered height is left alone.
        QCOMPARE(stored.value(QStringLiteral("start.height")), QStringLiteral("500"));
        QCOMPARE(stored.value(QStringLiteral("start.left")),
                 QString::number(frmStart->frameGeometry().x()));
        QCOMPARE(stored.value(QStringLiteral("start.top")),
                 QString::number(frmStart->frameGeometry().y()));

        // Expanded, a resize stores the new size once it has been still a moment.
        frmStart->SetExpanded(true);
        frmStart->resize(620, 400);
        QTRY_COMPARE(storedSettings().value(QStringLiteral("start.width")), QStringLiteral("620"));
        stored = storedSettings();
        QCOMPARE(stored.value(QStringLiteral("start.expanded")), QStringLiteral("-1"));
        QCOMPARE(stored.value(QStringLiteral("start.height")), QStringLiteral("400"));
    }

    // A drag of the window's edge resizes it dozens of times a second: the file
    // is written once the size is still, and at close, not on every step.
    void resizesAreStoredOnceStill()
    {
        start({"start.width=640", "start.height=480"});
        show();
        QTest::qWait(400);
        for (int i = 1; i <= 10; ++i) {
            frmStart->resize(640 + 5 * i, 480);
            QTest::qWait(20);
        }
        QCOMPARE(storedSettings().value(QStringLiteral("start.width")), QStringLiteral("640"));
        QTRY_COMPARE(storedSettings().value(QStringLiteral("start.width")), QStringLiteral("690"));

        // A close right after a resize stores it too.
        frmStart->resize(700, 480);
        QVERIFY(frmStart->close());
        QCOMPARE(storedSettings().value(QStringLiteral("start.width")), QStringLiteral("700"));
    }

    void windowAsWideAsTheScreenStoresNothing()
    {
        start({"start.width=640", "start.height=480"});
        show();
        const int screenWidth = frmStart->screen()->geometry().width();
        frmStart->resize(screenWidth, 500);
        clickBackground();
        QTest::qWait(400);
        QCOMPARE(storedSettings().value(QStringLiteral("start.width")), QStringLiteral("640"));
        frmStart->resize(screenWidth + 50, 520);
        QTest::qWait(400);
        QCOMPARE(storedSettings().value(QStringLiteral("start.width")), QStringLiteral("640"));
        // One pixel narrower is stored again.
        frmStart->resize(screenWidth - 1 - (frmStart->frameGeometry().width() - frmStart->width()),
                         530);
        QTRY_COMPARE(storedSettings().value(QStringLiteral("start.height")), QStringLiteral("530"));
    }

    void topSnapsToTheWorkArea_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("expected");
        QTest::newRow("29 below") << 29 << 0;
        QTest::newRow("29 above") << -29 << 0;
        QTest::newRow("30 below") << 30 << 30;
        QTest::newRow("30 above") << -30 << -30;
    }
    void topSnapsToTheWorkArea()
    {
        QFETCH(int, offset);
        QFETCH(int, expected);
        start();
        show();
        const int areaTop = frmStart->screen()->availableGeometry().top();
        frmStart->move(50, areaTop + offset);
        QTRY_COMPARE(frmStart->frameGeometry().top(), areaTop + offset);
        clickBackground();
        QTRY_COMPARE(frmStart->frameGeometry().top(), areaTop + expected);
        QCOMPARE(frmStart->frameGeometry().left(), 50);
        // The release stored the place it found, before snapping.
        QCOMPARE(storedSettings().value(QStringLiteral("start.top")),
                 QString::number(areaTop + offset));
    }

    void draggedByItsBackground()
    {
        start();
        show();
        frmStart->move(100, 200);
        QTRY_COMPARE(frmStart->pos(), QPoint(100, 200));
        mouse(frmStart->Title, QEvent::MouseButtonPress, QPoint(1, 40), Qt::LeftButton,
              Qt::LeftButton);
        mouse(frmStart->Title, QEvent::MouseMove, QPoint(41, 100), Qt::NoButton, Qt::LeftButton);
        QTRY_COMPARE(frmStart->pos(), QPoint(140, 260));
        mouse(frmStart->Title, QEvent::MouseButtonRelease, QPoint(1, 40), Qt::LeftButton,
              Qt::NoButton);
        QCOMPARE(storedSettings().value(QStringLiteral("start.left")), QStringLiteral("140"));
        // A drag that ends 20 px below the work area's top: the end is stored,
        // then the top snaps.
        const int areaTop = frmStart->screen()->availableGeometry().top();
        const int down = areaTop + 20 - frmStart->frameGeometry().top();
        mouse(frmStart->Title, QEvent::MouseButtonPress, QPoint(1, 40), Qt::LeftButton,
              Qt::LeftButton);
        mouse(frmStart->Title, QEvent::MouseMove, QPoint(1, 40 + down), Qt::NoButton,
              Qt::LeftButton);
        QTRY_COMPARE(frmStart->frameGeometry().top(), areaTop + 20);
        mouse(frmStart->Title, QEvent::MouseButtonRelease, QPoint(1, 40 + down), Qt::LeftButton,
              Qt::NoButton);
        QCOMPARE(frmStart->frameGeometry().top(), areaTop);
        QCOMPARE(storedSettings().value(QStringLiteral("start.top")),
                 QString::number(areaTop + 20));
        // Presses on the title bar's controls do not move the window.
        mouse(frmStart->editSearch, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton,
              Qt::LeftButton);
        mouse(frmStart->editSearch, QEvent::MouseMove, QPoint(60, 60), Qt::NoButton,
              Qt::LeftButton);
        mouse(frmStart->editSearch, QEvent::MouseButtonRelease, QPoint(60, 60), Qt::LeftButton,
              Qt::NoButton);
        QCOMPARE(frmStart->pos(), QPoint(140, areaTop));
    }

    // A press that the pointer leaves by less than a drag's distance is a
    // click: the window stays where it is and follows no pointer afterwards.
    void plainClickOnTheBackgroundMovesNothing()
    {
        start();
        show();
        frmStart->move(100, 200);
        QTRY_COMPARE(frmStart->pos(), QPoint(100, 200));
        const QPoint p(1, 40);
        const QPoint near = p + QPoint(QApplication::startDragDistance() - 1, 0);
        mouse(frmStart->Title, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        mouse(frmStart->Title, QEvent::MouseMove, near, Qt::NoButton, Qt::LeftButton);
        mouse(frmStart->Title, QEvent::MouseButtonRelease, near, Qt::LeftButton, Qt::NoButton);
        mouse(frmStart->Title, QEvent::MouseMove, p + QPoint(80, 80), Qt::NoButton, Qt::NoButton);
        QTest::qWait(50);
        QCOMPARE(frmStart->pos(), QPoint(100, 200));
    }

    void sideMenuSlidesInAndOut()
    {
        start();
        show();
        frmStart->resize(700, 500);
        frmStart->RunAction(frmStart->actShowMenu);
        QVERIFY(frmStart->btnShowMenu->isChecked());
        QCOMPARE(frmStart->RightBarWidth(), 300.0);
        QCOMPARE(frmStart->RightBarMargin(), -300.0);
        settle(frmStart->RightBarAni);
        QCOMPARE(frmStart->RightBarMargin(), 0.0);
        QCOMPARE(frmStart->RightBar->geometry(),
                 QRect(frmStart->Main->width() - 300, 0, 300, frmStart->Main->height() - 20));
        QVERIFY(frmStart->Layout1->isVisible());
        // The list keeps its width under the menu.
        QCOMPARE(frmStart->ScrollBar->width(), frmStart->Main->width());

        // Resizing keeps the menu 300 wide, or as wide as the list when narrower.
        frmStart->resize(900, 500);
        QCOMPARE(frmStart->RightBar->width(), 300);
        QCOMPARE(frmStart->RightBar->geometry().right(), frmStart->Main->width() - 1);
        frmStart->setMinimumWidth(200);
        frmStart->resize(250, 500);
        QCOMPARE(frmStart->RightBar->width(), 250);

        frmStart->HideMenu();
        QVERIFY(!frmStart->btnShowMenu->isChecked());
        settle(frmStart->RightBarAni);
        QCOMPARE(frmStart->RightBarMargin(), -250.0);
        QVERIFY(!frmStart->Layout1->isVisible());
    }

    void branchesPanelTakesHalfTheList()
    {
        start();
        show();
        frmStart->resize(700, 500);
        frmStart->RunAction(frmStart->actShowMenu);
        frmStart->RunAction(frmStart->actShowBranches);
        // Showing the branches hides the menu.
        QVERIFY(!frmStart->actShowMenu->isChecked());
        QVERIFY(frmStart->btnShowBranches->isChecked());
        QCOMPARE(frmStart->LeftBarWidth(), 350.0);
        settle(frmStart->LeftBarAni);
        QTRY_COMPARE(frmStart->LeftBar->width(), 350);
        // The list takes the rest when the layout next runs, which a loaded
        // machine can hold back past the panel's own change.
        QTRY_COMPARE(frmStart->ScrollBar->width(), 350);
        frmStart->resize(900, 500);
        QTRY_COMPARE(frmStart->LeftBar->width(), 450);

        // Deactivation hides the menu, not the branches.
        frmStart->RunAction(frmStart->actShowMenu);
        QVERIFY(frmStart->actShowMenu->isChecked());
        frmStart->FormDeactivate();
        QVERIFY(!frmStart->actShowMenu->isChecked());
        QVERIFY(frmStart->actShowBranches->isChecked());

        frmStart->HideBranches();
        QVERIFY(!frmStart->btnShowBranches->isChecked());
        settle(frmStart->LeftBarAni);
        QTRY_COMPARE(frmStart->LeftBar->width(), 0);
        QTRY_COMPARE(frmStart->ScrollBar->width(), frmStart->Main->width());

        // Without a usable connection the panel does not open.
        frmConnect->SetTemplate(db::ConnectionSettings{});
        frmStart->RunAction(frmStart->actShowBranches);
        QVERIFY(!frmStart->actShowBranches->isChecked());
    }

    void sideMenuItemsFollowTheLogin()
    {
        start();
        show();
        frmStart->RunAction(frmStart->actShowMenu);
        QVERIFY(!frmStart->menuMessages->flags().testFlag(Qt::ItemIsEnabled));
        QVERIFY(!frmStart->menuConference->flags().testFlag(Qt::ItemIsEnabled));
        frmStart->HideMenu();
        frmStart->auth_title = QStringLiteral("Громов А. В.");
        frmStart->RunAction(frmStart->actShowMenu);
        QVERIFY(frmStart->menuMessages->flags().testFlag(Qt::ItemIsEnabled));
        QCOMPARE(TfrmStart::MenuDetail(frmStart->menuPersonalSettings),
                 QStringLiteral("Громов А. В."));
        frmStart->menuConferenceClick();
        QVERIFY(!frmStart->actShowMenu->isChecked());
    }

    // With nobody logged in "Входящие" is grey: a click on it keeps the menu
    // open and loads nothing in place of the directory.
    void greyedSideMenuItemsDoNothing()
    {
        start();
        show();
        QTest::mouseClick(frmStart->btnShowMenu, Qt::LeftButton);
        QVERIFY(frmStart->actShowMenu->isChecked());
        settle(frmStart->RightBarAni);
        QVERIFY(!frmStart->menuMessages->flags().testFlag(Qt::ItemIsEnabled));
        const QRect item = frmStart->Menu->visualItemRect(frmStart->menuMessages);
        QTest::mouseClick(frmStart->Menu->viewport(), Qt::LeftButton, {}, item.center());
        QVERIFY(frmStart->actShowMenu->isChecked());
        QVERIFY(frmStart->tasks.isEmpty());
    }
};

QTEST_MAIN(tst_Placement)
#include "tst_placement.moc"
