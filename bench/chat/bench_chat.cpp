// The chat window's user-interface step for long conversations: rows already
// read become bubbles, are laid out and painted once. Each size runs in a process
// of its own so that its peak memory is its own.
//
//   bench_chat            runs 1,000 and 5,000 messages and prints the ratios,
//                         then the repaints of a very long message
//   bench_chat --count N  one run, one line of figures
//   bench_chat --long     repaints of a 300,000-character message, one line

#include "chat/TfrmChat.h"
#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Peak and current resident memory of this process, in MB.
double statusMB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(f.readAll());
    const QRegularExpression re(QString::fromLatin1(key) + QStringLiteral(":\\s+(\\d+) kB"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() / 1024.0 : -1;
}

// A conversation as chat_get returns it: both sides, texts of every length, one
// file in ten.
std::vector<TChatRow> conversation(int count, int me, int partner)
{
    const QStringList texts = {
        QStringLiteral("Да"),
        QStringLiteral("Добрый день! Посмотрите, пожалуйста, заявку на сервер."),
        QStringLiteral("Сверка за квартал готова, остались две позиции по поставщикам. "
                       "Я пришлю их после обеда, когда бухгалтерия подтвердит суммы."),
        QStringLiteral("Список:\n1. договор\n2. счёт\n3. акт сверки\nВсё в одной папке."),
    };
    std::vector<TChatRow> rows;
    rows.reserve(std::size_t(count));
    const QDateTime start = QDateTime::currentDateTime().addDays(-300);
    for (int i = 0; i < count; ++i) {
        TChatRow row;
        row.rec_no = 1000 + i;
        row.sender = (i % 3 == 0) ? me : partner;
        row.dt = start.addSecs(qint64(i) * 600);
        if (i % 10 == 9) {
            row.fn = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
            row.anytext = QStringLiteral("Отчёт %1.xlsx").arg(i);
        } else {
            row.anytext = texts[i % texts.size()];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A chat window of user 1 with user 2, shown, with no server behind it: its own
// fetch fails and adds nothing.
TfrmChat *openChat(QTemporaryDir &docs)
{
    TfrmStart::documentsFolderOverride = docs.path();
    new TfrmStart;
    new TfrmConnect;
    frmStart->auth_id = 1;
    frmStart->auth_pid = QStringLiteral("x");
    auto *chat = new TfrmChat(frmStart);
    chat->comm_id = 2;
    chat->show();
    QApplication::processEvents();
    return chat;
}

void closeChat(TfrmChat *chat)
{
    delete chat;
    delete frmConnect;
    delete frmStart;
}

// Milliseconds for `times` repaints of the message area's screen.
double repaints(TfrmChat *chat, int times)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < times; ++i)
        chat->ScrollBar->viewport()->repaint();
    return double(t.nsecsElapsed()) / 1e6;
}

// One message of 300,000 characters, at the bubble's height limit, with the
// screen at its end; then a screen of ordinary messages for comparison.
int runLong(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir docs;
    TfrmChat *chat = openChat(docs);
    TChatRow row;
    row.rec_no = 1;
    row.sender = 2;
    row.dt = QDateTime::currentDateTime();
    for (int n = 1; row.anytext.size() < 300000; ++n)
        row.anytext +=
            QStringLiteral("Строка %1 длинного сообщения, которое никто не дочитает. ").arg(n);
    chat->AddMessages({row});
    QApplication::processEvents();
    QScrollBar *bar = chat->ScrollBar->verticalScrollBar();
    bar->setValue(bar->maximum());
    chat->ScrollBar->viewport()->repaint(); // laid out once, before the count
    const double longMs = repaints(chat, 10);
    closeChat(chat);

    chat = openChat(docs);
    chat->AddMessages(conversation(200, 1, 2));
    QApplication::processEvents();
    chat->ScrollBar->verticalScrollBar()->setValue(chat->ScrollBar->verticalScrollBar()->maximum());
    chat->ScrollBar->viewport()->repaint();
    const double ordinaryMs = repaints(chat, 10);
    closeChat(chat);
    std::printf("long_repaints_ms %.1f ordinary_repaints_ms %.1f\n", longMs, ordinaryMs);
    std::fflush(stdout);
    return 0;
}

int runOne(int argc, char **argv, int count)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir docs;
    TfrmChat *chat = openChat(docs);
    const std::vector<TChatRow> rows = conversation(count, 1, 2);
    const double before = statusMB("VmRSS");

    QElapsedTimer timer;
    timer.start();
    chat->AddMessages(rows);
    QApplication::processEvents();
    chat->Messages->repaint();
    const double stepMs = double(timer.nsecsElapsed()) / 1e6;

    // Scrolling through the whole list, a screen at a time, painting each: the
    // first time every bubble is laid out as it comes into view; the second
    // time the same bubbles are painted from the layouts kept.
    QScrollBar *bar = chat->ScrollBar->verticalScrollBar();
    const auto scrollThrough = [&](int &screens) {
        QElapsedTimer t;
        t.start();
        screens = 0;
        for (int v = 0; v <= bar->maximum(); v += bar->pageStep(), ++screens) {
            bar->setValue(v);
            chat->ScrollBar->viewport()->repaint();
        }
        return double(t.nsecsElapsed()) / 1e6;
    };
    int screens = 0;
    const double scrollMs = scrollThrough(screens);
    const double cachedMs = scrollThrough(screens);
    const double perScreen = screens ? scrollMs / screens : 0.0;
    const double cachedPerScreen = screens ? cachedMs / screens : 0.0;

    std::printf("messages %d bubbles %zu step_ms %.1f scroll_screens %d scroll_ms_per_screen %.3f "
                "cached_ms_per_screen %.3f scroll_to_cached %.2f rss_delta_mb %.1f peak_mb %.1f\n",
                count, chat->Bubbles().size(), stepMs, screens, perScreen, cachedPerScreen,
                cachedPerScreen > 0 ? perScreen / cachedPerScreen : 0.0, statusMB("VmRSS") - before,
                statusMB("VmHWM"));
    std::fflush(stdout);
    closeChat(chat);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--count")
        return runOne(argc, argv, QByteArray(argv[2]).toInt());
    if (argc == 2 && QByteArray(argv[1]) == "--long")
        return runLong(argc, argv);

    QCoreApplication app(argc, argv);
    QMap<int, QMap<QString, double>> figures;
    // Each run in a process of its own; its line of figures is read into
    // figures[key]. False when the run failed.
    const auto run = [&](int key, const QStringList &args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), args);
        if (!p.waitForFinished(300000) || p.exitCode() != 0) {
            std::fprintf(stderr, "run %s failed\n", qPrintable(args.join(u' ')));
            return false;
        }
        const QString line = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        std::printf("%s\n", qPrintable(line));
        const QStringList parts = line.split(u' ');
        for (int i = 0; i + 1 < parts.size(); i += 2)
            figures[key][parts[i]] = parts[i + 1].toDouble();
        return true;
    };
    for (int count : {1000, 5000}) {
        if (!run(count, {QStringLiteral("--count"), QString::number(count)}))
            return 1;
    }
    if (!run(0, {QStringLiteral("--long")}))
        return 1;
    const auto ratio = [&](const char *key) {
        const double base = figures[1000][QString::fromLatin1(key)];
        return base > 0 ? figures[5000][QString::fromLatin1(key)] / base : 0.0;
    };
    std::printf("ratio 5000/1000: step %.2f (linear 5.00), memory delta %.2f, peak %.2f\n",
                ratio("step_ms"), ratio("rss_delta_mb"), ratio("peak_mb"));
    const double perScreen = figures[5000][QStringLiteral("scroll_ms_per_screen")];
    const double cachedPerScreen = figures[5000][QStringLiteral("cached_ms_per_screen")];
    std::printf("scrolling 5,000 messages: %.3f ms a screen, %.3f ms from kept layouts "
                "(ratio %.2f)\n",
                perScreen, cachedPerScreen,
                cachedPerScreen > 0 ? perScreen / cachedPerScreen : 0.0);
    std::printf("goal: a screen from kept layouts within a frame (16 ms): %s\n",
                cachedPerScreen < 16 ? "met" : "NOT met");
    std::printf("goal: 5,000 messages under 500 ms and 150 MB: %s\n",
                figures[5000][QStringLiteral("step_ms")] < 500 &&
                        figures[5000][QStringLiteral("peak_mb")] < 150
                    ? "met"
                    : "NOT met");
    const double longMs = figures[0][QStringLiteral("long_repaints_ms")];
    const double ordinaryMs = figures[0][QStringLiteral("ordinary_repaints_ms")];
    std::printf("10 repaints of a 300,000-character message: %.1f ms, of ordinary messages: "
                "%.1f ms (ratio %.2f)\n",
                longMs, ordinaryMs, ordinaryMs > 0 ? longMs / ordinaryMs : 0.0);
    std::printf("goal: a screen of a very long message within a frame (16 ms): %s\n",
                longMs / 10 < 16 ? "met" : "NOT met");
    return 0;
}
