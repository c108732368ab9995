/*
 * Checks a typed e-mail address and, when it passes, wraps it as the path of a mailto: link.
 */
#include "connect/MailLink.h"

#include <algorithm>

namespace MailLink {

QUrl FromAddress(const QString &email, QString *why)
{
    const QString address = email.trimmed();
    QString problem;
    // The checks run in order and only the first failure goes to why; the control check catches
    // tabs and line breaks.
    if (address.isEmpty())
        problem = QStringLiteral("адрес пуст");
    else if (address.contains(u'?') || address.contains(u'&') || address.contains(u'#'))
        problem = QStringLiteral("в адресе есть «?», «&» или «#»");
    else if (std::any_of(address.cbegin(), address.cend(),
                         [](QChar c) { return c.category() == QChar::Other_Control; }))
        problem = QStringLiteral("в адресе есть перевод строки или управляющий знак");
    else if (!address.contains(u'@'))
        problem = QStringLiteral("в адресе нет «@»");
    if (!problem.isEmpty()) {
        if (why)
            *why = problem;
        return {};
    }
    QUrl link;
    link.setScheme(QStringLiteral("mailto"));
    // DecodedMode takes the address literally, so a "%" in it is encoded, not read as an escape.
    link.setPath(address, QUrl::DecodedMode);
    return link;
}

} // namespace MailLink
