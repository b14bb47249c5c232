/*
 * Exercises a MetaDataExporterDialog from outside: child widgets are found by object name, driven
 * with mouse clicks and key presses, and the outcome is read back through fieldsToExport(),
 * fileName(), the Continue button and the exec() result. The rules checked are that Continue needs
 * both a file name and a field, that the "ALL Fields" box and the field boxes follow each other,
 * and that fields come back in a fixed order. The tests share one settings file in a temporary
 * folder, and init() removes the remembered chooser folder before each run. Tests that type a name
 * show the dialog first, because showing it empties the name.
 */
#include <QtTest>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

#include "DialogFrameTestSupport.h"
#include "dialogs/MetaDataExporterDialog.h"
#include "foundation/Settings.h"

namespace {

// The order counts as much as the names: the lists are compared with QStringList equality, so
// moving an entry here fails the tests even when the same 19 fields are present.
const QStringList AllFields{"id",       "filePath", "fileName",   "fileType",      "library",       "description",
                            "duration", "rating",   "sampleRate", "channelsCount", "bitsPerSample", "originReference",
                            "artist",   "title",    "album",      "comments",      "genre",         "year",
                            "bitrate"};

} // namespace

class tst_MetaDataExporterDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void form();
    void continueNeedsNameAndField_data();
    void continueNeedsNameAndField();
    void allFieldsFollowsTheBoxes();
    void allFieldsClicked();
    void setFieldsToExport_data();
    void setFieldsToExport();
    void fieldsInRegistrationOrder();
    void showClearsTheFileName();
    void chooser_data();
    void chooser();
    void execResult_data();
    void execResult();
    void looks();

private:
    // Gives null when no check box has that object name. The callers use the result unchecked, so
    // renaming a box in the dialog crashes the test rather than failing it neatly.
    static QCheckBox *box(MetaDataExporterDialog &dialog, const QString &name)
    {
        return dialog.findChild<QCheckBox *>(name);
    }
    // Searches by role and not by label, which leaves form() free to check the label as a separate
    // fact.
    static QPushButton *continueButton(MetaDataExporterDialog &dialog)
    {
        return dialogButton(&dialog, QDialogButtonBox::AcceptRole);
    }

    // A member and not a local, because the settings file inside it must outlive the single tests.
    // The folder is deleted with the test object, after cleanupTestCase().
    QTemporaryDir m_folder;
};

// Qt Test calls this once before the first test. A failed check here stops the test functions from
// running, so none of them can work with settings outside the temporary folder.
void tst_MetaDataExporterDialog::initTestCase()
{
    QVERIFY(m_folder.isValid());
    Settings::setFileName(m_folder.filePath("Settings.ini"));
}

// Runs before each test function and again before each data row. Without it the folder saved by
// the first chooser() row would still be there for whatever runs next, and a first use could not
// be tested.
void tst_MetaDataExporterDialog::init()
{
    Settings("MetaDataExporterDialog").remove("lookupDirectory");
}

void tst_MetaDataExporterDialog::cleanupTestCase()
{
    Settings::setFileName(QString());
}

// Checks the state straight after construction, without showing the dialog: texts, the field list,
// nothing ticked and Continue disabled.
void tst_MetaDataExporterDialog::form()
{
    QWidget parent;
    MetaDataExporterDialog dialog(&parent);
    QCOMPARE(dialog.windowTitle(), QString("Export Meta Data"));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.findChild<QLabel *>("fieldsLabel")->text(), QString("Fileds to Export:"));
    QCOMPARE(dialog.findChild<QPushButton *>("chooseFileNameButton")->text(), QString("Choose "));
    QCOMPARE(continueButton(dialog)->text(), QString("Continue"));
    QVERIFY(dialogButton(&dialog, QDialogButtonBox::RejectRole));

    QCOMPARE(dialog.availableFieldsToExport(), AllFields);
    // Each box carries its field, and its text.
    const QList<QPair<QString, QString>> boxes{{"idFieldCheckBox", "ID"},
                                               {"sampleRateFieldCheckBox", "Sample Rate"},
                                               {"bitsPerSampleFieldCheckBox", "Bits Per Sample"},
                                               {"bitrateFieldCheckBox", "Bitrate"}};
    QCOMPARE(box(dialog, "idFieldCheckBox")->property("field"), QVariant("id"));
    QCOMPARE(box(dialog, "originReferenceFieldCheckBox")->property("field"), QVariant("originReference"));
    for (const auto &entry : boxes)
        QCOMPARE(box(dialog, entry.first)->text(), entry.second);
    QCOMPARE(box(dialog, "allFieldsCheckBox")->text(), QString("ALL Fields"));
    // The "ALL Fields" box has no field property, which tells it apart from the boxes that stand
    // for an exported field.
    QVERIFY(!box(dialog, "allFieldsCheckBox")->property("field").isValid());
    QCOMPARE(dialog.fieldsToExport(), QStringList());
    QVERIFY(!continueButton(dialog)->isEnabled());
}

// Each row pairs a name and a set of fields with the expected button state. The two rows expecting
// false lack one half each, so neither condition can stand in for the other.
void tst_MetaDataExporterDialog::continueNeedsNameAndField_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("name and a field") << "/tmp/out.txt" << QStringList{"id"} << true;
    // The name is tested for being empty, not for being blank: one space is enough to enable
    // Continue.
    QTest::newRow("a single blank counts as a name") << " " << QStringList{"year"} << true;
    QTest::newRow("no name") << "" << QStringList{"id"} << false;
    QTest::newRow("no field") << "/tmp/out.txt" << QStringList() << false;
    QTest::newRow("every field") << "x" << AllFields << true;
}

void tst_MetaDataExporterDialog::continueNeedsNameAndField()
{
    QFETCH(QString, fileName);
    QFETCH(QStringList, fields);
    QFETCH(bool, enabled);

    MetaDataExporterDialog dialog;
    // The order matters: show() empties the file name, so the name has to be typed afterwards.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.setFieldsToExport(fields);
    typeFileName(&dialog, fileName);
    QCOMPARE(dialog.fileName(), fileName);
    QCOMPARE(continueButton(dialog)->isEnabled(), enabled);
}

// Ticks the field boxes one by one and expects the "ALL Fields" box to turn on with the last of
// them, then to turn off as soon as one is cleared.
void tst_MetaDataExporterDialog::allFieldsFollowsTheBoxes()
{
    MetaDataExporterDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCheckBox *all = box(dialog, "allFieldsCheckBox");
    const QList<QCheckBox *> boxes = dialog.findChild<QWidget *>("fieldsWidget")->findChildren<QCheckBox *>();
    // 19 field boxes plus the "ALL Fields" box, which lives in the same widget and is skipped in
    // the loop.
    QCOMPARE(boxes.size(), 20);
    int checked = 0;
    for (QCheckBox *fieldBox : boxes) {
        if (fieldBox == all)
            continue;
        // Checked before each click, so it still has to hold with 18 boxes ticked and one to go.
        QVERIFY(!all->isChecked());
        QTest::mouseClick(fieldBox, Qt::LeftButton);
        ++checked;
    }
    QCOMPARE(checked, 19);
    QVERIFY(all->isChecked());
    QCOMPARE(dialog.fieldsToExport(), AllFields);

    QTest::mouseClick(box(dialog, "durationFieldCheckBox"), Qt::LeftButton);
    QVERIFY(!all->isChecked());
    // Clearing the duration box leaves 19 - 1 = 18 fields, so the other boxes keep their ticks
    // when "ALL Fields" goes off.
    QCOMPARE(dialog.fieldsToExport().size(), 18);
}

void tst_MetaDataExporterDialog::allFieldsClicked()
{
    MetaDataExporterDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // With a name in place, the state of Continue depends on the fields alone in the checks below.
    typeFileName(&dialog, "/tmp/out.txt");
    QCheckBox *all = box(dialog, "allFieldsCheckBox");

    QTest::mouseClick(all, Qt::LeftButton);
    QCOMPARE(dialog.fieldsToExport(), AllFields);
    QVERIFY(continueButton(dialog)->isEnabled());

    // The second click clears the field boxes too, and Continue goes off with them although the
    // name is still there.
    QTest::mouseClick(all, Qt::LeftButton);
    QCOMPARE(dialog.fieldsToExport(), QStringList());
    QVERIFY(!all->isChecked());
    QVERIFY(!continueButton(dialog)->isEnabled());
}

void tst_MetaDataExporterDialog::setFieldsToExport_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<bool>("all");

    QTest::newRow("all 19") << AllFields << AllFields << true;
    QTest::newRow("none") << QStringList() << QStringList() << false;
    // "Year" differs from "year" by its capital, and "playlist" and "nothing" are no fields, so of
    // the four names given just "genre" is ticked.
    QTest::newRow("unknown names and letter case ignored")
        << QStringList{"Year", "playlist", "nothing", "genre"} << QStringList{"genre"} << false;
    QTest::newRow("order given does not matter")
        << QStringList{"bitrate", "id", "library"} << QStringList{"id", "library", "bitrate"} << false;
}

void tst_MetaDataExporterDialog::setFieldsToExport()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, checked);
    QFETCH(bool, all);

    MetaDataExporterDialog dialog;
    // Replaces whatever was checked before.
    dialog.setFieldsToExport({"duration", "comments"});
    // In the "none" row this call has to clear duration and comments again, which shows that an
    // empty list means no fields and not "leave as it is".
    dialog.setFieldsToExport(given);
    QCOMPARE(dialog.fieldsToExport(), checked);
    QCOMPARE(box(dialog, "allFieldsCheckBox")->isChecked(), all);
}

void tst_MetaDataExporterDialog::fieldsInRegistrationOrder()
{
    MetaDataExporterDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Year is clicked before id, yet the result is id, year: the order comes from the dialog's own
    // field list, not from the clicks.
    QTest::mouseClick(box(dialog, "yearFieldCheckBox"), Qt::LeftButton);
    QTest::mouseClick(box(dialog, "idFieldCheckBox"), Qt::LeftButton);
    QCOMPARE(dialog.fieldsToExport(), (QStringList{"id", "year"}));
}

// Hides and shows the same dialog object to see what a second use starts with: the name is gone,
// the fields stay, and the focus is back in the name edit.
void tst_MetaDataExporterDialog::showClearsTheFileName()
{
    MetaDataExporterDialog dialog;
    dialog.setFieldsToExport({"id"});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *edit = dialog.findChild<QLineEdit *>("fileNameEdit");
    QTest::keyClicks(edit, "/tmp/typed.txt");
    QVERIFY(continueButton(dialog)->isEnabled());
    dialog.hide();

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.fileName(), QString());
    QVERIFY(!continueButton(dialog)->isEnabled());
    QCOMPARE(dialog.focusWidget(), edit);
    QCOMPARE(dialog.fieldsToExport(), QStringList{"id"});
}

// The rows cover a start with and without a stored folder, and a cancelled choice. The cancelled
// row has a stored folder, so an unwanted overwrite would be noticed.
void tst_MetaDataExporterDialog::chooser_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("choose");

    QTest::newRow("first use starts at home, a choice is kept") << false << true;
    QTest::newRow("starts in the stored folder") << true << true;
    QTest::newRow("cancelled: nothing changes") << true << false;
}

void tst_MetaDataExporterDialog::chooser()
{
    QFETCH(bool, stored);
    QFETCH(bool, choose);

    // Both folders are created up front, so that each can be entered by the file dialog. mkpath()
    // also succeeds when the folder already exists.
    const QString documents = QDir::home().filePath("Documents");
    QVERIFY(QDir().mkpath(documents));
    const QString storedFolder = m_folder.filePath("exports");
    QVERIFY(QDir().mkpath(storedFolder));
    if (stored)
        Settings("MetaDataExporterDialog").setValue("lookupDirectory", storedFolder);

    MetaDataExporterDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    typeFileName(&dialog, "/before.txt");

    QString startFolder;
    QString caption;
    const QString chosen = QDir(documents).filePath("out.txt");
    // Set up before the click below, because that click does not return until the modal file
    // dialog has closed.
    whenModal([&](QWidget *modal) {
        auto *fileDialog = qobject_cast<QFileDialog *>(modal);
        // Another kind of window is closed so that the click can return. The caption then stays
        // empty and the first comparison below fails.
        if (!fileDialog) {
            modal->close();
            return;
        }
        // Read before selectFile(), which may move the file dialog to the folder of the chosen
        // file.
        startFolder = fileDialog->directory().absolutePath();
        caption = fileDialog->windowTitle();
        if (choose) {
            fileDialog->selectFile(chosen);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog *>(fileDialog)->accept();
        } else {
            fileDialog->reject();
        }
    });
    QTest::mouseClick(dialog.findChild<QPushButton *>("chooseFileNameButton"), Qt::LeftButton);

    QCOMPARE(caption, QString("Choose File to Export Meta Data"));
    QCOMPARE(startFolder, stored ? storedFolder : QDir::homePath());
    const QVariant folder = Settings("MetaDataExporterDialog").value("lookupDirectory");
    if (choose) {
        QCOMPARE(dialog.fileName(), chosen);
        // What is remembered is the folder of the chosen file, not the file itself, and it
        // replaces the stored one.
        QCOMPARE(folder.toString(), documents);
    } else {
        QCOMPARE(dialog.fileName(), QString("/before.txt"));
        QCOMPARE(folder.toString(), storedFolder);
    }
}

void tst_MetaDataExporterDialog::execResult_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("result");

    QTest::newRow("Continue") << true << 1;
    QTest::newRow("Cancel") << false << 0;
}

void tst_MetaDataExporterDialog::execResult()
{
    QFETCH(bool, accept);
    QFETCH(int, result);

    MetaDataExporterDialog dialog;
    dialog.setFieldsToExport({"fileName", "duration"});
    whenModal([accept](QWidget *modal) {
        // The name is typed while exec() is running, since the show inside exec() would empty one
        // set earlier.
        typeFileName(modal, "/tmp/out.txt");
        QTest::mouseClick(dialogButton(modal, accept ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole),
                          Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), result);
    // Holds for both rows: cancelling changes the result but not what the dialog reports
    // afterwards.
    QCOMPARE(dialog.fileName(), QString("/tmp/out.txt"));
    QCOMPARE(dialog.fieldsToExport(), (QStringList{"fileName", "duration"}));
}

void tst_MetaDataExporterDialog::looks()
{
    MetaDataExporterDialog dialog;
    dialog.setFieldsToExport({"fileName", "description", "duration"});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    typeFileName(&dialog, "/home/user/Documents/doors.txt");
    // Every box and the chooser lie inside the dialog, none over another.
    QList<QWidget *> controls;
    for (QCheckBox *checkBox : dialog.findChildren<QCheckBox *>())
        controls << checkBox;
    controls << dialog.findChild<QLineEdit *>("fileNameEdit")
             << dialog.findChild<QPushButton *>("chooseFileNameButton");
    for (int i = 0; i < controls.size(); ++i) {
        // mapTo() with the point (0, 0) gives the control's top left corner in dialog coordinates,
        // whatever widget it is nested in.
        const QRect a(controls.at(i)->mapTo(&dialog, QPoint()), controls.at(i)->size());
        QVERIFY2(dialog.rect().contains(a), qPrintable(controls.at(i)->objectName()));
        // Starting at i + 1 compares each pair once and never a control with itself.
        for (int j = i + 1; j < controls.size(); ++j) {
            const QRect b(controls.at(j)->mapTo(&dialog, QPoint()), controls.at(j)->size());
            QVERIFY2(!a.intersects(b), qPrintable(controls.at(i)->objectName() + " " + controls.at(j)->objectName()));
        }
    }
    // Without this environment variable no picture is written, and the layout checks above are the
    // whole test.
    const QString out = qEnvironmentVariable("KELVATRONE_GRAB_FOLDER");
    if (!out.isEmpty())
        QVERIFY(dialog.grab().save(QDir(out).filePath("MetaDataExporterDialog.png")));
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it.
QTEST_MAIN(tst_MetaDataExporterDialog)
#include "tst_MetaDataExporterDialog.moc"
