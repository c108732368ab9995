#pragma once

#include <QString>

class QWidget;

// The caption of the program's message boxes. Window captions are the window's
// own text alone: the desktop shows them as they stand.
QString AppTitle();

// A plain message box with an OK button. The text is never read as markup: it
// often carries what another user typed or what the server answered.
void ShowMessage(const QString &text, QWidget *parent = nullptr);
