/* Links the HTTP library and does nothing: its start-up time is what loading the shared
   libraries costs, the floor under any run of a client built on them. */
#include <curl/curl.h>

int main(void) {
  /* One reference so that the library is really needed, never called. */
  volatile void* keep = (void*)&curl_easy_init;
  (void)keep;
  return 0;
}
