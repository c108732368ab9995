#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QObject;
class QWidget;

// The caption of the program's message boxes. Window captions are the window's
// own text alone: the desktop shows them as they stand.
QString AppTitle();

// A plain message box with an OK button. The text is never read as markup: it
// often carries what another user typed or what the server answered.
void ShowMessage(const QString &text, QWidget *parent = nullptr);

// The same box, opened over `parent` without waiting for the answer: for the
// user-interface steps of background calls, whose worker waits for them. The
// box deletes itself when closed.
QMessageBox *OpenMessage(const QString &text, QWidget *parent);

// A question with the buttons OK (the default) and Cancel, opened over `parent`
// without waiting; the answer arrives through the box's finished signal. The box
// deletes itself when closed.
QMessageBox *OpenConfirmation(const QString &text, QWidget *parent);

// A confirmation with OK and Cancel, OK the default, that does not block: the
// caller returns to the event loop at once and `onClose` receives the button's
// result (QMessageBox::Ok or Cancel) when the box closes, unless `context` is
// gone by then. The box frees itself; its text is plain text.
QMessageBox *AskConfirmation(const QString &text, QWidget *parent, const QString &objectName,
                             QObject *context, std::function<void(int)> onClose);
