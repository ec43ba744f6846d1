/*
 * Checks and pads a string of digits, then encodes it pair by pair while summing the weighted
 * check value.
 */
#include "report/Code128Text.h"

#include "common/Text.h"

namespace kestrel::report {

namespace {

QChar symbolChar(int value) {
    return QChar(value < 95 ? value + 32 : value + 100);
}

} // namespace

QString Code128Text(const QString& Digits, bool* ok) {
    QString digits = Trim(Digits);
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            if (ok)
                *ok = false;
            return {};
        }
    }
    if (digits.size() % 2 == 1)
        digits.prepend(u'0');
    // "7" becomes "07" and then "0007"; empty input passes the digit check and is encoded as
    // "0000".
    while (digits.size() < 4)
        digits.prepend(u'0');

    QString result;
    result.append(QChar(0x00E6));
    result.append(QChar(0x00CD));
    int checksum = 105;
    int weight = 1;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const int v = (digits[i].unicode() - u'0') * 10 + (digits[i + 1].unicode() - u'0');
        result.append(symbolChar(v));
        // The sum starts from the start symbol's value, 105. For 1234: (105 + 12 x 1) % 103 = 14,
        // then (14 + 34 x 2) % 103 = 82, the check symbol.
        checksum = (checksum + v * weight) % 103;
        ++weight;
    }
    result.append(symbolChar(checksum));
    result.append(QChar(0x00CE));
    result.append(QChar(0x00E6));
    if (ok)
        *ok = true;
    return result;
}

} // namespace kestrel::report
