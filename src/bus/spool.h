#pragma once
// What a publisher has logged and the broker has not acknowledged yet, on
// disk: the log's line must reach the broker even when the broker is away for
// hours and the publisher is killed meanwhile. The spool of one NAME is a
// folder of segment files, each an append-only run of records
//
//   u32 payload length | u32 CRC-32 of seq and payload | u64 seq | payload
//
// named after its first seq (00000000000000000041.seg), and a file `acked`
// holding the last seq the broker acknowledged. A record is on disk (written,
// and synced once per commit, i.e. per batch of the logging thread) before the
// log's line is; a kill -9 in the middle of a commit leaves a torn last record,
// cut back at the next opening, and at worst an `acked` behind the truth,
// which only means frames sent again under the same seq.
//
// seq grows by one per record and goes on across restarts: it is recovered
// from the last record, or from `acked` when every segment was removed. The
// spool is bounded: past its limit the oldest segments go, acknowledged or
// not, and the frames lost are reported; logging never stops for it. Fully
// acknowledged segments are removed as the acknowledgements come.
//
// Threads: add, commit, nextSeq and takeDropped on the logging thread; read
// and acknowledge on the publisher's thread; the figures from any thread.
// The segment list and the figures are guarded by one mutex, held for
// bookkeeping only, never across a write, a sync or a read of the files.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::bus {

class Spool {
public:
    static constexpr std::uint64_t kDefaultLimitBytes = 1ull << 30;
    static constexpr std::uint64_t kSegmentBytes = 16ull << 20;
    static constexpr std::size_t kHeaderBytes = 16;
    // A record longer than this is damage, not a frame.
    static constexpr std::uint32_t kLongestPayload = 1u << 20;

    struct Record {
        std::uint64_t seq = 0;
        std::string payload;
    };
    // Frames that were dropped, first to last seq.
    struct Dropped {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
    };

    // Opens the spool in `directory` (created when missing) and recovers what
    // a previous run left; nullptr, and `error` in the operator's words, when
    // it cannot.
    static std::unique_ptr<Spool> open(const std::string& directory, std::string& error,
                                       std::uint64_t limitBytes = kDefaultLimitBytes,
                                       std::uint64_t segmentBytes = kSegmentBytes);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // ---- The logging thread ----
    // Adds a record, kept in memory until commit(); its seq.
    std::uint64_t add(std::string_view payload);
    // The seq the next add() gives.
    std::uint64_t nextSeq() const { return m_nextSeq; }
    // Writes what was added in one write and syncs it; the failure in the
    // operator's words (those records are then lost, and reported as dropped).
    std::optional<std::string> commit();
    // What the bound (or a failed write) dropped since the last call.
    std::vector<Dropped> takeDropped();

    // ---- The publisher's thread ----
    // Appends to `out` committed records from `fromSeq` on, in order, at most
    // `maxRecords` and about `maxBytes`; a first seq above `fromSeq` means the
    // frames between were dropped. False when there is nothing from there.
    bool read(std::uint64_t fromSeq, std::size_t maxRecords, std::size_t maxBytes, std::vector<Record>& out);
    // The broker has every record up to `seq`.
    void acknowledge(std::uint64_t seq);

    // ---- Any thread ----
    std::uint64_t acked() const { return m_acked.load(); }
    // The seq of the last committed record (0: none ever).
    std::uint64_t lastCommitted() const { return m_lastCommitted.load(); }
    // Bytes in the segment files.
    std::uint64_t bytes() const { return m_bytes.load(); }
    const std::string& directory() const { return m_directory; }

private:
    struct Segment {
        std::uint64_t firstSeq = 0;
        std::uint64_t size = 0;  // committed bytes
        std::uint64_t lastSeq = 0;  // 0 while empty
    };

    Spool(std::string directory, std::uint64_t limitBytes, std::uint64_t segmentBytes);
    std::optional<std::string> recover();
    std::string segmentPath(std::uint64_t firstSeq) const;
    // With m_mutex held: removes the oldest segments past the bound, and those
    // fully acknowledged (never the one being written).
    void trimLocked();
    void persistAcked(std::uint64_t seq);

    const std::string m_directory;
    const std::uint64_t m_limitBytes;
    const std::uint64_t m_segmentBytes;

    // Logging thread.
    std::string m_pending;           // records added, not committed
    std::uint64_t m_pendingFirst = 0;
    std::uint64_t m_nextSeq = 1;
    int m_writeFd = -1;              // the last segment's
    std::uint64_t m_writeSize = 0;   // its size on disk

    // Publisher's thread: where the last read stopped.
    int m_readFd = -1;
    std::uint64_t m_readSegment = 0;   // firstSeq of the segment m_readFd reads
    std::uint64_t m_readOffset = 0;
    std::uint64_t m_readNextSeq = 0;
    std::string m_readBuffer;
    int m_ackedFd = -1;
    std::int64_t m_ackedSyncedMs = 0;

    mutable std::mutex m_mutex;
    std::vector<Segment> m_segments;  // oldest first; the last one is written
    std::vector<Dropped> m_dropped;
    std::atomic<std::uint64_t> m_acked{0};
    std::atomic<std::uint64_t> m_lastCommitted{0};
    std::atomic<std::uint64_t> m_bytes{0};
};

// CRC-32 (IEEE), continued from `crc`.
std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace varno::bus
