#pragma once

#include "app/services/audio/playback/pcm_playback_engine.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

namespace nolk::test {

// What a scripted playback engine was asked, shared with the test after the
// player took the engine.
struct FakePcmEngineScript {
    bool failInitialize = false;
    bool failAdd = false;
    bool initialized = false;
    // Every call in order: "create 1", "add 1 4800", "play 1", "end 1", "stop 2", "dispose 1".
    QStringList calls;
    QHash<quint64, QByteArray> data; // per source, all that was added
    QHash<quint64, bool> ended;
    QHash<quint64, quint64> voices; // handle -> source, while valid
    quint64 lastId = 0;
    qint64 addedBytes = 0;
};

// A playback engine that plays nothing: a voice ends when the test says it
// played out (after the end of its data).
class FakePcmPlaybackEngine final : public PcmPlaybackEngine {
public:
    explicit FakePcmPlaybackEngine(std::shared_ptr<FakePcmEngineScript> script)
        : m_script(std::move(script))
    {
    }

    bool isInitialized() const override { return m_script->initialized; }
    Result<void, QString> initialize() override
    {
        if (m_script->failInitialize)
            return Result<void, QString>::failure(QStringLiteral("no device"));
        m_script->initialized = true;
        return Result<void, QString>::success();
    }
    Result<SourceId, QString> createBufferStream(PcmStreamSourceSpec spec) override
    {
        const SourceId id = ++m_script->lastId;
        m_script->calls.append(QStringLiteral("create %1 %2ch %3Hz").arg(id).arg(spec.channels).arg(spec.sampleRate));
        m_script->data.insert(id, {});
        return id;
    }
    Result<void, QString> addAudioDataStream(SourceId source, const QByteArray &bytes) override
    {
        if (m_script->failAdd)
            return Result<void, QString>::failure(QStringLiteral("engine full"));
        m_script->calls.append(QStringLiteral("add %1 %2").arg(source).arg(bytes.size()));
        m_script->data[source].append(bytes);
        m_script->addedBytes += bytes.size();
        return Result<void, QString>::success();
    }
    Result<void, QString> setDataIsEnded(SourceId source) override
    {
        m_script->calls.append(QStringLiteral("end %1").arg(source));
        m_script->ended.insert(source, true);
        return Result<void, QString>::success();
    }
    [[nodiscard]] QCoro::Task<Result<VoiceHandle, QString>> play(SourceId source) override
    {
        const VoiceHandle handle = ++m_script->lastId;
        m_script->calls.append(QStringLiteral("play %1").arg(source));
        m_script->voices.insert(handle, source);
        co_return handle;
    }
    bool isValidVoiceHandle(VoiceHandle handle) const override { return m_script->voices.contains(handle); }
    void stop(VoiceHandle handle) override
    {
        m_script->calls.append(QStringLiteral("stop %1").arg(handle));
        if (m_script->voices.contains(handle)) {
            const quint64 source = m_script->voices.take(handle);
            Q_EMIT voiceEnded(source, handle);
        }
    }
    void disposeSource(SourceId source) override { m_script->calls.append(QStringLiteral("dispose %1").arg(source)); }

    // The voice of `source` played out; false when none plays or its data has not ended.
    bool playOut(SourceId source)
    {
        for (auto it = m_script->voices.begin(); it != m_script->voices.end(); ++it) {
            if (it.value() != source || !m_script->ended.value(source))
                continue;
            const VoiceHandle handle = it.key();
            m_script->voices.erase(it);
            Q_EMIT voiceEnded(source, handle);
            return true;
        }
        return false;
    }

private:
    std::shared_ptr<FakePcmEngineScript> m_script;
};

} // namespace nolk::test
