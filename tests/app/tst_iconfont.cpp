#include "directory/kinds/GlyphPicture.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

// The program started by a user whose home has no fonts installed: the icons
// must come from the font the program was built with.
class tst_IconFont : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void iconsWithoutTheUsersFont()
    {
        const QString family = QStringLiteral("Font Awesome 6 Free");
        if (QFontDatabase::families().contains(family, Qt::CaseInsensitive))
            QSKIP("the machine has the icon font for every user: nothing to tell apart");
        QVERIFY(GlyphPicture::available());
        QVERIFY(QFontDatabase::families().contains(family, Qt::CaseInsensitive));
        // The user glyph is drawn, not left blank.
        const QImage glyph = GlyphPicture::preview(QString(QChar(0xF007)));
        int inked = 0;
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x)
                inked += glyph.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        QVERIFY2(inked > 100, qPrintable(QString::number(inked)));
    }
};

int main(int argc, char *argv[])
{
    // A home of its own, before anything reads the fonts.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    tst_IconFont test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_iconfont.moc"
