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
