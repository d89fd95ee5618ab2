// The pipelined data path: the batched CFB decryptor against the library's own CFB decryption, the
// side lane's ordering and failures (threaded and inline), and whole files across batch
// boundaries, cancelled or cut short midway.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ciphercore/status.h"
#include "crypto.h"
#include "error.h"
#include "file_fixture.h"
#include "platform/file.h"
#include "platform/system_info.h"
#include "side_lane.h"
#include "testing/openssl_tool.h"

namespace tarvos::ciphercore::test {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::ReadFileBytes;

// Tests the batched CFB decryptor, the side lane and the file pipeline. The decryptor is checked
// against a one-pass reference built on the library's stream cipher, with input fed in pieces of
// several sizes, and once against ciphertext made by the openssl tool. The side lane tests run
// twice, with the parameter choosing threaded or inline mode, and check job order, how a failure
// reaches later tickets, and shutdown. The file tests drive the fixture's Encrypt and Decrypt with
// a progress callback that reads two globals to cancel or truncate midway; the test that sets
// g_cancelAt resets it, and the callback clears g_truncate itself.
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed) {
    const std::string text = Pattern(size, seed);
    return {text.begin(), text.end()};
}

// The reference: one pass of the library's CFB decryption.
std::vector<uint8_t> PlainCfbDecrypt(const std::vector<uint8_t>& key,
                                     const std::vector<uint8_t>& in) {
    // The cipher is chosen from the key length in bytes and CFB mode. The buffer gets
    // EVP_MAX_BLOCK_LENGTH spare bytes so that Update and Final together stay inside it; it is
    // then trimmed to what they wrote.
    const CipherPtr cipher = FetchCipher(CipherName(uint32_t(key.size()), kModeCfb));
    StreamCipher stream(cipher.get(), key.data(), FixedIv(), false, ZUZA_E_DECRYPT);
    std::vector<uint8_t> out(in.size() + EVP_MAX_BLOCK_LENGTH);
    size_t n = stream.Update(in, out.data());
    n += stream.Final(out.data() + n);
    out.resize(n);
    return out;
}

// Each piece is decrypted into the same offset of out that it had in the input, and out is trimmed
// back to the input size. The last piece may be short: 1000 bytes in pieces of 48 give 20 full
// pieces and a final 40. Only that last piece may end mid-block, because the next test shows that
// a call after a partial block throws.
std::vector<uint8_t> BatchedDecrypt(const std::vector<uint8_t>& key, const std::vector<uint8_t>& in,
                                    size_t piece) {
    CfbBatchDecryptor decryptor(key, FixedIv(), ZUZA_E_DECRYPT);
    std::vector<uint8_t> out(in.size() + CfbBatchDecryptor::kBlock);
    for (size_t at = 0; at < in.size(); at += piece) {
        const size_t n = std::min(piece, in.size() - at);
        decryptor.Decrypt(std::span(in).subspan(at, n), out.data() + at);
    }
    out.resize(in.size());
    return out;
}

TEST(CfbBatchDecryptor, MatchesTheLibrarysCfbAroundEveryBlockAndChunkBoundary) {
    // The sizes sit on and around the 16-byte block edge, kChunkSize and kBatchSize. Size 0 checks
    // that empty input gives empty output.
    const size_t sizes[] = {0,
                            1,
                            15,
                            16,
                            17,
                            31,
                            32,
                            33,
                            kChunkSize - 16,
                            kChunkSize - 1,
                            kChunkSize,
                            kChunkSize + 1,
                            kChunkSize + 16,
                            3 * kChunkSize + 7,
                            kBatchSize - 1,
                            kBatchSize,
                            kBatchSize + 17};
    // Whole at once, in chunks, and in small odd runs of blocks.
    const size_t pieces[] = {size_t(1) << 30, kChunkSize, 48};
    // Three key lengths in bytes, each fed through CipherName so that every supported length is
    // compared.
    for (const int32_t k : {16, 24, 32}) {
        const auto key = PatternBytes(size_t(k), uint32_t(k));
        for (const size_t size : sizes) {
            const auto cipherText = PatternBytes(size, uint32_t(size) + 7);
            const auto expected = PlainCfbDecrypt(key, cipherText);
            for (const size_t piece : pieces) {
                SCOPED_TRACE("key " + std::to_string(k) + " size " + std::to_string(size) +
                             " piece " + std::to_string(piece));
                EXPECT_EQ(BatchedDecrypt(key, cipherText, piece), expected);
            }
        }
    }
    // And against the openssl tool once, for an answer that shares no code with ours.
    const auto key = PatternBytes(32, 3);
    const auto plain = PatternBytes(1000, 4);
    // The openssl run uses the same 16 IV bytes the decryptor starts from. Pieces of 64 split the
    // 1000 bytes into 15 pieces and a final 40, so the run also ends mid-block.
    const std::vector<uint8_t> iv(FixedIv(), FixedIv() + 16);
    EXPECT_EQ(
        BatchedDecrypt(key, tarvos::testing::OpensslCipher("aes-256-cfb", key, iv, plain), 64),
        plain);
}

TEST(CfbBatchDecryptor, RefusesMoreAfterAPartialBlockAndBadKeys) {
    const auto key = PatternBytes(16, 1);
    CfbBatchDecryptor decryptor(key, FixedIv(), ZUZA_E_DECRYPT);
    std::vector<uint8_t> in(20), out(64);
    // 20 bytes is one full block plus 4, which leaves a partial block pending. The next call must
    // throw the status given to the constructor.
    decryptor.Decrypt(in, out.data());
    try {
        decryptor.Decrypt(std::span(in).first(16), out.data());
        ADD_FAILURE() << "a call after a partial block went through";
    } catch (const CipherError& e) {
        EXPECT_EQ(e.status(), ZUZA_E_DECRYPT);
    }
    // A 20-byte key matches none of the accepted lengths, so construction itself throws.
    const auto badKey = PatternBytes(20, 1);
    EXPECT_THROW(CfbBatchDecryptor(badKey, FixedIv(), ZUZA_E_DECRYPT), CipherError);
}

class SideLaneTest : public ::testing::TestWithParam<bool> {};

// True selects the threaded lane. Post returns a ticket. The third job throws through Fail, and
// from then on Await rethrows that failure for its own ticket and for every later one.
TEST_P(SideLaneTest, RunsJobsInOrderAndSurfacesAFailureAtItsTicket) {
    SideLane lane(GetParam());
    EXPECT_EQ(lane.threaded(), GetParam());
    std::vector<int> ran;
    const auto first = lane.Post([&] { ran.push_back(1); });
    const auto second = lane.Post([&] { ran.push_back(2); });
    const auto failing = lane.Post([&] {
        ran.push_back(3);
        Fail(ZUZA_E_READ);
    });
    const auto skipped = lane.Post([&] { ran.push_back(4); });
    // Jobs before the failure are fine to wait for.
    EXPECT_NO_THROW(lane.Await(first));
    EXPECT_NO_THROW(lane.Await(second));
    for (const auto ticket : {failing, skipped}) {
        try {
            lane.Await(ticket);
            ADD_FAILURE() << "ticket " << ticket << " hid the failure";
        } catch (const CipherError& e) {
            EXPECT_EQ(e.status(), ZUZA_E_READ);
        }
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3})) << "nothing runs after a failure";
}

// In threaded mode the first job spins until release, so the 100 later posts queue behind a
// running job. In inline mode Post runs the job before it returns, so the spin is skipped;
// otherwise the loop would never end.
TEST_P(SideLaneTest, GoingAwayDropsQueuedJobsAndWaitsForTheRunningOne) {
    std::atomic<int> ran = 0;
    std::atomic<bool> started = false;
    std::atomic<bool> release = false;
    {
        SideLane lane(GetParam());
        lane.Post([&] {
            started = true;
            while (GetParam() && !release)
                std::this_thread::yield();
            ++ran;
        });
        // Queue the rest only once the first job is running.
        while (!started)
            std::this_thread::yield();
        for (int i = 0; i < 100; ++i)
            lane.Post([&] { ++ran; });
        // Leaving the scope destroys the lane while the first job may still be running.
        release = true;
    }
    // The running job always finishes before the lane is gone; queued ones may be dropped.
    EXPECT_GE(ran.load(), 1);
    // Inline mode runs every job as it is posted: 1 + 100.
    if (!GetParam()) {
        EXPECT_EQ(ran.load(), 101) << "inline jobs run as they are posted";
    }
}

// The default lane chooses threaded mode from the processor count.
TEST(SideLane, IsThreadedOnlyWithMoreThanOneProcessor) {
    EXPECT_EQ(SideLane().threaded(), platform::ProcessorsAvailable() > 1);
}

// Names the instances "Threaded" and "Inline" so failures show which mode broke.
INSTANTIATE_TEST_SUITE_P(ThreadedAndInline, SideLaneTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& lane) {
                             return lane.param ? "Threaded" : "Inline";
                         });

using PipelineFileTest = FileFixture;

TEST_F(PipelineFileTest, RoundTripsAcrossBatchBoundaries) {
    // The sizes straddle one batch and a full set of kBatchSlots batches, and run one chunk past
    // them.
    const size_t sizes[] = {kBatchSize - 1,           kBatchSize,
                            kBatchSize + 1,           kBatchSize + 16,
                            kBatchSlots * kBatchSize, kBatchSlots * kBatchSize + kChunkSize + 5};
    const auto key = PasswordKey("pw", 32);
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string name = "b" + std::to_string(size);
        const std::string plain = Pattern(size, uint32_t(size));
        WriteSource(name, plain);
        ASSERT_EQ(Encrypt(name, name + ".trv", key, key), ZUZA_OK);
        // The data is the library's CFB of the plaintext under the file key from slot 1.
        const std::string record = ReadFileBytes(Host(name + ".trv"));
        // Layout as read here: the data is followed by a 20-byte trailer and preceded by two
        // wrapped key slots of key.size() bytes each. Slot 1 is the earlier one. With a 32-byte
        // key, slot 1 spans dataAt - 64 to dataAt - 32.
        const auto dataAt = record.end() - ptrdiff_t(size + 20);
        const std::vector<uint8_t> slot1(dataAt - 2 * ptrdiff_t(key.size()),
                                         dataAt - ptrdiff_t(key.size()));
        // Unwrapping slot 1 with the password key gives the file key. One reference CFB pass over
        // the data must then give the plaintext, so the batched writer matches plain CFB.
        const SecretBytes fileKey = UnwrapKey(slot1, key.data());
        const std::vector<uint8_t> data(dataAt, record.end() - 20);
        EXPECT_EQ(PlainCfbDecrypt({fileKey.span().begin(), fileKey.span().end()}, data),
                  std::vector<uint8_t>(plain.begin(), plain.end()));
        ASSERT_EQ(Decrypt(name + ".trv", key).status, ZUZA_OK);
        // Decrypt writes its output under work/out with the source's name.
        EXPECT_EQ(ReadFileBytes(root_.work() / "out" / name), plain);
    }
}

// The callback receives only the percent, so what it should do comes from these globals.
int32_t g_cancelAt = 0;
std::string g_truncate;  // a host path the progress callback cuts short at 30 percent
// Truncates the named file to 4096 bytes at the first report of 30 percent or more, then clears
// the path so the cut happens once. Returns 1, which asks for cancellation, once the percent
// reaches g_cancelAt; a g_cancelAt of 0 never cancels.
int32_t CancelOrCut(int32_t percent) {
    if (!g_truncate.empty() && percent >= 30) {
        fs::resize_file(g_truncate, 4096);
        g_truncate.clear();
    }
    return (g_cancelAt != 0 && percent >= g_cancelAt) ? 1 : 0;
}

TEST_F(PipelineFileTest, CancelMidwayLeavesNoOutputInEitherDirection) {
    // Three full rounds of batch slots plus 99 bytes, so that progress is reported many times
    // before the end.
    const size_t size = 3 * kBatchSlots * kBatchSize + 99;
    WriteSource("c.bin", Pattern(size, 5));
    const auto key = PasswordKey("pw", 16);
    ASSERT_EQ(Encrypt("c.bin", "c.trv", key, key), ZUZA_OK);
    // Cancel near the start, midway and near the end.
    for (const int32_t at : {1, 50, 99}) {
        SCOPED_TRACE(at);
        g_cancelAt = at;
        EXPECT_EQ(Encrypt("c.bin", "cancelled.trv", key, key, nullptr, CancelOrCut),
                  ZUZA_E_CANCELLED);
        EXPECT_EQ(Decrypt("c.trv", key, {}, u"", CancelOrCut).status, ZUZA_E_CANCELLED);
        // After each cancellation only the source, the good record and the out folder exist, so
        // neither cancelled.trv nor a partial output was left.
        EXPECT_EQ(FolderListing(root_.work()), (std::vector<std::string>{"c.bin", "c.trv", "out"}));
        EXPECT_TRUE(FolderListing(root_.work() / "out").empty()) << "no partial output";
    }
    // Reset so that later tests using the callback do not cancel.
    g_cancelAt = 0;
}

TEST_F(PipelineFileTest, ASourceCutShortMidwayIsAReadFailure) {
    const size_t size = 2 * kBatchSlots * kBatchSize;
    WriteSource("r.bin", Pattern(size, 6));
    const auto key = PasswordKey("pw", 24);
    ASSERT_EQ(Encrypt("r.bin", "r.trv", key, key), ZUZA_OK);
    // Resetting the record's attributes to normal lets the callback shrink it.
    ASSERT_TRUE(platform::SetFileAttributes(Host("r.trv"), platform::kAttrNormal));
    g_truncate = Host("r.trv").string();
    // The cut leaves the decryptor expecting more bytes than the file holds, and this must surface
    // as ZUZA_E_READ.
    EXPECT_EQ(Decrypt("r.trv", key, {}, u"", CancelOrCut).status, ZUZA_E_READ);
    // An empty path proves the callback made the cut before the read failed.
    EXPECT_TRUE(g_truncate.empty()) << "the callback never cut the file";
    EXPECT_TRUE(FolderListing(root_.work() / "out").empty()) << "no partial output";
}

}  // namespace
}  // namespace tarvos::ciphercore::test
