/*
 * Turns the one address a user types into the place where the connection preset is looked up, and
 * reads the server keys from a loaded preset. locate first runs the typed text through
 * parseWholeNumber, so a bare number becomes a dotted address via IntToIP; it then decides between
 * path and URL and appends the preset file name.
 */
#include "connect/Preset.h"

#include <limits>

namespace Preset {

QString IntToIP(qint64 value)
{
    quint64 rest = quint64(value);
    const quint64 first = rest >> 24;
    rest &= 0xFFFFFFu;
    const quint64 second = rest >> 16;
    rest &= 0xFFFFu;
    const quint64 third = rest >> 8;
    rest &= 0xFFu;
    return QStringLiteral("%1.%2.%3.%4").arg(first).arg(second).arg(third).arg(rest);
}

bool parseWholeNumber(const QString &text, qint64 &value)
{
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.sliced(1);
    }
    int base = 10;
    for (const QStringView prefix : {u"$", u"0x", u"0X", u"x", u"X"}) {
        if (digits.startsWith(prefix)) {
            digits = digits.sliced(prefix.size());
            base = 16;
            break;
        }
    }
    if (digits.isEmpty())
        return false;
    // Only digits of the chosen base pass, so "$1G" or "12 " fails here.
    for (const QChar c : digits) {
        const bool decimal = c >= u'0' && c <= u'9';
        const bool hex = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!decimal && !(base == 16 && hex))
            return false;
    }
    bool ok = false;
    qint64 result = 0;
    if (base == 10) {
        result = digits.toLongLong(&ok, 10);
        // Only "-9223372036854775808" does not fit as a positive number.
        if (!ok && negative && digits == u"9223372036854775808") {
            value = std::numeric_limits<qint64>::min();
            return true;
        }
    } else {
        // Hexadecimal digits give the bits of the number, up to all 64.
        const quint64 bits = digits.toULongLong(&ok, 16);
        result = qint64(bits);
    }
    if (!ok)
        return false;
    value = negative ? -result : result;
    return true;
}

Location locate(const QString &typed)
{
    Location location;
    QString req = typed.trimmed();
    if (req.isEmpty())
        return location;
    qint64 number = 0;
    if (parseWholeNumber(req, number))
        req = IntToIP(number);

    const qsizetype colon = req.indexOf(u':');
    const bool windowsPath = colon == 1 || req.startsWith(u'\\');
    location.isPath = windowsPath || req.startsWith(u'/');
    if (!location.isPath && !req.startsWith(QLatin1String("https:")) &&
        !req.startsWith(QLatin1String("http:")))
        req.prepend(QLatin1String("https://"));

    if (!req.contains(QLatin1String("\\velmo.ini")) && !req.contains(QLatin1String("/velmo.ini"))) {
        // Paths of this system take "/"; a path written the Windows way keeps its "\".
        const QChar separator = windowsPath ? u'\\' : u'/';
        // The separator is added only when missing, so "host/" does not get a doubled one.
        if (!req.endsWith(separator))
            req.append(separator);
        req.append(QLatin1String("velmo.ini"));
    }
    location.address = req;
    return location;
}

Server read(const NameValueList &preset)
{
    Server s;
    auto text = [&preset](const char *name) {
        return preset.value(QString::fromLatin1(name)).trimmed();
    };
    s.database = text("server.db");
    s.username = text("server.username");
    s.server = text("server.ip");
    int port = 0;
    // If parseInteger refuses the text, the port is 3306, the same default as Server.
    s.port = NameValueList::parseInteger(text("server.port"), port) ? port : 3306;
    s.password = text("server.password");
    return s;
}

} // namespace Preset
