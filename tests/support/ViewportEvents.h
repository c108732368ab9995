#pragma once

#include <QEvent>
#include <QMimeData>
#include <QPoint>
#include <QWidget>

#include <functional>

// Mouse and drag events sent straight to a list's viewport, the way the
// platform delivers them. The viewport is asked for on every event: the windows
// are made anew for each test.
class ViewportEvents {
public:
    explicit ViewportEvents(std::function<QWidget *()> viewport) : m_viewport(std::move(viewport))
    {
    }

    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
    void press(QPoint pos, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
    void moveTo(QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
    void release(QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;

    // A drag as the platform's drag loop delivers it, Ctrl held: an enter first
    // (the widget that takes it receives the moves and the drop), then a move
    // or the drop. Each answers whether this point takes a move.
    bool dragEnter(const QMimeData *data, QPoint pos) const;
    bool dragOver(const QMimeData *data, QPoint pos) const;
    bool drop(const QMimeData *data, QPoint pos) const;

private:
    std::function<QWidget *()> m_viewport;
};
