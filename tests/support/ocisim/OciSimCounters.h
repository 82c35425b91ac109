#pragma once

// What the Oracle client simulator counts for the tests: log-ons, their
// concurrency in all and per connect identifier, connections, handles,
// environments and the processes using the client.
//
// Without DORVEX_OCISIM_SHARED the counters live in this process. With it,
// they live in the file it names, mapped shared by every process that loads
// the simulator with the same variable, so a test can count the log-ons of
// helper processes. The file holds one Block: plain atomics for what is read
// without a lock, the rest behind a process-shared robust mutex (a process
// that dies holding it does not stall the others). Tables are capped; what
// does not fit is counted under an overflow slot, never outside the block.

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <string>

namespace OciSimCounters {

constexpr int kIdentifiers = 1024;    // identifiers with slots of their own
constexpr int kIdentifierBytes = 256; // at most 255 bytes, NUL-terminated
constexpr int kOverflow = kIdentifiers;
constexpr int kProcesses = 1024;   // processes alive at once with a slot
constexpr int kConnections = 4096; // connections at once that are taken back if their process dies
constexpr int kConnectBytes = 4096;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "counters in shared memory must be lock-free");

struct IdentifierSlot {
    int used;
    char name[kIdentifierBytes];
    int inProgress;
    int maxInProgress;
    int logons; // since the last reset; numbers the log-ons for crashAfter
};

struct ProcessSlot {
    int pid; // 0: free
    std::atomic<int> handles;
    int logonsInProgress;
};

// One connection (attach until detach) of a process, so that the gauges it
// holds can be taken back when the process dies without detaching.
struct ConnectionSlot {
    int used;
    int process;
    int identifier;
    int inLogon;
};

struct Block {
    std::atomic<std::uint32_t> magic; // set last, once the block is ready
    std::uint32_t layout;
    std::uint64_t size;
    pthread_mutex_t mutex;

    std::atomic<int> envCount;
    std::atomic<unsigned> envMode;
    std::atomic<int> logons;
    std::atomic<int> inProgress;
    std::atomic<int> maxInProgress;
    std::atomic<int> open;
    std::atomic<int> maxOpen;
    std::atomic<int> liveHandles;
    std::atomic<unsigned> lastCallTimeoutMs;
    std::atomic<int> processes; // that used the client since the last reset
    std::atomic<int> processesInLogon;
    std::atomic<int> maxProcessesInLogon;
    std::atomic<unsigned> epoch; // advanced by each reset

    char lastConnect[kConnectBytes];
    int identifiersUsed; // high-water mark of the table
    IdentifierSlot identifiers[kIdentifiers + 1];
    ProcessSlot processTable[kProcesses];
    ConnectionSlot connections[kConnections];
};

// This process's use of one block.
struct Client {
    Block *block = nullptr;
    int process = -1; // its slot, -1: none (table full)
};

// A connection's share of the counters.
struct Connection {
    Client client;
    int record = -1;
    int identifier = -1;
    int ordinal = 0; // this log-on's number among its identifier's, from 1
    bool inLogon = false;
    bool open = false;
};

// The block the environment names now, for reading; null when the shared
// file cannot be used (said once on standard error).
Block *Current();

// The block to count a client call in, this process registered with it.
// Never null: an unusable file is replaced by a block of this process that
// nobody reads.
Client Use();

void HandleAdded(const Client &client);
void HandleRemoved(const Client &client);
void EnvCreated(const Client &client, unsigned mode);

// Attach: counts the log-on and the connection; `identifier` is what the
// log-on asked for, its bound taken off.
void BeginLogon(Connection &connection, const Client &client, const std::string &connect,
                const std::string &identifier);
// The session began or failed, or the attach failed.
void EndLogon(Connection &connection);
// Detached, or the server handle freed.
void Close(Connection &connection);

// Live handles of the processes alive (those of dead ones taken back).
int LiveHandles(Block &block);
int MaxConcurrentOf(Block &block, const char *identifier);
void LastConnect(Block &block, char *buffer, int size);

// Clears the counters; re-initialises a shared file of the wrong size or
// layout.
void Reset();

} // namespace OciSimCounters
