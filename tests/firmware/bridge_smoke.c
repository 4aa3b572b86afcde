// Drives sim_harness in bridge mode the way a serial client would: opens the published pty,
// sends a line, waits for the pulse change, then closes and reopens the port and does it again.
// Usage: bridge_smoke SIM_HARNESS FW.elf
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Generous: a loaded CI machine may run the simulation well behind wall time.
#define WAIT_MS 20000

static FILE* harness_out;
static pid_t harness;

static long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

static void fail(const char* what) {
    fprintf(stderr, "bridge_smoke: FAIL: %s\n", what);
    if (harness > 0)
        kill(harness, SIGKILL);
    exit(1);
}

// Next line from the harness, or NULL when none comes before the deadline.
static char* next_line(char* buf, int size, long deadline) {
    for (;;) {
        struct pollfd p = {fileno(harness_out), POLLIN, 0};
        const long left = deadline - now_ms();
        if (left <= 0 || poll(&p, 1, (int)left) <= 0)
            return NULL;
        if (!fgets(buf, size, harness_out))
            return NULL;
        fputs(buf, stdout);
        return buf;
    }
}

// Waits for "PULSE servo ~width"; any other servo moving is a failure.
static void expect_pulse(int servo, int width) {
    const long deadline = now_ms() + WAIT_MS;
    char line[256];
    while (next_line(line, sizeof line, deadline)) {
        int s, w;
        long t;
        if (sscanf(line, "PULSE %d %d %ld", &s, &w, &t) != 3)
            continue;
        if (s != servo)
            fail("a servo that was not addressed moved");
        if (abs(w - width) <= 4)
            return;
    }
    fail("no pulse change seen in time");
}

// Opens the port, writes one line and keeps the port open until the pulse shows, as a client
// would; then closes it again.
static void send_and_expect(const char* path, const char* text, int servo, int width) {
    const int fd = open(path, O_RDWR | O_NOCTTY);
    if (fd < 0)
        fail("cannot open the pty slave");
    if (write(fd, text, strlen(text)) != (ssize_t)strlen(text))
        fail("short write to the pty slave");
    expect_pulse(servo, width);
    close(fd);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bridge_smoke SIM_HARNESS FW.elf\n");
        return 2;
    }
    int to_child[2], from_child[2];
    if (pipe(to_child) || pipe(from_child))
        fail("pipe");
    harness = fork();
    if (harness < 0)
        fail("fork");
    if (harness == 0) {
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        close(to_child[1]);
        close(from_child[0]);
        execl(argv[1], argv[1], argv[2], "--bridge", (char*)NULL);
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    harness_out = fdopen(from_child[0], "r");
    setvbuf(harness_out, NULL, _IONBF, 0);

    char line[256], path[256] = "";
    const long deadline = now_ms() + WAIT_MS;
    while (!path[0] && next_line(line, sizeof line, deadline))
        sscanf(line, "PTY %255s", path);
    if (!path[0])
        fail("the harness published no pty");

    send_and_expect(path, "1,120,50\n", 1, 1781);
    // A reopened port must still reach the board.
    send_and_expect(path, "1,60\n", 1, 1162);

    // Closing its stdin ends the harness.
    close(to_child[1]);
    const long stop_deadline = now_ms() + WAIT_MS;
    int status;
    while (waitpid(harness, &status, WNOHANG) == 0) {
        if (now_ms() > stop_deadline)
            fail("the harness did not stop when its stdin closed");
        usleep(10000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("the harness did not exit cleanly");
    puts("bridge ok");
    return 0;
}
