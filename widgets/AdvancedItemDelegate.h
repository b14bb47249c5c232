#ifndef WIDGETS_ADVANCEDITEMDELEGATE_H
#define WIDGETS_ADVANCEDITEMDELEGATE_H

#include <QFont>
#include <QFontMetrics>
#include <QItemDelegate>
#include <QMargins>
#include <QSharedPointer>

// Paints the cells of the record table: noise-textured stripes and
// selection, one-pixel grid lines, and elided single-line text with optional
// highlighted words, opacity and a marker at the cell's right end.
class AdvancedItemDelegate : public QItemDelegate
{
public:
    // Item data roles the delegate reads besides the standard ones.
    static constexpr int HighlightsRole = 358; // QStringList: words to highlight
    static constexpr int OpacityRole = 359;    // qreal: opacity of text and marker
    static constexpr int MarkerRole = 360;     // QString: marker at the right end

    explicit AdvancedItemDelegate(QObject *parent = nullptr);
    ~AdvancedItemDelegate() override;

    // The parent view's text margins, else (6, 6, 12, 6).
    QMargins textMargins() const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Draws the cell's text on the prepared background; a subclass may draw
    // something else.
    virtual void drawContent(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    // Draws the text left-aligned and vertically centred with the painter's
    // font and pen, case-insensitive hits of the words in the colour.
    void drawHighlightedText(QPainter *painter, const QRect &rect, const QString &text,
                             const QStringList &words, const QColor &color) const;

private:
    QFont m_font;
    QFontMetrics *m_fontMetrics = nullptr;
    QSharedPointer<QFontMetrics> m_fontMetricsHolder;
};

#endif // WIDGETS_ADVANCEDITEMDELEGATE_H
