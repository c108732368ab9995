#include "platform/db/ErrorText.h"

namespace db::ErrorText {

QString shown(unsigned int code, const QString &message)
{
    switch (code) {
    case 2001: // no socket
    case 2002: // nothing answers at that address and port
    case 2003:
    case 2004:
        return QStringLiteral("Нет связи с сервером");
    case 2005:
        return QStringLiteral("Адрес сервера не найден");
    case 2006: // the session was gone before the statement
    case 2013: // lost on the way, the handshake included
    case 2055:
        return QStringLiteral("Связь с сервером прервалась");
    case 1045: // user name or password
    case 1130: // not from this host
    case 1698:
    case 4151: // the account is locked
        return QStringLiteral("Сервер не принял учётную запись базы данных");
    case 1049:
        return QStringLiteral("База данных не найдена");
    case 1044: // what an account without rights to it hears of a missing one too
        return QStringLiteral("Нет такой базы данных или доступа к ней");
    case 1040: // the server's limit
    case 1203: // the account's limits
    case 1226:
        return QStringLiteral("На сервере слишком много подключений, повторите позже");
    case 1969:
        return QStringLiteral("Запрос прерван: превышено время выполнения");
    default:
        return message;
    }
}

bool serverAway(unsigned int code)
{
    switch (code) {
    case 2001:
    case 2002:
    case 2003:
    case 2004:
    case 2005: // the name of the server, looked up on the way to it
    case 2006:
    case 2013: // a time-out at connect too
    case 2055:
        return true;
    default:
        return false;
    }
}

} // namespace db::ErrorText
