#ifndef TESTS_APP_COMMANDTESTSUPPORT_H
#define TESTS_APP_COMMANDTESTSUPPORT_H

// Helpers shared by the main window's command tests: a watcher that sees
// every modal window the commands open (message boxes, operation dialogs,
// file dialogs, the record dialog) and answers it, selecting rows, and
// writing many records at once.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "app/MetaDataModel.h"
#include "app/MetaDataView.h"
#include "database/MetaData.h"
#include "dialogs/MetaDataDialog.h"
#include "dialogs/OperationDialog.h"
#include "tests/database/DatabaseTestSupport.h"

namespace CommandTest {

// One message box as it was shown.
struct MessageBoxSeen
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QString informativeText;
    bool hasParent;
};

// Watches the application for modal windows while it lives. Message boxes
// are answered with messageBoxAnswer; the other windows are handed to
// their hook, called from the event loop right after the window is shown
// (a window without a hook is left alone, so operation dialogs close
// themselves).
class ModalWatcher : public QObject
{
public:
    ModalWatcher() { qApp->installEventFilter(this); }
    ~ModalWatcher() override { qApp->removeEventFilter(this); }

    QMessageBox::StandardButton messageBoxAnswer = QMessageBox::Yes;
    std::function<void(OperationDialog *)> operationDialogHook;
    std::function<void(QFileDialog *)> fileDialogHook;
    std::function<void(MetaDataDialog *)> metaDataDialogHook;

    QList<MessageBoxSeen> messageBoxes;
    QStringList operationDialogTitles;
    bool operationDialogsHadParent = false;

    void clear()
    {
        messageBoxes.clear();
        operationDialogTitles.clear();
        operationDialogsHadParent = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        if (auto *box = qobject_cast<QMessageBox *>(watched)) {
            if (!m_seen.contains(box)) {
                m_seen.append(box);
                messageBoxes.append({box->icon(), box->windowTitle(), box->text(), box->informativeText(),
                                     box->parentWidget() != nullptr});
                const QMessageBox::StandardButton answer = messageBoxAnswer;
                QPointer<QMessageBox> guard(box);
                QTimer::singleShot(0, box, [guard, answer] {
                    if (!guard)
                        return;
                    // A result message has its Close button only.
                    if (QAbstractButton *button = guard->button(answer))
                        button->click();
                    else if (QAbstractButton *close = guard->button(QMessageBox::Close))
                        close->click();
                    else
                        guard->reject();
                });
            }
        } else if (auto *dialog = qobject_cast<OperationDialog *>(watched)) {
            operationDialogTitles.append(dialog->windowTitle());
            operationDialogsHadParent = operationDialogsHadParent || dialog->parentWidget();
            callLater(dialog, operationDialogHook);
        } else if (auto *dialog = qobject_cast<QFileDialog *>(watched)) {
            callLater(dialog, fileDialogHook);
        } else if (auto *dialog = qobject_cast<MetaDataDialog *>(watched)) {
            callLater(dialog, metaDataDialogHook);
        }
        return false;
    }

private:
    template <typename T>
    static void callLater(T *dialog, const std::function<void(T *)> &hook)
    {
        if (!hook)
            return;
        QPointer<T> guard(dialog);
        QTimer::singleShot(0, dialog, [guard, hook] {
            if (guard)
                hook(guard.data());
        });
    }

    QList<QPointer<QMessageBox>> m_seen;
};

// The button of a standard box by its role.
inline QAbstractButton *buttonOfRole(QDialogButtonBox *box, QDialogButtonBox::ButtonRole role)
{
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == role)
            return button;
    }
    return nullptr;
}

// Selects the whole rows first to last (and makes nothing current).
inline void selectRows(MetaDataView *view, int first, int last)
{
    QAbstractItemModel *model = view->model();
    view->selectionModel()->select(QItemSelection(model->index(first, 0), model->index(last, 0)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The record a row shows, once its page has arrived.
inline MetaData rowRecord(MetaDataView *view, int row)
{
    return MetaData(view->model()->index(row, 0).data(MetaDataModel::MetaDataObjectRole));
}

inline bool waitForRowLoaded(MetaDataView *view, int row)
{
    return QTest::qWaitFor([view, row] { return !rowRecord(view, row).isNull(); }, 30000);
}

// count records "/sounds/<prefix><n>.wav" (n from 1, zero-padded to four
// digits so that the file path order is the numeric order), in one
// transaction.
inline bool addManyRecords(const QString &catalogue, int tableId, int count,
                           const QString &prefix = QStringLiteral("Sound"))
{
    DatabaseTest::Inspector inspector(catalogue);
    if (!inspector.exec(QStringLiteral("BEGIN")))
        return false;
    const QString statement =
        QStringLiteral("INSERT INTO MetaData%1 (filePath, fileName, fileType, description, duration, sampleRate, "
                       "channelsCount, bitsPerSample) VALUES (:filePath, :fileName, 'WAV', :description, 1.0, "
                       "48000, 2, 24)")
            .arg(tableId);
    for (int n = 1; n <= count; ++n) {
        const QString name = QStringLiteral("%1%2").arg(prefix).arg(n, 4, 10, QLatin1Char('0'));
        if (!inspector.exec(statement, {{QStringLiteral(":filePath"), QStringLiteral("/sounds/%1.wav").arg(name)},
                                        {QStringLiteral(":fileName"), name + QStringLiteral(".wav")},
                                        {QStringLiteral(":description"), name}}))
            return false;
    }
    return inspector.exec(QStringLiteral("COMMIT"));
}

// One value read straight from the catalogue file.
inline QVariant storedValue(const QString &catalogue, const QString &statement)
{
    DatabaseTest::Inspector inspector(catalogue);
    const QVariantList values = inspector.column(statement);
    return values.isEmpty() ? QVariant() : values.first();
}

} // namespace CommandTest

#endif // TESTS_APP_COMMANDTESTSUPPORT_H
