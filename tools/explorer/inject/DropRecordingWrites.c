// Preloaded beside a program (LD_PRELOAD): every n-th fwrite to a file whose name ends in ".dat"
// (n from ZELK_DROP_DAT_WRITES, default 1) reports success and writes nothing, as a disk that loses
// writes would. The explorer's tests use it to show that its nothing-lost check trips.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef size_t (*FwriteFunction)(const void*, size_t, size_t, FILE*);

static int IsRecording(FILE* stream) {
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < 4) {
        return 0;
    }
    target[length] = '\0';
    return strcmp(target + length - 4, ".dat") == 0;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    static FwriteFunction real = NULL;
    static unsigned long calls = 0;
    if (real == NULL) {
        real = (FwriteFunction)dlsym(RTLD_NEXT, "fwrite");
    }
    if (IsRecording(stream)) {
        const char* every = getenv("ZELK_DROP_DAT_WRITES");
        const unsigned long n = every != NULL && atol(every) > 0 ? (unsigned long)atol(every) : 1;
        if (__atomic_add_fetch(&calls, 1, __ATOMIC_RELAXED) % n == 0) {
            return count;
        }
    }
    return real(data, size, count, stream);
}
