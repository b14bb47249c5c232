#ifndef WIDGETS_ADVANCEDWINDOW_H
#define WIDGETS_ADVANCEDWINDOW_H

#include <QMainWindow>
#include <QPointer>
#include <QSizeF>

class QScreen;
class QTimer;
class Settings;

// Main window base: remembers its geometry per screen size in the settings
// group named at construction, gives a first-time window a preferred size in
// font heights, and prepares its first show off screen so that it appears
// already laid out. Show it with showPrepared().
class AdvancedWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit AdvancedWindow(QWidget *parent = nullptr, const QString &settingsName = QString());
    ~AdvancedWindow() override;

    QSizeF preferedWindowSizeInFontHeights() const;
    void setPreferedWindowSizeInFontHeights(const QSizeF &size);

    Qt::Alignment preferedWindowAlignment() const;
    void setPreferedWindowAlignment(Qt::Alignment alignment);

    // The parent's screen, else the one under the mouse cursor (the primary
    // screen when the cursor is on none).
    QScreen *getScreen() const;

signals:
    void showed();
    void closed();

public slots:
    void showPrepared();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    // Refreshes the subclass's actions and controls; empty here.
    virtual void updateControlsExplicitly();

protected slots:
    void updateControls(bool forced = false);
    void updateControlsForced();

private slots:
    void prepareWindow();
    void configureWindow();
    void show();
    bool applySavedGeometry();
    bool applyPreferedGeometry();
    void saveGeometry() const;

private:
    QString screenSuffix() const;

    QPointer<QWidget> m_centralWidget;
    Settings *m_settings = nullptr;
    QSizeF m_preferedWindowSizeInFontHeights;
    Qt::Alignment m_preferedWindowAlignment;
    QTimer *m_saveTimer = nullptr;
    bool m_preparing = false;
};

#endif // WIDGETS_ADVANCEDWINDOW_H
