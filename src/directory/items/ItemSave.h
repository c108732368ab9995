#pragma once

#include <QString>

#include <utility>

class TaskQuery;

// The first two steps of saving a directory item, shared by the item editor
// and the code scanner, run on a task's connection: list_add when the item is
// new, then list_edit of its texts. A save that stops after the add leaves the
// new record in `recno`; the window keeps it and its retry edits that record
// instead of adding the item a second time.
class ItemSave {
public:
    // `editStatement`: the list_edit text, which each caller words as its own
    // statements are worded.
    explicit ItemSave(QString editStatement) : m_editStatement(std::move(editStatement)) {}

    struct Login {
        int uid = -1;
        QString pid;
    };
    // What list_add places and names.
    struct NewItem {
        int kind = -1;
        int branch = -1;
        int parent = 0;
    };
    struct Texts {
        QString title, info1, info2, email;
    };

    // The item's record number: -1 for a new item until the server added it.
    int recno = -1;
    // list_edit went through.
    bool texts = false;

    // Adds the item unless `recno` names it already (with `add`'s login), then
    // writes its texts (with `edit`'s). Returns the refusal of an add the
    // server answered with no row; a failed statement raises db::DbError, with
    // `recno` kept as far as the save went.
    QString addThenEdit(TaskQuery &task, const Login &add, const Login &edit, const NewItem &item,
                        const Texts &values);

    // Whether a save begun for a new item (`begunAs` -1) added it.
    bool added(int begunAs) const { return begunAs < 0 && recno >= 0; }

private:
    QString m_editStatement;
};
