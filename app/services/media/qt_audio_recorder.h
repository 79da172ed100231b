#pragma once

#include <QtCore/QByteArrayView>

#include <memory>

namespace nolk {

class AudioRecorder;

// The microphone recorder over QAudioSource and QMediaDevices.
std::shared_ptr<AudioRecorder> createQtAudioRecorder();

// Monitor sources of output devices are what the computer plays, never a microphone.
bool isAudioMonitorSourceId(QByteArrayView id);

} // namespace nolk
