/*
 * Builds mouse and drag events by hand and delivers them at once with sendEvent to the widget the
 * stored function returns, taking the global position from that widget's own mapping. The mouse
 * helpers differ only in which button changes and which stay held. The drag helpers all propose a
 * move with the left button and Ctrl.
 */
#include "support/ViewportEvents.h"

#include <QApplication>
#include <QDropEvent>
#include <QMouseEvent>

void ViewportEvents::send(QEvent::Type type, QPoint pos, Qt::MouseButton button,
                          Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const
{
    QWidget *viewport = m_viewport();
    QMouseEvent e(type, pos, viewport->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(viewport, &e);
}

void ViewportEvents::press(QPoint pos, Qt::MouseButton button,
                           Qt::KeyboardModifiers modifiers) const
{
    send(QEvent::MouseButtonPress, pos, button, button, modifiers);
}

void ViewportEvents::moveTo(QPoint pos, Qt::MouseButtons buttons,
                            Qt::KeyboardModifiers modifiers) const
{
    send(QEvent::MouseMove, pos, Qt::NoButton, buttons, modifiers);
}

void ViewportEvents::release(QPoint pos, Qt::MouseButton button,
                             Qt::KeyboardModifiers modifiers) const
{
    // After a release no button is held any more.
    send(QEvent::MouseButtonRelease, pos, button, Qt::NoButton, modifiers);
}

bool ViewportEvents::dragEnter(const QMimeData *data, QPoint pos) const
{
    QDragEnterEvent e(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(m_viewport(), &e);
    return e.isAccepted() && e.dropAction() == Qt::MoveAction;
}

bool ViewportEvents::dragOver(const QMimeData *data, QPoint pos) const
{
    // The enter goes first and its answer is ignored, so each call stands alone as a fresh drag.
    dragEnter(data, pos);
    QDragMoveEvent e(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(m_viewport(), &e);
    return e.isAccepted() && e.dropAction() == Qt::MoveAction;
}

bool ViewportEvents::drop(const QMimeData *data, QPoint pos) const
{
    dragEnter(data, pos);
    QDropEvent e(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(m_viewport(), &e);
    // Only acceptance counts here, whatever action the drop settled on.
    return e.isAccepted();
}
