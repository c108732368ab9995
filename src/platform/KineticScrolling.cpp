/*
 * Gives a scroll area's viewport touch-driven inertial scrolling: the touch gesture is always
 * grabbed, then three metrics of the viewport's scroller are changed while its other properties
 * are kept as read.
 */
#include "KineticScrolling.h"

#include <QAbstractScrollArea>
#include <QScroller>
#include <QScrollerProperties>

void SetupKineticScrolling(QAbstractScrollArea *area)
{
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    QScroller *scroller = QScroller::scroller(area->viewport());
    // Without a scroller only the gesture grab is done.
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
