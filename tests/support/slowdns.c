/* Preloaded into a program under test: a name server that does not answer,
 * for names under ".invalid" only (everything else is looked up as usual).
 * Such a look-up touches the file named by VELMORA_SLOWDNS_MARK, so the test
 * knows it is under way, then waits two minutes and finds nothing, as the
 * C library does when its name server has gone with the network. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*getaddrinfo_fn)(const char *, const char *, const struct addrinfo *, struct addrinfo **);

static int hangs(const char *node)
{
    static const char suffix[] = ".invalid";
    const size_t length = node ? strlen(node) : 0;
    return length >= sizeof suffix - 1 && strcmp(node + length - (sizeof suffix - 1), suffix) == 0;
}

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res)
{
    if (hangs(node)) {
        const char *mark = getenv("VELMORA_SLOWDNS_MARK");
        if (mark) {
            const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0)
                close(fd);
        }
        sleep(120);
        return EAI_NONAME;
    }
    static getaddrinfo_fn real = NULL;
    if (!real) {
        /* Copied, not cast: ISO C has no conversion from an object pointer
           to a function pointer. */
        void *symbol = dlsym(RTLD_NEXT, "getaddrinfo");
        memcpy(&real, &symbol, sizeof real);
    }
    return real ? real(node, service, hints, res) : EAI_SYSTEM;
}
