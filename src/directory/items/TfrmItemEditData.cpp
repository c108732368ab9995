// Item editor: reading the item from the server and saving it.
#include "directory/items/TfrmItemEdit.h"

#include "connect/ServerCall.h"
#include "connect/TfrmConnect.h"
#include "directory/items/ItemSave.h"
#include "directory/items/PictureSquare.h"
#include "directory/items/TPictureArea.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/AppLog.h"
#include "platform/PictureDecoder.h"
#include "platform/ShowMessage.h"
#include "platform/db/DbError.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// A stored blob this short is a placeholder, not a picture.
constexpr int MinPictureBytes = 21;

// How far a save went on the server.
struct SaveProgress {
    // The record and its texts.
    ItemSave item{QStringLiteral("CALL list_edit(:uid,:pid,:recno,:title,:info1,:info2,:email);")};
    bool details = false; // list_editadv went through
    bool picture = false; // list_editimage went through
};

// The values of a list entry that a save changes in memory, to give back those
// the server did not take when the save stops half-way.
struct EntryValues {
    QString title, info1, info2, email;
    int kind = -1, orderby = 0, isadmin = 0, ischat = 0, isvideo = 0;
    QImage icon;
    QByteArray picture;

    static EntryValues of(const TMyItem &e)
    {
        return {e.title,   e.info1,  e.info2,   e.email, e.kind,     e.orderby,
                e.isadmin, e.ischat, e.isvideo, e.icon,  e.picture()};
    }
    void restoreUnsaved(TMyItem &e, const SaveProgress &saved) const
    {
        if (!saved.item.texts) {
            e.title = title;
            e.info1 = info1;
            e.info2 = info2;
            e.email = email;
        }
        if (!saved.details) {
            e.kind = kind;
            e.orderby = orderby;
            e.isadmin = isadmin;
            e.ischat = ischat;
            e.isvideo = isvideo;
            e.icon = icon;
        }
        if (!saved.picture)
            e.SetPicture(picture);
    }
};

int flag(const QCheckBox *box)
{
    return box->isChecked() ? 1 : 0;
}

} // namespace

struct TfrmItemEdit::LoadedItem {
    QString title, info1, info2, email, fqn;
    int kind = -1, parent = 0, branch = -1, orderby = 0;
    int isadmin = 0, ischat = 0, isvideo = 0;
    QByteArray image;
};

struct TfrmItemEdit::Snapshot {
    int uid = -1;
    QString pid;
    int recno = -1;
    int kind = -1;
    QString title, info1, info2, email, fqn;
    int isadmin = 0, ischat = 0, isvideo = 0;
    int orderby = 0;
    int branch_id = -1;
    int parent = 0;
    QString password;
    bool needsetpassword = false;
    bool needupdateimage = false;
    // The picture area's picture, as PNG.
    QByteArray png;
};

// ------------------------------------------------------------------ loading

void TfrmItemEdit::Load(int recno)
{
    const int uid = frmStart->auth_id;
    const QString pid = frmStart->auth_pid;
    ServerCall::start(
        this,
        [uid, pid, recno](TaskQuery &task) {
            db::Query &query = task.query;
            query.setSQL(QStringLiteral("CALL list_selectone(:uid,:pid,:recno)"));
            task.bindLogin(uid, pid);
            query.bindInteger(QStringLiteral("recno"), recno);
            query.open();
            std::optional<LoadedItem> item;
            if (query.eof())
                return item;
            try {
                const auto text = [&](const char *name) {
                    return query.fieldByName(QString::fromLatin1(name)).asString();
                };
                const auto number = [&](const char *name) {
                    return query.fieldByName(QString::fromLatin1(name)).asInteger();
                };
                LoadedItem row;
                row.title = text("title");
                row.info1 = text("info1");
                row.info2 = text("info2");
                row.email = text("email");
                row.fqn = text("fqn");
                row.kind = number("kind");
                row.parent = number("parent");
                row.branch = number("branch");
                row.orderby = number("orderby");
                row.isadmin = number("isadmin");
                row.ischat = number("ischat");
                row.isvideo = number("isvideo");
                row.image = query.fieldByName(QStringLiteral("image")).asBytes();
                item = std::move(row);
            } catch (const db::DbError &e) {
                // A row of the wrong shape is no item: the editor says it was
                // not found, the log says why.
                AppLog::add(e.message());
            }
            return item;
        },
        [](TfrmItemEdit &w, CallOutcome<std::optional<LoadedItem>> outcome) {
            // A failed load is told the server's reason (the server refused,
            // its message is logged, or could not be reached).
            const LoadedItem *item = outcome.ok() && *outcome.value ? &**outcome.value : nullptr;
            w.ApplyLoad(item, outcome.error);
        });
}

void TfrmItemEdit::ApplyLoad(const LoadedItem *item, const QString &refusal)
{
    if (!item) {
        // Shown over the main window: this one closes at once. The server's
        // reason, when it gave one, says more than "not found".
        OpenMessage(QStringLiteral("Ошибка. ") +
                        (refusal.isEmpty()
                             ? QStringLiteral("Не найдена запись №") + QString::number(recno)
                             : refusal),
                    parentWidget());
        m_dialogs.closeWindow();
        return;
    }
    EditTitle->setText(item->title);
    EditInfo1->setText(item->info1);
    EditInfo2->setText(item->info2);
    EditEMail->setText(item->email);
    m_loadedFqn = item->fqn;
    EditFQN->setText(item->fqn);
    kind_no = item->kind;
    par = item->parent;
    branch_id = item->branch;
    m_loadedOrderBy = item->orderby;
    editOrderBy->setValue(item->orderby);
    IsAdmin->setChecked(item->isadmin == 1);
    IsChat->setChecked(item->ischat == 1);
    IsVideo->setChecked(item->isvideo == 1);
    SelectKind(kind_no);
    // Null (nothing shown) when it does not decode or is too large to.
    if (item->image.size() >= MinPictureBytes)
        myImage->ShowBitmap(
            PictureDecoder::Decode(item->image, QSize(PictureSquare::Side, PictureSquare::Side)));
    EditTitle->end(false);
}

// ------------------------------------------------------------------ saving

void TfrmItemEdit::btnOkClick()
{
    EditTitle->setText(EditTitle->text().trimmed());
    if (EditTitle->text().isEmpty())
        return;
    btnOk->setEnabled(false);
    Save();
}

TfrmItemEdit::Snapshot TfrmItemEdit::TakeSnapshot() const
{
    Snapshot s;
    s.uid = frmStart->auth_id;
    s.pid = frmStart->auth_pid;
    s.recno = recno;
    s.kind = kind_no;
    s.title = EditTitle->text().trimmed();
    s.info1 = EditInfo1->text().trimmed();
    s.info2 = EditInfo2->text().trimmed();
    s.email = EditEMail->text().trimmed();
    const QString fqn =
        EditFQN->text() == m_loadedFqn.left(EditFQN->maxLength()) ? m_loadedFqn : EditFQN->text();
    s.fqn = fqn.trimmed();
    s.isadmin = flag(IsAdmin);
    s.ischat = flag(IsChat);
    s.isvideo = flag(IsVideo);
    const int shown = editOrderBy->value();
    s.orderby = shown == std::clamp(m_loadedOrderBy, editOrderBy->minimum(), editOrderBy->maximum())
                    ? m_loadedOrderBy
                    : shown;
    s.branch_id = branch_id;
    s.parent = par;
    s.password = EditPassword->text().trimmed();
    s.needsetpassword = CheckSetPassword->isChecked();
    s.needupdateimage = !myImage->Hint.isEmpty();
    QBuffer stream(&s.png);
    stream.open(QIODevice::WriteOnly);
    myImage->bitmap.save(&stream, "PNG");
    return s;
}

void TfrmItemEdit::Save()
{
    const Snapshot s = TakeSnapshot();

    // The entry shows the new values at once; they go back if the save fails.
    QPointer<TMyItem> entry = (recno >= 0) ? selected : QPointer<TMyItem>();
    std::optional<EntryValues> before;
    if (entry) {
        before = EntryValues::of(*entry);
        entry->title = s.title;
        entry->info1 = s.info1;
        entry->info2 = s.info2;
        entry->kind = s.kind;
        entry->orderby = s.orderby;
        entry->email = s.email;
        entry->isadmin = s.isadmin;
        entry->ischat = s.ischat;
        entry->isvideo = s.isvideo;
        // An entry that shows a picture shows the one of the picture area.
        if (!entry->bitmap().isNull())
            entry->SetPicture(s.png);
        entry->Repaint();
    }

    QPointer<TfrmItemEdit> editor(this);
    // How far the save went, read also when it failed half-way.
    auto saved = std::make_shared<SaveProgress>();
    // The step belongs to the main window, which outlives the editor: what the
    // server took reaches the list also when the editor was closed meanwhile.
    ServerCall::start(
        frmStart,
        [s, saved](TaskQuery &task) {
            db::Query &query = task.query;
            saved->item.recno = s.recno;
            const ItemSave::Login login{s.uid, s.pid};
            const QString error =
                saved->item.addThenEdit(task, login, login, {s.kind, s.branch_id, s.parent},
                                        {s.title, s.info1, s.info2, s.email});
            if (!error.isEmpty())
                return error;
            const int recno = saved->item.recno;
            const auto onRecord = [&](const QString &sql) {
                query.setSQL(sql);
                task.bindLogin(s.uid, s.pid);
                query.bindInteger(QStringLiteral("recno"), recno);
            };
            onRecord(QStringLiteral(
                "CALL list_editadv(:uid,:pid,:recno,:isadmin,:ischat,:isvideo,:orderby,"
                ":kind,:branch,:parent,:fqn);"));
            query.bindInteger(QStringLiteral("isadmin"), s.isadmin);
            query.bindInteger(QStringLiteral("ischat"), s.ischat);
            query.bindInteger(QStringLiteral("isvideo"), s.isvideo);
            query.bindInteger(QStringLiteral("orderby"), s.orderby);
            query.bindInteger(QStringLiteral("kind"), s.kind);
            query.bindInteger(QStringLiteral("branch"), s.branch_id);
            query.bindInteger(QStringLiteral("parent"), s.parent);
            query.bindString(QStringLiteral("fqn"), s.fqn);
            query.execute();
            saved->details = true;

            if (s.needsetpassword) {
                onRecord(QStringLiteral("CALL auth_setpassword(:uid,:pid,:recno,:newpid)"));
                // The token with which the edited item will log in.
                query.bindString(QStringLiteral("newpid"), TfrmConnect::GetPID(recno, s.password));
                query.execute();
            }
            if (s.needupdateimage) {
                onRecord(QStringLiteral("CALL list_editimage(:uid,:pid,:recno,:image)"));
                query.bindBlob(QStringLiteral("image"), s.png);
                query.execute();
                saved->picture = true;
            }
            return QString();
        },
        [editor, entry, before, saved, recno = s.recno](TfrmStart &main,
                                                        CallOutcome<QString> outcome) {
            // A failure is logged already; one that gave no reason still says
            // that nothing was saved.
            QString error = outcome.ok() ? *outcome.value : outcome.error;
            if (!outcome.ok() && error.isEmpty())
                error = QStringLiteral("Запись не сохранена");
            if (error.isEmpty()) {
                main.Refresh(true);
                if (editor)
                    editor->m_dialogs.closeWindow();
                return;
            }
            // The entry keeps what the server took and gets back the rest.
            if (before && entry) {
                before->restoreUnsaved(*entry, *saved);
                entry->Repaint();
            }
            if (saved->item.added(recno)) {
                // The item exists now: the list shows it, and a retry edits it
                // instead of adding it a second time.
                main.Refresh(true);
                if (editor)
                    editor->ItemAdded(saved->item.recno);
            }
            // An editor closed meanwhile cannot say it: the main window does.
            if (editor && editor->isVisible())
                editor->SaveFailed(error);
            else
                OpenMessage(QStringLiteral("Ошибка. ") + error, &main);
        });
}

void TfrmItemEdit::ItemAdded(int newRecno)
{
    recno = newRecno;
    // The entry selected when adding began is another item.
    selected = nullptr;
}

void TfrmItemEdit::SaveFailed(const QString &message)
{
    btnOk->setEnabled(true);
    OpenMessage(QStringLiteral("Ошибка. ") + message, this);
}
