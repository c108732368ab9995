// Painting of the list's item entries and branch headers.

#include "directory/mainwindow/TfrmStart.h"

#include "directory/list/EntryPainting.h"
#include "directory/list/ListRules.h"
#include "platform/WidgetKit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor kDateText(0x80, 0x80, 0x80);

} // namespace

void TfrmStart::ItemPainting(QObject *Sender, QPainter &Canvas, const QRectF &ARect)
{
    auto *item = qobject_cast<TMyItem *>(Sender);
    if (!item)
        return;
    const double W = ARect.width();
    const double H = ARect.height();
    const QColor back = selected && selected->Tag == item->Tag ? EntryPainting::SelectedBack
                                                               : EntryPainting::ItemBack;
    const int single = Qt::TextSingleLine;
    Canvas.save();
    Canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    Canvas.fillRect(QRectF(0, 0, W, H), back);
    const QImage picture = item->bitmap();
    if (!picture.isNull())
        Canvas.drawImage(QRectF(4, 4, 28, 28), picture);

    const QFont base = font();
    // The second text sits at the right and covers the end of the first.
    EntryPainting::PaintTexts(Canvas, base, QRectF(40, 0, W - 5 - 40, H), back, 5, item->title,
                              item->info1, item->info2);

    if (item->ischat == 0 && item->email.isEmpty()) {
        const ListRules::UpdatedText date =
            ListRules::UpdatedDateText(item->updated, QDateTime::currentDateTime());
        // The box covers the end of the title line only: an entry that holds
        // nested entries is taller, and half of its height would also cover its
        // second text line.
        const double band = std::min(H, 38.0);
        // A date is wider than the usual box in many fonts ("13.12.2026" takes
        // about 57 px): the box grows to the left so no digit is cut off.
        const QFont dateFont = WidgetKit::PixelFont(base, 10, false);
        const double measured =
            date.text.isEmpty() ? 0
                                : std::ceil(QFontMetricsF(dateFont).horizontalAdvance(date.text));
        const double width = std::max(date.today ? 30.0 : 50.0, measured);
        const QRectF box(W - 5 - width, 0, width, band / 2);
        Canvas.fillRect(box, back);
        if (!date.text.isEmpty()) {
            Canvas.setFont(dateFont);
            Canvas.setPen(kDateText);
            Canvas.drawText(box, Qt::AlignRight | Qt::AlignTop | single, date.text);
        }
    }
    if (!icon_email.isNull() && !item->email.isEmpty())
        Canvas.drawImage(QRectF(W - 18, 1, 16, 16), icon_email);
    if (!icon_messager.isNull() && item->ischat >= 1) {
        Canvas.drawImage(QRectF(W - 38, 1, 16, 16), icon_messager);
        const QString count = messagecount.value(QString::number(item->Tag));
        if (!count.isEmpty()) {
            Canvas.setFont(WidgetKit::PixelFont(base, 8, true));
            Canvas.setPen(Qt::white);
            Canvas.drawText(QRectF(W - 39, 0, 18, 16), Qt::AlignCenter | single, count);
        }
    }
    Canvas.restore();
}

void TfrmStart::HeaderPainting(QObject *Sender, QPainter &Canvas, const QRectF &ARect)
{
    auto *item = qobject_cast<TMyItem *>(Sender);
    if (!item)
        return;
    Canvas.save();
    Canvas.setFont(WidgetKit::PixelFont(font(), 14, true));
    Canvas.setPen(Qt::black);
    Canvas.drawText(QRectF(0, 0, ARect.width(), 18), Qt::AlignCenter | Qt::TextSingleLine,
                    item->title);
    Canvas.restore();
}
