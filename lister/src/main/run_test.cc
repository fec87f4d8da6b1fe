// The listing run in-process, counting what it asks the system: each file is examined once,
// for what its view shows, whatever the sort and the painting ask of it.
#include "main/run.h"

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/io_counts.h"
#include "fs/testing.h"
#include "fs/workers.h"
#include "main/entry.h"
#include "main/list_files.h"
#include "options/parse.h"
#include "output/file_name.h"
#include "text/sgr.h"
#include "text/sink.h"
#include "text/testing.h"

namespace kiv::main {
namespace {

using fs::CountedIo;
using fs::IoCall;

struct Listed {
  std::string out;
  std::string err;
  int status = -1;
};

// A listing of `args` as kiv runs it, standard output going to a pipe; `counted` counts the
// calls of the listing alone (not those of parsing the options and building the theme).
// With `pool`, the listing runs on it instead of a pool of its own.
Listed list(const std::vector<std::string>& args, std::unique_ptr<CountedIo>& counted,
            std::shared_ptr<WorkerPool> pool = nullptr) {
  auto outcome = options::parse_options(args, options::Environment{});
  auto* listing = std::get_if<options::Listing>(&outcome);
  if (!listing)
    throw std::runtime_error("not a listing");
  ListingContext context = listing_context(std::move(*listing), {});
  if (pool)
    context.pool = std::move(pool);
  Listed listed;
  text::StringSink out(listed.out);
  text::StringSink err(listed.err);
  counted.reset();
  counted = std::make_unique<CountedIo>();
  auto status = run(context, {.out = out, .errors = err});
  listed.status = status ? *status : -1;
  return listed;
}

// The fixture: three files with attributes in a directory, and one sub-directory.
class AttributeReads : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.build({"d/a", "d/b", "d/sub/c"});
    for (const char* name : {"d/a", "d/b", "d/sub/c"})
      fs::testing::set_attribute(dir_ / name, "user.note", "x");
  }
  e2e::TempDir dir_;
};

TEST_F(AttributeReads, OnlyViewsThatShowAttributesReadThem) {
  const std::string d = dir_ / "d";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-T", d},
           {"-T", "-L", "3", d},
           {"-T", "--icons", "--hyperlink", d},
           {"-1", d},
           {"-w", "80", d},
           {"-R", d},
           {d + "/a", d + "/b"},
       }) {
    std::unique_ptr<CountedIo> counted;
    const Listed listed = list(args, counted);
    EXPECT_EQ(0, listed.status) << args.front();
    EXPECT_EQ(0u, counted->attribute_calls()) << args.front() << " " << args.back();
  }
  // The long view reads them, for its attribute marker: each file's as reading one file's.
  std::unique_ptr<CountedIo> counted;
  (void)list({"-l", d}, counted);
  const std::uint64_t listing = counted->attribute_calls();
  std::uint64_t one_by_one = 0;
  for (const char* name : {"d/a", "d/b", "d/sub"}) {
    const CountedIo reading;
    (void)fs::read_extended_attributes(dir_ / name);
    one_by_one += reading.attribute_calls();
  }
  EXPECT_LT(0u, listing);
  EXPECT_EQ(one_by_one, listing);
}

// A directory of links of every kind: to a file, to a directory, to a link, to nothing, to
// itself; and plain files and a directory beside them.
class LinkReads : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.build({"d/file", "d/sub/", "d/sub/x", "d/to-file->file", "d/to-sub->sub",
                "d/to-link->to-file", "d/broken->missing", "d/loop->loop", "d/sub/up->.."});
  }
  e2e::TempDir dir_;
  static constexpr std::uint64_t kLinks = 5;    // in d
  static constexpr std::uint64_t kEntries = 7;  // in d
};

TEST_F(LinkReads, EachLinkIsFollowedOnceWhateverAsksWhereItLeads) {
  const std::string d = dir_ / "d";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-1", d},
           {"-X", "-1", d},
           {"-X", "-w", "80", d},
           {"-X", "-w", "10", d},
           {"-X", "-1", "--group-directories-first", "-s", "modified", d},
           {"-X", "-1", "-s", "accessed", "-r", d},
           {"-X", "-1", "--icons", "-F", "--hyperlink", d},
           {"-X", "-l", "--group-directories-first", d},
       }) {
    std::unique_ptr<CountedIo> counted;
    const Listed listed = list(args, counted);
    std::string what;
    for (const std::string& arg : args)
      what += arg + " ";
    EXPECT_EQ(0, listed.status) << what;
    EXPECT_EQ(kLinks, counted->of(IoCall::ReadLink)) << what;
    // One status record for the argument, one per entry, one per link's target.
    EXPECT_EQ(1 + kEntries + kLinks, counted->of(IoCall::Status)) << what;
  }
}

TEST_F(LinkReads, OnceAlsoForArgumentsAndInRecursion) {
  const std::string d = dir_ / "d";
  std::unique_ptr<CountedIo> counted;
  Listed listed = list({"-X", "-1", "-F", d + "/to-file", d + "/to-sub", d + "/broken"}, counted);
  // A link to a directory among the arguments is entered: its own entry goes with it.
  EXPECT_EQ(
      d + "/broken -> missing\n" + d + "/to-file -> file\n\n" + d + "/to-sub:\nup -> ../\nx\n",
      listed.out);
  EXPECT_EQ(4u, counted->of(IoCall::ReadLink));
  listed = list({"-X", "-R", "--hyperlink", d}, counted);
  EXPECT_EQ(0, listed.status);
  EXPECT_EQ(kLinks + 1, counted->of(IoCall::ReadLink));
  // A listed link's canonical path is asked once, for its hyperlink; the directories' once
  // each (where their entries' paths come from).
  EXPECT_EQ(kLinks + 1 + 2, counted->of(IoCall::CanonicalPath));
  // Also when its mount is looked up by it as well.
  listed = list({"-l", "-M", "--hyperlink", d}, counted);
  EXPECT_EQ(kLinks, counted->of(IoCall::ReadLink));
  EXPECT_EQ(kLinks + 2, counted->of(IoCall::CanonicalPath));
}

std::set<std::string> threads_of_this_process() {
  std::set<std::string> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    threads.insert(entry.path().filename());
  return threads;
}

// One pool serves the whole run: a recursive long listing of many directories, each large
// enough to share its work, starts the workers once, and they stay for the next listing
// handed the same pool.
TEST(WorkerPool, OneForTheWholeRun) {
  e2e::TempDir dir;
  std::vector<std::string> entries;
  for (int d = 0; d < 40; ++d) {
    for (int f = 0; f < 60; ++f)
      entries.push_back("d" + std::to_string(d) + "/f" + std::to_string(f));
  }
  dir.build(std::vector<std::string_view>(entries.begin(), entries.end()));
  std::unique_ptr<CountedIo> counted;
  const auto pool = std::make_shared<WorkerPool>(&worker_threads);
  const std::size_t before = threads_of_this_process().size();
  const Listed first = list({"-lR", dir.path()}, counted, pool);
  EXPECT_EQ(0, first.status);
  // The workers are there after the listing, one per CPU (a sanitizer may run a thread of
  // its own beside them), and the same ones serve the next.
  const std::set<std::string> after = threads_of_this_process();
  const std::size_t workers = pool->size();
  EXPECT_EQ(available_cpus(), workers);
  EXPECT_LE(workers + 1, after.size());
  EXPECT_LE(after.size(), before + workers + 1);
  EXPECT_EQ(first.out, list({"-lR", dir.path()}, counted, pool).out);
  EXPECT_EQ(after, threads_of_this_process());
}

// What the worker threads of the long views will do: examine files and paint them, sharing
// the context, with each result stored by index. Run under ThreadSanitizer this checks that
// the context, the records and what they share (the mount table, the listing's index, the
// theme) can be read from several threads at once.
TEST(SharedContext, WorkersExamineAndPaintAsTheCallingThreadDoes) {
  e2e::TempDir dir;
  dir.build({"d/a.c", "d/a.o", "d/empty/", "d/full/f", "d/l->a.c", "d/ld->full", "d/gone->x",
             "d/chain->l", "d/run.sh", "d/\x1bodd"});
  const std::string d = dir / "d";
  auto outcome = options::parse_options(
      std::vector<std::string>{"-X", "-F", "--icons", "--hyperlink", "--colour=always", d},
      options::Environment{});
  const ListingContext context =
      listing_context(std::get<options::Listing>(std::move(outcome)), {});
  const auto listing = fs::read_dir_entries(d).value();
  std::vector<fs::FileEntry> files;
  fs::DirFileIter iter(listing, main::walk_settings(context.options.filter, true, nullptr));
  while (auto item = iter.next())
    files.push_back(std::get<fs::FileEntry>(std::move(*item)));

  const auto paint = [&](const fs::FileEntry& file) {
    output::NamePainter painter = output::name_painter_for(file, context.options.view.file_style,
                                                           context.theme, context.host_name);
    painter.show_link_target = true;
    return text::styled_texts_to_string(output::paint_name(painter));
  };
  // The workers first: the values built on first use are built while they race.
  std::vector<std::string> shared(files.size());
  std::vector<std::thread> workers;
  constexpr std::size_t kWorkers = 4;
  for (std::size_t w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (std::size_t i = w; i < files.size(); i += kWorkers)
        shared[i] = paint(fs::examine(files[i], context.needs));
    });
  }
  for (std::thread& worker : workers)
    worker.join();
  std::vector<std::string> alone;
  for (const fs::FileEntry& file : files)
    alone.push_back(paint(fs::examine(file, context.needs)));

  EXPECT_EQ(alone, shared);
}

}  // namespace
}  // namespace kiv::main
