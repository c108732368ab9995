#pragma once

#include "directory/branches/BranchRows.h"
#include "directory/branches/TMyBranch.h"

#include <QDateTime>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QDrag;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QMenu;
class QMessageBox;
class QMimeData;
class QMouseEvent;
class QPainter;
class QTimer;
class TMyList;

namespace Ui {
class frmBranches;
}

// The branch tree: the branches the server returns for the logged-in user as
// nested boxes, where a click switches the main list to a branch and branches
// are added, edited, deleted and moved. The window itself is never shown: the
// main window hosts its rectangle `Main` in its branches panel.
class TfrmBranches : public QWidget {
    Q_OBJECT

public:
    explicit TfrmBranches(QWidget *parent = nullptr);
    ~TfrmBranches() override;

    // ---- components
    QFrame *Main = nullptr;
    // Over the tree: why the last load failed, while the tree keeps what it showed.
    QLabel *TreeMessage = nullptr;
    TMyList *ScrollBar = nullptr;
    QTimer *TimerStart = nullptr;
    QAction *actBranchAdd = nullptr;
    QAction *actBranchRename = nullptr;
    QAction *actBranchDelete = nullptr;
    QAction *actBranchUpdate = nullptr;
    // The background's menu, and the node menu opened by a right press on a node.
    QMenu *pmBranches = nullptr;
    QAction *MenuItemAdd = nullptr;
    QAction *MenuItemUpdate = nullptr;
    QMenu *pmBranchesItem = nullptr;
    QAction *miBranchAddInside = nullptr;
    QAction *miBranchRename = nullptr;
    QAction *miBranchDelete = nullptr;
    QAction *miBranchUpdate = nullptr;

    // ---- tree state
    QPointer<TMyBranch> selected;
    QPointer<TMyBranch> selectedprev;
    QPointer<TMyBranch> item_source;
    QPointer<TMyBranch> item_destination;
    QPointF myDownPoint{-100000, -100000};
    QDateTime myDownTime;

    // Reloads the tree 200 ms after the last call.
    void Refresh();
    // The node of a branch shown in the tree, or null.
    TMyBranch *Node(qint64 rec_no) const;

    // ---- building
    void ShowTreeBranches();
    // Builds the nodes of `rows` that hang under `container` (null: the top
    // level), and, in turn, under each of them.
    void BuildTree(const BranchRows &rows, TMyBranch *container = nullptr);
    TMyBranch *CreateBranchNode(int rec_no, int orderby, const QString &path, const QString &title,
                                const QString &info1, const QString &info2, TMyBranch *container);
    void SavePath(int rec_no, const QString &path);
    void UpdateParentSize(TMyBranch *node);
    void Unselect();
    void PaintBranchNode(QObject *Sender, QPainter &Canvas, const QRectF &ARect);

    // ---- pointer handling; positions are taken from the event, in the tree
    // viewport's coordinates
    void BranchNodeMouseDown(TMyBranch *Sender, QMouseEvent *event);
    void BranchNodeMouseMove(TMyBranch *Sender, QMouseEvent *event);
    void BranchNodeMouseUp(TMyBranch *Sender, QMouseEvent *event);
    void BranchNodeDragOver(TMyBranch *Sender, QDragMoveEvent *event);
    void BranchNodeDragDrop(TMyBranch *Sender, QDropEvent *event);
    void ScrollBarMouseDown(QMouseEvent *event);
    // The node of this tree that a drag of this program carries; null for
    // anything else (an entry of the main list included).
    TMyBranch *DragSource(const QMimeData *data) const;
    // Runs a built drag (TMyList::ExecDrag unless set); tests replace it where
    // the platform's drag loop cannot run, without a display, and free the drag.
    std::function<void(QDrag *)> ExecDrag;

    // ---- editing
    // Enables add, edit and delete as the login and the selected node allow.
    void UpdateActions();
    // Runs an action as its menu item would: state first, then execute.
    void RunAction(QAction *action);
    // The open delete or move confirmation, if any.
    QPointer<QMessageBox> ConfirmDialog;
    void OnItemRemove(int result);
    void MoveConfirmed(int result);
    void branches_movebranch(int rec_no, int parent);

public Q_SLOTS:
    void FormCreate();
    void TimerStartTimer();
    void actBranchAddExecute();
    void actBranchRenameExecute();
    void actBranchDeleteExecute();
    void actBranchUpdateExecute();

private:
    void createMenus();
    void bindList();
    void select(TMyBranch *node);
    bool dropAllowed(TMyBranch *target, TMyBranch *source) const;
    void removeBranch(QPointer<TMyBranch> node, int rid, int uid, const QString &pid);
    // Reloads the tree and the branch titles after a change of the branches.
    void reloadAfterChange();

    std::unique_ptr<Ui::frmBranches> ui;
    // A load claims a number; an older load's answer never replaces a newer one.
    int m_load = 0;
    int m_shownLoad = 0; // the number of the load the tree shows
    // What a confirmation acts on, taken when it was shown.
    QPointer<TMyBranch> m_removeNode;
    int m_removeRid = -1;
    int m_moveRecNo = -1;
    int m_moveParent = -1;
};
