#pragma once

#include "connect/TMyKind.h"
#include "platform/WindowDialogs.h"

#include <QDialog>

#include <map>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QTimer;
class QWidget;

namespace Ui {
class TfrmKindSettings;
}

// "Типы записей": for every user the kind filter of the main list (the ticks,
// stored by "Сохранить"); for administrators also the editor of the kinds
// themselves. Adding, deleting and saving kinds are background calls, during
// which the window shows that it waits and takes no second press; the kinds
// cache is loaded again after an add or a delete.
class TfrmKindSettings : public QDialog {
    Q_OBJECT

public:
    explicit TfrmKindSettings(QWidget *parent = nullptr);
    ~TfrmKindSettings() override;

    QListWidget *ListKinds = nullptr;
    QWidget *LayoutSelected = nullptr;
    QLineEdit *EditName = nullptr;
    QCheckBox *iscommunicate = nullptr;
    QCheckBox *isshow = nullptr;
    QFrame *Rectangle1 = nullptr;
    QLabel *myImage = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QMenu *pmItems = nullptr;
    QAction *miItemAdd = nullptr;
    QAction *miItemRemove = nullptr;
    QAction *MenuItem1 = nullptr;
    QMenu *pmImage = nullptr;
    QAction *miInsertClipboard = nullptr;
    QAction *miSelectFromFont = nullptr;
    QTimer *TimerStart = nullptr;

    // Record number of the kind shown in the edit panel; -1 when none.
    int SelectedTag() const { return m_tag; }
    // The shown kind's icon as edited so far (null when it has none).
    QImage SelectedIcon() const;

    void LoadKindList();
    // A call to the server is under way.
    bool Waiting() const { return m_waiting; }

public Q_SLOTS:
    void TimerStartTimer();
    void ListKindsChange();
    void ListKindsClick();
    void EditNameChange(const QString &text);
    void iscommunicateChange(bool checked);
    void isshowChange(bool checked);
    void miInsertClipboardClick();
    void miSelectFromFontClick();
    void miItemAddClick();
    void miItemRemoveClick();
    void MenuItem1Click();
    void btnOkClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A kind's name, flags and icon as edited here, saved on "Сохранить".
    struct Edit {
        TMyKind kind;
        bool iconChanged = false;
    };

    void FormShow();
    // A load of the kinds cache ended (see TfrmConnect::KindsLoaded).
    void KindsLoaded(bool loaded, const QString &error);
    // Loads the kinds cache again; the list follows once it is loaded.
    void AwaitKinds();
    // The edit of the kind in the panel, begun from the cache at the first
    // change; null when the panel shows no cached kind.
    Edit *ShownEdit();
    void SetIcon(const QImage &icon);
    static int TagOf(const QListWidgetItem *entry);
    QListWidgetItem *EntryOf(int id) const;
    void StoreChecks();
    // Saves every edited kind in the background, then finishes; a failure or a
    // refusal is told and the window stays open with the edits.
    void SaveEdits();
    // Stores the ticks, reloads the main list with them and closes.
    void finish();
    void setWaiting(bool waiting);
    void ShowError(const QString &message);
    // Adds or deletes a kind on the server: `work(TaskQuery &)` does it, and
    // `changed(*this, value)` takes the change in while the window is open,
    // before the kinds cache is loaded again.
    template <typename Work, typename Changed> void ChangeKinds(Work work, Changed changed);

    std::unique_ptr<Ui::TfrmKindSettings> ui;
    // The glyph picker; the save's step closes the window through it.
    WindowDialogs m_dialogs{this};
    int m_tag = -1;
    bool m_filling = false;
    std::map<int, Edit> m_edits;
    int m_selectAfterLoad = -1;
    bool m_waiting = false;
    bool m_awaitingLoad = false;
};
