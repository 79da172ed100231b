#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace nolk::test {

class FakeGateway;

// The share links and document exports of meetings. A share answers a link
// on this gateway naming the modules asked for; an export of a meeting's
// transcript or minutes answers a file name and a pre-signed address under
// "/oss/meeting-exports/" on this gateway, whose body is exportBody() of
// what was asked.
class FakeMeetingShareService final {
public:
    static constexpr QStringView kSharePath = u"/pellax-meeting/v2/meeting/share";
    static constexpr QStringView kMeetingPrefix = u"/pellax-meeting/v2/meeting/";
    static constexpr QStringView kExportObjectPrefix = u"/oss/meeting-exports/";

    // Exports are routed per meeting, so that other routes under the
    // meeting's path stay their own services'.
    static std::shared_ptr<FakeMeetingShareService> install(FakeGateway &gateway, const QStringList &meetingIds);

    // The export's answer names this file instead of its own.
    void setExportFileName(std::optional<QString> name) { m_fileName = std::move(name); }
    // The export's answer (not the download) comes this much later.
    void setExportDelay(std::chrono::milliseconds delay) { m_exportDelay = delay; }
    void setRefusingShares(bool refusing) { m_refusingShares = refusing; }
    void setRefusingExports(bool refusing) { m_refusingExports = refusing; }
    int shareCount() const { return m_shares; }

    // The document of an export: large enough to arrive in many pieces.
    static QByteArray exportBody(const QString &meetingId, const QString &part, const QString &format);
    static QString exportPath(const QString &meetingId, const QString &part);

private:
    FakeMeetingShareService() = default;

    std::optional<QString> m_fileName;
    std::chrono::milliseconds m_exportDelay {0};
    bool m_refusingShares = false;
    bool m_refusingExports = false;
    int m_shares = 0;
};

} // namespace nolk::test
