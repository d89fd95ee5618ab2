// An account that may not attach or mount disks has the ticket service open, show, hide and close
// them through the drive-request block, and serve and take down its own images through media
// requests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "coffer_fixture.h"
#include "disk_state.h"
#include "media_requests.h"
#include "platform/socket_io.h"
#include "platform/unique_fd.h"
#include "testing/account_machine.h"
#include "testing/child_program.h"
#include "testing/forked_child.h"
#include "testing/test_account.h"
#include "vdiskutil/status.h"
#include "vdiskutil/vdiskutil.h"

namespace tarvos::vdisk::test {
namespace {

const std::filesystem::path kProduct = PRODUCT_DIR;
const std::filesystem::path kServiceHost = SERVICE_HOST;

using ServiceRequestTest = CofferTest;

TEST_F(ServiceRequestTest, AnAccountWithoutRightsHasTheServiceDoTheSteps) {
    testing::TemporaryAccount account;
    ASSERT_ACCOUNT_MADE(account);
    testing::PrepareMachineFor(account);
    CreateImage("my.vmdf", 20);
    ASSERT_EQ(VIZUV_DiskMount(0, ImagePath("my.vmdf").c_str(), kKey.data(), 16, "Coffer"), 0);

    // Without the service the request has nowhere to go; the account cannot take the root's
    // steps either.
    const auto alone = testing::RunInChild(
        [] {
            return std::vector<int64_t>{VIZUV_DiskOpen(0, 0), VIZUV_DiskShow(0, "Coffer", 0),
                                        VIZUV_MediaRemove(0), VIZUV_DiskUnMount(0)};
        },
        &account);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(*alone, (std::vector<int64_t>{1062, 1062, 1062, 1062}));

    testing::ChildProgram service(kServiceHost, {kProduct.string()}, machine_.root());
    ASSERT_TRUE(service.WaitForLine("ready"));
    const auto served = testing::RunInChild(
        [] {
            std::vector<int64_t> results;
            results.push_back(VIZUV_DiskOpen(0, 0));
            results.push_back(VIZUV_DiskShow(0, "Coffer", 0));
            results.push_back(VIZUV_DiskShow(0, "Coffer", 0));
            results.push_back(VIZUV_QueryDriveLetter(0));
            uint32_t isOpen = 0;
            results.push_back(VIZUV_DiskCheckIsOpen(0, &isOpen));
            results.push_back(isOpen);
            results.push_back(VIZUV_DiskHide(0, 0));
            results.push_back(VIZUV_DiskHide(0, 0));
            results.push_back(VIZUV_DiskClose(0, 0));
            results.push_back(VIZUV_DiskOpen(1, 0));
            return results;
        },
        &account);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(*served, (std::vector<int64_t>{0, 0, VIZUV_ALREADY_MOUNTED, u'D', 0, 1, 0,
                                             VIZUV_IN_USE, 0, VIZUV_NO_MEDIA}));
    uint32_t isOpen = 1;
    ASSERT_EQ(VIZUV_DiskCheckIsOpen(0, &isOpen), 0u);
    EXPECT_EQ(isOpen, 0u);
}

TEST_F(ServiceRequestTest, TheServiceServesAndTakesDownOnlyTheCallersOwnImages) {
    testing::TemporaryAccount account;
    ASSERT_ACCOUNT_MADE(account);
    testing::PrepareMachineFor(account);
    // The account makes its image itself (its file system's root is the account's); the system
    // account's image and a link the account made to it are not the account's.
    std::filesystem::permissions(machine_.work(), std::filesystem::perms::all);
    const auto made = testing::RunInChild(
        [&] {
            return std::vector<int64_t>{
                VIZUV_CreateDiskFile(ImagePath("mine.vmdf").c_str(), 20, kKey.data(), 16)};
        },
        &account);
    ASSERT_TRUE(made.has_value());
    ASSERT_EQ(*made, std::vector<int64_t>{0});
    CreateImage("theirs.vmdf", 20);
    std::filesystem::create_symlink(ImageHost("theirs.vmdf"), ImageHost("link.vmdf"));
    ASSERT_EQ(::lchown(ImageHost("link.vmdf").c_str(), account.uid(), account.gid()), 0);
    const std::string mine = ImagePath("mine.vmdf");
    const std::string theirs = ImagePath("theirs.vmdf");
    const std::string link = ImagePath("link.vmdf");

    const auto alone = testing::RunInChild(
        [&] {
            return std::vector<int64_t>{
                VIZUV_DiskMount(0, mine.c_str(), kKey.data(), 16, "Coffer"),
                VIZUV_MediaInsert(0, mine.c_str(), kKey.data(), 16, "Coffer")};
        },
        &account);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(*alone, (std::vector<int64_t>{1062, 1062}));

    testing::ChildProgram service(kServiceHost, {kProduct.string()}, machine_.root());
    ASSERT_TRUE(service.WaitForLine("ready"));
    // The system account serves its own image on disk 1.
    ASSERT_EQ(VIZUV_DiskMount(1, theirs.c_str(), kKey.data(), 16, "Other"), 0);

    const auto served = testing::RunInChild(
        [&] {
            std::vector<int64_t> results;
            results.push_back(VIZUV_DiskMount(0, theirs.c_str(), kKey.data(), 16, "Coffer"));
            results.push_back(VIZUV_DiskMount(0, link.c_str(), kKey.data(), 16, "Coffer"));
            results.push_back(VIZUV_DiskMount(0, mine.c_str(), kWrongKey.data(), 16, "Coffer"));
            results.push_back(VIZUV_DiskMount(0, mine.c_str(), kKey.data(), 16, "Coffer"));
            results.push_back(VIZUV_DiskMount(0, mine.c_str(), kKey.data(), 16, "Coffer"));
            results.push_back(VIZUV_MediaInsert(0, mine.c_str(), kKey.data(), 16, "Coffer"));
            // Another account's disk stays as it is.
            results.push_back(VIZUV_MediaRemove(1));
            results.push_back(VIZUV_DiskUnMount(1));
            results.push_back(VIZUV_DiskOpen(0, 0));
            results.push_back(VIZUV_DiskUnMount(0));
            results.push_back(VIZUV_DiskClose(0, 0));
            results.push_back(VIZUV_DiskUnMount(0));
            results.push_back(VIZUV_DiskUnMount(0));
            results.push_back(VIZUV_MediaInsert(0, mine.c_str(), kKey.data(), 16, "Coffer"));
            results.push_back(VIZUV_DiskShow(0, "Coffer", 0));
            return results;
        },
        &account);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(*served,
              (std::vector<int64_t>{5, 5, 86, 0, VIZUV_ALREADY_MOUNTED, VIZUV_ALREADY_INSERTED, 5,
                                    5, 0, VIZUV_IN_USE, 0, 0, VIZUV_NO_MEDIA, 0, 0}));
    uint32_t isOpen = 0;
    ASSERT_EQ(VIZUV_DiskCheckIsOpen(1, &isOpen), 0u);
    EXPECT_EQ(VIZUV_DiskCheckIsOpen(0, &isOpen), 0u);
    EXPECT_EQ(isOpen, 1u);

    // The account may write on its shown Coffer and remove it again.
    const std::filesystem::path note = DriveFolder(0) / "note.txt";
    const auto written = testing::RunInChild(
        [&] {
            std::ofstream(note) << "kept";
            return std::vector<int64_t>{std::filesystem::file_size(note) == 4 ? 1 : 0,
                                        VIZUV_MediaRemove(0)};
        },
        &account);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, (std::vector<int64_t>{1, 0}));
    EXPECT_EQ(VIZUV_QueryDriveLetter(0), 0);
    ASSERT_EQ(VIZUV_MediaRemove(1), 0u);
}

// Another account reaches none of the owner's Coffer, whether open, shown, hidden or merely
// served, also when it has the service reopen the closed Coffer through the drive-request block;
// the owner's own use goes on.
TEST_F(ServiceRequestTest, AnotherAccountReachesNoneOfTheOwnersCoffer) {
    testing::TemporaryAccount owner;
    testing::TemporaryAccount intruder;
    if (!owner.Made() || !intruder.Made()) GTEST_SKIP() << "no throw-away accounts could be made";
    testing::PrepareMachineFor(owner);
    testing::PrepareMachineFor(intruder);
    std::filesystem::permissions(machine_.work(), std::filesystem::perms::all);
    const std::string image = ImagePath("owned.vmdf");
    testing::ChildProgram service(kServiceHost, {kProduct.string()}, machine_.root());
    ASSERT_TRUE(service.WaitForLine("ready"));
    const auto shown = testing::RunInChild(
        [&] {
            return std::vector<int64_t>{
                VIZUV_CreateDiskFile(image.c_str(), 20, kKey.data(), 16),
                VIZUV_DiskMount(0, image.c_str(), kKey.data(), 16, "Coffer"),
                VIZUV_DiskShow(0, "Coffer", 0)};
        },
        &owner);
    ASSERT_TRUE(shown.has_value());
    ASSERT_EQ(*shown, (std::vector<int64_t>{0, 0, 0}));
    const std::filesystem::path drive = DiskWorkFolder(0) / "drive";
    const std::filesystem::path note = drive / "note.txt";
    const std::filesystem::path volume = DiskWorkFolder(0) / "fuse" / "volume";
    std::ofstream(note) << "secret";
    ASSERT_EQ(::chown(note.c_str(), owner.uid(), owner.gid()), 0);
    ASSERT_EQ(::chmod(note.c_str(), 0644), 0);

    // What the intruder gets for reading the note, listing the root and reading the plain volume
    // (0 when it could, else the error), after its requests through the block when asked to.
    const auto attempts = [&](bool reopenFirst) {
        return testing::RunInChild(
            [&] {
                std::vector<int64_t> results;
                if (reopenFirst) {
                    results.push_back(VIZUV_DiskOpen(0, 0));
                    results.push_back(VIZUV_DiskShow(0, "Mine", 0));
                }
                for (const auto& path : {note, drive, volume}) {
                    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                    results.push_back(fd >= 0 ? 0 : errno);
                    if (fd >= 0) ::close(fd);
                }
                return results;
            },
            &intruder);
    };
    const std::optional<std::vector<int64_t>> denied{{EACCES, EACCES, EACCES}};
    EXPECT_EQ(attempts(false), denied) << "shown";
    ASSERT_EQ(VIZUV_DiskHide(0, 1), 0u);
    EXPECT_EQ(attempts(false), denied) << "hidden";
    ASSERT_EQ(VIZUV_DiskClose(0, 1), 0u);
    EXPECT_EQ(attempts(false), denied) << "closed";
    // The block does not know who asks: reopening and showing the Coffer gains the intruder
    // nothing.
    const std::optional<std::vector<int64_t>> reopened{{0, 0, EACCES, EACCES, EACCES}};
    EXPECT_EQ(attempts(true), reopened) << "reopened through the block";

    // The owner still reads its note, and the service still serves it.
    const auto own = testing::RunInChild(
        [&] {
            std::string text;
            std::ifstream(note) >> text;
            return std::vector<int64_t>{text == "secret" ? 1 : 0, VIZUV_MediaRemove(0)};
        },
        &owner);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(*own, (std::vector<int64_t>{1, 0}));
}

// A path the account may not serve is never opened (a pipe or device sees no open) and is answered
// alike whether it names nothing or something the account cannot see; its own image still serves.
TEST_F(ServiceRequestTest, PathsTheAccountMayNotServeAreNeitherOpenedNorToldApart) {
    testing::TemporaryAccount account;
    if (!account.Made()) GTEST_SKIP() << "no throw-away account could be made";
    testing::PrepareMachineFor(account);
    std::filesystem::permissions(machine_.work(), std::filesystem::perms::all);
    const std::filesystem::path hidden = machine_.work() / "hidden";
    std::filesystem::create_directory(hidden);
    std::filesystem::permissions(hidden, std::filesystem::perms::owner_all);
    std::ofstream(hidden / "there.vmdf") << "root's";
    const std::filesystem::path pipe = machine_.work() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::chown(pipe.c_str(), account.uid(), account.gid()), 0);
    // Its read end shows a hang-up once a writer has come and gone.
    const platform::UniqueFd pipeEnd(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(pipeEnd.valid());
    const std::string mine = ImagePath("mine.vmdf");
    const std::vector<std::string> refused = {ImagePath("hidden\\there.vmdf"),
                                              ImagePath("hidden\\not there.vmdf"),
                                              ImagePath("not there.vmdf"), ImagePath("pipe")};

    testing::ChildProgram service(kServiceHost, {kProduct.string()}, machine_.root());
    ASSERT_TRUE(service.WaitForLine("ready"));
    const auto served = testing::RunInChild(
        [&] {
            std::vector<int64_t> results;
            for (const auto& path : refused)
                results.push_back(VIZUV_DiskMount(0, path.c_str(), kKey.data(), 16, "Coffer"));
            results.push_back(VIZUV_CreateDiskFile(mine.c_str(), 20, kKey.data(), 16));
            results.push_back(VIZUV_DiskMount(0, mine.c_str(), kKey.data(), 16, "Coffer"));
            results.push_back(VIZUV_MediaRemove(0));
            return results;
        },
        &account);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(*served, (std::vector<int64_t>{5, 5, 5, 5, 0, 0, 0}));
    pollfd wait{pipeEnd.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 0), 0) << "the pipe was opened";
}

// An account that connects more often than it may and trickles its requests a byte at a time is
// cut off by each request's deadline, and another account is served meanwhile.
TEST_F(ServiceRequestTest, TrickledRequestsHoldUpNobodyElse) {
    testing::TemporaryAccount account;
    const auto attacker = testing::NobodyWhenRoot();
    if (!account.Made() || !attacker) GTEST_SKIP() << "no second and third account";
    testing::PrepareMachineFor(account);
    testing::ChildProgram service(kServiceHost, {kProduct.string()}, machine_.root());
    ASSERT_TRUE(service.WaitForLine("ready"));
    const std::string path = MediaSocketPath().string();

    // The attacker's connections each announce a request of 1000 bytes and send a byte every
    // 300 ms; it ends with the number still taken after 9 s.
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const platform::UniqueFd readyEnd(ready[0]);
    platform::UniqueFd readyStart(ready[1]);
    const pid_t trickler = testing::ForkChild(
        [&] {
            std::vector<platform::UniqueFd> sockets;
            for (int i = 0; i < 6; ++i) {
                platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
                const uint32_t size = 1000;
                if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address),
                              sizeof address) != 0) {
                    return 90;
                }
                // The service cuts a connection past the account's bound at once, so this send
                // may find it gone already; the trickle below tells kept from cut.
                (void)platform::SendAll(socket.get(), &size, sizeof size);
                sockets.push_back(std::move(socket));
            }
            (void)!::write(readyStart.get(), "x", 1);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(9);
            int taken = 0;
            while (std::chrono::steady_clock::now() < end) {
                taken = 0;
                for (const auto& socket : sockets) {
                    taken += ::send(socket.get(), "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            return taken;
        },
        attacker);
    readyStart.Reset();
    char started = 0;
    ASSERT_EQ(::read(readyEnd.get(), &started, 1), 1) << "the attacker could not connect";

    const auto begun = std::chrono::steady_clock::now();
    const auto served =
        testing::RunInChild([] { return std::vector<int64_t>{VIZUV_MediaRemove(1)}; }, &account);
    const auto waited = std::chrono::steady_clock::now() - begun;
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(*served, std::vector<int64_t>{7017});
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(testing::WaitChild(trickler), 0) << "connections the service still held";
}

// What a caller that does not speak the protocol gets: 87, and the service goes on serving.
TEST_F(ServiceRequestTest, MalformedMediaRequestsAreAnsweredWithoutEffect) {
    testing::ChildProgram service(kServiceHost, {kProduct.string()}, machine_.root());
    ASSERT_TRUE(service.WaitForLine("ready"));
    const auto ask = [](const std::string& frame) {
        platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = MediaSocketPath().string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0) {
            return int64_t(-1);
        }
        uint32_t result = 0;
        if (!platform::SendAll(socket.get(), frame.data(), frame.size()) ||
            !platform::ReceiveAll(socket.get(), &result, sizeof result)) {
            return int64_t(-2);
        }
        return int64_t(result);
    };
    const auto framed = [](const std::string& body) {
        const auto size = uint32_t(body.size());
        return std::string(reinterpret_cast<const char*>(&size), sizeof size) + body;
    };
    const std::string oversized("\xff\xff\xff\x7f", 4);
    EXPECT_EQ(ask(oversized), 87);
    EXPECT_EQ(ask(framed("not a request")), 87);
    MediaRequest relative;
    relative.image = "my.vmdf";
    EXPECT_EQ(ask(framed(EncodeMediaRequest(relative))), 87);
    MediaRequest removal;
    removal.command = MediaCommand::kRemove;
    EXPECT_EQ(ask(framed(EncodeMediaRequest(removal))), VIZUV_NO_MEDIA);
}

}  // namespace
}  // namespace tarvos::vdisk::test
