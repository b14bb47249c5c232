#ifndef APP_METADATAPRINTER_H
#define APP_METADATAPRINTER_H

#include <QFont>
#include <QLatin1String>
#include <QPainter>
#include <QRect>
#include <QTextDocument>

#include "app/MetaDataHandler.h"

class QPrinter;

// Prints the records of a view, in the view's order, as a numbered list:
// one line per record (number, file name, description, duration), the
// title block at the top of every page when a title is given, and the page
// number at the foot of every page. A record goes to the next page only
// when it does not fit; it is never split.
//
// initialize the walker with its view, set the title, start() with a
// configured printer, which must live until the walk's reply has finished.
// Painting happens in the GUI thread, in the walk's steps.
class MetaDataPrinter : public MetaDataHandler
{
public:
    static constexpr QLatin1String BeginError{"Unable to start printing"};

    explicit MetaDataPrinter(QObject *parent = nullptr);
    ~MetaDataPrinter() override;

    QString title() const;
    void setTitle(const QString &title);

    // Begins painting on the printer and starts the walk; the walk fails at
    // once when painting cannot begin (an output file that cannot be
    // written, say).
    OperationReply *start(QPrinter *printer);

protected:
    void prepareHandle() override;
    void handleItems(const MetaDataList &items) override;
    void finalizeHandle(OperationReply *reply) override;

private:
    void startPage();

    QString m_title;
    QPrinter *m_printer = nullptr;
    QPainter m_painter;
    QRect m_contentRect;
    QRect m_footerRect;
    QFont m_font;
    QTextDocument m_titleDocument;
    QTextDocument m_itemDocument;
    bool m_pageStarted = false;
    int m_pageNumber = 0;
    int m_itemNumber = 0;
};

#endif // APP_METADATAPRINTER_H
