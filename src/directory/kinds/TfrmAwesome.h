#pragma once

#include <QDialog>
#include <QImage>

#include <memory>

class QFileDialog;
class QLabel;
class QPushButton;
class TGlyphFlow;

namespace Ui {
class TfrmAwesome;
}

// The icon glyph picker: every code point of the private-use area drawn in the
// icon font, a larger preview of the chosen one, "Выбрать" to confirm it and
// "Сохранить ..." to save the preview as a picture file. Opened modally; the
// opener takes the preview's picture when it returns Accepted.
class TfrmAwesome : public QDialog {
    Q_OBJECT

public:
    static constexpr char32_t FirstGlyph = 0xE000;
    static constexpr char32_t LastGlyph = 0xF8FF;

    explicit TfrmAwesome(QWidget *parent = nullptr);
    ~TfrmAwesome() override;

    TGlyphFlow *Flow = nullptr;
    QLabel *LabelFont = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnSaveAs = nullptr;
    QFileDialog *SaveDialog = nullptr; // made at the first "Сохранить ..."

    // The chosen glyph as the preview shows it: 50 x 50 at `scale` device
    // pixels per pixel, the glyph in size 36.
    QImage PreviewPicture(qreal scale) const;
    // The chosen glyph as an item's picture (100 x 100).
    QImage ItemPicture() const;

public Q_SLOTS:
    void FormShow();
    void LabelFontClick(int index);
    void btnOkClick();
    void btnSaveAsClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmAwesome> ui;
};
