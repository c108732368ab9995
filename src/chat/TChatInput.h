#pragma once

#include <QPlainTextEdit>

class TfrmChat;

// The chat window's input: Enter sends on its release, Shift+Enter keeps a line
// break, Ctrl+V goes through the window's paste so that pictures are sent.
class TChatInput : public QPlainTextEdit {
public:
    TChatInput(TfrmChat *chat, QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    TfrmChat *m_chat;
    bool m_enterDown = false;
};
