// The glyph picker's showing: from creating the window to its first painted
// frame, for the first picker of the process (the icon font not loaded yet)
// and for the next ones, against painting one 32 x 32 glyph 6,400 times into
// an image (what building a picture of every cell would cost at least).
//   QT_QPA_PLATFORM=offscreen build/bin/bench_awesome
#include "directory/kinds/GlyphPicture.h"
#include "directory/kinds/TGlyphFlow.h"
#include "directory/kinds/TfrmAwesome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Marks the first paint of a widget.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

struct Showing {
    double shown = 0;   // window created, shown and laid out
    double painted = 0; // its cells painted for the first time
};

// One picker from creation to its first painted frame; the picker is closed
// and freed afterwards, untimed.
Showing showPicker()
{
    Showing result;
    QElapsedTimer clock;
    clock.start();
    auto *picker = new TfrmAwesome;
    PaintWatch watch;
    picker->Flow->viewport()->installEventFilter(&watch);
    picker->show();
    result.shown = clock.nsecsElapsed() / 1e6;
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    result.painted = clock.nsecsElapsed() / 1e6;
    picker->Flow->viewport()->removeEventFilter(&watch);
    delete picker;
    QCoreApplication::processEvents();
    return result;
}

double paintGlyphs()
{
    QImage cell(TGlyphFlow::CellSize, TGlyphFlow::CellSize, QImage::Format_ARGB32_Premultiplied);
    const QFont font = GlyphPicture::font(TGlyphFlow::GlyphPixels);
    const QRect square(0, 0, TGlyphFlow::CellSize, TGlyphFlow::CellSize);
    QElapsedTimer clock;
    clock.start();
    for (char32_t c = TfrmAwesome::FirstGlyph; c <= TfrmAwesome::LastGlyph; ++c) {
        cell.fill(Qt::transparent);
        QPainter p(&cell);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(square, Qt::AlignCenter, QString::fromUcs4(&c, 1));
    }
    return clock.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char *verdict(bool met)
{
    return met ? "met" : "missed";
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!GlyphPicture::available())
        std::printf("note: the icon font is not installed; cells are drawn in no font\n");

    const Showing first = showPicker();
    std::vector<double> shown, painted, reference;
    for (int i = 0; i < 9; ++i) {
        const Showing next = showPicker();
        shown.push_back(next.shown);
        painted.push_back(next.painted);
    }
    for (int i = 0; i < 5; ++i)
        reference.push_back(paintGlyphs());
    const double ref = median(reference);

    std::printf("glyph picker, 6,400 cells (%d cores)\n", QThread::idealThreadCount());
    std::printf("%-52s %8.1f ms\n", "first showing: created and shown", first.shown);
    std::printf("%-52s %8.1f ms\n", "first showing: first painted frame", first.painted);
    std::printf("%-52s %8.1f ms\n", "next showing (median of 9): created and shown", median(shown));
    std::printf("%-52s %8.1f ms\n", "next showing (median of 9): first painted frame",
                median(painted));
    std::printf("%-52s %8.1f ms\n", "reference: one 32 x 32 glyph painted 6,400 times", ref);
    std::printf("%-52s %8.2f\n", "ratio first painted frame / reference", first.painted / ref);
    std::printf("%-52s %8.2f\n", "ratio next painted frame / reference", median(painted) / ref);
    std::printf("goal: first showing (to its first painted frame) under 150 ms: %s\n",
                verdict(first.painted < 150));
    return 0;
}
