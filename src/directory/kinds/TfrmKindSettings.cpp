// Kinds editor: the window, the list and its ticks, editing the shown kind, closing.
#include "directory/kinds/TfrmKindSettings.h"

#include "connect/TfrmConnect.h"
#include "directory/kinds/GlyphPicture.h"
#include "directory/kinds/TfrmAwesome.h"
#include "directory/mainwindow/TfrmStart.h"
#include "ui_TfrmKindSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

namespace {

// Role under which each list entry keeps its kind's record number; TagOf reads it back.
constexpr int kTagRole = Qt::UserRole;

} // namespace

TfrmKindSettings::TfrmKindSettings(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmKindSettings>())
{
    ui->setupUi(this);
    // Called after setupUi, this replaces whatever flags the form set: a fixed-size dialog with a
    // title bar and only a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_DeleteOnClose);

    ListKinds = ui->ListKinds;
    LayoutSelected = ui->LayoutSelected;
    EditName = ui->EditName;
    iscommunicate = ui->iscommunicate;
    isshow = ui->isshow;
    Rectangle1 = ui->Rectangle1;
    myImage = ui->myImage;
    btnOk = ui->btnOk;
    btnCancel = ui->btnCancel;
    miItemAdd = ui->miItemAdd;
    miItemRemove = ui->miItemRemove;
    MenuItem1 = ui->MenuItem1;
    miInsertClipboard = ui->miInsertClipboard;
    miSelectFromFont = ui->miSelectFromFont;

    // Two context menus. pmItems serves the list (add, remove, tick all) and pmImage serves both
    // picture areas (paste, pick from the font).
    pmItems = new QMenu(this);
    pmItems->setObjectName(QStringLiteral("pmItems"));
    pmItems->addActions({miItemAdd, miItemRemove, MenuItem1});
    pmImage = new QMenu(this);
    pmImage->setObjectName(QStringLiteral("pmImage"));
    pmImage->addActions({miInsertClipboard, miSelectFromFont});
    // The paste shortcut works anywhere in the window; the name edit keeps
    // its own paste, as a focused edit claims the key first.
    addAction(miInsertClipboard);

    TimerStart = new QTimer(this);
    TimerStart->setObjectName(QStringLiteral("TimerStart"));
    // A single 200 ms shot, started by each FormShow, puts off LoadKindList until after the window
    // has appeared.
    TimerStart->setInterval(200);
    TimerStart->setSingleShot(true);

    connect(TimerStart, &QTimer::timeout, this, &TfrmKindSettings::TimerStartTimer);
    // The panel follows selection changes, so selecting by keyboard fills it too; a click only
    // moves the focus to the name.
    connect(ListKinds, &QListWidget::itemSelectionChanged, this,
            &TfrmKindSettings::ListKindsChange);
    connect(ListKinds, &QListWidget::itemClicked, this, &TfrmKindSettings::ListKindsClick);
    connect(ListKinds, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmItems->popup(ListKinds->viewport()->mapToGlobal(pos)); });
    connect(EditName, &QLineEdit::textChanged, this, &TfrmKindSettings::EditNameChange);
    connect(iscommunicate, &QCheckBox::toggled, this, &TfrmKindSettings::iscommunicateChange);
    connect(isshow, &QCheckBox::toggled, this, &TfrmKindSettings::isshowChange);
    // Both picture widgets share one event filter and one context menu, so a left release on
    // either opens the glyph picker.
    for (QWidget *picture : {static_cast<QWidget *>(Rectangle1), static_cast<QWidget *>(myImage)}) {
        picture->installEventFilter(this);
        connect(picture, &QWidget::customContextMenuRequested, this,
                [this, picture](QPoint pos) { pmImage->popup(picture->mapToGlobal(pos)); });
    }
    connect(miInsertClipboard, &QAction::triggered, this,
            &TfrmKindSettings::miInsertClipboardClick);
    connect(miSelectFromFont, &QAction::triggered, this, &TfrmKindSettings::miSelectFromFontClick);
    connect(miItemAdd, &QAction::triggered, this, &TfrmKindSettings::miItemAddClick);
    connect(miItemRemove, &QAction::triggered, this, &TfrmKindSettings::miItemRemoveClick);
    connect(MenuItem1, &QAction::triggered, this, &TfrmKindSettings::MenuItem1Click);
    connect(btnOk, &QPushButton::clicked, this, &TfrmKindSettings::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmKindSettings::btnCancelClick);
    // Queued: the cache is filled inside a background call's hand-over, which
    // must not wait for a message box of this window.
    connect(frmConnect, &TfrmConnect::KindsLoaded, this, &TfrmKindSettings::KindsLoaded,
            Qt::QueuedConnection);
}

TfrmKindSettings::~TfrmKindSettings() = default;

void TfrmKindSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centres the frame on the screen's available area before FormShow runs, on every show.
    if (const QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    FormShow();
}

void TfrmKindSettings::FormShow()
{
    // For administrators the list keeps its width when the panel comes and
    // goes, so an entry stays under the pointer that selects it.
    QSizePolicy policy = LayoutSelected->sizePolicy();
    // For non-administrators the panel never appears, so it takes no room at all.
    policy.setRetainSizeWhenHidden(frmStart->auth_isadmin);
    LayoutSelected->setSizePolicy(policy);
    LayoutSelected->hide();
    setWaiting(false);
    TimerStart->start();
}

void TfrmKindSettings::TimerStartTimer()
{
    TimerStart->stop();
    LoadKindList();
}

bool TfrmKindSettings::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the release, so a left click on a picture does nothing besides
    // opening the picker.
    if ((watched == Rectangle1 || watched == myImage) &&
        event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        miSelectFromFontClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------------ the list

void TfrmKindSettings::LoadKindList()
{
    // Ticks not stored yet survive a refill after an add or a delete.
    QHash<int, bool> ticks;
    // Ticks are keyed by record number, so an entry keeps its tick whatever row it lands in. Kinds
    // new to the list fall back to their cached ischecked.
    for (int row = 0; row < ListKinds->count(); ++row) {
        const QListWidgetItem *entry = ListKinds->item(row);
        ticks.insert(TagOf(entry), entry->checkState() == Qt::Checked);
    }
    // After a refill no kind is shown, so nothing is edited until an entry is selected again.
    m_tag = -1;
    ListKinds->clear();
    for (const auto &kind : frmConnect->ListOfKind) {
        const auto edit = m_edits.find(kind->id);
        // A title edited but not yet saved replaces the cache's title in the list.
        auto *entry = new QListWidgetItem(
            edit != m_edits.end() ? edit->second.kind.title : kind->title, ListKinds);
        entry->setData(kTagRole, kind->id);
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        entry->setCheckState(ticks.value(kind->id, kind->ischecked == 1) ? Qt::Checked
                                                                         : Qt::Unchecked);
    }
    ListKinds->setCurrentItem(nullptr);
    ListKinds->clearSelection();
}

int TfrmKindSettings::TagOf(const QListWidgetItem *entry)
{
    return entry->data(kTagRole).toInt();
}

QListWidgetItem *TfrmKindSettings::EntryOf(int id) const
{
    for (int row = 0; row < ListKinds->count(); ++row) {
        if (TagOf(ListKinds->item(row)) == id)
            return ListKinds->item(row);
    }
    return nullptr;
}

void TfrmKindSettings::ListKindsChange()
{
    const QList<QListWidgetItem *> chosen = ListKinds->selectedItems();
    // The panel shows only for an administrator with something selected. Example: a
    // non-administrator's selection still leaves it hidden and m_tag at -1.
    const bool show = !chosen.isEmpty() && frmStart->auth_isadmin;
    LayoutSelected->setVisible(show);
    if (!show) {
        // Nothing is shown, so nothing is edited: a paste or a picked glyph
        // must not reach the kind that was shown before.
        m_tag = -1;
        return;
    }
    m_tag = TagOf(chosen.constFirst());
    TMyKind *cached = nullptr;
    if (!frmConnect->KindByID(m_tag, cached))
        return;
    const auto edit = m_edits.find(m_tag);
    const TMyKind &kind = edit != m_edits.end() ? edit->second.kind : *cached;
    // While m_filling is set, ShownEdit returns null, so filling the panel's widgets records no
    // edit of its own.
    m_filling = true;
    // The name comes from the entry, which already carries any unsaved title.
    EditName->setText(chosen.constFirst()->text());
    iscommunicate->setChecked(kind.iscommunicate == 1);
    isshow->setChecked(kind.isshow == 1);
    myImage->setPixmap(QPixmap::fromImage(kind.bitmap));
    m_filling = false;
}

void TfrmKindSettings::ListKindsClick()
{
    EditName->setFocus();
    EditName->deselect();
    // Puts the cursor after the last character without selecting, so typing appends to the name.
    EditName->end(false);
}

void TfrmKindSettings::MenuItem1Click()
{
    for (int row = 0; row < ListKinds->count(); ++row)
        ListKinds->item(row)->setCheckState(Qt::Checked);
}

// ------------------------------------------------------------------ editing the shown kind

TfrmKindSettings::Edit *TfrmKindSettings::ShownEdit()
{
    TMyKind *cached = nullptr;
    // Gives null while the panel is being filled, when no kind is shown, or when the kind is
    // missing from the cache.
    if (m_filling || m_tag < 0 || !frmConnect->KindByID(m_tag, cached))
        return nullptr;
    auto edit = m_edits.find(m_tag);
    // The first change to a kind copies the cached kind into m_edits with iconChanged false. Later
    // changes reuse that copy, so m_edits holds only kinds that some change reached.
    if (edit == m_edits.end())
        edit = m_edits.emplace(m_tag, Edit{*cached, false}).first;
    return &edit->second;
}

QImage TfrmKindSettings::SelectedIcon() const
{
    // The pending edit's icon comes first, then the cache's; an unknown tag gives a null picture.
    const auto edit = m_edits.find(m_tag);
    if (edit != m_edits.end())
        return edit->second.kind.bitmap;
    TMyKind *cached = nullptr;
    return frmConnect->KindByID(m_tag, cached) ? cached->bitmap : QImage();
}

void TfrmKindSettings::EditNameChange(const QString &text)
{
    if (Edit *edit = ShownEdit()) {
        edit->kind.title = text;
        // The list entry follows the typed name at once, and m_edits keeps it through a refill.
        if (QListWidgetItem *entry = EntryOf(m_tag))
            entry->setText(text);
    }
}

void TfrmKindSettings::iscommunicateChange(bool checked)
{
    if (Edit *edit = ShownEdit())
        edit->kind.iscommunicate = checked ? 1 : 0;
}

void TfrmKindSettings::isshowChange(bool checked)
{
    if (Edit *edit = ShownEdit())
        edit->kind.isshow = checked ? 1 : 0;
}

void TfrmKindSettings::SetIcon(const QImage &icon)
{
    if (Edit *edit = ShownEdit()) {
        edit->kind.bitmap = icon;
        // Marks that the icon, not only the title or flags, has been changed.
        edit->iconChanged = true;
        myImage->setPixmap(QPixmap::fromImage(icon));
    }
}

void TfrmKindSettings::miInsertClipboardClick()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    // Only text is taken, so a copied image is ignored. Blank text makes kindIcon return null,
    // which changes nothing.
    if (!data || !data->hasText())
        return;
    // Drawn at the window's pixel ratio, so the icon is sharp on the screen that shows it.
    const QImage icon = GlyphPicture::kindIcon(clipboard->text(), devicePixelRatioF());
    if (!icon.isNull())
        SetIcon(icon);
}

void TfrmKindSettings::miSelectFromFontClick()
{
    // With no kind shown, the picker does not open.
    if (m_tag < 0)
        return;
    TfrmAwesome picker;
    // The icon changes only when the exec call through m_dialogs answers true.
    if (m_dialogs.exec(picker))
        SetIcon(picker.PreviewPicture(devicePixelRatioF()));
}

// ------------------------------------------------------------------ closing

void TfrmKindSettings::StoreChecks()
{
    // Without a loaded cache there is no filter to store: storing one would
    // drop the user's.
    if (frmConnect->ListOfKind.empty())
        return;
    // Entries whose kind is missing from the cache are skipped. The rest write their tick into the
    // cached kind, and SetKindComma is then called once after all of them.
    for (int row = 0; row < ListKinds->count(); ++row) {
        const QListWidgetItem *entry = ListKinds->item(row);
        TMyKind *kind = nullptr;
        if (frmConnect->KindByID(TagOf(entry), kind))
            kind->ischecked = entry->checkState() == Qt::Checked ? 1 : 0;
    }
    frmConnect->SetKindComma();
}

void TfrmKindSettings::btnOkClick()
{
    // While m_waiting is set, OK is ignored.
    if (m_waiting)
        return;
    // With no pending edits the window finishes at once; otherwise SaveEdits takes them.
    if (m_edits.empty())
        finish();
    else
        SaveEdits();
}

void TfrmKindSettings::finish()
{
    StoreChecks();
    // Stopping before starting restarts the main window's timer from zero, even if it was already
    // running.
    frmStart->TimerStart->stop();
    frmStart->TimerStart->start();
    m_dialogs.closeWindow();
}

void TfrmKindSettings::btnCancelClick()
{
    close();
}
