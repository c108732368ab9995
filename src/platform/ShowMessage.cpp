#include "ShowMessage.h"

#include <QApplication>
#include <QMessageBox>

QString AppTitle()
{
    return QStringLiteral("Velmo");
}

void ShowMessage(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, AppTitle(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
