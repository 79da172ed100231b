#pragma once

#include "app/app/app_bootstrap_services.h"

#include <QtCore/QStringList>

namespace nolk::test {

// The start-up's seams, recording every call in order; each one succeeds
// unless a test says otherwise.
struct RecordingServices {
    QStringList calls;
    std::optional<seam::ApiHttpConfig> createdConfig;
    QStringList envKeysWhenClientCreated;
    std::optional<seam::MeetingRecordWindowArguments> recordArguments;
    std::optional<seam::MeetingSyncPromptWindowArguments> syncArguments;
    QString controllerWindowId;
    std::optional<seam::MeetingLaunchConfig> launch;
    bool appearanceFails = false;
    bool authBridgeFails = false;
    bool apiManagerExists = false;
    std::optional<AppEnvironment> authServiceEnvironment;

    // Installs the recording hooks over the defaults.
    void install();
};

// The engine's multi-window layer, served by this test process.
void ensureMainEngineLayer();

} // namespace nolk::test
