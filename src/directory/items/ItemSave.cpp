/*
 * Saves an item in two statements on the task's query: list_add for a new item, whose returned
 * record number is kept in recno, then the caller's edit statement on that record, after which
 * texts is set. Because recno survives a failed edit, calling again edits the record already added
 * instead of adding another.
 */
#include "directory/items/ItemSave.h"

#include "connect/TaskQuery.h"

QString ItemSave::addThenEdit(TaskQuery &task, const Login &add, const Login &edit,
                              const NewItem &item, const Texts &values)
{
    db::Query &query = task.query;
    // Only a save with no record number yet adds the item.
    if (recno < 0) {
        query.setSQL(
            QStringLiteral("CALL list_add(:uid,:pid,:kind,:title,:branch,:parent,:info1,:info2)"));
        task.bindLogin(add.uid, add.pid);
        query.bindInteger(QStringLiteral("kind"), item.kind);
        query.bindString(QStringLiteral("title"), values.title);
        query.bindInteger(QStringLiteral("branch"), item.branch);
        query.bindInteger(QStringLiteral("parent"), item.parent);
        query.bindString(QStringLiteral("info1"), values.info1);
        query.bindString(QStringLiteral("info2"), values.info2);
        query.open();
        // The server refuses an add it does not allow with no row.
        if (query.eof())
            return QStringLiteral("Сервер не добавил запись");
        // The first column of the returned row is the new record number.
        recno = query.field(0).asInteger();
    }
    // The same query object is reused; the caller's edit statement must name the parameters bound
    // below.
    query.setSQL(m_editStatement);
    task.bindLogin(edit.uid, edit.pid);
    query.bindInteger(QStringLiteral("recno"), recno);
    query.bindString(QStringLiteral("title"), values.title);
    query.bindString(QStringLiteral("info1"), values.info1);
    query.bindString(QStringLiteral("info2"), values.info2);
    query.bindString(QStringLiteral("email"), values.email);
    query.execute();
    // Set only once execute has returned; a raised error leaves it false.
    texts = true;
    return QString();
}
