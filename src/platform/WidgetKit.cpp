/*
 * Widget helpers: a pixel-sized font, a frame filled with one colour, the shared scroller tuning,
 * and centring a window over its owner or the primary screen.
 */
#include "platform/WidgetKit.h"

#include <QColor>
#include <QFrame>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QScroller>

namespace WidgetKit {

QFont PixelFont(const QFont &base, int pixels, bool bold)
{
    QFont f = base;
    // A pixel size replaces the base font's point size.
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QFrame *FilledRect(QWidget *parent, const QString &name, const QColor &fill)
{
    auto *rect = new QFrame(parent);
    rect->setObjectName(name);
    // Auto-fill paints the palette's Window role, which is set to the fill colour below.
    rect->setAutoFillBackground(true);
    QPalette palette = rect->palette();
    palette.setColor(QPalette::Window, fill);
    rect->setPalette(palette);
    return rect;
}

void SetKineticScrolling(QScroller *scroller)
{
    if (!scroller)
        return;
    QScrollerProperties props = scroller->scrollerProperties();
    props.setScrollMetric(QScrollerProperties::DecelerationFactor, 0.5);
    props.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                          QScrollerProperties::OvershootAlwaysOff);
    props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                          QScrollerProperties::OvershootWhenScrollable);
    scroller->setScrollerProperties(props);
}

void CentreWindow(QWidget *window, const QWidget *owner)
{
    QRect area;
    if (owner)
        area = owner->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With no owner and no screen the area is invalid and the window stays put; otherwise a 1920 x
    // 1080 area at the origin has centre (959, 539), a 400 x 300 window's rect (199, 149), so it
    // moves to (760, 390).
    if (area.isValid())
        window->move(area.center() - window->rect().center());
}

} // namespace WidgetKit
