#include "fileproxystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace {

const QString keyAccessType = QStringLiteral("accessType");
const QString keyProxy = QStringLiteral("proxy");
const QString keyBypass = QStringLiteral("bypass");

// What query() answers when the stored record cannot be read.
const ProxyRecord unreadable{0, QString(), QString()};

struct ProxyAddress {
    bool socks = false;
    QString hostPort;
};

QString variable(const QProcessEnvironment &environment, const QString &name, bool upperCaseToo)
{
    QString value = environment.value(name).trimmed();
    if (value.isEmpty() && upperCaseToo) {
        value = environment.value(name.toUpper()).trimmed();
    }
    return value;
}

bool hasPort(const QString &hostPort)
{
    if (hostPort.startsWith(u'[')) {
        return hostPort.indexOf(QLatin1String("]:")) > 0;
    }
    return hostPort.contains(u':');
}

// host:port of a proxy variable such as "http://user:secret@proxy:3128/".
std::optional<ProxyAddress> parseAddress(const QString &value)
{
    QString rest = value;
    QString scheme;
    const qsizetype separator = rest.indexOf(QLatin1String("://"));
    if (separator >= 0) {
        scheme = rest.left(separator).toLower();
        rest = rest.mid(separator + 3);
    }
    const qsizetype slash = rest.indexOf(u'/');
    if (slash >= 0) {
        rest.truncate(slash);
    }
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at >= 0) {
        rest = rest.mid(at + 1);
    }
    if (rest.isEmpty()) {
        return std::nullopt;
    }

    ProxyAddress address;
    QString defaultPort;
    if (scheme.isEmpty() || scheme == QLatin1String("http")) {
        defaultPort = QStringLiteral("80");
    } else if (scheme == QLatin1String("socks") || scheme == QLatin1String("socks4") ||
               scheme == QLatin1String("socks4a") || scheme == QLatin1String("socks5") ||
               scheme == QLatin1String("socks5h")) {
        address.socks = true;
        defaultPort = QStringLiteral("1080");
    } else {
        return std::nullopt;
    }
    address.hostPort = hasPort(rest) ? rest : rest + u':' + defaultPort;
    return address;
}

QString bypassFromNoProxy(const QString &noProxy)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QStringList entries;
    for (const QString &entry : noProxy.split(separators, Qt::SkipEmptyParts)) {
        entries.append(entry.startsWith(u'.') ? u'*' + entry : entry);
    }
    return entries.join(u' ');
}

} // namespace

ProxyRecord proxyRecordFromEnvironment(const QProcessEnvironment &environment)
{
    auto forOneProtocol = [&](const QString &name, bool upperCaseToo) -> QString {
        const std::optional<ProxyAddress> address =
            parseAddress(variable(environment, name, upperCaseToo));
        return address && !address->socks ? address->hostPort : QString();
    };
    QString http = forOneProtocol(QStringLiteral("http_proxy"), false);
    QString https = forOneProtocol(QStringLiteral("https_proxy"), true);
    QString ftp = forOneProtocol(QStringLiteral("ftp_proxy"), true);
    QString socks;
    if (const std::optional<ProxyAddress> all =
            parseAddress(variable(environment, QStringLiteral("all_proxy"), true))) {
        if (all->socks) {
            socks = all->hostPort;
        } else {
            for (QString *entry : {&http, &https, &ftp}) {
                if (entry->isEmpty()) {
                    *entry = all->hostPort;
                }
            }
        }
    }

    QStringList entries;
    auto add = [&entries](const char *keyword, const QString &hostPort) {
        if (!hostPort.isEmpty()) {
            entries.append(QLatin1String(keyword) + hostPort);
        }
    };
    add("socks=", socks);
    add("https=", https);
    add("http=", http);
    add("ftp=", ftp);

    ProxyRecord record;
    record.accessType = entries.isEmpty() ? ProxyAccess::Direct : ProxyAccess::Proxy;
    record.proxy = entries.join(u' ');
    record.bypass = bypassFromNoProxy(variable(environment, QStringLiteral("no_proxy"), true));
    return record;
}

FileProxyStore::FileProxyStore(const QString &path, const QProcessEnvironment &environment)
    : m_path(path)
    , m_environment(environment)
{
}

QString FileProxyStore::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("proxy.json"));
}

ProxyRecord FileProxyStore::query() const
{
    return storedRecord().value_or(proxyRecordFromEnvironment(m_environment));
}

std::optional<ProxyRecord> FileProxyStore::storedRecord() const
{
    const QFileInfo info(m_path);
    if (!info.exists()) {
        return std::nullopt;
    }
    // Anything but a regular file (a named pipe would keep the start waiting) holds no record.
    QFile file(m_path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        return unreadable;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return unreadable;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const QJsonObject object = document.object();
    const QJsonValue accessType = object.value(keyAccessType);
    const QJsonValue proxy = object.value(keyProxy);
    const QJsonValue bypass = object.value(keyBypass);
    if (error.error != QJsonParseError::NoError || !document.isObject() || !accessType.isDouble() ||
        !proxy.isString() || !bypass.isString()) {
        return unreadable;
    }
    const double type = accessType.toDouble();
    if (type < 0 || type > 0xFFFFFFFF || type != static_cast<quint32>(type)) {
        return unreadable;
    }
    return ProxyRecord{static_cast<quint32>(type), proxy.toString(), bypass.toString()};
}

bool FileProxyStore::set(const ProxyRecord &record)
{
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        return false;
    }
    QJsonObject object;
    object.insert(keyAccessType, static_cast<double>(record.accessType));
    object.insert(keyProxy, record.proxy);
    object.insert(keyBypass, record.bypass);
    const QByteArray data = QJsonDocument(object).toJson(QJsonDocument::Indented);

    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    // commit() does not notice when buffered data fails to reach the disk, so
    // the data is flushed and checked first.
    if (out.write(data) != data.size() || !out.flush() || out.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
