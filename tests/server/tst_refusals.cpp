// What each call that changes something changes, and what it refuses: the
// caller with the right changes it; anybody else, and any call that cannot do
// what it asks, gets an error with a short Russian text (which the client
// shows after "Ошибка. ") and changes nothing. Never a silent empty answer
// that a window could take for a success or for "nothing there". Run as the
// client's own account against a real server loaded from server/*.sql, from
// the same small directory as the other tests of the procedures.

#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include <QDateTime>
#include <QTest>

using namespace ServerCall;
using namespace SeedDirectory;

namespace {

// Expected refusal text for a bad or missing login; effects and refusedReads compare it exactly
// with the server's error, so any change in wording on either side fails those rows.
const QString kWrong = QStringLiteral("Неверный токен");
// Expected refusal text for a caller who is logged in but lacks the right the call needs; used for
// the "user without the right" row and for list_selectone.
const QString kNoRight = QStringLiteral("Недостаточно прав");

} // namespace

// Private inheritance gives the test slots the fixture's loadDatabase, arrange, run and value
// without exposing them as slots; QTest would otherwise try to run public or protected inherited
// slots as tests.
class tst_Refusals : public QObject, private ServerFixture {
    Q_OBJECT

    // Rows for one guarded call: the caller with the right, then a user
    // without it (when the right is more than a login), a wrong token and no
    // login at all. Only the first changes anything; the others are refused.
    static void addGuarded(const char *name, int rightUid, int userUid, const QString &setup,
                           const QString &sql, const QVariantMap &args, int rowsIfRight,
                           const QString &check, const QString &changed, const QString &unchanged)
    {
        // Captures the outer arguments by reference, which is sound because every call to add
        // finishes before addGuarded returns. The values streamed into each row must follow the
        // column order declared in effects_data: setup, sql, binds, rows, check, expected,
        // refusal.
        const auto add = [&](const char *who, int uid, const QString &pid, const QString &expected,
                             const QString &refusal) {
            // Row names combine the call and the caller, e.g. "kinds_add: wrong token", so a
            // failure names both. The login placeholders are merged with the call's own arguments,
            // so the statement's :uid and :pid are always bound.
            QTest::addRow("%s: %s", name, who) << setup << sql << merged(login(uid, pid), args)
                                               << rowsIfRight << check << expected << refusal;
        };
        // Only this row carries an empty refusal and the changed value; every other row expects
        // the check to still show the unchanged value.
        add("allowed", rightUid, token(rightUid), changed, QString());
        // Callers pass 0 when any logged-in user holds the right (chat_send, editing the own
        // picture, deleting the own message), and then no extra row is added.
        if (userUid > 0)
            add("user without the right", userUid, token(userUid), unchanged, kNoRight);
        // Right user id, wrong token: the refusal must come from the token check, not from a
        // missing user.
        add("wrong token", rightUid, kWrongToken, unchanged, kWrong);
        // A valid token that belongs to someone else: Petr's token, or Anna's when the right user
        // is Petr. So a server that accepted any known token regardless of the uid would fail
        // here.
        add("token of another user", rightUid, token(Petr == rightUid ? Anna : Petr), unchanged,
            kWrong);
        // uid -1 with an empty token is how an anonymous caller is sent; it must get the same
        // wrong-token text, not the no-right text.
        add("not logged in", -1, QString(), unchanged, kWrong);
    }

private Q_SLOTS:
    // Runs once before all slots; if the database cannot be loaded, the fixture's own error text
    // is shown.
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    // init runs before every data row, so each row starts from the same seed and never sees what
    // an earlier row changed.
    void init() { QVERIFY(arrange(QString::fromUtf8(kSeed))); }

    // ---------------------------------------------------------------- effects

    void effects_data()
    {
        // The order of these columns is the order in which every row streams its values;
        // addGuarded and every addRow below depend on it.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantMap>("binds");
        QTest::addColumn<int>("rows"); // -1: executed, no rows read
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("refusal"); // empty: the call must succeed

        // Setup for rows that need nothing beyond the seed that init already loaded.
        const QString none;
        // Administrator login reused by the "no such …" rows further down.
        const QVariantMap admin = login(Admin, token(Admin));

        // Tokens are kept hashed: which one Anna's stored token was made from.
        const QString annaLogsInWith =
            QStringLiteral("SELECT CASE WHEN velmo_token_matches(pid, '%1') THEN 'new' "
                           "WHEN velmo_token_matches(pid, '%2') THEN 'old' ELSE 'none' END "
                           "FROM items WHERE rec_no = 3")
                .arg(token(Anna, "new"), token(Anna));
        // Anna is the user without the right, so even a user resetting her own token is refused.
        // The check reads "new" only if the stored hash was made from the new token, and "old" if
        // it still matches the seed token.
        addGuarded("auth_setpassword", Admin, Anna, none,
                   "CALL auth_setpassword(:uid,:pid,:recno,:newpid)",
                   {{"recno", Anna}, {"newpid", token(Anna, "new")}}, -1, annaLogsInWith, "new",
                   "old");
        // A newpid shaped like an SQL injection must be refused by format, and Anna's stored token
        // must still match the old one.
        QTest::addRow("auth_setpassword: not a token")
            << none << "CALL auth_setpassword(:uid,:pid,:recno,:newpid)"
            << merged(login(Admin, token(Admin)),
                      {{"recno", Anna}, {"newpid", "' OR '1'='1' -- 0123456789abcdef"}})
            << -1 << annaLogsInWith << "old" << QStringLiteral("Неверный формат пароля");

        // The people of a removed branch move one level up.
        addGuarded("branches_remove", Admin, Petr, none, "CALL branches_remove (:uid,:pid,:rid);",
                   {{"rid", 13}}, -1,
                   "SELECT CONCAT((SELECT COUNT(*) FROM branches WHERE rec_no = 13), '/', "
                   "(SELECT branch FROM items WHERE rec_no = 2))",
                   "0/12", "1/13");
        // Branch 12 still holds branch 13 (the paths rows show 13=10.12.13.), so removing it must
        // be refused and the branch count stays 1.
        QTest::addRow("branches_remove: branch with sub-branches stays")
            << none << "CALL branches_remove (:uid,:pid,:rid);"
            << merged(login(Admin, token(Admin)), {{"rid", 12}}) << -1
            << "SELECT COUNT(*) FROM branches WHERE rec_no = 12"
            << "1" << QStringLiteral("Содержит дочерние элементы");

        // The text the client sends as the name of a new kind.
        addGuarded("kinds_add", Admin, Petr, none, "CALL kinds_add(:uid,:pid,:name);",
                   {{"name", QStringLiteral("(новая группа)")}}, 1,
                   "SELECT COUNT(*) FROM kinds WHERE name = '(новая группа)'", "1", "0");
        // Kind 4 is the one no item uses, so the administrator may delete it. The check goes from
        // 1 to 0 only on the allowed row.
        addGuarded("kinds_delete", Admin, Petr, none, "CALL kinds_delete(:uid,:pid,:rec_no);",
                   {{"rec_no", 4}}, -1, "SELECT COUNT(*) FROM kinds WHERE rec_no = 4", "0", "1");
        // Kind 2 is used by items (the new desk rows also use it), so deleting it is refused and
        // the kind stays.
        QTest::addRow("kinds_delete: a kind in use stays")
            << none << "CALL kinds_delete(:uid,:pid,:rec_no);"
            << merged(login(Admin, token(Admin)), {{"rec_no", 2}}) << -1
            << "SELECT COUNT(*) FROM kinds WHERE rec_no = 2"
            << "1" << QStringLiteral("Этот тип есть у записей справочника");

        // Shared arguments for list_add rows. The later rows override single keys through merged
        // and rely on the later map's value winning, e.g. branch -1 replacing 11.
        const QVariantMap newDesk{{"kind", 2},          {"title", QStringLiteral("Новый стол")},
                                  {"branch", 11},       {"parent", 0},
                                  {"info1", QString()}, {"info2", QStringLiteral("CODE-1")}};
        // rows is 1, so the call's answer is read and must hold exactly one row. In the check,
        // IFNULL turns MAX over no rows into "-", which gives "0/-/-" when nothing was added.
        addGuarded("list_add", Admin, Petr, none,
                   "CALL list_add(:uid,:pid,:kind,:title,:branch,:parent,:info1,:info2)", newDesk,
                   1,
                   "SELECT CONCAT(COUNT(*), '/', IFNULL(MAX(branch), '-'), '/', "
                   "IFNULL(MAX(info2), '-')) FROM items WHERE title = 'Новый стол'",
                   "1/11/CODE-1", "0/-/-");
        // Branch -1: nothing chosen in the main window; the item joins the
        // administrator's own branch rather than a branch that does not exist.
        QTest::addRow("list_add: no branch chosen")
            << none << "CALL list_add(:uid,:pid,:kind,:title,:branch,:parent,:info1,:info2)"
            << merged(login(Admin, token(Admin)), merged(newDesk, {{"branch", -1}})) << 1
            << "SELECT branch FROM items WHERE title = 'Новый стол'"
            << "12" << QString();
        // The check's SQL literal, after C++ unescaping, is 'a\'b"c\\d%e_f;--', which MySQL reads
        // as the typed title. It uses = rather than LIKE, so % and _ match only themselves.
        QTest::addRow("list_add: metacharacters stored as typed")
            << none << "CALL list_add(:uid,:pid,:kind,:title,:branch,:parent,:info1,:info2)"
            << merged(login(Admin, token(Admin)),
                      merged(newDesk, {{"title", QStringLiteral("a'b\"c\\d%e_f;--")}}))
            << 1 << "SELECT COUNT(*) FROM items WHERE title = 'a\\'b\"c\\\\d%e_f;--'"
            << "1" << QString();

        // list_addedit takes the same fields as list_add plus email and fqn.
        const QString addEdit =
            "CALL list_addedit(:uid,:pid,:kind,:title,:branch,:parent,:info1,:info2,:email,:fqn);";
        // A title that does not exist yet in branch 11 is added. The count and email show the one
        // new row, and "0/-" is the result when nothing was added.
        addGuarded("list_addedit new item", Admin, Petr, none, addEdit,
                   {{"kind", 1},
                    {"title", QStringLiteral("Иван Импортов")},
                    {"branch", 11},
                    {"parent", 0},
                    {"info1", QStringLiteral("Кассир")},
                    {"info2", "104"},
                    {"email", "ivan@velmo.test"},
                    {"fqn", "\\\\TEST\\ivan"}},
                   -1,
                   "SELECT CONCAT(COUNT(*), '/', IFNULL(MAX(email), '-')) FROM items "
                   "WHERE title = 'Иван Импортов' AND branch = 11",
                   "1/ivan@velmo.test", "0/-");
        // Importing a row again updates the item instead of adding a twin.
        QTest::addRow("list_addedit: same title in the same place")
            << none << addEdit
            << merged(login(Admin, token(Admin)), {{"kind", 1},
                                                   {"title", QStringLiteral("Анна Кузнецова")},
                                                   {"branch", 11},
                                                   {"parent", 0},
                                                   {"info1", QStringLiteral("Главный бухгалтер")},
                                                   {"info2", "103"},
                                                   {"email", "anna@velmo.test"},
                                                   {"fqn", QString()}})
            << -1
            << "SELECT CONCAT(COUNT(*), '/', MAX(info1)) FROM items WHERE title = 'Анна Кузнецова'"
            << "1/Главный бухгалтер" << QString();
        // A title of only spaces is refused. The total stays at the seed's 7 items, so no blank
        // item was created.
        QTest::addRow("list_addedit: blank title adds nothing")
            << none << addEdit
            << merged(login(Admin, token(Admin)),
                      {{"kind", 1}, {"title", "   "}, {"branch", 11}, {"parent", 0}})
            << -1 << "SELECT COUNT(*) FROM items"
            << "7" << QStringLiteral("Не задано название");

        // Anna is the user without the right even though the record is her own: list_edit is an
        // administrator call. The unchanged string is the seed's title, info1, info2 and email of
        // record 3.
        addGuarded("list_edit", Admin, Anna, none,
                   "CALL list_edit(:uid,:pid,:recno,:title,:info1,:info2,:email);",
                   {{"recno", Anna},
                    {"title", QStringLiteral("Анна Смирнова")},
                    {"info1", QStringLiteral("Главбух")},
                    {"info2", "113"},
                    {"email", "smirnova@velmo.test"}},
                   -1,
                   "SELECT CONCAT_WS('/', title, info1, info2, email) FROM items WHERE rec_no = 3",
                   QStringLiteral("Анна Смирнова/Главбух/113/smirnova@velmo.test"),
                   QStringLiteral("Анна Кузнецова/Бухгалтер/103/anna@velmo.test"));

        // The advanced edit sets flags, order, kind, placement and fqn in one call.
        const QString editAdv = "CALL list_editadv(:uid,:pid,:recno,:isadmin,:ischat,:isvideo,"
                                ":orderby,:kind,:branch,:parent,:fqn);";
        // Every field differs from Anna's seed values, so the check shows any partial write.
        const QVariantMap annaAdv{{"recno", Anna}, {"isadmin", 1}, {"ischat", 0},
                                  {"isvideo", 1},  {"orderby", 7}, {"kind", 2},
                                  {"branch", 13},  {"parent", 0},  {"fqn", "\\\\TEST\\anna"}};
        // CONCAT_WS skips NULLs but keeps empty strings. The trailing "/" in the unchanged value
        // therefore shows the seed's fqn is an empty string.
        const QString advCheck = "SELECT CONCAT_WS('/', isadmin, ischat, isvideo, orderby, kind, "
                                 "branch, parent, fqn) FROM items WHERE rec_no = 3";
        // Anna must not be able to make herself an administrator.
        addGuarded("list_editadv", Admin, Anna, none, editAdv, annaAdv, -1, advCheck,
                   "1/0/1/7/2/13/0/\\\\TEST\\anna", "0/1/0/0/1/11/0/");
        // In the seed, Desk (rec 5) sits inside Room (rec 4), as the moveitem rows show. This row
        // expects the call to return without error while the parent of 4 stays 0.
        QTest::addRow("list_editadv: parent inside the item itself is refused")
            << none << editAdv
            << merged(login(Admin, token(Admin)), {{"recno", Room},
                                                   {"isadmin", 0},
                                                   {"ischat", 0},
                                                   {"isvideo", 0},
                                                   {"orderby", 1},
                                                   {"kind", 2},
                                                   {"branch", 11},
                                                   {"parent", Desk},
                                                   {"fqn", QString()}})
            << -1 << "SELECT parent FROM items WHERE rec_no = 4"
            << "0" << QString();

        // The explicit length 6 keeps the embedded NUL and the bytes after it. Built from the
        // literal alone, the array would stop at the NUL and the check would not read 6.
        const QVariantMap picture{{"recno", Anna}, {"image", QByteArray("\x89PNG\0\xff", 6)}};
        // IFNULL turns a missing picture into 0, so the unchanged value is "0" rather than an
        // empty result.
        const QString pictureCheck = "SELECT IFNULL(LENGTH(image), 0) FROM items WHERE rec_no = 3";
        // Used both for the administrator and for a user editing their own record; the own-record
        // row passes userUid 0.
        const QString editImage = "CALL list_editimage(:uid,:pid,:recno,:image)";
        // Petr may not set Anna's picture. The picture length goes from 0 to 6 only when the
        // administrator calls.
        addGuarded("list_editimage by an administrator", Admin, Petr, none, editImage, picture, -1,
                   pictureCheck, "6", "0");
        // Personal settings: a user replaces the own picture.
        addGuarded("list_editimage of the own item", Anna, 0, none, editImage, picture, -1,
                   pictureCheck, "6", "0");

        // Keeper is record 7, which holds nothing, so it can be removed.
        addGuarded("list_remove", Admin, Petr, none, "CALL list_remove (:uid,:pid,:rid);",
                   {{"rid", Keeper}}, -1, "SELECT COUNT(*) FROM items WHERE rec_no = 7", "0", "1");
        // Room holds Desk, so removing it is refused and the item stays.
        QTest::addRow("list_remove: item holding others stays")
            << none << "CALL list_remove (:uid,:pid,:rid);"
            << merged(login(Admin, token(Admin)), {{"rid", Room}}) << -1
            << "SELECT COUNT(*) FROM items WHERE rec_no = 4"
            << "1" << QStringLiteral("Содержит дочерние элементы");

        // The 0 before :recno is passed as a literal. A recno of -1 sends a new message, while a
        // recno naming an existing message replaces its text (see the rows near the end).
        const QString sendText = "CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,:recno);";
        // Any logged-in user may send, so only the token rows are refused. The text mixes an
        // emoji, a quote, % and _ and a backslash to show that it is stored verbatim. 2>3 is
        // sender Petr to recipient Anna.
        addGuarded("chat_send", Petr, 0, none, sendText,
                   {{"rid", Anna},
                    {"anytext", QStringLiteral("Привет 😀 '%_\\")},
                    {"fn", QString()},
                    {"recno", -1}},
                   -1,
                   "SELECT IFNULL(GROUP_CONCAT(CONCAT_WS('>', sender, recipient, anytext)), '-') "
                   "FROM messages",
                   QStringLiteral("2>3>Привет 😀 '%_\\"), "-");
        // Recipient 999 does not exist; the call is refused and no message row is written.
        QTest::addRow("chat_send: to nobody")
            << none << sendText
            << merged(login(Petr, token(Petr)),
                      {{"rid", 999}, {"anytext", "x"}, {"fn", QString()}, {"recno", -1}})
            << -1 << "SELECT COUNT(*) FROM messages"
            << "0" << QStringLiteral("Получатель не найден");
        // A file message may only name a file its sender posted.
        QTest::addRow("chat_send: file of another user")
            << "INSERT INTO files (fn, owner, fsize, data) "
               "VALUES ('0123456789abcdef0123456789abcdef', 3, 3, 'abc');"
            << "CALL chat_send(:uid,:pid,:rid,:anytext,:fn,:fsize,-1);"
            << merged(login(Petr, token(Petr)), {{"rid", Anna},
                                                 {"anytext", "a.txt"},
                                                 {"fn", "0123456789abcdef0123456789abcdef"},
                                                 {"fsize", 3}})
            << -1 << "SELECT COUNT(*) FROM messages"
            << "0" << QStringLiteral("Файл не найден");

        // Old uploads that no message names are dropped; announced ones stay.
        QTest::addRow("file_post: unannounced old uploads go")
            << "INSERT INTO files (fn, owner, fsize, data, created) VALUES "
               "('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 2, 1, 'a', NOW() - INTERVAL 2 DAY), "
               "('bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 2, 1, 'b', NOW() - INTERVAL 2 DAY); "
               "INSERT INTO messages (sender, recipient, anytext, fn) "
               "VALUES (2, 3, 'b.txt', 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb');"
            << "CALL file_post(:uid,:pid,:fileblob);"
            << merged(login(Petr, token(Petr)), {{"fileblob", QByteArray("new")}}) << 1
            << "SELECT CONCAT(COUNT(*), '/', "
               "GROUP_CONCAT(IF(created < NOW() - INTERVAL 1 DAY, fn, NULL))) FROM files"
            << "2/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb" << QString();

        // Messages 1 (Petr to Anna) and 2 (Anna to Petr).
        const QString twoMessages =
            "INSERT INTO messages (rec_no, sender, recipient, anytext) VALUES "
            "(1, 2, 3, 'to Anna'), (2, 3, 2, 'to Petr');";
        // Lists the remaining message numbers, or "-" when none are left.
        const QString remaining =
            "SELECT IFNULL(GROUP_CONCAT(rec_no ORDER BY rec_no), '-') FROM messages";
        // Deleting needs both the conversation partner (rid) and the message number.
        const QString chatDelete = "CALL chat_delete(:uid,:pid,:rid,:rec);";
        // The setup inserts both messages before every generated row. Petr deletes his own message
        // 1 and only 2 remains; every refused row leaves "1,2".
        addGuarded("chat_delete own message", Petr, 0, twoMessages, chatDelete,
                   {{"rid", Anna}, {"rec", 1}}, -1, remaining, "2", "1,2");
        // Message 2 was sent by Anna, so Petr cannot delete it even inside their conversation.
        QTest::addRow("chat_delete: message of the partner stays")
            << twoMessages << chatDelete
            << merged(login(Petr, token(Petr)), {{"rid", Anna}, {"rec", 2}}) << -1 << remaining
            << "1,2" << QStringLiteral("Сообщение не найдено");
        // Message 1 is Petr's own, but it belongs to his conversation with Anna, not with the
        // administrator, so it is not found there.
        QTest::addRow("chat_delete: message of another conversation stays")
            << twoMessages << chatDelete
            << merged(login(Petr, token(Petr)), {{"rid", Admin}, {"rec", 1}}) << -1 << remaining
            << "1,2" << QStringLiteral("Сообщение не найдено");

        // Moves carry no login; the server only keeps the structure sound.
        const QString moveItem = "CALL list_moveitem(:src,:dst);";
        // Parent and branch of Store (rec 6); the seed has it at the top level in branch 20.
        const QString storePlace = "SELECT CONCAT(parent, '/', branch) FROM items WHERE rec_no = 6";
        // Moving Store into Room sets its parent to 4 and gives it Room's branch 11.
        QTest::addRow("list_moveitem: nests and takes the container's branch")
            << none << moveItem << QVariantMap{{"src", Store}, {"dst", Room}} << -1 << storePlace
            << "4/11" << QString();
        // Room moves into Store, and both Room and the Desk inside it take Store's branch 20; Desk
        // keeps Room as its parent.
        QTest::addRow("list_moveitem: nested item with its contents")
            << none << moveItem << QVariantMap{{"src", Room}, {"dst", Store}} << -1
            << "SELECT GROUP_CONCAT(CONCAT(rec_no, '/', parent, '/', branch) ORDER BY rec_no) "
               "FROM items WHERE rec_no IN (4, 5)"
            << "4/6/20,5/4/20" << QString();
        // The setup nests Store under Room without changing its branch. Moving it to 0 clears the
        // parent, and the branch stays 20.
        QTest::addRow("list_moveitem: back to the top level")
            << "UPDATE items SET parent = 4 WHERE rec_no = 6;" << moveItem
            << QVariantMap{{"src", Store}, {"dst", 0}} << -1 << storePlace << "0/20" << QString();
        // Desk lies inside Room, so nesting Room in Desk would form a loop; it is refused and the
        // parent stays 0.
        QTest::addRow("list_moveitem: into its own contents")
            << none << moveItem << QVariantMap{{"src", Room}, {"dst", Desk}} << -1
            << "SELECT parent FROM items WHERE rec_no = 4"
            << "0" << QStringLiteral("Запись нельзя вложить в неё саму или во вложенную в неё");
        // The same refusal when source and destination are the same record.
        QTest::addRow("list_moveitem: into itself")
            << none << moveItem << QVariantMap{{"src", Room}, {"dst", Room}} << -1
            << "SELECT parent FROM items WHERE rec_no = 4"
            << "0" << QStringLiteral("Запись нельзя вложить в неё саму или во вложенную в неё");
        // The error text carries the missing record's number, here 999; Store keeps its place.
        QTest::addRow("list_moveitem: into nothing")
            << none << moveItem << QVariantMap{{"src", Store}, {"dst", 999}} << -1 << storePlace
            << "0/20" << QStringLiteral("Не найдена запись №999");

        // No login placeholders: branch moves, like item moves, are run without a token.
        const QString moveBranch = "CALL branches_movebranch(:rec_no,:parent);";
        // Each path lists the branch's ancestors and then itself, each followed by a dot. In the
        // seed, 13=10.12.13. means 13 sits under 12, which sits under 10.
        const QString paths =
            "SELECT GROUP_CONCAT(CONCAT(rec_no, '=', path) ORDER BY rec_no) FROM branches";
        // Moving 12 under 20 rewrites 12 to 20.12. and also its child 13 to 20.12.13.; branches
        // outside the subtree keep their paths.
        QTest::addRow("branches_movebranch: the subtree's paths follow")
            << none << moveBranch << QVariantMap{{"rec_no", 12}, {"parent", 20}} << -1 << paths
            << "10=10.,11=10.11.,12=20.12.,13=20.12.13.,20=20." << QString();
        // With parent 0, the path starts at the branch itself: 12. and 12.13.
        QTest::addRow("branches_movebranch: to the top")
            << none << moveBranch << QVariantMap{{"rec_no", 12}, {"parent", 0}} << -1 << paths
            << "10=10.,11=10.11.,12=12.,13=12.13.,20=20." << QString();
        // 13 lies inside 10's subtree, so the move is refused and every path keeps its seed value.
        QTest::addRow("branches_movebranch: into its own subtree")
            << none << moveBranch << QVariantMap{{"rec_no", 10}, {"parent", 13}} << -1 << paths
            << "10=10.,11=10.11.,12=10.12.,13=10.12.13.,20=20."
            << QStringLiteral("Отдел нельзя перенести в него самого или в его подотдел");
        // A missing target parent is refused before any path is rewritten.
        QTest::addRow("branches_movebranch: under a branch that does not exist")
            << none << moveBranch << QVariantMap{{"rec_no", 12}, {"parent", 99}} << -1 << paths
            << "10=10.,11=10.11.,12=10.12.,13=10.12.13.,20=20."
            << QStringLiteral("Отдел, в который переносят, не найден");

        // Targets that are not there, and what else a call cannot do.
        QTest::addRow("auth_setpassword: no such record")
            << none << "CALL auth_setpassword(:uid,:pid,:recno,:newpid)"
            << merged(admin, {{"recno", 999}, {"newpid", token(999)}}) << -1
            << "SELECT COUNT(*) FROM items WHERE pid <> ''"
            << "3" << QStringLiteral("Не найдена запись №999");
        // The seed has five branches (10, 11, 12, 13, 20), and a failed removal must leave all
        // five.
        QTest::addRow("branches_remove: no such branch")
            << none << "CALL branches_remove (:uid,:pid,:rid);" << merged(admin, {{"rid", 99}})
            << -1 << "SELECT COUNT(*) FROM branches"
            << "5" << QStringLiteral("Отдел не найден");
        // A missing source branch gets its own text, distinct from a missing target parent.
        QTest::addRow("branches_movebranch: no such branch")
            << none << moveBranch << QVariantMap{{"rec_no", 99}, {"parent", 10}} << -1 << paths
            << "10=10.,11=10.11.,12=10.12.,13=10.12.13.,20=20."
            << QStringLiteral("Отдел не найден");
        // Moving a branch under itself uses the same text as moving it into its subtree.
        QTest::addRow("branches_movebranch: into itself")
            << none << moveBranch << QVariantMap{{"rec_no", 12}, {"parent", 12}} << -1 << paths
            << "10=10.,11=10.11.,12=10.12.,13=10.12.13.,20=20."
            << QStringLiteral("Отдел нельзя перенести в него самого или в его подотдел");
        // The seed has four kinds; the count must stay at 4.
        QTest::addRow("kinds_delete: no such kind")
            << none << "CALL kinds_delete(:uid,:pid,:rec_no);" << merged(admin, {{"rec_no", 99}})
            << -1 << "SELECT COUNT(*) FROM kinds"
            << "4" << QStringLiteral("Тип не найден");

        // Edits the name, the flags and the picture of a kind in one call.
        const QString kindsEdit =
            "CALL kinds_edit(:uid,:pid,:rec_no,:name,:isshow,:iscommunicate,:image);";
        // An empty QByteArray is sent as the image.
        const QVariantMap archive{{"rec_no", 4},
                                  {"name", QStringLiteral("Списано")},
                                  {"isshow", 1},
                                  {"iscommunicate", 0},
                                  {"image", QByteArray()}};
        // The seed value of kind 4 reads "Архив/0".
        const QString kindCheck = "SELECT CONCAT(name, '/', isshow) FROM kinds WHERE rec_no = 4";
        // rows is 1, so the successful edit must answer with one row.
        addGuarded("kinds_edit", Admin, Petr, none, kindsEdit, archive, 1, kindCheck,
                   QStringLiteral("Списано/1"), QStringLiteral("Архив/0"));
        // rows is only checked on success; here it just makes run read the answer before the
        // refusal is compared.
        QTest::addRow("kinds_edit: no such kind")
            << none << kindsEdit << merged(admin, merged(archive, {{"rec_no", 99}})) << 1
            << kindCheck << QStringLiteral("Архив/0") << QStringLiteral("Тип не найден");

        // Total item count; every refused item call below must leave the seed's 7.
        const QString itemCount = "SELECT COUNT(*) FROM items";
        // The missing record's number appears in the refusal text.
        QTest::addRow("list_edit: no such item")
            << none << "CALL list_edit(:uid,:pid,:recno,:title,:info1,:info2,:email);"
            << merged(admin, {{"recno", 999}, {"title", "x"}}) << -1 << itemCount << "7"
            << QStringLiteral("Не найдена запись №999");
        // Uses Anna's advanced values with only the record number replaced by 999.
        QTest::addRow("list_editadv: no such item")
            << none << editAdv << merged(admin, merged(annaAdv, {{"recno", 999}})) << -1
            << itemCount << "7" << QStringLiteral("Не найдена запись №999");
        // 1048577 bytes is one byte over 1 MiB (1024 × 1024); the call is refused and the picture
        // stays absent.
        QTest::addRow("list_editimage: a picture over 1 MiB")
            << none << editImage
            << merged(admin, {{"recno", Anna}, {"image", QByteArray(1048577, 'p')}}) << -1
            << pictureCheck << "0" << QStringLiteral("Картинка больше 1 МБ");
        // Exactly 1048576 bytes is accepted, so the limit includes 1 MiB itself.
        QTest::addRow("list_editimage: a picture of 1 MiB")
            << none << editImage
            << merged(admin, {{"recno", Anna}, {"image", QByteArray(1048576, 'p')}}) << -1
            << pictureCheck << "1048576" << QString();
        // In the seed only Desk has a parent, so a refused move must leave the count at 1.
        QTest::addRow("list_moveitem: no such item")
            << none << moveItem << QVariantMap{{"src", 999}, {"dst", 0}} << -1
            << "SELECT COUNT(*) FROM items WHERE parent <> 0"
            << "1" << QStringLiteral("Не найдена запись №999");
        // Removing a missing item is refused rather than silently doing nothing.
        QTest::addRow("list_remove: no such item")
            << none << "CALL list_remove (:uid,:pid,:rid);" << merged(admin, {{"rid", 999}}) << -1
            << itemCount << "7" << QStringLiteral("Не найдена запись №999");

        // Petr's valid login for the chat rows below.
        const QVariantMap petr = login(Petr, token(Petr));
        // Shows each message's number and text, so a replaced text and an added row are told
        // apart.
        const QString texts = "SELECT IFNULL(GROUP_CONCAT(CONCAT(rec_no, ':', anytext) "
                              "ORDER BY rec_no), '-') FROM messages";
        // Neither text nor file: the call is refused and no message is written.
        QTest::addRow("chat_send: nothing to send")
            << none << sendText
            << merged(petr,
                      {{"rid", Anna}, {"anytext", QString()}, {"fn", QString()}, {"recno", -1}})
            << -1 << texts << "-" << QStringLiteral("Пустое сообщение");
        // recno 1 is Petr's own message, so its text is replaced in place and no third message
        // appears.
        QTest::addRow("chat_send: new text for an own message")
            << twoMessages << sendText
            << merged(petr, {{"rid", Anna}, {"anytext", "new"}, {"fn", QString()}, {"recno", 1}})
            << -1 << texts << "1:new,2:to Petr" << QString();
        // recno 2 was sent by Anna; Petr cannot rewrite it, and both texts stay as inserted.
        QTest::addRow("chat_send: new text for the partner's message")
            << twoMessages << sendText
            << merged(petr, {{"rid", Anna}, {"anytext", "new"}, {"fn", QString()}, {"recno", 2}})
            << -1 << texts << "1:to Anna,2:to Petr" << QStringLiteral("Сообщение не найдено");
        // Message 99 does not exist; both messages remain.
        QTest::addRow("chat_delete: no such message")
            << twoMessages << chatDelete << merged(petr, {{"rid", Anna}, {"rec", 99}}) << -1
            << remaining << "1,2" << QStringLiteral("Сообщение не найдено");
    }

    // Runs each effects row: extra setup, the call, then the check, which is read whether the call
    // succeeded or was refused.
    void effects()
    {
        QFETCH(QString, setup);
        QFETCH(QString, sql);
        QFETCH(QVariantMap, binds);
        QFETCH(int, rows);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        QFETCH(QString, refusal);

        // Runs after init has reloaded the seed, so the setup adds to a fresh database.
        QVERIFY(arrange(setup));
        // rows -1 makes run execute the statement without reading a result set; otherwise the
        // returned rows are read so they can be counted.
        const Result r = run(sql, binds, rows >= 0);
        // An empty refusal means the call must succeed. The row count is compared only when the
        // row asked for rows to be read.
        if (refusal.isEmpty()) {
            QVERIFY2(r.ok, qPrintable(r.error));
            if (rows >= 0)
                QCOMPARE(r.count(), rows);
        } else {
            // A refusal row fails if the call reported success, which would be the silent empty
            // answer the file forbids.
            QVERIFY2(!r.ok, "refused without a word");
            // The server's error text must equal the expected refusal exactly.
            QCOMPARE(r.error, refusal);
        }
        // For a success row this proves the change; for a refusal row it proves nothing changed.
        QCOMPARE(value(check), expected);
    }

    // The reads that need a login say so when the token is refused, rather
    // than answer with nothing. Nobody logged in has no unread messages.
    void refusedReads_data()
    {
        // Only the call and its bindings vary; the database always starts from the seed plus one
        // message.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantMap>("binds");
        // On success this is the first column of each row as joined by Result::join; on failure it
        // is the error text.
        QTest::addColumn<QString>("answer"); // rec_no or sender of each row, or the refusal

        // chat_count and list_select_mess take only the login.
        const QString count = "CALL chat_count(:uid,:pid);";
        const QString get = "CALL chat_get(:uid,:pid,:sid,:dt);";
        const QString inbox = "CALL list_select_mess(:uid,:pid);";
        const QString one = "CALL list_selectone(:uid,:pid,:recno)";
        // A start time of one day ago, so chat_get covers the message refusedReads inserts.
        const QVariantMap conversation{{"sid", Anna},
                                       {"dt", QDateTime::currentDateTime().addDays(-1)}};

        // With a wrong token, chat_count must report it instead of returning a count.
        QTest::newRow("chat_count, wrong token") << count << login(Petr, kWrongToken) << kWrong;
        // Anonymous callers get an answer with nothing in it: with no login there are no unread
        // messages.
        QTest::newRow("chat_count, not logged in") << count << login(-1, QString()) << "";
        // Reading a conversation needs a valid login, so both token cases must be refused.
        QTest::newRow("chat_get, wrong token")
            << get << merged(login(Petr, kWrongToken), conversation) << kWrong;
        QTest::newRow("chat_get, not logged in")
            << get << merged(login(-1, QString()), conversation) << kWrong;
        QTest::newRow("list_select_mess, wrong token")
            << inbox << login(Petr, kWrongToken) << kWrong;
        // Like chat_count, the unread list is empty for nobody rather than refused.
        QTest::newRow("list_select_mess, not logged in") << inbox << login(-1, QString()) << "";
        // Even the administrator's id is refused with a wrong token.
        QTest::newRow("list_selectone, wrong token")
            << one << merged(login(Admin, kWrongToken), {{"recno", Anna}}) << kWrong;
        QTest::newRow("list_selectone, not logged in")
            << one << merged(login(-1, QString()), {{"recno", Anna}}) << kWrong;
        // A valid user who is not an administrator cannot read another person's record and gets
        // the no-right text.
        QTest::newRow("list_selectone, a user reading another item")
            << one << merged(login(Petr, token(Petr)), {{"recno", Anna}}) << kNoRight;
        // A missing record with a valid administrator login succeeds with no rows, so the answer
        // is empty.
        QTest::newRow("list_selectone, no such item")
            << one << merged(login(Admin, token(Admin)), {{"recno", 999}}) << "";
    }
    // Each row checks the answer or the refusal and then checks that no read marked the message as
    // read.
    void refusedReads()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantMap, binds);
        QFETCH(QString, answer);

        // An unread message from Anna (3) to Petr (2), so a read that wrongly went through would
        // have something to return or mark.
        QVERIFY(arrange(QStringLiteral(
            "INSERT INTO messages (sender, recipient, anytext) VALUES (3, 2, 'a');")));
        const Result r = run(sql, binds);
        // Success and refusal are folded into one string, so a row expecting a refusal fails if
        // rows come back, and the reverse.
        QCOMPARE(r.ok ? r.join({r.columns.value(0)}) : r.error, answer);
        // Nothing read counts as read.
        QCOMPARE(value(QStringLiteral("SELECT SUM(isread) FROM messages")), QStringLiteral("0"));
    }
};

// Builds a main with a non-GUI application; the moc include below is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_Refusals)
#include "tst_refusals.moc"
