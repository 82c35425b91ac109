#include "OciSimCounters.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OciSimCounters {

namespace {

constexpr std::uint32_t kMagic = 0x4f434953; // "OCIS"
constexpr std::uint32_t kLayout = 1;

// This process's view of one counter file ("" for its own counters).
struct Mapping {
    Block *block = nullptr;        // null: the file cannot be used
    Block *scratch = nullptr;      // counts this process's calls while it cannot
    Block *registeredIn = nullptr; // the block this process has a slot in...
    int pid = 0;                   // ...as this pid (a forked child registers anew)
    int process = -1;
    unsigned epoch = 0;
    bool reported = false;
};

std::mutex &LocalMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, Mapping> &Mappings()
{
    static std::map<std::string, Mapping> mappings;
    return mappings;
}

void Initialise(Block *block)
{
    new (block) Block();
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&block->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    block->layout = kLayout;
    block->size = sizeof(Block);
    block->magic.store(kMagic, std::memory_order_release);
}

Block *NewLocalBlock()
{
    auto *block = static_cast<Block *>(::operator new(sizeof(Block)));
    Initialise(block);
    return block;
}

class Lock {
public:
    explicit Lock(Block &block) : m_block(block)
    {
        // The owner died holding it: the counters it was changing may be off
        // by one, which beats stalling every process after it.
        if (pthread_mutex_lock(&m_block.mutex) == EOWNERDEAD)
            pthread_mutex_consistent(&m_block.mutex);
    }
    ~Lock() { pthread_mutex_unlock(&m_block.mutex); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    Block &m_block;
};

void RaiseMax(std::atomic<int> &most, int now)
{
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
}

void RaiseMax(int &most, int now)
{
    most = std::max(most, now);
}

// Maps the file shared. `reinitialise` overwrites a file of another size or
// layout; otherwise such a file is refused with *why set.
Block *MapFile(const std::string &path, bool reinitialise, std::string *why)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    // Whoever comes first sizes and initialises the file; the lock keeps the
    // others from seeing it half done.
    ::flock(fd, LOCK_EX);
    Block *block = nullptr;
    struct stat info {};
    bool fresh = false;
    if (::fstat(fd, &info) != 0) {
        *why = std::strerror(errno);
    } else if (info.st_size != 0 && info.st_size != off_t(sizeof(Block)) && !reinitialise) {
        *why = "size " + std::to_string(info.st_size) + ", expected " + std::to_string(sizeof(Block));
    } else if ((info.st_size == 0 || reinitialise) &&
               (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, off_t(sizeof(Block))) != 0)) {
        *why = std::strerror(errno);
    } else {
        fresh = info.st_size == 0 || reinitialise;
        void *address = ::mmap(nullptr, sizeof(Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED) {
            *why = std::strerror(errno);
        } else {
            block = static_cast<Block *>(address);
            const std::uint32_t magic = block->magic.load(std::memory_order_acquire);
            // A header of zeros: sized by a process that died before it was done.
            if (fresh || (magic == 0 && block->layout == 0 && block->size == 0)) {
                Initialise(block);
            } else if (magic != kMagic || block->layout != kLayout || block->size != sizeof(Block)) {
                *why = "not the layout of this simulator";
                ::munmap(address, sizeof(Block));
                block = nullptr;
            }
        }
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return block;
}

const char *SharedPath()
{
    const char *path = std::getenv("DORVEX_OCISIM_SHARED");
    return path ? path : "";
}

// The mapping of `path`, mapped now if it is not yet; under LocalMutex().
Mapping &MappingOf(const std::string &path)
{
    Mapping &mapping = Mappings()[path];
    if (mapping.block)
        return mapping;
    if (path.empty()) {
        mapping.block = NewLocalBlock();
        return mapping;
    }
    // Tried again at every call, so that a file another process has reset
    // is taken up.
    std::string why;
    mapping.block = MapFile(path, false, &why);
    if (!mapping.block && !mapping.reported) {
        std::fprintf(stderr,
                     "ocisim: cannot use %s for the counters (%s); they read -1 until "
                     "dorvex_ocisim_reset() re-initialises it\n",
                     path.c_str(), why.c_str());
        mapping.reported = true;
    }
    return mapping;
}

// Whether a process still runs; a zombie does not (its parent has only not
// collected it yet).
bool Alive(int pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    if (FILE *file = std::fopen(path, "r")) {
        char text[512];
        const size_t n = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        text[n] = '\0';
        // "pid (name) S ...": the name may hold anything but the last ')'.
        if (const char *close = std::strrchr(text, ')'); close && close[1] == ' ')
            return close[2] != 'Z' && close[2] != 'X';
    }
    return true;
}

// Takes back what a process that died held: its connections, log-ons in
// progress and handles. Under the block's lock.
void ReapSlot(Block &block, int p)
{
    ProcessSlot &process = block.processTable[p];
    for (ConnectionSlot &connection : block.connections) {
        if (!connection.used || connection.process != p)
            continue;
        if (connection.inLogon) {
            --block.inProgress;
            --block.identifiers[connection.identifier].inProgress;
        }
        --block.open;
        connection = ConnectionSlot{};
    }
    block.liveHandles -= process.handles.load();
    if (process.logonsInProgress > 0)
        --block.processesInLogon;
    process.pid = 0;
    process.handles = 0;
    process.logonsInProgress = 0;
}

void Reap(Block &block)
{
    const int self = int(::getpid());
    for (int p = 0; p < kProcesses; ++p) {
        const int pid = block.processTable[p].pid;
        if (pid != 0 && pid != self && !Alive(pid))
            ReapSlot(block, p);
    }
}

// The slot of an identifier; with `insert`, a new one if it has none, the
// overflow slot when the table is full or the name too long. Without, -1
// for an identifier never seen. Under the block's lock.
int FindIdentifier(Block &block, const std::string &name, bool insert)
{
    if (name.size() >= size_t(kIdentifierBytes))
        return kOverflow;
    int free = -1;
    for (int i = 0; i < block.identifiersUsed; ++i) {
        IdentifierSlot &slot = block.identifiers[i];
        if (!slot.used) {
            free = free < 0 ? i : free;
        } else if (name == slot.name) {
            return i;
        }
    }
    if (free < 0 && block.identifiersUsed < kIdentifiers)
        free = block.identifiersUsed;
    if (free < 0)
        return kOverflow;
    if (!insert)
        return -1;
    block.identifiersUsed = std::max(block.identifiersUsed, free + 1);
    IdentifierSlot &slot = block.identifiers[free];
    slot = IdentifierSlot{};
    slot.used = 1;
    std::memcpy(slot.name, name.data(), name.size());
    slot.name[name.size()] = '\0';
    return free;
}

void RegisterProcess(Mapping &mapping, Block &block)
{
    Lock lock(block);
    Reap(block);
    const int self = int(::getpid());
    if (mapping.registeredIn != &block || mapping.pid != self) {
        // A slot of our pid is a dead process's whose pid came round again.
        for (int p = 0; p < kProcesses; ++p)
            if (block.processTable[p].pid == self)
                ReapSlot(block, p);
        mapping.process = -1;
        for (int p = 0; p < kProcesses; ++p) {
            if (block.processTable[p].pid == 0) {
                block.processTable[p].pid = self;
                mapping.process = p;
                break;
            }
        }
        mapping.registeredIn = &block;
        mapping.pid = self;
        mapping.epoch = block.epoch.load() + 1; // counted below
    }
    // Counted once per process, and again after a reset.
    if (mapping.epoch != block.epoch.load()) {
        mapping.epoch = block.epoch.load();
        ++block.processes;
    }
}

} // namespace

Block *Current()
{
    std::lock_guard<std::mutex> lock(LocalMutex());
    return MappingOf(SharedPath()).block;
}

Client Use()
{
    std::lock_guard<std::mutex> lock(LocalMutex());
    Mapping &mapping = MappingOf(SharedPath());
    Block *block = mapping.block;
    if (!block) {
        if (!mapping.scratch)
            mapping.scratch = NewLocalBlock();
        block = mapping.scratch;
    }
    if (mapping.registeredIn != block || mapping.pid != int(::getpid()) ||
        mapping.epoch != block->epoch.load())
        RegisterProcess(mapping, *block);
    return Client{block, mapping.process};
}

void HandleAdded(const Client &client)
{
    ++client.block->liveHandles;
    if (client.process >= 0)
        ++client.block->processTable[client.process].handles;
}

void HandleRemoved(const Client &client)
{
    --client.block->liveHandles;
    if (client.process >= 0)
        --client.block->processTable[client.process].handles;
}

void EnvCreated(const Client &client, unsigned mode)
{
    ++client.block->envCount;
    client.block->envMode = mode;
}

void BeginLogon(Connection &connection, const Client &client, const std::string &connect,
                const std::string &identifier)
{
    Block &block = *client.block;
    Lock lock(block);
    Reap(block);
    connection.client = client;
    const size_t n = std::min(connect.size(), size_t(kConnectBytes - 1));
    std::memcpy(block.lastConnect, connect.data(), n);
    block.lastConnect[n] = '\0';
    ++block.logons;
    RaiseMax(block.maxInProgress, ++block.inProgress);
    RaiseMax(block.maxOpen, ++block.open);
    connection.identifier = FindIdentifier(block, identifier, true);
    IdentifierSlot &slot = block.identifiers[connection.identifier];
    RaiseMax(slot.maxInProgress, ++slot.inProgress);
    connection.ordinal = ++slot.logons;
    if (client.process >= 0 && ++block.processTable[client.process].logonsInProgress == 1)
        RaiseMax(block.maxProcessesInLogon, ++block.processesInLogon);
    connection.record = -1;
    if (client.process >= 0) {
        for (int c = 0; c < kConnections; ++c) {
            if (!block.connections[c].used) {
                block.connections[c] = ConnectionSlot{1, client.process, connection.identifier, 1};
                connection.record = c;
                break;
            }
        }
    }
    connection.inLogon = true;
    connection.open = true;
}

void EndLogon(Connection &connection)
{
    if (!connection.inLogon)
        return;
    Block &block = *connection.client.block;
    Lock lock(block);
    connection.inLogon = false;
    --block.inProgress;
    --block.identifiers[connection.identifier].inProgress;
    const int process = connection.client.process;
    if (process >= 0 && --block.processTable[process].logonsInProgress == 0)
        --block.processesInLogon;
    if (connection.record >= 0)
        block.connections[connection.record].inLogon = 0;
}

void Close(Connection &connection)
{
    EndLogon(connection);
    if (!connection.open)
        return;
    Block &block = *connection.client.block;
    Lock lock(block);
    connection.open = false;
    --block.open;
    if (connection.record >= 0)
        block.connections[connection.record] = ConnectionSlot{};
    connection.record = -1;
}

int LiveHandles(Block &block)
{
    Lock lock(block);
    Reap(block);
    return block.liveHandles;
}

int MaxConcurrentOf(Block &block, const char *identifier)
{
    Lock lock(block);
    const int slot = FindIdentifier(block, identifier ? identifier : "", false);
    return slot < 0 ? 0 : block.identifiers[slot].maxInProgress;
}

void LastConnect(Block &block, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    Lock lock(block);
    const size_t n = std::min(size_t(size) - 1, std::strlen(block.lastConnect));
    std::memcpy(buffer, block.lastConnect, n);
    buffer[n] = '\0';
}

void Reset()
{
    std::lock_guard<std::mutex> localLock(LocalMutex());
    const std::string path = SharedPath();
    Mapping &mapping = MappingOf(path);
    if (!mapping.block) {
        std::string why;
        mapping.block = MapFile(path, true, &why);
        if (!mapping.block) {
            std::fprintf(stderr, "ocisim: cannot re-initialise %s (%s)\n", path.c_str(), why.c_str());
            return;
        }
        mapping.reported = false;
        return;
    }
    Block &block = *mapping.block;
    Lock lock(block);
    Reap(block);
    block.logons = 0;
    block.maxInProgress = block.inProgress.load();
    block.maxOpen = block.open.load();
    block.lastConnect[0] = '\0';
    block.lastCallTimeoutMs = 0;
    block.processes = 0;
    block.maxProcessesInLogon = block.processesInLogon.load();
    ++block.epoch;
    // Identifiers with nothing in progress give their slots back.
    for (int i = 0; i <= kIdentifiers; ++i) {
        IdentifierSlot &slot = block.identifiers[i];
        slot.maxInProgress = slot.inProgress;
        slot.logons = 0;
        if (i < kIdentifiers && slot.used && slot.inProgress == 0)
            slot.used = 0;
    }
    while (block.identifiersUsed > 0 && !block.identifiers[block.identifiersUsed - 1].used)
        --block.identifiersUsed;
}

} // namespace OciSimCounters
