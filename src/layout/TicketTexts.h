#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace kestrel {
class Log;
}

namespace kestrel::print {

// What a ticket can hold of a text from the order or the device: at most MaxChars characters
// (a longer name or comment would keep the layout busy for minutes and fill metres of paper),
// without the characters no font here can draw (drawn as boxes on a raster otherwise). What
// was cut or left out is said once per request.
class TicketTexts final {
public:
    // As many as a message ticket prints.
    static constexpr qsizetype MaxChars = 2000;

    // A new request: what it cuts and leaves out is said afresh.
    void beginRequest();
    // The text as the ticket prints it; what names it (a field or an input) goes to the log.
    QString fit(const QString& text, const QString& what);
    // Writes once per request what the texts fitted since the last call lost.
    void report(const Log& log, const QString& reportTitle);

    // Called often while a long ticket is laid out and printed, at most once a second: the
    // service watchdog's proof of life.
    void setHeartbeat(std::function<void()> beat) { heartbeat_ = std::move(beat); }
    void beat();

private:
    QList<char32_t> leftOut_;
    QList<char32_t> leftOutSaid_;
    // What was cut, by what it names, and what was said of that this request.
    QMap<QString, QString> cut_;
    QStringList cutSaid_;
    std::function<void()> heartbeat_;
    std::chrono::steady_clock::time_point lastBeat_{};
};

} // namespace kestrel::print
