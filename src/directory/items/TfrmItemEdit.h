#pragma once

#include "directory/list/TMyItem.h"
#include "platform/WindowDialogs.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QGroupBox;
class QAction;
class TPictureArea;

namespace Ui {
class TfrmItemEdit;
}

// The editor of one directory item, new or stored: its texts, kind, priority,
// contact details, rights, password, domain account and picture. It reads the
// item in the background when it opens, and saves it with up to five calls in
// one background call.
class TfrmItemEdit : public QWidget {
    Q_OBJECT

public:
    explicit TfrmItemEdit(QWidget *owner = nullptr);
    ~TfrmItemEdit() override;

    // Set by the opener before the window is shown.
    QPointer<TMyItem> selected;
    int recno = -1;
    int kind_no = -1;
    int branch_id = -1;
    int par = 0;

    // ---- components (the form's, by their names)
    TPictureArea *myImage = nullptr;
    QScrollArea *ScrollBar = nullptr;
    QLineEdit *EditTitle = nullptr;
    QLineEdit *EditInfo1 = nullptr;
    QLineEdit *EditInfo2 = nullptr;
    QComboBox *editKind = nullptr;
    QSpinBox *editOrderBy = nullptr;
    QGroupBox *GroupComm = nullptr;
    QLineEdit *EditEMail = nullptr;
    QCheckBox *IsAdmin = nullptr;
    QCheckBox *IsChat = nullptr;
    QCheckBox *IsVideo = nullptr;
    QCheckBox *CheckSetPassword = nullptr;
    QLineEdit *EditPassword = nullptr;
    QLineEdit *EditFQN = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QMenu *pmImage = nullptr;
    QAction *MenuItem1 = nullptr;
    QAction *miInsertClipboard = nullptr;
    QAction *miSelectFromFont = nullptr;

    // ---- operations
    void Load(int recno);
    void Save();
    void SelectKind(int kind);
    void LoadPicture(const QString &fileName);

public Q_SLOTS:
    void FormShow();
    void editKindChange();
    void btnOkClick();
    void btnCancelClick();
    void myImageClick();
    void MenuItem1Click();
    void miInsertClipboardClick();
    void miSelectFromFontClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct LoadedItem;
    struct Snapshot;

    void FormCreate();
    // No item: the server's refusal, when it gave one, or "not found".
    void ApplyLoad(const LoadedItem *item, const QString &refusal);
    Snapshot TakeSnapshot() const;
    // A save of a new item stopped after the server had added it as `newRecno`:
    // the editor edits that record from now on.
    void ItemAdded(int newRecno);
    // A save that did not go through: the user may retry or cancel.
    void SaveFailed(const QString &message);

    std::unique_ptr<Ui::TfrmItemEdit> ui;
    // The picture's dialogs; the steps that close the editor go through it.
    WindowDialogs m_dialogs{this};
    bool m_shown = false;
    // Values read that the boxes cannot hold as they are (a priority outside
    // their range, a domain account longer than their limit): sent back as read
    // unless the user changed the box.
    int m_loadedOrderBy = 0;
    QString m_loadedFqn;
};

// The editor opened last, if it is still open.
extern QPointer<TfrmItemEdit> frmItemEdit;
