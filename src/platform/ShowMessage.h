#pragma once

#include <QString>

class QWidget;

// A plain message box with an OK button. The text is never read as markup: it
// often carries what another user typed or what the server answered.
void ShowMessage(const QString &text, QWidget *parent = nullptr);

// The same box, opened over `parent` without waiting for the answer: for the
// user-interface steps of background calls, whose worker waits for them.
void OpenMessage(const QString &text, QWidget *parent);
