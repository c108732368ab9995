// Placement of the main window: remembered size and position, collapse, moving, snapping and the
// sliding side panels.

#include "directory/mainwindow/TfrmStart.h"

#include "directory/list/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSideMenuWidth = 300;

// A remembered size as a whole number of pixels a window can have.
int pixels(double value)
{
    return int(std::lround(std::clamp(value, 0.0, double(QWIDGETSIZE_MAX))));
}

} // namespace

void TfrmStart::LoadWindowState()
{
    expanded = WindowPlacement::readBool(Settings.value(QStringLiteral("start.expanded")), true);
    mainWidth = width();
    mainHeight = height();
    mainWidth =
        WindowPlacement::readNumber(Settings.value(QStringLiteral("start.width")), mainWidth);
    mainHeight =
        WindowPlacement::readNumber(Settings.value(QStringLiteral("start.height")), mainHeight);
    resize(pixels(mainWidth), expanded ? pixels(mainHeight) : height());
    int left = 0;
    int top = 0;
    const bool haveLeft =
        NameValueList::parseInteger(Settings.value(QStringLiteral("start.left")), left);
    const bool haveTop =
        NameValueList::parseInteger(Settings.value(QStringLiteral("start.top")), top);
    if (haveLeft || haveTop)
        move(haveLeft ? left : x(), haveTop ? top : y());
    SetExpanded(expanded);
}

void TfrmStart::StoreWindowState()
{
    const QScreen *display = screen();
    if (!display || frameGeometry().width() >= display->geometry().width())
        return;
    Settings.setValue(QStringLiteral("start.expanded"),
                      expanded ? QStringLiteral("-1") : QStringLiteral("0"));
    mainWidth = width();
    Settings.setValue(QStringLiteral("start.width"), QString::number(width()));
    if (expanded) {
        mainHeight = height();
        Settings.setValue(QStringLiteral("start.height"), QString::number(height()));
    }
    Settings.setValue(QStringLiteral("start.left"), QString::number(frameGeometry().x()));
    Settings.setValue(QStringLiteral("start.top"), QString::number(frameGeometry().y()));
    SaveSettings();
}

void TfrmStart::SetExpanded(bool value)
{
    expanded = value;
    // A key that already reads as this state stays as it is, so that a missing
    // key (read as expanded) is not added on every start.
    const QString key = QStringLiteral("start.expanded");
    if (WindowPlacement::readBool(Settings.value(key), true) != value)
        Settings.setValue(key, value ? QStringLiteral("-1") : QStringLiteral("0"));
    // Heights here are of the client area; the frame is the platform's.
    const int title = Title->minimumHeight();
    if (value) {
        const int frame = frameGeometry().height() - height();
        const QScreen *display = screen();
        const int tallest = display ? display->geometry().height() - frame : QWIDGETSIZE_MAX;
        setMinimumHeight(title);
        setMaximumHeight(std::max(title, tallest));
        // A maximised window keeps the height its state gives it.
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            resize(width(), pixels(mainHeight));
    } else {
        setFixedHeight(title);
    }
    // The list area would squeeze the title bar out of so low a window.
    Main->setVisible(value);
}

void TfrmStart::FormSaveState()
{
    StoreWindowState();
}

void TfrmStart::mousePressEvent(QMouseEvent *event)
{
    FormMouseDown(event);
    QWidget::mousePressEvent(event);
}

void TfrmStart::mouseMoveEvent(QMouseEvent *event)
{
    const bool held = event->buttons().testFlag(Qt::LeftButton);
    const QPoint pointer = event->globalPosition().toPoint();
    // A move starts only once the pointer has gone a few pixels with the button
    // held: a plain click handed to the platform's move would leave the window
    // following the pointer after the button is up.
    if (m_movePending && held &&
        (pointer - m_movePress).manhattanLength() >= QApplication::startDragDistance()) {
        m_movePending = false;
        QWindow *window = windowHandle();
        m_systemMove = window && window->startSystemMove();
        m_handMove = !m_systemMove;
        m_systemMoveReleased = false;
        if (m_systemMove)
            m_moveSettled->start();
    }
    if (m_handMove && held)
        move(pointer - m_handMoveOffset);
    QWidget::mouseMoveEvent(event);
}

void TfrmStart::mouseReleaseEvent(QMouseEvent *event)
{
    FormMouseUp(event);
    QWidget::mouseReleaseEvent(event);
}

void TfrmStart::FormMouseDown(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_movePending = true;
    m_systemMove = false;
    m_movePress = event->globalPosition().toPoint();
    m_handMoveOffset = m_movePress - frameGeometry().topLeft();
}

void TfrmStart::FormMouseUp(QMouseEvent *event)
{
    Q_UNUSED(event);
    m_movePending = false;
    // The platform's move may report the release before the window's last
    // move, or not at all: that move ends once the window has stood still
    // (MoveSettled).
    if (m_systemMove) {
        m_systemMoveReleased = true;
        m_moveSettled->start();
        return;
    }
    m_handMove = false;
    EndOfMove();
}

void TfrmStart::MoveSettled()
{
    if (!m_systemMove)
        return;
    // Still with the button held, the move may go on: its later moves are
    // followed until it has been released and is still.
    if (m_systemMoveReleased)
        m_systemMove = false;
    EndOfMove();
}

void TfrmStart::EndOfMove()
{
    if (isVisible())
        StoreWindowState();
    SnapToWorkArea();
}

void TfrmStart::SnapToWorkArea()
{
    QList<double> tops;
    const QList<QScreen *> displays = QGuiApplication::screens();
    for (const QScreen *display : displays)
        tops.append(display->availableGeometry().top());
    const QRect outer = frameGeometry();
    const int top = WindowPlacement::snapTop(outer.top(), tops);
    if (top != outer.top())
        move(outer.left(), top);
}

void TfrmStart::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_systemMove)
        m_moveSettled->start();
}

void TfrmStart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TfrmStart::FormResize()
{
    // A drag of the window's edge resizes it dozens of times a second: the
    // size is stored once it has been still for a moment (and at close).
    if (isVisible())
        m_resizeSettled->start();
    if (actShowBranches->isChecked()) {
        m_leftWidth = Main->width() / 2.0;
        placeLeftBar();
    }
    if (actShowMenu->isChecked()) {
        m_rightWidth = std::min(Main->width(), kSideMenuWidth);
        placeRightBar();
    }
}

void TfrmStart::FormDeactivate()
{
    HideMenu();
}

// ------------------------------------------------------------------ side panels

void TfrmStart::slide(QVariantAnimation *animation, double to)
{
    const double from = animation == LeftBarAni ? m_leftMargin : m_rightMargin;
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

void TfrmStart::placeLeftBar()
{
    // The panel takes its width less the part pushed out to the left; what it
    // holds keeps the full width and is shifted by the margin.
    const int shown = std::max(0, int(std::lround(m_leftWidth + m_leftMargin)));
    LeftBar->setFixedWidth(shown);
    const QList<QWidget *> content = LeftBar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *w : content)
        w->setGeometry(int(std::lround(m_leftMargin)), 0, int(std::lround(m_leftWidth)),
                       LeftBar->height());
}

void TfrmStart::placeRightBar()
{
    const QRect area = Main->rect();
    Layout1->setGeometry(area);
    const int width = int(std::lround(m_rightWidth));
    const int x = area.width() - int(std::lround(m_rightMargin)) - width;
    RightBar->setGeometry(x, 0, width, std::max(0, area.height() - 20));
    // The layer takes presses only where the panel shows.
    const QRect shown = RightBar->geometry() & Layout1->rect();
    const bool visible = !RightBar->isHidden() && !shown.isEmpty();
    if (visible)
        Layout1->setMask(QRegion(shown));
    Layout1->setVisible(visible);
    if (visible)
        Layout1->raise();
}

void TfrmStart::actShowBranchesExecute()
{
    HideMenu();
    if (actShowBranches->isChecked()) {
        CreateBranches();
        LeftBar->setVisible(true);
        m_leftWidth = Main->width() / 2.0;
        m_leftMargin = -m_leftWidth;
        placeLeftBar();
        slide(LeftBarAni, 0);
    } else {
        slide(LeftBarAni, -m_leftWidth);
    }
}

void TfrmStart::HideBranches()
{
    actShowBranches->setChecked(false);
    slide(LeftBarAni, -m_leftWidth);
}

void TfrmStart::actShowMenuExecute()
{
    if (actShowMenu->isChecked()) {
        RightBar->setVisible(true);
        m_rightWidth = std::min(Main->width(), kSideMenuWidth);
        m_rightMargin = -m_rightWidth;
        placeRightBar();
        slide(RightBarAni, 0);
        UpdateMenuItems();
    } else {
        slide(RightBarAni, -m_rightWidth);
    }
}

void TfrmStart::HideMenu()
{
    if (!actShowMenu->isChecked())
        return;
    actShowMenu->setChecked(false);
    slide(RightBarAni, -m_rightWidth);
}
