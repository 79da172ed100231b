#pragma once

#include "runtime/prefs/locked_json_file.h"

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QThreadPool;

namespace nolk {

// The typed settings every process of the program shares, in one JSON file
// (mode 0600). Each entry records its type ({"int": 3}, {"double": 3}), so
// integers and reals stay apart and a getter of another type finds nothing.
//
// Getters read memory. Setters change memory at once and queue the change;
// queued changes are written in order, batched, off the UI thread: under the
// file's lock the file is re-read and only the queued keys change, so other
// processes' writes survive. The returned task ends once the change is on
// disk; when the write fails it ends false and memory falls back to the file.
class PreferencesStore final : public QObject {
    Q_OBJECT
public:
    // The process-wide store in the application data folder; what it still
    // has queued is written when the application object goes.
    static PreferencesStore &instance();
    static QString defaultFilePath();
    // Sets the process-wide store aside once what it has queued is written;
    // from then on it keeps values in memory only. The next instance() reads
    // the file of the folders in place then.
    static void resetForTesting();

    // Reads `filePath` at once (one small file); a corrupt file is set aside
    // and the store starts empty. An empty path keeps values in memory only.
    explicit PreferencesStore(QString filePath, QObject *parent = nullptr);
    // Writes still queued are written before the store goes.
    ~PreferencesStore() override;

    QString filePath() const { return m_path; }

    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;

    [[nodiscard]] QCoro::Task<bool> setBool(QString key, bool value);
    [[nodiscard]] QCoro::Task<bool> setInt(QString key, qint64 value);
    // Only finite values: JSON has no NaN or infinity.
    [[nodiscard]] QCoro::Task<bool> setDouble(QString key, double value);
    [[nodiscard]] QCoro::Task<bool> setString(QString key, QString value);
    [[nodiscard]] QCoro::Task<bool> setStringList(QString key, QStringList value);
    [[nodiscard]] QCoro::Task<bool> remove(QString key);
    // Every key in the file, other processes' included.
    [[nodiscard]] QCoro::Task<bool> clear();

    // Reads the file again when it changed on disk since this store last read
    // or wrote it (one stat when it did not). True when it was read again.
    [[nodiscard]] QCoro::Task<bool> reload();

Q_SIGNALS:
    // A key's value changed here or, seen by reload(), in another process.
    void changed(const QString &key);

private:
    struct Batch;

    [[nodiscard]] static QCoro::Task<bool> awaitBatch(std::shared_ptr<Batch> batch);
    [[nodiscard]] QCoro::Task<bool> enqueue(JsonFileEdit edit);
    [[nodiscard]] QCoro::Task<> runWrites();
    // Waits for the write in flight, then writes what is queued, at once.
    void writeQueuedNow();
    void adopt(const LockedJsonFile::Snapshot &snapshot);
    void rebuild();
    void replaceValues(QJsonObject next);
    void announce(const QStringList &keys);

    QString m_path;
    std::unique_ptr<QThreadPool> m_pool; // one thread: file work stays in order
    QJsonObject m_file; // what the file held when last read or written
    QJsonObject m_values; // m_file with the in-flight and queued edits applied
    FileStamp m_stamp;
    quint64 m_fileGeneration = 0;
    std::shared_ptr<Batch> m_inFlight;
    std::shared_ptr<Batch> m_queued;
    bool m_writing = false;
};

} // namespace nolk
