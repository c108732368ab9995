#include "directory/items/TfrmUserSettings.h"

#include "connect/ServerCall.h"
#include "directory/items/TPictureArea.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/ShowMessage.h"
#include "platform/WidgetKit.h"
#include "ui_TfrmUserSettings.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPointer>
#include <QTimer>

TfrmUserSettings::TfrmUserSettings(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmUserSettings>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(size());
    myImage = ui->myImage;
    EditTitle = ui->EditTitle;
    EditInfo1 = ui->EditInfo1;
    EditInfo2 = ui->EditInfo2;
    EditEMail = ui->EditEMail;
    EditPassword = ui->EditPassword;
    btnLogoff = ui->btnLogoff;
    btnOk = ui->btnOk;
    connect(btnOk, &QPushButton::clicked, this, &TfrmUserSettings::btnOkClick);
    FormCreate();
}

TfrmUserSettings::~TfrmUserSettings() = default;

TfrmUserSettings *TfrmUserSettings::Open(QWidget *owner)
{
    auto *window = new TfrmUserSettings(owner);
    window->show();
    return window;
}

void TfrmUserSettings::FormCreate()
{
    if (!frmStart)
        return;
    auth_id = frmStart->auth_id;
    auth_pid = frmStart->auth_pid;
    auth_title = frmStart->auth_title;
    EditTitle->setText(auth_title);
    EditInfo1->setText(frmStart->auth_info1);
    EditInfo2->setText(frmStart->auth_info2);
    EditEMail->setText(frmStart->auth_email);
    // A stored avatar of another size is not stretched; an empty one shows
    // nothing.
    myImage->ownSize = true;
    myImage->ShowBitmap(frmStart->auth_image);
}

void TfrmUserSettings::showEvent(QShowEvent *event)
{
    if (!m_placed) {
        m_placed = true;
        WidgetKit::CentreWindow(this, parentWidget());
    }
    QWidget::showEvent(event);
}

void TfrmUserSettings::closeEvent(QCloseEvent *event)
{
    m_closed = true;
    QWidget::closeEvent(event);
}

void TfrmUserSettings::btnOkClick()
{
    if (m_saving)
        return;
    // Only a picture dropped in this window is saved; the other boxes only show
    // the login and take no input.
    if (myImage->Hint.isEmpty() || myImage->bitmap.isNull()) {
        close();
        return;
    }
    const QImage picture = myImage->bitmap;
    QByteArray png;
    QBuffer stream(&png);
    stream.open(QIODevice::WriteOnly);
    QImageWriter writer(&stream, "PNG");
    if (!writer.write(picture)) {
        ShowMessage(QStringLiteral("Ошибка. ") + writer.errorString(), this);
        return;
    }
    m_saving = true;
    btnOk->setEnabled(false);
    const int uid = auth_id;
    const QString pid = auth_pid;
    QPointer<TfrmUserSettings> window(this);
    ServerCall::start(
        frmStart,
        [uid, pid, png](TaskQuery &task) {
            task.query.setSQL(QStringLiteral("CALL list_editimage(:uid,:pid,:recno,:image)"));
            task.bindLogin(uid, pid);
            task.query.bindInteger(QStringLiteral("recno"), uid);
            task.query.bindBlob(QStringLiteral("image"), png);
            // A refusal (a stale login, a picture too large) raises the
            // server's message.
            task.query.execute();
        },
        [uid, picture, window](TfrmStart &main, CallOutcome<std::monostate> outcome) {
            // The avatar follows what the server now holds, whether or not the
            // window is still open, unless another user has logged in since.
            if (outcome.ok() && main.auth_id == uid)
                main.auth_image = picture;
            if (window && !window->m_closed)
                window->SaveDone(outcome.ok(), outcome.error);
            else if (!outcome.ok())
                // Closed meanwhile: the main window says it.
                OpenMessage(RefusalText(outcome.error), &main);
        });
}

void TfrmUserSettings::SaveDone(bool accepted, const QString &reason)
{
    if (m_closed)
        return;
    m_saving = false;
    btnOk->setEnabled(true);
    if (!accepted) {
        // The box does not wait for its answer, so the background call is not held by it.
        OpenMessage(RefusalText(reason), this);
        return;
    }
    close();
}

QString TfrmUserSettings::RefusalText(const QString &reason)
{
    return QStringLiteral("Ошибка. ") +
           (reason.isEmpty() ? QStringLiteral("Сервер не сохранил изображение") : reason);
}
