#ifndef SYSTEMLAUNCHER_H
#define SYSTEMLAUNCHER_H

#include <QString>
#include <QStringList>

class QDBusConnection;

// Starts the desktop's own programs for a path: the file manager that shows a
// file, a folder or a text file. Every launch is detached and never waited
// for; its outcome is not reported. Paths always travel as separate
// arguments, never through a shell.
class SystemLauncher
{
public:
    // Shows the file selected in the file manager (the Finder on macOS).
    static void revealFile(const QString &filePath);
    // Opens the folder in the file manager.
    static void openFolder(const QString &folderPath);
    // Opens the file in the text editor (TextEdit on macOS).
    static void openTextFile(const QString &filePath);

    // The text as an AppleScript string literal: between double quotation
    // marks, every backslash and double quotation mark escaped by a
    // backslash, so no text can end the literal.
    static QString appleScriptStringLiteral(const QString &text);
    // The arguments of "osascript" that make the Finder select the file.
    static QStringList finderRevealArguments(const QString &filePath);

    // The one argument handed to "xdg-open": an absolute path, so that a
    // name starting with "-" cannot be taken for an option.
    static QString desktopOpenArgument(const QString &path);
    // Asks the file manager over D-Bus (org.freedesktop.FileManager1,
    // ShowItems) to show the file. Returns false when the bus is not
    // connected, no file manager owns or can be started under that name, or
    // the call could not be sent; does not wait for an answer.
    static bool showItemsOverDBus(const QString &filePath, const QDBusConnection &bus);

private:
    static bool hasFileManager(const QDBusConnection &bus);
    static void startDetached(const QString &program, const QStringList &arguments);
};

#endif // SYSTEMLAUNCHER_H
