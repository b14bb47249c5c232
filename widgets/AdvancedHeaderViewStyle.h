#ifndef WIDGETS_ADVANCEDHEADERVIEWSTYLE_H
#define WIDGETS_ADVANCEDHEADERVIEWSTYLE_H

#include <QMargins>
#include <QProxyStyle>

class QStyleOptionHeader;

// Header style of the record table: noise-textured sections ruled like the
// cells, labels elided before a text sort arrow, and section sizes from the
// label margins and the table's row height.
class AdvancedHeaderViewStyle : public QProxyStyle
{
public:
    // Without a base style it proxies the application style.
    explicit AdvancedHeaderViewStyle(QStyle *baseStyle = nullptr);

    int rowHeight() const;
    void setRowHeight(int rowHeight);

    QMargins textMargins() const;
    void setTextMargins(const QMargins &margins);
    void setTextMargins(int left, int top, int right, int bottom);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;

private:
    void drawSection(const QStyleOptionHeader *header, QPainter *painter) const;
    void drawLabel(const QStyleOptionHeader *header, QPainter *painter) const;
    void drawHeader(const QStyleOptionHeader *header, QPainter *painter, const QWidget *widget) const;

    int m_rowHeight = 0;
    QMargins m_textMargins;
};

#endif // WIDGETS_ADVANCEDHEADERVIEWSTYLE_H
