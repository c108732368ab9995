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

QMessageBox *AskConfirmation(const QString &text, QWidget *parent, const QString &objectName,
                             QObject *context, std::function<void(int)> onClose)
{
    auto *box = new QMessageBox(QMessageBox::Question, caption(), text,
                                QMessageBox::Ok | QMessageBox::Cancel, parent);
    box->setObjectName(objectName);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, context, std::move(onClose));
    box->open();
    return box;
}
