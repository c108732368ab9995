#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// A plain message box with an OK button. The text is never read as markup: it
// often carries what another user typed or what the server answered.
void ShowMessage(const QString &text, QWidget *parent = nullptr);

// The same box, opened over `parent` without waiting for the answer: for the
// user-interface steps of background calls, whose worker waits for them.
void OpenMessage(const QString &text, QWidget *parent);

// A question with the buttons OK (the default) and Cancel, opened over `parent`
// without waiting; the answer arrives through the box's finished signal. The box
// deletes itself when closed.
QMessageBox *OpenConfirmation(const QString &text, QWidget *parent);
