// The spool on real files: records come back in order, seq goes on across
// openings, a torn last record (a kill -9 in the middle of a write, cut at
// every byte) is cut back and nothing before it lost, the acknowledged
// position survives, and the bound drops the oldest and says which.

#include <gtest/gtest.h>

#include <filesystem>

#include "bus/spool.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace varno::bus {
namespace {

using testing::TempDir;

// Reports an open failure as a test failure and returns the empty pointer, which callers then
// dereference.
std::unique_ptr<Spool> openSpool(const std::string& dir, std::uint64_t limit = Spool::kDefaultLimitBytes,
                                 std::uint64_t segment = Spool::kSegmentBytes)
{
    std::string error;
    auto spool = Spool::open(dir, error, limit, segment);
    EXPECT_TRUE(spool) << error;
    return spool;
}

std::string payloadOf(std::uint64_t seq)
{
    // Payloads depend on seq and vary in length by seq % 7. For example, seq 3 gives `"frame":3`
    // followed by "xxx", 12 bytes.
    return "\"frame\":" + std::to_string(seq) + std::string(seq % 7, 'x');
}

void addFrames(Spool& spool, std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t seq = spool.nextSeq();
        // `add` returns the seq it assigned, which must equal the `nextSeq` read just before it.
        EXPECT_EQ(spool.add(payloadOf(seq)), seq);
    }
    // `commit` returns no message on success. A failed commit returns a message, as the disk-full
    // test shows.
    EXPECT_FALSE(spool.commit());
}

// Reads in batches of at most `perRead` records and 1 MiB, restarting after the last seq returned,
// until `read` reports nothing left.
std::vector<Spool::Record> readAll(Spool& spool, std::uint64_t from, std::size_t perRead = 1000)
{
    std::vector<Spool::Record> all;
    std::vector<Spool::Record> some;
    while (spool.read(from, perRead, 1 << 20, some)) {
        from = some.back().seq + 1;
        all.insert(all.end(), some.begin(), some.end());
        some.clear();
    }
    return all;
}

// Requires exactly seqs `first` to `last`, contiguous, each with the payload `payloadOf` builds
// for it.
void expectRun(const std::vector<Spool::Record>& records, std::uint64_t first, std::uint64_t last)
{
    ASSERT_EQ(records.size(), last - first + 1);
    for (std::uint64_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].seq, first + i);
        EXPECT_EQ(records[i].payload, payloadOf(first + i));
    }
}

// Lists the `.seg` file names sorted, so `at(0)` is the first segment by name.
std::vector<std::string> segments(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() == ".seg")
            names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Spool, RecordsComeBackInOrderAndSeqGoesOnAcrossOpenings)
{
    TempDir dir;
    {
        auto spool = openSpool(dir.path());
        EXPECT_EQ(spool->nextSeq(), 1u);
        addFrames(*spool, 10);
        spool->add(payloadOf(11));  // added, never committed: not on disk
        EXPECT_EQ(spool->lastCommitted(), 10u);
        // With three records per read, the ten records take four reads and still arrive in order.
        expectRun(readAll(*spool, 1, 3), 1, 10);
        expectRun(readAll(*spool, 4), 4, 10);
        std::vector<Spool::Record> none;
        // Seq 11 was never committed, so a read starting there finds nothing.
        EXPECT_FALSE(spool->read(11, 10, 1000, none));
    }
    auto spool = openSpool(dir.path());
    // The uncommitted record 11 was lost on close, so seq 11 is handed out again.
    EXPECT_EQ(spool->nextSeq(), 11u);
    addFrames(*spool, 5);
    expectRun(readAll(*spool, 1), 1, 15);
}

TEST(Spool, ATornLastRecordIsCutBackAtEveryByte)
{
    TempDir dir;
    std::string whole;
    {
        auto spool = openSpool(dir.path());
        addFrames(*spool, 3);
        whole = testing::readBytes(dir.file(segments(dir.path()).at(0)));
    }
    // The last record is a header plus the 12-byte payload of seq 3. `start` is the file offset
    // where it begins.
    const std::size_t lastRecord = Spool::kHeaderBytes + payloadOf(3).size();
    const std::size_t start = whole.size() - lastRecord;
    const std::string segment = dir.file(segments(dir.path()).at(0));
    // Every length from the start of record 3 up to the whole file is tried. Only the whole file
    // keeps 3 records; any shorter file is cut back exactly to `start`.
    for (std::size_t cut = start; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        testing::writeBytes(segment, whole.substr(0, cut));
        auto spool = openSpool(dir.path());
        const std::uint64_t kept = cut == whole.size() ? 3 : 2;
        EXPECT_EQ(spool->nextSeq(), kept + 1);
        EXPECT_EQ(std::filesystem::file_size(segment), kept == 3 ? whole.size() : start);
        expectRun(readAll(*spool, 1), 1, kept);
    }
    // A damaged byte in the last record, or garbage after it, is cut as well.
    std::string damaged = whole;
    // A changed final byte makes record 3 be dropped on open, so `nextSeq` falls back to 3.
    damaged[whole.size() - 1] ^= 0x55;
    testing::writeBytes(segment, damaged);
    EXPECT_EQ(openSpool(dir.path())->nextSeq(), 3u);
    // 40 bytes of garbage after three whole records are cut. All three records stay, and a fourth
    // can then be added after them.
    testing::writeBytes(segment, whole + std::string(40, '\xff'));
    auto spool = openSpool(dir.path());
    EXPECT_EQ(spool->nextSeq(), 4u);
    addFrames(*spool, 1);
    expectRun(readAll(*spool, 1), 1, 4);
}

TEST(Spool, AcknowledgedPositionSurvivesAndEmptiedSegmentsGo)
{
    TempDir dir;
    const std::uint64_t segmentBytes = 200;
    {
        auto spool = openSpool(dir.path(), Spool::kDefaultLimitBytes, segmentBytes);
        for (int batch = 0; batch < 6; ++batch)
            addFrames(*spool, 4);  // each commit past 200 bytes starts a segment
        EXPECT_GT(segments(dir.path()).size(), 2u);
        expectRun(readAll(*spool, 1, 5), 1, 24);
        // Acknowledging up to 20 allows segments holding only seqs 1 to 20 to be removed.
        spool->acknowledge(20);
        EXPECT_EQ(spool->acked(), 20u);
        // Segments whose every record is acknowledged are gone, the rest stays.
        expectRun(readAll(*spool, 21), 21, 24);
        std::vector<Spool::Record> first;
        ASSERT_TRUE(spool->read(1, 1, 1000, first));
        // Reading from seq 1 starts at the first record still on disk: past the first segment, but
        // no later than 21, since segments holding unacknowledged records are kept.
        EXPECT_LE(first[0].seq, 21u);
        EXPECT_GT(first[0].seq, 4u);
        spool->acknowledge(24);
    }
    auto spool = openSpool(dir.path(), Spool::kDefaultLimitBytes, segmentBytes);
    // The acknowledged position is reloaded on reopen.
    EXPECT_EQ(spool->acked(), 24u);
    EXPECT_EQ(spool->nextSeq(), 25u);
    EXPECT_LE(segments(dir.path()).size(), 1u);

    // Every segment removed: seq still goes on from the acknowledged position.
    for (const std::string& name : segments(dir.path()))
        std::filesystem::remove(dir.file(name));
    // Even with no segment files, `nextSeq` resumes from the acknowledged 24.
    EXPECT_EQ(openSpool(dir.path())->nextSeq(), 25u);
}

TEST(Spool, PastItsBoundTheOldestAreDroppedAndReported)
{
    TempDir dir;
    // Bound of 1000 bytes with 300-byte segments, against 100 records written.
    auto spool = openSpool(dir.path(), 1000, 300);
    for (int batch = 0; batch < 20; ++batch)
        addFrames(*spool, 5);
    // The total may exceed the bound by up to one segment, since whole segments are dropped.
    EXPECT_LE(spool->bytes(), 1000u + 300u);
    const std::vector<Spool::Dropped> dropped = spool->takeDropped();
    ASSERT_FALSE(dropped.empty());
    // Dropped ranges start at seq 1 and follow one another with no gap.
    EXPECT_EQ(dropped.front().first, 1u);
    for (std::size_t i = 1; i < dropped.size(); ++i)
        EXPECT_EQ(dropped[i].first, dropped[i - 1].last + 1);
    const std::uint64_t firstKept = dropped.back().last + 1;
    // `takeDropped` drains the report, so a second call returns nothing.
    EXPECT_TRUE(spool->takeDropped().empty());
    // A reader asking for what is gone gets what is left, from the first kept.
    expectRun(readAll(*spool, 1), firstKept, 100);
    // Dropping moves the acknowledged position up to the last dropped seq.
    EXPECT_EQ(spool->acked(), firstKept - 1);
}

TEST(Spool, AFailedWriteLosesOnlyItsBatchAndIsReported)
{
    TempDir dir;
    auto spool = openSpool(dir.path());
    addFrames(*spool, 2);
    const std::string segment = dir.file(segments(dir.path()).at(0));
    const auto before = std::filesystem::file_size(segment);
    {
        // The disk fills in the middle of the next batch.
        const testing::FileSizeLimit limit(before + 10);
        spool->add(payloadOf(3));
        spool->add(payloadOf(4));
        const auto failure = spool->commit();
        ASSERT_TRUE(failure);
        // The failure message names the lost range.
        EXPECT_NE(failure->find("3 à 4"), std::string::npos) << *failure;
    }
    EXPECT_EQ(std::filesystem::file_size(segment), before);  // cut back to whole records
    const auto dropped = spool->takeDropped();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first, 3u);
    EXPECT_EQ(dropped[0].last, 4u);
    // The failed seqs 3 and 4 are not reused; the next record gets 5.
    spool->add(payloadOf(5));
    EXPECT_FALSE(spool->commit());
    const auto records = readAll(*spool, 1);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].seq, 5u);
    // On reopen, numbering resumes after 5.
    EXPECT_EQ(openSpool(dir.path())->nextSeq(), 6u);
}

TEST(Spool, ReadsFollowCommitsAsTheyCome)
{
    TempDir dir;
    // 150-byte segments make rollovers happen between and during the reads.
    auto spool = openSpool(dir.path(), Spool::kDefaultLimitBytes, 150);
    std::uint64_t next = 1;
    std::vector<Spool::Record> got;
    for (int round = 0; round < 30; ++round) {
        // Rounds add 0 to 3 records, so some rounds commit nothing at all.
        addFrames(*spool, static_cast<std::uint64_t>(round % 4));
        std::vector<Spool::Record> some;
        while (spool->read(next, 2, 1000, some)) {
            next = some.back().seq + 1;
            got.insert(got.end(), some.begin(), some.end());
            some.clear();
        }
    }
    // Across all rounds, every committed record is read exactly once, in order.
    expectRun(got, 1, spool->lastCommitted());
}

}  // namespace
}  // namespace varno::bus
