/* The guest's first process, in a small initramfs: loads the modules that
 * 9p over virtio needs, mounts the host's root read-only, makes it the root
 * and runs the given program there, then powers the guest off whatever happened, so
 * that a run always ends by itself. "probe" instead only says it is up. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

static void say(const char* text) {
    fprintf(stderr, "lumvara-guest-init: %s\n", text);
}

static void power_off(void) {
    sync();
    reboot(RB_POWER_OFF);
    for (;;)
        pause();
}

static void console(void) {
    mkdir("/dev", 0755);
    mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
    int fd = open("/dev/console", O_RDWR);
    if (fd >= 0) {
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        if (fd > 2) close(fd);
    }
}

/* One module path a line, in dependency order. */
static int load_modules(const char* list) {
    FILE* file = fopen(list, "r");
    if (!file) return -1;
    char path[512];
    int failed = 0;
    while (fgets(path, sizeof path, file)) {
        path[strcspn(path, "\n")] = '\0';
        if (!path[0]) continue;
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0 || (syscall(SYS_finit_module, fd, "", 0) != 0 && errno != EEXIST)) {
            fprintf(stderr, "lumvara-guest-init: cannot load %s: %m\n", path);
            failed = 1;
        }
        if (fd >= 0) close(fd);
    }
    fclose(file);
    return failed ? -1 : 0;
}

int main(int argc, char** argv) {
    console();
    if (argc < 2) {
        say("no program given");
        power_off();
    }
    if (strcmp(argv[1], "probe") == 0) {
        say("probe ok");
        power_off();
    }
    if (load_modules("/modules.list") != 0) power_off();
    mkdir("/host", 0755);
    if (mount("hostroot", "/host", "9p", MS_RDONLY,
              "trans=virtio,version=9p2000.L,cache=loose,msize=262144") != 0) {
        perror("lumvara-guest-init: mount hostroot");
        power_off();
    }
    /* The host's root becomes the root of every process, this one included:
     * tools that refuse to act inside a chroot (udevadm) see none. */
    if (chdir("/host") != 0 || mount(".", "/", NULL, MS_MOVE, NULL) != 0 || chroot(".") != 0 ||
        chdir("/") != 0) {
        perror("lumvara-guest-init: switching to the host's root");
        power_off();
    }
    pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        perror("lumvara-guest-init: exec");
        _exit(127);
    }
    /* Orphans come to us too: reap them until the program itself ends. */
    int status = 0;
    for (pid_t ended = 0; child > 0 && ended != child;) {
        ended = wait(&status);
        if (ended < 0) break;
    }
    say("program ended, powering off");
    power_off();
    return 0;
}
