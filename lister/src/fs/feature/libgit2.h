// libgit2, loaded when a listing first asks a git question. Linked in, it and the TLS, SSH
// and Kerberos libraries it needs (a dozen) would be mapped and started by every run: a few
// milliseconds and megabytes that most listings, which ask git nothing, would pay for.
#pragma once

#include <git2.h>
#include <git2/sys/repository.h>

#include <string>

namespace kiv::fs::feature {

// Every libgit2 function kiv calls.
#define KIV_LIBGIT2_FUNCTIONS(X)    \
  X(git_config_free)                \
  X(git_config_get_bool)            \
  X(git_error_clear)                \
  X(git_error_last)                 \
  X(git_index_entrycount)           \
  X(git_index_free)                 \
  X(git_index_get_byindex)          \
  X(git_libgit2_init)               \
  X(git_libgit2_opts)               \
  X(git_object_free)                \
  X(git_reference_free)             \
  X(git_reference_peel)             \
  X(git_reference_shorthand)        \
  X(git_repository_config_snapshot) \
  X(git_repository_free)            \
  X(git_repository_head)            \
  X(git_repository_index)           \
  X(git_repository_open)            \
  X(git_repository_open_ext)        \
  X(git_repository_path)            \
  X(git_repository_set_index)       \
  X(git_repository_set_workdir)     \
  X(git_repository_workdir)         \
  X(git_status_byindex)             \
  X(git_status_list_entrycount)     \
  X(git_status_list_free)           \
  X(git_status_list_new)            \
  X(git_tree_entry_byindex)         \
  X(git_tree_entry_name)            \
  X(git_tree_entrycount)

struct Libgit2 {
#define KIV_LIBGIT2_MEMBER(name) decltype(&::name) name = nullptr;
  KIV_LIBGIT2_FUNCTIONS(KIV_LIBGIT2_MEMBER)
#undef KIV_LIBGIT2_MEMBER
};

/// The functions of libgit2, loaded on the first call (later callers wait for it) and kept
/// to the end of the process; null when the library or one of them cannot be found, with
/// the reason in `error`.
const Libgit2* load_libgit2(std::string& error);

}  // namespace kiv::fs::feature
