#pragma once

#include <QWidget>

#include <cstddef>

struct TChatBubble;
class TfrmChat;

// The content of the chat window's message area: paints the bubbles that are in
// view and finds the bubble under the pointer.
class TChatArea : public QWidget {
public:
    explicit TChatArea(TfrmChat *chat, QWidget *parent);

    // The first bubble whose bottom reaches `y`: tops and bottoms both grow in
    // the order of writing.
    std::size_t firstReaching(int y) const;
    TChatBubble *bubbleAt(const QPoint &pos) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TfrmChat *m_chat;
    int m_pressed = -1;
};
