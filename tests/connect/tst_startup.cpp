/*
 * Tests start-up of the connection side against a real database that has small fixture tables and
 * procedures standing in for the server's own. Every test starts with arrange(): it empties all
 * fixture tables, including fx_calls, which records each procedure call, and inserts the rows that
 * case needs. TestWindows::create then builds the windows, and the global frmStart and frmConnect
 * are the objects being exercised. Work runs as background tasks, so tests wait for them before
 * checking fields, the call record or the log. The areas covered are tokens, host identity, where
 * settings are read from and merged, login, pictures, kinds, branches, tasks and log lines.
 */
#include "connect/KindFilter.h"
#include "connect/SettingsFile.h"
#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/LocalPorts.h"
#include "support/PictureBytes.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidgetItem>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Small stand-ins for the login, kinds and branch procedures, driven by tables, so
// each case can arrange exactly the rows it needs (two rows, none, a failure).
const char *kFixture = R"SQL(
CREATE TABLE fx_auth (ord INT AUTO_INCREMENT PRIMARY KEY, rec_no INT, pid VARCHAR(64), branch INT,
  title VARCHAR(100), info1 VARCHAR(100), info2 VARCHAR(100), email VARCHAR(100), isadmin INT,
  image LONGBLOB);
CREATE TABLE fx_net (ord INT AUTO_INCREMENT PRIMARY KEY, fqn VARCHAR(100), rec_no INT, pid VARCHAR(64));
CREATE TABLE fx_kinds (ord INT AUTO_INCREMENT PRIMARY KEY, rec_no INT, name VARCHAR(100),
  isshow INT, iscommunicate INT, image LONGBLOB);
CREATE TABLE fx_branches (ord INT AUTO_INCREMENT PRIMARY KEY, rec_no INT, title VARCHAR(100));
CREATE TABLE fx_calls (ord INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(200));
DELIMITER //
CREATE PROCEDURE auth(IN p_rec INT, IN p_pid VARCHAR(64), IN p_ip VARCHAR(100))
BEGIN
  INSERT INTO fx_calls (what) VALUES (CONCAT('auth ', p_rec, ' ', p_pid, ' ', p_ip));
  IF p_rec = 666 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'auth exploded'; END IF;
  SELECT rec_no, branch, title, info1, info2, email, isadmin, image FROM fx_auth
   WHERE rec_no = p_rec AND pid = p_pid ORDER BY ord;
END//
CREATE PROCEDURE auth_network(IN p_uid INT, IN p_pid VARCHAR(64), IN p_fqn VARCHAR(100))
BEGIN
  INSERT INTO fx_calls (what) VALUES (CONCAT('auth_network ', p_uid, ' ', p_fqn));
  SELECT rec_no, pid FROM fx_net WHERE fqn = p_fqn ORDER BY ord;
END//
CREATE PROCEDURE kinds_list()
  SELECT rec_no, name, isshow, iscommunicate, image FROM fx_kinds ORDER BY ord//
CREATE PROCEDURE branches_select(IN p_branch INT)
BEGIN
  INSERT INTO fx_calls (what) VALUES (CONCAT('branches_select ', p_branch));
  SELECT rec_no, title FROM fx_branches ORDER BY ord;
END//
DELIMITER ;
)SQL";

QString sqlBytes(const QByteArray &bytes)
{
    // A null array becomes SQL NULL. Any other array becomes a hex literal, so an empty but
    // non-null array gives X'', an empty blob that is distinct from NULL.
    return bytes.isNull() ? QStringLiteral("NULL")
                          : QStringLiteral("X'%1'").arg(QString::fromLatin1(bytes.toHex()));
}

// Encodes a 10x10 image filled with one colour as PNG, so a test can decode it back and compare
// any inner pixel with that colour.
QByteArray png(QColor colour)
{
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A one-pixel bitmap in the plain PBM format, padded to exactly `size` bytes: small
// enough to sit on both sides of the 21-byte limit and still decode.
QByteArray pbm(int size)
{
    // The base text is 8 bytes; newlines count as whitespace in PBM, so for example pbm(20)
    // appends 12 of them and still decodes as a single pixel.
    QByteArray bytes("P1\n1 1\n1");
    while (bytes.size() < size)
        bytes.append('\n');
    return bytes;
}

} // namespace

class tst_Startup : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Replaced in init for every test, while m_db is made once in initTestCase and shared by all
    // tests.
    std::unique_ptr<TestWindows> m_windows;

    // The deletes and the given SQL run as one exec, so each case starts with empty tables and an
    // empty call record.
    void arrange(const QString &sql)
    {
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM fx_auth; DELETE FROM fx_net; DELETE FROM "
                                          "fx_kinds; DELETE FROM fx_branches; "
                                          "DELETE FROM fx_calls;") +
                           sql));
    }

    bool logHas(const QString &text) const { return TestWindows::logLines().contains(text); }

    // Writes the settings file beside the program from the test database's client settings plus
    // `extra`; with no extra lines it holds five keys, as fileBesideProgramCopiedWhenUserHasNone
    // counts.
    void writeBesideProgram(const QStringList &extra = {})
    {
        QVERIFY(m_windows->writeProgramSettings(m_db->client(), extra));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The database and fixture are built once for the whole run; if that fails, the error is
        // shown.
        m_db = std::make_unique<TestDatabase>(kFixture);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    void init()
    {
        m_windows = std::make_unique<TestWindows>();
        // These three variables fix the host identity, so the network account is \\CORP\ivanov and
        // the computer is PC-17 in the expected call strings.
        qputenv("USERDOMAIN", "CORP");
        qputenv("USERNAME", "ivanov");
        qputenv("COMPUTERNAME", "PC-17");
    }

    void cleanup() { TestWindows::destroy(); }

    // Tokens are compared as given. Each Cyrillic letter becomes '?', so two different six-letter
    // passwords give the same token for the same record, and a character outside the basic plane
    // becomes two '?' because it is two UTF-16 units.
    void tokens_data()
    {
        QTest::addColumn<int>("recNo");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("token");
        QTest::newRow("ascii") << 5 << "demo"
                               << "f0d0c12db904d2b4639be6d6dd438ee6";
        QTest::newRow("empty password") << 0 << ""
                                        << "cfcd208495d565ef66e7dff9f98764da";
        QTest::newRow("negative record number") << -3 << "x"
                                                << "db55bfc17d97c715524f99925d0c22f4";
        QTest::newRow("cyrillic letters become ?") << 12 << "пароль"
                                                   << "e6849317072227524f395c1f3f92f6a9";
        QTest::newRow("same length, other letters") << 12 << "секрет"
                                                    << "e6849317072227524f395c1f3f92f6a9";
        QTest::newRow("outside the basic plane is two ?") << 7 << "😀"
                                                          << "f0a1ea2ec0b7e90bd2b2fae3917c2f70";
    }
    void tokens()
    {
        QFETCH(int, recNo);
        QFETCH(QString, password);
        QFETCH(QString, token);
        QCOMPARE(TfrmConnect::GetPID(recNo, password), token);
    }

    // The network name is two backslashes, the domain, a backslash and the user. With USERDOMAIN
    // and USERNAME unset, the domain part is empty and USER supplies the name, giving three
    // backslashes before "petrov".
    void hostIdentity()
    {
        QCOMPARE(TfrmConnect::GetFQN(), QStringLiteral("\\\\CORP\\ivanov"));
        QCOMPARE(TfrmConnect::GetIP(), QStringLiteral("PC-17"));
        qunsetenv("USERDOMAIN");
        qunsetenv("USERNAME");
        qputenv("USER", "petrov");
        QCOMPARE(TfrmConnect::GetFQN(), QStringLiteral("\\\\\\petrov"));
    }

    // With no settings file anywhere, start-up still creates both document folders. The ids stay
    // at -1, with item 0, and the connection keeps port 3306 with no server, so CanConnect is
    // false.
    void noSettingsAnywhere()
    {
        TestWindows::create();
        QVERIFY(QDir(m_windows->documents().filePath(QStringLiteral("velmo"))).exists());
        QVERIFY(QDir(m_windows->documents().filePath(QStringLiteral("velmo-chat"))).exists());
        QCOMPARE(frmStart->store_dir,
                 m_windows->documents().filePath(QStringLiteral("velmo-chat")));
        QVERIFY(frmStart->Settings.isEmpty());
        QCOMPARE(frmStart->auth_id, -1);
        QCOMPARE(frmStart->auth_branch, -1);
        QCOMPARE(frmStart->branch_id, -1);
        QCOMPARE(frmStart->item_id, 0);
        frmStart->show();
        QCOMPARE(frmConnect->myConnection.settings().port, 3306);
        QVERIFY(frmConnect->myConnection.settings().server.isEmpty());
        QVERIFY(!frmConnect->CanConnect());
        QVERIFY(frmConnect->TimerStart->isActive());
        // The start timer fires once and stops; with no server it must not start the connection
        // chain.
        QTRY_VERIFY(!frmConnect->TimerStart->isActive());
        // A short wait gives any task the chain might start time to appear before the list is
        // checked.
        QTest::qWait(100);
        // The chain stopped at its second step: nothing was started or logged.
        QVERIFY(frmStart->tasks.isEmpty());
        QVERIFY(!logHas(QStringLiteral("Загружаем типы")));
        QVERIFY(logHas(QStringLiteral("Network: \\\\CORP\\ivanov")));
    }

    // Each line lands as if set one at a time. A later duplicate replaces the earlier one in
    // place, a name keeps the spelling of its last writer, an empty value removes the key and a
    // new name goes to the end. So "a=2" replaces "a=1", and "SERVER.IP=theirs" takes the first
    // line.
    void settingsMergedAtStart()
    {
        // The user's file, then the one beside the program over it.
        QDir().mkpath(m_windows->documents().filePath(QStringLiteral("velmo")));
        QVERIFY(
            SettingsFile::write(m_windows->documents().filePath(QStringLiteral("velmo/velmo.ini")),
                                {"server.ip=mine", "auth.id=12x", "server.password=old",
                                 "branches.id=4", "item.id=9", "auth.pid=abc", "a=1", "a=2"}));
        QVERIFY(SettingsFile::write(m_windows->program().filePath(QStringLiteral("velmo.ini")),
                                    {"SERVER.IP=theirs", "server.password=", "server.port=x"}));
        TestWindows::create();
        QCOMPARE(frmStart->Settings.lines(),
                 (QStringList{"SERVER.IP=theirs", "auth.id=12x", "branches.id=4", "item.id=9",
                              "auth.pid=abc", "a=2", "server.port=x"}));
        // "12x" is not an integer, so auth_id keeps -1 while the text line stays in the list.
        QCOMPARE(frmStart->auth_id, -1);
        QCOMPARE(frmStart->auth_pid, QStringLiteral("abc"));
        QCOMPARE(frmStart->branch_id, 4);
        QCOMPARE(frmStart->item_id, 9);
        frmStart->show();
        QCOMPARE(frmConnect->myConnection.settings().server, QStringLiteral("theirs"));
        // "x" is no port number, so the connection falls back to 3306.
        QCOMPARE(frmConnect->myConnection.settings().port, 3306);
    }

    void fileBesideProgramCopiedWhenUserHasNone()
    {
        writeBesideProgram();
        TestWindows::create();
        const QString user = m_windows->documents().filePath(QStringLiteral("velmo/velmo.ini"));
        QVERIFY(QFile::exists(user));
        // The copy in the user's folder is made owner-only, like every file SettingsFile::write
        // saves.
        QCOMPARE(QFile::permissions(user) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        QCOMPARE(frmStart->Settings.value(QStringLiteral("server.db")), m_db->name());
        QCOMPARE(frmStart->Settings.count(), 5);
    }

    // The save writes the connection fields and the login. It fills a branch_id of -1 from
    // auth_branch (7 here). Because server_auto is cleared, the "server.auto=old" line set earlier
    // is absent from the file.
    void saveConnectionSettings()
    {
        TestWindows::create();
        frmStart->Settings.setValue(QStringLiteral("server.auto"), QStringLiteral("old"));
        db::ConnectionSettings s;
        s.server = QStringLiteral("db.corp");
        s.database = QStringLiteral("velmo");
        s.port = 3307;
        s.username = QStringLiteral("velmo");
        frmConnect->SetTemplate(s);
        frmConnect->server_auto.clear();
        frmStart->auth_id = 12;
        frmStart->auth_pid = QStringLiteral("tok");
        frmStart->auth_branch = 7;
        frmStart->branch_id = -1;
        frmStart->SaveConnectionSettings();
        QCOMPARE(frmStart->branch_id, 7);
        QStringList lines;
        QVERIFY(SettingsFile::read(frmStart->store_settings, lines));
        QCOMPARE(lines, (QStringList{"server.ip=db.corp", "server.db=velmo", "server.port=3307",
                                     "server.username=velmo", "auth.id=12", "auth.pid=tok",
                                     "auth.branch=7", "branches.id=7"}));
    }

    // auth must return exactly one row for the login to succeed. Record number 0 still calls auth,
    // and the empty token shows as a double space. A number below -1 calls nothing. -1 first asks
    // auth_network with the host's network name, and the first row it returns feeds auth. Record
    // 666 makes the fixture procedure raise an error.
    void login_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("storedId");
        QTest::addColumn<QString>("storedPid");
        QTest::addColumn<int>("expectedId");
        QTest::addColumn<QStringList>("expectedCalls");
        const QString one = QStringLiteral(
            "INSERT INTO fx_auth (rec_no,pid,branch,title,info1,info2,email,isadmin,image) VALUES "
            "(12,'tok',7,'Иванов Иван','Инженер','к. 101','ivanov@corp.ru',1,NULL);");
        QTest::newRow("stored login")
            << one << 12 << "tok" << 12 << QStringList{"auth 12 tok PC-17"};
        QTest::newRow("wrong token")
            << one << 12 << "bad" << -1 << QStringList{"auth 12 bad PC-17"};
        QTest::newRow("two rows from auth fail")
            << one + one << 12 << "tok" << -1 << QStringList{"auth 12 tok PC-17"};
        QTest::newRow("record number 0 is tried")
            << QString() << 0 << "" << -1 << QStringList{"auth 0  PC-17"};
        QTest::newRow("below -1 runs nothing") << one << -2 << "tok" << -1 << QStringList{};
        QTest::newRow("failing statement")
            << one << 666 << "tok" << -1 << QStringList{"auth 666 tok PC-17"};
        // In C++ this text holds four backslashes, CORP, two backslashes and ivanov; MySQL halves
        // each escaped pair, so the stored fqn is \\CORP\ivanov and matches GetFQN.
        QTest::newRow("network account, first row wins")
            << one +
                   "INSERT INTO fx_net (fqn,rec_no,pid) VALUES ('\\\\\\\\CORP\\\\ivanov',12,'tok'),"
                   "('\\\\\\\\CORP\\\\ivanov',13,'other');"
            << -1 << "" << 12
            << QStringList{"auth_network -1 \\\\CORP\\ivanov", "auth 12 tok PC-17"};
        QTest::newRow("unknown network account")
            << one << -1 << "" << -1 << QStringList{"auth_network -1 \\\\CORP\\ivanov"};
    }
    // Each case starts from an administrator already logged in with branch 3. A failed login must
    // clear every login field except the branch. A successful one must fill the fields from the
    // row, set branch_id from the row's branch, log the user's title and show it in the personal
    // settings menu.
    void login()
    {
        QFETCH(QString, rows);
        QFETCH(int, storedId);
        QFETCH(QString, storedPid);
        QFETCH(int, expectedId);
        QFETCH(QStringList, expectedCalls);
        arrange(rows);
        TestWindows::create();
        frmConnect->SetTemplate(m_db->client());
        // An administrator was logged in before: a failed login leaves nothing of
        // him but the branch he works in.
        TMyLogin before;
        before.id = storedId;
        before.pid = storedPid;
        before.branch = 3;
        before.title = QStringLiteral("before");
        before.email = QStringLiteral("before@corp.ru");
        before.image = QImage(4, 4, QImage::Format_ARGB32);
        before.isadmin = true;
        frmStart->SetLogin(before);
        frmConnect->DoAuth(storedId, storedPid);
        TestWindows::waitForTasks();
        QCOMPARE(m_db->calls(), expectedCalls);
        QCOMPARE(frmStart->auth_id, expectedId);
        if (expectedId < 0) {
            QVERIFY(frmStart->auth_pid.isEmpty());
            QCOMPARE(frmStart->auth_branch, 3);
            QVERIFY(frmStart->auth_title.isEmpty());
            QVERIFY(frmStart->auth_email.isEmpty());
            QVERIFY(frmStart->auth_image.isNull());
            QVERIFY(!frmStart->auth_isadmin);
            QVERIFY(TfrmStart::MenuDetail(frmStart->menuPersonalSettings).isEmpty());
            return;
        }
        QCOMPARE(frmStart->auth_pid, QStringLiteral("tok"));
        QCOMPARE(frmStart->auth_title, QStringLiteral("Иванов Иван"));
        QCOMPARE(frmStart->auth_info1, QStringLiteral("Инженер"));
        QCOMPARE(frmStart->auth_info2, QStringLiteral("к. 101"));
        QCOMPARE(frmStart->auth_email, QStringLiteral("ivanov@corp.ru"));
        QCOMPARE(frmStart->auth_branch, 7);
        QCOMPARE(frmStart->branch_id, 7);
        QVERIFY(frmStart->auth_isadmin);
        QVERIFY(logHas(QStringLiteral("Пользователь: Иванов Иван")));
        QCOMPARE(TfrmStart::MenuDetail(frmStart->menuPersonalSettings),
                 QStringLiteral("Иванов Иван"));
    }

    void loginPicture()
    {
        arrange(QStringLiteral("INSERT INTO fx_auth (rec_no,pid,branch,title,isadmin,image) VALUES "
                               "(3,'t',1,'С картинкой',0,%1), (4,'t',1,'Битая',0,X'00'), "
                               "(5,'t',1,'Огромная',0,%2);")
                    .arg(sqlBytes(png(Qt::red)), sqlBytes(PictureBytes::HugePng())));
        TestWindows::create();
        frmConnect->SetTemplate(m_db->client());
        // A branch chosen before login is set here to check that a successful login does not
        // overwrite it.
        frmStart->branch_id = 9;
        frmConnect->DoAuth(3, QStringLiteral("t"));
        TestWindows::waitForTasks();
        QCOMPARE(frmStart->auth_image.pixelColor(5, 5), QColor(Qt::red));
        QCOMPARE(frmStart->branch_id, 9); // a chosen branch stays
        QVERIFY(!frmStart->auth_isadmin);

        // A picture that does not decode is no picture: the login is whole
        // without it, and nothing of the last user's picture stays.
        frmConnect->DoAuth(4, QStringLiteral("t"));
        TestWindows::waitForTasks();
        QCOMPARE(frmStart->auth_id, 4);
        QCOMPARE(frmStart->auth_title, QStringLiteral("Битая"));
        QVERIFY(logHas(QStringLiteral("Пользователь: Битая")));
        QVERIFY(frmStart->auth_image.isNull());

        // Nor is a small blob that holds a huge picture, which is not decoded.
        frmConnect->DoAuth(5, QStringLiteral("t"));
        TestWindows::waitForTasks();
        QCOMPARE(frmStart->auth_title, QStringLiteral("Огромная"));
        QVERIFY(frmStart->auth_image.isNull());
    }

    // The message raised inside the procedure must reach the log; if it does not, the whole log is
    // printed with the failure.
    void failingStatementIsLogged()
    {
        arrange(QString());
        TestWindows::create();
        frmConnect->SetTemplate(m_db->client());
        frmConnect->DoAuth(666, QStringLiteral("x"));
        TestWindows::waitForTasks();
        QVERIFY2(logHas(QStringLiteral("auth exploded")),
                 qPrintable(frmStart->log_full().join(u'\n')));
    }

    // A login that fails at start, the server refusing for a while, keeps the
    // stored branch: the chain run again loads that branch's titles, and the
    // settings saved next keep it.
    void failedLoginAtStartKeepsBranch()
    {
        // With no rows arranged, record 666 makes auth raise an error, so the login at start fails
        // while auth.branch=7 is stored.
        arrange(QString());
        writeBesideProgram({QStringLiteral("auth.id=666"), QStringLiteral("auth.pid=tok"),
                            QStringLiteral("auth.branch=7")});
        TestWindows::create();
        frmStart->show();
        // This waits for the start chain to get as far as calling auth, which happens only after
        // show().
        QTRY_VERIFY_WITH_TIMEOUT(m_db->calls().contains(QStringLiteral("auth 666 tok PC-17")),
                                 5000);
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(frmStart->auth_id, -1);
        QCOMPARE(frmStart->auth_branch, 7);
        // No titles came back, so the chain run again asks for them again.
        frmConnect->TimerStart->start();
        // Two branches_select calls with 7 are expected: one from the first run of the chain and
        // one from the run started here, both using the kept branch.
        QTRY_COMPARE_WITH_TIMEOUT(m_db->calls().filter(QStringLiteral("branches_select")),
                                  (QStringList{"branches_select 7", "branches_select 7"}), 5000);
        QVERIFY(TestWindows::waitForTasks());
        frmStart->SaveConnectionSettings();
        QStringList lines;
        QVERIFY(SettingsFile::read(frmStart->store_settings, lines));
        QCOMPARE(NameValueList(lines).value(QStringLiteral("auth.branch")), QStringLiteral("7"));
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("kindComma");
        QTest::addColumn<QList<int>>("checked");
        // Kinds 0, 1, 10, 11, 110 in that order; 1 and 11 are shown by default.
        QTest::newRow("stored filter") << "1,10,"
                                       << "1,10," << QList<int>{0, 1, 1, 0, 0};
        // The result follows the list's order and not the stored text, so "10,1," becomes "1,10,".
        QTest::newRow("stored order does not matter") << "10,1,"
                                                      << "1,10," << QList<int>{0, 1, 1, 0, 0};
        // Blanks around numbers are tolerated and 7, which is no known kind, is dropped, leaving
        // only 110.
        QTest::newRow("unknown number ignored") << " 110,7, "
                                                << "110," << QList<int>{0, 0, 0, 0, 1};
        // With nothing stored, the kinds marked isshow=1 (1 and 11) are ticked.
        QTest::newRow("nothing stored: default kinds") << ""
                                                       << "1,11," << QList<int>{0, 1, 0, 1, 0};
    }
    void kinds()
    {
        QFETCH(QString, stored);
        QFETCH(QString, kindComma);
        QFETCH(QList<int>, checked);
        arrange(
            QStringLiteral("INSERT INTO fx_kinds (rec_no,name,isshow,iscommunicate,image) VALUES "
                           "(0,'Ноль',0,0,NULL),(1,'Сотрудник',1,1,%1),(10,'Принтер',0,0,%2),"
                           "(11,'Отдел',1,0,%3),(110,'Склад',0,0,X'');")
                .arg(sqlBytes(png(Qt::blue)), sqlBytes(pbm(20)), sqlBytes(pbm(21))));
        TestWindows::create();
        frmConnect->SetTemplate(m_db->client());
        frmStart->Settings.setValue(QStringLiteral("start.kinds"), stored);
        frmConnect->UpdateKinds();
        TestWindows::waitForTasks();
        QCOMPARE(frmConnect->KindComma, kindComma);
        QCOMPARE(int(frmConnect->ListOfKind.size()), 5);
        QList<int> ticks;
        for (const auto &kind : frmConnect->ListOfKind)
            ticks << kind->ischecked;
        QCOMPARE(ticks, checked);
        QVERIFY(logHas(QStringLiteral("Типы загружены")));
        QVERIFY(frmStart->TimerStart->isActive()); // the list reloads with the new filter

        // Icons: a real picture, 20 bytes are no icon, 21 bytes are handed to the loader.
        TMyKind *kind = nullptr;
        QVERIFY(frmConnect->KindByID(1, kind));
        QCOMPARE(kind->bitmap.pixelColor(1, 1), QColor(Qt::blue));
        QVERIFY(frmConnect->KindByID(10, kind));
        QVERIFY(kind->bitmap.isNull());
        QVERIFY(frmConnect->KindByID(11, kind));
        QCOMPARE(kind->bitmap.size(), QSize(1, 1));
        // An unknown id returns false, and the pointer still refers to the last kind found.
        QVERIFY(!frmConnect->KindByID(5, kind));
        QCOMPARE(kind->id, 11); // left untouched
    }

    void kindFilterStored()
    {
        arrange(QStringLiteral("INSERT INTO fx_kinds (rec_no,name,isshow,iscommunicate) VALUES "
                               "(3,'Первый',1,0),(4,'Другой',0,0),(3,'Второй',1,0);"));
        TestWindows::create();
        frmConnect->SetTemplate(m_db->client());
        frmConnect->UpdateKinds();
        TestWindows::waitForTasks();
        // The same record number twice: listed twice, and the later kind is found.
        QCOMPARE(frmConnect->KindComma, QStringLiteral("3,3,"));
        TMyKind *kind = nullptr;
        QVERIFY(frmConnect->KindByID(3, kind));
        QCOMPARE(kind->title, QStringLiteral("Второй"));

        for (const auto &k : frmConnect->ListOfKind)
            k->ischecked = k->id == 4 ? 1 : 0;
        // SetKindComma rebuilds the text from the ticks, saves it as start.kinds and returns it;
        // the settings file then holds only that key.
        QCOMPARE(frmConnect->SetKindComma(), QStringLiteral("4,"));
        QStringList lines;
        QVERIFY(SettingsFile::read(frmStart->store_settings, lines));
        QCOMPARE(lines, QStringList{"start.kinds=4,"});

        // Unticking every kind removes the key; the next load goes back to the defaults.
        for (const auto &k : frmConnect->ListOfKind)
            k->ischecked = 0;
        QCOMPARE(frmConnect->SetKindComma(), QString());
        QVERIFY(SettingsFile::read(frmStart->store_settings, lines));
        QVERIFY(lines.isEmpty());
        frmConnect->UpdateKinds();
        TestWindows::waitForTasks();
        // With the key removed, the load goes back to the isshow defaults, which gives both rows
        // numbered 3 again.
        QCOMPARE(frmConnect->KindComma, QStringLiteral("3,3,"));
    }

    // A failed load is no empty list of kinds: the cache and the filter built
    // from it stay as they were, the load is not logged as done, and those
    // who wait for it learn that it failed and why.
    void failedKindsLoad()
    {
        arrange(QStringLiteral("INSERT INTO fx_kinds (rec_no,name,isshow,iscommunicate) VALUES "
                               "(3,'Первый',1,0),(4,'Другой',0,0);"));
        TestWindows::create();
        frmConnect->SetTemplate(m_db->client());
        frmStart->Settings.setValue(QStringLiteral("start.kinds"), QStringLiteral("4,"));
        frmConnect->UpdateKinds();
        TestWindows::waitForTasks();
        // The first load succeeds with the stored "4,", which gives a known cache and filter to
        // compare against after the failed load.
        QCOMPARE(frmConnect->KindComma, QStringLiteral("4,"));

        // The spy is made after the first load, so it counts only the failing load's signal.
        QSignalSpy loads(frmConnect, &TfrmConnect::KindsLoaded);
        db::ConnectionSettings s = m_db->client();
        // A database name that does not exist makes the kinds load fail at the server.
        s.database = m_db->name() + QStringLiteral("_missing");
        frmConnect->SetTemplate(s);
        frmConnect->UpdateKinds();
        TestWindows::waitForTasks();
        QCOMPARE(int(frmConnect->ListOfKind.size()), 2);
        QCOMPARE(frmConnect->KindComma, QStringLiteral("4,"));
        QCOMPARE(loads.size(), 1);
        // The signal carries false and a Russian message for the missing database, instead of an
        // empty list.
        QCOMPARE(loads.first().at(0).toBool(), false);
        QCOMPARE(loads.first().at(1).toString(),
                 QStringLiteral("Нет такой базы данных или доступа к ней"));
        // The server's message is logged; "Типы загружены" only for the first load.
        const QStringList log = frmStart->log_full();
        QCOMPARE(log.filter(QStringLiteral("Типы загружены")).size(), 1);
        // The last log line is the server's message, which names the missing database.
        QVERIFY(log.last().contains(s.database));
    }

    // Started while nothing answers at the server's address: the list's line
    // and "Входящие" say so in Russian, the log keeps the client library's words.
    void serverAwayIsToldInRussian()
    {
        db::ConnectionSettings away = m_db->client();
        // A local port with nothing listening makes the connection fail at once rather than time
        // out.
        away.port = LocalPorts::closed();
        QVERIFY(m_windows->writeProgramSettings(away));
        TestWindows::create();
        frmStart->show();
        const QString told = QStringLiteral("Ошибка. Нет связи с сервером");
        QTRY_VERIFY_WITH_TIMEOUT(frmStart->ListMessage->isVisible(), 10000);
        QCOMPARE(frmStart->ListMessage->text(), told);
        QTRY_COMPARE_WITH_TIMEOUT(TfrmStart::MenuDetail(frmStart->menuMessages), told, 10000);
        // The client library's own English wording is kept in the log next to the Russian text
        // shown to the user.
        QVERIFY(!TestWindows::logLines(QStringLiteral("Can't connect to server")).isEmpty());
    }

    void branchTitles()
    {
        // The titles include a duplicate 5, an empty title and a title containing '='.
        arrange(QStringLiteral("INSERT INTO fx_branches (rec_no,title) VALUES "
                               "(5,'Отдел = продаж'),(6,''),(5,'Дубль'),(8,'Склад');"));
        TestWindows::create();
        frmConnect->SetTemplate(m_db->client());
        frmStart->auth_branch = 5;
        frmConnect->BranchlistUpdate();
        TestWindows::waitForTasks();
        QCOMPARE(m_db->calls(), QStringList{"branches_select 5"});
        // Lines are "id=title" in server order, with duplicates kept. A lookup takes the first
        // line and splits at its first '=', so "5" gives "Отдел = продаж", while "6" (empty title)
        // and "7" (absent) both give an empty string.
        QCOMPARE(frmStart->branches_list.lines(),
                 (QStringList{"5=Отдел = продаж", "6=", "5=Дубль", "8=Склад"}));
        QCOMPARE(frmStart->branches_list.value(QStringLiteral("5")),
                 QStringLiteral("Отдел = продаж"));
        QCOMPARE(frmStart->branches_list.value(QStringLiteral("6")), QString());
        QCOMPARE(frmStart->branches_list.value(QStringLiteral("7")), QString());
        QVERIFY(logHas(QStringLiteral("Подразделы загружены")));

        // Without a usable connection nothing is started.
        frmConnect->SetTemplate(db::ConnectionSettings{});
        const qsizetype before = frmStart->tasks.size();
        frmConnect->BranchlistUpdate();
        QCOMPARE(frmStart->tasks.size(), before);
    }

    // By the time a sixth task is started, the five finished ones no longer count, so the list
    // holds only the new one.
    void finishedTasksAreDropped()
    {
        TestWindows::create();
        for (int i = 0; i < 5; ++i)
            BackgroundTask::start([] {});
        TestWindows::waitForTasks();
        BackgroundTask::start([] {});
        QCOMPARE(frmStart->tasks.size(), 1);
    }

    void logLinesCarryTheirTime()
    {
        TestWindows::create();
        const qsizetype before = frmStart->log_full().size();
        // An empty message adds no line.
        frmStart->AddLog(QString());
        QCOMPARE(frmStart->log_full().size(), before);
        frmStart->AddLog(QStringLiteral("line 1"));
        // Each line starts with hours, minutes, seconds and one to three digits of milliseconds,
        // then ": " and the text.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{1,3}: line 1$"))
                    .match(frmStart->log_full().last())
                    .hasMatch());
    }
};

// Runs with a full GUI application, because these tests create and show windows.
QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
