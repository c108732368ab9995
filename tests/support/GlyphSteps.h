#pragma once

#include "directory/kinds/TGlyphFlow.h"
#include "directory/kinds/TfrmAwesome.h"

#include <QPushButton>
#include <QTest>

// Chooses `glyph` in the glyph picker with a click on its cell, then "Выбрать".
inline void chooseGlyph(TfrmAwesome *picker, char32_t glyph)
{
    const int index = int(glyph - TfrmAwesome::FirstGlyph);
    picker->Flow->scrollToCell(index);
    QTest::mouseClick(picker->Flow->viewport(), Qt::LeftButton, {},
                      picker->Flow->cellRect(index).center());
    QTest::mouseClick(picker->btnOk, Qt::LeftButton);
}
