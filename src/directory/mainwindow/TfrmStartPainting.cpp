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

// What an entry of width `W` shows at its top right, right to left: the
// e-mail icon, the messenger icon, and the unread count over the messenger
// icon, reaching one pixel past it on either side.
QRectF mailBox(double W)
{
    return {W - 18, 1, 16, 16};
}

QRectF messengerBox(double W)
{
    return {W - 38, 1, 16, 16};
}

QRectF countBox(double W)
{
    return {W - 39, 0, 18, 16};
}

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
    // What the top right shows: the date, or the messenger icon with its count
    // and the e-mail icon. The title stops short of it.
    const bool dated = item->ischat == 0 && item->email.isEmpty();
    const bool messenger = !icon_messager.isNull() && item->ischat >= 1;
    const bool mail = !icon_email.isNull() && !item->email.isEmpty();
    ListRules::UpdatedText date;
    QRectF dateBox;
    const QFont dateFont = WidgetKit::PixelFont(base, 10, false);
    const double right = W - 5; // where the texts and the date end
    double cornerLeft = right;
    if (dated) {
        date = ListRules::UpdatedDateText(item->updated, QDateTime::currentDateTime());
        // The box covers the end of the title line only: an entry that holds
        // nested entries is taller, and half of its height would also cover its
        // second text line.
        const double band = std::min(H, 38.0);
        // A date is wider than the usual box in many fonts ("13.12.2026" takes
        // about 57 px): the box grows to the left so no digit is cut off.
        const double measured =
            date.text.isEmpty() ? 0
                                : std::ceil(QFontMetricsF(dateFont).horizontalAdvance(date.text));
        const double width = std::max(date.today ? 30.0 : 50.0, measured);
        dateBox = QRectF(right - width, 0, width, band / 2);
        cornerLeft = dateBox.left();
    } else if (messenger) {
        cornerLeft = countBox(W).left();
    } else if (mail) {
        cornerLeft = mailBox(W).left();
    }
    EntryPainting::PaintTexts(Canvas, base, QRectF(40, 0, right - 40, H), cornerLeft, 5,
                              item->title, item->info1, item->info2);

    if (dated) {
        Canvas.fillRect(dateBox, back);
        if (!date.text.isEmpty()) {
            Canvas.setFont(dateFont);
            Canvas.setPen(kDateText);
            Canvas.drawText(dateBox, Qt::AlignRight | Qt::AlignTop | single, date.text);
        }
    }
    if (mail)
        Canvas.drawImage(mailBox(W), icon_email);
    if (messenger) {
        Canvas.drawImage(messengerBox(W), icon_messager);
        const QString count = messagecount.value(QString::number(item->Tag));
        if (!count.isEmpty()) {
            Canvas.setFont(WidgetKit::PixelFont(base, 8, true));
            Canvas.setPen(Qt::white);
            Canvas.drawText(countBox(W), Qt::AlignCenter | single, count);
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
    const QFont bold14 = WidgetKit::PixelFont(font(), 14, true);
    Canvas.setFont(bold14);
    Canvas.setPen(Qt::black);
    // Centred, a title wider than a narrow list would lose both its ends.
    Canvas.drawText(QRectF(0, 0, ARect.width(), 18), Qt::AlignCenter | Qt::TextSingleLine,
                    QFontMetricsF(bold14).elidedText(item->title, Qt::ElideRight, ARect.width()));
    Canvas.restore();
}
