/*
 * Tests the export of a contact list to table text: the bytes written to a file, the tab-separated
 * clipboard form, a round trip through the import's decoder, splitter and row reader, and the
 * one-line copy of a single entry. Each test builds its entries through entry(), which keeps them
 * in list order with the ownership held by m_owned. init() rebuilds the same five entries before
 * every test, so each test can rely on a header, a hidden item and an item whose branch is missing
 * from m_branches.
 */
#include "ContactExport.h"
#include "ContactImport.h"
#include "TMyItem.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace ContactExport;

class tst_ContactExport : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<TMyItem>> m_owned;
    // Raw pointers in list order, the form ExportText takes; they point into m_owned and are valid
    // only until init() clears it.
    QList<TMyItem *> m_entries;
    // Branch 2's name holds a separator and quotes, so its export column must be quoted, with the
    // inner quotes doubled.
    NameValueList m_branches{QStringList{"1=Бухгалтерия", "2=Склад; цех \"Север\""}};

    // Creates an entry, appends it to both lists and returns it, so a caller can set a further
    // field such as TagString or visibility in the same statement.
    TMyItem *entry(qint64 tag, int kind, int branch, const QString &title,
                   const QString &info1 = {}, const QString &info2 = {}, const QString &email = {},
                   const QString &fqn = {})
    {
        auto item = std::make_unique<TMyItem>();
        item->Tag = tag;
        item->kind = kind;
        item->branch = branch;
        item->title = title;
        item->info1 = info1;
        item->info2 = info2;
        item->email = email;
        item->fqn = fqn;
        m_entries << item.get();
        m_owned.push_back(std::move(item));
        return m_entries.last();
    }

private Q_SLOTS:
    void init()
    {
        // A small list: a header, three items (one hidden) in list order.
        m_owned.clear();
        m_entries.clear();
        // A header row, marked by Tag -1 with its name in TagString; the expected outputs have no
        // line for it.
        entry(-1, 0, 1, QString())->TagString = QStringLiteral("Бухгалтерия");
        entry(5, 1, 1, QStringLiteral("Анна Смирнова"), QStringLiteral("Бухгалтер"),
              QStringLiteral("101"), QStringLiteral("anna@corp.ru"),
              QStringLiteral("\\\\CORP\\anna"));
        // Title, info1 and info2 each need quoting: a separator, inner quotes and a line break.
        entry(6, 2, 2, QStringLiteral("Принтер; 2 этаж"), QStringLiteral("HP \"LaserJet\""),
              QStringLiteral("строка 1\nстрока 2"));
        // Hidden, so the export leaves it out; the three output rows come from entries 1, 2 and 4.
        entry(7, 1, 1, QStringLiteral("Скрытый"))->SetVisible(false);
        // Branch 99 has no name in m_branches, so its branch column is empty. On import, the
        // default branch passed to ItemOfRow takes its place.
        entry(8, 3, 99, QStringLiteral("Без отдела"), QStringLiteral("a\tb"));
    }

    void fileBytesOfASmallList()
    {
        // The expected bytes start with the UTF-8 byte order mark, then one line per shown entry:
        // kind, branch name, title, info1, info2, email and fqn, each followed by the separator,
        // so every line ends with one.
        const QByteArray bytes = FileBytes(ExportText(m_entries, m_branches, kFileSeparator));
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "1;Бухгалтерия;Анна Смирнова;Бухгалтер;101;anna@corp.ru;\\\\CORP\\anna;\n"
            "2;\"Склад; цех \"\"Север\"\"\";\"Принтер; 2 этаж\";\"HP \"\"LaserJet\"\"\";"
            "\"строка 1\nстрока 2\";;;\n"
            "3;;Без отдела;\"a\tb\";;;;\n";
        QCOMPARE(bytes, expected);
    }

    void clipboardFormOfASmallList()
    {
        const QString text = ExportText(m_entries, m_branches, kClipboardSeparator);
        // There are three line ends plus the line break inside the quoted info2 of the printer
        // row.
        QCOMPARE(text.count(u'\n'), 4); // three entries, one line break inside quotes
        QVERIFY(text.startsWith(QStringLiteral(
            "1\tБухгалтерия\tАнна Смирнова\tБухгалтер\t101\tanna@corp.ru\t\\\\CORP\\anna\t\n")));
        // Under the tab separator, the field holding a tab is quoted, while fields holding ';' are
        // not forced into quotes.
        QVERIFY(text.endsWith(QStringLiteral("3\t\tБез отдела\t\"a\tb\"\t\t\t\t\n")));
    }

    void emptyList()
    {
        // An empty list still gives the byte order mark in the file form, but an empty string for
        // the clipboard.
        QCOMPARE(FileBytes(ExportText({}, m_branches, kFileSeparator)), QByteArray("\xEF\xBB\xBF"));
        QCOMPARE(ExportText({}, m_branches, kClipboardSeparator), QString());
    }

    // What the export writes, the import reads back field for field, with the
    // branch column naming the entry's branch.
    void exportReadBackByTheImport()
    {
        const QByteArray bytes = FileBytes(ExportText(m_entries, m_branches, kFileSeparator));
        const QString text = ContactImport::DecodeTableText(bytes);
        const QChar sep = ContactImport::DetectSeparator(text);
        QCOMPARE(sep, QChar(u';'));
        const QList<QStringList> rows = ContactImport::SplitTable(text, sep);
        // Three data rows come back: the header and the hidden entry never reached the text.
        QCOMPARE(rows.size(), 3);
        ContactImport::RoleColumns roles;
        for (int col = 0; col < ContactImport::kRoleCount; ++col)
            roles.assign(ContactImport::Role(col), col); // the export's field order
        const QList<TMyItem *> shown{m_entries[1], m_entries[2], m_entries[4]};
        for (int r = 0; r < rows.size(); ++r) {
            // Seven fields per row: the trailing separator adds no empty eighth field.
            QCOMPARE(rows[r].size(), 7);
            const auto item = ContactImport::ItemOfRow(rows[r], roles, 42, m_branches);
            QVERIFY(item);
            const TMyItem *e = shown[r];
            QCOMPARE(item->kind, e->kind);
            // The entry with unknown branch 99 was written with an empty branch column, so the
            // import falls back to the default 42.
            QCOMPARE(item->branch, e->branch == 99 ? 42 : e->branch);
            QCOMPARE(item->title, e->title);
            QCOMPARE(item->info1, e->info1);
            QCOMPARE(item->info2, e->info2);
            QCOMPARE(item->email, e->email);
            QCOMPARE(item->fqn, e->fqn);
        }
    }

    // CopyText trims info1 and info2, skips those that are then empty and joins the rest to the
    // title with ", ". The title is kept exactly as given.
    void copyText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("info1");
        QTest::addColumn<QString>("info2");
        QTest::addColumn<QString>("text");
        QTest::newRow("info1 in blanks, info2 empty") << "A"
                                                      << "  B \t"
                                                      << ""
                                                      << "A, B";
        QTest::newRow("both lines") << "Анна"
                                    << "Бухгалтер"
                                    << " 101"
                                    << "Анна, Бухгалтер, 101";
        QTest::newRow("info1 blank, info2 set") << "A"
                                                << " "
                                                << "C"
                                                << "A, C";
        QTest::newRow("title keeps its blanks") << " A  "
                                                << ""
                                                << ""
                                                << " A  ";
        QTest::newRow("nothing but an empty title") << ""
                                                    << ""
                                                    << ""
                                                    << "";
    }
    void copyText()
    {
        QFETCH(QString, title);
        QFETCH(QString, info1);
        QFETCH(QString, info2);
        QFETCH(QString, text);
        QCOMPARE(CopyText(title, info1, info2), text);
    }
};

// No QApplication is created; the functions under test need no event loop or widgets.
QTEST_APPLESS_MAIN(tst_ContactExport)
#include "tst_contactexport.moc"
