#include "connect/TCheckMark.h"

#include <QPainter>
#include <QPainterPath>

TCheckMark::TCheckMark(QWidget *parent) : QWidget(parent)
{
    // The mark lies over the end of an edit; clicks belong to the edit.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TCheckMark::setOpacity(double value)
{
    if (m_opacity == value)
        return;
    m_opacity = value;
    update();
}

void TCheckMark::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    // The picture is 50 x 50, centred and scaled down to fit the edit's height.
    const qreal side = qMin<qreal>(qMin(width(), height()), 50);
    painter.translate((width() - side) / 2, (height() - side) / 2);
    painter.scale(side / 50, side / 50);
    QPainterPath check;
    check.moveTo(13, 26);
    check.lineTo(21, 34);
    check.lineTo(37, 16);
    painter.setPen(QPen(Qt::black, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(check);
}
