// Loading libgit2 by the name the dynamic linker knows it by (found when kiv is configured).
#include "fs/feature/libgit2.h"

#include <dlfcn.h>

#include <bit>

namespace kiv::fs::feature {

namespace {

struct Loaded {
  Libgit2 functions;
  std::string error;  // empty once everything is found
};

Loaded load() {
  Loaded loaded;
  // Never closed: worker threads may still be in libgit2 while the process exits.
  void* library = ::dlopen(KIV_LIBGIT2_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = ::dlerror();
    loaded.error = reason ? reason : "cannot load " KIV_LIBGIT2_SONAME;
    return loaded;
  }
#define KIV_LIBGIT2_RESOLVE(name)                                     \
  if (void* symbol = ::dlsym(library, #name))                         \
    loaded.functions.name = std::bit_cast<decltype(&::name)>(symbol); \
  else {                                                              \
    loaded.error = KIV_LIBGIT2_SONAME " has no " #name;               \
    return loaded;                                                    \
  }
  KIV_LIBGIT2_FUNCTIONS(KIV_LIBGIT2_RESOLVE)
#undef KIV_LIBGIT2_RESOLVE
  return loaded;
}

}  // namespace

const Libgit2* load_libgit2(std::string& error) {
  static const Loaded loaded = load();
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace kiv::fs::feature
