#include "db/AgentFiles.h"

namespace kestrel {

// The Debian package's: /usr/bin, /var/lib/kestrel, /etc/kestrel.
const AgentFiles::Layout& AgentFiles::packaged() {
    static const Layout layout;
    return layout;
}

} // namespace kestrel
