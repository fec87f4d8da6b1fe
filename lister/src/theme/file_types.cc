// File-type classes: the name and extension tables, and the rules that consult them.
#include "theme/file_types.h"

#include <iterator>
#include <string>

#include "fs/dir.h"
#include "fs/file.h"

#include "text/static_table.h"

namespace kiv::theme {
namespace {

using text::ColourKind;
using text::TableEntry;
using text::TextStyle;
using ClassEntry = TableEntry<FileTypeClass>;

// One entry per line reads better than packed columns.
// clang-format off
constexpr ClassEntry kNameClasses[] = {
    {"BUILD", FileTypeClass::Build},
    {"BUILD.bazel", FileTypeClass::Build},
    {"Brewfile", FileTypeClass::Build},
    {"CMakeLists.txt", FileTypeClass::Build},
    {"Cargo.toml", FileTypeClass::Build},
    {"Containerfile", FileTypeClass::Build},
    {"Dockerfile", FileTypeClass::Build},
    {"Earthfile", FileTypeClass::Build},
    {"GNUmakefile", FileTypeClass::Build},
    {"Gemfile", FileTypeClass::Build},
    {"Gruntfile.coffee", FileTypeClass::Build},
    {"Gruntfile.js", FileTypeClass::Build},
    {"Justfile", FileTypeClass::Build},
    {"Makefile", FileTypeClass::Build},
    {"PKGBUILD", FileTypeClass::Build},
    {"Pipfile", FileTypeClass::Build},
    {"Podfile", FileTypeClass::Build},
    {"Procfile", FileTypeClass::Build},
    {"Rakefile", FileTypeClass::Build},
    {"RoboFile.php", FileTypeClass::Build},
    {"SConstruct", FileTypeClass::Build},
    {"Vagrantfile", FileTypeClass::Build},
    {"WORKSPACE", FileTypeClass::Build},
    {"bsconfig.json", FileTypeClass::Build},
    {"build.gradle", FileTypeClass::Build},
    {"build.sbt", FileTypeClass::Build},
    {"build.xml", FileTypeClass::Build},
    {"composer.json", FileTypeClass::Build},
    {"configure", FileTypeClass::Build},
    {"flake.nix", FileTypeClass::Build},
    {"id_dsa", FileTypeClass::Crypto},
    {"id_ecdsa", FileTypeClass::Crypto},
    {"id_ecdsa_sk", FileTypeClass::Crypto},
    {"id_ed25519", FileTypeClass::Crypto},
    {"id_ed25519_sk", FileTypeClass::Crypto},
    {"id_rsa", FileTypeClass::Crypto},
    {"jsconfig.json", FileTypeClass::Build},
    {"justfile", FileTypeClass::Build},
    {"makefile", FileTypeClass::Build},
    {"meson.build", FileTypeClass::Build},
    {"mix.exs", FileTypeClass::Build},
    {"package.json", FileTypeClass::Build},
    {"pom.xml", FileTypeClass::Build},
    {"pyproject.toml", FileTypeClass::Build},
    {"tsconfig.json", FileTypeClass::Build},
    {"webpack.config.cjs", FileTypeClass::Build},
    {"webpack.config.js", FileTypeClass::Build},
};
// Keys are extensions without the dot, in lower case and in byte order, so digits sort before
// letters and "bz" comes before "bz2". The match is exact: "PDF" finds nothing unless it is
// lower-cased before the lookup. Near-equal keys can differ in class, as "heic" (Image) and
// "heics" (Video) do, so a new entry should not simply copy its neighbour's.
constexpr ClassEntry kExtensionClasses[] = {
    {"7z", FileTypeClass::Compressed},
    {"a", FileTypeClass::Compiled},
    {"aac", FileTypeClass::Music},
    {"alac", FileTypeClass::LosslessMusic},
    {"ape", FileTypeClass::LosslessMusic},
    {"ar", FileTypeClass::Compressed},
    {"arw", FileTypeClass::Image},
    {"asc", FileTypeClass::Crypto},
    {"avi", FileTypeClass::Video},
    {"avif", FileTypeClass::Image},
    {"bak", FileTypeClass::Temporary},
    {"bk", FileTypeClass::Temporary},
    {"bkp", FileTypeClass::Temporary},
    {"bmp", FileTypeClass::Image},
    {"br", FileTypeClass::Compressed},
    {"bundle", FileTypeClass::Compiled},
    {"bz", FileTypeClass::Compressed},
    {"bz2", FileTypeClass::Compressed},
    {"bz3", FileTypeClass::Compressed},
    {"cbr", FileTypeClass::Image},
    {"cbz", FileTypeClass::Image},
    {"class", FileTypeClass::Compiled},
    {"cpio", FileTypeClass::Compressed},
    {"cr2", FileTypeClass::Image},
    {"deb", FileTypeClass::Compressed},
    {"djvu", FileTypeClass::Document},
    {"dll", FileTypeClass::Compiled},
    {"dmg", FileTypeClass::Compressed},
    {"doc", FileTypeClass::Document},
    {"docx", FileTypeClass::Document},
    {"download", FileTypeClass::Temporary},
    {"dvi", FileTypeClass::Image},
    {"dylib", FileTypeClass::Compiled},
    {"elc", FileTypeClass::Compiled},
    {"eml", FileTypeClass::Document},
    {"eps", FileTypeClass::Image},
    {"flac", FileTypeClass::LosslessMusic},
    {"flv", FileTypeClass::Video},
    {"fotd", FileTypeClass::Document},
    {"gdoc", FileTypeClass::Document},
    {"gif", FileTypeClass::Image},
    {"gpg", FileTypeClass::Crypto},
    {"gz", FileTypeClass::Compressed},
    {"heic", FileTypeClass::Image},
    {"heics", FileTypeClass::Video},
    {"heif", FileTypeClass::Image},
    {"ico", FileTypeClass::Image},
    {"iso", FileTypeClass::Compressed},
    {"j2c", FileTypeClass::Image},
    {"j2k", FileTypeClass::Image},
    {"jfi", FileTypeClass::Image},
    {"jfif", FileTypeClass::Image},
    {"jif", FileTypeClass::Image},
    {"jp2", FileTypeClass::Image},
    {"jpe", FileTypeClass::Image},
    {"jpeg", FileTypeClass::Image},
    {"jpf", FileTypeClass::Image},
    {"jpg", FileTypeClass::Image},
    {"jpx", FileTypeClass::Image},
    {"jxl", FileTypeClass::Image},
    {"kbx", FileTypeClass::Crypto},
    {"key", FileTypeClass::Document},
    {"keynote", FileTypeClass::Document},
    {"ko", FileTypeClass::Compiled},
    {"lib", FileTypeClass::Compiled},
    {"lz", FileTypeClass::Compressed},
    {"lz4", FileTypeClass::Compressed},
    {"lzh", FileTypeClass::Compressed},
    {"lzma", FileTypeClass::Compressed},
    {"lzo", FileTypeClass::Compressed},
    {"m2ts", FileTypeClass::Video},
    {"m2v", FileTypeClass::Video},
    {"m4a", FileTypeClass::Music},
    {"m4v", FileTypeClass::Video},
    {"md5", FileTypeClass::Crypto},
    {"mka", FileTypeClass::Music},
    {"mkv", FileTypeClass::Video},
    {"mov", FileTypeClass::Video},
    {"mp2", FileTypeClass::Music},
    {"mp3", FileTypeClass::Music},
    {"mp4", FileTypeClass::Video},
    {"mpeg", FileTypeClass::Video},
    {"mpg", FileTypeClass::Video},
    {"nef", FileTypeClass::Image},
    {"ninja", FileTypeClass::Build},
    {"numbers", FileTypeClass::Document},
    {"o", FileTypeClass::Compiled},
    {"obj", FileTypeClass::Compiled},
    {"odp", FileTypeClass::Document},
    {"ods", FileTypeClass::Document},
    {"odt", FileTypeClass::Document},
    {"ogg", FileTypeClass::Music},
    {"ogm", FileTypeClass::Video},
    {"ogv", FileTypeClass::Video},
    {"opus", FileTypeClass::Music},
    {"orf", FileTypeClass::Image},
    {"p12", FileTypeClass::Crypto},
    {"pages", FileTypeClass::Document},
    {"pbm", FileTypeClass::Image},
    {"pdf", FileTypeClass::Document},
    {"pem", FileTypeClass::Crypto},
    {"pfx", FileTypeClass::Crypto},
    {"pgm", FileTypeClass::Image},
    {"pgp", FileTypeClass::Crypto},
    {"phar", FileTypeClass::Compressed},
    {"png", FileTypeClass::Image},
    {"pnm", FileTypeClass::Image},
    {"ppm", FileTypeClass::Image},
    {"ppt", FileTypeClass::Document},
    {"pptx", FileTypeClass::Document},
    {"ps", FileTypeClass::Image},
    {"psd", FileTypeClass::Image},
    {"pub", FileTypeClass::Crypto},
    {"pxm", FileTypeClass::Image},
    {"pyc", FileTypeClass::Compiled},
    {"pyd", FileTypeClass::Compiled},
    {"pyo", FileTypeClass::Compiled},
    {"qcow", FileTypeClass::Compressed},
    {"qcow2", FileTypeClass::Compressed},
    {"rar", FileTypeClass::Compressed},
    {"raw", FileTypeClass::Image},
    {"rpm", FileTypeClass::Compressed},
    {"rtf", FileTypeClass::Document},
    {"sha1", FileTypeClass::Crypto},
    {"sha224", FileTypeClass::Crypto},
    {"sha256", FileTypeClass::Crypto},
    {"sha384", FileTypeClass::Crypto},
    {"sha512", FileTypeClass::Crypto},
    {"sig", FileTypeClass::Crypto},
    {"signature", FileTypeClass::Crypto},
    {"so", FileTypeClass::Compiled},
    {"stl", FileTypeClass::Image},
    {"svg", FileTypeClass::Image},
    {"swn", FileTypeClass::Temporary},
    {"swo", FileTypeClass::Temporary},
    {"swp", FileTypeClass::Temporary},
    {"tar", FileTypeClass::Compressed},
    {"taz", FileTypeClass::Compressed},
    {"tbz", FileTypeClass::Compressed},
    {"tbz2", FileTypeClass::Compressed},
    {"tc", FileTypeClass::Compressed},
    {"tgz", FileTypeClass::Compressed},
    {"tif", FileTypeClass::Image},
    {"tiff", FileTypeClass::Image},
    {"tlz", FileTypeClass::Compressed},
    {"tmp", FileTypeClass::Temporary},
    {"txz", FileTypeClass::Compressed},
    {"tz", FileTypeClass::Compressed},
    {"vdi", FileTypeClass::Compressed},
    {"vhd", FileTypeClass::Compressed},
    {"video", FileTypeClass::Video},
    {"vmdk", FileTypeClass::Compressed},
    {"vob", FileTypeClass::Video},
    {"wav", FileTypeClass::LosslessMusic},
    {"webm", FileTypeClass::Video},
    {"webp", FileTypeClass::Image},
    {"wma", FileTypeClass::Music},
    {"wmv", FileTypeClass::Video},
    {"xcf", FileTypeClass::Image},
    {"xls", FileTypeClass::Document},
    {"xlsm", FileTypeClass::Document},
    {"xlsx", FileTypeClass::Document},
    {"xpm", FileTypeClass::Image},
    {"xz", FileTypeClass::Compressed},
    {"z", FileTypeClass::Compressed},
    {"zip", FileTypeClass::Compressed},
    {"zst", FileTypeClass::Compressed},
    {"zwc", FileTypeClass::Compiled},
};

// clang-format on
static_assert(text::keys_strictly_sorted(kNameClasses));
// The lookups search by order, so a misplaced key could be missed without any sign at run time.
// "Strictly" also rules out a key listed twice with two classes. Either mistake stops the build
// here.
static_assert(text::keys_strictly_sorted(kExtensionClasses));
// The size is fixed on purpose of the check: adding or removing a name means changing this number
// too, and a row lost in an edit does not go unnoticed.
static_assert(std::size(kNameClasses) == 47);
static_assert(std::size(kExtensionClasses) == 168);

// This list and the four after it hold the extensions a generated file may have been made from.
// They need static storage because the spans in `kSourcePairs` point into them. The order is the
// order of trying, but since one hit is enough it does not change the result.
constexpr std::string_view kScriptSources[] = {"coffee", "ts"};
// For "main.css" the names tried are "main.sass", "main.scss", "main.styl" and "main.less".
constexpr std::string_view kStyleSources[] = {"sass", "scss", "styl", "less"};
// The module flavours are kept apart: "mjs" is matched with "mts" alone and "cjs" with "cts"
// alone, so "a.mjs" beside "a.ts" does not count as generated.
constexpr std::string_view kModuleSources[] = {"mts"};
constexpr std::string_view kCommonJsSources[] = {"cts"};
constexpr std::string_view kTexSources[] = {"tex"};

using SourceEntry = TableEntry<std::span<const std::string_view>>;
// The key is the extension of the generated file and the value lists its possible sources. An
// entry here does not settle the class by itself: "paper.log" counts as compiled when "paper.tex"
// is in the same listing, while a "server.log" without a "server.tex" is left alone. Keys are
// bisected like those of the other tables and must stay in byte order.
constexpr SourceEntry kSourcePairs[] = {
    {"aux", kTexSources},         {"bbl", kTexSources},      {"bcf", kTexSources},
    {"blg", kTexSources},         {"cjs", kCommonJsSources}, {"css", kStyleSources},
    {"fdb_latexmk", kTexSources}, {"fls", kTexSources},      {"headfootlength", kTexSources},
    {"js", kScriptSources},       {"lof", kTexSources},      {"log", kTexSources},
    {"lot", kTexSources},         {"mjs", kModuleSources},   {"out", kTexSources},
    {"toc", kTexSources},         {"xdv", kTexSources},
};
static_assert(text::keys_strictly_sorted(kSourcePairs));

// Only the beginning is tested, so "README", "Readme.md" and "readme-old.txt" all match.
bool starts_with_readme_ignoring_case(std::string_view name) {
  // Only the ASCII letters of "readme" lower-case to those letters, so comparing the first
  // six bytes ignoring ASCII case is the same test as lower-casing the whole name first.
  constexpr std::string_view kReadme = "readme";
  // Keeps `name[i]` below in range; a shorter name such as "READ" cannot match anyway.
  if (name.size() < kReadme.size())
    return false;
  for (std::size_t i = 0; i < kReadme.size(); ++i) {
    char c = name[i];
    // Bytes outside A to Z pass unchanged, including those of non-ASCII characters, whichever sign
    // `char` has. They then fail the comparison.
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != kReadme[i])
      return false;
  }
  return true;
}

// `path` with the text after the last "." of its last component replaced by `extension`.
std::string with_extension(std::string_view path, std::string_view extension) {
  std::size_t name_start = path.rfind('/');
  // Without a slash the whole path is the name. With one, the name begins just after it: 7 for
  // "/dir.d/main".
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  std::size_t dot = path.rfind('.');
  // A dot in a directory name must not be taken for the extension's. In "/dir.d/main" the last dot
  // is at 4, before the name at 7, so nothing is cut and the new extension is added at the end.
  if (dot == std::string_view::npos || dot < name_start)
    dot = path.size();
  // Only the last extension goes: "src/app.min.js" with "ts" becomes "src/app.min.ts". A dot that
  // begins the name counts too, so ".log" with "tex" becomes ".tex".
  std::string out(path.substr(0, dot));
  out += '.';
  out += extension;
  return out;
}

// Looks for a possible source of `file` among the entries of its own directory, by building each
// candidate path and asking the listing for it.
bool has_source_beside(const fs::FileEntry& file, std::string_view extension) {
  // A file that comes without its directory's listing has no neighbours to consult, so the answer
  // is false even if a source exists on disk.
  const auto& listing = file.parent_dir();
  if (!listing)
    return false;
  // An extension that is not in `kSourcePairs` gives an empty span, so the loop body does not run
  // and no path is built.
  for (auto source : source_extensions(extension)) {
    // The file's path and the listing's entries are joined from the same directory path the
    // same way, so equal components mean equal bytes here.
    if (listing->contains(with_extension(file.path(), source)))
      return true;
  }
  return false;
}

}  // namespace

// Related classes share a colour and differ in weight: purple for images and bold purple for
// videos, cyan for music and bold cyan for lossless music, green for documents and bold green for
// crypto. A change to one of a pair should keep it distinct from the other.
TextStyle file_type_class_style(FileTypeClass type_class) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a class added without a style.
  switch (type_class) {
    case FileTypeClass::Image:
      return {.foreground = ColourKind::Purple};
    case FileTypeClass::Video:
      return {.foreground = ColourKind::Purple, .bold = true};
    case FileTypeClass::Music:
      return {.foreground = ColourKind::Cyan};
    case FileTypeClass::LosslessMusic:
      return {.foreground = ColourKind::Cyan, .bold = true};
    case FileTypeClass::Crypto:
      return {.foreground = ColourKind::Green, .bold = true};
    case FileTypeClass::Document:
      return {.foreground = ColourKind::Green};
    case FileTypeClass::Compressed:
      return {.foreground = ColourKind::Red};
    case FileTypeClass::Temporary:
      return {.foreground = ColourKind::White};
    case FileTypeClass::Compiled:
      return {.foreground = ColourKind::Yellow};
    case FileTypeClass::Build:
      // Bold and underline set build files apart from compiled ones, which are plain yellow.
      return {.foreground = ColourKind::Yellow, .bold = true, .underline = true};
  }
  // Reached only by a value that matches no case; it gives a style without colours or flags.
  return {};
}

// The first rule that matches decides, so the order is part of the result: the "readme" prefix,
// the full name, the extension, and last the marks of backup files. The extension is passed in
// separately and is not checked against `name`.
std::optional<FileTypeClass> class_from_name(std::string_view name,
                                             std::optional<std::string_view> extension) {
  // Being first, this makes "README.pdf" a build file, although "pdf" alone would make it a
  // document.
  if (starts_with_readme_ignoring_case(name))
    return FileTypeClass::Build;
  // Full names match exactly, case included: "Dockerfile" is found and "dockerfile" is not,
  // whereas "Makefile" and "makefile" each have an entry. "package.json" is recognised only here,
  // since "json" is not in the extension table.
  if (auto found = text::indexed_table_lookup<kNameClasses>(name))
    return found;
  // No extension skips the table, and an unknown one falls through to the test below: with "pdf~"
  // as its extension, "notes.pdf~" is still found to be temporary.
  if (extension) {
    if (auto found = text::indexed_table_lookup<kExtensionClasses>(*extension))
      return found;
  }
  // Matches "main.c~" and "#main.c#". Both ends are needed for "#", so "#notes" does not match,
  // but a name that is just "#" does, its one character being both ends. An empty name matches
  // neither test.
  if (name.ends_with('~') || (name.starts_with('#') && name.ends_with('#')))
    return FileTypeClass::Temporary;
  return std::nullopt;
}

// An unknown extension gives an empty span instead of an absent value, so callers can loop over
// the result directly. The span points into the constant arrays above and stays valid for the
// whole run.
std::span<const std::string_view> source_extensions(std::string_view extension) {
  return text::indexed_table_lookup<kSourcePairs>(extension).value_or(
      std::span<const std::string_view>{});
}

// Combines the rules on the name with the search for a source in the same directory, and turns the
// resulting class into a style.
std::optional<TextStyle> file_type_style(const fs::FileEntry& file) {
  // Bound to a name because `extension` below only views these bytes; they have to outlive both
  // uses of it.
  const auto& ext = file.ext();
  std::optional<std::string_view> extension;
  if (ext)
    extension = *ext;
  // The name rules go first, so "webpack.config.js" remains a build file even with
  // "webpack.config.ts" beside it.
  if (auto type_class = class_from_name(file.name(), extension))
    return file_type_class_style(*type_class);
  // Reached only when the name rules found nothing: "main.js" gets the compiled style if "main.ts"
  // is in the listing. The same file can thus be styled differently depending on its neighbours.
  if (extension && has_source_beside(file, *extension))
    return file_type_class_style(FileTypeClass::Compiled);
  // Absent, not an empty style: the caller can tell "no known type" from a type whose style is
  // plain.
  return std::nullopt;
}

}  // namespace kiv::theme
