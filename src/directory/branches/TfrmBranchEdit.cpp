#include "directory/branches/TfrmBranchEdit.h"

#include "connect/ServerCall.h"
#include "connect/TfrmConnect.h"
#include "directory/branches/TfrmBranches.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/ShowMessage.h"
#include "platform/WidgetKit.h"
#include "platform/db/Query.h"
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
    if (m_waiting || EditTitle->text().isEmpty())
        return;
    writeBranch(captureBranch());
}

TfrmBranchEdit::Branch TfrmBranchEdit::captureBranch() const
{
    Branch b;
    b.operation = operation;
    b.parent = BranchRules::NewBranchParent(m_recNo, frmStart ? frmStart->auth_branch : -1);
    b.rec_no = m_recNo;
    b.title = EditTitle->text();
    b.info1 = EditInfo1->text();
    b.info2 = EditInfo2->text();
    b.orderby = editOrderBy->value();
    b.allow_read = editallow_read->text();
    // A new branch may be edited by anyone of the branch; an edit keeps the
    // branch's own value.
    b.allow_edit = operation == 1 ? QString() : m_allowEdit;
    return b;
}

void TfrmBranchEdit::setWaiting(bool waiting)
{
    m_waiting = waiting;
    // What was typed stays as it is while the server answers, and OK takes no
    // second press.
    VertScrollBox1->setEnabled(!waiting);
    btnOk->setEnabled(!waiting);
    if (waiting)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TfrmBranchEdit::writeBranch(const Branch &b)
{
    setWaiting(true);
    const QPointer<TfrmBranchEdit> self(this);
    const QPointer<TMyBranch> node = selected;
    // The step belongs to the main window, which outlives the dialog: a branch
    // written after the dialog was closed still reaches the tree.
    ServerCall::start(
        frmStart,
        [b](TaskQuery &task) {
            db::Query &query = task.query;
            if (b.operation == 1) {
                query.setSQL(QStringLiteral(
                    "INSERT INTO `branches` "
                    "(`parent`,`title`,`info1`,`info2`,`orderby`,`allow_read`,`allow_edit`) "
                    "VALUES (:parent,:title,:info1,:info2,:orderby,:allow_read,:allow_edit);"));
                query.bindInteger(QStringLiteral("parent"), b.parent);
            } else {
                query.setSQL(QStringLiteral(
                    "UPDATE `branches` SET "
                    "`title`=:title,`info1`=:info1,`info2`=:info2,`orderby`=:orderby,"
                    "`allow_read`=:allow_read,`allow_edit`=:allow_edit WHERE `rec_no`=:rec_no;"));
                query.bindInteger(QStringLiteral("rec_no"), b.rec_no);
            }
            query.bindString(QStringLiteral("title"), b.title);
            query.bindString(QStringLiteral("info1"), b.info1);
            query.bindString(QStringLiteral("info2"), b.info2);
            query.bindInteger(QStringLiteral("orderby"), b.orderby);
            query.bindString(QStringLiteral("allow_read"), b.allow_read);
            query.bindString(QStringLiteral("allow_edit"), b.allow_edit);
            query.execute();
        },
        [self, node, b](TfrmStart &main, CallOutcome<std::monostate> outcome) {
            if (!outcome.ok()) {
                const QString text = QStringLiteral("Ошибка. ") + outcome.error;
                // Nothing was written: the dialog stays open with what was typed.
                // One closed meanwhile cannot say it: the main window does.
                if (self && self->isVisible()) {
                    self->setWaiting(false);
                    OpenMessage(text, self);
                } else {
                    OpenMessage(text, &main);
                }
                return;
            }
            TfrmBranches *tree = main.myBranches.get();
            if (b.operation == 2 && node) {
                node->title = b.title;
                node->info1 = b.info1;
                node->info2 = b.info2;
                node->allow_read = b.allow_read;
                node->orderby = b.orderby;
                node->TagFloat = b.orderby;
                node->Repaint();
            } else if (tree) {
                // A new branch, or an edited one whose node a reload took away
                // meanwhile: the tree shows what is stored now.
                tree->Refresh();
            }
            if (frmConnect)
                frmConnect->BranchlistUpdate();
            if (self) {
                self->setWaiting(false);
                self->accept();
            }
        });
}
