// Times what the lister does with files before it shows them: reading directories, making and
// examining the records (with and without extended attributes) and sorting, on a flat directory of
// 100,000 files and a tree of 200,000. Run through bench/kiv-fs.sh.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fs/dir.h"
#include "fs/file.h"
#include "fs/mounts.h"
#include "fs/sort.h"

namespace {

using kiv::fs::DirFileIter;
using kiv::fs::DirItem;
using kiv::fs::DirListing;
using kiv::fs::ExamineNeeds;
using kiv::fs::FileEntry;

constexpr const char* kExtensions[] = {"txt", "C", "jpg", "tar.gz", "md", "", "rs", "H"};

// Names with digit runs, mixed case and a few dot files, so that the natural order works.
std::string name_for(int i) {
  std::string name = fmt::format("{}{}-part{}", i % 3 == 0 ? "File" : "file", i, i % 97);
  if (i % 50 == 0)
    name = "." + name;
  const char* ext = kExtensions[i % 8];
  return *ext ? name + "." + ext : name;
}

void make_files(const std::string& dir, int count, int first) {
  ::mkdir(dir.c_str(), 0755);
  for (int i = 0; i < count; ++i) {
    const std::string path = dir + "/" + name_for(first + i);
    if (i % 100 == 1) {  // some links, which the sort and the painter follow
      ::symlink(name_for(first + i - 1).c_str(), path.c_str());
      continue;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      if (i % 7 == 0)
        (void)!::write(fd, "some bytes", 10);
      ::close(fd);
    }
  }
}

void make_fixtures(const std::string& root) {
  // The work directory may not exist yet: make it, as the fixtures inside it.
  ::mkdir(root.c_str(), 0755);
  const std::string flat = root + "/flat";
  if (::access(flat.c_str(), F_OK) != 0)
    make_files(flat, 100'000, 0);
  const std::string tree = root + "/tree";
  if (::access(tree.c_str(), F_OK) != 0) {
    ::mkdir(tree.c_str(), 0755);
    // 20 top directories of 10 sub-directories of 1,000 files each.
    for (int top = 0; top < 20; ++top) {
      const std::string top_dir = fmt::format("{}/dir{}", tree, top);
      ::mkdir(top_dir.c_str(), 0755);
      for (int sub = 0; sub < 10; ++sub)
        make_files(fmt::format("{}/sub{}", top_dir, sub), 1000, (top * 10 + sub) * 1000);
    }
  }
}

double once(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of three runs: the machine may be busy with other work.
double seconds_of(const std::function<void()>& work) {
  double best = once(work);
  for (int i = 0; i < 2; ++i)
    best = std::min(best, once(work));
  return best;
}

void report(const std::string& what, std::size_t files, double seconds) {
  std::printf("%-48s %8zu files %9.1f ms %7.2f us/file\n", what.c_str(), files, seconds * 1e3,
              files ? seconds * 1e6 / static_cast<double>(files) : 0.0);
}

std::vector<FileEntry> read_all(const std::shared_ptr<const DirListing>& listing,
                                const ExamineNeeds& needs) {
  kiv::fs::DirWalkSettings settings;
  settings.show_dotfiles = true;
  std::vector<FileEntry> files;
  files.reserve(listing->size());
  DirFileIter iter(listing, settings);
  while (std::optional<DirItem> item = iter.next()) {
    if (auto* file = std::get_if<FileEntry>(&*item))
      files.push_back(std::move(*file));
  }
  for (FileEntry& file : files)
    file = kiv::fs::examine(std::move(file), needs);
  return files;
}

// A recursive walk as the lister makes it: read, examine, sort, then descend into the
// directories among the sorted children.
std::size_t walk_tree(const std::string& path, const kiv::fs::SortSettings& sort,
                      const ExamineNeeds& needs) {
  auto listing = kiv::fs::read_dir_entries(path);
  if (!listing)
    return 0;
  std::vector<FileEntry> files = read_all(listing.value(), needs);
  kiv::fs::sort_file_list(sort, files);
  std::size_t count = files.size();
  for (const FileEntry& file : files) {
    if (file.metadata().is_directory())
      count += walk_tree(std::string(file.path()), sort, needs);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WORK_DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  std::printf("making the fixtures in %s ...\n", root.c_str());
  std::fflush(stdout);
  report("making the fixtures", 300'000, once([&] { make_fixtures(root); }));

  const std::string flat = root + "/flat";
  std::shared_ptr<const DirListing> listing;
  // Fixtures that could not be made (a work directory that cannot be written, a disk that is
  // full) are reported, not met later as a failed read.
  if (auto first = kiv::fs::read_dir_entries(flat); !first || first.value()->size() != 100'000) {
    std::fprintf(stderr, "%s: the fixtures are missing or incomplete: %s\n", flat.c_str(),
                 first ? "not 100,000 entries" : first.error().text().c_str());
    return 1;
  }
  report("flat: read_dir_entries", 100'000,
         seconds_of([&] { listing = kiv::fs::read_dir_entries(flat).value(); }));
  // Directories look their mounts up, as in every view.
  const kiv::fs::LazyMountTable mounts;
  const ExamineNeeds plain{.mounts = &mounts};
  const ExamineNeeds with_attributes{.extended_attributes = true, .mounts = &mounts};
  std::vector<FileEntry> files;
  report("flat: records, no attributes (lines, grid)", listing->size(),
         seconds_of([&] { files = read_all(listing, plain); }));
  report("flat: records with attributes (details)", listing->size(),
         seconds_of([&] { read_all(listing, with_attributes); }));

  using kiv::fs::NameCase;
  using kiv::fs::SortKey;
  const std::vector<std::pair<std::string, kiv::fs::SortSettings>> sorts = {
      {"name, ignoring case (the default)", {.sort_field = {SortKey::Name, NameCase::AaBbCc}}},
      {"name, case-sensitive", {.sort_field = {SortKey::Name, NameCase::ABCabc}}},
      {"extension", {.sort_field = {SortKey::Extension, NameCase::AaBbCc}}},
      {"size", {.sort_field = {SortKey::Size}}},
      {"modified", {.sort_field = {SortKey::ModifiedDate}}},
      {"name, directories first, reversed",
       {.sort_field = {SortKey::Name}, .reverse = true, .list_dirs_first = true}},
  };
  for (const auto& [what, sort] : sorts) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      std::vector<FileEntry> copy = files;
      best = std::min(best, once([&] { kiv::fs::sort_file_list(sort, copy); }));
    }
    report("flat: sort by " + what, files.size(), best);
  }
  {
    kiv::fs::SortSettings sort;
    sort.sort_field = {SortKey::ModifiedDate};
    std::vector<FileEntry> copy;
    for (const FileEntry& file : files)
      copy.push_back(kiv::fs::examine(
          kiv::fs::make_file_entry(std::string(file.path()), nullptr, true).value(), plain));
    report("flat: sort by modified, links dereferenced", copy.size(),
           once([&] { kiv::fs::sort_file_list(sort, copy); }));
  }

  const kiv::fs::SortSettings by_name;
  std::size_t count = 0;
  const double lines = seconds_of([&] { count = walk_tree(root + "/tree", by_name, plain); });
  report("tree: recursive walk, no attributes", count, lines);
  const double details =
      seconds_of([&] { count = walk_tree(root + "/tree", by_name, with_attributes); });
  report("tree: recursive walk with attributes", count, details);
  return 0;
}
