#ifndef TESTS_APP_MODALDIALOGDRIVER_H
#define TESTS_APP_MODALDIALOGDRIVER_H

// Answers the modal dialogs a command opens, one after the other, while the
// command runs its own modal loops: each new modal widget is noted (its
// class, title and texts) and handed to the handler of its kind. Without a
// handler of their own, file dialogs are cancelled, message boxes answered
// with Yes (else Close), operation dialogs closed once they have finished,
// and any other dialog rejected.
//
//     ModalDialogDriver driver;
//     driver.fileDialog = [&](QFileDialog *dialog) { driver.choose(dialog, path); };
//     window->findChild<QAction *>("backupDatabaseAction")->trigger();
//     QCOMPARE(driver.messages(), QStringList{"Database backup created successfully"});

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "dialogs/OperationDialog.h"

class ModalDialogDriver : public QObject
{
public:
    struct Seen
    {
        QString className;
        QString title;
        QString text;            // a message box's text, an operation dialog's last caption
        QString informativeText; // a message box's informative text
        QString details;         // an operation dialog's console
    };

    // Called once for each new dialog of that kind.
    std::function<void(QFileDialog *)> fileDialog;
    std::function<QMessageBox::StandardButton(QMessageBox *)> messageBox;
    // Called once when it appears (to set the option, to cancel); the driver
    // then closes it when it has finished, unless finishOperations is false.
    std::function<void(OperationDialog *)> operationDialog;
    // Any other dialog: called as often as the driver looks until it
    // answers true (done with it).
    std::function<bool(QDialog *)> otherDialog;
    bool finishOperations = true;

    ModalDialogDriver()
    {
        // Every dialog is noted when shown, also one that closes again
        // before the next look; the looks answer it.
        qApp->installEventFilter(this);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &ModalDialogDriver::look);
        m_timer.start();
    }

    ~ModalDialogDriver() override { qApp->removeEventFilter(this); }

    QList<Seen> seen() const { return m_seen; }

    // The texts of the message boxes seen, in order.
    QStringList messages() const
    {
        QStringList texts;
        for (const Seen &seen : m_seen) {
            if (seen.className == QLatin1String("QMessageBox"))
                texts << seen.text;
        }
        return texts;
    }

    QStringList classNames() const
    {
        QStringList names;
        for (const Seen &seen : m_seen)
            names << seen.className;
        return names;
    }

    int count(const QString &className) const { return classNames().count(className); }

    // Chooses the path in a file dialog and accepts it.
    static void choose(QFileDialog *dialog, const QString &path)
    {
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }

    static QPushButton *button(QDialog *dialog, QDialogButtonBox::ButtonRole role)
    {
        auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (!box)
            return nullptr;
        for (QAbstractButton *candidate : box->buttons()) {
            if (box->buttonRole(candidate) == role)
                return qobject_cast<QPushButton *>(candidate);
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow())
            return false;
        if (event->type() == QEvent::Show) {
            m_seen << describe(dialog);
            m_open << Open{dialog, m_seen.size() - 1, false, false};
        } else if (event->type() == QEvent::Hide) {
            // Before the dialog's own handling, which clears its console.
            for (const Open &open : qAsConst(m_open)) {
                if (open.dialog == dialog)
                    note(dialog, open.seenIndex);
            }
        }
        return false;
    }

private:
    struct Open
    {
        QPointer<QDialog> dialog;
        int seenIndex;
        bool firstSightDone;
        bool done;
    };

    void look()
    {
        auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        for (Open &open : m_open) {
            if (open.dialog != modal || open.done)
                continue;
            if (!open.firstSightDone) {
                open.firstSightDone = true;
                if (!handleFirstSight(modal)) {
                    open.done = true;
                    return;
                }
            }
            note(modal, open.seenIndex);
            open.done = poll(modal);
            return;
        }
    }

    // What an operation dialog shows, noted as it goes.
    void note(QDialog *dialog, int seenIndex)
    {
        if (!qobject_cast<OperationDialog *>(dialog))
            return;
        if (auto *caption = dialog->findChild<QLabel *>(QStringLiteral("progressLabel")))
            m_seen[seenIndex].text = caption->text();
        if (auto *console = dialog->findChild<QWidget *>(QStringLiteral("warningsConsole")))
            m_seen[seenIndex].details = console->property("plainText").toString();
    }

    static Seen describe(QDialog *dialog)
    {
        Seen seen;
        seen.className = QString::fromLatin1(dialog->metaObject()->className());
        seen.title = dialog->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            seen.text = box->text();
            seen.informativeText = box->informativeText();
        }
        return seen;
    }

    // Answers whether the dialog may still be polled.
    bool handleFirstSight(QDialog *dialog)
    {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            QMessageBox::StandardButton answer = box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Close;
            if (messageBox)
                answer = messageBox(box);
            if (QAbstractButton *button = box->button(answer))
                QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
            else
                QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
            return false;
        }
        if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            if (fileDialog)
                fileDialog(files);
            else
                QMetaObject::invokeMethod(files, "reject", Qt::QueuedConnection);
            return false;
        }
        if (auto *operation = qobject_cast<OperationDialog *>(dialog)) {
            if (operationDialog)
                operationDialog(operation);
        }
        return true;
    }

    bool poll(QDialog *dialog)
    {
        if (auto *operation = qobject_cast<OperationDialog *>(dialog)) {
            QPushButton *finish = button(operation, QDialogButtonBox::RejectRole);
            if (!finishOperations || !finish || finish->text() != OperationDialog::tr("Finish"))
                return false;
            QMetaObject::invokeMethod(finish, "click", Qt::QueuedConnection);
            return true;
        }
        if (otherDialog)
            return otherDialog(dialog);
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        return true;
    }

    QTimer m_timer;
    QList<Open> m_open;
    QList<Seen> m_seen;
};

#endif // TESTS_APP_MODALDIALOGDRIVER_H
