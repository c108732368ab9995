#include "chat/UnsentTexts.h"
#include "support/FolderEvents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

using Texts = QList<UnsentTexts::Text>;

QStringList textsOf(const Texts &texts)
{
    QStringList out;
    for (const UnsentTexts::Text &text : texts)
        out << text.text;
    return out;
}

// A copy of the program: a main window of its own with the store over `path`.
struct Copy {
    explicit Copy(const QString &path)
    {
        store = UnsentTexts::of(&host);
        store->storeIn(path);
    }
    QObject host;
    UnsentTexts *store = nullptr;
};

// Runs `a` and `b` at once, as two copies of the program do.
void atOnce(const std::function<void()> &a, const std::function<void()> &b)
{
    std::thread first(a);
    std::thread second(b);
    first.join();
    second.join();
}

// The process's umask for the life of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t m_old;
};

int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace

// The kept texts of two copies of the program that share one settings folder,
// as a user who starts the program twice, or from two sessions, has them.
class tst_UnsentTexts : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    void init()
    {
        m_path = QDir(m_dir.path()).filePath(QStringLiteral("unsent.txt"));
        QFile::remove(m_path);
    }

    // Each copy keeps a text: both stay, and the chat's next opening, in either
    // copy or in one started later, gets them once, oldest first.
    void textsOfTwoCopiesAreKeptOnce()
    {
        Copy a(m_path);
        Copy b(m_path);
        a.store->keep(1, 2, QStringLiteral("от первой копии"), 2000);
        b.store->keep(1, 2, QStringLiteral("от второй копии"), 1000);
        a.store->keep(1, 3, QStringLiteral("другому"), 1500);

        Copy later(m_path);
        QCOMPARE(
            textsOf(later.store->take(1, 2)),
            QStringList({QStringLiteral("от второй копии"), QStringLiteral("от первой копии")}));
        QVERIFY(a.store->take(1, 2).isEmpty());
        QVERIFY(b.store->take(1, 2).isEmpty());
        QCOMPARE(textsOf(b.store->take(1, 3)), QStringList{QStringLiteral("другому")});
        QVERIFY(a.store->take(1, 3).isEmpty());
        QVERIFY(!QFile::exists(m_path));
    }

    // A text kept at an end, then two copies started: the one whose chat opens
    // first gets it, the other does not get it again.
    void textKeptAtAnEndComesBackInOneCopy()
    {
        Copy(m_path).store->keep(1, 2, QStringLiteral("Встреча в 15:00"), 1000);
        Copy a(m_path);
        Copy b(m_path);
        QCOMPARE(textsOf(b.store->take(1, 2)), QStringList{QStringLiteral("Встреча в 15:00")});
        QVERIFY(a.store->take(1, 2).isEmpty());
    }

    // Two copies keep and take at the same moments: no text is lost and none
    // comes back twice.
    void copiesAtTheSameMoment()
    {
        constexpr int kTexts = 60;
        Copy a(m_path);
        Copy b(m_path);
        const auto keepAll = [](UnsentTexts *store, const QString &copy) {
            return [store, copy] {
                for (int i = 0; i < kTexts; ++i)
                    store->keep(1, i, copy + QString::number(i), i);
            };
        };
        atOnce(keepAll(a.store, QStringLiteral("a")), keepAll(b.store, QStringLiteral("b")));

        QStringList takenByA;
        QStringList takenByB;
        const auto takeAll = [](UnsentTexts *store, QStringList &into) {
            return [store, &into] {
                for (int i = 0; i < kTexts; ++i)
                    into << textsOf(store->take(1, i));
            };
        };
        atOnce(takeAll(a.store, takenByA), takeAll(b.store, takenByB));

        QStringList all = takenByA + takenByB;
        QStringList expected;
        for (int i = 0; i < kTexts; ++i)
            expected << QStringLiteral("a%1").arg(i) << QStringLiteral("b%1").arg(i);
        all.sort();
        expected.sort();
        QCOMPARE(all, expected);
        QVERIFY(!QFile::exists(m_path));
    }

    // unsent.txt kept with one's dotfiles is a symbolic link: the texts go to
    // the file it leads to, and the link stays through every change, the last
    // text taken included.
    void textsBehindALink()
    {
        QTemporaryDir dotfiles;
        const QString file = QDir(dotfiles.path()).filePath(QStringLiteral("unsent.txt"));
        QVERIFY(::symlink(QFile::encodeName(file).constData(),
                          QFile::encodeName(m_path).constData()) == 0);
        Copy a(m_path);
        a.store->keep(1, 2, QStringLiteral("первый"), 1);
        QVERIFY(QFileInfo(m_path).isSymLink());
        QVERIFY(QFile::exists(file));
        QCOMPARE(textsOf(Copy(m_path).store->take(1, 2)), QStringList{QStringLiteral("первый")});
        QVERIFY(QFileInfo(m_path).isSymLink());
        QVERIFY(!QFile::exists(file));
        a.store->keep(1, 3, QStringLiteral("второй"), 2);
        QVERIFY(QFileInfo(m_path).isSymLink());
        QCOMPARE(textsOf(Copy(m_path).store->take(1, 3)), QStringList{QStringLiteral("второй")});
    }

    // The texts are the user's conversations: under the usual umask the file
    // is the user's alone from the moment it exists, and so is any file it is
    // made from. A mode changes only by a change that inotify reports, so a
    // file that had none and is 0600 now was 0600 all along.
    void fileIsTheUsersAloneAtEveryMoment()
    {
        const Umask usual(022);
        FolderEvents events(m_dir.path());
        QVERIFY(events.isWatching());
        Copy copy(m_path);
        const std::function<void()> steps[] = {
            [&] { copy.store->keep(1, 2, QStringLiteral("первый"), 1); },
            [&] { copy.store->keep(1, 3, QStringLiteral("второй"), 2); },
            [&] { QCOMPARE(copy.store->take(1, 2).size(), 1); },
        };
        for (const auto &step : steps) {
            step();
            QStringList appeared;
            QStringList changed;
            events.read(appeared, changed);
            QVERIFY2(appeared.contains(QStringLiteral("unsent.txt")),
                     qPrintable(appeared.join(' ')));
            QVERIFY2(changed.isEmpty(), qPrintable(changed.join(' ')));
            QCOMPARE(modeOf(m_path), 0600);
            // Nothing but the file is left behind.
            QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("unsent.txt")});
        }
    }
};

QTEST_GUILESS_MAIN(tst_UnsentTexts)
#include "tst_unsenttexts.moc"
