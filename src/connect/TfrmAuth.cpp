#include "TfrmAuth.h"
#include "ui_TfrmAuth.h"

#include "TMyItem.h"
#include "TfrmConnect.h"
#include "TfrmStart.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QPixmap>
#include <QShowEvent>
#include <QTimer>

TfrmAuth::TfrmAuth(QWidget *owner) : QDialog(owner), ui(std::make_unique<Ui::TfrmAuth>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    if (frmStart)
        setStyleSheet(frmStart->Styles);
    myImage = ui->myImage;
    EditTitle = ui->EditTitle;
    EditPassword = ui->EditPassword;
    LabelInfo = ui->LabelInfo;
    btnOk = ui->btnOk;
    connect(btnOk, &QPushButton::clicked, this, &TfrmAuth::btnOkClick);
}

TfrmAuth::~TfrmAuth() = default;

void TfrmAuth::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmAuth::FormShow()
{
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    EditPassword->setFocus();
    if (!selected)
        return;
    const QImage picture = selected->bitmap();
    if (!picture.isNull())
        myImage->setPixmap(QPixmap::fromImage(picture));
    EditTitle->setText(selected->title);
    rec_no = int(selected->Tag);
}

void TfrmAuth::btnOkClick()
{
    if (m_wait)
        return;
    password = EditPassword->text().trimmed();
    pid = TfrmConnect::GetPID(rec_no, password);
    const int attempt = ++m_attempt;
    m_attemptSucceeded = false;
    QPointer<TfrmAuth> self(this);
    frmConnect->DoAuth(rec_no, pid, [self, attempt](bool success) {
        if (!self || attempt != self->m_attempt)
            return;
        self->m_attemptSucceeded = success;
        if (self->m_wait)
            self->m_wait->quit();
    });

    // The answer comes through the event loop: keep painting while it is awaited,
    // but take no input until it is in or the wait is over.
    QEventLoop wait;
    m_wait = &wait;
    QTimer::singleShot(kLoginWaitMs, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    m_wait = nullptr;
    const bool success = m_attemptSucceeded && frmStart->auth_id >= 0;

    if (!success) {
        LabelInfo->setText(QStringLiteral("Ошибка авторизации"));
        return;
    }
    frmStart->Settings.setValue(QStringLiteral("auth.id"), QString::number(rec_no));
    frmStart->Settings.setValue(QStringLiteral("auth.pid"), pid);
    frmStart->AddLog(QStringLiteral("Авторизованы: ") + frmStart->auth_title);
    accept();
}

void TfrmAuth::closeEvent(QCloseEvent *event)
{
    // Not while an attempt is awaited: its answer still has to find the window.
    if (m_wait) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
