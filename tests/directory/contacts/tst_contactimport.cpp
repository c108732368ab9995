/*
 * Tests the contact-import helpers without any window. Bytes are decoded to text, a separator is
 * chosen from that text, and the text is split into rows of fields; a row of cells then becomes an
 * item through a map from roles to columns. tables() runs DecodeTableText, DetectSeparator and
 * SplitTable in that order, so each data row checks all three steps together. rowToItem() always
 * puts Title in column 2 and can give the other roles their own columns. It then checks ItemOfRow
 * against branchTitles(), with 7 as the current branch.
 */
#include "directory/contacts/ContactImport.h"

#include <QStringEncoder>
#include <QTest>

using namespace ContactImport;

namespace {

// The byte-order mark goes in front of the text in the chosen encoding. This lets the decoder be
// tested on marked UTF-8 and on marked UTF-16 in both byte orders.
QByteArray encoded(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// The branch-title list as the server fills it: record number = title.
NameValueList branchTitles()
{
    // Record 11 has the title "12", and records 10 and 13 share a title. rowToItem uses this to
    // check two things: a cell that matches a record number beats a title that looks the same, and
    // a title held twice resolves to the first record, 10.
    return NameValueList({QStringLiteral("10=Бухгалтерия"), QStringLiteral("11=12"),
                          QStringLiteral("12=Склад"), QStringLiteral("13=Бухгалтерия")});
}

} // namespace

class tst_ContactImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A table from its bytes to its rows: encoding, separator and fields.
    void tables_data()
    {
        // The separator is compared as a one-character string against what DetectSeparator returns
        // for the decoded text.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QList<QStringList>>("rows");
        using Rows = QList<QStringList>;
        QTest::newRow("TAB table")
            << QByteArray("a\tb\tc\n1\t2\t3\n") << "\t" << Rows{{"a", "b", "c"}, {"1", "2", "3"}};
        // This row and the next two fix the tie order. A tie between TAB and ';' goes to ';'. A
        // three-way tie, or no separator at all, goes to ','.
        QTest::newRow("3 TAB, 3 ';', 1 ',': the tie goes to ';'")
            << QByteArray("a\tb\tc\td;e;f;g,h") << ";" << Rows{{"a\tb\tc\td", "e", "f", "g,h"}};
        QTest::newRow("equal counts of all three: ','")
            << QByteArray("a\tb;c,d") << "," << Rows{{"a\tb;c", "d"}};
        QTest::newRow("no separator at all: ',', one field per line")
            << QByteArray("Иванов\nПетров") << "," << Rows{{"Иванов"}, {"Петров"}};
        QTest::newRow("',' wins by count")
            << QByteArray("a,b,c;d") << "," << Rows{{"a", "b", "c;d"}};
        // Only a separator at the very end of a line is dropped. "a;b;" gives two fields, but
        // "c;;" still gives "c" and one empty field.
        QTest::newRow("a separator ends the line: nothing after it")
            << QByteArray("a;b;\nc;;") << ";" << Rows{{"a", "b"}, {"c", ""}};
        QTest::newRow("a separator starts the line: empty first field")
            << QByteArray(";a\n;b") << ";" << Rows{{"", "a"}, {"", "b"}};
        QTest::newRow("empty first TAB field keeps its column")
            << QByteArray("\tПетров\t101\nИванов\t\t102") << "\t"
            << Rows{{"", "Петров", "101"}, {"Иванов", "", "102"}};
        QTest::newRow("blanks around fields are kept")
            << QByteArray(" a ; b ;c") << ";" << Rows{{" a ", " b ", "c"}};
        // Inside quotes, a doubled mark stands for one literal mark, and the enclosing marks are
        // removed.
        QTest::newRow("doubled quotation mark inside quotes is one mark")
            << QByteArray("\"x\"\"y\";z;w") << ";" << Rows{{"x\"y", "z", "w"}};
        QTest::newRow("separator inside quotes does not split")
            << QByteArray("\"a;b\";c;d") << ";" << Rows{{"a;b", "c", "d"}};
        QTest::newRow("line break inside quotes does not split")
            << QByteArray("\"Иванов\nИван\";1\r\n2;3") << ";"
            << Rows{{"Иванов\nИван", "1"}, {"2", "3"}};
        QTest::newRow("empty quoted field last") << QByteArray("a;\"\"") << ";" << Rows{{"a", ""}};
        QTest::newRow("quotation mark inside a field is plain text")
            << QByteArray("ООО \"Ромашка\";1;2") << ";" << Rows{{"ООО \"Ромашка\"", "1", "2"}};
        // An opening mark that is never closed falls back to plain text. The line break after "e"
        // therefore still ends the row.
        QTest::newRow("a mark never closed is plain text")
            << QByteArray("\"abc;d;e\nf;g") << ";" << Rows{{"\"abc", "d", "e"}, {"f", "g"}};
        // A mark that does not close a field properly (something other than the
        // separator, a line break or the end follows it) is plain text and keeps
        // to its line; well-formed quoting still holds on the same text.
        QTest::newRow("stray marks keep to their lines")
            << QByteArray("\"Ромашка ООО;1;2\nИванов;3;4\nСидоров;5;6\nПетров \"Дом\";7;8\n"
                          "\"Ромашка\" ООО;1\n\"a;b\";c\n\"Бухгалтер\nпо зарплате\";9\n")
            << ";"
            << Rows{{"\"Ромашка ООО", "1", "2"},    {"Иванов", "3", "4"},     {"Сидоров", "5", "6"},
                    {"Петров \"Дом\"", "7", "8"},   {"\"Ромашка\" ООО", "1"}, {"a;b", "c"},
                    {"Бухгалтер\nпо зарплате", "9"}};
        // Only separators outside quotes are counted. Each line has exactly one ';' outside
        // quotes, while the quoted fields hold three ',' and one TAB, so ';' still wins.
        QTest::newRow("separators inside quotes are not counted")
            << QByteArray("\"Иванов, Иван, Ильич\";\"a,b\"\n\"Петров\tП.\";x\n") << ";"
            << Rows{{"Иванов, Иван, Ильич", "a,b"}, {"Петров\tП.", "x"}};
        // An empty line gives an empty list, not a list holding one empty field. The line break
        // after the last row adds no further row.
        QTest::newRow("empty line is a row without fields")
            << QByteArray("a;b\n\nc;d\n") << ";" << Rows{{"a", "b"}, {}, {"c", "d"}};
        // A lone CR ends a row as LF does. CR LF counts as one break, so no empty row appears
        // between them.
        QTest::newRow("CR LF and CR line breaks")
            << QByteArray("a;b\r\nc;d\re;f\r\n") << ";" << Rows{{"a", "b"}, {"c", "d"}, {"e", "f"}};
        // Empty input gives no rows, and the separator falls back to ','.
        QTest::newRow("empty text") << QByteArray() << "," << Rows{};
        // The same text is encoded four ways below, so only DecodeTableText is tested differently
        // across those rows; separator and split must come out the same.
        const QString cyr = QStringLiteral("Тип;Имя;Почта\n1;Ёлкина Алёна;a@corp.ru\n");
        const Rows cyrRows{{"Тип", "Имя", "Почта"}, {"1", "Ёлкина Алёна", "a@corp.ru"}};
        QTest::newRow("UTF-8 with byte-order mark")
            << encoded(cyr, QStringConverter::Utf8) << ";" << cyrRows;
        QTest::newRow("UTF-8 without byte-order mark") << cyr.toUtf8() << ";" << cyrRows;
        QTest::newRow("UTF-16 little-endian with byte-order mark")
            << encoded(cyr, QStringConverter::Utf16LE) << ";" << cyrRows;
        QTest::newRow("UTF-16 big-endian with byte-order mark")
            << encoded(cyr, QStringConverter::Utf16BE) << ";" << cyrRows;
        // As a spreadsheet on a Russian Windows desktop saves it: no mark, and
        // bytes that are no UTF-8.
        QTest::newRow("Windows-1251 without byte-order mark")
            << QByteArray("\xD4\xE0\xEC\xE8\xEB\xE8\xFF;\xC8\xEC\xFF\n"
                          "\xA8\xEB\xEA\xE8\xED\xE0;\xC0\xEB\xB8\xED\xE0\n"
                          "\xD9\xF3\xEA\xE8\xED;\xDE\xF0\xE8\xE9\n")
            << ";" << Rows{{"Фамилия", "Имя"}, {"Ёлкина", "Алёна"}, {"Щукин", "Юрий"}};
    }
    void tables()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, separator);
        QFETCH(QList<QStringList>, rows);
        // Detection works on decoded text, so decoding has to come first; any byte-order mark must
        // not reach the first field.
        const QString text = DecodeTableText(bytes);
        const QChar sep = DetectSeparator(text);
        QCOMPARE(QString(sep), separator);
        QCOMPARE(SplitTable(text, sep), rows);
    }

    // The order and captions checked here are the ones the column menu of the import window shows
    // in tst_ImportTable.
    void roleMenuOrderAndCaptions()
    {
        QStringList captions;
        for (Role role : RoleMenuOrder())
            captions << RoleCaption(role);
        QCOMPARE(captions, (QStringList{"Наименование", "Слева информация", "Справа информация",
                                        "EMail", "Структура", "Тип", "FQN"}));
    }

    // One row of cells with the columns of a table holding
    // kind, branch, title, info1, info2, e-mail, fqn in columns 0 to 6.
    void rowToItem_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<bool>("allRoles");
        QTest::addColumn<bool>("added");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("branch");
        QTest::addColumn<QString>("title");
        // Blanks are kept around title and info values because ItemOfRow must pass them through
        // unchanged. Only the check for an empty title looks through blanks.
        const QStringList full{"2", "12", " Петров ", " слева", "справа ", "p@corp.ru", "\\\\D\\p"};
        QTest::newRow("every column assigned") << full << true << true << 2 << 12 << " Петров ";
        // With only Title assigned, kind falls back to 4 and branch to the current branch 7. The
        // info, e-mail and fqn fields stay empty.
        QTest::newRow("only the title assigned: kind 4, current branch")
            << full << false << true << 4 << 7 << " Петров ";
        // Copies the full row and replaces one cell, so each row below varies a single column.
        auto with = [&full](int col, const QString &value) {
            QStringList cells = full;
            cells[col] = value;
            return cells;
        };
        // A title of only blanks, or an empty title, gives no item. The remaining expected values
        // are not compared, because the test returns when no item is expected.
        QTest::newRow("title of blanks: skipped")
            << with(2, " \t ") << true << false << 0 << 0 << "";
        QTest::newRow("empty title: skipped") << with(2, "") << true << false << 0 << 0 << "";
        // A kind cell that is not a number, or is empty, gives 4. The " 7" row shows a leading
        // blank still parses as the number 7.
        QTest::newRow("kind a word: 4")
            << with(0, "Сотрудник") << true << true << 4 << 12 << " Петров ";
        QTest::newRow("kind empty: 4") << with(0, "") << true << true << 4 << 12 << " Петров ";
        QTest::newRow("kind with a leading blank")
            << with(0, " 7") << true << true << 7 << 12 << " Петров ";
        // The branch cell is tried as a record number and then as an exact title. "Склад" is
        // record 12; "Бухгалтерия" is held by records 10 and 13 and gives 10.
        QTest::newRow("branch by title")
            << with(1, "Склад") << true << true << 2 << 12 << " Петров ";
        QTest::newRow("branch title twice: the first")
            << with(1, "Бухгалтерия") << true << true << 2 << 10 << " Петров ";
        QTest::newRow("record number wins over a title that looks like one")
            << with(1, "12") << true << true << 2 << 12 << " Петров ";
        // An unknown number, a title that differs in case or by a trailing blank, and an empty
        // cell all fall back to the current branch 7.
        QTest::newRow("unknown number: current branch")
            << with(1, "99") << true << true << 2 << 7 << " Петров ";
        QTest::newRow("title not exact: current branch")
            << with(1, "склад ") << true << true << 2 << 7 << " Петров ";
        QTest::newRow("empty branch cell: current branch")
            << with(1, "") << true << true << 2 << 7 << " Петров ";
        // The row ends at column 2. The missing cells read as empty, so the empty branch gives 7
        // and the info, e-mail and fqn fields compare against empty strings.
        QTest::newRow("row shorter than the columns")
            << QStringList{"3", "", "Иванов"} << true << true << 3 << 7 << "Иванов";
    }
    void rowToItem()
    {
        QFETCH(QStringList, cells);
        QFETCH(bool, allRoles);
        QFETCH(bool, added);
        QFETCH(int, kind);
        QFETCH(int, branch);
        QFETCH(QString, title);
        // Title goes in column 2, as in the layout of `full`; every row depends on it, since a row
        // without a title yields nothing.
        RoleColumns roles;
        roles.assign(Title, 2);
        if (allRoles) {
            // Each role gets the column equal to its enum value. The data rows read this as the
            // layout kind, branch, title, info1, info2, e-mail, fqn.
            for (Role role : {Kind, Branch, Info1, Info2, EMail, Fqn})
                roles.assign(role, int(role)); // the columns of `cells`
        }
        // 7 is the branch used whenever the branch cell resolves to no record in branchTitles().
        const auto item = ItemOfRow(cells, roles, 7, branchTitles());
        QCOMPARE(item.has_value(), added);
        if (!added)
            return;
        QCOMPARE(item->kind, kind);
        QCOMPARE(item->branch, branch);
        QCOMPARE(item->title, title);
        // value() returns an empty string past the end of the list, so short rows compare their
        // missing fields against empty text.
        QCOMPARE(item->info1, allRoles ? cells.value(3) : QString());
        QCOMPARE(item->info2, allRoles ? cells.value(4) : QString());
        QCOMPARE(item->email, allRoles ? cells.value(5) : QString());
        QCOMPARE(item->fqn, allRoles ? cells.value(6) : QString());
    }
};

// Appless main: these tests build no widgets, so no QApplication is created.
QTEST_APPLESS_MAIN(tst_ContactImport)
#include "tst_contactimport.moc"
