#include "io/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/optimiser/problems.h"

namespace {

using test_problems::read_bytes;
using test_problems::write_bytes;

namespace fs = std::filesystem;

// A folder of the test's own inside the program's test folder, emptied first.
std::string fresh_folder(const std::string& name) {
    const std::string folder = test_problems::test_folder() + name;
    fs::remove_all(folder);
    fs::create_directory(folder);
    return folder + "/";
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(WriteReportFile, ReplacesARegularFileWholeKeepingItsPermissions) {
    const std::string folder = fresh_folder("regular");
    const std::string path = folder + "report.txt";
    std::string error;
    ASSERT_TRUE(write_report_file(path, "first\n", error)) << error;
    EXPECT_EQ(read_bytes(path), "first\n");
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(write_report_file(path, "second\n", error)) << error;
    EXPECT_EQ(read_bytes(path), "second\n");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "permissions of the file replaced";
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"report.txt"}) << "a temporary is left";
}

// A path with a NUL inside would be written up to the NUL, to a file not named: refused, and
// nothing written.
TEST(WriteReportFile, RefusesAPathHoldingANul) {
    const std::string folder = fresh_folder("nul");
    std::string error;
    EXPECT_FALSE(
        write_report_file(folder + "report.txt" + std::string(1, '\0') + ".more", "text\n", error));
    EXPECT_EQ(error, "the path holds a NUL byte");
    EXPECT_TRUE(names_in(folder).empty()) << "a file was written";
}

TEST(WriteReportFile, FollowsASymbolicLinkAndReplacesItsTarget) {
    const std::string folder = fresh_folder("links");
    fs::create_directory(folder + "real");
    write_bytes(folder + "real/report.txt", "old\n");
    // A relative link to a relative link; and a link to a file that does not exist yet.
    fs::create_symlink("real/report.txt", folder + "first");
    fs::create_symlink("first", folder + "second");
    fs::create_symlink("real/new.txt", folder + "dangling");
    std::string error;
    ASSERT_TRUE(write_report_file(folder + "second", "through two links\n", error)) << error;
    ASSERT_TRUE(write_report_file(folder + "dangling", "a new target\n", error)) << error;
    EXPECT_EQ(read_bytes(folder + "real/report.txt"), "through two links\n");
    EXPECT_EQ(read_bytes(folder + "real/new.txt"), "a new target\n");
    for (const char* link : {"first", "second", "dangling"})
        EXPECT_TRUE(fs::is_symlink(folder + link)) << link << " is no longer a link";
    EXPECT_EQ(names_in(folder + "real"), (std::vector<std::string>{"new.txt", "report.txt"}));
}

TEST(WriteReportFile, WritesIntoADeviceOrAFifoWithoutReplacingIt) {
    const std::string folder = fresh_folder("special");
    const std::string device = folder + "null", fifo = folder + "fifo";
    // The null device, made in the test's folder, so that a fault cannot touch the system's.
    // Making one needs privileges; without them the FIFO is tested alone.
    const bool have_device = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (!have_device) std::cerr << "no device node tested: " << std::strerror(errno) << "\n";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    std::string error;
    if (have_device) {
        EXPECT_TRUE(write_report_file(device, "into the device\n", error)) << error;
    }

    // A FIFO that nothing reads is refused at once rather than waited on.
    EXPECT_FALSE(write_report_file(fifo, "nobody reads\n", error));
    EXPECT_EQ(error, "it is a FIFO that nothing reads from");
    std::string received;
    std::thread reader([&] { received = read_bytes(fifo); });
    bool written = false;
    // The reader opens its end at some moment; until then the FIFO has no reader.
    for (int tries = 0; tries < 500 && !written; ++tries) {
        written = write_report_file(fifo, "through the fifo\n", error);
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!written) std::ofstream(fifo) << "";  // lets the reader go
    reader.join();
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(received, "through the fifo\n");

    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
    if (have_device) {
        ASSERT_EQ(lstat(device.c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device was replaced";
    }
    EXPECT_EQ(names_in(folder).size(), have_device ? 2u : 1u) << "a temporary is left";
}

TEST(WriteReportFile, ConcurrentWritersEachLeaveOneWholeReport) {
    const std::string folder = fresh_folder("concurrent");
    const std::string path = folder + "report.txt";
    const std::string texts[2] = {std::string(100000, 'a') + "\n", std::string(70000, 'b') + "\n"};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (const std::string& text : texts)
        writers.emplace_back([&] {
            std::string error;
            for (int n = 0; n < 50; ++n) failures += !write_report_file(path, text, error);
        });
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(failures, 0);
    const std::string left = read_bytes(path);
    EXPECT_TRUE(left == texts[0] || left == texts[1]) << "a mix of " << left.size() << " bytes";
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"report.txt"}) << "a temporary is left";
}

TEST(WriteReportFile, AFailedWriteLeavesTheOldReportAndNoTemporary) {
    const std::string folder = fresh_folder("failing");
    const std::string path = folder + "report.txt";
    write_bytes(path, "old\n");
    // Files of this process may not grow beyond 10 bytes: the write fails half-way (EFBIG).
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit before, limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    limit = before;
    limit.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string error;
    const bool written = write_report_file(path, std::string(1000, 'x'), error);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, std::strerror(EFBIG));
    EXPECT_EQ(read_bytes(path), "old\n");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"report.txt"}) << "a temporary is left";
}
