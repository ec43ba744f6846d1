#pragma once

namespace kestrel::db {
class TDM;
}

namespace kestrel::test {

// Queues a kitchen-tickets request for the order as a waiter's device does ("RMA_Insert");
// its id. Throws as the command does when the database refuses it.
int QueueKitchenRequest(db::TDM& dm, int order);

} // namespace kestrel::test
