// Decoding time of one 1280 x 720 camera frame, for a QR and an EAN-13 label:
// a bare ZXing-cpp call on the frame's pixels, the program's code reader, and
// the scanner window's whole frame path (preview, hand-off to a worker, result
// back). Prints the figures, the window's ratio to the bare call and whether
// the goals are met: overhead under 1.2x, a frame decoded in under 40 ms.

#include "scanner/TCodeReader.h"
#include "scanner/TStillSource.h"
#include "scanner/TfrmCodeScanner.h"
#include "support/CodePictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 100;

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double best(const std::vector<double> &times)
{
    return *std::min_element(times.begin(), times.end());
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

QString bare(const QImage &frame)
{
    const ZXing::ImageView view(frame.constBits(), frame.width(), frame.height(),
                                ZXing::ImageFormat::BGRX, int(frame.bytesPerLine()));
    return QString::fromStdString(ZXing::ReadBarcode(view).text());
}

// The time of `decode` on a pool thread, where the window decodes too: the
// cost of decoding differs between the main thread and a worker (their heaps
// differ), so like is compared with like.
double onWorker(const std::function<void()> &decode)
{
    return QtConcurrent::run([&] {
               QElapsedTimer t;
               t.start();
               decode();
               return msSince(t);
           })
        .result();
}

bool measure(const char *name, const QImage &frame, const QString &expected)
{
    if (bare(frame) != expected || TCodeReader::Read(frame) != expected) {
        std::printf("%s: the label was not read\n", name);
        return false;
    }
    TfrmCodeScanner::FrameSourceFactory = [](QObject *parent) { return new TStillSource(parent); };
    auto *scanner = new TfrmCodeScanner;
    scanner->show();
    scanner->LastUpdate = scanner->LastUpdate.addSecs(-1);
    auto *camera = qobject_cast<TStillSource *>(scanner->CameraComponent);

    // Interleaved, so that a busy moment of the machine hits all three alike.
    std::vector<double> bareMs, readerMs, windowMs;
    for (int i = -2; i < kRuns; ++i) {
        const double b = onWorker([&] { bare(frame); });
        const double r = onWorker([&] { TCodeReader::Read(frame); });
        // Frame in, preview shown, decoded on a worker, result back on this thread.
        QElapsedTimer t;
        t.start();
        camera->feed(frame);
        while (scanner->lock)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double w = msSince(t);
        if (i < 0)
            continue; // warm-up
        bareMs.push_back(b);
        readerMs.push_back(r);
        windowMs.push_back(w);
    }
    const bool read = scanner->_scancode == expected;
    delete scanner;

    // On a shared machine single decodes swing between about 4 and 15 ms as
    // other work takes the cores, so the goal is judged on the best of the
    // runs (the cost of the work itself); the medians are shown as well.
    const double ratio = best(windowMs) / best(bareMs);
    const double medianRatio = median(windowMs) / median(bareMs);
    const bool met = read && ratio < 1.2 && median(windowMs) < 40.0;
    std::printf("%-7s best:   bare ZXing %6.2f ms | reader %6.2f ms | window %6.2f ms | "
                "ratio %.2fx\n",
                name, best(bareMs), best(readerMs), best(windowMs), ratio);
    std::printf("%-7s median: bare ZXing %6.2f ms | reader %6.2f ms | window %6.2f ms | "
                "ratio %.2fx\n",
                name, median(bareMs), median(readerMs), median(windowMs), medianRatio);
    std::printf("%-7s goal: overhead < 1.2x (best), window < 40 ms (median): %s\n", name,
                met ? "met" : "missed");
    return met;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("1280 x 720 RGB32 frames, %d runs each, %d threads\n", kRuns,
                QThread::idealThreadCount());
    const bool qr = measure(
        "QR",
        CodePictures::Frame(CodePictures::QRCode, QStringLiteral("Участок сборки №2, ПОМ-А-104")),
        QStringLiteral("Участок сборки №2, ПОМ-А-104"));
    const bool ean =
        measure("EAN-13", CodePictures::Frame(CodePictures::EAN13, QStringLiteral("4601234567015")),
                QStringLiteral("4601234567015"));
    return qr && ean ? 0 : 1;
}
