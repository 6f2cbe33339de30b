/* The least file work an extract run has to do: copy the input into an output file, and for
 * every message create, write, close, reopen, read back, close and delete a small scratch file
 * in the same folder.
 *
 *   io_floor INPUT OUTPUT SCRATCH MESSAGES BYTES
 *
 * Exits 0 when every call succeeded, 1 otherwise. Prints nothing on success. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char block[128 * 1024];

static int fail(const char* what) {
    perror(what);
    return 1;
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
        if (write(out, block, (size_t)got) != got) return fail("write");
    }
    if (close(in) != 0 || close(out) != 0) return fail("close");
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

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s INPUT OUTPUT SCRATCH MESSAGES BYTES\n", argv[0]);
        return 2;
    }
    const long messages = atol(argv[4]);
    const size_t size = (size_t)atol(argv[5]);
    char* bytes = malloc(size ? size : 1);
    if (bytes == NULL) return fail("malloc");
    memset(bytes, 'x', size);
    if (copyFile(argv[1], argv[2]) != 0) return 1;
    for (long i = 0; i < messages; ++i) {
        if (scratchCycle(argv[3], bytes, size) != 0) return 1;
    }
    free(bytes);
    return 0;
}
