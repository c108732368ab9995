// Item editor: the form, the kinds combo and the picture handlers.
#include "directory/items/TfrmItemEdit.h"

#include "directory/kinds/GlyphPicture.h"
#include "directory/kinds/TfrmAwesome.h"

#include "connect/TfrmConnect.h"
#include "directory/items/TPictureArea.h"
#include "platform/WidgetKit.h"
#include "ui_TfrmItemEdit.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScroller>
#include <QShowEvent>

// Builds the item editor from its generated form and copies the form's widgets into public
// pointers. It wires the buttons, the kind combo, the picture area and the picture menu to their
// handlers, and fills the kind combo from the connection's kind list on the first show. The menu's
// three actions open a file, paste from the clipboard or take an icon-font glyph; all three end in
// the picture area, which marks the picture as chosen. The editor's own dialogs run through
// m_dialogs. An existing record is loaded from FormShow when recno is set.
QPointer<TfrmItemEdit> frmItemEdit;

TfrmItemEdit::TfrmItemEdit(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::CustomizeWindowHint),
      ui(std::make_unique<Ui::TfrmItemEdit>())
{
    ui->setupUi(this);
    // Closing frees the window, and the QPointer frmItemEdit then reads null.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
    myImage = ui->myImage;
    ScrollBar = ui->ScrollBar;
    EditTitle = ui->EditTitle;
    EditInfo1 = ui->EditInfo1;
    EditInfo2 = ui->EditInfo2;
    editKind = ui->editKind;
    editOrderBy = ui->editOrderBy;
    GroupComm = ui->GroupComm;
    EditEMail = ui->EditEMail;
    IsAdmin = ui->IsAdmin;
    IsChat = ui->IsChat;
    IsVideo = ui->IsVideo;
    CheckSetPassword = ui->CheckSetPassword;
    EditPassword = ui->EditPassword;
    EditFQN = ui->EditFQN;
    btnOk = ui->btnOk;
    btnCancel = ui->btnCancel;
    MenuItem1 = ui->MenuItem1;
    miInsertClipboard = ui->miInsertClipboard;
    miSelectFromFont = ui->miSelectFromFont;

    pmImage = new QMenu(this);
    pmImage->setObjectName(QStringLiteral("pmImage"));
    pmImage->addActions({MenuItem1, miInsertClipboard, miSelectFromFont});
    // The menu's shortcut works anywhere in the window; an edit box with the
    // focus keeps Ctrl+V for its own text.
    addActions({MenuItem1, miInsertClipboard, miSelectFromFont});
    // The left column and the picture open the same menu at the point under the cursor.
    for (QWidget *column :
         {static_cast<QWidget *>(ui->LayoutLeft), static_cast<QWidget *>(myImage)})
        connect(column, &QWidget::customContextMenuRequested, this,
                [this, column](const QPoint &pos) { pmImage->popup(column->mapToGlobal(pos)); });

    connect(editKind, &QComboBox::currentIndexChanged, this, &TfrmItemEdit::editKindChange);
    connect(btnOk, &QPushButton::clicked, this, &TfrmItemEdit::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmItemEdit::btnCancelClick);
    connect(myImage, &TPictureArea::clicked, this, &TfrmItemEdit::myImageClick);
    connect(MenuItem1, &QAction::triggered, this, &TfrmItemEdit::MenuItem1Click);
    connect(miInsertClipboard, &QAction::triggered, this, &TfrmItemEdit::miInsertClipboardClick);
    connect(miSelectFromFont, &QAction::triggered, this, &TfrmItemEdit::miSelectFromFontClick);
    // FormCreate resets recno, kind_no and par, so an opener sets them after construction and
    // before showing.
    FormCreate();
}

TfrmItemEdit::~TfrmItemEdit() = default;

void TfrmItemEdit::FormCreate()
{
    // Touch drags over the scroll area's viewport scroll it with kinetic motion.
    QScroller::grabGesture(ScrollBar->viewport(), QScroller::TouchGesture);
    WidgetKit::SetKineticScrolling(QScroller::scroller(ScrollBar->viewport()));
    recno = -1;
    kind_no = -1;
    par = 0;
    editKind->clear();
}

void TfrmItemEdit::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_shown limits centring and FormShow to the first show; spontaneous shows come from the
    // window system, such as a restore from minimized.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    if (QWidget *owner = parentWidget())
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    FormShow();
}

void TfrmItemEdit::FormShow()
{
    if (editKind->count() == 0 && frmConnect) {
        // Adding the first entry selects it, which runs the kind change: a new
        // item starts with the first kind of the cache.
        for (const auto &kind : frmConnect->ListOfKind)
            editKind->addItem(kind->title, kind->id);
        if (editKind->currentIndex() < 0 && editKind->count() > 0)
            editKind->setCurrentIndex(0);
    }
    // A recno of -1 means a new item: the fields stay empty and the first kind stays selected.
    if (recno >= 0)
        Load(recno);
    EditTitle->setFocus();
    EditTitle->deselect();
    EditTitle->end(false);
}

void TfrmItemEdit::editKindChange()
{
    // kind_no is the kind id stored as item data, not the combo index.
    kind_no = editKind->currentData().toInt();
    GroupComm->hide();
    TMyKind *kind = nullptr;
    // An unknown id leaves the group hidden and the picture as it was. ShowBitmap does not set
    // Hint, so the kind's picture is shown but is not sent as the item's own.
    if (frmConnect && frmConnect->KindByID(kind_no, kind)) {
        GroupComm->setVisible(kind->iscommunicate == 1);
        myImage->ShowBitmap(kind->bitmap);
    }
}

void TfrmItemEdit::SelectKind(int kind)
{
    // kind_no is set even when no entry matches; the combo then keeps its current selection.
    kind_no = kind;
    // Every match is selected in turn, so the last one wins.
    for (int i = 0; i < editKind->count(); ++i)
        if (editKind->itemData(i).toInt() == kind)
            editKind->setCurrentIndex(i);
}

void TfrmItemEdit::btnCancelClick()
{
    close();
}

void TfrmItemEdit::LoadPicture(const QString &fileName)
{
    myImage->LoadPicture(fileName);
}

void TfrmItemEdit::myImageClick()
{
    MenuItem1Click();
}

void TfrmItemEdit::MenuItem1Click()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // exec returns false when the dialog is cancelled, and then nothing is loaded.
    if (m_dialogs.exec(dialog) && !dialog.selectedFiles().isEmpty())
        LoadPicture(dialog.selectedFiles().constFirst());
}

void TfrmItemEdit::miInsertClipboardClick()
{
    myImage->PasteFromClipboard();
}

void TfrmItemEdit::miSelectFromFontClick()
{
    // Any glyph of the icon font can be an item's picture, as kinds have theirs.
    TfrmAwesome picker;
    if (!m_dialogs.exec(picker))
        return;
    // toUcs4 turns a glyph stored as a surrogate pair into a single code point.
    const QList<uint> glyph = picker.LabelFont->text().toUcs4();
    if (!glyph.isEmpty())
        myImage->ChoosePicture(picker.ItemPicture(), GlyphPicture::hint(glyph.constFirst()));
}
