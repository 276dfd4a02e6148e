// Preloaded into the program by a test: refuses to start any thread with a stack of 8 MiB or
// more, as a system out of address space would.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    size_t stack = 0;
    if (attr != NULL && pthread_attr_getstacksize(attr, &stack) == 0 && stack >= 8u * 1024u * 1024u) {
        return EAGAIN;
    }
    int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = dlsym(RTLD_NEXT, "pthread_create");
    return real(thread, attr, start, arg);
}
