#include "trust/folder_lookup.h"

#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "trust/openssl_compat.h"
#endif

#include "trust/regular_file.h"

namespace tollcaller::trust {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool holdsHashedEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool hashed = false;
  while (const dirent* entry = readdir(dir)) {
    if (isHashName(entry->d_name)) {
      hashed = true;
      break;
    }
  }
  closedir(dir);
  return hashed;
}

bool isHashName(const char* name) noexcept {
  size_t i = 0;
  for (; i < 8; ++i) {
    if (!isHex(name[i])) return false;
  }
  if (name[i++] != '.' || name[i] == '\0') return false;
  for (; name[i] != '\0'; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

#if TOLLCALLER_HAVE_OPENSSL
namespace {

struct Folders {
  std::vector<std::string> paths;
  // Per folder and subject hash, the next entry number not yet read into the store; OpenSSL's
  // folder lookup keeps the same, so a name asked for again reads nothing twice.
  std::map<std::pair<size_t, unsigned long>, int> nextEntry;
};

// Reads one entry's certificates into the store as OpenSSL's per-file loading does; false when
// that loading fails, which ends the search of this folder for the name, as there.
bool loadEntry(X509_STORE* store, const std::string& path) {
  base::Result<std::string> text = readRegularFile(path);
  if (!text.ok()) return false;
  BIO* bio = fileBioOver(text.value);
  if (bio == nullptr) return false;
  int count = 0;
  bool ok = true;
  for (;;) {
    X509* x = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, const_cast<char*>(""));
    if (x == nullptr) {
      ok = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE && count > 0;
      break;
    }
    const int added = X509_STORE_add_cert(store, x);
    X509_free(x);
    if (added != 1) {
      ok = false;
      break;
    }
    ++count;
  }
  BIO_free(bio);
  return ok;
}

int lookupInFolders(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, LookupName name,
                    X509_OBJECT* result) {
  if (type != X509_LU_X509 || name == nullptr) return 0;
  auto* folders = static_cast<Folders*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (folders == nullptr || store == nullptr) return 0;
  ERR_set_mark();
  const unsigned long hash = subjectHash(name);
  for (size_t f = 0; f < folders->paths.size(); ++f) {
    int& next = folders->nextEntry[{f, hash}];
    for (;; ++next) {
      char file[32];
      std::snprintf(file, sizeof(file), "/%08lx.%d", hash, next);
      const std::string path = folders->paths[f] + file;
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) break;  // the numbers run without a gap
      const PathKind kind = kindOf(path);
      if (kind != PathKind::regularFile) continue;  // a dangling link, a FIFO, a device
      if (!loadEntry(store, path)) break;
    }
  }
  ERR_pop_to_mark();
  // What the store now holds for the name, handed over as an object the store owns.
  X509* found = nullptr;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  X509_STORE_lock(store);
  X509_OBJECT* hit =
      X509_OBJECT_retrieve_by_subject(objects, X509_LU_X509, const_cast<X509_NAME*>(name));
  if (hit != nullptr) found = X509_OBJECT_get0_X509(hit);
  X509_STORE_unlock(store);
  if (found == nullptr) return 0;
  if (X509_OBJECT_set1_X509(result, found) != 1) return 0;
  X509_free(found);
  return 1;
}

void freeFolders(X509_LOOKUP* lookup) {
  delete static_cast<Folders*>(X509_LOOKUP_get_method_data(lookup));
}

X509_LOOKUP_METHOD* folderMethod() {
  static X509_LOOKUP_METHOD* method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("tollcaller hashed folders");
    if (m != nullptr) {
      X509_LOOKUP_meth_set_get_by_subject(m, lookupInFolders);
      X509_LOOKUP_meth_set_free(m, freeFolders);
    }
    return m;
  }();
  return method;
}

}  // namespace

base::MaybeError attachFolders(void* storePtr, const std::vector<std::string>& paths) {
  auto* store = static_cast<X509_STORE*>(storePtr);
  if (paths.empty()) return std::nullopt;
  if (store == nullptr) return base::Error("no certificate store");
  X509_LOOKUP_METHOD* method = folderMethod();
  X509_LOOKUP* lookup = method != nullptr ? X509_STORE_add_lookup(store, method) : nullptr;
  if (lookup == nullptr) return base::Error("cannot add a lookup to the store");
  // A store libcurl shares between connections has the lookup already.
  if (X509_LOOKUP_get_method_data(lookup) != nullptr) return std::nullopt;
  // Built from the paths rather than assigned them: g++ 14 at -O3 on arm64 takes the
  // destruction of an empty vector's elements in an assignment for a null dereference.
  std::unique_ptr<Folders> folders;
  try {
    folders = std::make_unique<Folders>(Folders{paths, {}});
  } catch (const std::bad_alloc&) {
    return base::Error("out of memory");
  }
  X509_LOOKUP_set_method_data(lookup, folders.release());
  return std::nullopt;
}

#else

base::MaybeError attachFolders(void*, const std::vector<std::string>& paths) {
  if (paths.empty()) return std::nullopt;
  return base::Error("this build cannot read certificate folders");
}

#endif

}  // namespace tollcaller::trust
