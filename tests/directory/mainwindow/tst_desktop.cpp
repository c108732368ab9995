// The windows as a desktop shows them: on X11 with a window manager (the test's
// runner starts Xvfb and openbox), the pointer driven by xdotool as a user
// moves it. The parts that need the desktop skip where no display is given.

#include "app/VelmoApplication.h"
#include "chat/TfrmChat.h"
#include "connect/SettingsFile.h"
#include "connect/TfrmConnect.h"
#include "directory/list/TMyItem.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/NameValueList.h"
#include "support/Desktop.h"
#include "support/TestWindows.h"

#include <QApplication>
#include <QFrame>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

using Desktop::at;
using Desktop::xdotool;

bool onDesktop()
{
    return Desktop::available();
}

} // namespace

class tst_Desktop : public QObject {
    Q_OBJECT

    std::unique_ptr<TestWindows> m_windows;

    NameValueList stored() const
    {
        QStringList lines;
        SettingsFile::read(frmStart->store_settings, lines);
        return NameValueList(lines);
    }

    // The main window shown where it is told, settled there.
    bool showAt(QPoint topLeft)
    {
        frmStart->show();
        if (!QTest::qWaitForWindowExposed(frmStart))
            return false;
        frmStart->move(topLeft);
        return QTest::qWaitFor([&] { return frmStart->frameGeometry().topLeft() == topLeft; });
    }

    // A point of the title strip where no control lies, on the screen.
    static QPoint titleStrip() { return frmStart->Title->mapToGlobal(QPoint(1, 40)); }

private Q_SLOTS:
    void init()
    {
        m_windows = std::make_unique<TestWindows>();
        // A connection that counts as usable (nothing listens there): the window
        // asks for no settings when it comes up.
        QVERIFY(SettingsFile::write(m_windows->program().filePath(QStringLiteral("velmo.ini")),
                                    {QStringLiteral("server.ip=127.0.0.1"),
                                     QStringLiteral("server.port=1"),
                                     QStringLiteral("server.db=velmo")}));
        TestWindows::create();
    }

    void cleanup()
    {
        frmStart->close();
        TestWindows::destroy();
        m_windows.reset();
    }

    void standardButtonsSpeakRussian()
    {
        QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("Переместить?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
    }

    void captionsAreTheWindowsOwnText()
    {
        if (!onDesktop())
            QSKIP("needs an X11 display with a window manager, and xdotool");
        frmStart->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmStart));
        const QString id = QString::number(frmStart->winId());
        QTRY_COMPARE(xdotool({QStringLiteral("getwindowname"), id}), QStringLiteral("Velmo - Чат"));

        TMyItem partner;
        partner.Tag = 2;
        partner.ischat = 1;
        partner.title = QStringLiteral("Козлов Андрей Николаевич");
        frmStart->auth_id = 1;
        frmStart->selected = &partner;
        auto *chat = new TfrmChat(frmStart);
        chat->show();
        QVERIFY(QTest::qWaitForWindowExposed(chat));
        QTRY_COMPARE(xdotool({QStringLiteral("getwindowname"), QString::number(chat->winId())}),
                     QStringLiteral("Козлов Андрей Николаевич"));
        chat->close();
        frmStart->selected = nullptr;
    }

    // A click without a move on the title strip is no move: the window stays
    // where it is when the pointer goes on afterwards.
    void plainClickOnTheTitleStripMovesNothing()
    {
        if (!onDesktop())
            QSKIP("needs an X11 display with a window manager, and xdotool");
        QVERIFY(showAt(QPoint(300, 300)));
        xdotool(QStringList{QStringLiteral("mousemove")} + at(titleStrip()));
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        for (int i = 1; i <= 5; ++i)
            xdotool(QStringList{QStringLiteral("mousemove")} +
                    at(titleStrip() + QPoint(30 * i, 20 * i)));
        QTest::qWait(400);
        QCOMPARE(frmStart->frameGeometry().topLeft(), QPoint(300, 300));
    }

    // The window manager moves the window: the final position is stored once the
    // move is over, then the top snaps onto the work area 10 px above it.
    void systemMoveStoresTheEndAndSnaps()
    {
        if (!onDesktop())
            QSKIP("needs an X11 display with a window manager, and xdotool");
        QVERIFY(showAt(QPoint(300, 300)));
        const int areaTop = frmStart->screen()->availableGeometry().top();
        QPoint pointer = titleStrip();
        xdotool(QStringList{QStringLiteral("mousemove")} + at(pointer));
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        // Past a drag's distance sideways first: the move starts there.
        pointer += QPoint(QApplication::startDragDistance() + 2, 0);
        xdotool(QStringList{QStringLiteral("mousemove")} + at(pointer));
        const QPoint by(-100, areaTop + 10 - 300);
        for (int i = 1; i <= 10; ++i)
            xdotool(QStringList{QStringLiteral("mousemove")} + at(pointer + by * i / 10));
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QTRY_COMPARE(frmStart->frameGeometry().top(), areaTop);
        const int left = frmStart->frameGeometry().left();
        QVERIFY(left < 250);
        const NameValueList settings = stored();
        QCOMPARE(settings.value(QStringLiteral("start.left")), QString::number(left));
        QCOMPARE(settings.value(QStringLiteral("start.top")), QString::number(areaTop + 10));
    }
};

int main(int argc, char **argv)
{
    VelmoApplication app(argc, argv);
    tst_Desktop test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
