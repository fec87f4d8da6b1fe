// When the writers pass their bytes on, and in which order the two streams arrive.
#include "main/writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace kiv::main {
namespace {

// A pipe whose read end is drained without blocking, to see what has been written so far.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(0, ::pipe2(fds_, O_NONBLOCK));
    ::fcntl(fds_[1], F_SETFL, 0);
    // Room for more than one block, so that a test never waits for its own reader.
    ::fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
  }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int in() const { return fds_[1]; }
  void close_reader() {
    ::close(fds_[0]);
    fds_[0] = -1;
  }
  std::string drain() {
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fds_[2];
};

TEST(OutputWriter, PassesOnCompleteLinesOrFullBlocks) {
  Pipe lines;
  OutputWriter by_line(lines.in(), Buffering::Line);
  EXPECT_FALSE(by_line.write("one\ntw"));
  EXPECT_EQ("one\n", lines.drain());
  EXPECT_FALSE(by_line.write("o"));
  EXPECT_EQ("", lines.drain());
  EXPECT_FALSE(by_line.flush());
  EXPECT_EQ("two", lines.drain());

  Pipe blocks;
  OutputWriter by_block(blocks.in(), Buffering::Block);
  EXPECT_FALSE(by_block.write("one\ntwo\n"));
  EXPECT_EQ("", blocks.drain());
  const std::string big(64 * 1024, 'x');
  EXPECT_FALSE(by_block.write(big));
  EXPECT_EQ("one\ntwo\n" + big, blocks.drain());
  EXPECT_FALSE(by_block.write("tail"));
  EXPECT_FALSE(by_block.flush());
  EXPECT_EQ("tail", blocks.drain());
}

TEST(ErrorWriter, SendsStandardOutputFirst) {
  Pipe both;
  OutputWriter out(both.in(), Buffering::Block);
  ErrorWriter errors(both.in(), out);
  EXPECT_FALSE(out.write("listed\npart"));
  EXPECT_FALSE(errors.write("trouble\n"));
  EXPECT_FALSE(out.write("ial\n"));
  EXPECT_FALSE(out.flush());
  EXPECT_EQ("listed\nparttrouble\nial\n", both.drain());
}

TEST(OutputWriter, ReportsABrokenPipeOnceAndDropsWhatItHeld) {
  // The listing blocks nothing itself; with the signal ignored the write fails instead.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  Pipe gone;
  gone.close_reader();
  OutputWriter out(gone.in(), Buffering::Line);
  EXPECT_FALSE(out.write("held"));
  EXPECT_EQ(std::errc::broken_pipe, out.write("\n"));
  EXPECT_FALSE(out.flush());
  ErrorWriter errors(gone.in(), out);
  EXPECT_EQ(std::errc::broken_pipe, errors.write("x\n"));
  ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace kiv::main
