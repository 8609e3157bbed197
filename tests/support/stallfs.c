/* A FUSE file system whose look-ups stall, standing in for an unreachable
 * network share in the tests and benchmarks; or one whose fsync() fails.
 *
 *   velmora_stallfs <mount point> <stall ms> [--gvfs] [--end-with-input] [fuse options]
 *   velmora_stallfs <mount point> failing-fsync <folder> [--end-with-input] [fuse options]
 *   velmora_stallfs <mount point> held-fsync <folder> <gate> [--end-with-input] [fuse options]
 *
 * With failing-fsync, the file system shows <folder> as it is, files can be
 * made, written, renamed and removed, but every fsync() fails with EIO, as a
 * disk that fails while it writes back (or an NFS server that is full) says
 * so only there.
 *
 * With held-fsync, the same view of <folder>, but an fsync() waits while the
 * file <gate> (a path outside the mount) exists, then is made: a disk that
 * stops answering in the middle of a write (an NFS server's hiccup) and
 * comes back once the test removes the gate. When the gate holds a pattern
 * ("velmora-sets.json.??????"), only files whose name matches it wait.
 *
 * "/" and "/ready" answer at once (so a test can see the mount is up). Any
 * other path stalls for <stall ms> (a negative value: until the process
 * ends) on every look-up, then exists: a folder when its name has no dot, a
 * small regular file otherwise. Nothing is cached by the kernel, so every
 * stat() of the caller comes here. Runs in the foreground, multi-threaded,
 * and unmounts itself when it is killed (auto_unmount).
 *
 * With --gvfs the mount looks like GVfs's own (type fuse.gvfsd-fuse) with
 * one share that does not answer: its root lists
 * "smb-share:server=nas,share=dead", whose look-up stalls, as GVfs shows a
 * network share that went away.
 *
 * With --end-with-input the file system ends when its standard input
 * closes: the test that started it has gone, however it ended.
 *
 * Whatever ends it, even SIGKILL, a watcher of its own (a grandchild in a
 * session of its own, outside the caller's process tree) lazily unmounts
 * the mount point once it is gone, so that no dead mount ("Transport
 * endpoint is not connected") stays behind.
 *
 * Like the kernel's SMB client, a stalled look-up ends (EINTR) when its
 * caller is killed: the kernel then sends an interrupt, and without an
 * answer to it the dying caller would wait in the kernel for ever. */
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long stall_ms = 5000;
static const char content[] = "stalled\n";
/* --gvfs: the one folder of the root, a share that does not answer. */
static int gvfs = 0;
static const char gvfs_share[] = "smb-share:server=nas,share=dead";

/* 0 once the stall is over, -EINTR when the caller went away meanwhile. */
static int stall(void)
{
    long left = stall_ms;
    while (stall_ms < 0 || left > 0) {
        if (fuse_interrupted())
            return -EINTR;
        const long step = stall_ms < 0 || left > 20 ? 20 : left;
        struct timespec t = {0, step * 1000000L};
        nanosleep(&t, NULL);
        left -= step;
    }
    return 0;
}

static int is_folder(const char *path)
{
    const char *slash = strrchr(path, '/');
    return strchr(slash ? slash : path, '.') == NULL;
}

static void *stall_init(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
    (void)conn;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->kernel_cache = 0;
    return NULL;
}

static int stall_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    st->st_uid = getuid();
    st->st_gid = getgid();
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, "/ready") == 0) {
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        return 0;
    }
    const int interrupted = stall();
    if (interrupted)
        return interrupted;
    if (is_folder(path)) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    } else {
        st->st_mode = S_IFREG | 0755;
        st->st_nlink = 1;
        st->st_size = sizeof content - 1;
    }
    return 0;
}

static int stall_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *fi,
                         enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0 && stall() != 0)
        return -EINTR;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    if (strcmp(path, "/") == 0) {
        fill(buf, "ready", NULL, 0, 0);
        if (gvfs)
            fill(buf, gvfs_share, NULL, 0, 0);
    }
    return 0;
}

static int stall_open(const char *path, struct fuse_file_info *fi)
{
    if (strcmp(path, "/ready") != 0 && stall() != 0)
        return -EINTR;
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EACCES;
    return 0;
}

static int stall_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    (void)fi;
    if (strcmp(path, "/ready") != 0 && stall() != 0)
        return -EINTR;
    const size_t length = sizeof content - 1;
    if ((size_t)offset >= length)
        return 0;
    if (offset + size > length)
        size = length - (size_t)offset;
    memcpy(buf, content + offset, size);
    return (int)size;
}

static const struct fuse_operations operations = {
    .init = stall_init,
    .getattr = stall_getattr,
    .readdir = stall_readdir,
    .open = stall_open,
    .read = stall_read,
};

/* failing-fsync: the folder below, path by path. */
static const char *mirror_root = NULL;

static int mirrored(const char *path, char *out)
{
    if (snprintf(out, PATH_MAX, "%s%s", mirror_root, path) >= PATH_MAX)
        return -ENAMETOOLONG;
    return 0;
}

#define MIRRORED(name, path)                \
    char name[PATH_MAX];                     \
    do {                                     \
        const int bad = mirrored(path, name); \
        if (bad)                             \
            return bad;                      \
    } while (0)

static void *mirror_init(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
    (void)conn;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->kernel_cache = 0;
    cfg->use_ino = 1;
    return NULL;
}

static int mirror_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    if (fi)
        return fstat((int)fi->fh, st) == 0 ? 0 : -errno;
    MIRRORED(real, path);
    return lstat(real, st) == 0 ? 0 : -errno;
}

static int mirror_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *fi,
                          enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    MIRRORED(real, path);
    DIR *dir = opendir(real);
    if (!dir)
        return -errno;
    for (struct dirent *entry; (entry = readdir(dir)) != NULL;)
        fill(buf, entry->d_name, NULL, 0, 0);
    closedir(dir);
    return 0;
}

static int mirror_open(const char *path, struct fuse_file_info *fi)
{
    MIRRORED(real, path);
    const int fd = open(real, fi->flags & ~O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int mirror_create(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    MIRRORED(real, path);
    const int fd = open(real, fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int mirror_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    (void)path;
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int mirror_write(const char *path, const char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    (void)path;
    const ssize_t n = pwrite((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int mirror_release(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

/* held-fsync: the gate outside the mount; NULL for failing-fsync. */
static const char *hold_gate = NULL;

/* Whether the gate holds `path` back now. */
static int held(const char *path)
{
    FILE *gate = fopen(hold_gate, "r");
    if (!gate)
        return 0;
    char only[PATH_MAX] = "";
    const size_t got = fread(only, 1, sizeof only - 1, gate);
    fclose(gate);
    only[got] = '\0';
    char *end = only + strlen(only);
    while (end > only && (end[-1] == '\n' || end[-1] == ' '))
        *--end = '\0';
    const char *slash = strrchr(path, '/');
    return only[0] == '\0' || fnmatch(only, slash ? slash + 1 : path, 0) == 0;
}

static int mirror_fsync(const char *path, int datasync, struct fuse_file_info *fi)
{
    if (!hold_gate)
        return -EIO;
    while (held(path)) {
        if (fuse_interrupted())
            return -EINTR;
        struct timespec t = {0, 20 * 1000000L};
        nanosleep(&t, NULL);
    }
    const int done = datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh);
    return done == 0 ? 0 : -errno;
}

static int mirror_unlink(const char *path)
{
    MIRRORED(real, path);
    return unlink(real) == 0 ? 0 : -errno;
}

static int mirror_rename(const char *from, const char *to, unsigned int flags)
{
    if (flags)
        return -EINVAL;
    MIRRORED(realFrom, from);
    MIRRORED(realTo, to);
    return rename(realFrom, realTo) == 0 ? 0 : -errno;
}

static int mirror_chmod(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    if (fi)
        return fchmod((int)fi->fh, mode) == 0 ? 0 : -errno;
    MIRRORED(real, path);
    return chmod(real, mode) == 0 ? 0 : -errno;
}

static int mirror_truncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    if (fi)
        return ftruncate((int)fi->fh, size) == 0 ? 0 : -errno;
    MIRRORED(real, path);
    return truncate(real, size) == 0 ? 0 : -errno;
}

static int mirror_utimens(const char *path, const struct timespec tv[2], struct fuse_file_info *fi)
{
    if (fi)
        return futimens((int)fi->fh, tv) == 0 ? 0 : -errno;
    MIRRORED(real, path);
    return utimensat(AT_FDCWD, real, tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static const struct fuse_operations mirror_operations = {
    .init = mirror_init,
    .getattr = mirror_getattr,
    .readdir = mirror_readdir,
    .open = mirror_open,
    .create = mirror_create,
    .read = mirror_read,
    .write = mirror_write,
    .release = mirror_release,
    .fsync = mirror_fsync,
    .unlink = mirror_unlink,
    .rename = mirror_rename,
    .chmod = mirror_chmod,
    .truncate = mirror_truncate,
    .utimens = mirror_utimens,
};

/* Unmounts `mount_point` lazily once this process is gone, however it ends:
 * a grandchild in a session of its own (so a kill of the caller's process
 * tree or group misses it) waits for the end of a pipe only this process
 * holds. */
static int watch_for_end(const char *mount_point)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        close(ends[1]);
        setsid();
        if (fork() != 0)
            _exit(0);
        signal(SIGHUP, SIG_IGN);
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != ends[0])
                close(fd);
        }
        char byte;
        for (;;) {
            const ssize_t got = read(ends[0], &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR))
                break;
        }
        /* The file system is gone: a mount left behind answers nothing. */
        execlp("fusermount3", "fusermount3", "-uz", "-q", mount_point, (char *)NULL);
        _exit(127);
    }
    close(ends[0]);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    waitpid(child, NULL, 0);
    return 0;
}

/* --end-with-input: reads standard input until it closes, then ends the
 * process (the kernel then aborts the connection and releases every caller
 * stalled in it). */
static void *end_with_input(void *unused)
{
    (void)unused;
    char buffer[256];
    for (;;) {
        const ssize_t got = read(0, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
    }
    _exit(0);
    return NULL;
}

int main(int argc, char *argv[])
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s <mount point> <stall ms> [fuse options]\n"
                        "       %s <mount point> failing-fsync <folder> [fuse options]\n"
                        "       %s <mount point> held-fsync <folder> <gate> [fuse options]\n",
                argv[0], argv[0], argv[0]);
        return 2;
    }
    int first_option = 3;
    const struct fuse_operations *chosen = &operations;
    if (strcmp(argv[2], "failing-fsync") == 0) {
        if (argc < 4) {
            fprintf(stderr, "%s: failing-fsync needs the folder to show\n", argv[0]);
            return 2;
        }
        mirror_root = argv[3];
        first_option = 4;
        chosen = &mirror_operations;
    } else if (strcmp(argv[2], "held-fsync") == 0) {
        if (argc < 5) {
            fprintf(stderr, "%s: held-fsync needs the folder to show and the gate\n", argv[0]);
            return 2;
        }
        mirror_root = argv[3];
        hold_gate = argv[4];
        first_option = 5;
        chosen = &mirror_operations;
    } else {
        stall_ms = strtol(argv[2], NULL, 10);
    }
    int with_input = 0;
    while (first_option < argc && strncmp(argv[first_option], "--", 2) == 0 && argv[first_option][2] != '\0') {
        if (strcmp(argv[first_option], "--gvfs") == 0 && chosen == &operations) {
            gvfs = 1;
        } else if (strcmp(argv[first_option], "--end-with-input") == 0) {
            with_input = 1;
        } else {
            fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[first_option]);
            return 2;
        }
        ++first_option;
    }
    if (watch_for_end(argv[1]) != 0) {
        perror("velmora_stallfs: cannot start the watcher that unmounts");
        return 1;
    }
    if (with_input) {
        pthread_t thread;
        if (pthread_create(&thread, NULL, end_with_input, NULL) != 0) {
            fprintf(stderr, "%s: cannot watch the standard input\n", argv[0]);
            return 1;
        }
        pthread_detach(thread);
    }
    /* fuse_main's own arguments: the program, the mount point, foreground,
     * auto_unmount, then whatever the caller adds. GVfs's mount says
     * "gvfsd-fuse" as its source and its type. */
    char *args[64];
    int n = 0;
    args[n++] = argv[0];
    args[n++] = argv[1];
    args[n++] = "-f";
    args[n++] = "-o";
    args[n++] = gvfs ? "auto_unmount,default_permissions,fsname=gvfsd-fuse,subtype=gvfsd-fuse"
                     : "auto_unmount,default_permissions,fsname=velmora-stallfs";
    for (int i = first_option; i < argc && n < 63; ++i)
        args[n++] = argv[i];
    args[n] = NULL;
    return fuse_main(n, args, chosen, NULL);
}
