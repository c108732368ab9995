#pragma once

#include "directory/branches/TMyBranch.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace Ui {
class frmBranchEdit;
}

// The modal dialog in which a branch is added under the selected node (or at
// the top of the user's tree) or the selected node is edited. It writes table
// `branches` itself, as a background call, and frees itself when it closes.
class TfrmBranchEdit : public QDialog {
    Q_OBJECT

public:
    explicit TfrmBranchEdit(QWidget *parent = nullptr);
    ~TfrmBranchEdit() override;

    // Set by the opener before the dialog is shown.
    QPointer<TMyBranch> selected; // the node the command applies to; may be none
    int operation = 1;            // 1 = add under `selected`, 2 = edit `selected`

    QScrollArea *VertScrollBox1 = nullptr;
    QLineEdit *EditTitle = nullptr;
    QLineEdit *EditInfo1 = nullptr;
    QLineEdit *EditInfo2 = nullptr;
    QLineEdit *editallow_read = nullptr;
    QSpinBox *editOrderBy = nullptr;
    QLabel *LabelInfo = nullptr;
    QPushButton *btnOk = nullptr;

    // A write is under way: the dialog waits for the server and takes no
    // second OK.
    bool Waiting() const { return m_waiting; }

public Q_SLOTS:
    void FormCreate();
    void FormShow();
    void btnOkClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // What OK writes, taken from the dialog on the user-interface thread.
    struct Branch {
        int operation = 1;
        int parent = 0;
        int rec_no = -1;
        QString title;
        QString info1;
        QString info2;
        int orderby = 0;
        QString allow_read;
        QString allow_edit;
    };

    Branch captureBranch() const;
    // Starts the INSERT or UPDATE; the dialog waits until the server answered.
    void writeBranch(const Branch &branch);
    void setWaiting(bool waiting);

    std::unique_ptr<Ui::frmBranchEdit> ui;
    // The node's record number and allow_edit, taken when the dialog is shown,
    // so that a reload of the tree meanwhile cannot change what is written.
    int m_recNo = -1;
    QString m_allowEdit;
    bool m_waiting = false;
};
