/*
 * Opens the program's plain-text message boxes, either modal through exec or opened without
 * waiting and freed on close, the latter optionally reporting the pressed button to a callback.
 */
#include "platform/ShowMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

QString AppTitle()
{
    return QStringLiteral("Velmo");
}

namespace {

QMessageBox *openBox(QMessageBox::Icon icon, const QString &text,
                     QMessageBox::StandardButtons buttons, QWidget *parent)
{
    auto *box = new QMessageBox(icon, AppTitle(), text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    if (buttons & QMessageBox::Ok)
        box->setDefaultButton(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once with the box modal to its parent window; WA_DeleteOnClose frees the
    // box when it closes.
    box->open();
    return box;
}

} // namespace

void ShowMessage(const QString &text, QWidget *parent)
{
    // On the heap: a background step may free the parent window inside the
    // box's loop, and the parent then deletes the box with it.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::NoIcon, AppTitle(), text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->exec();
    // If the box was freed with its parent during exec, the guarded pointer is null and this
    // delete does nothing.
    delete box.data();
}

QMessageBox *OpenMessage(const QString &text, QWidget *parent)
{
    return openBox(QMessageBox::NoIcon, text, QMessageBox::Ok, parent);
}

QMessageBox *OpenConfirmation(const QString &text, QWidget *parent)
{
    return openBox(QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
}

QMessageBox *AskConfirmation(const QString &text, QWidget *parent, const QString &objectName,
                             QObject *context, std::function<void(int)> onClose)
{
    QMessageBox *box = OpenConfirmation(text, parent);
    box->setObjectName(objectName);
    // The connection is dropped when context is destroyed, so onClose does not run on a freed
    // owner.
    QObject::connect(box, &QMessageBox::finished, context, std::move(onClose));
    return box;
}
