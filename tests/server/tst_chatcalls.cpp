// Chat and files on the server: a conversation sent, counted, fetched and
// deleted, and files posted, announced in the chat and fetched by name. Every
// statement is sent as the client's own account against a real server loaded
// from server/*.sql; each test starts from the same small directory
// (SeedDirectory.h).

#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

using namespace ServerCall;
using namespace SeedDirectory;

// Every test function and every data row starts from the seed laid again by init(), and filePost
// counts the whole files table, expecting no row after a refused post and exactly one after a
// stored one.
class tst_ChatCalls : public QObject, private ServerFixture {
    Q_OBJECT

private Q_SLOTS:
    // Stops the whole test case with the loader's own reason when there is no test server or the
    // server files did not load.
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    // Qt calls this before each test function and before each of its data rows, so messages and
    // files written by one row are replaced by the seed before the next.
    void init() { QVERIFY(arrange(QString::fromUtf8(kSeed))); }

    void conversation()
    {
        // Each message goes out with its sender's own token, no file name, a size of 0 and record
        // number -1; it is executed rather than opened, so only ok is returned.
        const auto send = [&](int from, int to, const QString &text) {
            return run(QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,:recno);"),
                       merged(login(from, token(from)),
                              {{"rid", to}, {"anytext", text}, {"fn", QString()}, {"recno", -1}}),
                       false)
                .ok;
        };
        // Yields the unread counts as "sender:cnt" pairs joined by '|', or the server's error
        // text, so a refusal can be compared like a result.
        const auto count = [&](int uid, const QString &pid) {
            const Result r = run(QStringLiteral("CALL chat_count(:uid,:pid);"), login(uid, pid));
            return r.ok ? r.join({"sender", "cnt"}) : r.error;
        };
        const auto get = [&](int uid, const QString &pid, int partner, const QDateTime &since) {
            return run(QStringLiteral("CALL chat_get(:uid,:pid,:sid,:dt);"),
                       merged(login(uid, pid), {{"sid", partner}, {"dt", since}}));
        };
        // Far enough back that every message of the test falls after it.
        const QDateTime yearAgo = QDateTime::currentDateTime().addMonths(-12);

        QVERIFY(send(Petr, Anna, QStringLiteral("Привет")));
        QVERIFY(send(Anna, Petr, QStringLiteral("Здравствуй")));
        QVERIFY(send(Petr, Anna, QStringLiteral("Как дела?")));
        QVERIFY(send(Admin, Anna, QStringLiteral("Собрание в 15:00")));

        // Anna has one unread message from sender 1 and two from sender 2, which are Admin's one
        // message and Petr's two.
        QCOMPARE(count(Anna, token(Anna)), QStringLiteral("1:1|2:2"));
        // Petr's only unread message is Anna's reply, from sender 3.
        QCOMPARE(count(Petr, token(Petr)), QStringLiteral("3:1"));
        QCOMPARE(count(Anna, kWrongToken), QStringLiteral("Неверный токен"));
        // An anonymous caller gets neither an error nor a row, so the joined text is empty.
        QCOMPARE(count(-1, QString()), QString());

        // Someone else's token reads nothing and marks nothing read.
        QCOMPARE(get(Anna, token(Petr), Petr, yearAgo).error, QStringLiteral("Неверный токен"));
        // The refused fetch left Anna's counts exactly as they were.
        QCOMPARE(count(Anna, token(Anna)), QStringLiteral("1:1|2:2"));

        const Result r = get(Anna, token(Anna), Petr, yearAgo);
        QVERIFY2(r.ok, qPrintable(r.error));
        // Both directions of the conversation, in the order sent; plain messages carry an empty
        // file name and a size of 0.
        QCOMPARE(r.join({"sender", "anytext", "fn", "fsize"}),
                 QStringLiteral("2:Привет::0|3:Здравствуй::0|2:Как дела?::0"));
        QVERIFY(r.at(0, "dt").asDateTime().isValid());
        // Record numbers rise in sending order, which the delete below relies on to pick the first
        // message.
        QVERIFY(r.at(0, "rec_no").asInteger() < r.at(2, "rec_no").asInteger());
        // Fetching reads the conversation: only the other sender's count stays.
        QCOMPARE(count(Anna, token(Anna)), QStringLiteral("1:1"));
        QCOMPARE(count(Petr, token(Petr)), QStringLiteral("3:1"));

        // The time given is the client's last fetch; ten minutes of skew are
        // covered, older messages are not sent again.
        QVERIFY(arrange(QStringLiteral("INSERT INTO messages (sender, recipient, anytext, dt) "
                                       "VALUES (2, 3, 'old', NOW() - INTERVAL 1 HOUR);")));
        // With "now" as the last fetch, the three messages from moments ago still come back and
        // the hour-old one does not.
        QCOMPARE(get(Anna, token(Anna), Petr, QDateTime::currentDateTime()).count(), 3);
        // Eleven minutes ahead is one minute past the ten minutes of skew, so nothing comes back.
        QCOMPARE(
            get(Anna, token(Anna), Petr, QDateTime::currentDateTime().addSecs(11 * 60)).count(), 0);
        // A year back also brings the hour-old message: four in all.
        QCOMPARE(get(Anna, token(Anna), Petr, yearAgo).count(), 4);

        // Deleted messages are gone for both.
        const int first = r.at(0, "rec_no").asInteger();
        // Petr deletes his own first message, read from r before the old message was added.
        QVERIFY(run(QStringLiteral("CALL chat_delete(:uid,:pid,:rid,:rec);"),
                    merged(login(Petr, token(Petr)), {{"rid", int(Anna)}, {"rec", first}}), false)
                    .ok);
        // Left for Petr: Anna's reply, his second message and the old one.
        QCOMPARE(get(Petr, token(Petr), Anna, yearAgo).count(), 3);
    }

    void filePost_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("refusal"); // empty: stored

        // 10485759 bytes is one below 10485760 (10 × 1048576); a NUL first and 0xff last check
        // that binary ends come back unchanged.
        QByteArray largest(10485759, 'x');
        largest[0] = '\0';
        largest[largest.size() - 1] = char(0xff);
        // NUL, 0xff, quote, backslash, percent and underscore, with the length given as 6 so the
        // NUL does not end the literal.
        QTest::newRow("binary bytes")
            << int(Petr) << token(Petr) << QByteArray("\0\xff'\\%_", 6) << QString();
        QTest::newRow("largest file") << int(Petr) << token(Petr) << largest << QString();
        // Exactly 10485760 bytes is refused.
        QTest::newRow("one byte too large")
            << int(Petr) << token(Petr) << QByteArray(10485760, 'x') << "Файл больше 10 МБ";
        QTest::newRow("empty") << int(Petr) << token(Petr) << QByteArray() << "Пустой файл";
        QTest::newRow("wrong token")
            << int(Petr) << kWrongToken << QByteArray("abc") << "Неверный токен";
        // An anonymous caller gets the same refusal as a wrong token.
        QTest::newRow("not logged in") << -1 << QString() << QByteArray("abc") << "Неверный токен";
    }
    void filePost()
    {
        QFETCH(int, uid);
        QFETCH(QString, pid);
        QFETCH(QByteArray, data);
        QFETCH(QString, refusal);

        // Opened, since a stored file comes back as one row holding its name.
        const Result post = run(QStringLiteral("CALL file_post(:uid,:pid,:fileblob);"),
                                merged(login(uid, pid), {{"fileblob", data}}));
        QCOMPARE(post.error, refusal);
        QCOMPARE(post.count(), refusal.isEmpty() ? 1 : 0);
        // Checked with full rights: a refused post stored nothing.
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM files")),
                 refusal.isEmpty() ? "1" : "0");
        if (!refusal.isEmpty())
            return;
        const QString fn = post.at(0, "fn").asString();
        // The name is exactly 32 lowercase hexadecimal characters.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(fn).hasMatch(),
                 qPrintable(fn));
        const Result get = run(QStringLiteral("CALL file_get(:fn);"), {{"fn", fn}});
        QVERIFY2(get.ok, qPrintable(get.error));
        QCOMPARE(get.count(), 1);
        QVERIFY(get.at(0, "data").asBytes() == data);
    }

    // A file goes up, is announced in the chat and comes down again by name.
    void fileMessage()
    {
        // Nine characters of text, then NUL and 0xff, counted as 11 so both are kept.
        const QByteArray bytes("%PDF-1.4 \0\xff", 11);
        const Result post = run(QStringLiteral("CALL file_post(:uid,:pid,:fileblob);"),
                                merged(login(Petr, token(Petr)), {{"fileblob", bytes}}));
        QCOMPARE(post.count(), 1);
        const QString fn = post.at(0, "fn").asString();
        // The same bytes posted again get another name.
        const Result other = run(QStringLiteral("CALL file_post(:uid,:pid,:fileblob);"),
                                 merged(login(Petr, token(Petr)), {{"fileblob", bytes}}));
        QVERIFY(other.at(0, "fn").asString() != fn);

        // The size the client claims is not what is recorded.
        QVERIFY(run(QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,:fsize,-1);"),
                    merged(login(Petr, token(Petr)), {{"rid", int(Anna)},
                                                      {"anytext", QStringLiteral("отчёт.pdf")},
                                                      {"fn", fn},
                                                      {"fsize", 999}}),
                    false)
                    .ok);
        const Result chat =
            run(QStringLiteral("CALL chat_get(:uid,:pid,:sid,:dt);"),
                merged(login(Anna, token(Anna)),
                       {{"sid", int(Petr)}, {"dt", QDateTime::currentDateTime().addMonths(-12)}}));
        QCOMPARE(chat.join({"sender", "anytext", "fn", "fsize"}),
                 QString(QStringLiteral("2:отчёт.pdf:") + fn + QStringLiteral(":11")));
        QCOMPARE(run(QStringLiteral("CALL file_get(:fn);"), {{"fn", fn}}).at(0, "data").asBytes(),
                 bytes);

        // Deleting the message deletes its file.
        QVERIFY(run(QStringLiteral("CALL chat_delete(:uid,:pid,:rid,:rec);"),
                    merged(login(Petr, token(Petr)),
                           {{"rid", int(Anna)}, {"rec", chat.at(0, "rec_no").asInteger()}}),
                    false)
                    .ok);
        // After the message is deleted, the file's name finds no row.
        QCOMPARE(run(QStringLiteral("CALL file_get(:fn);"), {{"fn", fn}}).count(), 0);
    }

    // Names that come close to the stored one without being it (its upper case, one character
    // short, a blank in place of the last character, a wildcard, a quote, nothing); none may find
    // the file.
    void fileGetByName_data()
    {
        QTest::addColumn<QString>("fn");
        QTest::newRow("unknown") << "ffffffffffffffffffffffffffffffff";
        QTest::newRow("upper case") << "0123456789ABCDEF0123456789ABCDEF";
        QTest::newRow("31 characters") << "0123456789abcdef0123456789abcde";
        QTest::newRow("trailing blank") << "0123456789abcdef0123456789abcde ";
        QTest::newRow("wildcard") << "%";
        QTest::newRow("quote") << "' OR ''='";
        QTest::newRow("empty") << "";
    }
    void fileGetByName()
    {
        QFETCH(QString, fn);
        // The file is laid with full rights before each row under a known lowercase name, so every
        // row has a real name to come close to.
        QVERIFY(arrange(QStringLiteral("INSERT INTO files (fn, owner, fsize, data) "
                                       "VALUES ('0123456789abcdef0123456789abcdef', 2, 1, 'x');")));
        const Result r = run(QStringLiteral("CALL file_get(:fn);"), {{"fn", fn}});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.count(), 0);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(tst_ChatCalls)
#include "tst_chatcalls.moc"
