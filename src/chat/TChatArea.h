#pragma once

#include "chat/TChatBubble.h"

#include <QWidget>

#include <cstddef>
#include <memory>
#include <vector>

// The content of the chat window's message area: paints the bubbles that are in
// view and finds the bubble under the pointer. It reads the window's bubbles but
// leaves what a click or a menu does to the window.
class TChatArea : public QWidget {
    Q_OBJECT

public:
    using Bubbles = std::vector<std::unique_ptr<TChatBubble>>;

    // `bubbles` (in order of writing) must outlive the area; `sideGap` keeps
    // each bubble off the side edge it sits at.
    TChatArea(const Bubbles &bubbles, int sideGap, QWidget *parent);

    // The first bubble whose bottom reaches `y`: tops and bottoms both grow in
    // the order of writing.
    std::size_t firstReaching(int y) const;
    TChatBubble *bubbleAt(const QPoint &pos) const;
    // Where a bubble is drawn at the area's width right now.
    QRect bubbleRect(const TChatBubble &bubble) const;

Q_SIGNALS:
    // A left click pressed and released on the same file bubble.
    void fileBubbleClicked(const TChatBubble *bubble);
    void menuRequested(const QPoint &pos, const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    const Bubbles &m_bubbles;
    const int m_sideGap;
    int m_pressed = -1;
};
