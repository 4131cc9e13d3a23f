// Trust's order of sources against OpenSSL's own setup of the same files, as the system's tools
// make it: an X509_STORE with the bundle loaded whole, then OpenSSL's folder lookup over the
// folders. For any layout of a bundle and hashed folders, both give the same verdict on every
// chain of a fixed set.
//
// The input is '|'-separated: the bundle's text first (empty: no bundle), then the folders'
// entries, "/" starting another folder and "<A or I><0-3>:<content>" naming the entry of that
// subject's hash and number; a content of "~dangling", "~loop" or "~dir" makes that odd kind of
// entry, any other is file text. Texts use the tokens of trust_pki.h (@A@, @A-REJECT@, ...).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/ssl.h>

#include "property.h"
#include "trust/trust.h"
#include "trust_pki.h"

namespace {

using namespace tollcaller;

const testing::Pki& pki() {
  static const testing::Pki* made = new testing::Pki();  // kept to the end of the process
  return *made;
}

// A folder of its own for every run, emptied after it.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/tc-fuzz-order-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made != nullptr ? made : "";
  }
  ~Scratch() {
    if (path.empty()) return;
    const std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  std::string path;
};

void write(const std::string& path, std::string_view content) {
  if (content == "~dangling") {
    if (symlink("/nonexistent/ca.pem", path.c_str()) != 0) return;
  } else if (content == "~loop") {
    if (symlink(path.c_str(), path.c_str()) != 0) return;
  } else if (content == "~dir") {
    mkdir(path.c_str(), 0755);
  } else {
    std::ofstream(path, std::ios::binary) << pki().expand(std::string(content));
  }
}

std::vector<int> reference(const std::string& bundle, const std::vector<std::string>& folders) {
  X509_STORE* store = X509_STORE_new();
  bool loaded = true;
  if (!bundle.empty()) {
    X509_LOOKUP* file = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    loaded = X509_load_cert_crl_file(file, bundle.c_str(), X509_FILETYPE_PEM) > 0;
  }
  if (!folders.empty()) {
    X509_LOOKUP* byDir = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    for (const std::string& f : folders) X509_LOOKUP_add_dir(byDir, f.c_str(), X509_FILETYPE_PEM);
  }
  ERR_clear_error();
  std::vector<int> out;
  for (const auto& chain : pki().chains()) {
    out.push_back(loaded ? testing::verdict(store, chain) : testing::bundleRefused);
  }
  X509_STORE_free(store);
  return out;
}

std::vector<int> ours(const std::string& bundle, const std::vector<std::string>& folders) {
  trust::ProcessTrust trust(base::Result<trust::Sources>{{bundle, folders, bundle}, std::nullopt});
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  const bool attached = !trust.attach(ctx);
  std::vector<int> out;
  for (const auto& chain : pki().chains()) {
    out.push_back(attached ? testing::verdict(SSL_CTX_get_cert_store(ctx), chain)
                           : testing::bundleRefused);
  }
  SSL_CTX_free(ctx);
  return out;
}

std::string shown(const std::vector<int>& verdicts) {
  std::string out;
  for (int v : verdicts) out += std::to_string(v) + " ";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;
  const std::string_view input = fuzz::inputText(data, size);
  Scratch dir;
  if (dir.path.empty()) return 0;
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t bar = input.find('|', start);
    parts.push_back(input.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  std::string bundle;
  if (!parts[0].empty()) {
    bundle = dir.path + "/bundle.pem";
    write(bundle, parts[0]);
  }
  std::vector<std::string> folders;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (folders.empty() || part == "/") {
      if (folders.size() == 4) return 0;
      folders.push_back(dir.path + "/f" + std::to_string(folders.size()));
      mkdir(folders.back().c_str(), 0755);
      if (part == "/") continue;
    }
    if (part.size() < 3 || (part[0] != 'A' && part[0] != 'I') || part[1] < '0' || part[1] > '3' ||
        part[2] != ':') {
      continue;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "/%08lx.%c",
                  X509_subject_name_hash(part[0] == 'A' ? pki().rootA : pki().inter), part[1]);
    write(folders.back() + name, part.substr(3));
  }
  const std::vector<int> want = reference(bundle, folders);
  const std::vector<int> got = ours(bundle, folders);
  // How a bundle whole loading refuses is read is the other target's matter
  // (bundle_index_fuzz.cpp).
  if (want[0] == testing::bundleRefused) return 0;
  if (got != want) {
    fuzz::broken("the order of trust's sources is the system tools'",
                 "ours " + shown(got) + "OpenSSL " + shown(want) + "input " + std::string(input));
  }
  return 0;
}
