/*
 * Keeps frames on disk in segment files, named after their first seq, until the broker
 * acknowledges them. Each record has a little-endian header and a CRC over its seq and payload.
 * The logging thread builds records in memory with add, and commit appends them with one write and
 * one sync, starting a new segment when none is open or the open one is full. The publisher's
 * thread walks the segments from a seq with read and moves the acked mark with acknowledge.
 * recover runs once from open: it cuts a torn tail and rebuilds the segment list and the next seq.
 * The segment list, the dropped ranges and the figures are shared under m_mutex, and trimLocked
 * runs after each recovery, commit and acknowledgement.
 */
#include "bus/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "link/frame_hand_over.h"
#include "sys/errno_text.h"

namespace varno::bus {

namespace {

// XORed with the seq to form the acked file's second word, so a torn or stray 16 bytes is not
// taken for a seq.
constexpr std::uint64_t kAckedCheck = 0x5641524e4f41434bull;  // "VARNOACK"
constexpr const char* kSegmentSuffix = ".seg";
// Twenty decimal digits hold any u64, so every seq fits in a segment name.
constexpr std::size_t kSeqDigits = 20;

// Builds the 256-entry table for the byte-at-a-time CRC. Entry n is n shifted right eight times,
// folding in the polynomial whenever a 1 bit falls out.
std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Least significant byte first: 0x01020304 is stored as 04 03 02 01 whatever the host's byte
// order, so the files read back the same on any machine.
void putU32(char* at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        at[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

void putU64(char* at, std::uint64_t v)
{
    for (int k = 0; k < 8; ++k)
        at[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Rebuilds from the last byte down, so getU32 of 04 03 02 01 gives 0x01020304 again.
std::uint32_t getU32(const char* at)
{
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | static_cast<unsigned char>(at[k]);
    return v;
}

std::uint64_t getU64(const char* at)
{
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
        v = (v << 8) | static_cast<unsigned char>(at[k]);
    return v;
}

// The CRC runs over the eight seq bytes and then continues over the payload, so a record whose seq
// changed fails the check just as one whose payload changed does.
std::uint32_t recordCrc(const char* seqBytes, const char* payload, std::size_t length)
{
    return crc32(payload, length, crc32(seqBytes, 8));
}

// The monotonic clock the rest of a run reads.
constexpr auto steadyMs = &link::FrameHandOver::steadyMilliseconds;

// pwrite may write less than asked. The loop advances the data pointer, the count and the file
// offset until everything is written, and retries on EINTR. A zero-byte write is reported as
// ENOSPC, so a false return always leaves a cause in errno.
bool writeAll(int fd, const char* data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Syncing the folder makes a newly created segment's name durable. A failure to open or sync it is
// not reported.
void syncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The valid records at the start of `bytes`, which begin at `firstSeq`:
// where they end, and the last seq (0: none).
std::pair<std::size_t, std::uint64_t> validPrefix(const std::string& bytes, std::uint64_t firstSeq)
{
    // Example: records 41 and 42, then a header whose length runs past the end. `at` stops after
    // 42 and last is 42. A seq that breaks the run from firstSeq, or a CRC mismatch, ends the
    // prefix the same way.
    std::size_t at = 0;
    std::uint64_t last = 0;
    std::uint64_t expected = firstSeq;
    while (at + Spool::kHeaderBytes <= bytes.size()) {
        const char* head = bytes.data() + at;
        const std::uint32_t length = getU32(head);
        if (length > Spool::kLongestPayload || at + Spool::kHeaderBytes + length > bytes.size())
            break;
        const std::uint64_t seq = getU64(head + 8);
        if (seq != expected || getU32(head + 4) != recordCrc(head + 8, head + Spool::kHeaderBytes, length))
            break;
        last = seq;
        ++expected;
        at += Spool::kHeaderBytes + length;
    }
    return {at, last};
}

}  // namespace

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc)
{
    static const std::array<std::uint32_t, 256> table = makeCrcTable();
    const auto* p = static_cast<const unsigned char*>(data);
    // Inverting before and after lets a previous result be passed back as `crc` to continue over
    // more data, as recordCrc does. With crc 0 the register starts as all ones.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

Spool::Spool(std::string directory, std::uint64_t limitBytes, std::uint64_t segmentBytes)
    : m_directory(std::move(directory)), m_limitBytes(limitBytes), m_segmentBytes(segmentBytes)
{
}

Spool::~Spool()
{
    for (const int fd : {m_writeFd, m_readFd, m_ackedFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::unique_ptr<Spool> Spool::open(const std::string& directory, std::string& error, std::uint64_t limitBytes,
                                   std::uint64_t segmentBytes)
{
    // The constructor only stores settings and recover decides whether the spool is usable. A
    // spool that fails is destroyed here, which closes what it opened.
    std::unique_ptr<Spool> spool(new Spool(directory, limitBytes, segmentBytes));
    if (auto failure = spool->recover()) {
        error = *failure;
        return nullptr;
    }
    return spool;
}

std::string Spool::segmentPath(std::uint64_t firstSeq) const
{
    std::string digits = std::to_string(firstSeq);
    // Zero-padding makes names sort by seq: 41 gives 00000000000000000041.seg.
    digits.insert(0, kSeqDigits - std::min(kSeqDigits, digits.size()), '0');
    return m_directory + "/" + digits + kSegmentSuffix;
}

std::optional<std::string> Spool::recover()
{
    std::error_code ec;
    std::filesystem::create_directories(m_directory, ec);
    if (ec)
        return "impossible de créer le dossier du spool " + m_directory + " : " + sys::errnoText(ec.value());

    const std::string ackedPath = m_directory + "/acked";
    m_ackedFd = ::open(ackedPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_ackedFd < 0)
        return "impossible d'ouvrir " + ackedPath + " : " + sys::errnoText(errno);
    char acked[16];
    // Both words must be present and match. A short file or a mismatch leaves m_acked at 0.
    if (::pread(m_ackedFd, acked, sizeof acked, 0) == static_cast<ssize_t>(sizeof acked) &&
        getU64(acked + 8) == (getU64(acked) ^ kAckedCheck))
        m_acked = getU64(acked);

    std::vector<Segment> segments;
    for (const auto& entry : std::filesystem::directory_iterator(m_directory, ec)) {
        const std::string name = entry.path().filename().string();
        // Only names of exactly twenty digits followed by .seg count as segments. Other files in
        // the folder are left alone.
        if (name.size() != kSeqDigits + std::strlen(kSegmentSuffix) || !name.ends_with(kSegmentSuffix))
            continue;
        if (!std::all_of(name.begin(), name.begin() + kSeqDigits, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        Segment segment;
        segment.firstSeq = std::stoull(name.substr(0, kSeqDigits));
        // A failed size sets ec, which the check after the loop turns into an error. A segment
        // named seq 0 is skipped because seqs start at 1.
        segment.size = entry.file_size(ec);
        if (segment.firstSeq > 0)
            segments.push_back(segment);
    }
    if (ec)
        return "impossible de lire le dossier du spool " + m_directory + " : " + sys::errnoText(ec.value());
    std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.firstSeq < b.firstSeq; });

    // Only the last segment can end in a torn record: it is read whole, and
    // cut back to its last valid one. One left empty goes.
    while (!segments.empty()) {
        Segment& last = segments.back();
        const std::string path = segmentPath(last.firstSeq);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return "impossible d'ouvrir " + path + " : " + sys::errnoText(errno);
        std::string bytes(last.size, '\0');
        const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
        // A failed read counts as no bytes, so the segment is treated as holding no valid record.
        bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        const auto [end, lastSeq] = validPrefix(bytes, last.firstSeq);
        if (end < last.size) {
            if (::ftruncate(fd, static_cast<off_t>(end)) != 0) {
                const int error = errno;
                ::close(fd);
                return "impossible de réparer " + path + " : " + sys::errnoText(error);
            }
            ::fdatasync(fd);
        }
        // An emptied last segment is deleted and the one before it is checked next, so a trailing
        // run of empty segments all go.
        if (end == 0) {
            ::close(fd);
            ::unlink(path.c_str());
            segments.pop_back();
            continue;
        }
        last.size = end;
        last.lastSeq = lastSeq;
        // A last segment with room left stays open as the write descriptor, so commit appends to
        // it. A full one is closed, and the next commit starts a new file.
        if (end < m_segmentBytes) {
            m_writeFd = fd;
            m_writeSize = end;
        } else {
            ::close(fd);
        }
        break;
    }
    // Only the last segment's lastSeq came from its records. Each earlier one ends just before its
    // successor begins: segments at 1 and 1001 give the first a lastSeq of 1000.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i)
        segments[i].lastSeq = segments[i + 1].firstSeq - 1;

    const std::uint64_t lastRecord = segments.empty() ? 0 : segments.back().lastSeq;
    // Taking the larger of the last record and acked keeps seqs rising even when no segment is
    // left: acked 500 and no segments give a next seq of 501.
    m_nextSeq = std::max(lastRecord, m_acked.load()) + 1;
    m_lastCommitted = m_nextSeq - 1;
    std::uint64_t total = 0;
    for (const Segment& segment : segments)
        total += segment.size;
    m_bytes = total;
    const std::lock_guard lock(m_mutex);
    m_segments = std::move(segments);
    trimLocked();
    // Clearing after trimLocked also discards the ranges that this trim dropped during recovery.
    m_dropped.clear();  // what a previous run dropped was reported by it
    return std::nullopt;
}

std::uint64_t Spool::add(std::string_view payload)
{
    // m_pendingFirst is the seq of the first record since the last commit. A new segment is named
    // after it.
    if (m_pending.empty())
        m_pendingFirst = m_nextSeq;
    // The seq is taken now, so a failed commit leaves a gap, which is reported as dropped.
    const std::uint64_t seq = m_nextSeq++;
    const std::size_t at = m_pending.size();
    m_pending.resize(at + kHeaderBytes);
    char* head = m_pending.data() + at;
    putU64(head + 8, seq);
    // A payload longer than kLongestPayload is cut to that length, so read and validPrefix, which
    // treat longer lengths as damage, still accept the record. The CRC covers only the bytes kept.
    const std::size_t length = std::min<std::size_t>(payload.size(), kLongestPayload);
    putU32(head, static_cast<std::uint32_t>(length));
    putU32(head + 4, recordCrc(head + 8, payload.data(), length));
    m_pending.append(payload.data(), length);
    return seq;
}

std::optional<std::string> Spool::commit()
{
    if (m_pending.empty())
        return std::nullopt;
    const std::uint64_t last = m_nextSeq - 1;
    bool created = false;
    // Commits are never split across segments, so a segment can pass m_segmentBytes by up to one
    // batch before the next commit starts another.
    if (m_writeFd < 0 || m_writeSize >= m_segmentBytes) {
        if (m_writeFd >= 0)
            ::close(m_writeFd);
        const std::string path = segmentPath(m_pendingFirst);
        m_writeFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        m_writeSize = 0;
        if (m_writeFd >= 0) {
            syncDirectory(m_directory);
            created = true;
            const std::lock_guard lock(m_mutex);
            // The new segment enters the list at once with size 0, so read and trimLocked see it
            // before any of its bytes count.
            m_segments.push_back({m_pendingFirst, 0, 0});
        }
    }
    int error = m_writeFd < 0 ? errno : 0;
    if (error == 0 && !writeAll(m_writeFd, m_pending.data(), m_pending.size(), m_writeSize))
        error = errno;
    // An EINVAL from fdatasync does not fail the commit.
    if (error == 0 && ::fdatasync(m_writeFd) != 0 && errno != EINVAL)
        error = errno;
    if (error != 0) {
        // Those records are lost; the next ones start a segment of their own,
        // so that every segment's seqs follow each other.
        std::string cause = "le spool " + m_directory + " n'a pas pu écrire les trames " +
                            std::to_string(m_pendingFirst) + " à " + std::to_string(last) + " : " +
                            sys::errnoText(error);
        if (m_writeFd >= 0) {
            // Cutting back to m_writeSize removes whatever part of the batch reached the file, so
            // the segment still ends on its last whole record.
            [[maybe_unused]] const int cut = ::ftruncate(m_writeFd, static_cast<off_t>(m_writeSize));
            ::close(m_writeFd);
            m_writeFd = -1;
        }
        const std::lock_guard lock(m_mutex);
        // A segment this commit created that received nothing is removed, both the file and its
        // entry.
        if (created && !m_segments.empty() && m_segments.back().size == 0) {
            ::unlink(segmentPath(m_segments.back().firstSeq).c_str());
            m_segments.pop_back();
        }
        m_dropped.push_back({m_pendingFirst, last});
        m_pending.clear();
        return cause;
    }
    m_writeSize += m_pending.size();
    {
        const std::lock_guard lock(m_mutex);
        m_segments.back().size = m_writeSize;
        m_segments.back().lastSeq = last;
        m_bytes += m_pending.size();
        m_lastCommitted = last;
        trimLocked();
    }
    m_pending.clear();
    return std::nullopt;
}

std::vector<Spool::Dropped> Spool::takeDropped()
{
    const std::lock_guard lock(m_mutex);
    std::vector<Dropped> dropped;
    dropped.swap(m_dropped);
    return dropped;
}

void Spool::trimLocked()
{
    // At least one segment always stays, so the segment commit writes to is never removed.
    while (m_segments.size() > 1) {
        const Segment& front = m_segments.front();
        const std::uint64_t acked = m_acked.load();
        if (front.lastSeq <= acked) {
            // Everything in it reached the broker.
        } else if (m_bytes.load() > m_limitBytes) {
            // Example: the front segment holds 1..1000, acked is 400 and the total is over the
            // limit. Frames 401..1000 are recorded as dropped and acked becomes 1000, so the next
            // read starts after them.
            m_dropped.push_back({std::max(front.firstSeq, acked + 1), front.lastSeq});
            m_acked = front.lastSeq;  // nothing before it is left to send
        } else {
            break;
        }
        ::unlink(segmentPath(front.firstSeq).c_str());
        m_bytes -= front.size;
        m_segments.erase(m_segments.begin());
    }
}

bool Spool::read(std::uint64_t fromSeq, std::size_t maxRecords, std::size_t maxBytes, std::vector<Record>& out)
{
    std::vector<Segment> segments;
    {
        const std::lock_guard lock(m_mutex);
        // The copy lets the file reads below run without m_mutex. Its sizes are committed bytes,
        // so a read never goes past what commit finished.
        segments = m_segments;
    }
    if (segments.empty() || fromSeq > m_lastCommitted.load())
        return false;
    // Finds the last segment that starts at or before seq. A seq below every segment gives index
    // 0, and that segment's higher first seq shows the caller the gap.
    const auto containing = [&](std::uint64_t seq) {
        std::size_t index = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (segments[i].firstSeq <= seq)
                index = i;
        }
        return index;
    };
    const auto openSegment = [&](std::size_t index) {
        if (m_readFd >= 0)
            ::close(m_readFd);
        m_readFd = ::open(segmentPath(segments[index].firstSeq).c_str(), O_RDONLY | O_CLOEXEC);
        m_readSegment = segments[index].firstSeq;
        m_readOffset = 0;
        m_readNextSeq = segments[index].firstSeq;
        return m_readFd >= 0;
    };

    std::size_t index = containing(fromSeq);
    // Consecutive reads reuse the open descriptor and offset when the last read stopped exactly at
    // fromSeq in the same segment. Otherwise the segment is read from its start and records below
    // fromSeq are skipped.
    const bool cached = m_readFd >= 0 && m_readNextSeq == fromSeq && m_readSegment == segments[index].firstSeq;
    if (!cached && !openSegment(index))
        return false;  // removed meanwhile: the next read finds what is left

    const std::size_t added = out.size();
    std::size_t bytes = 0;
    const std::size_t chunk = std::max<std::size_t>(maxBytes, 256 * 1024);
    // The limits are checked before each record, so a batch can pass maxBytes by one payload.
    // `bytes` counts payloads only.
    while (out.size() - added < maxRecords && bytes < maxBytes) {
        const std::uint64_t end = segments[index].size;
        if (m_readOffset >= end) {
            if (index + 1 >= segments.size() || !openSegment(++index))
                break;
            continue;
        }
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end - m_readOffset, chunk));
        m_readBuffer.resize(want);
        const ssize_t got = ::pread(m_readFd, m_readBuffer.data(), want, static_cast<off_t>(m_readOffset));
        if (got <= 0)
            break;
        const std::size_t have = static_cast<std::size_t>(got);
        std::size_t at = 0;
        bool damaged = false;
        while (at + kHeaderBytes <= have && out.size() - added < maxRecords && bytes < maxBytes) {
            const char* head = m_readBuffer.data() + at;
            const std::uint32_t length = getU32(head);
            if (length > kLongestPayload) {
                damaged = true;
                break;
            }
            // A record cut off by the end of the chunk stops parsing. m_readOffset then moves only
            // past the whole records, so the next pread starts at that record.
            if (at + kHeaderBytes + length > have)
                break;
            const std::uint64_t seq = getU64(head + 8);
            if (getU32(head + 4) != recordCrc(head + 8, head + kHeaderBytes, length)) {
                damaged = true;
                break;
            }
            if (seq >= fromSeq) {
                out.push_back({seq, std::string(head + kHeaderBytes, length)});
                bytes += length;
            }
            at += kHeaderBytes + length;
            m_readNextSeq = seq + 1;
        }
        if (damaged) {
            // The rest of this segment cannot be trusted; what follows it can.
            m_readOffset = end;
            continue;
        }
        // A zero `at` with fewer bytes than asked means the segment ends in a partial header or
        // record, which ends this read.
        if (at == 0) {
            if (have < want)
                break;
            // A record longer than the chunk: read it whole next time round.
            const std::uint32_t length = getU32(m_readBuffer.data());
            m_readBuffer.resize(kHeaderBytes + length);
            const ssize_t whole = ::pread(m_readFd, m_readBuffer.data(), kHeaderBytes + length,
                                          static_cast<off_t>(m_readOffset));
            if (whole != static_cast<ssize_t>(kHeaderBytes + length))
                break;
            const std::uint64_t seq = getU64(m_readBuffer.data() + 8);
            if (seq >= fromSeq) {
                out.push_back({seq, m_readBuffer.substr(kHeaderBytes)});
                bytes += length;
            }
            m_readNextSeq = seq + 1;
            m_readOffset += kHeaderBytes + length;
            continue;
        }
        m_readOffset += at;
    }
    return out.size() > added;
}

void Spool::acknowledge(std::uint64_t seq)
{
    std::uint64_t acked = 0;
    {
        const std::lock_guard lock(m_mutex);
        // A repeated or older acknowledgement changes nothing.
        if (seq <= m_acked.load())
            return;
        m_acked = seq;
        trimLocked();
        // m_acked is read after trimming because trimLocked may have raised it past seq by
        // dropping segments, and that is the value persisted. The file write runs after the lock
        // is released.
        acked = m_acked.load();
    }
    persistAcked(acked);
}

void Spool::persistAcked(std::uint64_t seq)
{
    char bytes[16];
    putU64(bytes, seq);
    putU64(bytes + 8, seq ^ kAckedCheck);
    // Sixteen bytes in one sector: whole or not at all. A stale value after a
    // power cut only sends frames again under the same seq, so it is synced
    // once a second, not at every acknowledgement.
    if (!writeAll(m_ackedFd, bytes, sizeof bytes, 0))
        return;
    // Syncs at most once per 1000 ms of the monotonic clock. Writes in between reach the file but
    // may not yet be on disk.
    const std::int64_t now = steadyMs();
    if (now - m_ackedSyncedMs >= 1000) {
        ::fdatasync(m_ackedFd);
        m_ackedSyncedMs = now;
    }
}

}  // namespace varno::bus
