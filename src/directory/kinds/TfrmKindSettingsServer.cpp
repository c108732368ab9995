// Kinds editor: adding, deleting and saving kinds on the server, and the cache loads that follow.
#include "directory/kinds/TfrmKindSettings.h"

#include "connect/ServerCall.h"
#include "connect/TfrmConnect.h"
#include "directory/kinds/KindStatements.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/ShowMessage.h"
#include "platform/db/DbError.h"

#include <QAction>
#include <QBuffer>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <memory>
#include <vector>

namespace {

const QString kNewKindName = QStringLiteral("(новая группа)");

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

void TfrmKindSettings::ShowError(const QString &message)
{
    // Not waited for: the window's calls and loads go on behind the box.
    OpenMessage(QStringLiteral("Ошибка. ") + message, this);
}

void TfrmKindSettings::setWaiting(bool waiting)
{
    m_waiting = waiting;
    // Only administrators may add and delete kinds: for anybody else the
    // server refuses both, so they are greyed.
    const bool admin = frmStart && frmStart->auth_isadmin;
    miItemAdd->setEnabled(admin && !waiting);
    miItemRemove->setEnabled(admin && !waiting);
    btnOk->setEnabled(!waiting);
    if (waiting)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TfrmKindSettings::AwaitKinds()
{
    m_awaitingLoad = true;
    frmConnect->UpdateKinds();
}

// The steps below belong to the data module, which outlives this window: what
// the server did reaches the kinds cache also when the window was closed
// meanwhile.

template <typename Work, typename Changed>
void TfrmKindSettings::ChangeKinds(Work work, Changed changed)
{
    setWaiting(true);
    const QPointer<TfrmKindSettings> self(this);
    ServerCall::start(frmConnect, std::move(work),
                      [self, changed](TfrmConnect &data, auto outcome) {
                          if (!self) {
                              if (outcome.ok())
                                  data.UpdateKinds();
                              return;
                          }
                          self->setWaiting(false);
                          if (!outcome.ok()) {
                              // Refused or not reached: the kinds, the list and the panel stay
                              // as they were.
                              self->ShowError(outcome.error);
                              return;
                          }
                          changed(*self, *outcome.value);
                          self->AwaitKinds();
                      });
}

void TfrmKindSettings::miItemAddClick()
{
    if (m_waiting || !frmStart->auth_isadmin)
        return;
    const int uid = frmStart->auth_id;
    const QString pid = frmStart->auth_pid;
    ChangeKinds(
        [uid, pid](TaskQuery &task) {
            const int added = KindStatements::add(task.connection, uid, pid, kNewKindName);
            if (added < 0)
                throw db::DbError(QStringLiteral("Сервер не добавил тип."));
            return added;
        },
        [](TfrmKindSettings &w, int added) { w.m_selectAfterLoad = added; });
}

void TfrmKindSettings::miItemRemoveClick()
{
    const QList<QListWidgetItem *> chosen = ListKinds->selectedItems();
    if (m_waiting || !frmStart->auth_isadmin || chosen.isEmpty())
        return;
    const int id = TagOf(chosen.constFirst());
    const int uid = frmStart->auth_id;
    const QString pid = frmStart->auth_pid;
    ChangeKinds(
        [uid, pid, id](TaskQuery &task) { KindStatements::remove(task.connection, uid, pid, id); },
        [id](TfrmKindSettings &w, std::monostate) {
            if (w.m_tag == id) {
                w.LayoutSelected->hide();
                w.m_tag = -1;
            }
            w.m_edits.erase(id);
        });
}

void TfrmKindSettings::SaveEdits()
{
    struct Saved {
        TMyKind kind;
        bool iconChanged = false;
        QByteArray icon; // the PNG sent, empty when the icon stays
    };
    auto edits = std::make_shared<std::vector<Saved>>();
    for (const auto &[id, edit] : m_edits)
        edits->push_back(
            {edit.kind, edit.iconChanged, edit.iconChanged ? png(edit.kind.bitmap) : QByteArray()});
    const int uid = frmStart->auth_id;
    const QString pid = frmStart->auth_pid;
    // How many of the edits, in order, the server took.
    auto saved = std::make_shared<std::size_t>(0);
    setWaiting(true);
    const QPointer<TfrmKindSettings> self(this);
    ServerCall::start(
        frmConnect,
        [uid, pid, edits, saved](TaskQuery &task) {
            for (const Saved &e : *edits) {
                if (!KindStatements::edit(task.connection, uid, pid, e.kind, e.icon))
                    throw db::DbError(
                        QStringLiteral("Сервер не сохранил тип «%1».").arg(e.kind.title));
                ++*saved;
            }
        },
        [self, edits, saved](TfrmConnect &data, CallOutcome<std::monostate> outcome) {
            // The cache takes what the server took, and only that.
            for (std::size_t i = 0; i < *saved; ++i) {
                const Saved &e = edits->at(i);
                TMyKind *cached = nullptr;
                if (data.KindByID(e.kind.id, cached)) {
                    cached->title = e.kind.title;
                    cached->iscommunicate = e.kind.iscommunicate;
                    cached->isshow = e.kind.isshow;
                    if (e.iconChanged)
                        cached->bitmap = e.kind.bitmap;
                }
                if (self)
                    self->m_edits.erase(e.kind.id);
            }
            if (!self)
                return;
            self->setWaiting(false);
            if (!outcome.ok()) {
                self->ShowError(outcome.error);
                return;
            }
            self->finish();
        });
}

void TfrmKindSettings::KindsLoaded(bool loaded, const QString &error)
{
    const bool asked = m_awaitingLoad;
    m_awaitingLoad = false;
    if (!loaded) {
        // The cache is as it was, and so stay the list, its ticks and the
        // edits not saved yet.
        m_selectAfterLoad = -1;
        if (asked)
            ShowError(error);
        return;
    }
    TMyKind *kind = nullptr;
    for (auto edit = m_edits.begin(); edit != m_edits.end();) {
        if (frmConnect->KindByID(edit->first, kind))
            ++edit;
        else
            edit = m_edits.erase(edit);
    }
    LoadKindList();
    if (m_selectAfterLoad >= 0) {
        if (QListWidgetItem *entry = EntryOf(m_selectAfterLoad)) {
            ListKinds->setCurrentItem(entry);
            ListKindsClick();
        }
        m_selectAfterLoad = -1;
    }
}
