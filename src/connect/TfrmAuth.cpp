#include "connect/TfrmAuth.h"
#include "ui_TfrmAuth.h"

#include "connect/TfrmConnect.h"
#include "directory/list/TMyItem.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/ShowMessage.h"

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
    if (m_attempting)
        return;
    password = EditPassword->text().trimmed();
    pid = TfrmConnect::GetPID(rec_no, password);
    m_attempting = true;
    m_answered = false;
    m_succeeded = false;
    m_refusal.clear();
    btnOk->setEnabled(false);
    QPointer<TfrmAuth> self(this);
    const int id = rec_no;
    const QString token = pid;
    frmConnect->DoAuth(id, token, [self, id, token](bool success, const QString &refusal) {
        // A login that went through is the user's login, however late it comes
        // and whether or not the dialog still waits for it.
        if (success)
            RememberLogin(id, token);
        if (self)
            self->AttemptAnswered(success, refusal);
    });

    // The answer comes through the event loop: keep painting while it is awaited,
    // but take no input until the wait is over.
    QEventLoop wait;
    m_wait = &wait;
    QTimer::singleShot(kLoginWaitMs, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    m_wait = nullptr;
    // A server slower than the wait answers later; OK stays disabled until then.
    if (m_answered)
        ShowOutcome();
}

void TfrmAuth::AttemptAnswered(bool success, const QString &refusal)
{
    m_answered = true;
    m_succeeded = success;
    m_refusal = refusal;
    if (!m_wait)
        ShowOutcome();
    else if (success)
        m_wait->quit();
}

void TfrmAuth::ShowOutcome()
{
    m_attempting = false;
    if (m_succeeded) {
        accept();
        return;
    }
    btnOk->setEnabled(true);
    LabelInfo->setText(QStringLiteral("Ошибка авторизации"));
    if (!m_refusal.isEmpty())
        OpenMessage(QStringLiteral("Ошибка. ") + m_refusal, this);
}

void TfrmAuth::RememberLogin(int rec_no, const QString &pid)
{
    frmStart->Settings.setValue(QStringLiteral("auth.id"), QString::number(rec_no));
    frmStart->Settings.setValue(QStringLiteral("auth.pid"), pid);
    frmStart->AddLog(QStringLiteral("Авторизованы: ") + frmStart->auth_title);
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
