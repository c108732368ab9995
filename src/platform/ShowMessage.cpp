#include "ShowMessage.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QString caption()
{
    return QApplication::applicationDisplayName();
}

} // namespace

void ShowMessage(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, caption(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void OpenMessage(const QString &text, QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, caption(), text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
