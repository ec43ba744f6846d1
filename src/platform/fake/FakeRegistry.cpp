/*
 * Serves registry reads from a list in memory, matching key paths and value names without regard
 * to letter case. The setup calls create a key on first mention; readValues then copies its pairs
 * out, or throws partway if failAfter set a limit. A read of an absent key still updates the
 * recorded view and count.
 */
#include "platform/fake/FakeRegistry.h"

#include "platform/PlatformError.h"

namespace kestrel::platform {

FakeRegistry::Key* FakeRegistry::find(const QString& key) {
    for (Key& k : keys_) {
        if (k.path.compare(key, Qt::CaseInsensitive) == 0)
            return &k;
    }
    return nullptr;
}

const FakeRegistry::Key* FakeRegistry::find(const QString& key) const {
    return const_cast<FakeRegistry*>(this)->find(key);
}

void FakeRegistry::addKey(const QString& key) {
    if (!find(key))
        keys_.append({key, {}, -1});
}

void FakeRegistry::setValue(const QString& key, const QString& name, const QString& data) {
    // Must precede find: it guarantees a non-null result, and its append may move the keys, so a
    // pointer taken earlier could dangle.
    addKey(key);
    Key* k = find(key);
    for (auto& v : k->values) {
        if (v.first.compare(name, Qt::CaseInsensitive) == 0) {
            v.second = data;
            return;
        }
    }
    k->values.append({name, data});
}

void FakeRegistry::failAfter(const QString& key, int count) {
    addKey(key);
    find(key)->failAfter = count;
}

bool FakeRegistry::keyExists(const QString& key) const {
    return find(key) != nullptr;
}

bool FakeRegistry::readValues(const QString& key, View view, QStringList& names,
                              QStringList& values) const {
    lastView_ = view;
    ++readCount_;
    const Key* k = find(key);
    if (!k)
        return false;
    int n = 0;
    for (const auto& v : k->values) {
        if (k->failAfter >= 0 && n == k->failAfter)
            throw PlatformError(QStringLiteral("fake registry failure"));
        names.append(v.first);
        values.append(v.second);
        ++n;
    }
    // Catches a limit equal to the number of values, which the loop never tests: limit 2 with two
    // values throws here, with three values inside the loop.
    if (k->failAfter >= 0 && n == k->failAfter)
        throw PlatformError(QStringLiteral("fake registry failure"));
    return true;
}

} // namespace kestrel::platform
