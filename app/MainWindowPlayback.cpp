// Auditioning the current record: the play button, Space in the record
// table, the position and volume sliders and automatic playback.

#include "app/MainWindow.h"
#include "ui_MainWindow.h"

#include "app/MetaDataModel.h"
#include "app/MetaDataView.h"
#include "audio/AudioPlayer.h"
#include "database/MetaData.h"

#include <QItemSelectionModel>
#include <QTimer>

#include <cmath>

namespace {

// The position slider counts tenths of a second.
int positionSliderValue(double seconds)
{
    return int(seconds * 10.0);
}

// The volume slider runs from 0 to 100. Rounded, not truncated: 0.29 times
// 100 is 28.999..., which would show (and on a move write back) 0.28.
int volumeSliderValue(double volume)
{
    return int(std::lround(volume * 100.0));
}

} // namespace

void MainWindow::createAudioPlayer()
{
    audioPlayer = new AudioPlayer(this);
    connect(audioPlayer, &AudioPlayer::stateChanged, this, &MainWindow::updatePlaybackButtons);
    connect(audioPlayer, &AudioPlayer::changed, this, &MainWindow::updatePlaybackControls);
    connect(audioPlayer, &AudioPlayer::currentPositionChanged, this, &MainWindow::updatePlaybackSlider);
    connect(audioPlayer, &AudioPlayer::volumeChanged, this, &MainWindow::updatePlaybackVolumeSlider);
    updatePlaybackControls();
    ui->playbackVolumeSlider->setValue(volumeSliderValue(audioPlayer->volume()));

    playbackTimer = new QTimer(this);
    playbackTimer->setSingleShot(true);
    playbackTimer->setInterval(100);
    connect(playbackTimer, &QTimer::timeout, this, &MainWindow::playCurrentMetaDataRow);
}

void MainWindow::updatePlaybackButtons()
{
    ui->playbackButton->setText(audioPlayer->isActive() ? tr("Pause") : tr("Play"));
}

void MainWindow::updatePlaybackControls()
{
    updatePlaybackButtons();
    if (audioPlayer->isLoaded()) {
        ui->playbackSlider->setMaximum(positionSliderValue(audioPlayer->duration()));
        ui->playbackSlider->setValue(positionSliderValue(audioPlayer->currentPosition()));
    } else {
        ui->playbackSlider->setMaximum(0);
        ui->playbackSlider->setValue(0);
    }
}

void MainWindow::updatePlaybackSlider(qreal position)
{
    // While the user holds the handle it stays under the pointer.
    const int handle = ui->playbackSlider->sliderPosition();
    ui->playbackSlider->setValue(positionSliderValue(position));
    if (ui->playbackSlider->isSliderDown())
        ui->playbackSlider->setSliderPosition(handle);
}

void MainWindow::updatePlaybackVolumeSlider()
{
    ui->playbackVolumeSlider->setValue(volumeSliderValue(audioPlayer->volume()));
}

void MainWindow::playCurrentMetaDataRow()
{
    playbackTimer->stop();
    // Space stops a file that plays.
    if (audioPlayer->isActive()) {
        audioPlayer->reset();
        return;
    }
    if (getSelectionSize() != 1)
        return;
    const QModelIndex index = ui->metaDataView->currentIndex();
    if (!index.isValid())
        return;
    const MetaData record(index.data(MetaDataModel::MetaDataObjectRole));
    if (record.isNull())
        return;
    if (audioPlayer->load(record.filePath()))
        audioPlayer->togglePlayback();
}

void MainWindow::handleCurrentRowChange()
{
    // Only the row where the movement stops is played.
    playbackTimer->stop();
    audioPlayer->reset();
    if (ui->autoPlayButton->isChecked())
        playbackTimer->start();
}

void MainWindow::resetAudioPlayer()
{
    playbackTimer->stop();
    audioPlayer->reset();
}

void MainWindow::on_playbackButton_clicked()
{
    if (audioPlayer->isLoaded())
        audioPlayer->togglePlayback();
    else
        playCurrentMetaDataRow();
}

void MainWindow::on_playbackSlider_sliderReleased()
{
    audioPlayer->seek(ui->playbackSlider->sliderPosition() / 10.0);
}

void MainWindow::on_playbackVolumeSlider_valueChanged(int value)
{
    // The slider only shows the player's volume in whole steps: a value that
    // merely repeats it (the slider following the player) leaves the
    // volume exactly as it is, so a saved 0.295 stays 0.295.
    if (value == volumeSliderValue(audioPlayer->volume()))
        return;
    audioPlayer->setVolume(value / 100.0);
}
