/*
 * Tests of the contact export: a small list of TMyItem entries is exported with the file or the
 * clipboard separator, and the tests check the exact bytes, the clipboard form, the empty case,
 * the one-line copy text, and that ContactImport reads the export back field for field. init
 * rebuilds the list before each test. The entry helper keeps every item alive in m_owned, while
 * m_entries holds the pointers in the order the export walks them.
 */
#include "directory/contacts/ContactExport.h"
#include "directory/contacts/ContactImport.h"
#include "directory/list/TMyItem.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace ContactExport;

class tst_ContactExport : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<TMyItem>> m_owned;
    QList<TMyItem *> m_entries;
    // The branch column is filled from these names; the second name holds a semicolon and quote
    // marks, so the file form must quote it and double its marks.
    NameValueList m_branches{QStringList{"1=Бухгалтерия", "2=Склад; цех \"Север\""}};

    // Each call adds the new item at the end of m_entries, so the order of calls is the list order
    // that the export and the read-back compare against.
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
        // The header has tag -1 and item 7 is hidden; neither gets a line in the expected output.
        // Item 8's branch 99 has no name, so its branch field is empty.
        entry(-1, 0, 1, QString())->TagString = QStringLiteral("Бухгалтерия");
        entry(5, 1, 1, QStringLiteral("Анна Смирнова"), QStringLiteral("Бухгалтер"),
              QStringLiteral("101"), QStringLiteral("anna@corp.ru"),
              QStringLiteral("\\\\CORP\\anna"));
        entry(6, 2, 2, QStringLiteral("Принтер; 2 этаж"), QStringLiteral("HP \"LaserJet\""),
              QStringLiteral("строка 1\nстрока 2"));
        entry(7, 1, 1, QStringLiteral("Скрытый"))->SetVisible(false);
        entry(8, 3, 99, QStringLiteral("Без отдела"), QStringLiteral("a\tb"));
    }

    void fileBytesOfASmallList()
    {
        // Each line holds kind, branch name, title, info1, info2, email and fqn, followed by one
        // more separator. A field is quoted when it holds the separator, a quote mark, a line
        // break or a TAB, and its inner marks are doubled; the backslashes of the fqn stay as they
        // are.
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
        // Four: one for each of the three entry lines, plus the break inside the quoted "строка
        // 1\nстрока 2".
        QCOMPARE(text.count(u'\n'), 4); // three entries, one line break inside quotes
        QVERIFY(text.startsWith(QStringLiteral(
            "1\tБухгалтерия\tАнна Смирнова\tБухгалтер\t101\tanna@corp.ru\t\\\\CORP\\anna\t\n")));
        QVERIFY(text.endsWith(QStringLiteral("3\t\tБез отдела\t\"a\tb\"\t\t\t\t\n")));
    }

    void emptyList()
    {
        // An empty list still gets the UTF-8 byte order mark in the file form, but nothing at all
        // on the clipboard.
        QCOMPARE(FileBytes(ExportText({}, m_branches, kFileSeparator)), QByteArray("\xEF\xBB\xBF"));
        QCOMPARE(ExportText({}, m_branches, kClipboardSeparator), QString());
    }

    // What the export writes, the import reads back field for field, whichever
    // separators, marks and line breaks the fields hold (one entry with seven
    // commas has as many as separators), with the branch column naming the
    // entry's branch.
    void exportReadBackByTheImport_data()
    {
        QTest::addColumn<QStringList>("fields"); // title, info1, info2, email, fqn
        QTest::newRow("the small list") << QStringList();
        QTest::newRow("commas everywhere")
            << QStringList{"Иванов, Иван, Ильич", "г. Москва, ул. Ленина, 1", "к. 1,2",
                           "a,b@corp.ru", "\\\\D,X\\u"};
        QTest::newRow("semicolons and commas")
            << QStringList{"ООО; склад, цех", ";", ",", ";,;", ""};
        QTest::newRow("quotes") << QStringList{"\"Ромашка\" ООО", "\"", "\"\"", "a\"b", "\";\""};
        QTest::newRow("TABs and line breaks")
            << QStringList{"a\tb", "строка 1\nстрока 2", "x\r\ny", "\t", "\n"};
        QTest::newRow("blanks and an empty title")
            << QStringList{"", " начало", "конец ", " ", "  ,  "};
    }
    void exportReadBackByTheImport()
    {
        QFETCH(QStringList, fields);
        // An empty row keeps the small list from init; any other row replaces it with one entry of
        // kind 4 in branch 1.
        if (!fields.isEmpty()) {
            m_entries.clear();
            entry(11, 4, 1, fields[0], fields[1], fields[2], fields[3], fields[4]);
        }
        QList<TMyItem *> shown;
        // The same filter the export applies (visible, tag not negative), so rows[r] lines up with
        // shown[r].
        for (TMyItem *e : std::as_const(m_entries))
            if (e->Visible() && e->Tag >= 0)
                shown << e;
        ContactImport::RoleColumns roles;
        for (int col = 0; col < ContactImport::kRoleCount; ++col)
            roles.assign(ContactImport::Role(col), col); // the export's field order
        for (const QChar separator : {kFileSeparator, kClipboardSeparator}) {
            const QString exported = ExportText(m_entries, m_branches, separator);
            // The file form is read back from its bytes, so DecodeTableText has to handle the
            // leading byte order mark.
            const QString text = separator == kFileSeparator
                                     ? ContactImport::DecodeTableText(FileBytes(exported))
                                     : exported;
            const QChar detected = ContactImport::DetectSeparator(text);
            QCOMPARE(detected, separator);
            const QList<QStringList> rows = ContactImport::SplitTable(text, detected);
            QCOMPARE(rows.size(), shown.size());
            for (int r = 0; r < rows.size(); ++r) {
                const TMyItem *e = shown[r];
                QCOMPARE(rows[r], (QStringList{QString::number(e->kind),
                                               m_branches.value(QString::number(e->branch)),
                                               e->title, e->info1, e->info2, e->email, e->fqn}));
                const auto item = ContactImport::ItemOfRow(rows[r], roles, 42, m_branches);
                // A title that is blank once trimmed gives no item, as in the row with an empty
                // title. Branch 99 was exported with an empty name, so the import falls back to
                // the default branch passed, 42.
                QCOMPARE(item.has_value(), !e->title.trimmed().isEmpty());
                if (item)
                    QCOMPARE(item->branch, e->branch == 99 ? 42 : e->branch);
            }
        }
    }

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
        // Taking the first row: "A" with info1 "  B \t" and an empty info2 gives "A, B". info1 and
        // info2 are trimmed and left out when blank, and the title keeps its blanks.
        QCOMPARE(CopyText(title, info1, info2), text);
    }
};

// The tests create no widgets, so they run without an application object.
QTEST_APPLESS_MAIN(tst_ContactExport)
#include "tst_contactexport.moc"
