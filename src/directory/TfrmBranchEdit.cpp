#include "TfrmBranchEdit.h"

#include "TfrmBranches.h"
#include "TfrmConnect.h"
#include "TfrmStart.h"
#include "WidgetKit.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "ui_TfrmBranchEdit.h"

#include <QScroller>
#include <QShowEvent>
#include <QTimer>

TfrmBranchEdit::TfrmBranchEdit(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(new Ui::frmBranchEdit)
{
    ui->setupUi(this);
    VertScrollBox1 = ui->VertScrollBox1;
    EditTitle = ui->EditTitle;
    EditInfo1 = ui->EditInfo1;
    EditInfo2 = ui->EditInfo2;
    editallow_read = ui->editallow_read;
    editOrderBy = ui->editOrderBy;
    LabelInfo = ui->LabelInfo;
    btnOk = ui->btnOk;
    // Freed when it closes, whatever the result.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(btnOk, &QPushButton::clicked, this, &TfrmBranchEdit::btnOkClick);
    FormCreate();
}

TfrmBranchEdit::~TfrmBranchEdit() = default;

void TfrmBranchEdit::FormCreate()
{
    QScroller::grabGesture(VertScrollBox1->viewport(), QScroller::TouchGesture);
    WidgetKit::SetKineticScrolling(QScroller::scroller(VertScrollBox1->viewport()));
    EditTitle->clear();
    EditInfo1->clear();
    EditInfo2->clear();
    editallow_read->clear();
}

void TfrmBranchEdit::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmBranchEdit::FormShow()
{
    EditTitle->setFocus();
    // The dialog selects the whole text of its focus widget once it is shown;
    // the caret goes after the last character only then.
    QTimer::singleShot(0, EditTitle, [edit = EditTitle] {
        edit->deselect();
        edit->end(false);
    });
    setWindowTitle(operation == 1 ? QStringLiteral("Добавление в структуру")
                                  : QStringLiteral("Редактирование в структуре"));
    m_recNo = selected ? int(selected->Tag) : -1;
    m_allowEdit = selected ? selected->allow_edit : QString();
    if (selected)
        LabelInfo->setText(QString::number(selected->Tag));
}

void TfrmBranchEdit::btnOkClick()
{
    // Written as typed: only an empty title is refused, a title of blanks passes.
    if (EditTitle->text().isEmpty())
        return;
    try {
        writeBranch();
    } catch (const db::DbError &e) {
        // Shown as the application shows every error that reaches it; the
        // dialog stays open with what was typed.
        if (frmStart)
            frmStart->AppException(e);
        return;
    }
    accept();
}

void TfrmBranchEdit::writeBranch()
{
    db::Query query(frmConnect->myConnection);
    const int parent = m_recNo >= 0 ? m_recNo : 0;
    const int orderby = editOrderBy->value();
    if (operation == 1) {
        query.setSQL(QStringLiteral(
            "INSERT INTO `branches` "
            "(`parent`,`title`,`info1`,`info2`,`orderby`,`allow_read`,`allow_edit`) VALUES "
            "(:parent,:title,:info1,:info2,:orderby,:allow_read,:allow_edit);"));
        query.bindInteger(QStringLiteral("parent"), parent);
    } else {
        query.setSQL(QStringLiteral(
            "UPDATE `branches` SET "
            "`title`=:title,`info1`=:info1,`info2`=:info2,`orderby`=:orderby,"
            "`allow_read`=:allow_read,`allow_edit`=:allow_edit WHERE `rec_no`=:rec_no;"));
        query.bindInteger(QStringLiteral("rec_no"), m_recNo);
    }
    query.bindString(QStringLiteral("title"), EditTitle->text());
    query.bindString(QStringLiteral("info1"), EditInfo1->text());
    query.bindString(QStringLiteral("info2"), EditInfo2->text());
    query.bindInteger(QStringLiteral("orderby"), orderby);
    query.bindString(QStringLiteral("allow_read"), editallow_read->text());
    // A new branch may be edited by anyone of the branch; an edit keeps the
    // branch's own value.
    query.bindString(QStringLiteral("allow_edit"), operation == 1 ? QString() : m_allowEdit);
    query.execute();

    if (operation == 1) {
        if (frmStart && frmStart->myBranches)
            frmStart->myBranches->Refresh();
    } else if (selected) {
        selected->title = EditTitle->text();
        selected->info1 = EditInfo1->text();
        selected->info2 = EditInfo2->text();
        selected->allow_read = editallow_read->text();
        selected->orderby = orderby;
        selected->TagFloat = orderby;
    } else if (frmStart && frmStart->myBranches) {
        // A reload took the node away meanwhile; show what is stored now.
        frmStart->myBranches->Refresh();
    }
    if (frmConnect)
        frmConnect->BranchlistUpdate();
}
