#pragma once

#include "platform/Registry.h"

#include <QList>
#include <QPair>
#include <QString>

namespace kestrel::platform {

// An in-memory registry for tests: keys in the order added, values in the order set.
class FakeRegistry final : public Registry {
public:
    void addKey(const QString& key);
    void setValue(const QString& key, const QString& name, const QString& data);
    // readValues of this key throws after appending `count` values.
    void failAfter(const QString& key, int count);

    bool keyExists(const QString& key) const override;
    bool readValues(const QString& key, View view, QStringList& names,
                    QStringList& values) const override;

    // The view asked for by the last readValues.
    View lastView() const { return lastView_; }
    int readCount() const { return readCount_; }

private:
    struct Key {
        QString path;
        QList<QPair<QString, QString>> values;
        int failAfter = -1;
    };
    Key* find(const QString& key);
    const Key* find(const QString& key) const;

    QList<Key> keys_;
    mutable View lastView_ = View::Default;
    mutable int readCount_ = 0;
};

} // namespace kestrel::platform
