// Loaded into the real program with LD_PRELOAD by bench/web/start-fetches.sh: writes every
// address the program's asset scheme is asked for to stderr, one "scheme-request <uri>" line
// each, so the benchmark sees what the engine fetched and how often, under the program's own
// cache settings.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

const char* webkit_uri_scheme_request_get_uri(WebKitURISchemeRequest* request) {
    static const char* (*real)(WebKitURISchemeRequest*) = NULL;
    if (!real) real = (const char* (*)(WebKitURISchemeRequest*))dlsym(RTLD_NEXT, "webkit_uri_scheme_request_get_uri");
    const char* uri = real(request);
    fprintf(stderr, "scheme-request %s\n", uri ? uri : "(none)");
    return uri;
}
