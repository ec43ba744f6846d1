#pragma once

#include <QRegularExpression>
#include <QStringList>

#include <set>
#include <vector>

namespace kestrel::test {

// One dispatch of a kitchen request in an agent's log, and whether it carried the repeat flag.
struct Dispatch {
    int id;
    bool repeat;
};

inline std::vector<Dispatch> dispatches(const QStringList& lines) {
    static const QRegularExpression re(
        QStringLiteral("remote action (\\d+): type 1 \\(kitchen tickets\\) for order -?\\d+ from "
                       "\"[^\"]*\"(, repeat)?$"));
    std::vector<Dispatch> out;
    for (const QString& line : lines) {
        const auto m = re.match(line);
        if (m.hasMatch())
            out.push_back({m.captured(1).toInt(), m.hasCaptured(2)});
    }
    return out;
}

// The requests an agent's log says it marked done.
inline std::set<int> markedIn(const QStringList& lines) {
    static const QRegularExpression re(QStringLiteral("remote action (\\d+) marked done at"));
    std::set<int> out;
    for (const QString& line : lines) {
        const auto m = re.match(line);
        if (m.hasMatch())
            out.insert(m.captured(1).toInt());
    }
    return out;
}

} // namespace kestrel::test
