// Reading small text files: every kind of path bounded in size and in time.
#include "io/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

class SmallTextFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tarnel-text-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

}  // namespace

// What each kind of path gives: the text, or a refusal naming the reason, within a bound.
TEST_F(SmallTextFile, EveryKindOfPathIsReadWithinItsBoundsOrRefused) {
    const std::string text = "D = 2\nN = 2\n";
    std::ofstream(root_ / "small.txt") << text;
    // Sparse: larger than the bound without taking the disk.
    fs::resize_file((std::ofstream(root_ / "large.txt"), root_ / "large.txt"),
                    largest_text_file_bytes + 1);
    ASSERT_EQ(mkfifo((root_ / "unwritten").c_str(), 0600), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (root_ / "socket").string();
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string path;
        bool ok;
        std::string text_or_reason;
    };
    const Case cases[] = {
        {(root_ / "small.txt").string(), true, text},
        {"/dev/null", true, ""},
        {(root_ / "large.txt").string(), false, "it is larger than 64 MB"},
        // A device without end: cut at the bound, not read on.
        {"/dev/zero", false, "it is larger than 64 MB"},
        // A FIFO no program writes to: waited for, not for ever.
        {(root_ / "unwritten").string(), false, "nothing arrived from it for 0.3 s"},
        {root_.string(), false, "it is a folder"},
        {socket_path, false, "No such device or address"},
        {(root_ / "missing").string(), false, "No such file or directory"},
        // The system would read the path up to the NUL: small.txt, a file not named.
        {(root_ / "small.txt").string() + std::string(1, '\0') + "more", false,
         "the path holds a NUL byte"},
    };
    for (const Case& c : cases) {
        std::string read, why;
        const auto began = std::chrono::steady_clock::now();
        const bool ok = read_small_text_file(c.path, read, why, std::chrono::milliseconds(300));
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(ok, c.ok) << c.path << ": " << why;
        EXPECT_EQ(ok ? read : why, c.text_or_reason) << c.path;
        EXPECT_LT(took, std::chrono::seconds(20)) << c.path;
    }
    close(listener);
}

// A FIFO read while a program writes to it: the whole text, also when the writer comes late,
// pauses, or leaves without writing.
TEST_F(SmallTextFile, AFifoGivesWhatItsWriterWrites) {
    const fs::path fifo = root_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string text;
        int delay_ms;  // before the writer opens the FIFO, and again between its two halves
    };
    const Case cases[] = {
        {"at once", "rho1={{1,0},{0,0}}\n", 0},
        {"late and with a pause", "rho1={{1,0},{0,0}}\n", 200},
        {"more than a pipe holds", std::string(300000, 'x'), 0},
        {"nothing", "", 100},
    };
    for (const Case& c : cases) {
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
            const int fd = open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            const std::size_t half = c.text.size() / 2;
            EXPECT_EQ(write(fd, c.text.data(), half), static_cast<ssize_t>(half));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
            const std::size_t rest = c.text.size() - half;
            EXPECT_EQ(write(fd, c.text.data() + half, rest), static_cast<ssize_t>(rest));
            close(fd);
        });
        std::string read, why;
        EXPECT_TRUE(read_small_text_file(fifo.string(), read, why, std::chrono::seconds(10)))
            << c.what << ": " << why;
        writer.join();
        EXPECT_EQ(read, c.text) << c.what;
    }
}
