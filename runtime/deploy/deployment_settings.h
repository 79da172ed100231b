#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace nolk {

// Hosts of one backend deployment.
struct EnvironmentEndpoints {
    QString gatewayBaseUrl; // scheme and host, no path
    QString shareSiteUrl; // the public web site's share path
};

// Where the program's peers live: gateway and share site per environment, the
// map service and the analytics collectors. Read from the deployment file:
// built-in local defaults, then the user's configuration folder
// (~/.config/Nolk/deployment.json), or the file named by NOLK_DEPLOYMENT_FILE.
// A file may set only some fields; the rest keep their defaults.
class DeploymentSettings final {
public:
    static const QStringList &environmentNames(); // "pro", "canal", "pre", "dev"

    // The settings of this process, loaded on first use.
    static DeploymentSettings current();
    // Reads the deployment file again (tests, or after the file changed).
    static void reload();

    // The built-in defaults: every host on the local demo gateway.
    static DeploymentSettings defaults();
    // Applies a deployment file's JSON over `base`. False (and `base` kept)
    // when the text is not a JSON object; unknown or mistyped fields are skipped.
    static bool applyJson(DeploymentSettings &base, const QByteArray &json, QString *error = nullptr);
    // The file that overrides the defaults, or empty when there is none.
    static QString deploymentFilePath();
    bool loadedFromFile() const { return !m_sourcePath.isEmpty(); }
    QString sourcePath() const { return m_sourcePath; }

    // Unknown names fall back to "dev", as the environment rules do.
    EnvironmentEndpoints environment(const QString &name) const;
    QString mapServiceHost() const { return m_mapServiceHost; }
    QString mapServiceKey() const { return m_mapServiceKey; }
    QString analyticsProductionCollectorUrl() const { return m_analyticsProduction; }
    QString analyticsPreProductionCollectorUrl() const { return m_analyticsPreProduction; }
    // The company's bare domain (no scheme): agreement links on it are ours.
    // None unless the deployment names one.
    QString companyDomain() const { return m_companyDomain; }
    // Where object-storage requests go ("<origin>/<bucket>/<key>") instead of
    // the bucket's own host that the storage credentials name; none unless
    // the deployment names one (the local demo's store on its gateway).
    QString objectStoreOrigin() const { return m_objectStoreOrigin; }
    // The public host of the design and weather pictures replies show.
    QString staticAssetsOrigin() const { return m_staticAssetsOrigin; }
    // The connector service beside the gateway: the production origin serves
    // the production gateway, the pre-release one every other environment.
    QString connectorProductionOrigin() const { return m_connectorProduction; }
    QString connectorPreReleaseOrigin() const { return m_connectorPreRelease; }
    // The folder of iCalendar files the host's calendar uses instead of the
    // desktop's calendar service when no preference names one (the local
    // demo's, whose writes must not reach the user's own calendars); none
    // unless the deployment names an absolute one.
    QString systemCalendarFolder() const { return m_systemCalendarFolder; }

    static constexpr quint16 kDemoGatewayPort = 18790;

private:
    static DeploymentSettings loadFromDisk();

    EnvironmentEndpoints m_environments[4];
    QString m_mapServiceHost;
    QString m_mapServiceKey;
    QString m_analyticsProduction;
    QString m_analyticsPreProduction;
    QString m_companyDomain;
    QString m_objectStoreOrigin;
    QString m_staticAssetsOrigin;
    QString m_connectorProduction;
    QString m_connectorPreRelease;
    QString m_systemCalendarFolder;
    QString m_sourcePath;
};

} // namespace nolk
