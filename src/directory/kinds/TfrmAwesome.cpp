/*
 * A glyph picker dialog. Each show the program makes fills the flow with the private-use range. A
 * click on a cell copies that cell's character into LabelFont and its hexadecimal code into the
 * label's tooltip. From then on the label holds the choice: PreviewPicture and ItemPicture draw
 * its text, and the save button writes the preview under a name taken from the tooltip.
 */
#include "directory/kinds/TfrmAwesome.h"

#include "directory/kinds/GlyphPicture.h"
#include "directory/kinds/TGlyphFlow.h"
#include "platform/ShowMessage.h"
#include "ui_TfrmAwesome.h"

#include <QFileDialog>
#include <QShowEvent>

TfrmAwesome::TfrmAwesome(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmAwesome>())
{
    ui->setupUi(this);
    Flow = ui->Flow;
    LabelFont = ui->LabelFont;
    btnOk = ui->btnOk;
    btnSaveAs = ui->btnSaveAs;
    // The label shows its glyph at the preview's size, so it looks like the picture that
    // PreviewPicture returns.
    LabelFont->setFont(GlyphPicture::font(GlyphPicture::PreviewPixels));

    connect(Flow, &TGlyphFlow::cellClicked, this, &TfrmAwesome::LabelFontClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmAwesome::btnOkClick);
    connect(btnSaveAs, &QPushButton::clicked, this, &TfrmAwesome::btnSaveAsClick);
}

TfrmAwesome::~TfrmAwesome() = default;

void TfrmAwesome::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, for example when a minimised dialog is
    // restored; only a show the program makes rebuilds the flow.
    if (!event->spontaneous())
        FormShow();
}

void TfrmAwesome::FormShow()
{
    Flow->Build(FirstGlyph, LastGlyph);
}

void TfrmAwesome::LabelFontClick(int index)
{
    LabelFont->setText(Flow->text(index));
    LabelFont->setToolTip(Flow->hint(index));
}

void TfrmAwesome::btnOkClick()
{
    accept();
}

QImage TfrmAwesome::PreviewPicture(qreal scale) const
{
    // An empty label gives a transparent picture with nothing drawn.
    return GlyphPicture::preview(LabelFont->text(), scale);
}

QImage TfrmAwesome::ItemPicture() const
{
    return GlyphPicture::itemPicture(LabelFont->text());
}

void TfrmAwesome::btnSaveAsClick()
{
    // Drawn at the window's pixel ratio, so on a screen at 2.0 the saved file is 100 x 100 pixels.
    const QImage picture = PreviewPicture(devicePixelRatioF());
    // Made at the first use: a file dialog takes longer to build than the
    // whole picker.
    if (!SaveDialog) {
        SaveDialog = new QFileDialog(this, QStringLiteral("Сохранить картинку"));
        SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
        SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    }
    // The suggested name is the glyph's code, for example 0000F007.png for U+F007.
    SaveDialog->selectFile(LabelFont->toolTip() + QStringLiteral(".png"));
    if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty())
        return;
    const QString file = SaveDialog->selectedFiles().constFirst();
    // The extension names the format; a wrong one or an unwritable place must
    // not pass for a saved picture.
    if (!picture.save(file))
        ShowMessage(QStringLiteral("Ошибка. Не удалось сохранить картинку в файл ") + file, this);
}
