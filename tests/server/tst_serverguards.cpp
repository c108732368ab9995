// The directory server under the use it must survive: searches typed the way
// people type them, hostile callers holding the shared client account, many
// clients at once and clients in other time zones. Run as the client's own
// account against a real server loaded from server/*.sql.

#include "connect/TfrmConnect.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "server/ServerFixture.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <thread>

using namespace ServerCall;

namespace {

// Checks the directory server's stored procedures as the client account sees them: search
// matching, title lookup, how login tokens are stored, chat read marks, many chat clients at once,
// session time zones and the branch depth limit. The database is loaded once, and before every
// test function and every data row the seed wipes messages, items, kinds, branches and tokens and
// writes three branches and three records again, so no test sees rows or messages left by another.
// Calls go through the fixture's run, arrange and rootValue helpers, with the caller identity
// built by login and token and combined with the call's own parameters by merged.
enum : int {
    Gromov = 1, // administrator, IT; phone, e-mail and account name
    Popova = 2, // accounts
    Fedorov = 3 // IT, "ё" in both names
};

// Branches: 1 office > 2 IT, 1 office > 3 accounts.
const char *const kSeed = R"SQL(
SET NAMES utf8mb4;
DELETE FROM messages; DELETE FROM items; DELETE FROM kinds; DELETE FROM branches;
DELETE FROM branch_ids; DELETE FROM network_tokens; DELETE FROM login_failures;
UPDATE settings SET value = '1' WHERE name = 'network_login';
INSERT INTO branches (rec_no, parent, title, orderby) VALUES
  (1, 0, 'Офис', 0), (2, 1, 'ИТ-отдел', 0), (3, 1, 'Бухгалтерия', 1);
INSERT INTO kinds (rec_no, name) VALUES (1, 'Сотрудник');
INSERT INTO items (rec_no, branch, kind, title, info1, info2, email, fqn, isadmin, ischat, pid)
VALUES
  (1, 2, 1, 'Громов Алексей', 'Администратор', '+7 495 777-12-34', 'a.gromov@velmo-demo.ru',
   '\\\\DEMO\\admin', 1, 1, MD5('1pw')),
  (2, 3, 1, 'Попова Наталья', 'Бухгалтер', 'доб. 205', 'n.popova@velmo-demo.ru',
   '\\\\DEMO\\n.popova', 0, 1, MD5('2pw')),
  (3, 2, 1, 'Фёдоров Пётр', 'Программист', 'доб. 310', 'p.fedorov@velmo-demo.ru', '', 0, 1,
   MD5('3pw'));
)SQL";

// Takes the caller identity (uid, pid), a branch, the search text and a kinds list written as
// "1,"; anonymous calls below pass uid -1 and an empty pid.
const QString kSearch =
    QStringLiteral("CALL list_select_search(:uid,:pid,:branch,:search,:kinds);");
// The test code treats one returned row as the token being accepted for that record.
const QString kAuth = QStringLiteral("CALL auth(:rec_no,:pid,:ip);");

} // namespace

class tst_ServerGuards : public QObject, private ServerFixture {
    Q_OBJECT

    int authRows(int recNo, const QString &pid) const
    {
        // Counts the rows auth returns for a record and token, with the ip parameter always "PC";
        // the tests expect 1 for a token the record accepts.
        return run(kAuth, {{"rec_no", recNo}, {"pid", pid}, {"ip", "PC"}}).count();
    }

private Q_SLOTS:
    // Runs once before all tests; on failure the fixture's error text is shown as the reason.
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    // Reseeds before each test and each data row, so a row inserted under a fixed rec_no by one
    // data row cannot clash with the next one, and network login is switched on again.
    void init() { QVERIFY(arrange(QString::fromUtf8(kSeed))); }

    // ----------------------------------------------------------------- search

    // The search texts below are what the client sends: everything but
    // letters, digits and blanks already dropped.
    void search_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("branch");
        QTest::addColumn<QString>("search");
        // Expected result of r.join: each row as rec_no:branch:path, rows separated by "|", and an
        // empty string when nothing is found.
        QTest::addColumn<QString>("rows"); // rec_no:branch:path

        // The path lists the branch chain from the root, each number followed by a dot: "1.2." is
        // branch 2 under branch 1.
        const QString gromov = "1:2:1.2.";
        const QString popova = "2:3:1.3.";
        const QString fedorov = "3:2:1.2.";
        // The stored e-mail and the phone "+7 495 777-12-34" must match text the client has
        // already stripped of dots, the at sign, plus signs, spaces and hyphens; "7771234" is the
        // digit run with its separators gone.
        QTest::newRow("e-mail address") << false << -1 << "agromovvelmodemoru" << gromov;
        QTest::newRow("formatted phone") << false << -1 << "7771234" << gromov;
        QTest::newRow("ё typed as е") << false << -1 << "федоров петр" << fedorov;
        QTest::newRow("ё typed as ё, other case") << false << -1 << "ФЁДОРОВ" << fedorov;
        QTest::newRow("part of a word") << false << -1 << "попо" << popova;
        QTest::newRow("two words in any order") << false << -1 << "наталья попова" << popova;
        QTest::newRow("words from two columns") << false << -1 << "бухгалтер 205" << popova;
        // Every word must match the same record: each word here matches only one of two different
        // records, so nothing is returned.
        QTest::newRow("one word missing") << false << -1 << "попова громов"
                                          << "";
        // The title's second word and the info1 text run together are not found, because each word
        // is matched within a single column.
        QTest::newRow("a word does not span two columns") << false << -1 << "натальябухгалтер"
                                                          << "";
        // The account name (fqn) is matched only for a logged-in caller; the same text sent
        // anonymously finds nothing.
        QTest::newRow("account name, logged in") << true << -1 << "DEMOnpopova" << popova;
        QTest::newRow("account name, anonymous") << false << -1 << "DEMOnpopova"
                                                 << "";
        // Logged in to IT, looking for a colleague in accounts: found under
        // her own branch.
        QTest::newRow("another branch") << true << 2 << "Попова" << popova;
        // Blanks only give no words, so the call returns every record of the chosen branch 3,
        // which is record 2 alone.
        QTest::newRow("without words, the chosen branch only") << true << 3 << "   " << popova;

        // Fifteen matching words, then a word that matches nothing as the 16th: it still counts,
        // so nothing is found. In the next row the 16th word matches and the non-matching word is
        // 17th, so it is ignored and record 2 is found.
        const QString fifteen = QStringLiteral("попова ").repeated(15);
        QTest::newRow("the 16th word counts")
            << false << -1 << fifteen + QStringLiteral("нетакого") << "";
        QTest::newRow("words past the 16th are ignored")
            << false << -1 << fifteen + QStringLiteral("попова нетакого") << popova;
        // Six letters plus 260 blanks push "нет" to position 267, past the first 255 characters,
        // so it is dropped and only "попова" is searched.
        QTest::newRow("text past 255 characters is ignored")
            << false << -1 << QStringLiteral("попова") + QString(260, u' ') + QStringLiteral("нет")
            << popova;
    }
    void search()
    {
        QFETCH(bool, loggedIn);
        QFETCH(int, branch);
        QFETCH(QString, search);
        QFETCH(QString, rows);

        // Logged in means record 1 with its own token; otherwise the anonymous identity, uid -1
        // and an empty pid.
        const Result r =
            run(kSearch, merged(loggedIn ? login(Gromov, token(Gromov)) : login(-1, QString()),
                                {{"branch", branch}, {"search", search}, {"kinds", "1,"}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.join({"rec_no", "branch", "path"}), rows);
    }

    // Anyone holding the client account may send any text: the work done for
    // it must not grow with its length.
    void longSearchAnswers()
    {
        // Precondition: the client account has a per-statement time limit on the server, so a
        // search that grew with its text would fail here instead of just running long.
        QVERIFY(rootValue(QStringLiteral("SELECT max_statement_time > 0 FROM mysql.user WHERE "
                                         "user = '%1' AND host = '127.0.0.1'")
                              .arg(m_db->client().username)) == QStringLiteral("1"));
        // Nearly all a text parameter holds (64 KB): 21,000 words.
        const QString text = QStringLiteral("п ").repeated(21000);
        // Each "п" matches records 3 and 2 by their titles; the call must succeed within the
        // statement limit and return them in that order.
        const Result r = run(kSearch, merged(login(-1, QString()),
                                             {{"branch", -1}, {"search", text}, {"kinds", "1,"}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.join({"rec_no"}), QStringLiteral("3|2"));
    }

    // Characters outside the basic plane are told apart; case is not, nor
    // "ё" from "е".
    void titleLookup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");

        // Record 4's title ends in an emoji: the same emoji with the word in another case is
        // found, a different emoji is not.
        QTest::newRow("same emoji") << "тест 🔥"
                                    << "4";
        QTest::newRow("another emoji") << "Тест 😀"
                                       << "";
        QTest::newRow("е for ё") << "Федоров Петр"
                                 << "3";
        QTest::newRow("ё, other case") << "фёдоров пётр"
                                       << "3";
        // Swapping "й" for "и" must not match, while "е" for "ё" does.
        QTest::newRow("и is not й") << "Громов Алексеи"
                                    << "";
    }
    void titleLookup()
    {
        QFETCH(QString, text);
        QFETCH(QString, found);

        // Record 4 is added for each data row; init has reseeded, so rec_no 4 is free every time.
        QVERIFY(arrange(QStringLiteral(
            "INSERT INTO items (rec_no, branch, kind, title) VALUES (4, 3, 1, 'Тест 🔥');")));
        // Looks a record up by its exact title and returns its rec_no, or no row.
        const Result r = run(QStringLiteral("CALL auth_getid(:u_title);"), {{"u_title", text}});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.join({"rec_no"}), found);
    }

    // ------------------------------------------------------------------ login

    // A copy of the tables hands out no logins: neither the password tokens
    // nor those of network login are kept as sent, and two records with the
    // same token keep different values.
    void noTokenStoredInClear()
    {
        // Network login by record 1's account name issues a new token in the pid column; it must
        // differ from the password token and still pass auth for record 1.
        const Result net = run(QStringLiteral("CALL auth_network(:uid,:pid,:fqn);"),
                               {{"uid", -1}, {"pid", QString()}, {"fqn", "\\\\DEMO\\admin"}});
        QCOMPARE(net.count(), 1);
        const QString issued = net.at(0, "pid").asString();
        QVERIFY(issued != token(Gromov));
        QCOMPARE(authRows(Gromov, issued), 1);

        // Records 2 and 3 get the same token, to show that equal tokens do not give equal stored
        // values.
        QVERIFY(
            arrange(QStringLiteral("UPDATE items SET pid = MD5('same') WHERE rec_no IN (2, 3);")));
        // rootValue returns all rows as one text, one value per line: three item pids and the one
        // network token issued above, four in all.
        const QString stored = rootValue(
            QStringLiteral("SELECT pid FROM items UNION ALL SELECT token FROM network_tokens;"));
        const QStringList values = stored.split(QLatin1Char('\n'));
        QCOMPARE(values.size(), 4);
        // Each stored value must be 32 hex digits, a dollar sign and 64 hex digits, never the bare
        // token.
        const QRegularExpression hashed(QStringLiteral("^[0-9a-f]{32}\\$[0-9a-f]{64}$"));
        for (const QString &v : values)
            QVERIFY2(hashed.match(v).hasMatch(), qPrintable(v));
        // No token as sent, password or network, may appear anywhere in the stored values, not
        // even as part of one.
        for (const QString &clear : {token(Gromov), issued, token(Popova), token(Fedorov)}) {
            QVERIFY2(!stored.contains(clear), qPrintable(clear));
        }
        // The second and third values come from the same token and must still differ.
        QVERIFY(values.at(1) != values.at(2));
        // The hex MD5 of "same" computed here is the token both records were given, and auth must
        // accept it for each.
        const QString same =
            QString::fromLatin1(QCryptographicHash::hash("same", QCryptographicHash::Md5).toHex());
        QCOMPARE(authRows(Popova, same), 1);
        QCOMPARE(authRows(Fedorov, same), 1);
    }

    // ------------------------------------------------------------------- chat

    // Fetching marks read exactly what it returns: a fetch from a time
    // ahead returns nothing and leaves the count, one since now leaves the
    // older message unread.
    void fetchMarksOnlyWhatItReturns()
    {
        // Three messages from record 2 to record 3, the first dated an hour back; nothing is read
        // yet, so the unread count starts at 3.
        QVERIFY(arrange(QStringLiteral(
            "INSERT INTO messages (sender, recipient, anytext, dt) VALUES "
            "(2, 3, 'old', NOW() - INTERVAL 1 HOUR), (2, 3, 'a', NOW()), (2, 3, 'b', NOW());")));
        // Record 3 fetching what record 2 sent since the given time.
        const auto get = [&](const QDateTime &since) {
            return run(
                QStringLiteral("CALL chat_get(:uid,:pid,:sid,:dt);"),
                merged(login(Fedorov, token(Fedorov)), {{"sid", int(Popova)}, {"dt", since}}));
        };
        const auto unread = [&] {
            return run(QStringLiteral("CALL chat_count(:uid,:pid);"),
                       login(Fedorov, token(Fedorov)))
                .join({"sender", "cnt"});
        };
        // A bound an hour ahead returns nothing, and the count for sender 2 stays 3.
        QCOMPARE(get(QDateTime::currentDateTime().addSecs(3600)).count(), 0);
        QCOMPARE(unread(), QStringLiteral("2:3"));
        // Since now, only "a" and "b" come back; the hour-old message stays unread, leaving the
        // count at 1.
        QCOMPARE(get(QDateTime::currentDateTime()).join({"anytext"}), QStringLiteral("a|b"));
        QCOMPARE(unread(), QStringLiteral("2:1"));
    }

    // Twenty clients sending and fetching at once, five of them as each user,
    // every user writing to the next and reading from both neighbours: every
    // call answers, none fails on a deadlock.
    void parallelClients()
    {
        // 20 clients over 4 users gives 5 clients per user; 40 rounds of 4 calls each.
        constexpr int users = 4;
        constexpr int clients = 20;
        constexpr int rounds = 40;
        QStringList people;
        // Chat users 11 to 14 in branch 2, each with pid MD5 of its number followed by "pw", which
        // token(me) must match.
        for (int u = 11; u < 11 + users; ++u)
            people << QStringLiteral("(%1, 2, 1, 'Клиент %1', 1, MD5('%1pw'))").arg(u);
        QVERIFY(arrange(
            QStringLiteral("INSERT INTO items (rec_no, branch, kind, title, ischat, pid) VALUES ") +
            people.join(QLatin1Char(',')) + QLatin1Char(';')));

        // An hour back, so every fetch covers all messages sent during the test.
        const QDateTime since = QDateTime::currentDateTime().addSecs(-3600);
        // Each thread opens its own connection from this copy of the settings, so no connection is
        // used by two threads.
        const db::ConnectionSettings settings = m_db->client();
        const QString send = QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,-1);");
        const QString get = QStringLiteral("CALL chat_get(:uid,:pid,:sid,:dt);");
        // calls is atomic because all threads add to it; errors is a plain list, so each append
        // holds errorLock.
        std::atomic<int> calls{0};
        QStringList errors;
        QMutex errorLock;
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                db::Connection connection(settings);
                // Neighbours wrap around the four users: for c = 7, me is 14, next is 11 and
                // previous is 13.
                const int me = 11 + c % users;
                const int next = 11 + (c + 1) % users;
                const int previous = 11 + (c + users - 1) % users;
                const QVariantMap who = login(me, token(me));
                for (int i = 0; i < rounds; ++i) {
                    // Each round: send to next with the unique text "c/i", fetch from next and
                    // from previous, then read the unread counts.
                    const Result results[] = {
                        ServerCall::run(
                            connection, send,
                            merged(who, {{"rid", next},
                                         {"anytext", QStringLiteral("%1/%2").arg(c).arg(i)},
                                         {"fn", QString()}}),
                            false),
                        ServerCall::run(connection, get,
                                        merged(who, {{"sid", next}, {"dt", since}})),
                        ServerCall::run(connection, get,
                                        merged(who, {{"sid", previous}, {"dt", since}})),
                        ServerCall::run(connection, QStringLiteral("CALL chat_count(:uid,:pid);"),
                                        who)};
                    for (const Result &r : results) {
                        ++calls;
                        if (!r.ok) {
                            QMutexLocker lock(&errorLock);
                            errors << r.error;
                        }
                    }
                }
            });
        }
        // All threads must finish before the shared error list and counter are checked.
        for (auto &t : threads)
            t.join();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        // 20 × 40 × 4 = 3200 answered calls, and 20 × 40 = 800 stored messages, one per send.
        QCOMPARE(calls.load(), clients * rounds * 4);
        QCOMPARE(rootValue(QStringLiteral("SELECT COUNT(*) FROM messages")),
                 QString::number(clients * rounds));
    }

    // The zone a connection asks for: an offset the server takes, else the
    // server's own (a client at UTC+14 still connects).
    void sessionTimeZone_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("session");

        // A plain offset is kept as asked; no zone, "+14:00" and text that is not a bare offset
        // all leave the session on the server's SYSTEM zone, and the connection still opens.
        QTest::newRow("ahead") << "+03:00"
                               << "+03:00";
        QTest::newRow("behind, half hours") << "-05:30"
                                            << "-05:30";
        QTest::newRow("none asked") << ""
                                    << "SYSTEM";
        QTest::newRow("beyond what the server takes") << "+14:00"
                                                      << "SYSTEM";
        QTest::newRow("not an offset") << "+03:00'; SET @x = '1"
                                       << "SYSTEM";
    }
    void sessionTimeZone()
    {
        QFETCH(QString, asked);
        QFETCH(QString, session);

        // A fresh connection with the asked zone reports the zone its session ended up with.
        db::ConnectionSettings settings = m_db->client();
        settings.timeZone = asked;
        const Result r = ServerCall::run(settings, QStringLiteral("SELECT @@session.time_zone"));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.rows.at(0).at(0).asString(), session);
    }

    // A client three hours ahead of the server's sessions: what it fetches
    // since its own clock includes what was just sent, dated in its zone.
    void clientInAnotherTimeZone()
    {
        // SessionTimeZone turns a time's UTC offset into "+HH:MM" text: -19800 seconds is minus
        // 5.5 hours, so "-05:30".
        QCOMPARE(TfrmConnect::SessionTimeZone(
                     QDateTime(QDate(2026, 7, 1), QTime(12, 0), QTimeZone(3 * 3600))),
                 QStringLiteral("+03:00"));
        QCOMPARE(TfrmConnect::SessionTimeZone(
                     QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone(-19800))),
                 QStringLiteral("-05:30"));

        // Sender on a +00:00 session, reader on a +03:00 session, both as the client account.
        db::ConnectionSettings utc = m_db->client();
        utc.timeZone = QStringLiteral("+00:00");
        db::ConnectionSettings ahead = m_db->client();
        ahead.timeZone = QStringLiteral("+03:00");

        QVERIFY(ServerCall::run(
                    utc, QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,-1);"),
                    merged(login(Popova, token(Popova)),
                           {{"rid", int(Fedorov)}, {"anytext", "utc"}, {"fn", QString()}}),
                    false)
                    .ok);
        // The client's wall clock three hours ahead of UTC, a minute ago.
        const QDateTime clientNow =
            QDateTime::currentDateTimeUtc().toOffsetFromUtc(3 * 3600).addSecs(-60);
        // Keeps only the date and the wall-clock time, so the +03:00 session reads the bound in
        // its own zone; a minute back, the message just sent falls after it.
        const QDateTime asBound(clientNow.date(), clientNow.time());
        const Result r = ServerCall::run(
            ahead, QStringLiteral("CALL chat_get(:uid,:pid,:sid,:dt);"),
            merged(login(Fedorov, token(Fedorov)), {{"sid", int(Popova)}, {"dt", asBound}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.join({"anytext"}), QStringLiteral("utc"));
        // The returned date, read as wall-clock time, must lie within 300 seconds of the bound,
        // which shows it is given in the reader's zone.
        const QDateTime dt = r.at(0, "dt").asDateTime();
        QVERIFY2(qAbs(QDateTime(dt.date(), dt.time()).secsTo(asBound)) < 300,
                 qPrintable(dt.toString(Qt::ISODate)));
    }

    // -------------------------------------------------------------- branches

    // 64 levels and no deeper, by insert or by move; the tree query and the
    // path repair reach the deepest level.
    void branchDepthLimit()
    {
        // Builds a chain rec_no 101 to 164, each the child of the one before: level 1 (101) under
        // 0, level 2 (102) under 101, so 164 sits at depth 64.
        QString chain;
        for (int level = 1; level <= 64; ++level)
            chain += QStringLiteral("INSERT INTO branches (rec_no, parent, title) VALUES (%1, %2, "
                                    "'L%3');\n")
                         .arg(100 + level)
                         .arg(level == 1 ? 0 : 99 + level)
                         .arg(level);
        QVERIFY(arrange(chain));
        QCOMPARE(rootValue(QStringLiteral("SELECT velmo_path_depth(path) FROM branches "
                                          "WHERE rec_no = 164")),
                 QStringLiteral("64"));

        // The branch editor's own statement.
        const QString insert =
            QStringLiteral("INSERT INTO branches (parent, title) VALUES (:parent, :title)");
        // A child of 164 would be level 65 and is refused with a message naming 64; a child of 163
        // lands at level 64 and is accepted.
        const Result tooDeep = run(insert, {{"parent", 164}, {"title", "L65"}}, false);
        QVERIFY(!tooDeep.ok);
        QVERIFY2(tooDeep.error.contains(QStringLiteral("64")), qPrintable(tooDeep.error));
        QVERIFY(run(insert, {{"parent", 163}, {"title", "L64b"}}, false).ok);

        // A two-level branch fits under level 62, not under level 63.
        QVERIFY(arrange(QStringLiteral("INSERT INTO branches (rec_no, parent, title) VALUES "
                                       "(200, 0, 'A'), (201, 200, 'B');")));
        const QString move = QStringLiteral("CALL branches_movebranch(:rec_no,:parent);");
        // Moving the two-level branch under 163 would put 201 at level 65: refused, and 201 keeps
        // parent 200 and path "200.201.". Under 162, 200 lands at 63 and 201 at 64.
        const Result refused = run(move, {{"rec_no", 200}, {"parent", 163}}, false);
        QVERIFY(!refused.ok);
        QVERIFY2(refused.error.contains(QStringLiteral("64")), qPrintable(refused.error));
        QCOMPARE(rootValue(QStringLiteral("SELECT CONCAT(parent, ' ', path) FROM branches "
                                          "WHERE rec_no = 201")),
                 QStringLiteral("200 200.201."));
        QVERIFY(run(move, {{"rec_no", 200}, {"parent", 162}}, false).ok);
        QCOMPARE(rootValue(QStringLiteral("SELECT velmo_path_depth(path) FROM branches "
                                          "WHERE rec_no = 201")),
                 QStringLiteral("64"));

        // The tree from branch 101 must reach 201 at the deepest level.
        const Result tree = run(QStringLiteral("CALL branches_select(:b);"), {{"b", 101}});
        QVERIFY2(tree.ok, qPrintable(tree.error));
        QVERIFY(tree.join({"rec_no"}).split(QLatin1Char('|')).contains(QStringLiteral("201")));
    }
};

// Test entry point that runs without a GUI application.
QTEST_GUILESS_MAIN(tst_ServerGuards)
#include "tst_serverguards.moc"
