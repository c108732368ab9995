/*
 * Gives a viewport's QScroller the program's scrolling feel, grabbing the touch gesture only when
 * asked.
 */
#include "KineticScroll.h"

#include <QScroller>
#include <QWidget>

void SetupKineticScrolling(QWidget *viewport, bool touch)
{
    if (touch)
        QScroller::grabGesture(viewport, QScroller::TouchGesture);
    // Created here when the viewport has none, so an owner without touch still has a scroller to
    // feed pointer input to.
    QScroller *scroller = QScroller::scroller(viewport);
    QScrollerProperties props = scroller->scrollerProperties();
    props.setScrollMetric(QScrollerProperties::DecelerationFactor, 0.5);
    props.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                          QScrollerProperties::OvershootAlwaysOff);
    props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                          QScrollerProperties::OvershootWhenScrollable);
    scroller->setScrollerProperties(props);
}
