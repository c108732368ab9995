#pragma once

#include <QAbstractScrollArea>
#include <QFont>

// The glyph picker's cells: one square per code point of a range, placed left
// to right and wrapped into rows as wide as the view, scrolled vertically.
// The cells are painted, not made of widgets: the picker shows thousands of
// them and must open at once.
class TGlyphFlow : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int CellSize = 32;
    static constexpr int GlyphPixels = 22;
    // Inner spacing between the view's edges and the cells.
    static constexpr QMargins Padding{10, 10, 20, 10};

    explicit TGlyphFlow(QWidget *parent = nullptr);

    // One cell for every code point from `first` to `last`, in order.
    void Build(char32_t first, char32_t last);
    int count() const { return m_count; }
    char32_t code(int index) const { return m_first + char32_t(index); }
    QString text(int index) const;
    QString hint(int index) const;

    int columns() const;
    // The height the cells take with the view's current width, spacing included.
    int contentHeight() const;
    // Fits the scroll range to the cells after the width changed.
    void FlowResize();

    // The cell under a point of the viewport, or -1.
    int cellAt(QPoint pos) const;
    // A cell's square in viewport coordinates, as scrolled now.
    QRect cellRect(int index) const;
    void scrollToCell(int index);

Q_SIGNALS:
    void cellClicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    char32_t m_first = 0;
    int m_count = 0;
    int m_pressed = -1;
    QFont m_font;
};
