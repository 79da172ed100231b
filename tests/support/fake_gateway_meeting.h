#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QString>

#include <chrono>
#include <memory>

namespace nolk::test {

class FakeGateway;

// The meeting service's list and orphan-draft endpoints under /pellax-meeting:
// the list answers the page the test set, the draft save is only counted.
class FakeMeetingListService final {
public:
    static constexpr QStringView kListPath = u"/pellax-meeting/v0/meeting/list";
    static constexpr QStringView kOrphanDraftPath = u"/pellax-meeting/v2/meeting/realtime-recording/save-orphan-draft";

    static std::shared_ptr<FakeMeetingListService> install(FakeGateway &gateway);

    // The items of the next answers; the total is their count unless set.
    void setItems(QJsonArray items, int totalCount = -1);
    // Answers with a server error (resCode "500") instead of the page.
    void setFailing(bool failing) { m_failing = failing; }
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    const QJsonArray &items() const { return m_items; }

private:
    FakeMeetingListService() = default;

    QJsonArray m_items;
    int m_totalCount = 0;
    bool m_failing = false;
    std::chrono::milliseconds m_delay {0};
};

// `count` meeting rows with ids "m-0" … and a title that carries `tag`.
QJsonArray fakeMeetingRows(int count, const QString &tag = QStringLiteral("t"));

} // namespace nolk::test
