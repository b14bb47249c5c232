/*
 * Prints catalogue records as a numbered list, with the title, if set, at the top and the page
 * number at the foot of each page. start() opens the painter, prepareHandle() measures the page
 * and fills the title document, handleItems() draws the records, and finalizeHandle() ends the
 * painter and lets go of the printer. The painter's vertical translation is the cursor down the
 * page, so the order of drawing and translating matters. Starting, changing the title and
 * destruction first wait for a running walk, which uses the same members.
 */
#include "app/MetaDataPrinter.h"

#include <QAbstractTextDocumentLayout>
#include <QPrinter>

#include "foundation/TextFormatting.h"

namespace {

const QString TitleDocumentTemplate = QStringLiteral("<center><h3>%1</h3></center>");
const QString ItemDocumentTemplate = QStringLiteral("<p>%1. %2 - %3 %4</p>");

void setUpDocument(QTextDocument &document, const QFont &font)
{
    document.setUndoRedoEnabled(false);
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
}

} // namespace

MetaDataPrinter::MetaDataPrinter(QObject *parent)
    : MetaDataHandler(parent)
    , m_font(QStringLiteral("Helvetica"), 11, QFont::Normal, false)
{
    setUpDocument(m_titleDocument, m_font);
    setUpDocument(m_itemDocument, m_font);
}

MetaDataPrinter::~MetaDataPrinter()
{
    // The walk's steps paint with the members below: they end first.
    waitUntilFinished();
}

QString MetaDataPrinter::title() const
{
    return m_title;
}

void MetaDataPrinter::setTitle(const QString &title)
{
    waitUntilFinished();
    m_title = title;
}

OperationReply *MetaDataPrinter::start(QPrinter *printer)
{
    waitUntilFinished();
    m_printer = printer;
    // A null printer or a failed begin() leaves the painter inactive, which prepareHandle() turns
    // into an error. The font is set afterwards because begin() resets the painter's settings.
    if (printer && m_painter.begin(printer))
        m_painter.setFont(m_font);
    return MetaDataHandler::start();
}

void MetaDataPrinter::prepareHandle()
{
    if (!m_painter.isActive()) {
        setErrorString(BeginError);
        return;
    }

    const QRect viewport = m_painter.viewport();
    const int lineHeight = m_painter.fontMetrics().height();
    m_footerRect = QRect(QPoint(viewport.left(), viewport.bottom() - lineHeight + 1), viewport.bottomRight());
    m_contentRect = QRect(viewport.topLeft(), QPoint(viewport.right(), viewport.bottom() - lineHeight + 1));

    // Text from the catalogue and from the user is shown as it is, never
    // read as markup.
    m_titleDocument.setHtml(TitleDocumentTemplate.arg(m_title.toHtmlEscaped()));
    for (QTextDocument *document : {&m_titleDocument, &m_itemDocument}) {
        // Laying out against the printer gives heights in its resolution, matching the painter's
        // units.
        document->documentLayout()->setPaintDevice(m_printer);
        document->setPageSize(QSizeF(viewport.size()));
    }

    m_pageStarted = false;
    m_pageNumber = 1;
    m_itemNumber = 1;
}

void MetaDataPrinter::handleItems(const MetaDataList &items)
{
    const int lineSpacing = m_painter.fontMetrics().lineSpacing();
    for (const MetaData &item : items) {
        // All four values fill their places in one step, so that a value
        // that looks like a placeholder stays as it is.
        m_itemDocument.setHtml(ItemDocumentTemplate.arg(QString::number(m_itemNumber), item.fileName().toHtmlEscaped(),
                                                        item.description().toHtmlEscaped(),
                                                        secondsToString(item.duration())));
        ++m_itemNumber;
        // Item height plus one line of space. With the cursor at 950, a step of 48 would end at
        // 998; past a content bottom of 980, that moves the item to a new page.
        const int step = int(m_itemDocument.size().height() + lineSpacing);

        // The painter's begin() has already opened the first page, so the first item needs no
        // newPage(). Without items, neither title nor footer is drawn.
        if (!m_pageStarted) {
            startPage();
        } else if (m_painter.transform().dy() + step > m_contentRect.bottom()) {
            m_printer->newPage();
            m_pageStarted = false;
            startPage();
        }
        m_itemDocument.drawContents(&m_painter);
        m_painter.translate(0, step);
    }
}

void MetaDataPrinter::finalizeHandle(OperationReply *reply)
{
    Q_UNUSED(reply)
    if (m_painter.isActive())
        m_painter.end();
    for (QTextDocument *document : {&m_titleDocument, &m_itemDocument}) {
        document->clear();
        document->documentLayout()->setPaintDevice(nullptr);
    }
    m_printer = nullptr;
    m_contentRect = QRect();
    m_footerRect = QRect();
    m_pageStarted = false;
    m_pageNumber = 0;
    m_itemNumber = 0;
}

void MetaDataPrinter::startPage()
{
    // The footer rectangle is in untranslated page coordinates, so the cursor left by the previous
    // page is undone before drawing it.
    m_painter.resetTransform();
    m_painter.drawText(m_footerRect, Qt::AlignHCenter | Qt::AlignBottom, QString::number(m_pageNumber));
    ++m_pageNumber;
    if (!m_title.isEmpty()) {
        m_titleDocument.drawContents(&m_painter);
        m_painter.translate(0, m_titleDocument.size().height() + m_painter.fontMetrics().lineSpacing());
    }
    m_pageStarted = true;
}
