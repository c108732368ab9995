#include "chat/TfrmVideoSource.h"

#include "chat/TfrmChat.h"
#include "platform/ShowMessage.h"
#include "platform/WidgetKit.h"
#include "ui_TfrmVideoSource.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

TfrmVideoSource::TfrmVideoSource(QWidget *owner)
    : QWidget(owner, Qt::Window), ui(std::make_unique<Ui::TfrmVideoSource>())
{
    ui->setupUi(this);
    Sources = ui->Sources;
    btnMakeScreenShot = ui->btnMakeScreenShot;
    btnMakeVideoRecord = ui->btnMakeVideoRecord;
    btnScanCode = ui->btnScanCode;
    actMakeScreenShot = ui->actMakeScreenShot;
    actMakeVideoRecord = ui->actMakeVideoRecord;
    actScanCode = ui->actScanCode;
    btnMakeScreenShot->setDefaultAction(actMakeScreenShot);
    btnMakeVideoRecord->setDefaultAction(actMakeVideoRecord);
    btnScanCode->setDefaultAction(actScanCode);
    Sources->setCurrentIndex(0);
    connect(actMakeScreenShot, &QAction::triggered, this,
            &TfrmVideoSource::actMakeScreenShotExecute);
}

TfrmVideoSource::~TfrmVideoSource() = default;

TfrmVideoSource *TfrmVideoSource::OpenFor(TfrmChat *chat)
{
    auto *window = new TfrmVideoSource(chat);
    window->chatform = chat;
    window->show();
    return window;
}

void TfrmVideoSource::showEvent(QShowEvent *event)
{
    // Over its chat window, where the user asked for it.
    if (!m_placed) {
        m_placed = true;
        WidgetKit::CentreWindow(this, parentWidget());
    }
    QWidget::showEvent(event);
}

void TfrmVideoSource::actMakeScreenShotExecute()
{
    if (!chatform)
        return;
    // Capturing is not built yet: the picture has no pixels. PNG cannot hold
    // such a picture, so the encoder refuses it and the user is told why;
    // nothing, and above all no empty file, goes to the chat.
    const QImage picture;
    QByteArray png;
    QBuffer stream(&png);
    stream.open(QIODevice::WriteOnly);
    QImageWriter writer(&stream, "PNG");
    if (!writer.write(picture) || png.isEmpty()) {
        ShowMessage(QStringLiteral("Ошибка. ") + writer.errorString(), this);
        return;
    }
    chatform->WriteItemChatWithStream(chatform->comm_id, png, TfrmChat::Now());
}
