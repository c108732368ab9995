#pragma once

#include <QFont>

class QColor;
class QFrame;
class QScroller;
class QString;
class QWidget;

// Small building steps that the windows built in code share.
namespace WidgetKit {

// `base` at a size in pixels, bold or not.
QFont PixelFont(const QFont &base, int pixels, bool bold = false);

// A named rectangle filled with one colour.
QFrame *FilledRect(QWidget *parent, const QString &name, const QColor &fill);

// Vertical inertial scrolling that slows down at half the usual rate, never
// moves sideways and bounces at the ends only when there is something to scroll.
void SetKineticScrolling(QScroller *scroller);

// Moves `window` so that its centre lies on the centre of `owner`'s frame, or of
// the primary screen's work area when there is no owner.
void CentreWindow(QWidget *window, const QWidget *owner);

} // namespace WidgetKit
