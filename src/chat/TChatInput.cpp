#include "chat/TChatInput.h"

#include "chat/TfrmChat.h"

#include <QKeyEvent>

TChatInput::TChatInput(TfrmChat *chat, QWidget *parent) : QPlainTextEdit(parent), m_chat(chat)
{
}

void TChatInput::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        m_chat->actPasteExecute();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A plain line break whatever the modifiers: the send on release trims it.
        m_enterDown = true;
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TChatInput::keyReleaseEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        // Only a release whose press came here: the Enter that confirmed a
        // dialog must not send the draft when the focus comes back.
        const bool pressedHere = m_enterDown;
        m_enterDown = false;
        if (pressedHere)
            m_chat->UserTextKeyUp(event->key(), event->modifiers());
        event->accept();
        return;
    }
    QPlainTextEdit::keyReleaseEvent(event);
}

void TChatInput::focusOutEvent(QFocusEvent *event)
{
    m_enterDown = false;
    QPlainTextEdit::focusOutEvent(event);
}
