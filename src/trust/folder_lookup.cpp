#include "trust/folder_lookup.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include <dirent.h>
#include <sys/stat.h>

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "trust/openssl_compat.h"
#endif

#include "trust/bundle_index.h"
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

// The folders of one store. OpenSSL's own folder lookup reads them, into a store of their own,
// and what it read is then moved into the connection's store behind the bundle's certificates
// of the same subjects: the order of the store's contents is the order they would have had with
// the whole bundle loaded before any folder was read, whichever subjects a folder's files hold.
struct Folders {
  std::vector<std::string> paths;
  BundleIndex* bundle = nullptr;  // the bundle before the folders, or null
  X509_STORE* read = nullptr;     // what OpenSSL's folder lookup has read so far
  X509_LOOKUP* byDir = nullptr;
  std::unordered_set<const void*> moved;  // the objects of `read` already in the real store
  ~Folders() { X509_STORE_free(read); }
};

// Whether OpenSSL's lookup, reading the entries of this hash, would reach one it cannot read to
// an end: a FIFO (opening it waits for a writer), a device, a file above the bundle bound. It
// reads "<hash>.0", ".1", ... for as long as they exist.
bool reachesEndlessEntry(const Folders& folders, unsigned long hash) {
  for (const std::string& folder : folders.paths) {
    for (int n = 0;; ++n) {
      char file[32];
      std::snprintf(file, sizeof(file), "/%08lx.%d", hash, n);
      struct stat st {};
      if (stat((folder + file).c_str(), &st) != 0) break;
      if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return true;
      if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > maxTrustFileBytes) {
        return true;
      }
    }
  }
  return false;
}

// Moves what the folders gave since the last time into the real store, each certificate after
// the bundle's of its subject.
void moveRead(Folders& folders, X509_STORE* store) {
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(folders.read);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
    if (!folders.moved.insert(object).second) continue;
    if (X509* x = X509_OBJECT_get0_X509(object)) {
      if (folders.bundle != nullptr) folders.bundle->addSubject(store, X509_get_subject_name(x));
      X509_STORE_add_cert(store, x);
    } else if (X509_CRL* crl = X509_OBJECT_get0_X509_CRL(object)) {
      X509_STORE_add_crl(store, crl);
    }
  }
}

int lookupInFolders(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, LookupName name,
                    X509_OBJECT* result) {
  if (type != X509_LU_X509 || name == nullptr) return 0;
  auto* folders = static_cast<Folders*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (folders == nullptr || store == nullptr) return 0;
  if (reachesEndlessEntry(*folders, subjectHash(name))) return 0;
  ERR_set_mark();
  X509_OBJECT* found = X509_OBJECT_new();
  if (found != nullptr) {
    // A lookup hands over what its store holds without a reference of its own: take one for
    // the object's free to drop.
    if (X509_LOOKUP_by_subject(folders->byDir, X509_LU_X509, const_cast<X509_NAME*>(name), found) ==
        1) {
      if (X509* x = X509_OBJECT_get0_X509(found)) X509_up_ref(x);
    }
    X509_OBJECT_free(found);
  }
  try {
    moveRead(*folders, store);
  } catch (...) {
    // Out of memory: what was not moved is not trusted.
  }
  ERR_pop_to_mark();
  // What the store now holds for the name, handed over as an object the store owns.
  X509* held = nullptr;
  X509_STORE_lock(store);
  X509_OBJECT* hit = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509,
                                                     const_cast<X509_NAME*>(name));
  if (hit != nullptr) held = X509_OBJECT_get0_X509(hit);
  X509_STORE_unlock(store);
  if (held == nullptr) return 0;
  if (X509_OBJECT_set1_X509(result, held) != 1) return 0;
  X509_free(held);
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

base::MaybeError attachFolders(void* storePtr, const std::vector<std::string>& paths,
                               BundleIndex* bundle) {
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
    folders = std::make_unique<Folders>();
    folders->paths = std::vector<std::string>(paths);
  } catch (const std::bad_alloc&) {
    return base::Error("out of memory");
  }
  folders->bundle = bundle;
  folders->read = X509_STORE_new();
  folders->byDir = folders->read != nullptr
                       ? X509_STORE_add_lookup(folders->read, X509_LOOKUP_hash_dir())
                       : nullptr;
  if (folders->byDir == nullptr) return base::Error("cannot add a lookup to the store");
  for (const std::string& path : paths) {
    if (X509_LOOKUP_add_dir(folders->byDir, path.c_str(), X509_FILETYPE_PEM) != 1) {
      ERR_clear_error();
      return base::Error("cannot add the folder " + path + " to the store");
    }
  }
  X509_LOOKUP_set_method_data(lookup, folders.release());
  return std::nullopt;
}

#else

base::MaybeError attachFolders(void*, const std::vector<std::string>& paths, BundleIndex*) {
  if (paths.empty()) return std::nullopt;
  return base::Error("this build cannot read certificate folders");
}

#endif

}  // namespace tollcaller::trust
