// The kinds of directory entries as the program reads them: names, whether
// the list shows them and whether one can talk to them, and their pictures.
// Read as the client's own account from a real server loaded from
// server/*.sql, seeded with the same small directory as the other tests of the
// procedures (SeedDirectory.h).

#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include <QTest>

using namespace ServerCall;
using namespace SeedDirectory;

class tst_KindCalls : public QObject, private ServerFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    void init() { QVERIFY(arrange(QString::fromUtf8(kSeed))); }

    void kindsList()
    {
        const Result r = run(QStringLiteral("CALL kinds_list;"));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.join({"rec_no", "name", "isshow", "iscommunicate"}),
                 QStringLiteral("1:Сотрудник:1:1|2:Помещение:1:0|3:Оборудование:0:0|4:Архив:0:0"));
        QCOMPARE(r.at(0, "image").asBytes(), QByteArray("icon-person-bytes-0123456789"));
        QVERIFY(r.at(1, "image").asBytes().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_KindCalls)
#include "tst_kindcalls.moc"
