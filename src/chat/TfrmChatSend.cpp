// Sending text, files and pasted pictures.

#include "chat/TfrmChat.h"

#include "chat/ChatRules.h"
#include "chat/TChatInput.h"
#include "chat/TfrmVideoSource.h"
#include "chat/UnsentTexts.h"
#include "connect/ServerCall.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/ShowMessage.h"
#include "platform/db/Query.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QStringList>
#include <QTextCursor>
#include <QToolButton>
#include <QUrl>

#include <utility>

void TfrmChat::UserTextKeyUp(int key, Qt::KeyboardModifiers modifiers)
{
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ShiftModifier))
        SendUserText();
}

void TfrmChat::UserTextChangeTracking()
{
    btnEnterText->setIcon(UserText->toPlainText().isEmpty() ? Images[2] : Images[1]);
}

void TfrmChat::SendUserText()
{
    const QString text = ChatRules::TextToSend(UserText->toPlainText());
    if (text.isEmpty())
        return;
    WriteItemChat(comm_id, text, -1);
    // What was put back goes along with this send.
    m_returned.clear();
    UserText->clear();
}

void TfrmChat::btnEnterTextClick()
{
    SendUserText();
}

void TfrmChat::PutTextBack(const QList<UnsentTexts::Text> &texts)
{
    if (texts.isEmpty())
        return;
    QStringList lines;
    for (const UnsentTexts::Text &returned : texts)
        lines << returned.text;
    const QString typed = UserText->toPlainText();
    if (!typed.isEmpty())
        lines << typed;
    UserText->setPlainText(lines.join(u'\n'));
    UserText->moveCursor(QTextCursor::End);
    m_returned += texts;
}

void TfrmChat::KeepReturnedTexts()
{
    const QList<UnsentTexts::Text> returned = std::exchange(m_returned, {});
    UnsentTexts *unsent = UnsentTexts::of(frmStart);
    if (m_closed || !unsent)
        return;
    QString input = UserText->toPlainText();
    for (const UnsentTexts::Text &text : returned) {
        // A text the user took out of the input is not the user's any more.
        const qsizetype at = input.indexOf(text.text);
        if (at < 0)
            continue;
        // Out of the input too, with a line break that joined it to the rest:
        // a send the user makes before the window goes must not take it along
        // a second time.
        qsizetype from = at;
        qsizetype to = at + text.text.size();
        if (to < input.size() && input.at(to) == u'\n')
            ++to;
        else if (from > 0 && input.at(from - 1) == u'\n')
            --from;
        input.remove(from, to - from);
        unsent->keep(auth_id, comm_id, text.text, text.sentAt);
    }
    UserText->setPlainText(input);
}

QString TfrmChat::FailureText(const QString &error)
{
    return error.isEmpty() ? QStringLiteral("Сбой при обращении к серверу") : error;
}

void TfrmChat::WriteItemChat(int recipient, const QString &anytext, int recno)
{
    Q_UNUSED(recipient); // the window talks to its own partner only
    const int uid = auth_id;
    const QString pid = auth_pid;
    const int rid = comm_id;
    const qint64 sentAt = QDateTime::currentMSecsSinceEpoch();
    // The answer is handled even when this window has closed meanwhile: the
    // text is then still the user's, and nowhere else.
    ServerCall::start(
        frmStart,
        [=](TaskQuery &task) {
            db::Query &query = task.query;
            query.setSQL(QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,:recno);"));
            task.bindLogin(uid, pid);
            query.bindInteger(QStringLiteral("rid"), rid);
            query.bindString(QStringLiteral("anytext"), anytext);
            query.bindString(QStringLiteral("fn"), QString());
            query.bindInteger(QStringLiteral("recno"), recno);
            query.execute();
        },
        [=, self = QPointer<TfrmChat>(this)](TfrmStart &, CallOutcome<std::monostate> outcome) {
            if (!outcome.ok())
                TextNotSent(self, uid, rid, anytext, sentAt, FailureText(outcome.error));
            else if (self && !self->m_closed)
                self->ShowNewMessages();
        });
}

void TfrmChat::TextNotSent(const QPointer<TfrmChat> &sender, int uid, int partner,
                           const QString &text, qint64 sentAt, const QString &error)
{
    // The input was cleared when the text went off; a window of the same chat
    // opened since takes it instead of a closed one. Once the program ends no
    // window keeps it: it waits for the chat's next opening, after a restart too.
    TfrmChat *chat = nullptr;
    if (!BackgroundTask::isStopped())
        chat = sender && !sender->m_closed ? sender.data() : OpenWindow(uid, partner);
    if (chat) {
        chat->PutTextBack({{sentAt, text}});
        OpenMessage(QStringLiteral("Ошибка. ") + error, chat);
        return;
    }
    if (!frmStart)
        return;
    frmStart->AddLog(QStringLiteral("Сообщение не отправлено, оно вернётся в чат №%1: %2")
                         .arg(partner)
                         .arg(error));
    UnsentTexts::of(frmStart)->keep(uid, partner, text, sentAt);
}

namespace {

// file_post, then chat_send announcing the stored file. False when nothing was
// stored (no single row back): no message is sent then.
bool postFile(TaskQuery &task, int uid, const QString &pid, const QByteArray &bytes,
              const std::function<void(const QString &fn)> &announce)
{
    db::Query &query = task.query;
    query.setSQL(QStringLiteral("CALL file_post(:uid,:pid,:fileblob);"));
    task.bindLogin(uid, pid);
    query.bindBlob(QStringLiteral("fileblob"), bytes);
    query.open();
    if (query.recordCount() != 1)
        return false;
    query.first();
    const QString fn = query.fieldByName(QStringLiteral("fn")).asString();
    announce(fn);
    return true;
}

// Why `size` bytes cannot be sent, after what is sent ("Файл «отчёт.pdf»");
// empty when they can.
QString sizeRefusal(const QString &what, qint64 size)
{
    if (size < 1)
        return what + QStringLiteral(" пуст: пустые файлы не отправляются");
    if (!ChatRules::SizeAllowed(size))
        return what + QStringLiteral(" не отправлен: отправляются файлы меньше 10 МБ");
    return QString();
}

// How far a file send got.
struct FileSent {
    // Why the file did not go, when it did not.
    QString error;
    // The server took the statements: the window may have new messages.
    bool answered = false;
};

} // namespace

void TfrmChat::SendFileInBackground(const std::function<QString(QByteArray &bytes)> &read,
                                    const QString &statement, const AnnounceBindings &bind)
{
    const int uid = auth_id;
    const QString pid = auth_pid;
    const int rid = comm_id;
    // Told also when the window has closed meanwhile: nothing else says that
    // the file did not go.
    ServerCall::start(
        frmStart,
        [=](TaskQuery &task) {
            FileSent sent;
            QByteArray bytes;
            sent.error = read(bytes);
            if (!sent.error.isEmpty())
                return sent;
            const bool stored = postFile(task, uid, pid, bytes, [&](const QString &fn) {
                db::Query &q = task.query;
                q.setSQL(statement);
                task.bindLogin(uid, pid);
                q.bindInteger(QStringLiteral("rid"), rid);
                q.bindString(QStringLiteral("fn"), fn);
                bind(q, fn, bytes);
                q.execute();
            });
            sent.answered = true;
            if (!stored)
                sent.error = QStringLiteral("Сервер не принял файл");
            return sent;
        },
        [self = QPointer<TfrmChat>(this)](TfrmStart &, CallOutcome<FileSent> outcome) {
            const QString error = outcome.ok() ? outcome.value->error : FailureText(outcome.error);
            if (!error.isEmpty())
                OpenMessage(QStringLiteral("Ошибка. ") + error, MessageParent(self));
            if (outcome.ok() && outcome.value->answered && self && !self->m_closed)
                self->ShowNewMessages();
        });
}

void TfrmChat::WriteItemChatWithFile(int recipient, const QString &filename, const QDateTime &dt)
{
    Q_UNUSED(recipient);
    Q_UNUSED(dt);
    if (filename.isEmpty() || !QFileInfo(filename).isFile())
        return;
    const QString name = ChatRules::SentFileName(filename);
    SendFileInBackground(
        [filename, name](QByteArray &bytes) {
            const QString what = QStringLiteral("Файл «%1»").arg(name);
            QFile file(filename);
            // The size first: a file over the limit is never read into memory.
            QString refusal = sizeRefusal(what, file.size());
            if (!refusal.isEmpty())
                return refusal;
            if (!file.open(QIODevice::ReadOnly))
                return QStringLiteral("Не удалось прочитать файл «%1»: %2")
                    .arg(name, file.errorString());
            bytes = file.read(ChatRules::kMaxFileSize + 1);
            // It may have changed since it was measured.
            return sizeRefusal(what, bytes.size());
        },
        QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,:fsize,-1);"),
        [name](db::Query &q, const QString &, const QByteArray &bytes) {
            q.bindString(QStringLiteral("anytext"), name);
            q.bindInteger(QStringLiteral("fsize"), int(bytes.size()));
        });
}

void TfrmChat::WriteItemChatWithStream(int recipient, const QByteArray &ImageStream,
                                       const QDateTime &dt)
{
    Q_UNUSED(recipient);
    Q_UNUSED(dt);
    SendFileInBackground(
        [stream = ImageStream](QByteArray &bytes) { // the task's own copy
            bytes = stream;
            return sizeRefusal(QStringLiteral("Файл картинки"), bytes.size());
        },
        QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,-1);"),
        [](db::Query &q, const QString &fn, const QByteArray &) {
            q.bindString(QStringLiteral("anytext"), ChatRules::PictureName(fn));
        });
}

void TfrmChat::actAddFileExecute()
{
    if (OpenDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList files = OpenDialog1->selectedFiles();
    for (const QString &name : files)
        WriteItemChatWithFile(comm_id, name, Now());
}

void TfrmChat::MainDragDrop(const QMimeData *data)
{
    if (!data)
        return;
    if (data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                WriteItemChatWithFile(comm_id, url.toLocalFile(), Now());
        }
    } else if (data->hasText()) {
        WriteItemChatWithFile(comm_id, data->text(), Now());
    }
}

void TfrmChat::actPasteExecute()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const QMimeData *data = clipboard->mimeData();
    if (!data || data->formats().isEmpty())
        return;
    if (data->hasText()) {
        UserText->insertPlainText(data->text());
    } else if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull())
            return;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return;
        WriteItemChatWithStream(comm_id, png, Now());
    }
}

void TfrmChat::actCopyExecute()
{
    UserText->copy();
}

void TfrmChat::miMessageCopyClick()
{
    const TChatBubble *bubble = FindMessage(selected_message);
    if (!bubble || bubble->removed || bubble->kind != TChatBubble::Text)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(bubble->text);
}

void TfrmChat::MenuItem6Click()
{
    TfrmVideoSource::OpenFor(this);
}
