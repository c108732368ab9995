#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

// The pointer and keyboard of a real desktop: X11 with a window manager (the
// test's runner starts Xvfb and openbox), driven by xdotool as a user drives
// them. The parts of a test that need it skip where no such display is given.
namespace Desktop {

inline bool available()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Runs xdotool; then, unless `settleMs` is 0, lets the windows see what
// followed. Steps that run inside a modal loop of the platform (a drag) pass 0:
// they must not spin the event loop themselves.
inline QString xdotool(const QStringList &arguments, int settleMs = 30)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    p.waitForFinished(5000);
    if (settleMs > 0)
        QTest::qWait(settleMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline QStringList at(QPoint global)
{
    return {QString::number(global.x()), QString::number(global.y())};
}

inline void moveTo(QPoint global, int settleMs = 30)
{
    xdotool(QStringList{QStringLiteral("mousemove")} + at(global), settleMs);
}

} // namespace Desktop
