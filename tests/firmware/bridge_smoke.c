// Drives sim_harness in bridge mode the way a serial client would, on a board with optiboot:
// every open resets the board, a line sent at the open is eaten by the bootloader, and once the
// sketch runs again a line moves its servo.
// Usage: bridge_smoke SIM_HARNESS FW.elf OPTIBOOT.hex
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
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

// Waits for a line starting with `word`; returns its last number (the stamp), or fails. A pulse
// change on the way fails too unless `pulses_allowed`.
static long expect_word(const char* word, int pulses_allowed) {
    const long deadline = now_ms() + WAIT_MS;
    char line[512];
    while (next_line(line, sizeof line, deadline)) {
        if (!strncmp(line, word, strlen(word)) && line[strlen(word)] == ' ') {
            const char* last = strrchr(line, ' ');
            return atol(last + 1);
        }
        if (!pulses_allowed && !strncmp(line, "PULSE ", 6))
            fail("a servo moved while the board was booting");
    }
    fprintf(stderr, "bridge_smoke: waited for %s\n", word);
    fail("the line did not come in time");
    return -1;
}

// Waits for "PULSE servo ~width"; any other servo moving is a failure.
static void expect_pulse(int servo, int width) {
    const long deadline = now_ms() + WAIT_MS;
    char line[512];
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

static void send(int fd, const char* text) {
    if (write(fd, text, strlen(text)) != (ssize_t)strlen(text))
        fail("short write to the pty slave");
}

// Opens the port, which resets the board; `at_open` goes out at once, into the bootloader.
// Once the sketch runs, `text` must move `servo` to `width`. Returns the boot time in ms.
static long open_and_send(const char* path, const char* at_open, const char* text, int servo,
                          int width) {
    const int fd = open(path, O_RDWR | O_NOCTTY);
    if (fd < 0)
        fail("cannot open the pty slave");
    // The bridge paces the line by what the client sets; the sketch listens at 9600 8N1.
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        fail("tcgetattr on the pty slave");
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        fail("tcsetattr on the pty slave");
    if (at_open)
        send(fd, at_open);
    const long reset = expect_word("RESET", 0);
    // The board was at 90 degrees or comes back to it; nothing else may move.
    const long started = expect_word("SKETCH", 1);
    printf("sketch started %ld ms after the reset\n", started - reset);
    // Until setup() has run Serial.begin(), the receiver still runs at the bootloader's rate.
    usleep(100000);
    send(fd, text);
    expect_pulse(servo, width);
    close(fd);
    // The bridge sees a client come and go by polling for the hangup; give it a pass or two.
    usleep(50000);
    return started - reset;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: bridge_smoke SIM_HARNESS FW.elf OPTIBOOT.hex\n");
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
        execl(argv[1], argv[1], argv[2], "--bridge", "--bootloader", argv[3], (char*)NULL);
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

    // With no data optiboot waits out its 1 s watchdog: the sketch starts about 1.4 s after the
    // open.
    const long quiet_boot = open_and_send(path, NULL, "1,120,50\n", 1, 1781);
    if (quiet_boot < 1000 || quiet_boot > 2000)
        fail("the board did not boot through optiboot");
    // A line sent at the open is eaten by the bootloader: servo 2 must not move to 30 degrees.
    // The reopened port still reaches the board once the sketch runs.
    open_and_send(path, "2,30\n", "1,60\n", 1, 1162);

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
