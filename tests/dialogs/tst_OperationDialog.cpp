/*
 * Runs an OperationDialog against replies that the tests steer by hand, and checks what the user
 * sees from the first progress to the closed dialog. runDialog() enters the modal loop with a
 * script queued inside it; the script changes the reply, calls deliver() so that the dialog reacts
 * at once, and copies what is shown into local variables. These are compared after exec() has
 * returned, since a failing check inside the script would leave just the script. A script has to
 * see its reply finished, because a running operation does not let the dialog close. Two tests use
 * real file copies instead.
 */
#include "dialogs/OperationDialog.h"

#include "foundation/FileUtilities.h"
#include "foundation/OperationReply.h"
#include "foundation/TextFormatting.h"
#include "tests/widgets/WidgetTestSupport.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStorageInfo>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

namespace {

// Delivers the notifications the reply has posted so far, so that the
// dialog has handled them when this returns.
void deliver(OperationReply *reply)
{
    // Limited to queued calls addressed to this reply. Timers, paint events and events for other
    // objects wait for the normal loop, so the state read next is that of the reply's
    // notifications alone.
    QCoreApplication::sendPostedEvents(reply, QEvent::MetaCall);
}

// Null when no child has both this name and this type. Most callers use the result directly, so a
// renamed widget ends in a crash.
template <typename T>
T *child(QWidget *dialog, const char *name)
{
    return dialog->findChild<T *>(QLatin1String(name));
}

QLabel *progressLabel(QWidget *dialog)
{
    return child<QLabel>(dialog, "progressLabel");
}

QProgressBar *progressBar(QWidget *dialog)
{
    return child<QProgressBar>(dialog, "progressBar");
}

QPlainTextEdit *console(QWidget *dialog)
{
    return child<QPlainTextEdit>(dialog, "warningsConsole");
}

// The next widget that Tab moves to, past the widget's own inner parts.
QWidget *nextInTabOrder(QWidget *widget)
{
    // The focus chain is a ring, so the walk ends when it comes back to the start.
    for (QWidget *next = widget->nextInFocusChain(); next != widget; next = next->nextInFocusChain()) {
        // Inner parts, such as the viewport of a text edit, are in the chain too. They are passed
        // over as descendants of the widget.
        if ((next->focusPolicy() & Qt::TabFocus) && !widget->isAncestorOf(next))
            return next;
    }
    return nullptr;
}

// The one button; found by its role, as desktops order buttons differently.
QPushButton *cancelButton(QWidget *dialog)
{
    const QList<QAbstractButton *> buttons = child<QDialogButtonBox>(dialog, "buttonBox")->buttons();
    for (QAbstractButton *button : buttons) {
        if (child<QDialogButtonBox>(dialog, "buttonBox")->buttonRole(button) == QDialogButtonBox::RejectRole)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

// Runs exec(reply) with the script called once the modal loop runs. When
// the script leaves the dialog open, its button is pressed to close it.
int runDialog(OperationDialog &dialog, OperationReply *reply, const std::function<void()> &script)
{
    // A zero timer cannot fire before an event loop runs, and the next loop is the one inside
    // exec(). The script is copied into the lambda, while the dialog is held by reference, which
    // is fine because exec() returns before this function does.
    QTimer::singleShot(0, &dialog, [&dialog, script] {
        script();
        // By now the script has finished the reply, so the button closes the dialog instead of
        // cancelling.
        if (dialog.isVisible())
            QTest::mouseClick(cancelButton(&dialog), Qt::LeftButton);
    });
    return dialog.exec(reply);
}

} // namespace

class tst_OperationDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void form();
    void captions_data();
    void captions();
    void largeCopyCaption();
    void outcomes_data();
    void outcomes();
    void warningsAndTheirCount();
    void minimiseAndRestoreKeepsWarnings();
    void nextRunStartsAfresh();
    void option();
    void failedBeforeExec();
    void elapsedTimeTicks();
};

void tst_OperationDialog::initTestCase()
{
    // Set before the first dialog is built, as the size checks depend on the font in use.
    setTestApplicationFont(13);
}

// Pins down the freshly built dialog without showing it: layout, object names, defaults and fixed
// size.
void tst_OperationDialog::form()
{
    OperationDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("OperationDialog"));
    QCOMPARE(dialog.windowTitle(), QString());
    QCOMPARE(dialog.styleSheet(), QStringLiteral("#warningsConsole\n{\n    color: #800000;\n}"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

    auto *outer = qobject_cast<QVBoxLayout *>(dialog.layout());
    QVERIFY(outer);
    QCOMPARE(outer->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(outer->spacing(), 0);
    QCOMPARE(outer->contentsMargins(), QMargins(0, 0, 0, 0));

    QWidget *top = child<QWidget>(&dialog, "topWidget");
    QCOMPARE(outer->itemAt(0)->widget(), top);
    QCOMPARE(top->minimumSize(), QSize(650, 0));
    auto *grid = qobject_cast<QGridLayout *>(top->layout());
    QVERIFY(grid);
    QCOMPARE(grid->objectName(), QStringLiteral("gridLayout_2"));
    QCOMPARE(grid->horizontalSpacing(), 9);
    QCOMPARE(grid->verticalSpacing(), 9);
    QCOMPARE(grid->contentsMargins(), QMargins(20, 20, 20, 20));

    // The expected place of one widget in the grid. The row span is read back below but not
    // compared.
    struct Cell {
        const char *name;
        int row, column, columnSpan;
    };
    for (const Cell &cell : {Cell{"progressLabel", 0, 0, 1}, Cell{"timerLabel", 0, 1, 1}, Cell{"progressBar", 1, 0, 2},
                             Cell{"warningsConsole", 2, 0, 2}}) {
        int row, column, rowSpan, columnSpan;
        const int index = grid->indexOf(child<QWidget>(&dialog, cell.name));
        // indexOf() gives -1 for a widget that is not in this grid, and the message then names the
        // widget.
        QVERIFY2(index >= 0, cell.name);
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, cell.row);
        QCOMPARE(column, cell.column);
        QCOMPARE(columnSpan, cell.columnSpan);
    }
    QCOMPARE(progressLabel(&dialog)->text(), QString());
    // Captions may carry file names; they are never read as markup.
    QCOMPARE(progressLabel(&dialog)->textFormat(), Qt::PlainText);
    QCOMPARE(child<QLabel>(&dialog, "timerLabel")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    // A maximum of 0, with the minimum also 0, makes QProgressBar show a busy bar without a value.
    QCOMPARE(progressBar(&dialog)->maximum(), 0);
    QPlainTextEdit *warnings = console(&dialog);
    QCOMPARE(warnings->minimumSize(), QSize(0, 120));
    // 16777215 is Qt's own upper limit for widget sizes, so the width is free while the height is
    // fixed at 120.
    QCOMPARE(warnings->maximumSize(), QSize(16777215, 120));
    QVERIFY(!warnings->isUndoRedoEnabled());
    QCOMPARE(warnings->lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(warnings->isReadOnly());
    // isHidden() and not isVisible(): the dialog has not been shown, so isVisible() would be false
    // for every child and prove nothing.
    QVERIFY(warnings->isHidden());

    QWidget *bottom = child<QWidget>(&dialog, "bottomWidget");
    QCOMPARE(outer->itemAt(1)->widget(), bottom);
    auto *row = qobject_cast<QHBoxLayout *>(bottom->layout());
    QVERIFY(row);
    QCOMPARE(row->objectName(), QStringLiteral("horizontalLayout"));
    QCOMPARE(row->spacing(), 9);
    QCOMPARE(row->contentsMargins(), QMargins(20, 0, 20, 20));
    auto *option = child<QCheckBox>(&dialog, "optionCheckBox");
    auto *buttonBox = child<QDialogButtonBox>(&dialog, "buttonBox");
    QCOMPARE(row->itemAt(0)->widget(), option);
    QCOMPARE(row->itemAt(1)->widget(), buttonBox);
    QCOMPARE(option->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(option->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QVERIFY(option->isHidden());
    QCOMPARE(buttonBox->standardButtons(), QDialogButtonBox::Cancel);
    // Tab leads from the console to the option box. The helper skips the console's own inner
    // widgets on the way.
    QCOMPARE(nextInTabOrder(warnings), option);

    // Defaults.
    QCOMPARE(dialog.preparationCaption(), QStringLiteral("Preparing..."));
    QCOMPARE(dialog.progressCaptionTemplate(), QString());
    QCOMPARE(dialog.completeCaption(), QString());
    QCOMPARE(dialog.optionText(), QString());
    QVERIFY(!dialog.isOptionChecked());
    QVERIFY(dialog.cancelEnabled());
    QVERIFY(dialog.progressIsHiddenOnCanceled());
    QVERIFY(dialog.closeOnFinished());

    // Fixed to its size hint, and the button keeps the width "Cancel" needs.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.size(), dialog.sizeHint());
    QPushButton *button = cancelButton(&dialog);
    // The width is held by a minimum, measured while the button still reads "Cancel"; its text
    // later becomes "Finish".
    QCOMPARE(button->minimumWidth(), button->sizeHint().width());
}

// Each row gives a template and one progress report, and the caption and bar maximum they must
// lead to. %v and %m are the plain value and total, %sv and %sm the same as byte sizes, and %p
// their quotient.
void tst_OperationDialog::captions_data()
{
    QTest::addColumn<QString>("captionTemplate");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("unit"); // 0: the reply names none
    QTest::addColumn<int>("warningsCount");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("barMaximum");

    const QString files = QStringLiteral("Files scanned: %v of %m");
    const QString bytes = QStringLiteral("Bytes copied: %sv of %sm");
    // A total of -1 means that the amount is not known yet. The template is ignored and the bar
    // stays busy.
    QTest::newRow("total unknown shows the preparation caption")
        << files << 0 << -1 << qint64(0) << 0 << "Preparing..." << 0;
    QTest::newRow("value and total") << files << 5 << 10 << qint64(0) << 0 << "Files scanned: 5 of 10" << 10;
    QTest::newRow("nothing to do shows a busy bar") << files << 0 << 0 << qint64(0) << 0 << "Files scanned: 0 of 0" << 0;
    QTest::newRow("each placeholder everywhere") << "%v/%m, %v left of %m" << 3 << 7 << qint64(0) << 0
                                                 << "3/7, 3 left of 7" << 7;
    // %p is a whole-number quotient and not a percentage: 3 / 4 gives 0, 4 / 4 gives 1. A total of
    // 0 gives 0 and is not divided by.
    QTest::newRow("quotient before the end") << "Done: %p" << 3 << 4 << qint64(0) << 0 << "Done: 0" << 4;
    QTest::newRow("quotient at the end") << "Done: %p" << 4 << 4 << qint64(0) << 0 << "Done: 1" << 4;
    QTest::newRow("quotient of a total of 0") << "Done: %p" << 0 << 0 << qint64(0) << 0 << "Done: 0" << 0;
    // 1536 / 1024 = 1.5 and 3072 / 1024 = 3.0. Without a unit from the reply the numbers count as
    // bytes, the same as with a unit of 1 in the next row.
    QTest::newRow("byte sizes") << bytes << 1536 << 3072 << qint64(0) << 0 << "Bytes copied: 1.5 KB of 3.0 KB" << 3072;
    QTest::newRow("byte sizes counted in bytes") << bytes << 1536 << 3072 << qint64(1) << 0
                                                 << "Bytes copied: 1.5 KB of 3.0 KB" << 3072;
    // 3 << 20 is 3145728, which in KiB makes 3 GiB; 3 << 19 is half of it. The bar keeps the
    // unscaled numbers, as the byte count would not fit into its int maximum.
    QTest::newRow("3 GiB copy counted in KiB") << bytes << (3 << 19) << (3 << 20) << qint64(1024) << 0
                                               << "Bytes copied: 1.5 GB of 3.0 GB" << (3 << 20);
    // 3 TiB appears as 3072.0 GB: the sizes go no higher than GB.
    QTest::newRow("3 TiB copy counted in MiB") << bytes << (3 << 19) << (3 << 20) << qint64(1 << 20) << 0
                                               << "Bytes copied: 1536.0 GB of 3072.0 GB" << (3 << 20);
    // The unit applies to %sv and %sm. Plain %v and %m show the numbers as reported.
    QTest::newRow("counts stay counts in a scaled copy") << "%v of %m" << 5 << 10 << qint64(1024) << 0 << "5 of 10"
                                                         << 10;
    QTest::newRow("warnings counted") << files << 5 << 10 << qint64(0) << 2 << "Files scanned: 5 of 10 (warnings: 2)"
                                      << 10;
    QTest::newRow("empty template") << QString() << 5 << 10 << qint64(0) << 0 << QString() << 10;
    QTest::newRow("markup is shown as it is") << "<b>%v</b> of %m" << 5 << 10 << qint64(0) << 0 << "<b>5</b> of 10"
                                              << 10;
}

void tst_OperationDialog::captions()
{
    QFETCH(QString, captionTemplate);
    QFETCH(int, value);
    QFETCH(int, total);
    QFETCH(qint64, unit);
    QFETCH(int, warningsCount);
    QFETCH(QString, caption);
    QFETCH(int, barMaximum);

    OperationDialog dialog;
    dialog.setProgressCaptionTemplate(captionTemplate);
    OperationReply reply;
    QString shownCaption;
    // Starts at -1, a maximum that no row expects, so a script that did not run cannot pass.
    int shownMaximum = -1, shownValue = -1;
    runDialog(dialog, &reply, [&] {
        // The unit and the warnings come before the progress, because the caption is put together
        // when progress arrives.
        if (unit > 0)
            reply.setResult(OperationDialog::progressUnitKey(), unit);
        for (int i = 0; i < warningsCount; ++i)
            reply.addWarning(QStringLiteral("warning %1").arg(i));
        reply.setProgress(value, total);
        deliver(&reply);
        shownCaption = progressLabel(&dialog)->text();
        shownMaximum = progressBar(&dialog)->maximum();
        shownValue = progressBar(&dialog)->value();
        reply.finish();
        deliver(&reply);
    });
    QCOMPARE(shownCaption, caption);
    QCOMPARE(shownMaximum, barMaximum);
    // A busy bar has no meaningful value, so rows with a maximum of 0 leave it out.
    if (barMaximum > 0)
        QCOMPARE(shownValue, value);
}

// A real copy of a sparse 3 GiB file reports its progress in KiB; the
// caption still reads in bytes. Cancelled at the first counted progress.
void tst_OperationDialog::largeCopyCaption()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The copy may run on for a while after the cancel. In the worst case a full 3 GiB copy is
    // written, so the test is skipped on a small disk.
    if (QStorageInfo(folder.path()).bytesAvailable() < (qint64(8) << 30))
        QSKIP("Less than 8 GiB free for a possibly late cancel");
    const qint64 size = qint64(3) << 30;
    const QString source = folder.filePath(QStringLiteral("large.dat"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing the file by resize() writes no data, so the source costs hardly any time, and
        // little space where sparse files are supported.
        QVERIFY(file.resize(size));
    }

    OperationDialog dialog;
    dialog.setProgressCaptionTemplate(QStringLiteral("Bytes copied: %sv of %sm"));
    // Still null when the lambda below is queued. It is captured by reference and set by
    // copyFile() before exec() starts the loop that runs the lambda.
    OperationReply *reply = nullptr;
    QStringList expected, shown;
    qint64 unit = 0;
    // Queued before the copy starts, so it runs inside the modal loop before
    // any progress arrives, and connects after the dialog did.
    QMetaObject::invokeMethod(
        &dialog,
        [&] {
            // Slots run in the order they were connected. The dialog connected first, so its label
            // already shows this progress when the lambda reads it.
            connect(reply, &OperationReply::progress, &dialog, [&](int value, int total) {
                // Skips reports with an unknown total, and those arriving after the first counted
                // one has been recorded.
                if (total < 0 || !expected.isEmpty())
                    return;
                unit = reply->result(OperationDialog::progressUnitKey()).toLongLong();
                // The value counts KiB. It is widened before multiplying, since 2097152 * 1024 =
                // 2147483648 no longer fits into an int.
                expected << QStringLiteral("Bytes copied: %1 of 3.0 GB").arg(bytesToString(qint64(value) * 1024, 1));
                shown << progressLabel(&dialog)->text();
                // Asks for a cancel; the dialog stays open until the copy has ended.
                dialog.reject();
            });
        },
        Qt::QueuedConnection);
    reply = copyFile(source, folder.filePath(QStringLiteral("copy.dat")));
    QCOMPARE(dialog.exec(reply), 0);
    // Lets the thread pool run dry before the reply is deleted and the temporary folder is
    // removed.
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(unit, qint64(1024));
    QCOMPARE(shown, expected);
    QCOMPARE(reply->errorString(), QStringLiteral("Canceled"));
    delete reply;
}

// The first seven columns say how the dialog is set up and what happens to it, the rest what must
// be seen. An empty userPresses means no cancel attempt, and cancelCaption and cancelBarMaximum
// are then not compared.
void tst_OperationDialog::outcomes_data()
{
    QTest::addColumn<bool>("cancelEnabled");
    QTest::addColumn<bool>("hideProgressOnCanceled");
    QTest::addColumn<bool>("closeOnFinished");
    QTest::addColumn<QString>("userPresses"); // "", "button", "escape", "close"
    QTest::addColumn<bool>("progressAfterCancel");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("error"); // empty: the reply finishes cleanly

    QTest::addColumn<bool>("canceled");
    QTest::addColumn<QString>("cancelCaption"); // and bar maximum after the cancel
    QTest::addColumn<int>("cancelBarMaximum");
    QTest::addColumn<bool>("closesAtOnce");
    QTest::addColumn<QString>("finalCaption");
    QTest::addColumn<QString>("consoleText"); // empty: console hidden
    QTest::addColumn<int>("result");

    const QString running = QStringLiteral("Records updated: 1 of 10");
    const QString canceled = QStringLiteral("Canceled");
    const QStringList none;
    const QStringList twoWarnings = {"missing.wav", "broken.wav"};

    QTest::newRow("clean finish closes at once")
        << true << true << true << "" << false << none << "" << false << "" << 0 << true << "All done" << "" << 1;
    // With close on finished off even a clean end keeps the dialog open, and the result is still
    // 1.
    QTest::newRow("clean finish stays with close on finished off")
        << true << true << false << "" << false << none << "" << false << "" << 0 << false << "All done" << "" << 1;
    // Warnings hold the dialog open despite close on finished, so that they can be read, but they
    // do not turn the result into a failure.
    QTest::newRow("finish with warnings stays")
        << true << true << true << "" << false << twoWarnings << "" << false << "" << 0 << false << "All done"
        << "missing.wav\nbroken.wav" << 1;
    // The error text is added to the console after the warnings, and the result is 0.
    QTest::newRow("error stays with its text last")
        << true << true << true << "" << false << twoWarnings << "Disk full" << false << "" << 0 << false
        << "Operation failed" << "missing.wav\nbroken.wav\nDisk full" << 0;
    QTest::newRow("cancel by button, worker ends with Canceled")
        << true << true << true << "button" << false << none << canceled << true << "Canceling..." << 0 << true
        << "Canceling..." << "" << 0;
    // The result follows how the work ended and not what the user pressed: a worker that finished
    // before noticing the cancel still gives 1 and the complete caption.
    QTest::newRow("cancel by Esc, worker finished anyway")
        << true << true << true << "escape" << false << none << "" << true << "Canceling..." << 0 << true
        << "All done" << "" << 1;
    // Progress 5 of 10 arrives after the cancel and has no effect: the bar stays busy with a
    // maximum of 0.
    QTest::newRow("cancel by window close, progress hidden")
        << true << true << true << "close" << true << none << canceled << true << "Canceling..." << 0 << true
        << "Canceling..." << "" << 0;
    // The same late progress with hiding turned off: the bar keeps its maximum of 10, while the
    // caption stays at "Canceling...".
    QTest::newRow("cancel with progress shown keeps the caption, bar moves")
        << true << false << true << "button" << true << none << canceled << true << "Canceling..." << 10 << true
        << "Canceling..." << "" << 0;
    // With cancelling disabled the press changes nothing: the reply is not cancelled, and caption
    // and bar stay as the last progress left them.
    QTest::newRow("uncancellable ignores the button")
        << false << true << false << "button" << false << none << "" << false << running << 10 << false << "All done"
        << "" << 1;
    QTest::newRow("uncancellable ignores Esc")
        << false << true << true << "escape" << false << twoWarnings << "" << false << running << 10 << false
        << "All done" << "missing.wav\nbroken.wav" << 1;
    QTest::newRow("uncancellable ignores the window close, then fails")
        << false << true << true << "close" << false << none << "No space" << false << running << 10 << false
        << "Operation failed" << "No space" << 0;
}

void tst_OperationDialog::outcomes()
{
    QFETCH(bool, cancelEnabled);
    QFETCH(bool, hideProgressOnCanceled);
    QFETCH(bool, closeOnFinished);
    QFETCH(QString, userPresses);
    QFETCH(bool, progressAfterCancel);
    QFETCH(QStringList, warnings);
    QFETCH(QString, error);
    QFETCH(bool, canceled);
    QFETCH(QString, cancelCaption);
    QFETCH(int, cancelBarMaximum);
    QFETCH(bool, closesAtOnce);
    QFETCH(QString, finalCaption);
    QFETCH(QString, consoleText);
    QFETCH(int, result);

    OperationDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Update Records"));
    dialog.setProgressCaptionTemplate(QStringLiteral("Records updated: %v of %m"));
    dialog.setCompleteCaption(QStringLiteral("All done"));
    dialog.setCancelEnabled(cancelEnabled);
    dialog.setHideProgressOnCanceled(hideProgressOnCanceled);
    dialog.setCloseOnFinished(closeOnFinished);

    OperationReply reply;
    bool wasCanceled = false, closedAtOnce = false, finishEnabled = false;
    QString shownCancelCaption, shownFinalCaption, buttonText, shownConsole;
    int shownCancelMaximum = -1;
    bool stillOpenAfterPress = false;
    const int returned = runDialog(dialog, &reply, [&] {
        // A first progress puts the dialog into its running state, so that a cancel has a caption
        // and a bar to change.
        reply.setProgress(1, 10);
        deliver(&reply);
        if (!userPresses.isEmpty()) {
            if (userPresses == QLatin1String("button"))
                QTest::mouseClick(cancelButton(&dialog), Qt::LeftButton);
            else if (userPresses == QLatin1String("escape"))
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.close();
            // Read straight after the press, while the reply is still running. Each way of closing
            // must leave the dialog open here.
            stillOpenAfterPress = dialog.isVisible();
            wasCanceled = reply.isCanceled();
            if (progressAfterCancel) {
                reply.setProgress(5, 10);
                deliver(&reply);
            }
            // Taken before the reply ends, because the end may replace the caption.
            shownCancelCaption = progressLabel(&dialog)->text();
            shownCancelMaximum = progressBar(&dialog)->maximum();
        }
        reply.addWarnings(warnings);
        deliver(&reply);
        // Both calls end the reply: finish() as a success, setErrorString() as a failure.
        if (error.isEmpty())
            reply.finish();
        else
            reply.setErrorString(error);
        deliver(&reply);
        // Has to be read inside the script, since runDialog() presses the button of a dialog that
        // is still open right after it.
        closedAtOnce = !dialog.isVisible();
        shownFinalCaption = progressLabel(&dialog)->text();
        buttonText = cancelButton(&dialog)->text();
        finishEnabled = cancelButton(&dialog)->isEnabled();
        // A console in a closed dialog is not visible either, so the rows that close at once give
        // an empty text here.
        shownConsole = console(&dialog)->isVisible() ? console(&dialog)->toPlainText() : QString();
    });

    QCOMPARE(returned, result);
    QCOMPARE(wasCanceled, canceled);
    if (!userPresses.isEmpty()) {
        QVERIFY2(stillOpenAfterPress, "a running operation closes only once it has finished");
        QCOMPARE(shownCancelCaption, cancelCaption);
        QCOMPARE(shownCancelMaximum, cancelBarMaximum);
    }
    QCOMPARE(closedAtOnce, closesAtOnce);
    QCOMPARE(shownFinalCaption, finalCaption);
    // Holds for every row: after the end the button reads "Finish" and is enabled, even where
    // cancelling was disabled.
    QCOMPARE(buttonText, QStringLiteral("Finish"));
    QVERIFY(finishEnabled);
    QCOMPARE(shownConsole, consoleText);
    QVERIFY(!dialog.isVisible());
}

// Follows three warnings into the console and the caption, and checks that the dialog makes room
// for the console.
void tst_OperationDialog::warningsAndTheirCount()
{
    OperationDialog dialog;
    dialog.setProgressCaptionTemplate(QStringLiteral("Files scanned: %v of %m"));
    OperationReply reply;
    QSize sizeBefore, sizeAfter;
    QString captionBefore, captionAfter, text;
    runDialog(dialog, &reply, [&] {
        reply.setProgress(1, 4);
        deliver(&reply);
        sizeBefore = dialog.size();
        // The tags in the name must come out unchanged, so the console has to take warnings as
        // plain text.
        reply.addWarning(QStringLiteral("Unable to open: /sfx/<b>door</b>.wav"));
        reply.addWarnings({QStringLiteral("Unknown format: /sfx/a.wav"), QStringLiteral("Unknown format: /sfx/b.wav")});
        deliver(&reply);
        sizeAfter = dialog.size();
        // Read after the warnings but before the next progress, when the caption still lacks the
        // count.
        captionBefore = progressLabel(&dialog)->text();
        reply.setProgress(2, 4);
        deliver(&reply);
        captionAfter = progressLabel(&dialog)->text();
        text = console(&dialog)->toPlainText();
        reply.finish();
        deliver(&reply);
    });
    // The count joins the caption from the next progress on.
    QCOMPARE(captionBefore, QStringLiteral("Files scanned: 1 of 4"));
    // One warning added singly and two as a list make 3.
    QCOMPARE(captionAfter, QStringLiteral("Files scanned: 2 of 4 (warnings: 3)"));
    QCOMPARE(text, QStringLiteral("Unable to open: /sfx/<b>door</b>.wav\nUnknown format: /sfx/a.wav\n"
                                  "Unknown format: /sfx/b.wav"));
    QCOMPARE(sizeAfter.width(), sizeBefore.width());
    // 120 is the fixed height of the console. Spacing may come on top, hence a lower bound instead
    // of an exact value.
    QVERIFY2(sizeAfter.height() >= sizeBefore.height() + 120, "the dialog grows by the console");
}

// Minimising and restoring shows the dialog again. That must not count as a new run, which would
// empty the console, nor move the dialog from where it was dragged.
void tst_OperationDialog::minimiseAndRestoreKeepsWarnings()
{
    OperationDialog dialog;
    OperationReply reply;
    QString textAfterRestore;
    bool consoleShown = false;
    QPoint before, after;
    runDialog(dialog, &reply, [&] {
        reply.addWarning(QStringLiteral("first"));
        deliver(&reply);
        dialog.move(dialog.pos() + QPoint(30, 40)); // where the user dragged it
        before = dialog.pos();
        dialog.showMinimized();
        // The window system may change the state with a delay, so both changes are waited for
        // before going on.
        QTRY_VERIFY(dialog.isMinimized());
        dialog.showNormal();
        QTRY_VERIFY(!dialog.isMinimized());
        after = dialog.pos();
        reply.addWarning(QStringLiteral("second"));
        deliver(&reply);
        consoleShown = console(&dialog)->isVisible();
        textAfterRestore = console(&dialog)->toPlainText();
        reply.finish();
        deliver(&reply);
    });
    QVERIFY(consoleShown);
    // The first warning was added before minimising and the second after restoring; both must be
    // there, in that order.
    QCOMPARE(textAfterRestore, QStringLiteral("first\nsecond"));
    QCOMPARE(after, before);
}

// Uses one dialog for two replies. The first run leaves as much behind as it can: a full bar, a
// warning, an error and the button text "Finish".
void tst_OperationDialog::nextRunStartsAfresh()
{
    OperationDialog dialog;
    dialog.setProgressCaptionTemplate(QStringLiteral("Records deleted: %v of %m"));
    QSize plainSize;
    {
        OperationReply reply;
        QCOMPARE(runDialog(dialog, &reply, [&] {
                     // Taken before the warning arrives, so it is the size without the console.
                     plainSize = dialog.size();
                     reply.setProgress(3, 3);
                     reply.addWarning(QStringLiteral("locked"));
                     reply.setErrorString(QStringLiteral("Database is locked"));
                     // One call is enough for all three changes, as it delivers everything the
                     // reply has posted so far.
                     deliver(&reply);
                 }),
                 0);
    }
    OperationReply reply;
    QString caption, consoleText, button;
    // Starts with the value that would fail, so the check below depends on the script having run.
    bool consoleShown = true;
    int maximum = -1;
    QSize size;
    QCOMPARE(runDialog(dialog, &reply, [&] {
                 // Nothing has been reported by the second reply yet, so what is read here is the
                 // dialog's own reset at the start of exec().
                 caption = progressLabel(&dialog)->text();
                 maximum = progressBar(&dialog)->maximum();
                 consoleShown = console(&dialog)->isVisible();
                 consoleText = console(&dialog)->toPlainText();
                 button = cancelButton(&dialog)->text();
                 size = dialog.size();
                 reply.finish();
                 deliver(&reply);
             }),
             1);
    QCOMPARE(caption, QString());
    QCOMPARE(maximum, 0);
    QVERIFY(!consoleShown);
    QCOMPARE(consoleText, QString());
    QCOMPARE(button, QStringLiteral("Cancel"));
    // The console of the first run made the dialog taller. It has to shrink back along with hiding
    // it.
    QCOMPARE(size, plainSize);
    // Properties keep their values between runs.
    QCOMPARE(dialog.progressCaptionTemplate(), QStringLiteral("Records deleted: %v of %m"));
}

// The option box appears once it has a text and disappears when the text is emptied. The user can
// change it while the operation runs, and the caller reads the state after exec().
void tst_OperationDialog::option()
{
    OperationDialog dialog;
    auto *box = child<QCheckBox>(&dialog, "optionCheckBox");
    dialog.setOptionText(QStringLiteral("Open the work folder afterwards"));
    dialog.setOptionChecked(true);
    QCOMPARE(dialog.optionText(), QStringLiteral("Open the work folder afterwards"));
    // The dialog is not shown yet, so isHidden() is the call that tells whether the box itself is
    // switched off.
    QVERIFY(!box->isHidden());
    OperationReply reply;
    bool shown = false;
    runDialog(dialog, &reply, [&] {
        shown = box->isVisible();
        // The box was ticked by setOptionChecked(true), so one click clears it.
        QTest::mouseClick(box, Qt::LeftButton);
        reply.finish();
        deliver(&reply);
    });
    QVERIFY(shown);
    QVERIFY(!dialog.isOptionChecked());

    dialog.setOptionText(QString());
    QVERIFY(box->isHidden());
}

// A reply that failed before exec, as a copy of a missing file does, still
// reaches the dialog's end.
void tst_OperationDialog::failedBeforeExec()
{
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("missing.dat"));
    OperationReply *reply = copyFile(source, folder.filePath(QStringLiteral("copy.dat")));
    OperationDialog dialog;
    dialog.setProgressCaptionTemplate(QStringLiteral("Bytes copied: %sv of %sm"));
    QString caption, consoleText;
    // The script does not finish the reply, which has already failed. The failure keeps the dialog
    // open, and runDialog() presses its button to close it.
    const int result = runDialog(dialog, reply, [&] {
        // The failure was posted before the dialog existed. It is delivered now, with the dialog
        // listening.
        deliver(reply);
        caption = progressLabel(&dialog)->text();
        consoleText = console(&dialog)->toPlainText();
    });
    QCOMPARE(result, 0);
    QCOMPARE(caption, QStringLiteral("Operation failed"));
    // The console holds the error alone, so a failed copy adds no warnings of its own.
    QCOMPARE(consoleText, QStringLiteral("Source file not exists: ") + source);
    delete reply;
}

void tst_OperationDialog::elapsedTimeTicks()
{
    OperationDialog dialog;
    OperationReply reply;
    QString atStart;
    bool ticked = false;
    runDialog(dialog, &reply, [&] {
        auto *label = child<QLabel>(&dialog, "timerLabel");
        // Read before any second has passed, so the label must already be filled when the dialog
        // opens.
        atStart = label->text();
        // The label ticks while the dialog is shown, counting from the reply's creation.
        ticked = QTest::qWaitFor([&] { return label->text() == QLatin1String("Elapsed Time: 00:00:01"); }, 5000);
        reply.finish();
        deliver(&reply);
    });
    QCOMPARE(atStart, QStringLiteral("Elapsed Time: 00:00:00"));
    QVERIFY(ticked);
    // Turns the milliseconds into a time of day counted from midnight and drops the fraction: 1040
    // ms becomes 00:00:01. The label must end on the reply's own elapsed time, not on its last
    // tick.
    const QString finalTime = QTime(0, 0).addMSecs(int(reply.elapsed())).toString(QStringLiteral("hh:mm:ss"));
    QCOMPARE(child<QLabel>(&dialog, "timerLabel")->text(), QStringLiteral("Elapsed Time: ") + finalTime);
}

// As the test class is declared in this .cpp file, its moc output is included below.
QTEST_MAIN(tst_OperationDialog)
#include "tst_OperationDialog.moc"
