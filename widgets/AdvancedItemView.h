#ifndef WIDGETS_ADVANCEDITEMVIEW_H
#define WIDGETS_ADVANCEDITEMVIEW_H

#include <QByteArray>
#include <QMargins>
#include <QTableView>

// Table view base of the record table: its own cell delegate and header
// style, a row height and text margins from the application font, whole-row
// selection without grid or editing, and stripes and grid lines continued
// below the last row so that a short table still looks ruled.
class AdvancedItemView : public QTableView
{
    Q_OBJECT

public:
    explicit AdvancedItemView(QWidget *parent = nullptr);

    int preferedRowHeight() const;
    void setPreferedRowHeight(int height);

    // Only the left and right margins are used for cell text.
    QMargins preferedTextMargins() const;
    void setPreferedTextMargins(const QMargins &margins);

    QByteArray saveHeaderState() const;
    // Emits headerStateRestored() whether or not the bytes could be applied.
    void restoreHeaderState(const QByteArray &state);

signals:
    void headerStateRestored();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_preferedRowHeight = 0;
    QMargins m_preferedTextMargins;
};

#endif // WIDGETS_ADVANCEDITEMVIEW_H
