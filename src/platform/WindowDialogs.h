#pragma once

#include <QList>
#include <QPointer>

class QDialog;
class QWidget;

// The modal dialogs a window runs in nested loops (a file dialog, a picker),
// and the closing of the window held back while one of them runs. A window
// that deletes itself on close would otherwise be freed inside its own
// dialog's loop, with the dialog, and the code after exec() would go on in a
// window that is gone.
class WindowDialogs {
public:
    explicit WindowDialogs(QWidget *window);

    // Runs `dialog` modally. True when the user accepted it and the window
    // stays open; false when the window was asked to close meanwhile, which it
    // then does (the caller returns at once).
    bool exec(QDialog &dialog);

    // What a background step does instead of closing the window: the window
    // closes at once, or, while its dialogs run, they are ended and the window
    // closes once their loops have returned.
    void closeWindow();

private:
    QWidget *m_window;
    QList<QPointer<QDialog>> m_running; // innermost last
    bool m_closing = false;
};
