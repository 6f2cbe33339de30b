/* The least file work a Brindlex run has to do, as a yardstick for its times.
 *
 *   io_floor build INPUT SIZE...
 *       reads INPUT once, then deletes the output file FLOOR<n>.OUT of an earlier run, if any,
 *       creates it anew and writes it to the n-th SIZE: the work of a build that reads
 *       MESSAGES.TXT, deletes the old outputs and writes MESSAGES.DAT and each .NDX at its final
 *       size.
 *   io_floor extract INPUT OUTPUT SCRATCH MESSAGES BYTES
 *       copies INPUT into OUTPUT, then for every message creates, writes, closes, reopens, reads
 *       back, closes and deletes a scratch file of BYTES bytes in the same folder.
 *
 * Exits 0 when every call succeeded, 1 otherwise. Prints nothing on success. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char block[64 * 1024];

static int fail(const char* what) {
    perror(what);
    return 1;
}

static int writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n <= 0) return fail("write");
        bytes += n;
        size -= (size_t)n;
    }
    return 0;
}

static int copyFile(const char* from, const char* to) {
    int in = open(from, O_RDONLY);
    if (in < 0) return fail(from);
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) return fail(to);
    for (;;) {
        ssize_t got = read(in, block, sizeof block);
        if (got < 0) return fail("read");
        if (got == 0) break;
        if (writeAll(out, block, (size_t)got) != 0) return 1;
    }
    if (close(in) != 0 || close(out) != 0) return fail("close");
    return 0;
}

static int readOnce(const char* path) {
    int in = open(path, O_RDONLY);
    if (in < 0) return fail(path);
    for (;;) {
        ssize_t got = read(in, block, sizeof block);
        if (got < 0) return fail("read");
        if (got < (ssize_t)sizeof block) break; /* a short read is the end of a regular file */
    }
    if (close(in) != 0) return fail("close");
    return 0;
}

static int writeSized(const char* path, size_t size) {
    if (unlink(path) != 0 && errno != ENOENT) return fail(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return fail(path);
    while (size > 0) {
        size_t n = size < sizeof block ? size : sizeof block;
        if (writeAll(fd, block, n) != 0) return 1;
        size -= n;
    }
    if (close(fd) != 0) return fail("close");
    return 0;
}

static int scratchCycle(const char* path, char* bytes, size_t size) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return fail(path);
    if (write(fd, bytes, size) != (ssize_t)size) return fail("write");
    if (close(fd) != 0) return fail("close");
    fd = open(path, O_RDONLY);
    if (fd < 0) return fail(path);
    if (read(fd, bytes, size) != (ssize_t)size) return fail("read");
    if (close(fd) != 0) return fail("close");
    if (unlink(path) != 0) return fail("unlink");
    return 0;
}

static int build(int count, char** sizes, const char* input) {
    if (readOnce(input) != 0) return 1;
    for (int i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, "FLOOR%d.OUT", i);
        if (writeSized(name, (size_t)atol(sizes[i])) != 0) return 1;
    }
    return 0;
}

static int extract(char** argv) {
    const long messages = atol(argv[3]);
    const size_t size = (size_t)atol(argv[4]);
    char* bytes = malloc(size ? size : 1);
    if (bytes == NULL) return fail("malloc");
    memset(bytes, 'x', size);
    if (copyFile(argv[0], argv[1]) != 0) return 1;
    for (long i = 0; i < messages; ++i) {
        if (scratchCycle(argv[2], bytes, size) != 0) return 1;
    }
    free(bytes);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "build") == 0) return build(argc - 3, argv + 3, argv[2]);
    if (argc == 7 && strcmp(argv[1], "extract") == 0) return extract(argv + 2);
    fprintf(stderr, "usage: %s build INPUT SIZE... | extract INPUT OUTPUT SCRATCH MESSAGES BYTES\n", argv[0]);
    return 2;
}
