/* Preloaded into the program by the start-up tests: at exit it copies the
   process's /proc/self/maps to the file named by VT_MAPS_OUT, so a test sees
   every library the run mapped. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((destructor)) static void vt_copy_maps(void) {
    const char* out = getenv("VT_MAPS_OUT");
    if (out == NULL || *out == 0) return;
    int in = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char buf[8192];
        ssize_t n;
        while ((n = read(in, buf, sizeof buf)) > 0) {
            if (write(fd, buf, (size_t)n) != n) break;
        }
        close(fd);
    }
    close(in);
}
