/*
 * Installs routes on a FakeGateway that act as a credential service, a URL signer and an in-memory
 * object store. A client first asks for a key pair, signs its PUT and POST requests with it, and
 * serve() checks that signature before it touches any upload. Downloads take another path:
 * presign() signs a URL with a fixed secret and serveSignedGet() recomputes the same signature.
 * Multipart uploads live in m_uploads until completion joins their parts into m_objects, while
 * counters and m_refusals let a test see what happened.
 */
#include "tests/support/fake_gateway/fake_gateway_object_store.h"

#include "runtime/clock/clock.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk::test {

namespace {

constexpr QStringView kFakeObjectStorePrefix = u"/oss/";
// Shared by presign() and serveSignedGet(), which must use the same key. It is separate from the
// issued credentials, so revoking those leaves signed download URLs working.
const QByteArray kFakeObjectStorePresignSecret = "fake-store-presign-secret";

QByteArray fakeStoreHmac(const QByteArray &secret, const QByteArray &text)
{
    // Qt takes the message first and the key second, the reverse of this helper's own parameters.
    return QMessageAuthenticationCode::hash(text, secret, QCryptographicHash::Sha1).toBase64();
}

// The raw query items of a request target, in the order sent.
QList<std::pair<QString, QString>> fakeStoreQueryItems(const QByteArray &target)
{
    QList<std::pair<QString, QString>> items;
    const qsizetype mark = target.indexOf('?');
    // A target without a question mark gives an empty list, which checkSignature() then signs as a
    // bare resource with no query.
    if (mark < 0)
        return items;
    for (const QByteArray &item : target.mid(mark + 1).split('&')) {
        if (item.isEmpty())
            continue;
        // Only the first equals sign splits, so a value may contain more of them. An item without
        // one, such as "uploads", is kept with an empty value.
        const qsizetype equals = item.indexOf('=');
        const QString name = QUrl::fromPercentEncoding(equals < 0 ? item : item.left(equals));
        const QString value = equals < 0 ? QString() : QUrl::fromPercentEncoding(item.mid(equals + 1));
        items.append({name, value});
    }
    return items;
}

// Returns the first match. An item that is present but empty gives an engaged optional, and only a
// missing one gives nullopt; serve() relies on this to recognise the bare "uploads" item.
std::optional<QString> fakeStoreQueryValue(const QList<std::pair<QString, QString>> &items, QStringView name)
{
    for (const auto &[key, value] : items) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

FakeResponse fakeStoreXml(int status, const QByteArray &xml)
{
    return FakeResponse::raw(xml, "application/xml", status);
}

QByteArray fakeStoreErrorXml(const QString &code, const QString &message)
{
    const QString xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>"_s + code + u"</Code><Message>"_s
        + message + u"</Message></Error>"_s;
    return xml.toUtf8();
}

} // namespace

// The routes hold only a weak pointer, so the caller must keep the returned store; once it is gone
// they answer 503. The constructor is private, which is why the pointer is built with new and not
// std::make_shared. The store keeps a reference to the gateway, so the gateway must outlive any
// use of it.
std::shared_ptr<FakeObjectStore> FakeObjectStore::install(FakeGateway &gateway, FakeObjectStoreOptions options)
{
    std::shared_ptr<FakeObjectStore> store(new FakeObjectStore(gateway, std::move(options)));
    const std::weak_ptr<FakeObjectStore> weak = store;
    gateway.route("GET", u"/pellax-management/api/v0/sts/credentials"_s, [weak](const RecordedRequest &) {
        const auto self = weak.lock();
        return self ? self->issueCredentials() : FakeResponse::error(503);
    });
    gateway.route("POST", u"/pellax-management/api/v0/sts/presigned-access-url"_s,
                  [weak](const RecordedRequest &request) {
                      const auto self = weak.lock();
                      return self ? self->presign(request) : FakeResponse::error(503);
                  });
    for (const QByteArrayView method : {QByteArrayView("GET"), QByteArrayView("PUT"), QByteArrayView("POST")}) {
        gateway.routePrefix(method, kFakeObjectStorePrefix.toString(), [weak](const RecordedRequest &request) {
            const auto self = weak.lock();
            return self ? self->serve(request) : FakeResponse::error(503);
        });
    }
    return store;
}

FakeObjectStore::FakeObjectStore(FakeGateway &gateway, FakeObjectStoreOptions options)
    : m_gateway(gateway)
    , m_options(std::move(options))
{
}

QUrl FakeObjectStore::origin() const
{
    return m_gateway.url(u"/oss"_s);
}

QString FakeObjectStore::currentSecret() const
{
    // Before the first credential request the key id is unknown, and value() then yields a default
    // Credential with empty strings.
    return m_credentials.value(m_currentKeyId).secret;
}

QString FakeObjectStore::currentToken() const
{
    return m_credentials.value(m_currentKeyId).token;
}

void FakeObjectStore::revokeCurrentCredentials()
{
    // The check matters because operator[] would otherwise insert an empty credential under an id
    // that was never issued.
    if (m_credentials.contains(m_currentKeyId))
        m_credentials[m_currentKeyId].revoked = true;
}

std::optional<QByteArray> FakeObjectStore::object(const QString &objectKey) const
{
    const auto found = m_objects.constFind(objectKey);
    if (found == m_objects.constEnd())
        return std::nullopt;
    return found.value();
}

void FakeObjectStore::forgetUploads()
{
    // Finished objects stay, and m_nextUpload is not reset, so a forgotten id is not handed out
    // again.
    m_uploads.clear();
}

FakeResponse FakeObjectStore::issueCredentials()
{
    ++m_credentialRequests;
    // The counter gives "STS.fake-key-1", then "STS.fake-key-2" and so on. Earlier entries stay in
    // m_credentials, so an older pair still signs validly until it has been revoked. The new entry
    // must be inserted before the answer is built, because currentSecret() and currentToken() read
    // it through m_currentKeyId.
    const QString number = QString::number(m_nextKey++);
    m_currentKeyId = u"STS.fake-key-"_s + number;
    m_credentials.insert(
        m_currentKeyId,
        Credential {u"fake-secret-"_s + number + u"-s3cr3t"_s, u"fake-sts-token-"_s + number + u"-t0ken"_s, false});
    const qint64 expiration = Clock::current().nowMs() + m_options.credentialLifetimeMs;
    return FakeResponse::envelope(QJsonObject {
        {u"accessKeyId"_s, m_currentKeyId},
        {u"accessKeySecret"_s, currentSecret()},
        {u"stsToken"_s, currentToken()},
        {u"expiration"_s, QString::number(expiration)},
        {u"bucket"_s, m_options.bucket},
        {u"endpoint"_s, m_options.endpoint},
        {u"region"_s, u"oss-test"_s},
    });
}

FakeResponse FakeObjectStore::presign(const RecordedRequest &request)
{
    const QJsonObject body = request.json().object();
    const QUrl ossUrl(body.value(u"ossUrl"_s).toString());
    // https://<bucket>.<host>/<key>
    const QString bucket = ossUrl.host().section(u'.', 0, 0);
    const QString objectKey = ossUrl.path().mid(1);
    if (bucket != m_options.bucket || objectKey.isEmpty())
        return FakeResponse::envelope(QJsonValue(), u"BAD_OSS_URL"_s, u"unknown object address"_s);
    // Unix seconds, one hour ahead: a clock at 1700000000000 ms gives "1700003600".
    const QString expires = QString::number(Clock::current().nowMs() / 1000 + 3600);
    const auto signedUrl = [&](const QString &process) {
        const QString resource
            = u'/' + bucket + u'/' + objectKey + (process.isEmpty() ? QString() : u"?x-oss-process="_s + process);
        // This text must stay identical, byte for byte, to the one serveSignedGet() builds,
        // including the process suffix. A change on one side alone makes each signed download fail
        // with 403.
        const QByteArray signature
            = fakeStoreHmac(kFakeObjectStorePresignSecret, (u"GET\n\n\n"_s + expires + u'\n' + resource).toUtf8());
        // Base64 may contain plus, slash and equals signs, so the signature is percent-encoded
        // here and decoded again by fakeStoreQueryItems().
        QString url = origin().toString() + u'/' + bucket + u'/' + objectKey + u"?OSSAccessKeyId=presign&Expires="_s
            + expires + u"&Signature="_s + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(signature)));
        if (!process.isEmpty())
            url += u"&x-oss-process="_s + QString::fromLatin1(QUrl::toPercentEncoding(process));
        return url;
    };
    QJsonObject item {{u"signedUrl"_s, signedUrl({})}, {u"ossUrl"_s, ossUrl.toString()}};
    const QString style = body.value(u"style"_s).toString();
    if (!style.isEmpty())
        item.insert(u"resizeUrl"_s, signedUrl(style));
    return FakeResponse::envelope(item);
}

FakeResponse FakeObjectStore::refuse(int status, const QString &code, const QString &reason)
{
    // The same reason goes to the test through m_refusals and to the client as the XML message.
    m_refusals.append(reason);
    return fakeStoreXml(status, fakeStoreErrorXml(code, reason));
}

// Rebuilds the text the client should have signed, from the request as it arrived, and compares
// the HMACs. The checks run from key id to revocation, token, query order and signature, so the
// reason returned is the first one that fails; nullopt means the request is accepted.
std::optional<QString> FakeObjectStore::checkSignature(const RecordedRequest &request, const QString &objectKey)
{
    static const QRegularExpression authorization(u"^OSS ([^:]+):(.+)$"_s);
    const QRegularExpressionMatch match = authorization.match(QString::fromUtf8(request.header("Authorization")));
    if (!match.hasMatch())
        return u"no signature"_s;
    const QString keyId = match.captured(1);
    const auto credential = m_credentials.constFind(keyId);
    if (credential == m_credentials.constEnd())
        return u"unknown key "_s + keyId;
    if (credential->revoked)
        return u"expired key "_s + keyId;
    if (QString::fromUtf8(request.header("x-oss-security-token")) != credential->token)
        return u"wrong security token"_s;
    // Signed headers: every x-oss-* header, lower-cased and sorted.
    QList<std::pair<QString, QString>> ossHeaders;
    for (const auto &[name, value] : request.headers) {
        const QString lower = QString::fromLatin1(name).toLower();
        if (lower.startsWith(u"x-oss-"_s))
            ossHeaders.append({lower, QString::fromUtf8(value).trimmed()});
    }
    // Header order on the wire must not affect the signature, so the client has to sort by
    // lower-cased name as well.
    std::sort(ossHeaders.begin(), ossHeaders.end());
    // The date line is filled from x-oss-date, and since that header also has the x-oss- prefix,
    // it enters the signed text a second time in the loop below.
    QString text = QString::fromLatin1(request.method) + u'\n' + QString::fromUtf8(request.header("Content-MD5"))
        + u'\n' + QString::fromUtf8(request.header("Content-Type")) + u'\n'
        + QString::fromUtf8(request.header("x-oss-date")) + u'\n';
    for (const auto &[name, value] : ossHeaders)
        text += name + u':' + value + u'\n';
    text += u'/' + m_options.bucket + u'/' + objectKey;
    const QList<std::pair<QString, QString>> query = fakeStoreQueryItems(request.target);
    QStringList names;
    for (const auto &item : query)
        names.append(item.first);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // The query has to be sent already sorted by name: "partNumber=2&uploadId=upload-1" passes,
    // the reverse order is refused even if its signature is right.
    if (names != sorted)
        return u"query not sorted"_s;
    QStringList resource;
    // An item with an empty value is signed as its name alone, so an initiate request ends in
    // "?uploads" without an equals sign.
    for (const auto &[name, value] : query)
        resource.append(value.isEmpty() ? name : name + u'=' + value);
    if (!resource.isEmpty())
        text += u'?' + resource.join(u'&');
    const QByteArray expected = fakeStoreHmac(credential->secret.toUtf8(), text.toUtf8());
    if (expected != match.captured(2).toLatin1())
        return u"signature does not match"_s;
    return std::nullopt;
}

FakeResponse FakeObjectStore::serveSignedGet(const RecordedRequest &request, const QString &objectKey)
{
    const QList<std::pair<QString, QString>> query = fakeStoreQueryItems(request.target);
    const QString expires = fakeStoreQueryValue(query, u"Expires").value_or(QString());
    const QString process = fakeStoreQueryValue(query, u"x-oss-process").value_or(QString());
    // The bucket comes from the options, which is sound because serve() has already matched the
    // one in the path. Changing the key, Expires or x-oss-process in a signed URL changes this
    // text and so breaks the signature.
    const QString resource
        = u'/' + m_options.bucket + u'/' + objectKey + (process.isEmpty() ? QString() : u"?x-oss-process="_s + process);
    const QByteArray expected
        = fakeStoreHmac(kFakeObjectStorePresignSecret, (u"GET\n\n\n"_s + expires + u'\n' + resource).toUtf8());
    if (fakeStoreQueryValue(query, u"Signature").value_or(QString()).toLatin1() != expected)
        return refuse(403, u"SignatureDoesNotMatch"_s, u"GET: signature does not match"_s);
    const auto found = m_objects.constFind(objectKey);
    if (found == m_objects.constEnd())
        return refuse(404, u"NoSuchKey"_s, u"GET: no such key"_s);
    // The stored bytes are returned unchanged even when x-oss-process is present; that parameter
    // only takes part in the signature.
    return FakeResponse::raw(found.value(), m_contentTypes.value(objectKey, u"application/octet-stream"_s).toUtf8());
}

// Splits the path, checks authorization and then picks the operation from method and query.
// "/oss/nolk-test-bucket/a/b.png" gives the key "a/b.png", since the key keeps its own slashes.
// The order of the branches counts: a PUT with an uploadId must be caught before the plain PUT at
// the end, or a part would be stored as a whole object.
FakeResponse FakeObjectStore::serve(const RecordedRequest &request)
{
    // /oss/<bucket>/<key>
    const QString rest = request.path.mid(kFakeObjectStorePrefix.size());
    const QString bucket = rest.section(u'/', 0, 0);
    const QString objectKey = rest.section(u'/', 1);
    if (bucket != m_options.bucket || objectKey.isEmpty())
        return refuse(404, u"NoSuchBucket"_s, u"no such bucket in "_s + request.path);
    // Downloads carry their signature in the query, so they leave before the Authorization header
    // is checked.
    if (request.method == "GET")
        return serveSignedGet(request, objectKey);
    if (const std::optional<QString> refused = checkSignature(request, objectKey))
        return refuse(403, u"SignatureDoesNotMatch"_s, QString::fromLatin1(request.method) + u": "_s + *refused);
    const QList<std::pair<QString, QString>> query = fakeStoreQueryItems(request.target);
    const std::optional<QString> uploadId = fakeStoreQueryValue(query, u"uploadId");

    if (request.method == "POST" && fakeStoreQueryValue(query, u"uploads")) {
        ++m_initiates;
        const QString id = u"upload-"_s + QString::number(m_nextUpload++);
        // With m_forgetNewUploads set the client still gets a normal id, but its first part then
        // fails with NoSuchUpload.
        if (!m_forgetNewUploads)
            m_uploads.insert(id, Upload {objectKey, {}, 0});
        // Recorded at the start because completion does not set a content type. The entry
        // therefore exists before the object does.
        m_contentTypes.insert(objectKey, QString::fromUtf8(request.header("Content-Type")));
        const QString xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult><Bucket>"_s
            + m_options.bucket + u"</Bucket><Key>"_s + objectKey + u"</Key><UploadId>"_s + id
            + u"</UploadId></InitiateMultipartUploadResult>"_s;
        return fakeStoreXml(200, xml.toUtf8());
    }
    if (request.method == "PUT" && uploadId) {
        const auto upload = m_uploads.find(*uploadId);
        if (upload == m_uploads.end() || upload->objectKey != objectKey)
            return refuse(404, u"NoSuchUpload"_s, u"PUT part: no such upload "_s + *uploadId);
        const int n = fakeStoreQueryValue(query, u"partNumber").value_or(QString()).toInt();
        // A missing or unreadable partNumber converts to 0 and is refused here too.
        if (n < 1)
            return refuse(400, u"InvalidArgument"_s, u"PUT part: bad part number"_s);
        // An out-of-order or repeated part is noted but still stored and answered. After part 3,
        // part 2 adds "part 2 after part 3", and lastPart then becomes 2. A repeated number
        // replaces the earlier bytes, while m_parts gains another entry.
        if (n <= upload->lastPart)
            m_refusals.append(u"PUT part: part "_s + QString::number(n) + u" after part "_s
                              + QString::number(upload->lastPart));
        upload->lastPart = n;
        upload->parts.insert(n, request.body);
        m_parts.append(FakeStoredPart {*uploadId, n, request.body.size()});
        // Zero means no stall, since part numbers start at 1.
        if (m_stallAfterPart > 0 && n == m_stallAfterPart)
            m_gateway.setSlowRead(true);
        const QByteArray etag
            = '"' + QCryptographicHash::hash(request.body, QCryptographicHash::Md5).toHex().toUpper() + '"';
        return FakeResponse::raw({}, {}).withHeader("ETag", etag);
    }
    if (request.method == "POST" && uploadId) {
        const auto upload = m_uploads.constFind(*uploadId);
        if (upload == m_uploads.constEnd() || upload->objectKey != objectKey)
            return refuse(404, u"NoSuchUpload"_s, u"complete: no such upload "_s + *uploadId);
        // The quotes around each ETag must arrive escaped as &quot;. An entry in another form is
        // not matched, and the count check after the loop then refuses the completion.
        static const QRegularExpression partPattern(
            u"<Part><PartNumber>(\\d+)</PartNumber><ETag>&quot;([^&<]+)&quot;</ETag></Part>"_s);
        QByteArray assembled;
        int previous = 0;
        int listed = 0;
        for (const QRegularExpressionMatch &part : partPattern.globalMatch(QString::fromUtf8(request.body))) {
            const int n = part.captured(1).toInt();
            // Numbers must rise strictly and belong to stored parts, so a duplicate in the list is
            // refused.
            if (n <= previous || !upload->parts.contains(n))
                return refuse(400, u"InvalidPartOrder"_s, u"complete: part "_s + part.captured(1));
            const QByteArray bytes = upload->parts.value(n);
            if (QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper()
                != part.captured(2).toLatin1())
                return refuse(400, u"InvalidPart"_s, u"complete: ETag of part "_s + part.captured(1));
            assembled += bytes;
            previous = n;
            ++listed;
        }
        // Since the listed numbers are distinct and all stored, equal counts mean that the list
        // covers the whole upload. With parts 1, 2 and 3 stored, a list of 1 and 3 gives 2 against
        // 3 and is refused. A refused completion leaves the upload in place, so the client can try
        // again.
        if (listed == 0 || listed != upload->parts.size())
            return refuse(400, u"InvalidPart"_s, u"complete: parts listed "_s + QString::number(listed));
        ++m_completes;
        m_objects.insert(objectKey, assembled);
        // Ends the upload, so completing the same id again answers NoSuchUpload. The upload
        // iterator must not be used after this.
        m_uploads.remove(*uploadId);
        return fakeStoreXml(200, "<CompleteMultipartUploadResult/>");
    }
    if (request.method == "PUT") {
        ++m_singlePuts;
        m_objects.insert(objectKey, request.body);
        m_contentTypes.insert(objectKey, QString::fromUtf8(request.header("Content-Type")));
        return FakeResponse::raw({}, {}).withHeader(
            "ETag", '"' + QCryptographicHash::hash(request.body, QCryptographicHash::Md5).toHex().toUpper() + '"');
    }
    return refuse(400, u"InvalidRequest"_s, u"unexpected request"_s);
}

} // namespace nolk::test
