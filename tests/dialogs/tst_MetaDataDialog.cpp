/*
 * Exercises the dialog that shows the meta data of one media record and lets the user edit its
 * library, description and rating. A new dialog is made before each test and deleted after it;
 * most tests fill it through showWith, change an editor, and then check the buttons, the
 * visibility and metaData(). Two ways of counting an edit matter throughout: Save and Reset follow
 * a change only after a timer, while accept() looks at the editors at once. The rating exists
 * twice, as text with one decimal and as a slider in tenths, and the two have to stay in step.
 * Locale tests rebuild the dialog after switching the default locale.
 */
#include "dialogs/MetaDataDialog.h"

#include "database/MetaDataColumns.h"
#include "DialogFrameTestSupport.h"
#include "tests/widgets/WidgetTestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

namespace {

using namespace MetaDataColumns;

// What a value label shows for a field without a value; it always goes together with the grey
// style below.
const QString Undefined = QStringLiteral("Undefined");
// Compared as an exact string with the style sheet of the label, so a change of spacing in the
// dialog's style fails the tests as well.
const QString Grey = QStringLiteral("QLabel { color: gray }");
// Zero-width space: it cannot be seen but allows a line break. The path label has one after each
// separator so that a long path can wrap.
const QChar Zwsp(0x200B);
// Upper limit in milliseconds for the exec test, after which the dialog is rejected.
const int WaitMilliseconds = 10000;

// Object names of the read-only value labels. The tests walk through this list, so a label missing
// here is not checked for its format or its unset look.
const QStringList ValueLabelNames{
    "filePathValueLabel",      "fileNameValueLabel", "fileTypeValueLabel", "durationValueLabel",
    "sampleRateValueLabel",    "channelsCountValueLabel", "bitsPerSampleValueLabel",
    "originReferenceValueLabel", "artistValueLabel", "titleValueLabel",    "albumValueLabel",
    "commentsValueLabel",      "genreValueLabel",    "yearValueLabel",     "bitrateValueLabel"};

// A record with every field set; the rows of a table change what they test.
QVariantMap fullRecord()
{
    // Some values are chosen for their display: 3725 seconds is 62 minutes and 5 seconds, shown as
    // "62:05", and a rating of 50.0 puts the slider at 500.
    return {{Id, 7},
            {FilePath, "/a/b.wav"},
            {FileName, "b.wav"},
            {FileType, "wav"},
            {Library, "Alpha"},
            {Description, "Door slam"},
            {Duration, 3725.0},
            {Rating, 50.0},
            {SampleRate, 44100},
            {ChannelsCount, 2},
            {BitsPerSample, 24},
            {OriginReference, "Maker 12"},
            {Artist, "Artist"},
            {Title, "Title"},
            {Album, "Album"},
            {Comments, "Comments"},
            {Genre, "Genre"},
            {Year, "2001"},
            {Bitrate, "1411"}};
}

// Builds the full record and lays the changes over it. Inserting under a key that exists replaces
// its value, so an empty string in the changes means a field that is present but empty.
MetaData record(const QVariantMap &changes = QVariantMap())
{
    QVariantMap map = fullRecord();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        map.insert(it.key(), it.value());
    return MetaData(map);
}

// Sets a locale as the default for one test and puts the old one back.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    // Also runs when a failed check returns early from the test, so the changed locale does not
    // leak into later tests.
    ~DefaultLocale() { QLocale::setDefault(m_previous); }

private:
    // Members are built before the constructor body runs, so this still picks up the old default
    // locale before the new one is set.
    QLocale m_previous;
};

// Counts the show events the window system caused.
class SpontaneousShowCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // An event is spontaneous when it comes from the window system, as on a restore, and not
        // from a call of show() in the program.
        if (event->type() == QEvent::Show && event->spontaneous())
            ++count;
        // The event is only counted; returning false lets it reach the dialog as usual.
        return false;
    }
    int count = 0;
};

} // namespace

// The helpers below look widgets up in the current dialog on every call, so they keep working
// after a test has replaced m_dialog.
class tst_MetaDataDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void labels_data();
    void labels();
    void noRecordLeavesEverythingUnset();
    void laterRecordShowsItsOwnValues();
    void fixedToItsSizeHintAfterShow();

    void editsEnableSaveAfterTheChangeTimer_data();
    void editsEnableSaveAfterTheChangeTimer();
    void editAndChangeBackDisablesAgain();
    void saveCountsAnEditAtOnce();
    void resetDiscardsEdits();
    void nothingChangedDoesNotSave();
    void unchangedLineBreaksAreNoEdit();

    void returnKeyInDescription_data();
    void returnKeyInDescription();

    void ratingEditAndSliderInStep();
    void ratingSavedOrRefused_data();
    void ratingSavedOrRefused();
    void ratingTyped_data();
    void ratingTyped();

    void execReturnsTheEditedCopy();
    void cancelThenShowAgainDiscardsEdits();
    void minimiseAndRestoreKeepsEdits();

private:
    // Finds a widget of the dialog by type and object name. A missing widget ends the whole run
    // through qFatal, so callers can use the result without a null check.
    template <typename T>
    T *child(const char *name) const
    {
        T *widget = m_dialog->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no child %s", name);
        return widget;
    }
    QPushButton *button(QDialogButtonBox::StandardButton which) const
    {
        return child<QDialogButtonBox>("buttonBox")->button(which);
    }
    QLineEdit *library() const { return child<QLineEdit>("libraryValueEdit"); }
    QPlainTextEdit *description() const { return child<QPlainTextEdit>("descriptionValueEdit"); }
    QLineEdit *rating() const { return child<QLineEdit>("ratingValueEdit"); }
    QSlider *slider() const { return child<QSlider>("ratingValueSlider"); }
    bool showWith(const MetaData &metaData);
    // True only if both buttons are in the given state. When one is enabled and the other is not,
    // it returns false for either argument.
    bool saveAndResetEnabled(bool enabled) const
    {
        return button(QDialogButtonBox::Save)->isEnabled() == enabled
               && button(QDialogButtonBox::Reset)->isEnabled() == enabled;
    }

    // Declared first, so that it outlives the dialog it may parent.
    QScopedPointer<QWidget> m_parent;
    QScopedPointer<MetaDataDialog> m_dialog;
};

void tst_MetaDataDialog::initTestCase()
{
    setTestApplicationFont(12);
}

void tst_MetaDataDialog::init()
{
    // Each test, and each row of a table, starts with a new dialog. Tests that need a parent or
    // another locale replace it themselves.
    m_dialog.reset(new MetaDataDialog);
}

void tst_MetaDataDialog::cleanup()
{
    // The dialog goes first. A parent deletes its children, so deleting m_parent earlier would
    // leave m_dialog pointing at a dialog that is already gone.
    m_dialog.reset();
    m_parent.reset();
}

bool tst_MetaDataDialog::showWith(const MetaData &metaData)
{
    // The record is set before the dialog is shown, so the editors are filled from it by the time
    // the window is up.
    m_dialog->setMetaData(metaData);
    m_dialog->show();
    return QTest::qWaitForWindowExposed(m_dialog.data());
}

void tst_MetaDataDialog::form()
{
    verifyDialogFrame(m_dialog.data(), "mainLayout", "topWidgetLayout", "bottomWidgetLayout");
    // Failed checks in the helper do not end this function, so ask for them here.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Media Meta Data"));
    QCOMPARE(m_dialog->size(), QSize(600, 610));
    QVERIFY(m_dialog->minimumSize() != m_dialog->maximumSize());
    QCOMPARE(child<QLabel>("originReferenceLabel")->text(), QStringLiteral("Origin/Reference:"));
    QCOMPARE(child<QLabel>("bitsPerSampleLabel")->text(), QStringLiteral("Bits per Sample:"));
    QCOMPARE(description()->height(), 75);
    QCOMPARE(rating()->maximumWidth(), 75);
    // The slider counts tenths of a rating point: 1000 stands for 100.0 and one page step of 100
    // for 10.0.
    QCOMPARE(slider()->maximum(), 1000);
    QCOMPARE(slider()->pageStep(), 100);
    QCOMPARE(slider()->tickInterval(), 50);
    // Tab has to leave the description and not type a tab, or the tab order checked next would get
    // stuck there.
    QVERIFY(description()->tabChangesFocus());

    const QList<QWidget *> order{library(), description(), rating(), slider()};
    // Compares neighbouring pairs, so it stops one short of the last editor.
    for (int i = 0; i + 1 < order.size(); ++i)
        QCOMPARE(nextTabStop(order.at(i)), order.at(i + 1));

    QDialogButtonBox *box = child<QDialogButtonBox>("buttonBox");
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::Reset);
}

void tst_MetaDataDialog::labels_data()
{
    QTest::addColumn<QVariantMap>("changes");
    // Lists just the labels whose exact text matters for the row; labels that are left out are
    // still checked for being set or unset.
    QTest::addColumn<QVariantMap>("expected"); // label name -> text
    // Names of the labels that must show the unset text in grey. Labels not named here must show
    // neither.
    QTest::addColumn<QStringList>("grey");

    // The placeholder %1 stands twice in the path and one arg() call fills both, which puts a
    // break point after each slash.
    QTest::newRow("full record")
        << QVariantMap()
        << QVariantMap{{"filePathValueLabel", QString("/%1a/%1b.wav").arg(Zwsp)},
                       {"fileNameValueLabel", "b.wav"},
                       {"fileTypeValueLabel", "wav"},
                       {"durationValueLabel", "62:05"},
                       {"sampleRateValueLabel", "44100 Hz"},
                       {"channelsCountValueLabel", "2"},
                       {"bitsPerSampleValueLabel", "24"},
                       {"originReferenceValueLabel", "Maker 12"},
                       {"artistValueLabel", "Artist"},
                       {"yearValueLabel", "2001"},
                       {"bitrateValueLabel", "1411"}}
        << QStringList();

    // An empty string counts as no value, while the file name and the numbers keep theirs.
    QTest::newRow("empty text fields")
        << QVariantMap{{FileType, ""}, {OriginReference, ""}, {Artist, ""}, {Title, ""}, {Album, ""},
                       {Comments, ""}, {Genre, ""}, {Year, ""}, {Bitrate, ""}}
        << QVariantMap{{"fileNameValueLabel", "b.wav"}, {"durationValueLabel", "62:05"}}
        << QStringList{"fileTypeValueLabel", "originReferenceValueLabel", "artistValueLabel",
                       "titleValueLabel", "albumValueLabel", "commentsValueLabel", "genreValueLabel",
                       "yearValueLabel", "bitrateValueLabel"};

    // Zero is a value and must not be mistaken for a missing one: a duration of 0.0 reads "00:00"
    // and is not grey.
    QTest::newRow("zero numbers are still numbers")
        << QVariantMap{{Duration, 0.0}, {SampleRate, 0}, {ChannelsCount, 0}, {BitsPerSample, 0}}
        << QVariantMap{{"durationValueLabel", "00:00"},
                       {"sampleRateValueLabel", "0 Hz"},
                       {"channelsCountValueLabel", "0"},
                       {"bitsPerSampleValueLabel", "0"}}
        << QStringList();

    // Backslashes are separators as well, so the break points follow them in the same way.
    QTest::newRow("non-ASCII")
        << QVariantMap{{FilePath, "C:\\Geräusche\\Tür.wav"}, {FileName, "Tür.wav"}, {Artist, "Ørsted 音"}}
        << QVariantMap{{"filePathValueLabel", QString("C:\\%1Geräusche\\%1Tür.wav").arg(Zwsp)},
                       {"fileNameValueLabel", "Tür.wav"},
                       {"artistValueLabel", "Ørsted 音"}}
        << QStringList();

    // Tags from a file may look like markup and must appear letter by letter.
    QTest::newRow("rich-text-looking tags")
        << QVariantMap{{FileName, "<b>bold</b>.wav"},
                       {Title, "<img src=\"file:///etc/passwd\">"},
                       {Comments, "<a href=\"x\">link</a> &amp;"}}
        << QVariantMap{{"fileNameValueLabel", "<b>bold</b>.wav"},
                       {"titleValueLabel", "<img src=\"file:///etc/passwd\">"},
                       {"commentsValueLabel", "<a href=\"x\">link</a> &amp;"}}
        << QStringList();
}

void tst_MetaDataDialog::labels()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QVariantMap, expected);
    QFETCH(QStringList, grey);

    QVERIFY(showWith(record(changes)));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(child<QLabel>(qPrintable(it.key()))->text(), it.value().toString());
    // Goes through the labels the row does not mention too, which catches a field that turns grey
    // by mistake.
    for (const QString &name : ValueLabelNames) {
        QLabel *label = child<QLabel>(qPrintable(name));
        // text() returns the same string whether or not the label renders markup, so the plain
        // format is what proves that tags are not interpreted.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        if (grey.contains(name)) {
            QCOMPARE(label->text(), Undefined);
            QCOMPARE(label->styleSheet(), Grey);
        } else {
            QVERIFY2(label->text() != Undefined, qPrintable(name));
            QCOMPARE(label->styleSheet(), QString());
        }
    }
    QCOMPARE(library()->text(), QStringLiteral("Alpha"));
    QCOMPARE(description()->toPlainText(), QStringLiteral("Door slam"));
    QCOMPARE(rating()->text(), QStringLiteral("50.0"));
    // The rating times ten: 50.0 gives 500.
    QCOMPARE(slider()->value(), 500);
    // Filling the editors from the record must not count as an edit.
    QVERIFY(saveAndResetEnabled(false));
    // The description has the focus, the caret at its end.
    QCOMPARE(QApplication::focusWidget(), description());
    QVERIFY(description()->textCursor().atEnd());
}

void tst_MetaDataDialog::noRecordLeavesEverythingUnset()
{
    // A default-constructed MetaData stands for no record: labels unset, editors disabled, rating
    // text empty and slider at 0.
    QVERIFY(showWith(MetaData()));
    for (const QString &name : ValueLabelNames) {
        QLabel *label = child<QLabel>(qPrintable(name));
        QCOMPARE(label->text(), Undefined);
        QCOMPARE(label->styleSheet(), Grey);
    }
    for (QWidget *editor : QList<QWidget *>{library(), description(), rating(), slider()})
        QVERIFY(!editor->isEnabled());
    QCOMPARE(rating()->text(), QString());
    QCOMPARE(slider()->value(), 0);
    QVERIFY(saveAndResetEnabled(false));
    // With no record there is nothing to save, so accept() has to leave the dialog open.
    m_dialog->accept();
    QVERIFY(m_dialog->isVisible());
}

void tst_MetaDataDialog::laterRecordShowsItsOwnValues()
{
    // Starts with an unset field so that the label has the grey style, which the second record
    // then has to remove again.
    QVERIFY(showWith(record({{Artist, ""}})));
    QLabel *artist = child<QLabel>("artistValueLabel");
    QCOMPARE(artist->text(), Undefined);
    QCOMPARE(artist->styleSheet(), Grey);
    m_dialog->hide();

    QVERIFY(showWith(record({{Artist, "Someone"}})));
    QCOMPARE(artist->text(), QStringLiteral("Someone"));
    QCOMPARE(artist->styleSheet(), QString());
}

void tst_MetaDataDialog::fixedToItsSizeHintAfterShow()
{
    // A long path wraps at its separators and makes the dialog taller.
    QString longPath;
    for (int i = 0; i < 40; ++i)
        longPath += QStringLiteral("/folder%1").arg(i);
    QVERIFY(showWith(record({{FilePath, longPath}})));
    // The dialog gets its fixed size some time after it is shown, so this polls. Equal minimum and
    // maximum sizes mean that it can no longer be resized.
    QTRY_COMPARE(m_dialog->minimumSize(), m_dialog->maximumSize());
    QCOMPARE(m_dialog->size(), m_dialog->sizeHint());
    const int wrappedHeight = m_dialog->height();
    m_dialog->hide();

    QVERIFY(showWith(record()));
    // The size fixed for the long path must be given up for the next record, otherwise the dialog
    // would stay as tall as before.
    QTRY_VERIFY(m_dialog->height() < wrappedHeight);
    QCOMPARE(m_dialog->size(), m_dialog->sizeHint());
    QLabel *path = child<QLabel>("filePathValueLabel");
    // right() is the last pixel column inside the label, so a value below the width means that the
    // label is not cut off.
    QVERIFY(path->geometry().right() < m_dialog->width());
}

void tst_MetaDataDialog::editsEnableSaveAfterTheChangeTimer_data()
{
    QTest::addColumn<QString>("editor");
    QTest::newRow("library") << "library";
    QTest::newRow("description") << "description";
    QTest::newRow("rating") << "rating";
    QTest::newRow("slider") << "slider";
}

void tst_MetaDataDialog::editsEnableSaveAfterTheChangeTimer()
{
    QFETCH(QString, editor);
    QVERIFY(showWith(record()));

    // The ways to edit differ on purpose. Backspace turns "50.0" into "50.", which is the same
    // number but other text and still counts as a change.
    if (editor == "library")
        QTest::keyClicks(library(), "x");
    else if (editor == "description")
        QTest::keyClicks(description(), "x");
    else if (editor == "rating")
        QTest::keyClick(rating(), Qt::Key_Backspace);
    else
        slider()->setValue(432);

    // Checked straight after the edit, before the timer is due; the buttons must not have moved
    // yet.
    QVERIFY(saveAndResetEnabled(false));
    QTRY_VERIFY(saveAndResetEnabled(true));
}

void tst_MetaDataDialog::editAndChangeBackDisablesAgain()
{
    QVERIFY(showWith(record()));
    QTest::keyClicks(library(), "x");
    QTRY_VERIFY(saveAndResetEnabled(true));
    QTest::keyClick(library(), Qt::Key_Backspace);
    // Going back to the stored text waits for the timer as well, so the buttons are still enabled
    // at this point.
    QVERIFY(saveAndResetEnabled(true));
    QTRY_VERIFY(saveAndResetEnabled(false));
}

void tst_MetaDataDialog::saveCountsAnEditAtOnce()
{
    QVERIFY(showWith(record()));
    library()->setText("Beta");
    // The timer has not fired, so Save is still off. accept() is called directly, since a click on
    // a disabled button would do nothing.
    QVERIFY(!button(QDialogButtonBox::Save)->isEnabled());
    m_dialog->accept();
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), 1);
    QCOMPARE(m_dialog->metaData().library(), QStringLiteral("Beta"));
}

void tst_MetaDataDialog::resetDiscardsEdits()
{
    QVERIFY(showWith(record()));
    library()->setText("Beta");
    description()->setPlainText("Other");
    rating()->setText("12.5");
    QTRY_VERIFY(saveAndResetEnabled(true));

    button(QDialogButtonBox::Reset)->click();
    QCOMPARE(library()->text(), QStringLiteral("Alpha"));
    QCOMPARE(description()->toPlainText(), QStringLiteral("Door slam"));
    QCOMPARE(rating()->text(), QStringLiteral("50.0"));
    QCOMPARE(slider()->value(), 500);
    // Unlike an edit, Reset updates the buttons at once, so no polling is needed here.
    QVERIFY(saveAndResetEnabled(false));
    QVERIFY(m_dialog->isVisible());
}

void tst_MetaDataDialog::nothingChangedDoesNotSave()
{
    QVERIFY(showWith(record()));
    // Without a change accept() neither saves nor closes the dialog.
    m_dialog->accept();
    QVERIFY(m_dialog->isVisible());
}

void tst_MetaDataDialog::unchangedLineBreaksAreNoEdit()
{
    // The editor shows CR LF as one line break; that alone is no edit, and
    // saving another field keeps the description as it was stored.
    const QString stored = QStringLiteral("First line\r\nSecond line");
    QVERIFY(showWith(record({{Description, stored}})));
    QVERIFY(saveAndResetEnabled(false));
    library()->setText("Beta");
    m_dialog->accept();
    QCOMPARE(m_dialog->result(), 1);
    // Only the library was edited, so the description must come back with its CR LF and not with
    // the LF that the editor uses.
    QCOMPARE(m_dialog->metaData().description(), stored);
    QCOMPARE(m_dialog->metaData().library(), QStringLiteral("Beta"));
}

void tst_MetaDataDialog::returnKeyInDescription_data()
{
    // Whether "!" is typed first, which makes the difference between a Return that saves and one
    // that has no effect.
    QTest::addColumn<bool>("edited");
    // Key and modifiers are stored as int and cast back to the Qt types in the test.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("text");

    QTest::newRow("Return with a change saves") << true << int(Qt::Key_Return) << int(Qt::NoModifier) << true
                                                 << "Door slam!";
    QTest::newRow("Shift+Return with a change saves too")
        << true << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true << "Door slam!";
    // The line break is swallowed too: the text stays "Door slam" and the dialog stays open.
    QTest::newRow("Return with nothing changed does nothing")
        << false << int(Qt::Key_Return) << int(Qt::NoModifier) << false << "Door slam";
    // Enter on the keypad is a key of its own in Qt and does not save; it goes into the text even
    // when there is a change to save.
    QTest::newRow("keypad Enter types a new line")
        << true << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << "Door slam!\n";
}

void tst_MetaDataDialog::returnKeyInDescription()
{
    QFETCH(bool, edited);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, saved);
    QFETCH(QString, text);

    QVERIFY(showWith(record()));
    if (edited) {
        QTest::keyClicks(description(), "!");
        // Waits until the change has been noticed, so that Return meets an enabled Save button.
        QTRY_VERIFY(saveAndResetEnabled(true));
    }
    QTest::keyClick(description(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCoreApplication::processEvents();

    // A saved row closes the dialog, a row that is not saved leaves it open.
    QCOMPARE(m_dialog->isVisible(), !saved);
    QCOMPARE(description()->toPlainText(), text);
    if (saved) {
        QCOMPARE(m_dialog->result(), 1);
        QCOMPARE(m_dialog->metaData().description(), text);
    }
}

void tst_MetaDataDialog::ratingEditAndSliderInStep()
{
    QVERIFY(showWith(record()));
    rating()->clear();
    // An empty rating counts as 0.
    QCOMPARE(slider()->value(), 0);
    QTest::keyClicks(rating(), "55.5");
    // 55.5 times ten is 555. The slider follows the text, but the text must stay as it was typed
    // and not be rewritten by the slider in turn.
    QCOMPARE(slider()->value(), 555);
    QCOMPARE(rating()->text(), QStringLiteral("55.5"));

    slider()->setValue(432);
    QCOMPARE(rating()->text(), QStringLiteral("43.2"));
    // The new text must not move the slider again through rounding: 432 gives "43.2", which has to
    // lead back to 432.
    QCOMPARE(slider()->value(), 432);

    // One page step of 100 takes 432 to 532, shown as "53.2". End then goes to the maximum of
    // 1000, shown as "100.0".
    QTest::keyClick(slider(), Qt::Key_PageUp);
    QCOMPARE(rating()->text(), QStringLiteral("53.2"));
    QTest::keyClick(slider(), Qt::Key_End);
    QCOMPARE(rating()->text(), QStringLiteral("100.0"));

    // Text that is no number leaves the slider at 0.
    rating()->setText("abc");
    QCOMPARE(slider()->value(), 0);
    QCOMPARE(rating()->text(), QStringLiteral("abc"));
}

void tst_MetaDataDialog::ratingSavedOrRefused_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("saved");
    // The rating in metaData() after accept(). Refused rows expect 1.0, the value the record came
    // with.
    QTest::addColumn<double>("stored");

    // The record holds 1.0. Text placed around the validator (set, not
    // typed) is checked again before it is saved.
    QTest::newRow("empty is 0") << "C" << "" << true << 0.0;
    QTest::newRow("0") << "C" << "0" << true << 0.0;
    QTest::newRow("100") << "C" << "100" << true << 100.0;
    QTest::newRow("100.0") << "C" << "100.0" << true << 100.0;
    QTest::newRow("one decimal") << "C" << "50.5" << true << 50.5;
    QTest::newRow("trailing point") << "C" << "5." << true << 5.0;
    // The editor starts with "1.0", so "1" differs as text although the number is the same, and
    // the dialog saves and closes.
    QTest::newRow("1 written as 1 is a change") << "C" << "1" << true << 1.0;
    QTest::newRow("150 refused") << "C" << "150" << false << 1.0;
    QTest::newRow("100.1 refused") << "C" << "100.1" << false << 1.0;
    QTest::newRow("-1 refused") << "C" << "-1" << false << 1.0;
    QTest::newRow("50.55 refused") << "C" << "50.55" << false << 1.0;
    // The number parser would read 1e1 as 10, which is in range, so the form of the text has to be
    // checked as well as its value.
    QTest::newRow("exponent refused") << "C" << "1e1" << false << 1.0;
    QTest::newRow("blank refused") << "C" << " 5" << false << 1.0;
    QTest::newRow("lone point refused") << "C" << "." << false << 1.0;
    // The decimal sign is the point whatever the locale, so the German comma is refused and the
    // next row, with a point, is saved.
    QTest::newRow("50,5 under a German locale refused") << "de_DE" << "50,5" << false << 1.0;
    QTest::newRow("50.5 under a German locale") << "de_DE" << "50.5" << true << 50.5;
}

void tst_MetaDataDialog::ratingSavedOrRefused()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, saved);
    QFETCH(double, stored);

    DefaultLocale defaultLocale{QLocale(locale)};
    // The dialog made in init() was built under the previous locale, so a new one is needed for
    // the new default to take effect on its parts.
    m_dialog.reset(new MetaDataDialog);
    QVERIFY(showWith(record({{Rating, 1.0}})));

    // setText does not ask the validator, so bad text gets into the editor and accept() has to
    // catch it.
    rating()->setText(text);
    m_dialog->accept();
    QCOMPARE(m_dialog->isVisible(), !saved);
    // A refused rating turns Save off, while after a successful save it is still on in the closed
    // dialog.
    QCOMPARE(button(QDialogButtonBox::Save)->isEnabled(), saved);
    // Reset stays available to bring the stored rating back.
    QVERIFY(button(QDialogButtonBox::Reset)->isEnabled());
    QCOMPARE(m_dialog->metaData().rating(), stored);
}

void tst_MetaDataDialog::ratingTyped_data()
{
    // Keys are typed one by one here, so the validator can drop single characters and keep the
    // rest.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");

    QTest::newRow("100") << "C" << "100" << "100";
    // "1" and "15" are accepted, but the last key would make 150, which is above 100, so it is
    // dropped.
    QTest::newRow("150 stops at 15") << "C" << "150" << "15";
    // The minus is dropped and the digit after it still arrives, leaving "1".
    QTest::newRow("minus refused") << "C" << "-1" << "1";
    QTest::newRow("second decimal refused") << "C" << "50.55" << "50.5";
    // The comma is dropped. The 5 after it would then make 505, which is above 100, so it is
    // dropped too and "50" remains.
    QTest::newRow("comma refused under a German locale") << "de_DE" << "50,5" << "50";
    QTest::newRow("letters refused") << "C" << "4x2" << "42";
}

void tst_MetaDataDialog::ratingTyped()
{
    QFETCH(QString, locale);
    QFETCH(QString, keys);
    QFETCH(QString, shown);

    DefaultLocale defaultLocale{QLocale(locale)};
    m_dialog.reset(new MetaDataDialog);
    QVERIFY(showWith(record({{Rating, 1.0}})));

    // The editor shows "1.0" at first; without clearing it the keys would be added to that text.
    rating()->clear();
    QTest::keyClicks(rating(), keys);
    QCOMPARE(rating()->text(), shown);
    m_dialog->accept();
    QCOMPARE(m_dialog->result(), 1);
    // The shown text uses a point under both locales, so it is read back with the C locale and not
    // with the default one.
    QCOMPARE(m_dialog->metaData().rating(), QLocale::c().toDouble(shown));
}

void tst_MetaDataDialog::execReturnsTheEditedCopy()
{
    m_parent.reset(new QWidget);
    m_parent->resize(800, 600);
    m_parent->show();
    m_dialog.reset(new MetaDataDialog(m_parent.data()));

    // Kept by the caller to show below that the dialog edits its own copy.
    const MetaData original = record();
    m_dialog->setMetaData(original);
    bool driven = false;
    // exec() blocks until the dialog closes, so the actions are queued beforehand and run inside
    // its event loop.
    QTimer::singleShot(0, [&] {
        // Records that the lambda ran while the dialog was the active modal window. Checked after
        // exec(), it shows that the actions really took place.
        driven = QApplication::activeModalWidget() == m_dialog.data();
        library()->setText("Beta");
        // The caret is at the end of the description when the dialog opens, so this makes "Door
        // slam twice".
        QTest::keyClicks(description(), " twice");
        rating()->setText("12.3");
        // Save is clicked as a user would, once the change shows.
        if (QTest::qWaitFor([&] { return button(QDialogButtonBox::Save)->isEnabled(); }))
            button(QDialogButtonBox::Save)->click();
    });
    // Should the dialog not close, the test fails instead of hanging.
    QTimer::singleShot(WaitMilliseconds, m_dialog.data(), &QDialog::reject);
    QCOMPARE(m_dialog->exec(), 1);
    QVERIFY(driven);

    const MetaData edited = m_dialog->metaData();
    QCOMPARE(edited.library(), QStringLiteral("Beta"));
    QCOMPARE(edited.description(), QStringLiteral("Door slam twice"));
    QCOMPARE(edited.rating(), 12.3);
    // Fields without an editor, such as the id and the path, have to come through the save
    // unchanged.
    QCOMPARE(edited.id(), qint64(7));
    QCOMPARE(edited.filePath(), QStringLiteral("/a/b.wav"));
    // The caller's copy is untouched.
    QCOMPARE(original.library(), QStringLiteral("Alpha"));
    QCOMPARE(original.rating(), 50.0);

    // Second run on the same dialog, without a new setMetaData, so it starts from the values saved
    // by the first.
    QTimer::singleShot(0, [&] {
        library()->setText("Gamma");
        button(QDialogButtonBox::Cancel)->click();
    });
    QCOMPARE(m_dialog->exec(), 0);
    // Cancel drops "Gamma" but keeps what the first run saved: the result is "Beta" and not the
    // "Alpha" of the original record.
    QCOMPARE(m_dialog->metaData().library(), QStringLiteral("Beta"));
}

void tst_MetaDataDialog::cancelThenShowAgainDiscardsEdits()
{
    QVERIFY(showWith(record()));
    library()->setText("Beta");
    rating()->setText("3.0");
    button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), 0);
    // Cancel leaves the record alone; the edits live only in the editors.
    QCOMPARE(m_dialog->metaData().library(), QStringLiteral("Alpha"));

    // Shown without calling setMetaData again, so the old values can only come from the dialog
    // refilling its editors when it is shown.
    m_dialog->show();
    QCOMPARE(library()->text(), QStringLiteral("Alpha"));
    QCOMPARE(rating()->text(), QStringLiteral("50.0"));
    QVERIFY(saveAndResetEnabled(false));
}

void tst_MetaDataDialog::minimiseAndRestoreKeepsEdits()
{
    SpontaneousShowCounter counter;
    // Installed before the first show. That show comes from the program and is not spontaneous, so
    // it leaves the count at 0.
    m_dialog->installEventFilter(&counter);
    QVERIFY(showWith(record()));
    library()->setText("Beta");
    QTRY_VERIFY(saveAndResetEnabled(true));

    m_dialog->showMinimized();
    m_dialog->showNormal();
    // Proves that the restore did send a show event. Without one, the checks below would pass even
    // if the dialog refilled its editors on every show.
    QCOMPARE(counter.count, 1);
    QCOMPARE(library()->text(), QStringLiteral("Beta"));
    QVERIFY(saveAndResetEnabled(true));
}

// Creates the QApplication that the widgets need and runs the private slots of the class.
QTEST_MAIN(tst_MetaDataDialog)
#include "tst_MetaDataDialog.moc"
