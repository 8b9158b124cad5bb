/* A fault at a chosen system call on a chosen file, for tests of what the program does when
 * the disk fails it, preloaded into the program under test (LD_PRELOAD).
 *
 *   RELAYON_FAULT_CALLS  comma-separated calls to fail: fdatasync, fsync, syncfs,
 *                        sync_file_range (only a call that waits for the write-back), write
 *                        (write and writev alike), pwrite64, ftruncate
 *   RELAYON_FAULT_PATH   a shell pattern (fnmatch) that the path of the call's descriptor
 *                        must match, e.g. "*\/requests" or "*.journal"
 *   RELAYON_FAULT_TIMES  how many matching calls fail (default 1); the ones after run
 *   RELAYON_FAULT_ERRNO  the error they fail with (default EIO); 0: they are made after all
 *                        (with RELAYON_FAULT_DELAY_MS, a slow call instead of a failing one)
 *   RELAYON_FAULT_DELAY_MS  a matching call first waits this long (a slow disk), then fails
 *                        or is made as RELAYON_FAULT_ERRNO says
 *   RELAYON_FAULT_EXIT   when set, the process ends at once (_exit with this status) at the
 *                        matching call instead, as a kill would end it there
 *   RELAYON_FAULT_LOG    a file that gets one line for each call made to fail
 *   RELAYON_FAULT_GENERATION  changed to count the same settings afresh
 *
 * The path of a descriptor is what /proc/self/fd names: a file's, or a directory's for a
 * descriptor opened on a directory (O_DIRECTORY). So the pattern "*\/results" matches the flush
 * of the result directory itself, not the flushes of the files in it.
 *
 * The variables are read at every call, so a test in the same process can set them just
 * before the step it means to fail. A failed call is not made: a system-call trace does not
 * show it.
 *
 * A hung event loop, too:
 *
 *   RELAYON_FAULT_HOLD   a file: while it exists, every poll or ppoll of the process's main
 *                        thread (its application thread; no other thread is held) waits
 *                        before it is made, as a loop stuck in a unit of work would; the log
 *                        gets "hold poll" when such a wait begins and "release poll" when it
 *                        ends */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static char g_settings[4096]; /* the settings the count below belongs to */
static long g_failed;

static int listed(const char *calls, const char *call)
{
    const size_t n = strlen(call);
    for (const char *p = calls; (p = strstr(p, call)) != NULL; p += n)
        if ((p == calls || p[-1] == ',') && (p[n] == '\0' || p[n] == ','))
            return 1;
    return 0;
}

/* 0: make the call; otherwise the call fails (errno set) and -1 is returned. */
static int fault(const char *call, int fd)
{
    const char *calls = getenv("RELAYON_FAULT_CALLS");
    const char *pattern = getenv("RELAYON_FAULT_PATH");
    if (!calls || !pattern || !listed(calls, call))
        return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = readlink(link, path, sizeof path - 1);
    if (len <= 0)
        return 0;
    path[len] = '\0';
    if (fnmatch(pattern, path, 0) != 0)
        return 0;

    const char *times = getenv("RELAYON_FAULT_TIMES");
    const char *generation = getenv("RELAYON_FAULT_GENERATION");
    const long limit = times ? atol(times) : 1;
    char settings[sizeof g_settings];
    snprintf(settings, sizeof settings, "%s|%s|%ld|%s", calls, pattern, limit, generation ? generation : "");
    pthread_mutex_lock(&g_lock);
    if (strcmp(settings, g_settings) != 0) { /* new settings: counted afresh */
        strcpy(g_settings, settings);
        g_failed = 0;
    }
    const int fail = g_failed < limit;
    if (fail)
        ++g_failed;
    pthread_mutex_unlock(&g_lock);
    if (!fail)
        return 0;

    const char *log = getenv("RELAYON_FAULT_LOG");
    if (log) {
        FILE *f = fopen(log, "a");
        if (f) {
            fprintf(f, "%s %s\n", call, path);
            fclose(f);
        }
    }
    const char *exitStatus = getenv("RELAYON_FAULT_EXIT");
    if (exitStatus)
        _exit(atoi(exitStatus));
    const char *delay = getenv("RELAYON_FAULT_DELAY_MS");
    if (delay && atol(delay) > 0) {
        struct timespec wait = {atol(delay) / 1000, (atol(delay) % 1000) * 1000000L};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
    const char *error = getenv("RELAYON_FAULT_ERRNO");
    const int code = error ? atoi(error) : EIO;
    if (code == 0)
        return 0; /* only held: the call is made */
    errno = code;
    return -1;
}

/* The function the call goes to when it is not failed, looked up once. */
#define NEXT(name)                                                                                 \
    ({                                                                                             \
        static __typeof__(&name) next_;                                                            \
        if (!next_)                                                                                \
            next_ = (__typeof__(&name))dlsym(RTLD_NEXT, #name);                                    \
        next_;                                                                                     \
    })

int fdatasync(int fd)
{
    return fault("fdatasync", fd) ? -1 : NEXT(fdatasync)(fd);
}

int fsync(int fd)
{
    return fault("fsync", fd) ? -1 : NEXT(fsync)(fd);
}

int syncfs(int fd)
{
    return fault("syncfs", fd) ? -1 : NEXT(syncfs)(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags)
{
    if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) && fault("sync_file_range", fd))
        return -1;
    return NEXT(sync_file_range)(fd, offset, nbytes, flags);
}

ssize_t write(int fd, const void *buf, size_t count)
{
    return fault("write", fd) ? -1 : NEXT(write)(fd, buf, count);
}

ssize_t writev(int fd, const struct iovec *iov, int count)
{
    return fault("write", fd) ? -1 : NEXT(writev)(fd, iov, count);
}

ssize_t pwrite64(int fd, const void *buf, size_t count, off64_t offset)
{
    return fault("pwrite64", fd) ? -1 : NEXT(pwrite64)(fd, buf, count, offset);
}

int ftruncate(int fd, off_t length)
{
    return fault("ftruncate", fd) ? -1 : NEXT(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    return fault("ftruncate", fd) ? -1 : NEXT(ftruncate64)(fd, length);
}

ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset)
{
    return fault("pwrite64", fd) ? -1 : NEXT(pwrite)(fd, buf, count, offset);
}

static void logLine(const char *line)
{
    const char *log = getenv("RELAYON_FAULT_LOG");
    FILE *f = log ? fopen(log, "a") : NULL;
    if (f) {
        fprintf(f, "%s\n", line);
        fclose(f);
    }
}

/* The main thread waits while the hold file exists. */
static void hold(void)
{
    const char *file = getenv("RELAYON_FAULT_HOLD");
    if (!file || syscall(SYS_gettid) != getpid() || access(file, F_OK) != 0)
        return;
    logLine("hold poll");
    const struct timespec pause = {0, 10 * 1000 * 1000};
    while (access(file, F_OK) == 0)
        nanosleep(&pause, NULL);
    logLine("release poll");
}

int poll(struct pollfd *fds, nfds_t count, int timeout)
{
    hold();
    return NEXT(poll)(fds, count, timeout);
}

int ppoll(struct pollfd *fds, nfds_t count, const struct timespec *timeout, const sigset_t *mask)
{
    hold();
    return NEXT(ppoll)(fds, count, timeout, mask);
}
