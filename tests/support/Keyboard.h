#pragma once

#include <QLineEdit>
#include <QString>
#include <QTest>

// Typing as a keyboard with any layout does, Cyrillic included: QTest::keyClicks
// knows Latin letters only.

// One key per character, pressed and released on `widget`.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// What the box held selected and deleted, then `text` typed.
inline void retype(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    typeText(edit, text);
}
