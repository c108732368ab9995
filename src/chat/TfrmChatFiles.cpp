// Attachments (download, open, save as) and deleting messages.

#include "chat/TfrmChat.h"

#include "chat/ChatRules.h"
#include "chat/TChatArea.h"
#include "connect/ServerCall.h"
#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/ShowMessage.h"
#include "platform/db/Query.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>

namespace {

// What a download brought.
enum class Arrival { Nothing, Written, NotWritten };

} // namespace

void TfrmChat::DownloadFile(const QString &intfilename, const QString &extfilename,
                            bool openWhenDone)
{
    if (!ChatRules::CanDownload(intfilename))
        return;
    QElapsedTimer clicked;
    clicked.start();
    // The user asked for the file: it is written when it arrives, whether or not
    // this window is still open then.
    ServerCall::start(
        frmStart,
        [=](TaskQuery &task) {
            db::Query &query = task.query;
            query.setSQL(QStringLiteral("CALL file_get(:fn);"));
            query.bindString(QStringLiteral("fn"), intfilename);
            query.open();
            QByteArray data;
            if (query.recordCount() == 1) {
                query.first();
                data = query.fieldByName(QStringLiteral("data")).asBytes();
            }
            if (data.isEmpty())
                return Arrival::Nothing;
            // Written aside and renamed over the target: whatever lay there stays
            // as it was unless the whole download made it to the disk.
            QSaveFile file(extfilename);
            const bool written =
                file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
            return written ? Arrival::Written : Arrival::NotWritten;
        },
        [=, self = QPointer<TfrmChat>(this)](TfrmStart &, CallOutcome<Arrival> outcome) {
            if (!outcome.ok() || *outcome.value == Arrival::Nothing)
                return;
            if (*outcome.value == Arrival::NotWritten) {
                OpenMessage(QStringLiteral("Не удалось сохранить"), MessageParent(self));
                return;
            }
            // An open gives up after its wait: a late download stays in the folder.
            if (openWhenDone && clicked.elapsed() <= kOpenWaitMs && frmConnect)
                frmConnect->ExecFile(extfilename);
        });
}

void TfrmChat::FileBubbleClick(const TChatBubble *bubble)
{
    if (!bubble || bubble->kind != TChatBubble::File)
        return;
    const QString path = ChatRules::DownloadPath(frmStart->store_dir, bubble->Hint);
    if (path.isEmpty()) {
        ShowMessage(QStringLiteral("Не удалось сохранить"), this);
        return;
    }
    DownloadFile(bubble->TagString, path, true);
}

void TfrmChat::SaveFileAs(const TChatBubble *bubble, const QString &path)
{
    if (!bubble || bubble->kind != TChatBubble::File || path.isEmpty())
        return;
    DownloadFile(bubble->TagString, path, false);
}

void TfrmChat::MenuItem10Click()
{
    const TChatBubble *bubble = FindMessage(selected_message);
    if (bubble && !bubble->removed)
        FileBubbleClick(bubble);
}

void TfrmChat::MenuItem11Click()
{
    const TChatBubble *bubble = FindMessage(selected_message);
    if (!bubble || bubble->removed || bubble->kind != TChatBubble::File)
        return;
    const int tag = bubble->Tag;
    const QString folder = QFileInfo(frmStart->store_dir).absolutePath();
    const QString proposed = QDir(folder).filePath(ChatRules::DownloadBaseName(bubble->Hint));
    const QString path =
        QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("Все файлы (*)"));
    // The dialog ran an event loop: look the bubble up again.
    if (!path.isEmpty())
        SaveFileAs(FindMessage(tag), path);
}

void TfrmChat::AreaContextMenu(const QPoint &pos, const QPoint &globalPos)
{
    const TChatBubble *bubble = m_area->bubbleAt(pos);
    if (!bubble) {
        pmMore->popup(globalPos);
        return;
    }
    selected_message = bubble->Tag;
    (bubble->kind == TChatBubble::File ? pmFile : pmMessage)->popup(globalPos);
}

void TfrmChat::pmFilePopup()
{
    // The server deletes only the user's own messages; a partner's would come
    // back in the next window while looking deleted here.
    const TChatBubble *bubble = FindMessage(selected_message);
    miFileRemove->setEnabled(bubble && bubble->rightSide);
}

void TfrmChat::pmMessagePopup()
{
    const TChatBubble *bubble = FindMessage(selected_message);
    miMessageRemove->setEnabled(bubble && bubble->rightSide);
}

void TfrmChat::miMessageRemoveClick()
{
    if (selected_message >= 0)
        MessageRemove(selected_message);
}

void TfrmChat::MessageRemove(int recno)
{
    if (TChatBubble *bubble = FindMessage(recno)) {
        // Gone at once; the others keep their places. It stays known to the
        // window so that a fetch already on its way does not bring it back.
        bubble->removed = true;
        Messages->update(BubbleRect(*bubble));
    }
    const int uid = auth_id;
    const QString pid = auth_pid;
    const int rid = comm_id;
    ServerCall::start(
        this,
        [=](TaskQuery &task) {
            db::Query &query = task.query;
            query.setSQL(QStringLiteral("CALL chat_delete(:uid,:pid,:rid,:rec);"));
            task.bindLogin(uid, pid);
            query.bindInteger(QStringLiteral("rid"), rid);
            query.bindInteger(QStringLiteral("rec"), recno);
            query.execute();
        },
        [recno](TfrmChat &self, CallOutcome<std::monostate> outcome) {
            if (outcome.ok())
                return;
            // The message is still on the server: show it again, and why.
            if (TChatBubble *bubble = self.FindMessage(recno)) {
                bubble->removed = false;
                self.Messages->update(self.BubbleRect(*bubble));
            }
            OpenMessage(QStringLiteral("Ошибка. ") + FailureText(outcome.error), &self);
        });
}
