/*
 * Exercises the glyph picker dialog, its TGlyphFlow cell grid and the GlyphPicture rendering
 * helpers. Each test builds its own picker, drives it with real mouse, help and resize events,
 * then reads the preview label LabelFont, the flow's cell geometry or the rendered images. The
 * clickCell helper scrolls a cell into view before clicking it, so cells far down the grid can be
 * reached. Modal dialogs are answered through whenModal steps set up before the call that opens
 * them.
 */
#include "directory/kinds/GlyphPicture.h"
#include "directory/kinds/TGlyphFlow.h"
#include "directory/kinds/TfrmAwesome.h"
#include "support/ModalSteps.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

namespace {

// Builds a one-character string from a code point; private-use code points above U+FFFF would
// become a surrogate pair, but all used here are below it.
QString glyph(char32_t code)
{
    return QString::fromUcs4(&code, 1);
}

// Counts mostly opaque pixels (alpha above 128), so a transparent blank image scores zero and a
// drawn glyph scores its ink area.
int inked(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
    return count;
}

void clickCell(TfrmAwesome &picker, char32_t code)
{
    // The index is the code's distance from the first cell; with cell 0 at U+E000, as
    // cellsCoverThePrivateUseArea checks, U+F007 is cell 0x1007, that is 4103.
    const int index = int(code - TfrmAwesome::FirstGlyph);
    // Scrolling comes first because cellRect is in viewport coordinates; the QVERIFY then requires
    // the whole cell to be visible, and on failure returns from clickCell only, before any click
    // is sent.
    picker.Flow->scrollToCell(index);
    const QRect cell = picker.Flow->cellRect(index);
    QVERIFY(picker.Flow->viewport()->rect().contains(cell));
    QTest::mouseClick(picker.Flow->viewport(), Qt::LeftButton, {}, cell.center());
}

} // namespace

class tst_Awesome : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cellsCoverThePrivateUseArea()
    {
        TfrmAwesome picker;
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QCOMPARE(picker.windowTitle(), QStringLiteral("Выбор изображения"));
        // U+E000 to U+F8FF inclusive is 0x1900 code points, which is 6400 cells, indices 0 to
        // 6399.
        QCOMPARE(picker.Flow->count(), 6400);
        QCOMPARE(picker.Flow->text(0), glyph(0xE000));
        // A cell's hint is its code point as eight uppercase hex digits.
        QCOMPARE(picker.Flow->hint(0), QStringLiteral("0000E000"));
        QCOMPARE(picker.Flow->text(6399), glyph(0xF8FF));
        QCOMPARE(picker.Flow->hint(6399), QStringLiteral("0000F8FF"));
        // Before any choice the preview shows the spinner glyph and has no hint.
        QCOMPARE(picker.LabelFont->text(), glyph(0xF110));
        QVERIFY(picker.LabelFont->toolTip().isEmpty());

        // Resting on a cell shows its hint.
        const QPoint at = picker.Flow->cellRect(7).center();
        // A tool-tip help event at cell 7's centre stands in for hovering; QTRY waits because the
        // tip appears after the event is handled, and cell 7 is U+E007.
        QHelpEvent help(QEvent::ToolTip, at, picker.Flow->viewport()->mapToGlobal(at));
        QApplication::sendEvent(picker.Flow->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("0000E007"));
    }

    void clickingACellChoosesIt_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("hint");
        QTest::newRow("first") << 0xE000u << "0000E000";
        QTest::newRow("user glyph F007") << 0xF007u << "0000F007";
        // The last cell lies at the bottom of the grid, so this row needs the scroll in clickCell.
        QTest::newRow("last, at the bottom") << 0xF8FFu << "0000F8FF";
    }
    void clickingACellChoosesIt()
    {
        QFETCH(uint, code);
        QFETCH(QString, hint);
        TfrmAwesome picker;
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        clickCell(picker, code);
        QCOMPARE(picker.LabelFont->text(), glyph(code));
        QCOMPARE(picker.LabelFont->toolTip(), hint);
    }

    void pressAndReleaseOnDifferentCellsChooseNothing()
    {
        TfrmAwesome picker;
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QWidget *view = picker.Flow->viewport();
        // Press on cell 0 and release on cell 1: a choice needs both on one cell, so the preview
        // keeps the U+F110 spinner.
        QTest::mousePress(view, Qt::LeftButton, {}, picker.Flow->cellRect(0).center());
        QTest::mouseRelease(view, Qt::LeftButton, {}, picker.Flow->cellRect(1).center());
        QCOMPARE(picker.LabelFont->text(), glyph(0xF110));
    }

    void buttonsDecideTheResult_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::addColumn<int>("result");
        QTest::newRow("Выбрать") << true << int(QDialog::Accepted);
        QTest::newRow("closed") << false << int(QDialog::Rejected);
    }
    void buttonsDecideTheResult()
    {
        QFETCH(bool, choose);
        QFETCH(int, result);
        TfrmAwesome picker;
        // The step acts on the picker once it is shown: clicking btnOk must end exec with
        // Accepted, closing the window with Rejected.
        whenModal<TfrmAwesome>([choose](TfrmAwesome *shown) {
            if (choose)
                QTest::mouseClick(shown->btnOk, Qt::LeftButton);
            else
                shown->close();
        });
        QCOMPARE(picker.exec(), result);
        // "Выбрать" without a click keeps the design glyph.
        QCOMPARE(picker.LabelFont->text(), glyph(0xF110));
    }

    void saveAsProposesTheHintAndWritesThePreview_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<bool>("save");
        // Code 0 means no cell is clicked, so the proposed name is just ".png", the empty hint
        // plus the extension.
        QTest::newRow("nothing chosen, cancelled") << 0u << ".png" << false;
        QTest::newRow("F007 saved") << 0xF007u << "0000F007.png" << true;
    }
    void saveAsProposesTheHintAndWritesThePreview()
    {
        QFETCH(uint, code);
        QFETCH(QString, proposed);
        QFETCH(bool, save);
        QTemporaryDir folder;
        TfrmAwesome picker;
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        if (code)
            clickCell(picker, code);
        const QString target = folder.filePath(QStringLiteral("icon.png"));
        QString shownName;
        QString title;
        whenModal<QFileDialog>([&](QFileDialog *dialog) {
            title = dialog->windowTitle();
            // The name box and buttons are found by their object names in Qt's own dialog; if
            // either is missing the dialog is rejected so the test does not hang, and the checks
            // below then fail.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            if (!name || !buttons) {
                dialog->reject();
                return;
            }
            shownName = name->text();
            if (save) {
                name->setText(target);
                QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
            } else {
                QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            }
        });
        QTest::mouseClick(picker.btnSaveAs, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Сохранить картинку"));
        QCOMPARE(shownName, proposed);
        QCOMPARE(QFile::exists(target), save);
        if (save) {
            const QImage written(target);
            // The written file must match the preview rendered at the window's device pixel ratio,
            // in size and, after both are converted to ARGB32, pixel for pixel.
            const QImage preview = picker.PreviewPicture(picker.devicePixelRatioF());
            QCOMPARE(written.size(), preview.size());
            QCOMPARE(written.convertToFormat(QImage::Format_ARGB32),
                     preview.convertToFormat(QImage::Format_ARGB32));
        }
    }

    void widthDecidesTheRows()
    {
        TfrmAwesome picker;
        picker.resize(610, 289);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        TGlyphFlow *flow = picker.Flow;
        // Columns and content height are taken at width 610; the scroll range is the content
        // height less the viewport height.
        const int columns = flow->columns();
        const int height = flow->contentHeight();
        QCOMPARE(flow->verticalScrollBar()->maximum(), height - flow->viewport()->height());

        picker.resize(1000, 289);
        // A wider window must give more columns and so fewer rows and less height; QTRY waits for
        // the layout after the resize.
        QTRY_VERIFY(flow->columns() > columns);
        QVERIFY(flow->contentHeight() < height);
        // The last row can still be scrolled into view, and no further.
        flow->verticalScrollBar()->setValue(flow->verticalScrollBar()->maximum());
        const QRect last = flow->cellRect(flow->count() - 1);
        QVERIFY(last.bottom() < flow->viewport()->height());
        // At the scroll maximum the last cell's bottom lies inside the viewport, at most two cell
        // heights above its lower edge.
        QVERIFY(last.bottom() >= flow->viewport()->height() - 2 * TGlyphFlow::CellSize);

        // Narrowing back must restore exactly the first layout, so nothing is left over from the
        // wide one.
        picker.resize(610, 289);
        QTRY_COMPARE(flow->columns(), columns);
        QCOMPARE(flow->contentHeight(), height);
    }

    void glyphPictures_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QSize>("pixels");
        // Kind icons are 50 by 50 at scale 1 and grow with the scale, 100 by 100 at 2.0.
        QTest::newRow("kind icon") << "kind" << glyph(0xF007) << 1.0 << QSize(50, 50);
        QTest::newRow("kind icon, scaled screen")
            << "kind" << glyph(0xF007) << 2.0 << QSize(100, 100);
        QTest::newRow("kind icon, glyph among blanks")
            << "kind" << (u"  " + glyph(0xF1B3) + u"\t") << 1.0 << QSize(50, 50);
        QTest::newRow("kind icon, blanks only") << "kind"
                                                << " \t \n"
                                                << 1.0 << QSize();
        QTest::newRow("preview") << "preview" << glyph(0xF110) << 1.0 << QSize(50, 50);
        QTest::newRow("item picture") << "item" << glyph(0xF007) << 1.0 << QSize(100, 100);
    }
    void glyphPictures()
    {
        QFETCH(QString, which);
        QFETCH(QString, text);
        QFETCH(qreal, scale);
        QFETCH(QSize, pixels);
        const QImage picture = which == u"kind"      ? GlyphPicture::kindIcon(text, scale)
                               : which == u"preview" ? GlyphPicture::preview(text, scale)
                                                     : GlyphPicture::itemPicture(text);
        if (!pixels.isValid()) {
            QVERIFY(picture.isNull());
            return;
        }
        QCOMPARE(picture.size(), pixels);
        // A transparent corner shows that the background is left unfilled around the glyph.
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
        // Size and corner are checked even without the icon font; only the ink check needs it.
        if (!GlyphPicture::available())
            QSKIP("the icon font is not installed");
        // More than a twentieth of the pixels must be inked: over 125 of the 2500 at 50 by 50.
        QVERIFY(inked(picture) > pixels.width() * pixels.height() / 20);
    }
};

QTEST_MAIN(tst_Awesome)
#include "tst_awesome.moc"
