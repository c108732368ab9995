/*
 * Keeps a stack of the dialogs this window runs, so a close request rejects them innermost first,
 * and only the outermost exec() to return, with no loop left running, closes the window.
 */
#include "platform/WindowDialogs.h"

#include <QDialog>
#include <QWidget>

WindowDialogs::WindowDialogs(QWidget *window) : m_window(window)
{
}

bool WindowDialogs::exec(QDialog &dialog)
{
    m_running.append(&dialog);
    const int result = dialog.exec();
    m_running.removeLast();
    if (!m_closing)
        return result == QDialog::Accepted;
    if (m_running.isEmpty())
        m_window->close();
    return false;
}

void WindowDialogs::closeWindow()
{
    if (m_running.isEmpty()) {
        m_window->close();
        return;
    }
    m_closing = true;
    // The innermost first: an outer loop returns only after the inner ones.
    for (auto it = m_running.crbegin(); it != m_running.crend(); ++it)
        if (*it)
            (*it)->reject();
}
