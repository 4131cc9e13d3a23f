// The version and the commit a binary was built from, where `strings` and
// `readelf -p .tollcaller.version` find them: the usage text is fixed, so the binary tells them
// this way. No code refers to it; "used" keeps it in the binary all the same.
#ifndef TOLLCALLER_VERSION
#error "TOLLCALLER_VERSION is set by the build"
#endif
#ifndef TOLLCALLER_COMMIT
#error "TOLLCALLER_COMMIT is set by the build"
#endif

namespace {

[[gnu::used, gnu::section(".tollcaller.version")]] const char buildNote[] =
    "tollcaller " TOLLCALLER_VERSION " commit " TOLLCALLER_COMMIT;

}  // namespace
