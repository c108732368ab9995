/*
 * Paints the preview and turns a left press followed by a release inside the widget into clicked.
 * SetBitmap and SetMessage store their value and schedule a repaint.
 */
#include "scanner/TScanImage.h"

#include <QMouseEvent>
#include <QPainter>

TScanImage::TScanImage(QWidget *parent) : QWidget(parent)
{
    // Each paint first fills the whole rectangle white, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TScanImage::SetBitmap(const QImage &frame)
{
    Bitmap = frame;
    update();
}

void TScanImage::SetMessage(const QString &message)
{
    Message = message;
    update();
}

void TScanImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!Message.isEmpty()) {
        painter.setPen(Qt::darkGray);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, Message);
        return;
    }
    if (Bitmap.isNull())
        return;
    // For example, a 1280 x 720 frame in a 400 x 400 widget becomes 400 x 225. It is centred with
    // its top at y = 87.
    const QSize fitted = Bitmap.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(rect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, Bitmap);
}

void TScanImage::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void TScanImage::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts as a click only if the press was also left-button and the release lands
    // inside the widget.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        Q_EMIT clicked();
}
