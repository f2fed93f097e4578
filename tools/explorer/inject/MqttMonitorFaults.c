// Preloaded into zelk-radar monitor (LD_PRELOAD) by the explorer's MQTT driver, to show that its
// invariants trip. ZELK_INJECT_MQTT chooses the fault:
//   drop-states   every publish on a ".../state" topic reports success and sends nothing
//   mute-refusal  a write to standard error that tells of a refused login reports success, unwritten
//   leak-secret   the first write to standard error also carries ZELK_INJECT_SECRET
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct mosquitto;
typedef int (*PublishFunction)(struct mosquitto*, int*, const char*, int, const void*, int, bool);
typedef ssize_t (*WriteFunction)(int, const void*, size_t);

static int Mode(const char* name) {
    const char* mode = getenv("ZELK_INJECT_MQTT");
    return mode != NULL && strcmp(mode, name) == 0;
}

int mosquitto_publish(struct mosquitto* client, int* mid, const char* topic, int length, const void* payload, int qos,
                      bool retain) {
    static PublishFunction real = NULL;
    if (real == NULL) {
        real = (PublishFunction)dlsym(RTLD_NEXT, "mosquitto_publish");
    }
    const size_t n = strlen(topic);
    if (Mode("drop-states") && n >= 6 && strcmp(topic + n - 6, "/state") == 0) {
        return 0; // MOSQ_ERR_SUCCESS
    }
    return real(client, mid, topic, length, payload, qos, retain);
}

ssize_t write(int fd, const void* data, size_t size) {
    static WriteFunction real = NULL;
    static int leaked = 0;
    if (real == NULL) {
        real = (WriteFunction)dlsym(RTLD_NEXT, "write");
    }
    if (fd == 2 && Mode("mute-refusal") && memmem(data, size, "login refused", 13) != NULL) {
        return (ssize_t)size;
    }
    if (fd == 2 && Mode("leak-secret") && !__atomic_exchange_n(&leaked, 1, __ATOMIC_RELAXED)) {
        const char* secret = getenv("ZELK_INJECT_SECRET");
        if (secret != NULL) {
            real(2, secret, strlen(secret));
            real(2, "\n", 1);
        }
    }
    return real(fd, data, size);
}
