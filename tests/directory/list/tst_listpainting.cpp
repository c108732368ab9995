/*
 * Draws single list entries and branch headers through the main window's painting methods into
 * off-screen images, then checks pixels in fixed boxes: background, picture square, date, icons,
 * unread count and both text lines, plus where the list itself places entries. init builds a fresh
 * set of windows for each test and cleanup destroys them, so frmStart is only usable between those
 * two calls. render chooses entry or header painting by the sign of Tag, and count with dark or
 * white turns a box into a pixel tally that the checks compare against zero or a threshold. Tests
 * that need the icon glyphs skip when the icon font is missing.
 */
#include "connect/TfrmConnect.h"
#include "directory/list/ListRules.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/WidgetKit.h"
#include "support/TestWindows.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTest>

namespace {

// Entry fill colours, unselected then selected; the tests compare rendered pixels against them
// exactly.
const QColor kBack(0xB0, 0xC4, 0xDE);
const QColor kSelected(0xAD, 0xD8, 0xE6);
constexpr int W = 320;

// Starts from a fully transparent image, so any pixel the painter leaves alone keeps alpha 0,
// which the header test relies on. A negative Tag selects header painting and any other value
// selects entry painting, both over the whole image.
QImage render(TMyItem *item, int height = 38, int width = W)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (item->Tag >= 0)
        frmStart->ItemPainting(item, painter, QRectF(0, 0, width, height));
    else
        frmStart->HeaderPainting(item, painter, QRectF(0, 0, width, height));
    return image;
}

// Pixels in `box` that match `test`.
template <typename Test> int count(const QImage &image, const QRect &box, Test test)
{
    int n = 0;
    // Both bounds are inclusive, because QRect's right() and bottom() are left+width-1 and
    // top+height-1; QRect(W-35, 0, 30, 19) therefore scans exactly 30 × 19 = 570 pixels.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool dark(const QColor &c)
{
    // Nearly opaque with every channel below 0x50. The 0x80 grey used for the date does not count,
    // so dark finds text ink and glyphs but not the date.
    return c.alpha() > 200 && std::max({c.red(), c.green(), c.blue()}) < 0x50;
}

bool white(const QColor &c)
{
    // Nearly opaque with every channel above 0xE8; only the unread-count check uses it.
    return c.alpha() > 200 && std::min({c.red(), c.green(), c.blue()}) > 0xE8;
}

bool iconFont()
{
    return QFontDatabase::families().contains(QStringLiteral("Font Awesome 6 Free"));
}

} // namespace

class tst_ListPainting : public QObject {
    Q_OBJECT

    std::unique_ptr<TestWindows> m_windows;

    // An item entry; a long title runs under the top-right corner.
    TMyItem *item(int recNo)
    {
        // AddListItem registers the entry with frmStart. At W = 320 the 60-character title is wide
        // enough to reach the date and icon corner, so a clear corner shows that the title was cut
        // there.
        TMyItem *e = frmStart->AddListItem(recNo);
        e->title = QString(60, QChar(u'Ш'));
        return e;
    }

private Q_SLOTS:
    void init()
    {
        // A new TestWindows comes before the static create and is replaced in each test; cleanup
        // destroys the windows.
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
    }

    void cleanup() { TestWindows::destroy(); }

    void backgroundFollowsTheSelection()
    {
        TMyItem *e = item(12);
        // A point near the bottom-left edge, which no text or picture covers in these tests.
        QCOMPARE(render(e).pixelColor(1, 36), kBack);
        // The colour follows the record number of the selection.
        TMyItem *twin = new TMyItem(frmStart);
        // This is a separate object with the same Tag. e still turns kSelected, so the selection
        // is matched by record number and not by pointer.
        twin->Tag = 12;
        frmStart->selected = twin;
        QCOMPARE(render(e).pixelColor(1, 36), kSelected);
        frmStart->Unselect();
        QCOMPARE(render(e).pixelColor(1, 36), kBack);
        // Selecting record 13 leaves record 12 in the normal colour.
        frmStart->selected = item(13);
        QCOMPARE(render(e).pixelColor(1, 36), kBack);
    }

    void pictureInTheLeftSquare()
    {
        TMyItem *e = item(1);
        QCOMPARE(render(e).pixelColor(18, 18), kBack);
        // A 2×2 picture fills the whole square: (5,5) and (18,18) both turn red, while (2,18) and
        // (34,18) stay background. The square therefore lies between x 2 and x 34, exclusive.
        e->icon = QImage(2, 2, QImage::Format_ARGB32);
        e->icon.fill(Qt::red);
        const QImage image = render(e);
        QCOMPARE(image.pixelColor(18, 18), QColor(Qt::red));
        QCOMPARE(image.pixelColor(5, 5), QColor(Qt::red));
        QCOMPARE(image.pixelColor(2, 18), kBack);
        QCOMPARE(image.pixelColor(34, 18), kBack);
    }

    void dateAtTheTopRight_data()
    {
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<bool>("narrow");
        // narrow is true only for today, whose box is 30 px wide; other dates get a 50 px box, and
        // 20 days back or no date draws no text.
        QTest::newRow("today") << 0 << true << true;
        QTest::newRow("a few days ago") << 3 << true << false;
        QTest::newRow("20 days ago") << 20 << false << false;
        QTest::newRow("no date") << -1 << false << false;
    }
    void dateAtTheTopRight()
    {
        QFETCH(int, daysAgo);
        QFETCH(bool, drawn);
        QFETCH(bool, narrow);
        TMyItem *e = item(1);
        const QDateTime now = QDateTime::currentDateTime();
        // Today is midnight of the current date, so the row stays "today" whatever the clock says;
        // -1 gives a null QDateTime.
        e->updated = daysAgo < 0    ? QDateTime()
                     : daysAgo == 0 ? QDateTime(now.date(), QTime(0, 0))
                                    : now.addDays(-daysAgo);
        const QImage image = render(e);
        // narrowBox covers x 285..314, the 30 px box ending 5 px from the right edge. wideStrip
        // covers x 265..284, the extra 20 px a 50 px box adds.
        const QRect narrowBox(W - 35, 0, 30, 19);
        const QRect wideStrip(W - 55, 0, 20, 19);
        // The box is cleared whatever is drawn in it: the long title is cut.
        QCOMPARE(count(image, narrowBox, dark), 0);
        // Title ink reaches the wide strip only with today's 30 px box. Every other row, including
        // rows that draw no date, clears the full 50 px.
        QCOMPARE(count(image, wideStrip, dark) > 0, narrow);
        // Anything that is neither background nor dark, meaning the date text and its anti-aliased
        // edges.
        const auto grey = [](const QColor &c) { return c != kBack && !dark(c); };
        QCOMPARE(count(image, narrowBox, grey) > 0, drawn);
        if (!narrow)
            QCOMPARE(count(image, wideStrip, grey) > 0, drawn);
        // With a chat or an e-mail address the date gives way to the icons:
        // it changes nothing drawn.
        e->ischat = 1;
        const QImage chat = render(e);
        e->updated = QDateTime();
        QCOMPARE(render(e), chat);
    }

    // Every date an entry can show (within 19 days either way, today's times
    // included) is drawn whole: the top right looks exactly like the text drawn
    // alone with nothing cut, and the box it sits in still cuts a long title.
    void wholeDateFitsItsBox()
    {
        TMyItem *e = item(1);
        const QDateTime now = QDateTime::currentDateTime();
        // Midnight and 23:58 bound today's times; adding every other day in -19..19 gives 40 dates
        // in all.
        QList<QDateTime> dates{QDateTime(now.date(), QTime(0, 0)),
                               QDateTime(now.date(), QTime(23, 58))};
        for (int days = -19; days <= 19; ++days)
            if (days != 0)
                dates << now.addDays(days);
        // The date font and grey pen must match what the entry uses, or the exact image comparison
        // below fails.
        const QFont dateFont = WidgetKit::PixelFont(frmStart->font(), 10, false);
        for (const QDateTime &updated : std::as_const(dates)) {
            const QString text = ListRules::UpdatedDateText(updated, now).text;
            QVERIFY(!text.isEmpty());
            e->updated = updated;
            e->title.clear();
            const QImage image = render(e);
            QImage alone(W, 38, QImage::Format_ARGB32);
            // Reference drawing: the date alone on the background, right-aligned 5 px from the
            // edge in the top 19 rows, unclipped.
            alone.fill(kBack);
            {
                QPainter p(&alone);
                p.setFont(dateFont);
                p.setPen(QColor(0x80, 0x80, 0x80));
                p.drawText(QRectF(0, 0, W - 5, 19),
                           Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                           text);
            }
            // Only the right half of the top 15 rows is compared.
            const QRect corner(W / 2, 0, W / 2, 15);
            QVERIFY2(image.copy(corner) == alone.copy(corner), qPrintable(text));

            e->title = QString(60, QChar(u'Ш'));
            // The cleared width is the minimum box (30 for today, 50 otherwise) or the text's
            // advance rounded up if that is wider; for example, a 56.3 px date clears 57 px.
            const int width =
                std::max(updated.date() == now.date() ? 30 : 50,
                         int(std::ceil(QFontMetricsF(dateFont).horizontalAdvance(text))));
            QCOMPARE(count(render(e), QRect(W - 5 - width, 0, width, 19), dark), 0);
        }
    }

    void unreadCountOverTheMessengerIcon()
    {
        TMyItem *e = item(12);
        e->ischat = 1;
        // Covers x 281..298 in rows 0..15, which overlaps the messenger icon box at x 282..297.
        const QRect countBox(W - 39, 0, 18, 16);
        QCOMPARE(count(render(e), countBox, white), 0);
        // messagecount is keyed by sender id as text; "12" matches this entry's record number 12.
        frmStart->messagecount.setValue(QStringLiteral("12"), QStringLiteral("3"));
        QVERIFY(count(render(e), countBox, white) > 0);
        // Another sender's count is not this entry's.
        frmStart->messagecount.clear();
        frmStart->messagecount.setValue(QStringLiteral("40"), QStringLiteral("3"));
        QCOMPARE(count(render(e), countBox, white), 0);
    }

    void iconsForChatAndEmail()
    {
        if (!iconFont())
            QSKIP("the icon font is not installed");
        TMyItem *e = item(1);
        e->title.clear();
        // The e-mail icon sits in the rightmost slot (x 302..317) and the messenger icon 20 px to
        // its left (x 282..297).
        const QRect mailBox(W - 18, 1, 16, 16);
        const QRect chatBox(W - 38, 1, 16, 16);
        QCOMPARE(count(render(e), mailBox, dark), 0);
        e->email = QStringLiteral("a@b.c");
        // The threshold of more than 10 dark pixels keeps stray anti-aliasing from passing; an
        // e-mail address alone draws the mail glyph.
        QVERIFY(count(render(e), mailBox, dark) > 10);
        QCOMPARE(count(render(e), chatBox, dark), 0);
        e->ischat = 2;
        QVERIFY(count(render(e), chatBox, dark) > 10);
    }

    void secondTextCoversTheFirst()
    {
        TMyItem *e = item(1);
        e->title.clear();
        e->info1 = QString(60, QChar(u'Ш'));
        e->info2 = QStringLiteral("к. 415");
        const QImage image = render(e);
        QFont font = frmStart->font();
        font.setPixelSize(14);
        // Assumes the second text is drawn in a 14 px font, right-aligned 5 px from the edge; left
        // is where it starts.
        const int left = W - 5 - int(QFontMetricsF(font).horizontalAdvance(e->info2));
        // A strip 5 px wide left of the second text is cleared; the first text
        // runs up to it.
        QCOMPARE(count(image, QRect(left - 4, 17, 3, 14), dark), 0);
        QVERIFY(count(image, QRect(left - 40, 17, 30, 14), dark) > 0);
        QVERIFY(count(image, QRect(left, 17, W - 5 - left, 14), dark) > 0);
    }

    // In a list as narrow as the window allows with the branch panel open, the
    // top right (messenger icon, unread count, e-mail icon) looks the same
    // whatever the title, and the second text whatever the first.
    void narrowEntryKeepsItsPartsApart()
    {
        if (!iconFont())
            QSKIP("the icon font is not installed");
        // This is the narrow width; corner covers x 93..131 in rows 0..16, and second covers x
        // 40..126 in rows 16..37.
        constexpr int narrow = 132;
        TMyItem *e = item(12);
        e->ischat = 1;
        e->email = QStringLiteral("a.kozlov@velmo-demo.ru");
        e->info2 = QStringLiteral("доб. 1098, к. 401");
        frmStart->messagecount.setValue(QStringLiteral("12"), QStringLiteral("2"));
        const QRect corner(narrow - 39, 0, 39, 17);
        const QRect second(40, 16, narrow - 45, 22);
        e->title.clear();
        const QImage bare = render(e, 38, narrow);
        e->title = QStringLiteral("Козлов Андрей Николаевич");
        e->info1 = QStringLiteral("Руководитель ИТ-отдела");
        const QImage full = render(e, 38, narrow);
        // The corner is identical with and without a title, so the title is cut before the icons
        // and count.
        QCOMPARE(full.copy(corner), bare.copy(corner));
        // The title still shows between the picture and the corner.
        QVERIFY(count(full, QRect(40, 0, corner.left() - 40, 16), dark) > 0);
        // The second text takes the whole line; the first gives way.
        QCOMPARE(full.copy(second), bare.copy(second));
        // With room for both, the first ends clear of the second.
        e->info2 = QStringLiteral("к. 4");
        // The advance is rounded up, so a 21.4 px "к. 4" gives 22 and info2Left = 132 - 5 - 22 =
        // 105.
        const int info2Left =
            narrow - 5 -
            int(std::ceil(QFontMetricsF(WidgetKit::PixelFont(frmStart->font(), 14, false))
                              .horizontalAdvance(e->info2)));
        const QImage both = render(e, 38, narrow);
        // The 5 px just left of info2 stay clear, while info1 still shows at x 40..59.
        QCOMPARE(count(both, QRect(info2Left - 5, 16, 5, 22), dark), 0);
        QVERIFY(count(both, QRect(40, 16, 20, 22), dark) > 0);
    }

    void dateBoxStaysInTheEntrysOwnBand()
    {
        // An entry holding a nested one is 81 high; its date box must not reach
        // down over its second text line.
        TMyItem *e = item(1);
        e->info2 = QStringLiteral("к. 415");
        e->updated = QDateTime::currentDateTime().addDays(-3);
        // A height of 81 = 38 + 40 + 3 is what the list gives an entry holding one nested entry.
        const QImage image = render(e, 38 + 40 + 3);
        // The second text still shows in rows 17..30 under the date area, while the date box above
        // still cuts the title.
        QVERIFY(count(image, QRect(W - 50, 17, 45, 14), dark) > 0);
        QCOMPARE(count(image, QRect(W - 35, 0, 30, 19), dark), 0);
    }

    void headerIsOnlyItsTitle()
    {
        TMyItem *h = frmStart->AddBranchHeader(4, QStringLiteral("Склад"));
        frmStart->selected = h;
        const QImage image = render(h, 18);
        // Even when selected, a header paints no background: both corners keep alpha 0.
        QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
        QCOMPARE(image.pixelColor(W - 2, 16).alpha(), 0);
        // Title ink sits within 30 px of the centre and none falls in x 0..99.
        QVERIFY(count(image, QRect(W / 2 - 30, 0, 60, 18), dark) > 0);
        QCOMPARE(count(image, QRect(0, 0, W / 2 - 60, 18), dark), 0);
    }

    void listDrawsEntriesWhereItPlacesThem()
    {
        TMyItem *header = frmStart->AddBranchHeader(1, QStringLiteral("Отдел"));
        TMyItem *outer = frmStart->AddListItem(1);
        TMyItem *inner = frmStart->AddListItem(2, outer);
        TMyItem *hidden = frmStart->AddListItem(3);
        TMyItem *last = frmStart->AddListItem(4);
        hidden->SetVisible(false);
        frmStart->selected = inner;
        TMyList *list = frmStart->ScrollBar;
        list->resize(300, 400);
        const QImage image = list->grab().toImage();
        // Padding 8 above and 12 at the right, margins 1 around each entry and 3
        // at the sides.
        const int w = list->viewport()->width() - 12 - 6;
        QCOMPARE(header->BoundsRect(), QRectF(3, 9, w, 18));
        // The header runs over y 9..26 (8 padding + 1 margin); with 1 px below it and 1 above,
        // outer starts at 29.
        QCOMPARE(outer->BoundsRect(), QRectF(3, 29, w, 38 + 40 + 3));
        // The nested entry is indented 3 px further and starts 38 px into its parent, at y 67.
        QCOMPARE(inner->BoundsRect(), QRectF(6, 29 + 37 + 1, w - 6, 38));
        // The hidden entry takes no space: last starts at 29 + 81 + 1 + 1 = 112.
        QCOMPARE(last->BoundsRect().top(), 29 + 81 + 2);
        // 112 + 38 + 1 + 8 = 159: last entry, its bottom margin and the bottom padding.
        QCOMPARE(list->ContentHeight(), 29 + 81 + 2 + 38 + 1 + 8);
        const QColor outline(0x80, 0x80, 0x80);
        // A 1 px grey outline marks each entry's left and right column, with fill starting one
        // pixel in.
        QCOMPARE(image.pixelColor(3, 40), outline);
        QCOMPARE(image.pixelColor(3 + w - 1, 40), outline);
        QCOMPARE(image.pixelColor(4, 40), kBack);
        QCOMPARE(image.pixelColor(7, 100), kSelected);
        QCOMPARE(image.pixelColor(6, 100), outline);
        // EntryAt returns the innermost entry under the point, and null for headers and for the
        // side margin.
        QCOMPARE(list->EntryAt(QPoint(10, 100)), inner);
        QCOMPARE(list->EntryAt(QPoint(10, 40)), outer);
        QCOMPARE(list->EntryAt(QPoint(10, 15)), nullptr); // headers take no presses
        QCOMPARE(list->EntryAt(QPoint(3 + w + 2, 40)), nullptr);
    }
};

QTEST_MAIN(tst_ListPainting)
#include "tst_listpainting.moc"
